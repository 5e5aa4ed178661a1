#pragma once

#include <QString>

namespace localservice {

// Stands in for the service's e-mail: every message is printed on the console and
// appended to outbox.log in the data folder (owner-only, since it holds one-time codes).
class Outbox {
public:
    explicit Outbox(QString dataFolder);

    void send(const QString& to, const QString& subject, const QString& body);
    // The same from the event loop, after the request being answered: where only some
    // addresses are mailed, the answer then comes as soon for every address.
    void sendAfterAnswering(const QString& to, const QString& subject, const QString& body);
    QString logPath() const { return path; }

private:
    QString path;
};

}  // namespace localservice
