#include "platform/system/assets.h"

namespace platform {

namespace {
QString& folder()
{
    static QString current = QStringLiteral(MIVORA_ASSETS_DIR);
    return current;
}
}  // namespace

QString assetsDir() { return folder(); }

void setAssetsDir(const QString& path) { folder() = path; }

}  // namespace platform
