#pragma once

// Ours against a baseline, measured in turn in one run: on a shared, loaded machine only
// the ratio of two figures taken side by side means anything.

#include <QList>
#include <algorithm>
#include <cstdio>
#include <functional>

namespace bench {

inline double median(QList<double> samples)
{
    if (samples.isEmpty())
        return 0;
    std::sort(samples.begin(), samples.end());
    return samples[samples.size() / 2];
}

struct Pair {
    double ours = 0;
    double baseline = 0;
    double ratio() const { return baseline > 0 ? ours / baseline : 0; }
};

// Takes one sample of each in turn, `rounds` times (A B A B ...), so that a drift of the
// machine's speed touches both alike; the medians of both.
inline Pair sideBySide(int rounds, const std::function<double()>& ours, const std::function<double()>& baseline)
{
    QList<double> a;
    QList<double> b;
    for (int i = 0; i < rounds; ++i) {
        a.append(ours());
        b.append(baseline());
    }
    return {median(a), median(b)};
}

// One line per measure: what, ours, the baseline, the ratio and the goal.
inline void report(const char* what, const Pair& pair, const char* unit, const char* baselineName, const char* goal)
{
    std::printf("%s: ours %.3f %s, baseline (%s) %.3f %s, ratio %.2fx; goal %s\n", what, pair.ours, unit,
                baselineName, pair.baseline, unit, pair.ratio(), goal);
    std::fflush(stdout);
}

}  // namespace bench
