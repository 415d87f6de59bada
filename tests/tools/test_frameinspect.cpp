// frameinspect on traffic the stand-in captured from real terminal runs (reqtran through
// Quenda), on damaged frames and blocks, and on the hex forms a capture tool writes; and the
// stand-in's capture itself, also of traffic that breaks off.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bodywalk.h"
#include "keymaterial.h"
#include "ozmic.h"
#include "packproc.h"
#include "standins/zennor/frame.h"
#include "tests/support/standin.h"
#include "tools/frame_inspector.h"
#include "wire/frame.h"

namespace fs = std::filesystem;
using namespace testsupport;

namespace {

struct Result {
    int status = -1;
    std::string out, err;
    bool has(const std::string& s) const {
        return out.find(s) != std::string::npos || err.find(s) != std::string::npos;
    }
};

Result Inspect(const std::vector<std::string>& args, const std::string& stdin_text = "") {
    Result r;
    r.status = inspect::run(
        args,
        [&](std::string* t, std::size_t most) {
            *t = stdin_text.substr(0, most);
            return true;
        },
        &r.out, &r.err);
    return r;
}

Result InspectBytes(const std::vector<unsigned char>& bytes, std::vector<std::string> args = {}) {
    TempDir dir("frameinspect");
    write_bytes(dir / "frame.bin", bytes);
    args.push_back((dir / "frame.bin").string());
    return Inspect(args);
}

/* ---- a real capture: sign-on, "1010", a photo upload ("1810") and a download ("4501") ---- */

class Captured : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        root_ = new TempDir("frameinspect-capture");
        service_ = new StandIn;
        std::string why;
        ASSERT_TRUE(service_->start(root_->path() / "standin", {"--capture", (root_->path() / "cap").string()}, &why))
            << why;
        fs::create_directories(root_->path() / "svc" / "UpFiles");
        fs::create_directories(root_->path() / "svc" / "DownFiles");
        fs::create_directories(root_->path() / "work");
#ifdef _WIN32
        char windir[512];
        ASSERT_GT(plat::windows_directory(windir, sizeof windir), 0);
        ini_ = fs::path(windir) / "Zennor.ini";
#else
        fs::create_directories(root_->path() / "win");
        ASSERT_EQ(plat::set_env("WINDIR", (root_->path() / "win").string().c_str()), plat::kOk);
        ini_ = root_->path() / "win" / "Zennor.ini";
#endif
        write_text(ini_, "[SEND]\r\nIP=127.0.0.1\r\nPORT=" + std::to_string(service_->port()) +
                             "\r\n[COMPINFO]\r\nIP=127.0.0.1\r\nCOMPID=0001\r\n[DIR]\r\nSERVICEPATH=" +
                             (root_->path() / "svc").string() + "\r\n");
        ASSERT_EQ(plat::set_env("CC_CLOCK_MODE", "record"), plat::kOk);  // never the real clock
        ASSERT_EQ(plat::set_env("CC_CLOCK_RECORD_FILE", (root_->path() / "clock.txt").string().c_str()), plat::kOk);
        write_bytes(root_->path() / "svc" / "UpFiles" / "face.jpg", pattern_bytes(2500, 7));

        const fs::path old = fs::current_path();
        fs::current_path(root_->path() / "work");  // ReqErr.log goes to the current folder
        // clang-format off
        const std::vector<std::vector<std::string>> runs = {
            {"TrCd=1010", "Pwd=-", "TranAmt=250", "CompCode=0001"},  // the password on standard input
            {"TrCd=1810", "PhotoYesNo=1", "PhotoFile=face.jpg"},
            {"TrCd=4501", "PhotoFile=face.jpg"},
        };
        // clang-format on
        for (const auto& run : runs) {
            std::string out, err;
            const int status = run_program("reqtran", run, "Secret42\n", root_->path(), &out, &err);
            if (status != 0) {
                ADD_FAILURE() << run[0] << " ended with " << status << ": " << out << err;
                break;
            }
        }
        fs::current_path(old);
        service_->wait_exchanges(6);
    }

    static void TearDownTestSuite() {
        std::error_code ec;
        if (!ini_.empty()) fs::remove(ini_, ec);
        delete service_;
        delete root_;
        service_ = nullptr;
        root_ = nullptr;
    }

    static fs::path File(const std::string& name) { return root_->path() / "cap" / name; }

    static TempDir* root_;
    static StandIn* service_;
    static fs::path ini_;
};

