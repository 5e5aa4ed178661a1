#pragma once

#include <QString>
#include <QStringList>

namespace cloud {

// A collection a start reads ahead on the store's reading thread, and the fields its first
// queries order by: the order of a large collection is built there too, beside the reading,
// instead of on the thread that waits for the first result.
struct CollectionPreload {
    QString path;
    QStringList orderedBy;
};

}  // namespace cloud
