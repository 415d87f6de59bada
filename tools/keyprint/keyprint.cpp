// keyprint: the fingerprint of every key setting and of all together (fingerprint.h), for
// the build and the release command. The values come from the environment, as
// CC_KEYPRINT_<NAME>, so that they stand on no command line; every setting must be there.
// Prints "NAME XXXXXX" for each, in the list's order, then "all XXXXXX". Exit status 0; 2
// when a value is missing or not of its setting's form (the message names the setting,
// never the value).
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fingerprint.h"

int main() {
    keyprint::Chain all;
    std::string out;
    for (const std::string_view setting : keyprint::kSettings) {
        const std::string variable = "CC_KEYPRINT_" + std::string(setting);
        const char* value = std::getenv(variable.c_str());
        char digits[keyprint::kDigits + 1];
        if (value == nullptr || !keyprint::fingerprint(setting, value, digits) || !all.add(setting, value)) {
            std::fprintf(stderr, "keyprint: %s is %s\n", variable.c_str(),
                         value == nullptr ? "not set" : "not of its setting's form");
            return 2;
        }
        out += std::string(setting) + " " + digits + "\n";
    }
    char digits[keyprint::kDigits + 1];
    all.digits(digits);
    std::fputs((out + "all " + digits + "\n").c_str(), stdout);
    return 0;
}
