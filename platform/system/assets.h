#pragma once

#include <QString>

namespace platform {

// The folder of the module's assets (translations, images, fonts). Start-up points it at the
// engine's data folder + "/assets"; until then it is the build's own assets folder.
QString assetsDir();
void setAssetsDir(const QString& folder);

}  // namespace platform
