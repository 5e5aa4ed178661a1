#include "app/theme/fonts.h"

#include "platform/system/assets.h"

#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>
#include <QtConcurrent/QtConcurrentRun>

namespace fonts {

QStringList bundledFontFiles()
{
    // Only the faces the program draws with: upright, weights 400 to 700. Each face costs
    // start-up a parse of its file (a decompression for the Georgian ones).
    QStringList files;
    for (const char* weight : {"400Regular", "500Medium", "600SemiBold", "700Bold"})
        files << QStringLiteral("GoogleSans_%1.ttf").arg(QLatin1String(weight));
    for (const char* weight : {"Regular", "Medium", "SemiBold", "Bold"})
        files << QStringLiteral("Inter-%1.ttf").arg(QLatin1String(weight));
    for (int weight = 400; weight <= 700; weight += 100)
        files << QStringLiteral("noto-sans-georgian-georgian-%1-normal.woff2").arg(weight);
    files << QStringLiteral("lucide.ttf") << QStringLiteral("NotoColorEmoji.ttf");
    return files;
}

namespace {

QString fontsFolder(const QString& folder)
{
    return folder.isEmpty() ? platform::assetsDir() + QStringLiteral("/fonts") : folder;
}

}  // namespace

QStringList loadFonts(const QString& folder)
{
    const QDir directory(fontsFolder(folder));
    QStringList problems;
    for (const QString& name : bundledFontFiles()) {
        const QString path = directory.filePath(name);
        if (!QFileInfo::exists(path)) {
            problems << QStringLiteral("Font file missing: %1").arg(QDir::toNativeSeparators(path));
            continue;
        }
        if (QFontDatabase::addApplicationFont(path) < 0)
            problems << QStringLiteral("Font file could not be read: %1").arg(QDir::toNativeSeparators(path));
    }
    return problems;
}

QFuture<QStringList> loadFontsInBackground(const QString& folder)
{
    return QtConcurrent::run([folder = fontsFolder(folder)] { return loadFonts(folder); });
}

}  // namespace fonts
