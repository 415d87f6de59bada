// Both shipped builds of Ozmic, loaded by path as callers load them: the export sets, messages
// packed by one build and opened by the other, the password ciphers (the current one through
// the 3DES library), and whether each build loads without 3DES beside it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <thread>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#if defined(CC_HAVE_OPENSSL) && __has_include(<openssl/des.h>)
#define OPENSSL_SUPPRESS_DEPRECATED  // the single-DES API is deprecated, not gone
#include <openssl/des.h>
// DesEncrypt tests this macro to choose between OpenSSL and CDesKey as its reference cipher.
#define ORACLE_IS_OPENSSL 1
#endif

#include "deskey.h"
#include "keymaterial.h"
#include "ozmic.h"
#include "sealed_records.h"

namespace {

namespace fs = std::filesystem;

#if defined(_WIN32)
const char kLibrary[] = "Ozmic.dll";
const char kCipherLibrary[] = "3DES.dll";
const char kProbe[] = "ozmic_load_probe.exe";
#else
const char kLibrary[] = "libOzmic.so";
const char kCipherLibrary[] = "lib3DES.so";
const char kProbe[] = "ozmic_load_probe";
#endif

// Paths are built from the test program's own folder, so the tests find the libraries whatever the
// working directory is.
fs::path ExeDir() {
#if defined(_WIN32)
    char buf[4096];
    const DWORD n = GetModuleFileNameA(nullptr, buf, sizeof buf);
    // GetModuleFileNameA returns the length without the terminator, so n bounds the string
    // exactly.
    return fs::path(std::string(buf, n)).parent_path();
#else
    return fs::read_symlink("/proc/self/exe").parent_path();
#endif
}

fs::path CurrentPath() { return ExeDir() / kLibrary; }
// Both builds carry the same file name, so the older one has to sit in a subfolder of its own.
fs::path OlderPath() { return ExeDir() / "older" / kLibrary; }

// Owns one library handle for its lifetime. Copying is deleted because two owners would each
// release the same handle. Pointers taken from find or get are good only while the object lives.
class Library {
public:
    explicit Library(const fs::path& path) {
#if defined(_WIN32)
        handle_ = LoadLibraryA(path.string().c_str());
#else
        // RTLD_NOW resolves the library's function references here, so an unmet one fails the load
        // instead of a later call. RTLD_LOCAL keeps these exports out of the lookup for libraries
        // loaded afterwards, which matters when two builds export the same names.
        handle_ = dlopen(path.string().c_str(), RTLD_NOW | RTLD_LOCAL);
#endif
    }
    ~Library() {
#if defined(_WIN32)
        if (handle_) FreeLibrary(static_cast<HMODULE>(handle_));
#else
        if (handle_) dlclose(handle_);
#endif
    }
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    bool loaded() const { return handle_ != nullptr; }
    void* find(const char* name) const {
        // On Linux a null handle passed to dlsym means RTLD_DEFAULT, a search of the whole
        // process, which could answer with a symbol from somewhere else.
        if (!handle_) return nullptr;
#if defined(_WIN32)
        return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), name));
#else
        return dlsym(handle_, name);
#endif
    }
    template <class F>
    F get(const char* name) const {
        // The cast checks nothing: F must be the export's real type. Build takes it from the
        // header's declaration.
        return reinterpret_cast<F>(find(name));
    }

private:
    void* handle_ = nullptr;
};