TempDir* Captured::root_ = nullptr;
StandIn* Captured::service_ = nullptr;
fs::path Captured::ini_;

TEST_F(Captured, EveryFileChecksOutAndNamesItsFields) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(root_->path() / "cap")) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    // clang-format off
    const std::vector<std::string> want = {
        "000001-3700-answer.bin", "000001-3700-request.bin", "000002-1010-answer.bin", "000002-1010-request.bin",
        "000003-3700-answer.bin", "000003-3700-request.bin", "000004-1810-answer.bin", "000004-1810-request.bin",
        "000004-1810-upload.bin", "000005-3700-answer.bin", "000005-3700-request.bin", "000006-4501-answer.bin",
        "000006-4501-download.bin", "000006-4501-request.bin"};
    // clang-format on
    ASSERT_EQ(names, want);
#ifndef _WIN32
    // Frames hold passwords and keys: the captured files are the user's alone.
    for (const std::string& n : names)
        EXPECT_EQ(fs::status(File(n)).permissions(), fs::perms::owner_read | fs::perms::owner_write) << n;
#endif
    for (const std::string& n : names) {
        const Result r = Inspect({File(n).string()});
        EXPECT_EQ(r.status, inspect::kAllHold) << n << "\n" << r.out << r.err;
    }

    // The session-key request: its key comes from the sign-on of the same terminal run.
    Result r = Inspect({File("000002-1010-request.bin").string()});
    EXPECT_TRUE(r.has("holds under the session key from the sign-on answer 000001-3700-answer.bin (exchange 1)"))
        << r.out;
    EXPECT_TRUE(r.has("body: code 1010, request list")) << r.out;
    for (const char* s :
         {"TranAmt", "250", "CompCode", "\"0001\"", "Pwd", "******** (masked; --show-secrets shows it)"})
        EXPECT_TRUE(r.has(s)) << s << "\n" << r.out;
    EXPECT_FALSE(r.has("Secret42"));
    EXPECT_TRUE(Inspect({"--show-secrets", File("000002-1010-request.bin").string()}).has("\"Secret42\""))
        << "the password reqtran read from standard input went out";
    r = Inspect({File("000004-1810-request.bin").string()});
    EXPECT_TRUE(r.has("(exchange 3)")) << r.out;

    // The sign-on answer hides the session key it hands out, unless asked.
    r = Inspect({File("000001-3700-answer.bin").string()});
    EXPECT_TRUE(r.has("holds under the static key")) << r.out;
    EXPECT_TRUE(r.has("Dynamickey")) << r.out;
    const Result shown = Inspect({"--show-secrets", File("000001-3700-answer.bin").string()});
    const std::size_t at = shown.out.find("Dynamickey");
    ASSERT_NE(at, std::string::npos);
    const std::size_t q = shown.out.find('"', at);
    ASSERT_NE(q, std::string::npos);
    const std::string key = shown.out.substr(q + 1, 16);
    EXPECT_EQ(key.size(), 16u);
    EXPECT_FALSE(r.has(key)) << "the session key shows only with --show-secrets";

    // A key given by hand opens the same frame; without any key at hand it cannot be checked,
    // which is not a failed check; a wrong key is.
    r = Inspect({"--key", key, File("000002-1010-request.bin").string()});
    EXPECT_EQ(r.status, inspect::kAllHold);
    EXPECT_TRUE(r.has("holds under the given key"));
    r = InspectBytes(read_bytes(File("000002-1010-request.bin")));
    EXPECT_EQ(r.status, inspect::kNoKey) << r.out;
    EXPECT_TRUE(r.has("give --key-file, or --signons")) << r.out;
    EXPECT_FALSE(r.has("FAILED")) << r.out;
    r = Inspect({"--key", "WRONGkeyWRONGkey", File("000002-1010-request.bin").string()});
    EXPECT_EQ(r.status, inspect::kCheckFailed) << r.out;

    // The key from a file or from standard input stands on no command line; on the command
    // line it still works, with a warning that other users can see it there.
    std::string hex;
    for (unsigned char ch : key) {
        char two[3];
        std::snprintf(two, sizeof two, "%02X", ch);
        hex += two;
    }
    TempDir keys("frameinspect-keys");
    write_text(keys / "text.key", key + "\n");
    write_text(keys / "hex.key", hex + "\r\n");
    write_text(keys / "short.key", "0123456789ABCDE\n");
    const std::string frame = File("000002-1010-request.bin").string();
    const std::string visible = "where other users of this machine can see it";
    struct KeyCase {
        const char* name;
        std::vector<std::string> args;
        std::string input;
        int status;
        const char* says;  // in the output or on standard error
        bool warns;
    };
    // clang-format off
    const KeyCase cases[] = {
        {"--key", {"--key", key, frame}, "", inspect::kAllHold, "holds under the given key", true},
        {"--key-hex", {"--key-hex", hex, frame}, "", inspect::kAllHold, "holds under the given key", true},
        {"a file of 16 characters", {"--key-file", (keys / "text.key").string(), frame}, "", inspect::kAllHold,
         "holds under the given key", false},
        {"a file of 32 hex digits", {"--key-file", (keys / "hex.key").string(), frame}, "", inspect::kAllHold,
         "holds under the given key", false},
        {"standard input", {"--key-file", "-", frame}, key + "\n", inspect::kAllHold, "holds under the given key",
         false},
        {"standard input, the frame too", {"--key-file", "-"}, key, inspect::kInputError, "give the frame as FILE",
         false},
        {"a file of 15 characters", {"--key-file", (keys / "short.key").string(), frame}, "", inspect::kInputError,
         "is not one line of 16 characters or of 32 hex digits", false},
        {"no such file", {"--key-file", (keys / "none.key").string(), frame}, "", inspect::kInputError,
         "cannot open the key file", false},
        {"two keys", {"--key-file", (keys / "text.key").string(), "--key", key, frame}, "", inspect::kInputError,
         "one key only", false},
    };
    // clang-format on
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.name);
        r = Inspect(c.args, c.input);
        EXPECT_EQ(r.status, c.status) << r.out << r.err;
        EXPECT_TRUE(r.has(c.says)) << r.out << r.err;
        EXPECT_EQ(r.err.find(visible) != std::string::npos, c.warns) << r.err;
        EXPECT_EQ(r.err.find("0123456789ABCDE"), std::string::npos) << "a refused key is not shown";
    }
}

