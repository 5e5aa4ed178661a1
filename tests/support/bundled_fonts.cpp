// Widget tests draw with the program's own fonts, as the program does, so that what they
// measure (a line that fits, a column that keeps its width) is what a user sees. The
// program's faces carry family names of their own, so without them every text would fall
// back to whatever the machine has.

#include <QCoreApplication>
#include <QDir>
#include <QFontDatabase>
#include <QGuiApplication>

namespace {

void registerBundledFonts()
{
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return;
    const QDir folder(QStringLiteral(MIVORA_ASSETS_DIR "/fonts"));
    for (const QString& name : folder.entryList(QDir::Files))
        QFontDatabase::addApplicationFont(folder.filePath(name));
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(registerBundledFonts)