// The exports of one build, bound by name as the request client binds them.
struct Build {
    // The pointer types come from decltype on the header's functions, which is not evaluated and
    // so needs no link to them. A name that is not exported leaves its pointer null.
    explicit Build(const fs::path& path) : lib(path) {
        PackProc = lib.get<decltype(&::PackProc)>("PackProc");
        RetPackProc = lib.get<decltype(&::RetPackProc)>("RetPackProc");
        UnPackProc = lib.get<decltype(&::UnPackProc)>("UnPackProc");
        UnRetPackProc = lib.get<decltype(&::UnRetPackProc)>("UnRetPackProc");
        Init8583 = lib.get<decltype(&::Init8583)>("Init8583");
        enpassword = lib.get<decltype(&::enpassword)>("enpassword");
        en_pwd = lib.get<decltype(&::en_pwd)>("en_pwd");
        depassword = lib.get<decltype(&::depassword)>("depassword");
    }
    // en_pwd and depassword are left out because the older build does not export them; the tests
    // call those two through current_ only.
    bool complete() const { return PackProc && RetPackProc && UnPackProc && UnRetPackProc && Init8583 && enpassword; }
    Library lib;
    decltype(&::PackProc) PackProc;
    decltype(&::RetPackProc) RetPackProc;
    decltype(&::UnPackProc) UnPackProc;
    decltype(&::UnRetPackProc) UnRetPackProc;
    decltype(&::Init8583) Init8583;
    decltype(&::enpassword) enpassword;
    decltype(&::en_pwd) en_pwd;
    decltype(&::depassword) depassword;
};

class OzmicBuilds : public testing::Test {
protected:
    // Each build is loaded once for the whole suite. A failed load still yields a Build, with null
    // pointers, and SetUp stops each test before one of them can be called.
    static void SetUpTestSuite() {
        current_ = new Build(CurrentPath());
        older_ = new Build(OlderPath());
    }
    static void TearDownTestSuite() {
        delete current_;
        delete older_;
        current_ = older_ = nullptr;
    }
    void SetUp() override {
        ASSERT_TRUE(current_->lib.loaded()) << CurrentPath();
        ASSERT_TRUE(older_->lib.loaded()) << OlderPath();
        ASSERT_TRUE(current_->complete() && older_->complete());
    }
    static Build* current_;
    static Build* older_;
};
Build* OzmicBuilds::current_ = nullptr;
Build* OzmicBuilds::older_ = nullptr;

const char* const kExports[] = {"CheckKeySync", "CreateDynamicKey", "CreateStaticKey", "CsDecrypt",  "CsEncrypt",
                                "Init8583",     "PackProc",         "RetPackProc",     "UnPackProc", "UnRetPackProc",
                                "enpassword",   "en_pwd",           "depassword"};

bool OnlyInCurrent(const std::string& name) { return name == "en_pwd" || name == "depassword"; }

TEST_F(OzmicBuilds, ExportSets) {
    for (const char* name : kExports) {
        EXPECT_NE(nullptr, current_->lib.find(name)) << name;
        // Checks both directions: "PackProc" must be found (false == false) and "en_pwd" must be
        // absent (true == true), so an extra export in the older build fails as well as a lost
        // one.
        EXPECT_EQ(OnlyInCurrent(name), older_->lib.find(name) == nullptr) << name;
    }
}

struct Message {
    BAGHEAD head;
    char body[OZMIC_BODY_MAX];
    int len;
};

// Packs rec with one build, as a request or an answer. It returns a value, so it can only use
// EXPECT: after a failed pack the caller still gets the message and goes on.
Message SealWith(const Build& b, const STR8583& rec, bool answer) {
    Message m;
    // Bytes the pack call leaves alone are then zero in both builds' messages, so the memcmp of
    // the heads compares no stray stack contents.
    std::memset(&m, 0, sizeof m);
    const int rc =
        (answer ? b.RetPackProc : b.PackProc)(&rec, '1', sealed::kKey, nullptr, 0, '0', &m.head, m.body, &m.len);
    EXPECT_EQ(0, rc);
    return m;
}