TEST_F(Captured, PhotoBlocksAddUpAfterTheFrameAndAlone) {
    Result r = Inspect({File("000004-1810-upload.bin").string()});
    EXPECT_EQ(r.status, inspect::kAllHold) << r.out;
    for (const char* s : {"name \"face.jpg\", file length 2500, number 0, count 1024", "number 2, count 452",
                          "blocks: 3, data bytes 2500, announced file length 2500: they add up"})
        EXPECT_TRUE(r.has(s)) << s << "\n" << r.out;
    EXPECT_FALSE(r.has(OZMIC_CHECK_TEXT)) << "the blocks' key string is masked";
    EXPECT_TRUE(Inspect({"--show-secrets", File("000004-1810-upload.bin").string()}).has(OZMIC_CHECK_TEXT));

    // The request and its blocks as one stream (what a capture tool sees on the connection).
    std::vector<unsigned char> stream = service_->captured_stream(4, false);
    r = InspectBytes(stream, {"--signons", (root_->path() / "cap").string()});
    EXPECT_EQ(r.status, inspect::kAllHold) << r.out;
    EXPECT_TRUE(r.has("body: code 1810")) << r.out;
    EXPECT_TRUE(r.has("they add up")) << r.out;

    // The downloaded photo is what the blocks carried.
    EXPECT_EQ(read_bytes(root_->path() / "svc" / "DownFiles" / "face.jpg"), pattern_bytes(2500, 7));
}

TEST_F(Captured, TheProgramReadsFilesAndSetsItsStatus) {
    // Once through the real program each way (process starts are dear under Wine).
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* text;
    };
    // clang-format off
    const Case cases[] = {
        {{File("000002-1010-request.bin").string()}, 0, "member"},
        {{"--key", "0123456789ABCDEF", File("000002-1010-request.bin").string()}, 1, "does NOT hold"},
        {{(root_->path() / "no-such-file").string()}, 2, ""},
    };
    // clang-format on
    for (const Case& c : cases) {
        std::vector<std::string> all = {program("frameinspect").string()};
        all.insert(all.end(), c.args.begin(), c.args.end());
        std::vector<const char*> argv;
        for (const std::string& a : all) argv.push_back(a.c_str());
        argv.push_back(nullptr);
        plat::Process p;
        ASSERT_EQ(p.spawn(argv.data(), (root_->path() / "inspect.txt").string().c_str()), plat::kOk);
        int status = -1;
        ASSERT_EQ(p.wait(scaled_ms(20000), &status), plat::kOk);
        EXPECT_EQ(status, c.status) << c.args[0];
        EXPECT_NE(read_text(root_->path() / "inspect.txt").find(c.text), std::string::npos) << c.args[0];
    }
}

