// The read wrapper's folding of raw results, and the stand-in reader library it binds.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "keymaterial.h"
#include "readcard.h"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace fs = std::filesystem;
using namespace tolvix;

namespace {

void SetEnv(const char *name, const std::string &value) {
#if defined(_WIN32)
  SetEnvironmentVariableA(name, value.empty() ? nullptr : value.c_str());
#else
  if (value.empty()) unsetenv(name); else setenv(name, value.c_str(), 1);
#endif
}

std::string Slurp(const fs::path &p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

struct ReaderFiles : ::testing::Test {
  fs::path dir;
  void SetUp() override {
    dir = fs::temp_directory_path() /
          ("tolvix-rf-" + std::to_string(std::rand()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir);
    SetEnv("RF_CARD_BEEPS", (dir / "beeps").string());
  }
  void TearDown() override {
    SetEnv("RF_CARD_SCRIPT", "");
    SetEnv("RF_CARD_BEEPS", "");
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  void Script(const std::string &name, const std::string &text) {
    std::ofstream(dir / name, std::ios::binary) << text;
    SetEnv("RF_CARD_SCRIPT", (dir / name).string());
  }
};

struct Read {
  int code;
  std::string s1, s2, s3, s4;
  int value;
};

Read ReadOnce(int port = 1) {
  Read r{};
  r.s1 = r.s2 = r.s3 = r.s4 = "stale";
  r.value = 12345;
  r.code = ReadCardInfo(port, r.s1, r.s2, r.s3, r.s4, r.value);
  return r;
}

}  // namespace

TEST(ReadCardFold, RawResultsFoldIntoReadCodes) {
  const char bufs[4][16] = {"one", "12345678", "three", "four"};
  struct Case {
    int raw, code, value;
    bool texts;
  } cases[] = {
      {0, 0, 0, true},          {5, 0, 5, true},
      {99999999, 0, 99999999, true},
      {100000000, 100000000, -1, false},
      {INT_MAX, INT_MAX, -1, false},
      {-2, -99, -1, false},     {-99, -99, -1, false},
      {-1, -1, -1, false},      {-7, -7, -1, false},
      {INT_MIN, INT_MIN, -1, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.raw);
    std::string s1 = "x", s2 = "x", s3 = "x", s4 = "x";
    int value = 42;
    EXPECT_EQ(c.code, FoldReadResult(c.raw, bufs, s1, s2, s3, s4, value));
    EXPECT_EQ(c.value, value);
    if (c.texts) {
      EXPECT_EQ("one", s1);
      EXPECT_EQ("12345678", s2);
      EXPECT_EQ("three", s3);
      EXPECT_EQ("four", s4);
    } else {
      EXPECT_EQ("", s1 + s2 + s3 + s4);  // buffers of a failed read are never looked at
    }
  }
}

TEST(ReadCardFold, TextsStopAtTheFirstNulAndNeverPassTheSixteenthByte) {
  char bufs[4][16];
  std::memset(bufs, 'Z', sizeof bufs);  // no terminator anywhere
  std::memcpy(bufs[1], "12\0" "34", 5);
  std::memset(bufs[2], 0, 16);
  std::string s1, s2, s3, s4;
  int value = 0;
  ASSERT_EQ(0, FoldReadResult(7, bufs, s1, s2, s3, s4, value));
  EXPECT_EQ(std::string(16, 'Z'), s1);
  EXPECT_EQ("12", s2);
  EXPECT_EQ("", s3);
  EXPECT_EQ(std::string(16, 'Z'), s4);
}

TEST(ReadCardKeys, OnlyKeysOfEightAndSixteenDigitsAreTaken) {
  EXPECT_TRUE(IsCardKeyA("12345678"));
  EXPECT_TRUE(IsCardKeyB("1234567890123456"));
  for (const char *bad : {"", "1234567", "123456789", "1234567a", "1234 678"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(IsCardKeyA(bad));
    EXPECT_FALSE(SetCardKeys(bad, "1234567890123456"));
  }
  EXPECT_FALSE(IsCardKeyB("123456789012345"));
  EXPECT_FALSE(SetCardKeys("12345678", "12345678901234567"));
  EXPECT_TRUE(SetCardKeys(TOLVIX_CARD_KEY_A, TOLVIX_CARD_KEY_B));
}

TEST_F(ReaderFiles, StandInReplaysItsScriptAndRepeatsTheLastLine) {
  Script("script.txt",
         "# presented cards\r\n"
         "card 3012345678|issuer|serial|kind|17\r\n"
         "\n"
         "none\n"
         "fail -7\n"
         "fail 100000000\n"
         "card 0123456789ABCDEFGH\n"
         "card\n"
         "card 88\n");
  Read r = ReadOnce();
  EXPECT_EQ(0, r.code);
  EXPECT_EQ("issuer", r.s1);
  EXPECT_EQ("3012345678", r.s2);
  EXPECT_EQ("serial", r.s3);
  EXPECT_EQ("kind", r.s4);
  EXPECT_EQ(17, r.value);

  r = ReadOnce();
  EXPECT_EQ(-99, r.code);
  EXPECT_EQ("", r.s2);
  EXPECT_EQ(-1, r.value);
  EXPECT_EQ(-7, ReadOnce().code);
  EXPECT_EQ(100000000, ReadOnce().code);

  r = ReadOnce();  // an over-long number fills its buffer without a terminator
  EXPECT_EQ(0, r.code);
  EXPECT_EQ("0123456789ABCDEF", r.s2);
  EXPECT_EQ(0, r.value);

  r = ReadOnce();
  EXPECT_EQ(0, r.code);
  EXPECT_EQ("", r.s2);

  for (int i = 0; i < 3; ++i) EXPECT_EQ("88", ReadOnce().s2);
}

TEST_F(ReaderFiles, StandInReportsUnreachableReaderBadLinesAndRecordsBeeps) {
  SetEnv("RF_CARD_SCRIPT", (dir / "missing.txt").string());
  EXPECT_EQ(-1, ReadOnce().code);
  Script("empty.txt", "# nothing on the reader\n");
  EXPECT_EQ(-99, ReadOnce().code);
  Script("bad.txt", "card 1|a|b|c|d|e\n");
  EXPECT_EQ(-5, ReadOnce().code);
  Script("ok.txt", "card 1\n");
  EXPECT_EQ(-1, ReadOnce(0).code);  // no reader on port 0
  EXPECT_EQ(0, ReadOnce(3).code);

  ReaderBeep(3, 2);
  ReaderBeep(3, 14);
  EXPECT_EQ("beep 3 2\nbeep 3 14\n", Slurp(dir / "beeps"));
}
