// Replays every stored input of every fuzz target through the target's entry function, without
// libFuzzer, so the inputs the fuzzers found keep guarding the code in every build. A crash,
// a sanitizer report or a target's own abort names the input that caused it on stderr.
//
// All targets live in this one program (Wine spends about a second starting each process):
// each target's source is compiled with its LLVMFuzzerTestOneInput renamed to
// <target>_TestOneInput.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

#if defined(__SANITIZE_ADDRESS__)
#define CC_REPLAY_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CC_REPLAY_ASAN 1
#endif
#endif
#ifdef CC_REPLAY_ASAN
#include <sanitizer/common_interface_defs.h>
#endif

namespace fs = std::filesystem;

namespace {

// The input being replayed, kept where a dying process can still print it.
char g_current[1024] = "(none)";

void SayCurrent() {
    static const char kLead[] = "\n*** fuzz input that failed: ";
    const std::size_t n = std::strlen(g_current);
#ifdef _WIN32
    _write(2, kLead, sizeof kLead - 1);
    _write(2, g_current, static_cast<unsigned>(n));
    _write(2, "\n", 1);
#else
    (void)!write(2, kLead, sizeof kLead - 1);
    (void)!write(2, g_current, n);
    (void)!write(2, "\n", 1);
#endif
}

extern "C" void OnFatalSignal(int sig) {
    SayCurrent();
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

#ifdef _WIN32
LONG WINAPI OnUnhandled(EXCEPTION_POINTERS*) {
    SayCurrent();
    return EXCEPTION_CONTINUE_SEARCH;
}
#endif

void WatchForDeath() {
    std::signal(SIGABRT, OnFatalSignal);
#ifdef CC_REPLAY_ASAN
    // The sanitizer reports faults itself (with its stack); it names the input on dying.
    __sanitizer_set_death_callback(SayCurrent);
#else
    for (int sig : {SIGSEGV, SIGFPE, SIGILL}) std::signal(sig, OnFatalSignal);
#ifdef SIGBUS
    std::signal(SIGBUS, OnFatalSignal);
#endif
#endif
#ifdef _WIN32
    SetUnhandledExceptionFilter(OnUnhandled);
#endif
}

// The replay runs in a folder of its own, removed at exit: some targets write files under the
// working folder (and remember its path).
class ScratchFolder {
public:
    static void Enter() { static ScratchFolder folder; }

private:
    ScratchFolder() {
        std::error_code ec;
        previous_ = fs::current_path(ec);
        path_ = fs::temp_directory_path(ec) / ("cc-fuzz-replay-" + std::to_string(Pid()));
        fs::create_directories(path_, ec);
        fs::current_path(path_, ec);
    }
    ~ScratchFolder() {
        std::error_code ec;
        fs::current_path(previous_, ec);
        fs::remove_all(path_, ec);
    }

private:
    static long Pid() {
#ifdef _WIN32
        return static_cast<long>(GetCurrentProcessId());
#else
        return static_cast<long>(getpid());
#endif
    }
    fs::path previous_;
    fs::path path_;
};

using TestOneInput = int (*)(const std::uint8_t* data, std::size_t size);

void Replay(const char* target, TestOneInput run) {
    const fs::path folder = fs::path(CC_FUZZ_CORPUS_ROOT) / target;
    std::error_code ec;
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(folder, ec))
        if (entry.is_regular_file()) files.push_back(entry.path());
    ASSERT_FALSE(ec) << "cannot list " << folder.string() << ": " << ec.message();
    // A wrong path or an emptied folder must not pass as a clean run.
    ASSERT_FALSE(files.empty()) << "no stored inputs in " << folder.string();
    std::sort(files.begin(), files.end());

    WatchForDeath();
    ScratchFolder::Enter();

    // libFuzzer always tries the empty input first; so does the replay.
    std::snprintf(g_current, sizeof g_current, "(the empty input of %s)", target);
    const std::uint8_t none = 0;
    EXPECT_EQ(run(&none, 0), 0) << g_current;

    for (const fs::path& file : files) {
        std::snprintf(g_current, sizeof g_current, "%s", file.string().c_str());
        std::ifstream in(file, std::ios::binary);
        ASSERT_TRUE(in) << "cannot read " << g_current;
        const std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        // Exactly the input's size on the heap, so a read past its end is caught.
        const std::size_t size = bytes.size();
        std::unique_ptr<std::uint8_t[]> data(new std::uint8_t[size ? size : 1]);
        if (size) std::memcpy(data.get(), bytes.data(), size);
        EXPECT_EQ(run(data.get(), size), 0) << g_current;
    }
    std::snprintf(g_current, sizeof g_current, "(none)");
    std::printf("%zu stored inputs of %s replayed\n", files.size(), target);
}

}  // namespace

#define CC_REPLAY(target)                                                             \
    extern "C" int target##_TestOneInput(const std::uint8_t* data, std::size_t size); \
    TEST(FuzzCorpus, target) { Replay(#target, target##_TestOneInput); }

CC_REPLAY(fuzz_unpack_body)
CC_REPLAY(fuzz_unpack_sealed)
CC_REPLAY(fuzz_check_key_sync)
CC_REPLAY(fuzz_settings_ini)
#ifdef CC_REPLAY_QUENDA
CC_REPLAY(fuzz_answer_frame)
CC_REPLAY(fuzz_photo_blocks)
CC_REPLAY(fuzz_answer_keys)
#endif
#ifdef CC_REPLAY_TOLVIX
CC_REPLAY(fuzz_reader_script)
#endif
#ifdef CC_REPLAY_ZENNOR
CC_REPLAY(fuzz_standin_control)
#endif
#ifdef CC_REPLAY_FRAMEINSPECT
CC_REPLAY(fuzz_frameinspect)
#endif