/* ---- damaged frames and blocks ----------------------------------------------------------- */

// A frame under the static key from a plain body that may be damaged before sealing, with
// the request marker in its BitMap, or the zero BitMap that answers carry.
std::vector<unsigned char> Sealed(std::string plain, char keyType = '0', bool request_marker = true) {
    const std::string key = static_key();
    int len = static_cast<int>(plain.size());
    plain.resize(BODY_MAX + 16, '\0');
    char sealed[BODY_MAX + 16];
    ProcSendPkg(plain.data(), reinterpret_cast<const unsigned char*>(key.data()), nullptr, sealed, &len);
    BAGHEAD head{};
    const unsigned char zero[16] = {};
    PackHead(keyType, 0, '0', len, request_marker ? reinterpret_cast<const unsigned char*>(wire::kVersionMarker) : zero,
             reinterpret_cast<const unsigned char*>(key.data()), &head);
    return zennor::encode_frame(head, reinterpret_cast<unsigned char*>(sealed), static_cast<std::size_t>(len));
}

std::string Plain1010() {
    STR8583 rec{};
    rec.BagType = '0';
    std::memcpy(rec.TrCd, "1010", 4);
    std::strcpy(rec.Pwd, "Secret42");
    rec.TranAmt = 250;
    char body[BODY_MAX];
    int len = 0;
    EXPECT_EQ(Pack(&rec, body, &len), 0);
    return std::string(body, static_cast<std::size_t>(len));
}

std::vector<unsigned char> WithDataLen(std::vector<unsigned char> f, std::int32_t len) {
    std::memcpy(f.data() + 12, &len, 4);
    zennor::put_le32(f.data() + 48, zennor::checksum32(f.data(), 48));
    return f;
}

TEST(FrameInspector, DamageIsReportedWhereItIs) {
    const std::string plain = Plain1010();  // Pwd's length byte at offset 10
    const std::vector<unsigned char> good = Sealed(plain);
    std::vector<unsigned char> head_bad = good, body_bad = good;
    head_bad[49] ^= 0x01;
    body_bad.back() ^= 0x80;
    std::string pwd_past_end = plain.substr(0, 10) + "\x30" + "Secret42";
    // Cut inside the password (the seal fills the body up with '0'), or broken just before it
    // by a length byte that reaches into it.
    std::string pwd_cut = plain.substr(0, 15);
    std::string reaches_pwd = plain;
    reaches_pwd[7] = '\x0b';  // OldTrCd's length byte
    std::string amt_too_long = plain.substr(0, 19) +
                               "\x0b"
                               "12345678901";
    std::string unknown_code = plain;
    unknown_code.replace(3, 4, "9999");

    struct Case {
        const char* name;
        std::vector<unsigned char> bytes;
        std::vector<std::string> args;
        int status;
        std::vector<std::string> says;
    };
    // clang-format off
    const Case cases[] = {
        {"good", good, {}, 0, {"header checksum   ok", "body checksum     ok", "holds under the static key", "body: code 1010"}},
        {"header checksum", head_bad, {}, 1, {"header checksum   BAD: expected"}},
        {"body checksum", body_bad, {}, 1, {"body checksum     BAD: expected", "body: code 1010"}},
        {"truncated", std::vector<unsigned char>(good.begin(), good.end() - 10), {}, 1, {"truncated frame: DataLen 48 needs 52 more bytes (body and its checksum), 42 follow"}},
        {"header only", std::vector<unsigned char>(good.begin(), good.begin() + 30), {}, 1, {"truncated frame: 30 bytes"}},
        {"DataLen huge", WithDataLen(good, 0x7FFFFFFF), {}, 1, {"DataLen 2147483647 is larger than any receiver takes"}},
        {"DataLen negative", WithDataLen(good, -16), {}, 1, {"DataLen -16 is negative"}},
        {"wrong key", good, {"--key", "0123456789ABCDEF"}, 1, {"does NOT hold under the given key"}},
        {"value past the end", Sealed(pwd_past_end), {}, 1,
         {"the body breaks at code 1010, list position 5, member Pwd (field 29), body offset 10: past the end: its length byte says 48 bytes, 21 are left"}},
        {"number too long", Sealed(amt_too_long), {}, 1,
         {"list position 6, member TranAmt (field 50), body offset 19: number too long: 11 digits, the member takes at most 10"}},
        {"unknown code", Sealed(unknown_code), {}, 1, {"the body's code \"9999\" (bytes 3 to 6) is not in the catalogue"}},
        {"cut inside the password", Sealed(pwd_cut), {}, 1,
         {"member Pwd (field 29), body offset 10: past the end", "08 ** x5"}},
        {"a break before the password", Sealed(reaches_pwd), {}, 1, {"member OldTrCd (field 3), body offset 7: text too long", "0B ** x"}},
        // Read the wrong way round, the request's bytes land in the answer's members (Pwd's
        // under Balance), so every value is masked.
        {"read as an answer", good, {"--answer"}, 0,
         {"frame: answer (as told; the BitMap says otherwise, so every value is masked)", "body: code 1010, answer list"}},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Result r = InspectBytes(c.bytes, c.args);
        EXPECT_EQ(r.status, c.status) << r.out << r.err;
        for (const std::string& s : c.says) EXPECT_TRUE(r.has(s)) << s << "\n" << r.out;
        EXPECT_FALSE(r.has("Secret42")) << r.out;
        EXPECT_FALSE(r.has("53 65 63 72")) << "the password's bytes in hex\n" << r.out;
    }
}

