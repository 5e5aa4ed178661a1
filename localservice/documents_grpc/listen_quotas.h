#pragma once

#include <QHash>
#include <QString>

namespace localservice {

// How many Listen streams and targets one account, and the whole service, may have open at
// once. Every target is a live query that each write is checked against, so their number
// is what a write costs everyone; accounts are free to make, so the service's own cap
// holds too. On the Qt thread.
class ListenQuotas {
public:
    struct Limits {
        int streamsPerAccount = 64;
        int targetsPerAccount = 256;
        int streams = 1024;
        int targets = 2048;
    };

    explicit ListenQuotas(Limits limits) : limits(limits) {}

    // False, taking nothing, when the account or the service has no room left.
    bool openStream(const QString& account);
    void closeStream(const QString& account);
    bool addTarget(const QString& account);
    void removeTarget(const QString& account);

private:
    struct Use {
        int streams = 0;
        int targets = 0;
    };

    bool take(const QString& account, int Use::*kind, int perAccount, int inAll);
    void give(const QString& account, int Use::*kind);

    Limits limits;
    Use total;
    QHash<QString, Use> byAccount;
};

}  // namespace localservice
