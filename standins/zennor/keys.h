/* The session keys the stand-in issued at sign-on, each with the terminal it went to,
 * found again by the key check value a KeyType '1' request carries. Thread-safe. */
#ifndef ZENNOR_KEYS_H
#define ZENNOR_KEYS_H

#include <mutex>
#include <vector>

namespace zennor {

class KeyRegistry {
public:
    /* Notes a 16-character session key issued to `terminal` (a sign-on's CompCode). */
    void issue(const char* key, const char* terminal);
    /* The newest issued key whose check value is `sync` (16 bytes), with its terminal. */
    bool find(const unsigned char* sync, char* key_out, char* terminal_out);
    void forget();

private:
    struct IssuedKey {
        unsigned char sync[16];
        char key[17];
        char terminal[5]; /* CompCode of the sign-on it was issued to */
    };

    std::mutex lock_;
    std::vector<IssuedKey> issued_; /* newest last; the oldest go first past the bound */
};

}  // namespace zennor

#endif
