#include "app/widgets/asset_picture.h"

#include "platform/system/assets.h"

#include <QFuture>
#include <QHash>
#include <QImage>
#include <QtConcurrent/QtConcurrentRun>

namespace {

QString assetPath(const QString& relativePath)
{
    return platform::assetsDir() + QLatin1Char('/') + relativePath;
}

// Pictures being decoded ahead, by path, until they are drawn. Used on the UI thread only.
QHash<QString, QFuture<QImage>>& decodingAhead()
{
    static QHash<QString, QFuture<QImage>> pictures;
    return pictures;
}

// A picture as the window draws it: pictures with transparency are premultiplied, as a pixmap
// holds them, so that the UI thread's pixmap takes the pixels without converting them.
QImage decodedForDrawing(const QString& file)
{
    QImage image(file);
    if (image.hasAlphaChannel())
        image.convertTo(QImage::Format_ARGB32_Premultiplied);
    return image;
}

}  // namespace

const QPixmap& AssetPicture::pixmap() const
{
    if (!decoded) {
        if (QFuture<QImage> ahead = decodingAhead().take(path); ahead.isValid())
            decoded = QPixmap::fromImage(ahead.result());
        else
            decoded = QPixmap(assetPath(path));
    }
    return *decoded;
}

void AssetPicture::decodeAhead(const QStringList& relativePaths)
{
    for (const QString& path : relativePaths) {
        if (!decodingAhead().contains(path))
            decodingAhead().insert(path, QtConcurrent::run(decodedForDrawing, assetPath(path)));
    }
}
