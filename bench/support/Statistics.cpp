/*
 * Reduces benchmark samples to their summary figures, sorting its own copy once so that the
 * median, percentile and extremes are read by position.
 */
#include "Statistics.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

double Percentile(const std::vector<double>& sortedSamples, double percent) {
    if (sortedSamples.empty())
        throw std::invalid_argument("no samples");
    const auto rank =
        static_cast<size_t>(std::ceil(percent / 100.0 * static_cast<double>(sortedSamples.size())));
    // Ranks count from 1: ten samples at 99 give 9.9, rounded up to rank 10, index 9. The clamp
    // lifts a rank of 0 to the first sample.
    return sortedSamples[std::clamp<size_t>(rank, 1, sortedSamples.size()) - 1];
}

Summary Summarize(std::vector<double> samples) {
    if (samples.empty())
        throw std::invalid_argument("no samples");
    std::sort(samples.begin(), samples.end());
    const size_t count = samples.size();
    Summary summary;
    summary.Count = count;
    summary.Median =
        count % 2 == 1 ? samples[count / 2] : (samples[count / 2 - 1] + samples[count / 2]) / 2;
    summary.Percentile99 = Percentile(samples, 99);
    summary.Minimum = samples.front();
    summary.Maximum = samples.back();
    return summary;
}
