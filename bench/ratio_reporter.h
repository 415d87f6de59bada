// The console table of a benchmark program, then the comparisons it exists for. Each
// benchmark's figure is its median when run with --benchmark_repetitions, else the mean of
// its runs, so a comparison always sets figures of the same run of the program side by side.
#ifndef CC_BENCH_RATIO_REPORTER_H
#define CC_BENCH_RATIO_REPORTER_H

#include <benchmark/benchmark.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace ccbench {

// What a figure is taken from: a rate counter, or CPU time per iteration (ns).
enum class Figure { items_per_second, bytes_per_second, cpu_ns };

class RatioReporter : public benchmark::ConsoleReporter {
public:
    // `compare` runs once every benchmark has reported; it reads figures with value().
    RatioReporter(Figure figure, std::function<void(const RatioReporter&)> compare)
        : ConsoleReporter(OO_Tabular), figure_(figure), compare_(std::move(compare)) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            if (r.error_occurred) continue;
            double v = 0;
            if (figure_ == Figure::cpu_ns) {
                v = r.GetAdjustedCPUTime();
            } else {
                const auto it =
                    r.counters.find(figure_ == Figure::items_per_second ? "items_per_second" : "bytes_per_second");
                if (it == r.counters.end()) continue;
                v = it->second.value;
            }
            // Known by its full name ("BM_D2des/608") and by its function's name alone.
            for (const std::string& name : {r.run_name.str(), r.run_name.function_name}) {
                if (r.run_type == Run::RT_Aggregate) {
                    if (r.aggregate_name == "median") median_[name] = v;
                } else {
                    Sum& s = runs_[name];
                    s.total += v;
                    ++s.count;
                }
                if (r.run_name.str() == r.run_name.function_name) break;
            }
        }
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        if (compare_) compare_(*this);
    }

    // The figure of one benchmark by its full run name or its function's name; 0 when it did
    // not run.
    double value(const std::string& name) const {
        if (auto m = median_.find(name); m != median_.end()) return m->second;
        if (auto s = runs_.find(name); s != runs_.end() && s->second.count > 0)
            return s->second.total / s->second.count;
        return 0;
    }

private:
    struct Sum {
        double total = 0;
        int count = 0;
    };
    Figure figure_;
    std::function<void(const RatioReporter&)> compare_;
    std::map<std::string, double> median_;
    std::map<std::string, Sum> runs_;
};

// The usual main of a benchmark program, with this reporter.
inline int run_with(RatioReporter& reporter, int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}

}  // namespace ccbench

#endif