// Where a secret's bytes would show: as text, or any three of them in a row in hex ("5A 71
// 39"). The window found, or "" when none shows.
std::string SecretShown(const std::string& report, const std::string& secret) {
    for (std::size_t i = 0; i + 3 <= secret.size(); ++i) {
        const std::string text = secret.substr(i, 3);
        char hex[16];
        std::snprintf(hex, sizeof hex, "%02X %02X %02X", static_cast<unsigned char>(text[0]),
                      static_cast<unsigned char>(text[1]), static_cast<unsigned char>(text[2]));
        if (report.find(text) != std::string::npos) return text;
        if (report.find(hex) != std::string::npos) return hex;
    }
    return "";
}

// Secrets are never shown, whatever the BitMap says and whichever list a frame is read
// against: every request that carries a password, sealed with the zero BitMap of an answer,
// and every answer that carries a key, sealed with the request marker, each read as its
// BitMap says, as told a request and as told an answer. A list that ends early leaves the
// secret in the fill after it; one that breaks, in the bytes where it breaks; one that walks
// whole, under another member's name. With --show-secrets, read the right way, it shows.
TEST(FrameInspector, SecretsNeverShowWhateverTheBitMapSays) {
    const std::string secrets[] = {"Zq9Pw7Xk", "Yr4Nw6Jm", "Dk3Vb8HsLp2Tc5Wf"};  // Pwd, NewPwd, Dynamickey
    int frames = 0;
    for (const MENUCON& menu : MenuCon) {
        for (const bool answer : {false, true}) {
            bool noEnd = false;
            if (WalkList(answer ? menu.RetArray : menu.TranArray, &noEnd,
                         [](int, int, const FIELDDEF& d) { return d.Secret ? 1 : 0; }) == 0)
                continue;  // no secret in this list
            STR8583 rec{};
            Init8583(&rec);
            std::memcpy(rec.TrCd, menu.trcd, 4);
            std::strcpy(rec.Pwd, secrets[0].c_str());
            std::strcpy(rec.NewPwd, secrets[1].c_str());
            std::memcpy(rec.Dynamickey, secrets[2].data(), 16);
            char body[BODY_MAX];
            int len = 0;
            ASSERT_EQ(answer ? RetPack(&rec, body, &len) : Pack(&rec, body, &len), 0) << menu.trcd;
            const std::vector<unsigned char> frame =
                Sealed(std::string(body, static_cast<std::size_t>(len)), '0', answer);
            ++frames;
            for (const inspect::Direction d :
                 {inspect::Direction::automatic, inspect::Direction::request, inspect::Direction::answer}) {
                inspect::Options o;
                o.direction = d;
                std::string out;
                inspect::inspect_bytes(frame, o, &out);
                for (const std::string& secret : secrets)
                    EXPECT_EQ(SecretShown(out, secret), "")
                        << menu.trcd << (answer ? " answer" : " request") << ", read " << static_cast<int>(d) << "\n"
                        << out;
            }
            inspect::Options o;
            o.direction = answer ? inspect::Direction::answer : inspect::Direction::request;
            o.show_secrets = true;
            std::string out;
            inspect::inspect_bytes(frame, o, &out);
            EXPECT_TRUE(out.find("\"" + secrets[answer ? 2 : 0]) != std::string::npos ||
                        out.find("\"" + secrets[1]) != std::string::npos)
                << menu.trcd << "\n"
                << out;
        }
    }
    EXPECT_GT(frames, 90);
}

