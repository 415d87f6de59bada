// The record's members by name, for the tools and the stand-in data service: fill a record
// from "Member=value" text and show it member by member. The members, their kinds and their
// secret flags are those of the one list in initpk.h.
#ifndef OZMIC_MEMBERNAMES_H
#define OZMIC_MEMBERNAMES_H

#include <span>
#include <string>
#include <string_view>

#include "initpk.h"

namespace ozmic {

// Every member, in record order.
inline std::span<const MemberInfo> str8583_members() { return kRecordMembers; }

// The member of that exact name (names are case-sensitive, as in the record), or null.
const MemberInfo* find_member(std::string_view name);

// Stores `value` in the member. Numbers are plain decimal digits within the member's
// range; a character member takes exactly one byte; a text at most width - 1 bytes.
// Returns true, or false with a one-line reason in *why.
bool set_member(STR8583& rec, const MemberInfo& m, std::string_view value, std::string* why);

// Applies one "Member=value" argument. False with a reason for an unknown member, a
// missing '=' or a value that does not fit.
bool set_member_assignment(STR8583& rec, std::string_view assignment, std::string* why);

// True when the member holds nothing: 0, a zero byte, or an empty text.
bool member_is_empty(const STR8583& rec, const MemberInfo& m);

// The member's value as text. Bytes below 0x20 and 0x7F are written as \xNN so one value
// stays on one line; other bytes (backslashes in paths, GB2312 names) are kept as they are.
std::string format_member(const STR8583& rec, const MemberInfo& m);

}  // namespace ozmic

#endif
