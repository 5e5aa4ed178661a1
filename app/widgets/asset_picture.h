#pragma once

#include <QPixmap>
#include <QString>
#include <optional>

// A picture from the assets folder, decoded the first time it is drawn: a screen that
// builds several pages (or buttons) decodes only what is shown, and start-up decodes
// nothing it does not paint.
class AssetPicture {
public:
    explicit AssetPicture(QString relativePath) : path(std::move(relativePath)) {}

    // The decoded picture (null when the file is missing or unreadable).
    const QPixmap& pixmap() const;

private:
    QString path;
    mutable std::optional<QPixmap> decoded;
};