TEST(FrameInspector, DamagedPhotoBlocks) {
    const std::vector<unsigned char> photo = pattern_bytes(2500, 3);
    const std::vector<unsigned char> good = photo_blocks("face.jpg", photo);
    std::vector<unsigned char> data_bad = good, short_run(good.begin(), good.begin() + 2 * 1108), big_count = good;
    data_bad[80 + 5] ^= 0x01;
    zennor::put_le32(big_count.data() + 68, 5000);
    zennor::put_le32(big_count.data() + 76, zennor::checksum32(big_count.data(), 76));
    std::vector<unsigned char> empty_file = zennor::encode_block("empty.jpg", OZMIC_CHECK_TEXT, 0, 0, nullptr, 0);
    empty_file.resize(80);
    struct Case {
        const char* name;
        std::vector<unsigned char> bytes;
        int status;
        const char* says;
    };
    // clang-format off
    const Case cases[] = {
        {"good", good, 0, "they add up"},
        {"data checksum", data_bad, 1, "block 0: the data checksum does not hold"},
        {"a block missing", short_run, 1, "data bytes 2048, announced file length 2500: they do NOT add up"},
        {"count out of range", big_count, 1, "block 0: count 5000 is outside 1..1024"},
        {"cut inside a block", std::vector<unsigned char>(good.begin(), good.begin() + 500), 1, "block 0: truncated data"},
        {"empty file", empty_file, 0, "an empty file: the head alone"},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Result r = InspectBytes(c.bytes, {"--blocks"});
        EXPECT_EQ(r.status, c.status) << r.out;
        EXPECT_TRUE(r.has(c.says)) << r.out;
    }
}

// However long the input, the report is not much longer than the largest photo's: blocks
// past the 1024th are checked and summed up, and a few '*' lines of hex cannot stand for
// more bytes than a capture holds.
TEST(FrameInspector, ReportsStayBounded) {
    std::vector<unsigned char> many;
    for (int i = 0; i < 1500; ++i) {
        const unsigned char b = static_cast<unsigned char>(i);
        const std::vector<unsigned char> block = zennor::encode_block("p.jpg", OZMIC_CHECK_TEXT, 1500, i, &b, 1);
        many.insert(many.end(), block.begin(), block.end());
    }
    Result r = InspectBytes(many, {"--blocks"});
    EXPECT_EQ(r.status, inspect::kAllHold);
    EXPECT_TRUE(r.has("block 1023 at byte ")) << r.out.substr(r.out.size() - 2000);
    EXPECT_FALSE(r.has("block 1024 at byte "));
    EXPECT_TRUE(
        r.has("... 476 more blocks not shown (blocks 1024 to 1499, 476 data bytes): 0 with a bad head checksum, "
              "0 with a bad data checksum"))
        << r.out.substr(r.out.size() - 2000);
    EXPECT_TRUE(r.has("blocks: 1500, data bytes 1500, announced file length 1500: they add up"));
    many[1400 * 85 + 80] ^= 1;  // a data byte of block 1400, not shown
    r = InspectBytes(many, {"--blocks"});
    EXPECT_EQ(r.status, inspect::kCheckFailed);
    EXPECT_TRUE(r.has("1 with a bad data checksum")) << r.out.substr(r.out.size() - 2000);

    // 281 bytes of hexdump -C that would stand for 64 MB.
    const std::string dump =
        "00000000  30 70 2e 6a 70 67 00 00  00 00 00 00 00 00 00 00  |0p.jpg..........|\n"
        "00000010  00 00 00 00 00 00 00 00  00 00 00 00 00 00 00 00  |................|\n"
        "*\n"
        "04000000  00 00 00 00 00 00 00 00  00 00 00 00 00 00 00 00  |................|\n"
        "04000010\n";
    r = Inspect({"--blocks", "-"}, dump);
    EXPECT_EQ(r.status, inspect::kInputError);
    EXPECT_TRUE(r.has("'*' would fill up to more than 2 MB")) << r.err;
    EXPECT_LT(r.out.size() + r.err.size(), 1000u);
}