TEST_F(OzmicBuilds, EveryMessageOpensInTheOtherBuildByteForByte) {
    // The fixed seed gives the same number sequence on each run, so a failing message can be
    // reproduced.
    std::mt19937 rng(19);
    for (const MENUCON& entry : MenuCon) {
        for (bool answer : {false, true}) {
            SCOPED_TRACE(std::string(entry.trcd) + (answer ? " answer" : " request"));
            STR8583 sent;
            sealed::FillAll(sent, entry.trcd, rng);
            const Message byCurrent = SealWith(*current_, sent, answer);
            const Message byOlder = SealWith(*older_, sent, answer);
            // Fatal on a mismatch, because the older length also bounds the comparison of the
            // current body below.
            ASSERT_EQ(byCurrent.len, byOlder.len);
            EXPECT_EQ(0, std::memcmp(&byCurrent.head, &byOlder.head, sizeof(BAGHEAD)));
            EXPECT_EQ(0, std::memcmp(byCurrent.body, byOlder.body, static_cast<size_t>(byOlder.len)));

            // The expected record is made from the field list of the direction, RetArray for an
            // answer and TranArray for a request, not taken as sent.
            const STR8583 want = sealed::Listed(sent, answer ? entry.RetArray : entry.TranArray);
            struct {
                const Message* m;
                const Build* opener;
            } crossings[] = {{&byCurrent, older_}, {&byOlder, current_}};
            for (const auto& x : crossings) {
                // Left uninitialised on purpose of the comparison below: it covers the whole
                // record, so the opener has to set the bytes that were not in the message too.
                STR8583 got;
                const int rc = (answer ? x.opener->UnRetPackProc : x.opener->UnPackProc)(
                    &got, sealed::kKey, nullptr, &x.m->head, x.m->body, &x.m->len);
                ASSERT_EQ(0, rc);
                EXPECT_EQ(0, std::memcmp(&want, &got, sizeof got));
            }
        }
    }
}

TEST_F(OzmicBuilds, Init8583FillsTheSameRecordInBoth) {
    STR8583 a, b;
    // With the same non-zero fill in both records, a byte that only one build writes shows up as a
    // difference, even when it writes zero.
    std::memset(&a, 0x77, sizeof a);
    std::memset(&b, 0x77, sizeof b);
    current_->Init8583(&a);
    older_->Init8583(&b);
    EXPECT_EQ(0, std::memcmp(&a, &b, sizeof a));
}

// ---- password ciphers ----------------------------------------------------------------------

void DesEncrypt(const unsigned char key[8], const unsigned char in[8], unsigned char out[8]) {
#if defined(ORACLE_IS_OPENSSL)
    DES_cblock k, i, o;
    std::memcpy(k, key, 8);
    std::memcpy(i, in, 8);
    DES_key_schedule ks;
    // The unchecked form takes the key as it is, without refusing it for wrong parity or as a weak
    // key.
    DES_set_key_unchecked(&k, &ks);
    DES_ecb_encrypt(&i, &o, &ks, DES_ENCRYPT);
    std::memcpy(out, o, 8);
#else
    // Windows builds have no OpenSSL; the engine is checked against it natively.
    CDesKey d;
    d.deskey(key, CDesKey::EN0);
    d.des(in, out);
#endif
}

// Writes eight bytes as 16 characters in the given printf form. The byte 0x0A becomes "0A" with
// "%02X" and a space followed by "A" with "%2X", which is the difference between the two builds'
// outputs.
std::string Hex(const unsigned char* bytes, const char* form) {
    std::string s;
    for (int i = 0; i < 8; ++i) {
        char two[3];
        std::snprintf(two, sizeof two, form, bytes[i]);
        s += two;
    }
    return s;
}

// Reads exactly 16 characters into 8 bytes, so "7F" gives 127. stoul skips leading blanks, so a
// space and "A" gives 10; a pair with no digit at all throws.
void DecodeHex(const char* text, unsigned char* out) {
    for (int i = 0; i < 8; ++i) {
        const std::string pair(text + 2 * i, 2);
        out[i] = static_cast<unsigned char>(std::stoul(pair, nullptr, 16));
    }
}

// Covers empty, shorter than six, exactly six and longer than six, and bytes outside letters and
// digits.
const char* const kPasswords[] = {"", "1", "abc", "123456", "12345678", "\x7f\xfe!~ Z", "zzzzzz"};

