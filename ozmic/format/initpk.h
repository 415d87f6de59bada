// The record's members on the wire, each described once, in one list (kRecordMembers below):
// its field position, its nominal length and whether it is a secret. Its offset, width and
// kind come from the record itself. Everything else is made from that list: the field table
// by position (FieldDef, and the PACKCON/UNPACKCON tables built over one record), the
// members by name for the tools (membernames.h) and the secret flags.
#ifndef OZMIC_INITPK_H
#define OZMIC_INITPK_H

#include <stddef.h>
#include <stdint.h>

#include <array>
#include <type_traits>

#include "str8583.h"

// What a member holds; it picks the member's codec and follows from the member's type in
// the record. Its numbers are the field table's DataType values.
enum class FieldKind : int32_t {
    u32 = 1,        // unsigned 32-bit number: decimal text on the wire
    u16 = 2,        // unsigned 16-bit number: decimal text on the wire
    character = 3,  // one byte
    text = 4,       // zero-terminated: width - 1 characters at most
};

enum : int32_t {
    FIELD_COUNT = 111,  // entries 0..110, indexed by position
};

// DataType as the field table holds it: a kind, or none at a reserved position (no member,
// nothing on the wire).
enum : int32_t {
    DT_NONE = 0,
    DT_UINT32 = static_cast<int32_t>(FieldKind::u32),
    DT_UINT16 = static_cast<int32_t>(FieldKind::u16),
    DT_CHAR = static_cast<int32_t>(FieldKind::character),
    DT_TEXT = static_cast<int32_t>(FieldKind::text),
};

// How long a value may be in a body. One length byte says at most VALUE_MAX; the peers read
// numbers through work texts of 10 and 6 digits.
enum : int32_t {
    VALUE_MAX = 255,
    U32_DIGITS = 10,
    U16_DIGITS = 6,
};

// The most value bytes a field of that DataType may carry for a member `width` bytes wide:
// the one statement of the limits, for packing, reading and showing a body alike. A
// character's length byte is not examined (its one byte is read whatever it says).
constexpr int FieldValueLimit(int32_t dataType, int32_t width) {
    switch (dataType) {
    case DT_UINT32: return U32_DIGITS;
    case DT_UINT16: return U16_DIGITS;
    case DT_CHAR: return VALUE_MAX;
    case DT_TEXT: return width - 1 < VALUE_MAX ? width - 1 : VALUE_MAX;
    default: return 0;
    }
}

