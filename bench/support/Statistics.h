#pragma once

#include <cstddef>
#include <vector>

// The figures a benchmark reports of its samples.
struct Summary {
    size_t Count = 0;
    double Median = 0;
    double Percentile99 = 0;
    double Minimum = 0;
    double Maximum = 0;
};

// Throws std::invalid_argument for no samples.
Summary Summarize(std::vector<double> samples);

// The nearest-rank percentile (0 < percent <= 100) of sorted samples.
double Percentile(const std::vector<double>& sortedSamples, double percent);
