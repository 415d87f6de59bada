// A terminal on one machine for the benchmarks that need the data service: zennor-standin
// on a free loopback port, a Zennor.ini pointing at it, and Quenda loaded by name the way a
// terminal application loads it. The clock setter records only.
#ifndef CC_BENCH_TERMINAL_SYSTEM_H
#define CC_BENCH_TERMINAL_SYSTEM_H

#include <filesystem>
#include <string>

#include "platform/platform.h"
#include "tests/support/standin.h"

namespace ccbench {

class TerminalSystem {
public:
    // `control` is written to the stand-in's control file before Quenda loads.
    TerminalSystem(const char* name, const std::string& control) : dir_(name) {
        namespace fs = std::filesystem;
        plat::net_start();
        if (!service_.start(dir_.path() / "standin", {"--log", (dir_.path() / "standin.log").string()}, &error_))
            return;
        fs::create_directories(dir_.path() / "win");
        fs::create_directories(dir_.path() / "work");
        plat::set_env("WINDIR", (dir_.path() / "win").string().c_str());
        plat::set_env("CC_CLOCK_MODE", "record");
        testsupport::write_text(dir_.path() / "win" / "Zennor.ini",
                                "[SEND]\nIP=127.0.0.1\nPORT=" + std::to_string(service_.port()) +
                                    "\n[DIR]\nSERVICEPATH=" + (dir_.path() / "svc").string() + "\n");
        fs::current_path(dir_.path() / "work");
        if (!control.empty()) service_.control(control);
        if (quenda_.open("Quenda.dll") != plat::kOk) error_ = "Quenda does not load";
    }
    ~TerminalSystem() {
        service_.stop();
        std::error_code ec;
        std::filesystem::current_path(dir_.path().parent_path(), ec);
        quenda_.release();  // Quenda keeps its state until the process ends
    }
    TerminalSystem(const TerminalSystem&) = delete;
    TerminalSystem& operator=(const TerminalSystem&) = delete;

    // An export of the loaded Quenda, or null (then error() says why).
    template <class F>
    F function(const char* name) {
        F f = quenda_.is_open() ? quenda_.function<F>(name) : nullptr;
        if (f == nullptr && error_.empty()) error_ = std::string("Quenda lacks ") + name;
        return f;
    }
    std::uint16_t port() const { return service_.port(); }
    const std::string& error() const { return error_; }
    void fail(const std::string& why) { error_ = why; }

private:
    testsupport::TempDir dir_;
    testsupport::StandIn service_;
    plat::Library quenda_;
    std::string error_;
};

}  // namespace ccbench

#endif
