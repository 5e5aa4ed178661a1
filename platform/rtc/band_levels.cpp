#include "platform/rtc/band_levels.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <vector>

namespace rtc {

namespace {

constexpr double lowestFrequency = 20.0;
constexpr double highestFrequency = 8000.0;
// Levels are shown on a decibel scale from this floor (silence) to 0 dBFS.
constexpr double floorDb = -60.0;

// In-place radix-2 FFT; `values.size()` is a power of two.
void fft(std::vector<std::complex<double>>& values)
{
    const size_t n = values.size();
    for (size_t i = 1, j = 0; i < n; ++i) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap(values[i], values[j]);
    }
    for (size_t length = 2; length <= n; length <<= 1) {
        const std::complex<double> step = std::polar(1.0, -2.0 * M_PI / double(length));
        for (size_t start = 0; start < n; start += length) {
            std::complex<double> w(1.0);
            for (size_t k = 0; k < length / 2; ++k) {
                const auto even = values[start + k];
                const auto odd = values[start + k + length / 2] * w;
                values[start + k] = even + odd;
                values[start + k + length / 2] = even - odd;
                w *= step;
            }
        }
    }
}

double toLevel(double amplitude)
{
    if (amplitude <= 0)
        return 0;
    const double db = 20.0 * std::log10(amplitude);
    return std::clamp((db - floorDb) / -floorDb, 0.0, 1.0);
}

// Loudest in the middle, then alternating outwards: 0 1 2 3 (sorted desc) -> 2 0 1 3 style.
QList<double> centre(QList<double> levels)
{
    std::sort(levels.begin(), levels.end(), std::greater<>());
    QList<double> centred(levels.size());
    const qsizetype middle = (levels.size() - 1) / 2;
    for (qsizetype i = 0; i < levels.size(); ++i) {
        const qsizetype offset = (i + 1) / 2;
        const qsizetype index = i % 2 == 1 ? middle + offset : middle - offset;
        centred[std::clamp<qsizetype>(index, 0, levels.size() - 1)] = levels[i];
    }
    return centred;
}

}  // namespace

QList<double> computeBandLevels(std::span<const float> samples, int sampleRate, int bands, bool centered)
{
    QList<double> levels(std::max(bands, 0), 0.0);
    if (samples.empty() || sampleRate <= 0 || bands <= 0)
        return levels;

    size_t size = 1;
    while (size < samples.size())
        size <<= 1;
    // Hann window against leakage between bands; its mean gain (0.5) is undone below.
    std::vector<std::complex<double>> spectrum(size);
    const size_t count = samples.size();
    for (size_t i = 0; i < count; ++i) {
        const double window = count > 1 ? 0.5 * (1 - std::cos(2 * M_PI * double(i) / double(count - 1))) : 1.0;
        spectrum[i] = std::isfinite(samples[i]) ? samples[i] * window : 0.0;
    }
    fft(spectrum);

    const double nyquist = sampleRate / 2.0;
    const double top = std::min(highestFrequency, nyquist);
    const double binWidth = double(sampleRate) / double(size);
    for (int band = 0; band < bands; ++band) {
        const double from = lowestFrequency * std::pow(top / lowestFrequency, double(band) / bands);
        const double to = lowestFrequency * std::pow(top / lowestFrequency, double(band + 1) / bands);
        double peak = 0;
        for (size_t bin = size_t(std::floor(from / binWidth)); bin <= size_t(std::ceil(to / binWidth)) && bin < size / 2; ++bin) {
            const double frequency = double(bin) * binWidth;
            if (frequency < from || frequency >= to)
                continue;
            // A sine of amplitude A gives |X| = A * count / 4 under the Hann window.
            peak = std::max(peak, std::abs(spectrum[bin]) * 4.0 / double(count));
        }
        levels[band] = toLevel(peak);
    }
    return centered ? centre(levels) : levels;
}

QList<double> smoothBandLevels(const QList<double>& previous, const QList<double>& current)
{
    if (previous.size() != current.size())
        return current;
    constexpr double decay = 0.7;
    QList<double> smoothed(current.size());
    for (qsizetype i = 0; i < current.size(); ++i)
        smoothed[i] = std::max(current[i], previous[i] * decay);
    return smoothed;
}

}  // namespace rtc