namespace ozmic {

// Whether tools and logs may show a member's value.
enum Secrecy : bool { PLAIN = false, SECRET = true };

// One member of the record.
struct MemberInfo {
    const char* name;  // as in the record (case-sensitive)
    uint16_t offset;
    uint16_t width;  // bytes the member takes in the record
    FieldKind type;
    int32_t position;  // its field position, 1..110
    int32_t len;       // nominal length: carried in the field table, read by nothing
    bool secret;       // a password or key: shown masked
};

template <class T>
constexpr FieldKind KindOf() {
    if constexpr (std::is_same_v<T, uint32_t>) {
        return FieldKind::u32;
    } else if constexpr (std::is_same_v<T, uint16_t>) {
        return FieldKind::u16;
    } else if constexpr (std::is_same_v<T, char>) {
        return FieldKind::character;
    } else {
        static_assert(std::is_same_v<T, char[sizeof(T)]>, "a member is a number, a character or a text");
        return FieldKind::text;
    }
}

#define OZMIC_MEMBER(position, member, len, secrecy)                                                                  \
    MemberInfo {                                                                                                      \
#member, offsetof(STR8583, member), sizeof(STR8583::member), KindOf < decltype(STR8583::member)>(), position, \
            len, secrecy                                                                                              \
    }

// Every member of the record, in record order: position, member, nominal length, secrecy.
// Positions follow the record's order, except CertStr2, which came last (110); every
// multiple of 8 up to 104 is reserved. The nominal length is 10 for a 32-bit number, 6 for
// a 16-bit one, 1 for a character and width - 1 for a text, but for IP, Dynamickey,
// StartDate and EndDate.
// clang-format off
inline constexpr MemberInfo kRecordMembers[] = {
    OZMIC_MEMBER(1, BagType, 1, PLAIN),
    OZMIC_MEMBER(2, TrCd, 4, PLAIN),
    OZMIC_MEMBER(3, OldTrCd, 4, PLAIN),
    OZMIC_MEMBER(4, Return, 4, PLAIN),
    OZMIC_MEMBER(5, BagTotal, 6, PLAIN),
    OZMIC_MEMBER(6, Number, 6, PLAIN),
    OZMIC_MEMBER(7, SCardNo, 10, PLAIN),
    OZMIC_MEMBER(9, ECardNo, 10, PLAIN),
    OZMIC_MEMBER(10, SCardSerial, 10, PLAIN),
    OZMIC_MEMBER(11, ECardSerial, 10, PLAIN),
    OZMIC_MEMBER(12, Acc1, 10, PLAIN),
    OZMIC_MEMBER(13, AccType, 1, PLAIN),
    OZMIC_MEMBER(14, Loss, 1, PLAIN),
    OZMIC_MEMBER(15, Frost, 1, PLAIN),
    OZMIC_MEMBER(17, Check, 1, PLAIN),
    OZMIC_MEMBER(18, PID, 2, PLAIN),
    OZMIC_MEMBER(19, StartPinQuota, 6, PLAIN),
    OZMIC_MEMBER(20, UsedAmtQuotaTol, 6, PLAIN),
    OZMIC_MEMBER(21, Acc2, 10, PLAIN),
    OZMIC_MEMBER(22, SubCd, 10, PLAIN),
    OZMIC_MEMBER(23, ToSubCd, 10, PLAIN),
    OZMIC_MEMBER(25, Name, 20, PLAIN),
    OZMIC_MEMBER(26, IndepName, 20, PLAIN),
    OZMIC_MEMBER(27, IdentityType, 1, PLAIN),
    OZMIC_MEMBER(28, Identity, 20, PLAIN),
    OZMIC_MEMBER(29, Pwd, 16, SECRET),
    OZMIC_MEMBER(30, NewPwd, 16, SECRET),
    OZMIC_MEMBER(31, DeptStr, 32, PLAIN),
    OZMIC_MEMBER(33, Knowledge, 4, PLAIN),
    OZMIC_MEMBER(34, CountryCd, 4, PLAIN),
    OZMIC_MEMBER(35, NationCd, 4, PLAIN),
    OZMIC_MEMBER(36, Sex, 1, PLAIN),
    OZMIC_MEMBER(37, BirthDay, 10, PLAIN),
    OZMIC_MEMBER(38, Begin, 8, PLAIN),
    OZMIC_MEMBER(39, ExpDate, 8, PLAIN),
    OZMIC_MEMBER(41, DepCd, 10, PLAIN),
    OZMIC_MEMBER(42, Job, 4, PLAIN),
    OZMIC_MEMBER(43, Phone, 20, PLAIN),
    OZMIC_MEMBER(44, Mail, 6, PLAIN),
    OZMIC_MEMBER(45, Address, 40, PLAIN),
    OZMIC_MEMBER(46, CardType, 1, PLAIN),
    OZMIC_MEMBER(47, JnTotal, 6, PLAIN),
    OZMIC_MEMBER(49, SubSerial, 6, PLAIN),
    OZMIC_MEMBER(50, TranAmt, 10, PLAIN),
    OZMIC_MEMBER(51, OldTranAmt, 10, PLAIN),
    OZMIC_MEMBER(52, Balance, 10, PLAIN),
    OZMIC_MEMBER(53, EnsureAmt, 10, PLAIN),
    OZMIC_MEMBER(54, EnsType, 1, PLAIN),
    OZMIC_MEMBER(55, FeeAmt, 10, PLAIN),
    OZMIC_MEMBER(57, ProRecAmt, 10, PLAIN),
    OZMIC_MEMBER(58, ProPayAmt, 10, PLAIN),
    OZMIC_MEMBER(59, OldFromJournal, 10, PLAIN),
    OZMIC_MEMBER(60, NewFromJournal, 10, PLAIN),
    OZMIC_MEMBER(61, JDateTime, 14, PLAIN),
    OZMIC_MEMBER(62, PhotoYesNo, 1, PLAIN),
    OZMIC_MEMBER(63, PhotoFile, 40, PLAIN),
    OZMIC_MEMBER(65, SubSysCode, 4, PLAIN),
    OZMIC_MEMBER(66, CompCode, 4, PLAIN),
    OZMIC_MEMBER(67, OldCompCode, 4, PLAIN),
    OZMIC_MEMBER(68, IP, 16, PLAIN),
    OZMIC_MEMBER(69, CardTime, 6, PLAIN),
    OZMIC_MEMBER(70, JournalNumber, 10, PLAIN),
    OZMIC_MEMBER(71, JournalAmtTotal, 10, PLAIN),
    OZMIC_MEMBER(73, Dynamickey, 8, SECRET),
    OZMIC_MEMBER(74, Level, 1, PLAIN),
    OZMIC_MEMBER(75, Purview, 200, PLAIN),
    OZMIC_MEMBER(76, OpenCloseFlag, 120, PLAIN),
    OZMIC_MEMBER(77, EBagBalUpLimit, 10, PLAIN),
    OZMIC_MEMBER(78, EBagBalLowLimit, 10, PLAIN),
    OZMIC_MEMBER(79, StartDate, 14, PLAIN),
    OZMIC_MEMBER(81, EndDate, 14, PLAIN),
    OZMIC_MEMBER(82, Oper, 4, PLAIN),
    OZMIC_MEMBER(83, OldOperator, 4, PLAIN),
    OZMIC_MEMBER(84, Days, 6, PLAIN),
    OZMIC_MEMBER(85, Times, 6, PLAIN),
    OZMIC_MEMBER(86, Direct, 1, PLAIN),
    OZMIC_MEMBER(87, MarginAmt, 10, PLAIN),
    OZMIC_MEMBER(89, SettleDate, 8, PLAIN),
    OZMIC_MEMBER(90, Summary, 20, PLAIN),
    OZMIC_MEMBER(91, AlloCd, 4, PLAIN),
    OZMIC_MEMBER(92, CertYes, 1, PLAIN),
    OZMIC_MEMBER(93, CertStr1, 255, PLAIN),
    OZMIC_MEMBER(110, CertStr2, 255, PLAIN),
    OZMIC_MEMBER(94, Filter, 10, PLAIN),
    OZMIC_MEMBER(95, TranAmtTotal, 10, PLAIN),
    OZMIC_MEMBER(97, JFlag, 1, PLAIN),
    OZMIC_MEMBER(98, OldJDateTime, 8, PLAIN),
    OZMIC_MEMBER(99, SuperOperator, 4, PLAIN),
    OZMIC_MEMBER(100, CertNumber, 6, PLAIN),
    OZMIC_MEMBER(101, CertType, 1, PLAIN),
    OZMIC_MEMBER(102, AcceNum, 6, PLAIN),
    OZMIC_MEMBER(103, DebAmtTotal, 10, PLAIN),
    OZMIC_MEMBER(105, CreAmtTotal, 10, PLAIN),
    OZMIC_MEMBER(106, CreateType, 1, PLAIN),
    OZMIC_MEMBER(107, ToJnTotal, 6, PLAIN),
    OZMIC_MEMBER(108, ToBalance, 10, PLAIN),
    OZMIC_MEMBER(109, BankCardNo, 20, PLAIN),
};
// clang-format on

#undef OZMIC_MEMBER

namespace detail {

constexpr int AlignOf(FieldKind k) {
    return k == FieldKind::u32 ? alignof(uint32_t) : k == FieldKind::u16 ? alignof(uint16_t) : 1;
}

// Each member starts where the one before it ends, moved up to its own alignment, and the
// last one ends the record but for its tail padding: the list names the record's members
// in their order and leaves none out (short of one hidden in an alignment gap, which the
// field table's tests would see).
constexpr bool ListTilesTheRecord() {
    int end = 0;
    for (const MemberInfo& m : kRecordMembers) {
        const int a = AlignOf(m.type);
        if (m.offset != (end + a - 1) / a * a) return false;
        end = m.offset + m.width;
    }
    constexpr int a = alignof(STR8583);
    return (end + a - 1) / a * a == static_cast<int>(sizeof(STR8583));
}

// Every position lies in the table, is used once and is not a reserved one.
constexpr bool PositionsAreSound() {
    bool used[FIELD_COUNT] = {};
    for (const MemberInfo& m : kRecordMembers) {
        if (m.position < 1 || m.position >= FIELD_COUNT || m.position % 8 == 0 || used[m.position]) return false;
        used[m.position] = true;
    }
    return true;
}

}  // namespace detail

static_assert(detail::ListTilesTheRecord(), "kRecordMembers names every member of STR8583 once, in record order");
static_assert(detail::PositionsAreSound(), "each member has a position of its own, 1..110, no multiple of 8");

}  // namespace ozmic

