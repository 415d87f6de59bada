// Linked into every test program: before anything runs, the clock setter is put in its
// recording mode, so a test run by hand (as root, outside ctest) cannot set the machine's
// clock either. Child processes and libraries loaded later read the same environment.
#include <cstdlib>

namespace {
struct ClockGuard {
    ClockGuard() {
#if defined(_WIN32)
        _putenv_s("CC_CLOCK_MODE", "record");
#else
        setenv("CC_CLOCK_MODE", "record", 1);
#endif
    }
} const clock_guard;
}  // namespace
