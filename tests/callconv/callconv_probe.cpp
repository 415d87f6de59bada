// Outside libraries built with either calling convention, called as the shipping (i686)
// build calls them. The stand-ins of the cipher and the reader library built __stdcall lie
// beside this program, with a copy of Ozmic; the __cdecl ones, with Ozmic, in the folder
// given. Each library's entries are called many times through plat::call_outside and their
// answers checked; each Ozmic's password cipher, which calls its 3DES's _DES, must give the
// same text; Tolvix's reading core, which binds the reader library from this program's
// folder, reads and beeps. A call made the other way than the library removes its
// arguments leaves the stack pointer off: wrong answers or a crash within a few calls.
//
// Usage: callconv_probe <folder of the __cdecl libraries>
// Exit: 0 every check held; 1 a check failed (each is printed); 2 a library did not load.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "ozmic.h"
#include "platform/outside_call.h"
#include "platform/platform.h"
#include "readcard.h"
#include "rf_carddll.h"

namespace fs = std::filesystem;

namespace {

int g_failures = 0;

void Check(bool held, const std::string& what) {
    if (held) return;
    ++g_failures;
    std::printf("FAILED: %s\n", what.c_str());
}

using DesFn = int (*)(int, char*, char*, char*);
using EnpasswordFn = decltype(&::enpassword);

// Calls per entry: far more than a stack left off by a few bytes a call survives.
constexpr int kCalls = 100;

// The worked example of FIPS 46: key 133457799BBCDFF1, 0123456789ABCDEF -> 85E813540F0AB405.
const unsigned char kKey[8] = {0x13, 0x34, 0x57, 0x79, 0x9B, 0xBC, 0xDF, 0xF1};
const unsigned char kPlain[8] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
const unsigned char kCipher[8] = {0x85, 0xE8, 0x13, 0x54, 0x0F, 0x0A, 0xB4, 0x05};

bool Open(plat::Library& lib, const fs::path& folder, const char* name) {
    const std::string path = (folder / name).string();
    plat::LibrarySearch search;
    if (lib.open(path.c_str(), &search) == plat::kOk) return true;
    char why[256];
    plat::last_os_error(why, sizeof why);
    std::printf("%s did not load: %s\n", path.c_str(), why);
    return false;
}

// _DES both ways and _DES3 with both halves of its key alike (single DES), every answer
// checked, and an unknown mode refused.
bool Cipher(const fs::path& folder, const std::string& kind) {
    plat::Library lib;
    if (!Open(lib, folder, "3DES.dll")) return false;
    const auto des = lib.function<DesFn>("_DES");
    const auto des3 = lib.function<DesFn>("_DES3");
    Check(des != nullptr && des3 != nullptr, kind + " 3DES exports _DES and _DES3 under their plain names");
    if (des == nullptr || des3 == nullptr) return true;
    int wrong = 0;
    for (int i = 0; i < kCalls; ++i) {
        char key[16], in[8], out[8] = {}, back[8] = {}, triple[8] = {};
        std::memcpy(key, kKey, 8);
        std::memcpy(key + 8, kKey, 8);
        std::memcpy(in, kPlain, 8);
        if (plat::call_outside(des, 1, in, key, out) != 0 || std::memcmp(out, kCipher, 8) != 0) ++wrong;
        if (plat::call_outside(des, 0, out, key, back) != 0 || std::memcmp(back, kPlain, 8) != 0) ++wrong;
        if (plat::call_outside(des3, 1, in, key, triple) != 0 || std::memcmp(triple, kCipher, 8) != 0) ++wrong;
        if (plat::call_outside(des, 7, in, key, out) != -1) ++wrong;
    }
    Check(wrong == 0, kind + " 3DES: " + std::to_string(wrong) + " wrong answers in " + std::to_string(4 * kCalls));
    return true;
}

// The scripted reader: every read a card, every beep taken.
bool Reader(const fs::path& folder, const std::string& kind) {
    plat::Library lib;
    if (!Open(lib, folder, "rf_carddll.dll")) return false;
    const auto read = lib.function<decltype(&ReadCardMsg)>("ReadCardMsg");
    const auto beep = lib.function<decltype(&Reader_beep)>("Reader_beep");
    Check(read != nullptr && beep != nullptr,
          kind + " reader exports ReadCardMsg and Reader_beep under their plain names");
    if (read == nullptr || beep == nullptr) return true;
    int wrong = 0;
    for (int i = 0; i < kCalls; ++i) {
        char out[4][16] = {};
        if (plat::call_outside(read, 1, "12345678", "1234567890123456", out[0], out[1], out[2], out[3]) != 0 ||
            std::strcmp(out[1], "3012345678") != 0)
            ++wrong;
        if (plat::call_outside(read, 0, "12345678", "1234567890123456", out[0], out[1], out[2], out[3]) != -1) ++wrong;
        plat::call_outside(beep, 1, 2);
    }
    Check(wrong == 0, kind + " reader: " + std::to_string(wrong) + " wrong answers in " + std::to_string(2 * kCalls));
    return true;
}

// Ozmic's password cipher through the 3DES beside it; its text, or "" when it did not load.
std::string Password(const fs::path& folder, const std::string& kind) {
    plat::Library lib;
    if (!Open(lib, folder, "Ozmic.dll")) return "";
    const auto enpassword = lib.function<EnpasswordFn>("enpassword");
    Check(enpassword != nullptr, kind + " Ozmic exports enpassword");
    if (enpassword == nullptr) return "-";
    std::string first;
    int differ = 0;
    for (int i = 0; i < kCalls; ++i) {
        unsigned char out[17] = {};
        enpassword(reinterpret_cast<const unsigned char*>("123456"), out);
        const std::string text(reinterpret_cast<char*>(out));
        if (i == 0) first = text;
        if (text != first) ++differ;
    }
    Check(first.size() == 16 && first.find_first_not_of("0123456789ABCDEF") == std::string::npos,
          kind + " Ozmic's password text is 16 hex digits: " + first);
    Check(differ == 0, kind + " Ozmic gave " + std::to_string(differ) + " other texts");
    lib.release();  // its 3DES is released at process exit, as a terminal's is
    return first;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: callconv_probe <folder of the __cdecl libraries>\n");
        return 2;
    }
    char exe[4096];
    if (plat::executable_path(exe, sizeof exe) <= 0) return 2;
    const fs::path stdcall = fs::path(exe).parent_path(), cdecl = argv[1];

