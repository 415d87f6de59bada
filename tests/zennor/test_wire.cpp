// The stand-in's own wire code and control syntax, without a network.
#include <gtest/gtest.h>

#include <cstring>

#include "standins/zennor/control.h"
#include "standins/zennor/frame.h"

namespace {

// An empty input gives all ones, and the other two results are the common CRC-32 values with every
// bit flipped: 0xCBF43926 becomes 0x340BC6D9. A checksum routine that does the usual final
// inversion therefore fails all three cases.
TEST(StandInChecksum, KnownValuesOfTheJamVariant) {
    struct Case {
        const char* text;
        std::uint32_t want;
    } cases[] = {
        {"", 0xFFFFFFFFu},
        {"abc", 0xCADBBE3Du},
        {"123456789", 0x340BC6D9u},  // the common CRC-32 of this check string is 0xCBF43926
    };
    for (const Case& c : cases)
        EXPECT_EQ(zennor::checksum32(c.text, std::strlen(c.text)), c.want) << '"' << c.text << '"';
}

// A frame is a 52-byte head part, the body, then a 4-byte body checksum. The checks return an
// empty string on success and the reason otherwise.
TEST(StandInFrames, HeadPartIsCheckedBeforeTheBodyIsTrusted) {
    BAGHEAD h{};
    h.KeyType = '1';
    unsigned char body[32] = {1, 2, 3};
    // The announced length is set separately from the 32 body bytes passed, so a header can claim
    // a length that its body does not have.
    auto frame = [&](std::int32_t len) {
        h.DataLen = len;
        return zennor::encode_frame(h, body, 32);
    };
    BAGHEAD got{};
    std::size_t len = 0;
    std::vector<unsigned char> good = frame(32);
    ASSERT_EQ(good.size(), 52u + 32 + 4);
    EXPECT_EQ(zennor::check_head_part(good.data(), 4092, &got, &len), "");
    EXPECT_EQ(len, 32u);
    // The length passed leaves out the trailing checksum, yet the check reads it right behind the
    // body, so the buffer must hold four bytes more than the length says.
    EXPECT_EQ(zennor::check_body(good.data() + 52, 32), "");

    // Each length breaks a different rule: -16 is negative, 17 is in range but no multiple of 16,
    // and 4112 is a multiple of 16 but above the limit of 4092.
    for (std::int32_t bad : {-16, 17, 4096 + 16}) {
        std::vector<unsigned char> f = frame(bad);
        EXPECT_NE(zennor::check_head_part(f.data(), 4092, &got, &len), "") << bad;
    }
    // One flipped bit is enough. This damage stays in place for the body check below, which starts
    // at byte 52 and so still reports only its own error.
    good[48] ^= 1;
    EXPECT_EQ(zennor::check_head_part(good.data(), 4092, &got, &len), "header checksum");
    good.back() ^= 1;
    EXPECT_EQ(zennor::check_body(good.data() + 52, 32), "body checksum");
}

TEST(StandInFrames, BlockLayoutAndAnnouncedName) {
    const unsigned char data[3] = {'x', 'y', 'z'};
    std::vector<unsigned char> b = zennor::encode_block("face.jpg", "0123456789012345", 2500, 2, data, 3);
    ASSERT_EQ(b.size(), 80u + 3 + 4);
    EXPECT_EQ(b[0], '0');
    // Reading the name as a C string relies on a zero byte after it. The 16 characters at offset
    // 41 are read by explicit length instead.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(&b[1])), "face.jpg");
    EXPECT_EQ(std::string(reinterpret_cast<char*>(&b[41]), 16), "0123456789012345");
    // Numbers are stored low byte first, so 2500 (0x09C4) begins with the bytes C4 09.
    EXPECT_EQ(zennor::get_le32(&b[60]), 2500u);
    EXPECT_EQ(zennor::get_le32(&b[64]), 2u);
    EXPECT_EQ(zennor::get_le32(&b[68]), 3u);
    EXPECT_EQ(zennor::get_le32(&b[72]), 0u);
    zennor::BlockHead h;
    EXPECT_EQ(zennor::check_block_head(b.data(), &h), "");
    EXPECT_EQ(h.name, "face.jpg");
    // The checksum follows the data at 80 + 3 = 83 and covers the three data bytes only, not the
    // block head.
    EXPECT_EQ(zennor::get_le32(&b[83]), zennor::checksum32(data, 3));

    EXPECT_EQ(zennor::announced_name("sub\\face.jpg"), "face.jpg");
    EXPECT_EQ(zennor::announced_name("a\\b\\c.jpg"), "b\\c.jpg");  // after the first backslash only
    EXPECT_EQ(zennor::announced_name("plain.jpg"), "plain.jpg");
}

TEST(StandInControl, ParsesFaultsSettingsAndActions) {
    zennor::Control c;
    std::string why;
    ASSERT_TRUE(
        zennor::parse_control("# a comment\n"
                              "set journal=90000000\r\n"
                              "set settle-date=\n"
                              "forget-keys\n"
                              "stall ms=250 after=52 count=2 codes=1010,4301  # trailing comment\n"
                              "refuse-signon\n"
                              "answer-4400 return=0000\n"
                              "bad-datalen value=-16\n"
                              "drip ms=100 codes=1010\n"
                              "empty-key\n"
                              "photo-drip ms=5\n",
                              &c, &why))
        << why;
    // An empty value after the equals sign is kept as a setting of its own, not dropped or
    // refused.
    ASSERT_EQ(c.sets.size(), 2u);
    EXPECT_EQ(c.sets[1], (std::pair<std::string, std::string>("settle-date", "")));
    EXPECT_TRUE(c.forget_keys);
    // The set lines and forget-keys are stored apart, which leaves seven faults in the order of
    // their lines.
    ASSERT_EQ(c.faults.size(), 7u);
    EXPECT_EQ(c.faults[0].kind, zennor::FaultKind::stall);
    EXPECT_EQ(c.faults[0].ms, 250);
    EXPECT_EQ(c.faults[0].after, 52);
    EXPECT_EQ(c.faults[0].remaining, 2);
    EXPECT_EQ(c.faults[0].codes, (std::vector<std::string>{"1010", "4301"}));
    // Without codes= or return= on its line, this fault falls back to its own defaults, code 3700
    // and return 1001.
    EXPECT_EQ(c.faults[1].codes, std::vector<std::string>{"3700"});
    EXPECT_EQ(c.faults[1].ret, "1001");
    EXPECT_EQ(c.faults[2].ret, "0000");
    EXPECT_EQ(c.faults[3].value, -16);
    EXPECT_EQ(c.faults[4].kind, zennor::FaultKind::drip);
    EXPECT_EQ(c.faults[4].ms, 100);
    EXPECT_EQ(c.faults[5].codes, std::vector<std::string>{"3700"});  // only sign-ons hand out keys
    EXPECT_EQ(zennor::fault_group(c.faults[6].kind), zennor::FaultGroup::photo_out);
    EXPECT_EQ(c.faults[6].ms, 5);
}

// Several entries sit just outside a limit: 4294967296 is one more than 32 unsigned bits can hold,
// and chances of 0 and 101 enclose the valid 1 to 100.
TEST(StandInControl, RejectsBadLinesNamingTheLine) {
    // clang-format off
    const char* bad[] = {
        "explode",                     // unknown fault
        "stall",                       // needs ms
        "bad-datalen",                 // needs value
        "drip",                        // needs ms
        "photo-drip",                  // needs ms
        "other-code value=12345",      // four digits
        "close after=-1",
        "wrong-key codes=10a0",
        "wrong-key count=0",
        "answer-4400 return=12345",
        "set journal=4294967296",
        "set session-key=short",
        "set colour=blue",
        "forget-keys now",
        "close sideways",
        "close chance=0",
        "close chance=101",
    };
    // clang-format on
    for (const char* line : bad) {
        zennor::Control c;
        std::string why;
        EXPECT_FALSE(zennor::parse_control(std::string("close\n") + line + "\n", &c, &why)) << line;
        EXPECT_EQ(why.rfind("line 2: ", 0), 0u) << why;
    }
}

TEST(StandInControl, FaultsCountDownPerCodeAndGroup) {
    zennor::Control c;
    std::string why;
    ASSERT_TRUE(
        zennor::parse_control("close count=2 codes=1010\nphoto-short count=1\nrefuse-signon count=1\n", &c, &why));
    zennor::FaultTable t;
    t.replace(c.faults);
    EXPECT_FALSE(t.take("1020", zennor::FaultGroup::answer));  // other code
    // This fault stands last in the list but is the one found, because close is limited to 1010
    // and photo-short belongs to another group.
    EXPECT_EQ(t.take("3700", zennor::FaultGroup::answer)->kind, zennor::FaultKind::refuse_signon);
    EXPECT_FALSE(t.take("3700", zennor::FaultGroup::answer));  // used up
    EXPECT_EQ(t.take("1010", zennor::FaultGroup::answer)->kind, zennor::FaultKind::close_early);
    EXPECT_EQ(t.take("1010", zennor::FaultGroup::photo_out)->kind,
              zennor::FaultKind::photo_short);  // photo group apart
    // This is the second of the two closes. The photo fault taken in between did not use one up.
    EXPECT_EQ(t.take("1010", zennor::FaultGroup::answer)->kind, zennor::FaultKind::close_early);
    EXPECT_FALSE(t.take("1010", zennor::FaultGroup::answer));
    EXPECT_FALSE(t.take("1010", zennor::FaultGroup::photo_out));
}

// A fault with a chance hits some matching exchanges and passes others over to the next
// fault that matches.
TEST(StandInControl, ChanceLetsAFaultHitOnlySomeExchanges) {
    zennor::Control c;
    std::string why;
    ASSERT_TRUE(zennor::parse_control("close chance=30 codes=1010\nbad-body-crc\nrefuse-upload chance=50\n", &c, &why))
        << why;
    EXPECT_EQ(c.faults[0].chance, 30);
    EXPECT_EQ(c.faults[1].chance, 100);
    zennor::FaultTable t;
    t.replace(c.faults);
    int closed = 0, refused = 0;
    for (int i = 0; i < 400; ++i) {
        // There is always a result here: when close is passed over, bad-body-crc matches, with its
        // default chance of 100 and no count to run out.
        const zennor::FaultKind kind = t.take("1010", zennor::FaultGroup::answer)->kind;
        closed += kind == zennor::FaultKind::close_early;
        // No other fault serves the upload group, so a miss here gives an empty result.
        refused += t.take("1810", zennor::FaultGroup::upload).has_value();
    }
    // With independent draws the standard deviation is about 9 for closed and 10 for refused, so
    // the limits lie eight or more deviations from the expected counts and chance failures are
    // negligible.
    EXPECT_GT(closed, 40);  // about 120
    EXPECT_LT(closed, 200);
    EXPECT_GT(refused, 120);  // about 200
    EXPECT_LT(refused, 280);
}

}  // namespace
