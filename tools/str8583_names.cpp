/*
 * Reads and writes the members of an STR8583 record by name, driven by one constant table that
 * holds each member's name, offset, width and kind. A lookup by name yields a table entry, and
 * that entry steers the setter, the emptiness test and the formatter, which work on the raw bytes
 * at its offset. An assignment such as TrCd=3700 is split, looked up and handed to the setter.
 * Nothing but the table is shared and it never changes, so the calls need no set order.
 */
#include "tools/str8583_names.h"

#include <array>
#include <charconv>
#include <cstring>

namespace cc {
namespace {

// Takes the name, offset and size from the record's own declaration, so only the kind is stated by
// hand and has to agree with the member's real type.
#define M(member, kind)                                                                 \
    MemberInfo {                                                                        \
        #member, static_cast<std::uint16_t>(offsetof(STR8583, member)),                \
            static_cast<std::uint16_t>(sizeof(STR8583::member)), MemberType::kind       \
    }

constexpr std::array kMembers{
    M(BagType, character),
    M(TrCd, text),
    M(OldTrCd, text),
    M(Return, text),
    M(BagTotal, u16),
    M(Number, u16),
    M(SCardNo, u32),
    M(ECardNo, u32),
    M(SCardSerial, u32),
    M(ECardSerial, u32),
    M(Acc1, u32),
    M(AccType, character),
    M(Loss, character),
    M(Frost, character),
    M(Check, character),
    M(PID, text),
    M(StartPinQuota, u16),
    M(UsedAmtQuotaTol, u16),
    M(Acc2, u32),
    M(SubCd, text),
    M(ToSubCd, text),
    M(Name, text),
    M(IndepName, text),
    M(IdentityType, character),
    M(Identity, text),
    M(Pwd, text),
    M(NewPwd, text),
    M(DeptStr, text),
    M(Knowledge, text),
    M(CountryCd, text),
    M(NationCd, text),
    M(Sex, character),
    M(BirthDay, text),
    M(Begin, text),
    M(ExpDate, text),
    M(DepCd, text),
    M(Job, text),
    M(Phone, text),
    M(Mail, text),
    M(Address, text),
    M(CardType, character),
    M(JnTotal, u16),
    M(SubSerial, u16),
    M(TranAmt, u32),
    M(OldTranAmt, u32),
    M(Balance, u32),
    M(EnsureAmt, u32),
    M(EnsType, character),
    M(FeeAmt, u32),
    M(ProRecAmt, u32),
    M(ProPayAmt, u32),
    M(OldFromJournal, u32),
    M(NewFromJournal, u32),
    M(JDateTime, text),
    M(PhotoYesNo, character),
    M(PhotoFile, text),
    M(SubSysCode, text),
    M(CompCode, text),
    M(OldCompCode, text),
    M(IP, text),
    M(CardTime, u16),
    M(JournalNumber, u32),
    M(JournalAmtTotal, u32),
    M(Dynamickey, text),
    M(Level, character),
    M(Purview, text),
    M(OpenCloseFlag, text),
    M(EBagBalUpLimit, u32),
    M(EBagBalLowLimit, u32),
    M(StartDate, text),
    M(EndDate, text),
    M(Oper, text),
    M(OldOperator, text),
    M(Days, u16),
    M(Times, u16),
    M(Direct, character),
    M(MarginAmt, u32),
    M(SettleDate, text),
    M(Summary, text),
    M(AlloCd, text),
    M(CertYes, character),
    M(CertStr1, text),
    M(CertStr2, text),
    M(Filter, text),
    M(TranAmtTotal, u32),
    M(JFlag, character),
    M(OldJDateTime, text),
    M(SuperOperator, text),
    M(CertNumber, u16),
    M(CertType, character),
    M(AcceNum, u16),
    M(DebAmtTotal, u32),
    M(CreAmtTotal, u32),
    M(CreateType, character),
    M(ToJnTotal, u16),
    M(ToBalance, u32),
    M(BankCardNo, text),
};
#undef M

// The array's size is deduced from the list, so adding or dropping an entry stops the build until
// this number follows.
static_assert(kMembers.size() == 97, "every member of STR8583 is named once");

// T must be as wide as the member; callers pick it from m.type. Copying the bytes avoids any
// demand on alignment or aliasing.
template <class T>
T load(const STR8583& rec, const MemberInfo& m) {
    T v;
    std::memcpy(&v, reinterpret_cast<const char*>(&rec) + m.offset, sizeof v);
    return v;
}

// Writes *out only on success. With limit 65535, "007" gives 7 while "65536" and an empty text are
// refused.
bool parse_unsigned(std::string_view text, std::uint32_t limit, std::uint32_t* out) {
    if (text.empty()) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;  // no sign, no blanks, no hex
    // 64 bits let a value just past the 32-bit range, such as 4294967296, be parsed and then
    // refused by the limit; longer numbers come back as a range error in ec.
    std::uint64_t v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || end != text.data() + text.size() || v > limit) return false;
    *out = static_cast<std::uint32_t>(v);
    return true;
}

}  // namespace

