#pragma once

// Our work beside its peer in the same run, in rounds of ours, peer, peer, ours (so a drift of the machine's speed
// weighs on both alike), repeated: each round gives our time over the peer's and the peer's first time over its
// second, which shows how far two measurements of the same work differ here.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

struct AbbaFigures {
    std::vector<double> ratios; // ours / peer, one per round
    std::vector<double> noise;  // peer / the same peer, one per round
    std::vector<double> oursMs; // our time per call, one per round
};

// Milliseconds per call of work, run until at least minimumMs have passed (at least once).
inline double msPerCall(const std::function<void()> &work, double minimumMs = 50)
{
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    int calls = 0;
    double elapsed = 0;
    do {
        work();
        ++calls;
        elapsed = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    } while (elapsed < minimumMs);
    return elapsed / calls;
}

inline AbbaFigures abba(const std::function<void()> &ours, const std::function<void()> &peer, int rounds = 9)
{
    AbbaFigures figures;
    ours(); // once before measuring, so first-time costs fall on neither side
    peer();
    for (int i = 0; i < rounds; ++i) {
        const double a1 = msPerCall(ours);
        const double b1 = msPerCall(peer);
        const double b2 = msPerCall(peer);
        const double a2 = msPerCall(ours);
        figures.ratios.push_back((a1 + a2) / (b1 + b2));
        figures.noise.push_back(b1 / b2);
        figures.oursMs.push_back((a1 + a2) / 2);
    }
    return figures;
}

inline double medianOf(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n == 0 ? 0 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// "name  ours 12.3 ms  ratio 1.20 (1.10–1.31)  noise 1.00 (0.97–1.04)": medians, and the lowest to the highest.
inline void printAbba(const char *name, const AbbaFigures &figures)
{
    const auto [rlo, rhi] = std::minmax_element(figures.ratios.begin(), figures.ratios.end());
    const auto [nlo, nhi] = std::minmax_element(figures.noise.begin(), figures.noise.end());
    std::printf("  %-44s ours %8.2f ms   ratio %6.2f (%.2f–%.2f)   peer/peer %5.2f (%.2f–%.2f)\n", name,
                medianOf(figures.oursMs), medianOf(figures.ratios), *rlo, *rhi, medianOf(figures.noise), *nlo, *nhi);
}
