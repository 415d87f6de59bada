#include "tools/frameinspect/common.h"

#include <cstdarg>
#include <cstdio>

#include "hexform.h"
#include "platform/escape.h"

namespace inspect::detail {

std::uint32_t le32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

void say(std::string* out, const char* fmt, ...) {
    char buf[1024];
    va_list ap;
    va_start(ap, fmt);
    const int n = std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    if (n > 0)
        out->append(buf, static_cast<std::size_t>(n) < sizeof buf ? static_cast<std::size_t>(n) : sizeof buf - 1);
}

std::string hex(const unsigned char* p, std::size_t n, std::size_t max) {
    std::string s;
    for (std::size_t i = 0; i < n && i < max; ++i) {
        if (i) s += ' ';
        char b[2];
        ozmic::HexByte02(p[i], b);
        s.append(b, 2);
    }
    if (n > max) s += " ... (" + std::to_string(n) + " bytes)";
    return s;
}

namespace {

std::string escaped(const unsigned char* p, std::size_t n) {
    std::string s;
    char shown[4];
    for (std::size_t i = 0; i < n; ++i)
        s.append(shown, cc_escape_byte(cc_escape_keeps(CC_ESCAPE_EXACT, p[i]), p[i], shown));
    return s;
}

// Built by appending: for "x" + std::string + "x", i686 GCC 12 at -O3 warns of an overlapping
// copy that cannot happen (-Wrestrict).
std::string enclosed(char mark, const unsigned char* p, std::size_t n) {
    std::string s(1, mark);
    s += escaped(p, n);
    s += mark;
    return s;
}

}  // namespace

std::string quoted(const unsigned char* p, std::size_t n) { return enclosed('"', p, n); }

std::string one_char(unsigned char c) { return enclosed('\'', &c, 1); }

bool all_zero(const unsigned char* p, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
        if (p[i]) return false;
    return true;
}

}  // namespace inspect::detail