TEST_F(OzmicBuilds, CurrentEnpasswordIsSingleDesThroughThe3DesLibrary) {
    unsigned char key[8];
    DecodeHex(OZMIC_PASSWORD_KEY, key);
    for (const char* pw : kPasswords) {
        unsigned char block[8] = {};
        // Only the first six characters count, and shorter passwords are filled with zero bytes:
        // "abc" becomes 61 62 63 00 00 00, then the two spaces set below.
        std::strncpy(reinterpret_cast<char*>(block), pw, 6);
        block[6] = block[7] = ' ';
        unsigned char want[8];
        DesEncrypt(key, block, want);

        unsigned char out[18];
        // The 16 digits and their terminator take out[0] to out[16]; out[17] is a guard that must
        // keep 0xEE.
        std::memset(out, 0xEE, sizeof out);
        current_->enpassword(reinterpret_cast<const unsigned char*>(pw), out);
        EXPECT_EQ(Hex(want, "%02X"), std::string(reinterpret_cast<char*>(out))) << pw;
        EXPECT_EQ(0xEE, out[17]);
    }
    // The cipher is the outside library's: it is loaded into this process with Ozmic.
#if defined(_WIN32)
    EXPECT_NE(nullptr, GetModuleHandleA(kCipherLibrary));
#else
    // RTLD_NOLOAD loads nothing and answers only if the library is already in the process. It
    // still adds a reference, hence the dlclose; GetModuleHandleA adds none.
    void* des3 = dlopen(kCipherLibrary, RTLD_NOW | RTLD_NOLOAD);
    EXPECT_NE(nullptr, des3);
    if (des3) dlclose(des3);
#endif
}

TEST_F(OzmicBuilds, OlderEnpasswordIsDesOfEnPwdsBlockUnderEnPwdsKey) {
    for (const char* pw : kPasswords) {
        SCOPED_TRACE(pw);
        const unsigned char* in = reinterpret_cast<const unsigned char*>(pw);
        unsigned char blockHex[17], keyHex[17], out[18];
        std::memset(out, 0xEE, sizeof out);
        // en_pwd hands back the key first and the block second, both as hex text. Encrypting that
        // block under that key must give what the older enpassword writes.
        current_->en_pwd(in, keyHex, blockHex);
        older_->enpassword(in, out);

        unsigned char block[8], key[8], want[8];
        DecodeHex(reinterpret_cast<char*>(blockHex), block);
        DecodeHex(reinterpret_cast<char*>(keyHex), key);
        DesEncrypt(key, block, want);
        EXPECT_EQ(Hex(want, "%2X"), std::string(reinterpret_cast<char*>(out)));
        EXPECT_EQ(0xEE, out[17]);

        // What the current build decodes from the older output written twice: the password
        // filled to six and the suffix, twice.
        unsigned char twice[33], plain[17] = {};
        std::memcpy(twice, out, 16);
        std::memcpy(twice + 16, out, 16);
        twice[32] = 0;
        current_->depassword(twice, plain);
        // The fill goes in front, unlike the zero bytes behind in the current enpassword: "abc"
        // becomes "000abc", "" becomes "000000", and "12345678" is cut to "123456".
        std::string six(pw, std::min<size_t>(6, std::strlen(pw)));
        six.insert(0, 6 - six.size(), '0');
        const std::string filled = six + OZMIC_PASSWORD_SUFFIX;
        EXPECT_EQ(filled + filled, std::string(reinterpret_cast<char*>(plain), 16));
    }
}

// An older output byte below 0x10 is a space and one digit; depassword reads the space as
// '0'. Found by search so that it holds for any key material.
TEST_F(OzmicBuilds, DepasswordReadsTheSpacesOfTheOlderForm) {
    int found = 0;
    for (int n = 0; n < 5000 && found < 3; ++n) {
        char pw[8];
        // The number already has six digits, such as "000042", so the expected text needs no
        // further fill.
        std::snprintf(pw, sizeof pw, "%06d", n);
        unsigned char out[17];
        older_->enpassword(reinterpret_cast<const unsigned char*>(pw), out);
        if (!std::memchr(out, ' ', 16)) continue;
        ++found;
        unsigned char twice[33], plain[17] = {};
        // depassword changes its input, so it gets a writable copy; the output is doubled to make
        // the 32 digits it is given.
        std::memcpy(twice, out, 16);
        std::memcpy(twice + 16, out, 16);
        twice[32] = 0;
        current_->depassword(twice, plain);
        const std::string filled = std::string(pw) + OZMIC_PASSWORD_SUFFIX;
        EXPECT_EQ(filled + filled, std::string(reinterpret_cast<char*>(plain), 16)) << pw;
        EXPECT_EQ(nullptr, std::memchr(twice, ' ', 32)) << "spaces become '0' in place";
    }
    // Without this the test would pass having checked nothing if no output held a space.
    EXPECT_EQ(3, found);
}

