#pragma once

#include <QPixmap>
#include <QString>
#include <QStringList>
#include <optional>

// A picture from the assets folder, decoded the first time it is drawn: a screen that
// builds several pages (or buttons) decodes only what is shown, and start-up decodes
// nothing it does not paint.
class AssetPicture {
public:
    explicit AssetPicture(QString relativePath) : path(std::move(relativePath)) {}

    // The decoded picture (null when the file is missing or unreadable).
    const QPixmap& pixmap() const;

    // Decodes the pictures on the application's pool, for a screen about to be shown:
    // their first drawing then takes what was decoded (waiting for it if need be) instead of
    // decoding on the UI thread while the screen's first frame waits.
    static void decodeAhead(const QStringList& relativePaths);

private:
    QString path;
    mutable std::optional<QPixmap> decoded;
};
