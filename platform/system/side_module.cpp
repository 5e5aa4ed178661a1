#include "platform/system/side_module.h"

#include <QDir>
#include <QFileInfo>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <dlfcn.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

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

// Side modules load on a thread of their own at a lower priority than the program's other
// threads (nice 10: a small share of a busy core, never none): nothing waits for them at a
// start, and on a machine of two cores the first screen and the store's reading should
// have the cores first. A thread of their own, since an unprivileged thread cannot take
// its priority back, and the application's pool runs drawing work. The thread is kept, and
// the pool waits for a load under way when the program ends.
QThreadPool& loadingThread()
{
    static QThreadPool pool;
    static const bool prepared = [] {
        pool.setMaxThreadCount(1);
        pool.setExpiryTimeout(-1);
        return true;
    }();
    Q_UNUSED(prepared)
    return pool;
}

constexpr int loadingNiceness = 10;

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
        loading = QtConcurrent::run(&loadingThread(), [this] {
            setpriority(PRIO_PROCESS, id_t(syscall(SYS_gettid)), loadingNiceness);
            return load();
        });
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