    const fs::path script = fs::temp_directory_path() / ("callconv-" + std::to_string(plat::current_process_id()));
    std::ofstream(script) << "card 3012345678\n";
    plat::set_env("RF_CARD_SCRIPT", script.string().c_str());
    plat::set_env("RF_CARD_BEEPS", nullptr);

    bool loaded = Cipher(stdcall, "__stdcall") && Cipher(cdecl, "__cdecl") && Reader(stdcall, "__stdcall") &&
                  Reader(cdecl, "__cdecl");
    if (loaded) {
        const std::string with_stdcall = Password(stdcall, "with the __stdcall 3DES,");
        const std::string with_cdecl = Password(cdecl, "with the __cdecl 3DES,");
        loaded = !with_stdcall.empty() && !with_cdecl.empty();
        Check(!loaded || with_stdcall == with_cdecl, "Ozmic gives the same password text with either 3DES");
    }
    if (loaded) {
        // Tolvix's own path: the reader library bound from this program's folder.
        Check(tolvix::ReaderLibraryLoaded(), "Tolvix's core binds the __stdcall reader library");
        int wrong = 0;
        for (int i = 0; i < kCalls && tolvix::ReaderLibraryLoaded(); ++i) {
            std::string s1, s2, s3, s4;
            int value = -1;
            if (tolvix::ReadCardInfo(1, s1, s2, s3, s4, value) != tolvix::kReadOk || s2 != "3012345678") ++wrong;
            tolvix::ReaderBeep(1, 2);
        }
        Check(wrong == 0, "Tolvix's reads: " + std::to_string(wrong) + " wrong");
    }
    std::error_code ec;
    fs::remove(script, ec);
    if (!loaded) return 2;
    std::printf("%s: %s\n", g_failures == 0 ? "calling conventions: every check held" : "calling conventions",
                g_failures == 0 ? "__cdecl and __stdcall libraries answered alike" : "checks failed (above)");
    return g_failures == 0 ? 0 : 1;
}
