/* A DES key as the wire and Ozmic take it: the static key, the session key and each copy of
 * one taken for an exchange. */
#ifndef QUENDA_KEY_TEXT_H
#define QUENDA_KEY_TEXT_H

#include <cstddef>
#include <cstring>

#include "platform/securewipe.h"
#include "wire/codes.h"

namespace quenda {

/* wire::kSessionKeyLength characters and a terminator, zero where the key is shorter. Each
 * copy wipes itself when it goes, so a key lives only as long as whoever holds it. */
class KeyText {
public:
    static constexpr std::size_t kLength = wire::kSessionKeyLength;

    KeyText() = default;
    /* The first kLength characters of text, up to its terminator. */
    explicit KeyText(const char* text) {
        for (std::size_t i = 0; i < kLength && text[i] != '\0'; ++i) text_[i] = text[i];
    }
    KeyText(const KeyText& other) { std::memcpy(text_, other.text_, sizeof text_); }
    KeyText& operator=(const KeyText& other) {
        std::memmove(text_, other.text_, sizeof text_);
        return *this;
    }
    ~KeyText() { plat::secure_wipe(text_, sizeof text_); }

    const char* c_str() const { return text_; }
    /* Where Ozmic's CreateStaticKey writes kLength characters and a terminator. */
    unsigned char* fill() { return reinterpret_cast<unsigned char*>(text_); }
    friend bool operator==(const KeyText& a, const KeyText& b) {
        return std::memcmp(a.text_, b.text_, sizeof a.text_) == 0;
    }

private:
    char text_[kLength + 1] = {};
};

}  // namespace quenda

#endif
