#pragma once

#include <QByteArray>

namespace localservice {

// Whether two secrets (codes, tokens) are equal, comparing every byte whatever the first
// difference, so the answer's timing tells a guesser nothing about how close it came.
bool sameSecret(const QByteArray& given, const QByteArray& expected);

}  // namespace localservice
