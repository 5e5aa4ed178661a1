#include "platform/cloud/documents_wire.h"

#include "platform/cloud/cloud_error.h"

#include <QDir>
#include <QFileInfo>
#include <QFuture>
#include <QtConcurrent/QtConcurrentRun>
#include <dlfcn.h>
#include <mutex>
#include <variant>

namespace cloud {

namespace {

constexpr char moduleName[] = "libmivora_documents_wire.so";
constexpr char entryName[] = "mivora_documents_wire";

// The wire, or why it could not be had.
using Loaded = std::variant<const DocumentsWire*, QString>;

struct WireState {
    std::mutex mutex;
    const DocumentsWire* linked = nullptr;
    std::optional<QFuture<Loaded>> loading;
};

WireState& state()
{
    static WireState wire;
    return wire;
}

// The module lies beside the library this code is part of.
QString modulePath()
{
    Dl_info self{};
    if (!dladdr(reinterpret_cast<const void*>(&modulePath), &self) || !self.dli_fname)
        return QString::fromLatin1(moduleName);
    return QFileInfo(QString::fromLocal8Bit(self.dli_fname)).dir().filePath(QString::fromLatin1(moduleName));
}

Loaded loadModule()
{
    const QString path = modulePath();
    // Bound at once: its functions are called from the Qt thread, which must not stop to
    // bind them later; the loading itself runs on a worker thread.
    void* module = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        const char* reason = dlerror();
        return QStringLiteral("The document database's wire module could not be loaded: %1")
            .arg(reason ? QString::fromLocal8Bit(reason) : path);
    }
    using Entry = const DocumentsWire* (*)();
    const auto entry = reinterpret_cast<Entry>(dlsym(module, entryName));
    if (!entry)
        return QStringLiteral("%1 lacks %2").arg(path, QLatin1String(entryName));
    return entry();  // the module stays loaded for the rest of the run
}

// Under the state's lock.
QFuture<Loaded> startLoading(WireState& wire)
{
    if (!wire.loading)
        wire.loading = QtConcurrent::run(loadModule);
    return *wire.loading;
}

}  // namespace

void linkDocumentsWire(const DocumentsWire& wire)
{
    const std::lock_guard lock(state().mutex);
    state().linked = &wire;
}

void startLoadingDocumentsWire()
{
    WireState& wire = state();
    const std::lock_guard lock(wire.mutex);
    if (!wire.linked)
        startLoading(wire);
}

const DocumentsWire& documentsWire()
{
    WireState& wire = state();
    QFuture<Loaded> loading;
    {
        const std::lock_guard lock(wire.mutex);
        if (wire.linked)
            return *wire.linked;
        loading = startLoading(wire);
    }
    const Loaded loaded = loading.result();
    if (const auto* module = std::get_if<const DocumentsWire*>(&loaded))
        return **module;
    throw CloudError(CloudError::Kind::Database, std::get<QString>(loaded));
}

}  // namespace cloud