// ---- loading -------------------------------------------------------------------------------

// Runs the probe from `dir` on `library`; its exit code, or -1 when it could not run or
// did not finish within a minute.
int RunProbe(const fs::path& dir, const fs::path& library) {
    const fs::path probe = dir / kProbe;
#if defined(_WIN32)
    // The quotes keep a path with spaces together as one argument.
    std::string cmd = "\"" + probe.string() + "\" \"" + library.string() + "\"";
    STARTUPINFOA si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    // The command line parameter is a non-const buffer, hence cmd.data() and not c_str().
    if (!CreateProcessA(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, dir.string().c_str(), &si, &pi))
        return -1;
    int rc = -1;
    if (WaitForSingleObject(pi.hProcess, 60000) == WAIT_OBJECT_0) {
        DWORD code = 0;
        if (GetExitCodeProcess(pi.hProcess, &code)) rc = static_cast<int>(code);
    } else {
        TerminateProcess(pi.hProcess, 99);
        // TerminateProcess only starts the ending; the wait gives the process time to let go of
        // its files before the caller deletes the folder.
        WaitForSingleObject(pi.hProcess, 5000);
    }
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return rc;
#else
    const pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        // execl returns only on failure. _exit then leaves without running the exit handlers or
        // flushing the stdio buffers copied from the test program, and 127 matches neither result
        // the cases expect.
        if (chdir(dir.c_str()) == 0) execl(probe.c_str(), probe.c_str(), library.c_str(), nullptr);
        _exit(127);
    }
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // With WNOHANG, waitpid returns 0 while the child still runs, so the loop polls every 5 ms
    // until it ends or the deadline passes.
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            // Reaps the killed child, which would otherwise stay as a zombie.
            waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // A probe ended by a signal has no exit code and counts as -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
}

// The library alone (or with 3DES) in an empty folder with the probe, which loads it.
TEST(OzmicLoading, CurrentBuildNeeds3DesOlderBuildDoesNot) {
    // want is the probe's exit code: 0 for loaded, 3 for refused.
    struct Case {
        const char* name;
        fs::path library;
        bool withCipher;
        int want;
    } cases[] = {
        {"current with 3DES", CurrentPath(), true, 0},
        {"current without 3DES", CurrentPath(), false, 3},
        {"older without 3DES", OlderPath(), false, 0},
    };
    int serial = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
#if defined(_WIN32)
        const unsigned long pid = GetCurrentProcessId();
#else
        const unsigned long pid = static_cast<unsigned long>(getpid());
#endif
        // The process id and serial number give each case a folder of its own, also when test
        // programs run side by side.
        const fs::path dir =
            fs::temp_directory_path() / ("ozmic-load-" + std::to_string(pid) + "-" + std::to_string(serial++));
        // create_directories returns false for a folder that already exists, so a leftover would
        // fail the assertion below.
        fs::remove_all(dir);
        ASSERT_TRUE(fs::create_directories(dir));
        // The probe itself must be copied: Windows searches the program's own folder for
        // libraries, and the 3DES library lies beside the original.
        fs::copy_file(ExeDir() / kProbe, dir / kProbe);
        fs::copy_file(c.library, dir / kLibrary);
        if (c.withCipher) fs::copy_file(ExeDir() / kCipherLibrary, dir / kCipherLibrary);
        EXPECT_EQ(c.want, RunProbe(dir, dir / kLibrary));
        std::error_code ec;
        // The overload with an error code does not throw, so a failed clean-up does not fail the
        // test.
        fs::remove_all(dir, ec);
    }
}

}  // namespace
