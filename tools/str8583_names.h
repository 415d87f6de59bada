/* The members of STR8583 by name, for reqtran and the stand-in data service. Ozmic's format
 * module keeps them (ozmic/format/membernames.h), with the one list of the record's members;
 * these names forward to it. */
#ifndef CC_STR8583_NAMES_H
#define CC_STR8583_NAMES_H

#include "membernames.h"

namespace cc {

using MemberType = FieldKind;
using MemberInfo = ozmic::MemberInfo;
using ozmic::find_member;
using ozmic::format_member;
using ozmic::member_is_empty;
using ozmic::set_member;
using ozmic::set_member_assignment;
using ozmic::str8583_members;

/* Members that hold a password or a key: tools show them only when asked to. */
inline bool is_secret_member(std::string_view name) {
    const MemberInfo* m = find_member(name);
    return m != nullptr && m->secret;
}

}  // namespace cc

#endif
