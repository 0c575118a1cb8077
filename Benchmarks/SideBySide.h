#pragma once

// Measuring against a peer on a shared, noisy machine: the sides run in turns within one process,
// each round starting with a different side, and what counts is the ratio taken round by round.

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstddef>
#include <string>
#include <vector>

namespace corvanta::benchmarks {

// The q-quantile of `values`, between neighbours where it falls between two; 0 for none.
inline double quantile(std::vector<double> values, double q) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    double position = q * static_cast<double>(values.size() - 1);
    auto below = static_cast<std::size_t>(position);
    auto above = std::min(below + 1, values.size() - 1);
    return values[below] + (values[above] - values[below]) * (position - static_cast<double>(below));
}

inline double median(const std::vector<double>& values) {
    return quantile(values, 0.5);
}

// One round: `measure(side)` for every side once, starting at side `round % sides` and rotating, so
// that no side always goes first. Gives the measures by side.
template <typename Measure>
std::vector<double> measureRound(int round, std::size_t sides, Measure&& measure) {
    std::vector<double> measures(sides);
    for (std::size_t i = 0; i < sides; ++i) {
        std::size_t side = (static_cast<std::size_t>(round) + i) % sides;
        measures[side] = measure(side);
    }
    return measures;
}

// `rounds` rounds of `measureRound`: each side's measures, in the order of the rounds.
template <typename Measure>
std::vector<std::vector<double>> measureRounds(int rounds, std::size_t sides, Measure&& measure) {
    std::vector<std::vector<double>> bySide(sides);
    for (int round = 0; round < rounds; ++round) {
        auto measures = measureRound(round, sides, measure);
        for (std::size_t side = 0; side < sides; ++side)
            bySide[side].push_back(measures[side]);
    }
    return bySide;
}

// Round by round, `ours` over `peer`.
inline std::vector<double> ratios(const std::vector<double>& ours, const std::vector<double>& peer) {
    std::vector<double> result;
    for (std::size_t i = 0; i < std::min(ours.size(), peer.size()); ++i)
        result.push_back(ours[i] / peer[i]);
    return result;
}

// The median ratio as `label`, and its spread as `label`_p25 and _p75.
inline void reportQuartiles(benchmark::State& state, const std::string& label,
                            const std::vector<double>& ratios) {
    if (ratios.empty())
        return;
    state.counters[label] = median(ratios);
    state.counters[label + "_p25"] = quantile(ratios, 0.25);
    state.counters[label + "_p75"] = quantile(ratios, 0.75);
}

// The median ratio as `label`, and its spread as `label`_min and _max.
inline void reportRange(benchmark::State& state, const std::string& label,
                        const std::vector<double>& ratios) {
    if (ratios.empty())
        return;
    state.counters[label] = median(ratios);
    state.counters[label + "_min"] = *std::min_element(ratios.begin(), ratios.end());
    state.counters[label + "_max"] = *std::max_element(ratios.begin(), ratios.end());
}

} // namespace corvanta::benchmarks