std::span<const MemberInfo> str8583_members() { return kMembers; }

// The match is exact, case included. The result points into the constant table, so it stays valid
// and is not to be freed; null means no such name.
const MemberInfo* find_member(std::string_view name) {
    for (const MemberInfo& m : kMembers)
        if (name == m.name) return &m;
    return nullptr;
}

// Every check comes before the first write, so a refused value leaves the record as it was. The
// reason goes to *why only on failure, and why may be null.
bool set_member(STR8583& rec, const MemberInfo& m, std::string_view value, std::string* why) {
    char* at = reinterpret_cast<char*>(&rec) + m.offset;
    auto fail = [&](const std::string& reason) {
        if (why != nullptr) *why = std::string(m.name) + ": " + reason;
        return false;
    };
    switch (m.type) {
    case MemberType::u32:
    case MemberType::u16: {
        const std::uint32_t limit = m.type == MemberType::u32 ? 0xFFFFFFFFu : 0xFFFFu;
        std::uint32_t v = 0;
        if (!parse_unsigned(value, limit, &v))
            return fail(std::string("'").append(value).append("' is not a number from 0 to ") +
                        std::to_string(limit));
        if (m.type == MemberType::u32) {
            std::memcpy(at, &v, 4);
        } else {
            // The limit of 65535 has already been enforced, so this narrowing loses nothing.
            const std::uint16_t s = static_cast<std::uint16_t>(v);
            std::memcpy(at, &s, 2);
        }
        return true;
    }
    // An empty value is refused here, unlike for a text, where it clears the member.
    case MemberType::character:
        if (value.size() != 1) return fail("takes exactly one character");
        *at = value[0];
        return true;
    case MemberType::text:
        // One byte is kept back for the terminator: TrCd has five bytes, so "3700" fits and
        // "37000" is refused.
        if (value.size() > static_cast<std::size_t>(m.width - 1))
            return fail("holds at most " + std::to_string(m.width - 1) + " characters, got " +
                        std::to_string(value.size()));
        if (value.find('\0') != std::string_view::npos) return fail("holds no zero byte");
        // Clearing the full width supplies the terminator and removes the tail of a longer earlier
        // value: "41" written over "3700" leaves no "00" behind.
        std::memset(at, 0, m.width);
        std::memcpy(at, value.data(), value.size());
        return true;
    }
    return fail("unknown member type");
}

// Splits at the first equals sign, so Summary=a=b stores "a=b". Blanks are not trimmed: "TrCd
// =3700" fails as an unknown member.
bool set_member_assignment(STR8583& rec, std::string_view assignment, std::string* why) {
    const std::size_t eq = assignment.find('=');
    if (eq == std::string_view::npos || eq == 0) {
        if (why != nullptr)
            *why = std::string("'").append(assignment).append("' is not of the form Member=value");
        return false;
    }
    const std::string_view name = assignment.substr(0, eq);
    const MemberInfo* m = find_member(name);
    if (m == nullptr) {
        if (why != nullptr) *why = "unknown member '" + std::string(name) + "'";
        return false;
    }
    return set_member(rec, *m, assignment.substr(eq + 1), why);
}

// A number is empty when it is 0, a character or text when its first byte is zero; the character
// '0' therefore counts as filled.
bool member_is_empty(const STR8583& rec, const MemberInfo& m) {
    const char* at = reinterpret_cast<const char*>(&rec) + m.offset;
    switch (m.type) {
    case MemberType::u32: return load<std::uint32_t>(rec, m) == 0;
    case MemberType::u16: return load<std::uint16_t>(rec, m) == 0;
    case MemberType::character:
    case MemberType::text: return at[0] == '\0';
    }
    return true;
}

// Numbers come out in decimal, texts up to their terminator. Control bytes are escaped, so a line
// feed shows as \x0A, while bytes from 0x80 up pass unchanged. A character member is always one
// byte long, so a zero one shows as \x00, not as an empty string.
std::string format_member(const STR8583& rec, const MemberInfo& m) {
    const char* at = reinterpret_cast<const char*>(&rec) + m.offset;
    switch (m.type) {
    case MemberType::u32: return std::to_string(load<std::uint32_t>(rec, m));
    case MemberType::u16: return std::to_string(load<std::uint16_t>(rec, m));
    case MemberType::character:
    case MemberType::text: {
        // A text filled to its last byte has no terminator: never read past the member.
        const std::size_t n = m.type == MemberType::character ? 1 : strnlen(at, m.width);
        std::string out;
        for (std::size_t i = 0; i < n; ++i) {
            // Where plain char is signed, a byte from 0x80 up would be negative, pass as a control
            // byte and give a negative index into hex.
            const unsigned char c = static_cast<unsigned char>(at[i]);
            if (c < 0x20 || c == 0x7F) {
                static const char hex[] = "0123456789ABCDEF";
                out += "\\x";
                out += hex[c >> 4];
                out += hex[c & 15];
            } else {
                out += static_cast<char>(c);
            }
        }
        return out;
    }
    }
    return {};
}

}  // namespace cc
