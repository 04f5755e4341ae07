// Measures of rendered sound for the sound tests: loudness, and the pitch
// of a tone from its zero crossings. Allocates a little while measuring.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/machine.h"

constexpr int kTestRate = 44100;

// The capture's frame at a machine clock.
inline std::size_t frameAt(uint64_t clock) { return std::size_t(clock * kTestRate / kPitHz); }

inline double rms(const std::vector<int16_t>& s, std::size_t from, std::size_t to) {
    to = std::min(to, s.size());
    if (from >= to) return 0;
    double sum = 0;
    for (std::size_t i = from; i < to; ++i) sum += double(s[i]) * s[i];
    return std::sqrt(sum / double(to - from));
}

inline int peak(const std::vector<int16_t>& s, std::size_t from, std::size_t to) {
    int p = 0;
    for (std::size_t i = from; i < std::min(to, s.size()); ++i) p = std::max(p, std::abs(int(s[i])));
    return p;
}

// The frequency of a tone from its rising zero crossings, each placed
// between its two samples, over the whole stretch.
inline double toneFrequency(const std::vector<int16_t>& s, std::size_t from, std::size_t to) {
    std::vector<double> rises;
    for (std::size_t i = from + 1; i < std::min(to, s.size()); ++i)
        if (s[i - 1] < 0 && s[i] >= 0) rises.push_back(double(i - 1) + double(-s[i - 1]) / double(s[i] - s[i - 1]));
    if (rises.size() < 2) return 0;
    return double(rises.size() - 1) * kTestRate / (rises.back() - rises.front());
}

// One side of interleaved stereo frames: 0 the left, 1 the right.
inline std::vector<int16_t> sideOf(const std::vector<int16_t>& frames, int side) {
    std::vector<int16_t> out;
    for (std::size_t i = std::size_t(side); i < frames.size(); i += 2) out.push_back(frames[i]);
    return out;
}

// The amplitude of one frequency in a stretch (a single DFT bin).
inline double amplitudeAt(const std::vector<int16_t>& s, std::size_t from, std::size_t to, double hz) {
    double re = 0, im = 0;
    to = std::min(to, s.size());
    for (std::size_t i = from; i < to; ++i) {
        double phase = 2 * M_PI * hz * double(i - from) / kTestRate;
        re += s[i] * std::cos(phase);
        im += s[i] * std::sin(phase);
    }
    return 2 * std::hypot(re, im) / double(to - from);
}
