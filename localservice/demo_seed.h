#pragma once

#include <QCoro/QCoroTask>
#include <QJsonArray>
#include <QList>
#include <QString>
#include <stdexcept>

namespace cloud {
class CloudApp;
}

namespace localservice {

// A seed file that does not have the expected shape; the message names the file and the
// place in it.
class SeedError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct DemoAccount {
    QString key;
    QString email;
    QString password;
    QString displayName;
    QString role;
};

// The demo data of the embedded default, read from accounts.json and documents.json.
// Document values may hold directives resolved when the data is applied: {"$uid": key},
// {"$email": key}, {"$name": key} of a demo account; {"$time": {"days", "minutes"}} (a
// timestamp), {"$date": ...} ("yyyy-MM-dd") and {"$clock": ...} ("HH:mm") at that offset
// from now; {"$attachment": key} (the map of an uploaded attachment). A map key
// "$uid:<key>" becomes that account's uid; a path may be a list of segments.
// "conversations" (optional) lay out many chat messages from a few lines: for each day from
// "fromDay" to "toDay" (offsets from today), "perDay" messages from "startClock" on, one
// every "stepMinutes", taking the "lines" ({"sender", "text", optional "attachment"}) in
// turn.
class DemoSeed {
public:
    // Reads and checks both files (every directive included) in the folder; throws SeedError.
    static DemoSeed load(const QString& folder = QStringLiteral(":/seed"));

    const QList<DemoAccount>& accounts() const { return demoAccounts; }

    // Creates the accounts (an account whose e-mail exists is reused as it is), their
    // profiles, the attachments and every document, the documents in one atomic batch.
    QCoro::Task<void> apply(cloud::CloudApp& app) const;

private:
    QString folder;
    QList<DemoAccount> demoAccounts;
    QJsonArray attachments;
    QJsonArray documents;
    QJsonArray conversations;
};

// Whether the data folder was seeded already (a marker in <data folder>/localservice
// records it).
bool demoSeeded(const cloud::CloudApp& app);

// Applies the seed on the first start of a data folder, and never again. Whether it seeded.
QCoro::Task<bool> seedOnce(cloud::CloudApp& app, DemoSeed seed);

}  // namespace localservice
