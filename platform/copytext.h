/*
 * The one bounded copy of a text into a fixed-size buffer: cut to fit, always ended by a zero
 * byte. For the platform layer's outputs, Quenda's record members and work texts and the
 * stand-in's answers alike. Header only and without dependency, as localtime.h is.
 */
#ifndef CC_PLATFORM_COPYTEXT_H
#define CC_PLATFORM_COPYTEXT_H

#include <cstddef>
#include <cstring>

namespace plat {

/* The length of text up to its first zero byte, at most max: a fixed-width member need not
 * end in one. */
constexpr std::size_t text_length(const char* text, std::size_t max) {
    std::size_t n = 0;
    while (n < max && text[n] != '\0') ++n;
    return n;
}

/* Copies the first len bytes of text into out, which holds size bytes: at most size - 1 of
 * them, then a zero byte. Returns the bytes copied, len when all of them fitted; nothing is
 * written when size is 0. */
inline std::size_t copy_text(char* out, std::size_t size, const char* text, std::size_t len) {
    if (size == 0) return 0;
    const std::size_t n = len < size ? len : size - 1;
    if (n > 0) std::memcpy(out, text, n);
    out[n] = '\0';
    return n;
}

/* copy_text, with zero bytes after the text to the end of out: for a member of a record that
 * is kept or compared whole. */
inline std::size_t fill_text(char* out, std::size_t size, const char* text, std::size_t len) {
    const std::size_t n = copy_text(out, size, text, len);
    if (size > n + 1) std::memset(out + n + 1, 0, size - n - 1);
    return n;
}

/* A fixed-width member (width bytes, or fewer up to a zero byte) into an array. */
template <std::size_t N>
inline std::size_t copy_member(char (&out)[N], const char* member, std::size_t width) {
    return copy_text(out, N, member, text_length(member, width));
}

}  // namespace plat

#endif
