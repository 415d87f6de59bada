/* The members of STR8583 by name: one table for the tools and the stand-in data service,
 * so a record can be filled from "Member=value" text and shown member by member. */
#ifndef CC_STR8583_NAMES_H
#define CC_STR8583_NAMES_H

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "str8583.h"

namespace cc {

enum class MemberType : std::uint8_t {
    u32,        /* unsigned 32-bit number, decimal on the command line */
    u16,        /* unsigned 16-bit number */
    character,  /* one byte */
    text,       /* zero-terminated; width - 1 bytes at most */
};

struct MemberInfo {
    const char* name;
    std::uint16_t offset;
    std::uint16_t width;  /* bytes the member takes in the record */
    MemberType type;
};

/* Every member, in record order. */
std::span<const MemberInfo> str8583_members();

/* The member of that exact name (names are case-sensitive, as in the record), or null. */
const MemberInfo* find_member(std::string_view name);

/* Stores `value` in the member. Numbers are plain decimal digits within the member's
 * range; a character member takes exactly one byte; a text at most width - 1 bytes.
 * Returns true, or false with a one-line reason in *why. */
bool set_member(STR8583& rec, const MemberInfo& m, std::string_view value, std::string* why);

/* Applies one "Member=value" argument. False with a reason for an unknown member, a
 * missing '=' or a value that does not fit. */
bool set_member_assignment(STR8583& rec, std::string_view assignment, std::string* why);

/* True when the member holds nothing: 0, a zero byte, or an empty text. */
bool member_is_empty(const STR8583& rec, const MemberInfo& m);

/* Members that hold a password or a key: tools show them only when asked to. */
inline bool is_secret_member(std::string_view name) {
    return name == "Pwd" || name == "NewPwd" || name == "Dynamickey";
}

/* The member's value as text. Bytes below 0x20 and 0x7F are written as \xNN so one value
 * stays on one line; other bytes (backslashes in paths, GB2312 names) are kept as they are. */
std::string format_member(const STR8583& rec, const MemberInfo& m);

}  // namespace cc

#endif
