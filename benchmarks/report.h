#pragma once

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

namespace accesscfg::bench {

// The value at rank ceil(p/100 * n) of the sorted samples (nearest rank): p 50 is the median,
// p 99 the smallest sample that at least 99 % of the samples do not exceed.
inline double percentile(std::vector<double> samples, double p) {
    if (samples.empty()) throw std::logic_error("percentile of no samples");
    std::sort(samples.begin(), samples.end());
    const auto rank = static_cast<std::size_t>(std::ceil(p / 100.0 * static_cast<double>(samples.size())));
    return samples[std::clamp<std::size_t>(rank, 1, samples.size()) - 1];
}

inline double median(const std::vector<double>& samples) {
    return percentile(samples, 50);
}

// printf into a std::string.
template <class... Args>
std::string format(const char* pattern, Args... args) {
    const int size = std::snprintf(nullptr, 0, pattern, args...);
    std::string out(static_cast<std::size_t>(size), '\0');
    std::snprintf(out.data(), out.size() + 1, pattern, args...);
    return out;
}

inline const char* verdict(bool met) {
    return met ? "met" : "MISSED";
}

// Whether every goal of the figures printed so far was met; main() prints the tally.
struct GoalTally {
    int met = 0;
    int missed = 0;
    void add(bool ok) { ok ? ++met : ++missed; }
};

}  // namespace accesscfg::bench
