#pragma once

#include <QString>
#include <QStringList>

namespace cloud {

// Throws CloudError(InvalidArgument) unless `segment` can be one segment of a document
// or collection path: non-empty, no "/", not "." or "..", not of the reserved form __x__.
void validatePathSegment(const QString& segment);

// Splits a dotted field path ("lastReads.uid") into its names; throws
// CloudError(InvalidArgument) when it or any of its names is empty.
QStringList splitFieldPath(const QString& fieldPath);

// A fresh 20-character document id of ASCII letters and digits.
QString autoId();

}  // namespace cloud
