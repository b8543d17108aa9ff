#pragma once

// The console table of Google Benchmark, then one line per named pair: the time of ours over the time of its
// peer measured in the same run (below 1 means ours is faster).

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

class RatioReporter final : public benchmark::ConsoleReporter {
public:
    struct Pair {
        std::string name; // the ratio line's own name
        std::string ours; // benchmark names as registered
        std::string peer;
        std::string counter = {}; // a counter both report (such as a percentile); empty: the time per iteration
    };

    explicit RatioReporter(std::vector<Pair> pairs) : m_pairs(std::move(pairs)) {}

    void ReportRuns(const std::vector<Run> &runs) override
    {
        // With repetitions, the median stands for the benchmark.
        for (const Run &run : runs) {
            const bool aggregate = run.run_type == Run::RT_Aggregate;
            if (!run.error_occurred && (!aggregate || run.aggregate_name == "median")) {
                m_nsPerIteration[run.run_name.function_name] = run.GetAdjustedCPUTime();
                for (const auto &[name, counter] : run.counters)
                    m_counters[run.run_name.function_name + "/" + name] = counter.value;
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // A value of a counter (by benchmark and counter name), or none when it was not reported.
    [[nodiscard]] const double *counter(const std::string &benchmark, const std::string &name) const
    {
        const auto it = m_counters.find(benchmark + "/" + name);
        return it == m_counters.end() ? nullptr : &it->second;
    }

    [[nodiscard]] const double *time(const std::string &benchmark) const
    {
        const auto it = m_nsPerIteration.find(benchmark);
        return it == m_nsPerIteration.end() ? nullptr : &it->second;
    }

    void printRatios() const
    {
        std::printf("\nour CPU time / the peer's in this run (below 1 means ours is faster):\n");
        for (const Pair &pair : m_pairs) {
            const double *ours = pair.counter.empty() ? time(pair.ours) : counter(pair.ours, pair.counter);
            const double *peer = pair.counter.empty() ? time(pair.peer) : counter(pair.peer, pair.counter);
            if (ours && peer && *peer > 0)
                std::printf("  %-46s %6.2f   (%s / %s%s%s)\n", pair.name.c_str(), *ours / *peer, pair.ours.c_str(),
                            pair.peer.c_str(), pair.counter.empty() ? "" : ", ", pair.counter.c_str());
            else
                std::printf("  %-46s   n/a   (%s or %s did not run)\n", pair.name.c_str(), pair.ours.c_str(),
                            pair.peer.c_str());
        }
    }

private:
    std::vector<Pair> m_pairs;
    std::map<std::string, double> m_nsPerIteration;
    std::map<std::string, double> m_counters;
};