// Standard input is read up to a bound, so no input can exhaust the memory: far more text
// than any capture in hex ends as an input error, and what is within the bound is parsed
// line by line without a list of its lines.
TEST(FrameInspector, StandardInputIsReadWithABound) {
    const std::string lines(60u << 20, '\n');
    Result r = Inspect({"-"}, lines);
    EXPECT_EQ(r.status, inspect::kInputError);
    EXPECT_TRUE(r.has("standard input holds more than 16 MB of text")) << r.err;
    r = Inspect({"-"}, lines.substr(0, 15u << 20));
    EXPECT_EQ(r.status, inspect::kInputError);
    EXPECT_TRUE(r.has("standard input holds no hex bytes")) << r.err;

    // The program itself, fed 60 MB of empty lines.
    TempDir dir("frameinspect-stdin");
    std::string out, err;
    EXPECT_EQ(run_program("frameinspect", {"-"}, lines, dir.path(), &out, &err, 60000), inspect::kInputError) << err;
    EXPECT_NE(err.find("standard input holds more than 16 MB of text"), std::string::npos) << err;
}

TEST(FrameInspector, HexTextInEachFormGivesTheSameBytes) {
    std::vector<unsigned char> want;
    for (int i = 0; i < 16; ++i) want.push_back(static_cast<unsigned char>(i));
    want.insert(want.end(), 48, 0x41);
    for (char c : std::string("ta il|")) want.push_back(static_cast<unsigned char>(c));
    // clang-format off
    const char* forms[] = {
        // plain, in any layout
        "000102030405060708090a0b0c0d0e0f 41414141414141414141414141414141\n"
        "  4141414141414141 414141414141414141414141414141414141414141414141\r\n"
        "0x746120696c7c\n",
        // xxd
        "00000000: 0001 0203 0405 0607 0809 0a0b 0c0d 0e0f  ................\n"
        "00000010: 4141 4141 4141 4141 4141 4141 4141 4141  AAAAAAAAAAAAAAAA\n"
        "00000020: 4141 4141 4141 4141 4141 4141 4141 4141  AAAAAAAAAAAAAAAA\n"
        "00000030: 4141 4141 4141 4141 4141 4141 4141 4141  AAAAAAAAAAAAAAAA\n"
        "00000040: 7461 2069 6c7c                           ta il|\n",
        // hexdump -C, with a run of equal lines folded into '*'
        "00000000  00 01 02 03 04 05 06 07  08 09 0a 0b 0c 0d 0e 0f  |................|\n"
        "00000010  41 41 41 41 41 41 41 41  41 41 41 41 41 41 41 41  |AAAAAAAAAAAAAAAA|\n"
        "*\n"
        "00000040  74 61 20 69 6c 7c                                 |ta il||\n"
        "00000046\n",
    };
    // clang-format on
    for (const char* f : forms) {
        std::vector<unsigned char> got;
        std::string why;
        EXPECT_TRUE(inspect::parse_hex_text(f, &got, &why)) << why;
        EXPECT_EQ(got, want) << f;
    }

    struct Bad {
        const char* text;
        const char* why;
    };
    // clang-format off
    const Bad bad[] = {
        {"3000 00\nzz00\n", "not hex at line 2, column 1: 'z'"},
        {"300", "an odd number of hex digits"},
        {"00000000: 3000 0000  0...\n00000008: 3000  0.\n", "offset 8, but 4 bytes were read"},
        {"00000000  30 00  |0.|\n*\n", "ends after '*'"},
    };
    // clang-format on
    for (const Bad& b : bad) {
        std::vector<unsigned char> got;
        std::string why;
        EXPECT_FALSE(inspect::parse_hex_text(b.text, &got, &why)) << b.text;
        EXPECT_NE(why.find(b.why), std::string::npos) << why;
    }

    // On standard input, a frame in hex reads as the frame; text that is not hex is an input error.
    const std::vector<unsigned char> frame = Sealed(Plain1010());
    std::string text;
    for (unsigned char c : frame) {
        char b[4];
        std::snprintf(b, sizeof b, "%02x ", c);
        text += b;
    }
    Result r = Inspect({}, text);
    EXPECT_EQ(r.status, inspect::kAllHold) << r.out << r.err;
    r = Inspect({"-"}, "this is not hex\n");
    EXPECT_EQ(r.status, inspect::kInputError);
    EXPECT_TRUE(r.has("standard input is not hex text: not hex at line 1, column 1: 't'")) << r.err;
}

