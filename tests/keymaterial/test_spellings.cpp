// The spellings of spellings.txt, each built into a key probe with Ozmic's own key code and
// compared with a probe built with the defaults: a spelling marked "default" derives every
// key the default derives, for every password, seed and date tried; one marked "differs"
// derives another. The release check (release_keys.sh) refuses exactly the first kind.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace {

class Probe {
public:
    explicit Probe(const std::string& name) {
        EXPECT_EQ(lib_.open((name + ".dll").c_str()), plat::kOk) << name;
        rows_ = lib_.function<const char* (*)()>("keyprobe_rows");
        derive_ = lib_.function<int (*)(const char*, char*, int)>("keyprobe_derive");
    }
    bool ready() const { return rows_ && derive_; }
    std::string rows() const { return rows_(); }
    std::string derive(const std::string& setting) const {
        std::vector<char> out(4 << 20);
        const int n = derive_(setting.c_str(), out.data(), static_cast<int>(out.size()));
        EXPECT_GT(n, 0) << setting;
        return n > 0 ? std::string(out.data(), static_cast<std::size_t>(n)) : std::string();
    }

private:
    plat::Library lib_;
    const char* (*rows_)() = nullptr;
    int (*derive_)(const char*, char*, int) = nullptr;
};

// The first line where two derivations part, for the message.
std::string FirstDifference(const std::string& a, const std::string& b) {
    std::istringstream sa(a), sb(b);
    std::string la, lb;
    for (int n = 1;; ++n) {
        const bool more_a = static_cast<bool>(std::getline(sa, la));
        const bool more_b = static_cast<bool>(std::getline(sb, lb));
        if (!more_a && !more_b) return "none";
        if (la != lb || more_a != more_b) return "line " + std::to_string(n) + ": " + la + " / " + lb;
    }
}

TEST(KeySpellings, EachDerivesWhatTheTableSays) {
    const Probe reference("keyprobe_reference");
    ASSERT_TRUE(reference.ready());
    int rows = 0;
    std::istringstream probes(KEYPROBES);
    std::string name;
    while (probes >> name) {
        const Probe probe(name);
        ASSERT_TRUE(probe.ready()) << name;
        std::istringstream list(probe.rows());
        std::string row;
        while (list >> row) {
            const std::string setting = row.substr(0, row.find('='));
            const bool same = row.substr(row.find('=') + 1) == "default";
            SCOPED_TRACE(name + ": " + row);
            const std::string want = reference.derive(setting), got = probe.derive(setting);
            if (same) {
                EXPECT_TRUE(got == want) << "first difference: " << FirstDifference(want, got);
            } else {
                EXPECT_NE(got, want);
            }
            ++rows;
        }
    }
    EXPECT_EQ(rows, KEYPROBE_ROW_COUNT) << "every row of the table was tried";
}

}  // namespace