// The field table's entry for one position.
struct FIELDDEF {
    int32_t Position;
    int32_t Offset;
    int32_t Width;     // bytes the member takes: bounds what an unpacked text may occupy
    int32_t DataType;  // DT_*
    int32_t Len;       // nominal, for reference only: no codec reads it
    bool Secret;       // a password or key: shown masked
    const char* Name;  // the member's name, for messages and tools; null if reserved
};

namespace ozmic::detail {

constexpr std::array<FIELDDEF, FIELD_COUNT> MakeFieldTable() {
    std::array<FIELDDEF, FIELD_COUNT> t{};
    for (int p = 0; p < FIELD_COUNT; ++p) t[p] = FIELDDEF{p, 0, 0, DT_NONE, 0, false, nullptr};
    for (const MemberInfo& m : kRecordMembers)
        t[m.position] = FIELDDEF{m.position, m.offset, m.width, static_cast<int32_t>(m.type), m.len, m.secret, m.name};
    return t;
}

}  // namespace ozmic::detail

// Position (0..110) -> member, codec and nominal length; reserved entries have DT_NONE.
inline constexpr std::array<FIELDDEF, FIELD_COUNT> FieldDef = ozmic::detail::MakeFieldTable();

// The field table over one record: each entry's ColName is the address of its member in
// that record (null at a reserved position). Rebuilt on the caller's stack for every pack
// or unpack, so nothing is shared. Packing only reads the record.
struct PACKCON {
    int32_t Position;
    const char* ColName;
    int32_t DataType;
    int32_t Len;
};

struct UNPACKCON {
    int32_t Position;
    char* ColName;
    int32_t DataType;
    int32_t Len;
};

void InitPackCon(PACKCON* PackCon, const STR8583* gs8583);
void InitUnPackCon(UNPACKCON* UnPackCon, STR8583* gs8583);

// "u32", "u16", "char" or "text" for a DataType; "-" for none.
const char* FieldKindName(int32_t dataType);

#endif
