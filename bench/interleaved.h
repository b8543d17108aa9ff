#pragma once

// Ours and a peer doing the same work, measured in turns within one run: ours, the peer, the peer, ours (ABBA),
// round after round, so that a machine getting slower or faster during the run weighs on both alike. Each round
// gives one ratio; the median and the spread of the rounds are printed beside the peer measured against itself
// in the same way, which is how large a ratio the noise alone makes.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace interleaved {

// One measurement of the work: a figure where lower is better (nanoseconds of a pass, a percentile, …).
using Measure = std::function<double()>;

struct Spread {
    double median = 0;
    double low = 0;
    double high = 0;
};

inline Spread spreadOf(std::vector<double> values)
{
    if (values.empty())
        return {};
    std::sort(values.begin(), values.end());
    return {values[values.size() / 2], values.front(), values.back()};
}

// The value below which the given share of the values lies (0.5 the median, 0.99 the 99th percentile).
inline double percentile(std::vector<double> values, double share)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const auto at = std::min(values.size() - 1, std::size_t(double(values.size()) * share));
    return values[at];
}

template <typename Work>
double nanoseconds(Work &&work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return double(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count());
}

struct Rounds {
    std::vector<double> ratios; // (a + a) / (b + b) of each round
    std::vector<double> ours;   // each measurement of a
    std::vector<double> peer;   // each measurement of b
};

inline Rounds abba(const Measure &a, const Measure &b, int rounds)
{
    Rounds result;
    for (int i = 0; i < rounds; ++i) {
        const double a1 = a();
        const double b1 = b();
        const double b2 = b();
        const double a2 = a();
        result.ratios.push_back((a1 + a2) / (b1 + b2));
        result.ours.insert(result.ours.end(), {a1, a2});
        result.peer.insert(result.peer.end(), {b1, b2});
    }
    return result;
}

// Prints the ratio of ours to the peer (median and spread over the rounds), each side's median figure, the aim
// (none when 0), and the peer against itself. Returns the median ratio; measuredOut (when given) receives the
// rounds.
inline double compare(const std::string &name, const Measure &ours, const Measure &peer, int rounds, double aim = 0,
                      Rounds *measuredOut = nullptr)
{
    ours(); // warm both up: first-touch costs belong to neither
    peer();
    const Rounds measured = abba(ours, peer, rounds);
    const Rounds noise = abba(peer, peer, rounds);
    const Spread ratio = spreadOf(measured.ratios);
    const Spread self = spreadOf(noise.ratios);
    std::printf("%-58s %6.2f  (%.2f–%.2f, %d rounds; ours %.1f µs, peer %.1f µs)", name.c_str(), ratio.median,
                ratio.low, ratio.high, rounds, spreadOf(measured.ours).median / 1000,
                spreadOf(measured.peer).median / 1000);
    if (aim > 0)
        std::printf("  aim ≤ %.2f", aim);
    std::printf("\n");
    std::printf("%-58s %6.2f  (%.2f–%.2f)\n", ("  noise: peer / peer"), self.median, self.low, self.high);
    std::fflush(stdout);
    if (measuredOut)
        *measuredOut = measured;
    return ratio.median;
}

} // namespace interleaved
