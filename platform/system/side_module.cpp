#include "platform/system/side_module.h"

#include <QDir>
#include <QFileInfo>
#include <QtConcurrent/QtConcurrentRun>
#include <dlfcn.h>

namespace platform {

namespace {

// Side modules lie beside the library this code is part of.
QString besideThisLibrary(const char* fileName)
{
    Dl_info self{};
    if (!dladdr(reinterpret_cast<const void*>(&besideThisLibrary), &self) || !self.dli_fname)
        return QString::fromLatin1(fileName);
    return QFileInfo(QString::fromLocal8Bit(self.dli_fname)).dir().filePath(QString::fromLatin1(fileName));
}

}  // namespace

SideModule::SideModule(const char* fileName, const char* entryName, QString what)
    : fileName(fileName)
    , entryName(entryName)
    , what(std::move(what))
{
}

void SideModule::link(const void* table)
{
    const std::lock_guard lock(mutex);
    linked = table;
}

void SideModule::startLoading()
{
    const std::lock_guard lock(mutex);
    if (!linked)
        startLoadingLocked();
}

QFuture<LoadedTable> SideModule::table()
{
    const std::lock_guard lock(mutex);
    if (linked)
        return QtFuture::makeReadyFuture(LoadedTable(linked));
    return startLoadingLocked();
}

QFuture<LoadedTable> SideModule::startLoadingLocked()
{
    if (!loading)
        loading = QtConcurrent::run([this] { return load(); });
    return *loading;
}

LoadedTable SideModule::load() const
{
    const QString path = besideThisLibrary(fileName);
    // Bound at once: its functions are called from the Qt thread, which must not stop to
    // bind them later; the loading itself runs on a worker thread.
    void* module = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        const char* reason = dlerror();
        return QStringLiteral("%1 could not be loaded: %2").arg(what, reason ? QString::fromLocal8Bit(reason) : path);
    }
    using Entry = const void* (*)();
    const auto entry = reinterpret_cast<Entry>(dlsym(module, entryName));
    if (!entry)
        return QStringLiteral("%1 lacks %2").arg(path, QLatin1String(entryName));
    return entry();  // the module stays loaded for the rest of the run
}

}  // namespace platform
