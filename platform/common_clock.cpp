// The clock: the calendar check (platform/localtime.h) before either backend sees a time, and
// the recording mode, which is process-wide and shared by both backends
// (platform/posix/clock.cpp, platform/win32/clock.cpp).
#include "common.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace plat {

using namespace detail;

namespace {
std::once_flag g_clock_env_once;
std::atomic<bool> g_clock_recording{false};
std::mutex g_recorded_lock;
bool g_has_recorded = false;
LocalTime g_recorded{};

void read_clock_env() {
    std::call_once(g_clock_env_once, [] {
        const char* mode = std::getenv("CC_CLOCK_MODE");
        if (mode != nullptr && std::strcmp(mode, "record") == 0) g_clock_recording = true;
    });
}
}  // namespace

void set_clock_recording(bool on) {
    read_clock_env();  // an explicit switch wins over the environment from now on
    g_clock_recording = on;
}

bool clock_recording() {
    read_clock_env();
    return g_clock_recording;
}

bool recorded_clock(LocalTime* out) {
    std::lock_guard<std::mutex> hold(g_recorded_lock);
    if (!g_has_recorded) return false;
    if (out != nullptr) *out = g_recorded;
    return true;
}

void clear_recorded_clock() {
    std::lock_guard<std::mutex> hold(g_recorded_lock);
    g_has_recorded = false;
}

void local_time(LocalTime* out) {
    if (out != nullptr) backend_local_time(out);
}

int set_local_time(const LocalTime& t) {
    if (!valid_local_time(t) || !backend_validate_local_time(t)) return kInvalid;
    if (clock_recording()) {
        std::lock_guard<std::mutex> hold(g_recorded_lock);
        g_recorded = t;
        g_has_recorded = true;
        // A library that carries its own copy of this layer records into its own copy; a
        // test or demo in another module (or process) reads what it recorded from this file.
        const char* file = std::getenv("CC_CLOCK_RECORD_FILE");
        if (file != nullptr && file[0] != '\0') {
            if (std::FILE* f = std::fopen(file, "ab")) {
                std::fprintf(f, "%04u%02u%02u%02u%02u%02u\n", t.year, t.month, t.day, t.hour, t.minute, t.second);
                std::fclose(f);
            }
        }
        return kOk;
    }
    return backend_set_local_time(t);
}

}  // namespace plat
