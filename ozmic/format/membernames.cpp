/*
 * Reads and writes a record's members as text, driven by the offset, width and kind in the member
 * list instead of code per member. An assignment is split, its name looked up, and its value
 * checked and then stored, so a refused one leaves the record as it was. Formatting goes the other
 * way and does not consult the secret flag: masking is up to the caller.
 */
#include "membernames.h"

#include <charconv>
#include <cstdint>
#include <cstring>

#include "hexform.h"

namespace ozmic {
namespace {

// T must match m.type, because sizeof(T) bytes are copied whatever the member's width.
template <class T>
T load(const STR8583& rec, const MemberInfo& m) {
    T v;
    std::memcpy(&v, reinterpret_cast<const char*>(&rec) + m.offset, sizeof v);
    return v;
}

bool parse_unsigned(std::string_view text, std::uint32_t limit, std::uint32_t* out) {
    if (text.empty()) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;  // no sign, no blanks, no hex
    // Wider than the limit, so 4294967296 parses and then fails the comparison instead of wrapping
    // to 0; digits beyond 64 bits are reported through ec.
    std::uint64_t v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || end != text.data() + text.size() || v > limit) return false;
    *out = static_cast<std::uint32_t>(v);
    return true;
}

}  // namespace

const MemberInfo* find_member(std::string_view name) {
    for (const MemberInfo& m : kRecordMembers)
        if (name == m.name) return &m;
    return nullptr;
}

bool set_member(STR8583& rec, const MemberInfo& m, std::string_view value, std::string* why) {
    char* at = reinterpret_cast<char*>(&rec) + m.offset;
    auto fail = [&](const std::string& reason) {
        if (why != nullptr) *why = std::string(m.name) + ": " + reason;
        return false;
    };
    switch (m.type) {
    case FieldKind::u32:
    case FieldKind::u16: {
        const std::uint32_t limit = m.type == FieldKind::u32 ? 0xFFFFFFFFu : 0xFFFFu;
        std::uint32_t v = 0;
        if (!parse_unsigned(value, limit, &v))
            return fail(std::string("'").append(value).append("' is not a number from 0 to ") + std::to_string(limit));
        if (m.type == FieldKind::u32) {
            std::memcpy(at, &v, 4);
        } else {
            const std::uint16_t s = static_cast<std::uint16_t>(v);
            std::memcpy(at, &s, 2);
        }
        return true;
    }
    case FieldKind::character:
        if (value.size() != 1) return fail("takes exactly one character");
        *at = value[0];
        return true;
    case FieldKind::text:
        if (value.size() > static_cast<std::size_t>(m.width - 1))
            return fail("holds at most " + std::to_string(m.width - 1) + " characters, got " +
                        std::to_string(value.size()));
        // Readers stop at the first zero byte, so one inside the value would hide the rest.
        if (value.find('\0') != std::string_view::npos) return fail("holds no zero byte");
        // Clearing the full width supplies the terminator and leaves no tail of a longer earlier
        // value behind.
        std::memset(at, 0, m.width);
        std::memcpy(at, value.data(), value.size());
        return true;
    }
    return fail("unknown member type");
}

bool set_member_assignment(STR8583& rec, std::string_view assignment, std::string* why) {
    // The first '=' splits, so a value may hold more of them: Name=a=b stores a=b. Name= passes an
    // empty value, which clears a text but is refused for a number or character.
    const std::size_t eq = assignment.find('=');
    if (eq == std::string_view::npos || eq == 0) {
        if (why != nullptr) *why = std::string("'").append(assignment).append("' is not of the form Member=value");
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

bool member_is_empty(const STR8583& rec, const MemberInfo& m) {
    const char* at = reinterpret_cast<const char*>(&rec) + m.offset;
    switch (m.type) {
    case FieldKind::u32: return load<std::uint32_t>(rec, m) == 0;
    case FieldKind::u16: return load<std::uint16_t>(rec, m) == 0;
    // A text counts as empty on its first byte alone, whatever follows the terminator.
    case FieldKind::character:
    case FieldKind::text: return at[0] == '\0';
    }
    return true;
}

std::string format_member(const STR8583& rec, const MemberInfo& m) {
    const char* at = reinterpret_cast<const char*>(&rec) + m.offset;
    switch (m.type) {
    case FieldKind::u32: return std::to_string(load<std::uint32_t>(rec, m));
    case FieldKind::u16: return std::to_string(load<std::uint16_t>(rec, m));
    // A zero character member shows as \x00, while an empty text gives an empty string.
    case FieldKind::character:
    case FieldKind::text: {
        // A text filled to its last byte has no terminator: never read past the member.
        const std::size_t n = m.type == FieldKind::character ? 1 : strnlen(at, m.width);
        std::string out;
        for (std::size_t i = 0; i < n; ++i) {
            // Where char is signed, a GB2312 byte such as 0xB0 would be negative and be escaped as
            // below 0x20.
            const unsigned char c = static_cast<unsigned char>(at[i]);
            if (c < 0x20 || c == 0x7F) {
                char hex[2];
                HexByte02(c, hex);
                out += "\\x";
                out.append(hex, 2);
            } else {
                out += static_cast<char>(c);
            }
        }
        return out;
    }
    }
    return {};
}

}  // namespace ozmic