TEST(FrameInspector, UsageErrors) {
    // clang-format off
    const std::vector<std::string> bad[] = {
        {"--key", "short"}, {"--key-hex", "00112233"}, {"--request", "--answer", "x"}, {"--frobnicate"},
        {"a", "b"}, {"--signons"}, {"--blocks", "--answer", "x"}, {"-"},
    };
    // clang-format on
    for (const auto& args : bad) EXPECT_EQ(Inspect(args, "").status, inspect::kInputError) << args[0];
    const Result help = Inspect({"--help"});
    EXPECT_EQ(help.status, inspect::kAllHold);
    EXPECT_TRUE(help.has("usage: frameinspect"));
}

/* ---- the stand-in's capture of traffic that breaks off ----------------------------------- */

TEST(StandInCapture, KeepsMalformedRequestsAndCutAnswersAsSent) {
    TempDir root("capture");
    StandIn service;
    std::string why;
    ASSERT_TRUE(service.start(root.path() / "standin", {"--capture", (root.path() / "cap").string()}, &why)) << why;

    // A request whose header checksum is wrong: kept as received, no answer.
    STR8583 rec{};
    rec.BagType = '0';
    std::memcpy(rec.TrCd, "3700", 4);
    std::vector<unsigned char> bad = request_frame(rec, '0', static_key());
    bad[48] ^= 0x01;
    std::vector<unsigned char> answer;
    ASSERT_TRUE(exchange_bytes(service.port(), bad, &answer));
    // An answer cut after 60 bytes: the capture holds exactly those 60.
    service.control("close after=60 count=1 codes=3700\n");
    std::vector<unsigned char> good = request_frame(rec, '0', static_key());
    std::vector<unsigned char> cut;
    ASSERT_TRUE(exchange_bytes(service.port(), good, &cut));
    ASSERT_EQ(service.wait_exchanges(2).size(), 2u);

    EXPECT_EQ(service.captured(1, "request"), std::vector<unsigned char>(bad.begin(), bad.begin() + 52));
    EXPECT_TRUE(fs::exists(root / "cap" / "000001-unknown-request.bin"));
    EXPECT_TRUE(service.captured(1, "answer").empty());
    EXPECT_EQ(service.captured(2, "request"), good);
    EXPECT_EQ(cut.size(), 60u);
    EXPECT_EQ(service.captured(2, "answer"), cut);
    EXPECT_TRUE(fs::exists(root / "cap" / "000002-3700-answer.bin"));

    const Result r = Inspect({(root / "cap" / "000002-3700-answer.bin").string()});
    EXPECT_EQ(r.status, inspect::kCheckFailed);
    EXPECT_TRUE(r.has("truncated frame")) << r.out;
}

TEST(StandInCapture, TheEnvironmentKeepsEveryTestsTraffic) {
    TempDir keep("capture-keep");
    ASSERT_EQ(plat::set_env("CC_STANDIN_CAPTURE", keep.str().c_str()), plat::kOk);
    StandIn service;
    std::string why;
    const bool started = service.start(keep.path() / "standin", {}, &why);
    plat::set_env("CC_STANDIN_CAPTURE", nullptr);
    ASSERT_TRUE(started) << why;
    EXPECT_EQ(service.capture().parent_path(), keep.path());
    EXPECT_EQ(service.capture().filename().string().rfind("StandInCapture.TheEnvironmentKeepsEveryTestsTraffic-", 0),
              0u)
        << service.capture();
    EXPECT_FALSE(bare_sign_on(service.port()).empty());
    ASSERT_EQ(service.wait_exchanges(1).size(), 1u);
    EXPECT_FALSE(service.captured(1, "answer").empty());
}

}  // namespace
