#include "app/widgets/asset_picture.h"

#include "platform/system/assets.h"

const QPixmap& AssetPicture::pixmap() const
{
    if (!decoded)
        decoded = QPixmap(platform::assetsDir() + QLatin1Char('/') + path);
    return *decoded;
}
