#pragma once

#include <QFuture>
#include <QString>
#include <mutex>
#include <optional>
#include <variant>

namespace platform {

// What loading a side module gave: its table of entry points, or why there is none.
using LoadedTable = std::variant<const void*, QString>;

// A part of the program that the shipped application module finds in a module of its own
// beside it, because loading its libraries would cost the start more than the first frame
// can afford. The module is loaded once, on a thread kept for side modules at a low
// priority, and stays loaded for the rest of the run; it exports one C function that
// returns its table.
// Programs built in one piece (the tests, the tools) link the table in instead and never
// look for the module.
class SideModule {
public:
    // `fileName` lies beside the library this code is part of; `entryName` is the function
    // it exports; `what` names it in the reason a load failed ("The room's media module").
    SideModule(const char* fileName, const char* entryName, QString what);

    // From then on `table()` gives `table`.
    void link(const void* table);
    // Starts loading the module, unless the table is linked in or already loading.
    void startLoading();
    // The table, or why it could not be had; starts loading if nobody did. Ready at once
    // when linked in.
    QFuture<LoadedTable> table();

private:
    LoadedTable load() const;
    // Under the lock.
    QFuture<LoadedTable> startLoadingLocked();

    const char* fileName;
    const char* entryName;
    QString what;
    std::mutex mutex;
    const void* linked = nullptr;
    std::optional<QFuture<LoadedTable>> loading;
};

}  // namespace platform
