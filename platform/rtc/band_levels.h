#pragma once

#include <QList>
#include <span>

namespace rtc {

// Loudness of `bands` frequency bands of a block of mono samples (-1..1), each 0..1.
// The bands split 20 Hz..min(8 kHz, Nyquist) logarithmically, low to high; with
// `centered` the loudest band is drawn in the middle (the order a centred meter shows).
QList<double> computeBandLevels(std::span<const float> samples, int sampleRate, int bands, bool centered = false);

// One step of smooth transitions: rising levels follow at once, falling ones decay.
QList<double> smoothBandLevels(const QList<double>& previous, const QList<double>& current);

}  // namespace rtc
