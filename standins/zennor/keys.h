/* The session keys the stand-in issued at sign-on. As the data service does, it holds for
 * each terminal (known by the address its sign-on came from) the key of that terminal's
 * latest sign-on; it also remembers every key it issued, found again by the key check value
 * a KeyType '1' request carries, to tell an older key from one never issued (and to open
 * it in the lenient mode). Thread-safe. */
#ifndef ZENNOR_KEYS_H
#define ZENNOR_KEYS_H

#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace zennor {

class KeyRegistry {
public:
    /* Notes a 16-character session key issued to the terminal at `address`: from now on it
     * is that terminal's key. */
    void issue(const char* key, const std::string& address);
    /* The key of the latest sign-on from `address` (17 bytes with the terminator); false
     * when that terminal has none. */
    bool current(const std::string& address, char* key_out);
    /* The newest key ever issued, to any terminal, whose check value is `sync` (16 bytes). */
    bool find(const unsigned char* sync, char* key_out);
    void forget();

private:
    struct IssuedKey {
        unsigned char sync[16];
        char key[17];
    };

    std::mutex lock_;
    std::map<std::string, IssuedKey> current_; /* by terminal address */
    std::vector<IssuedKey> issued_;            /* newest last; the oldest go first past the bound */
};

}  // namespace zennor

#endif
