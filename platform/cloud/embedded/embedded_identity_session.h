#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>
#include <optional>

namespace cloud::embedded {

// Where the remembered sign-in lives between runs: the system keychain when one answers,
// otherwise an owner-only file in the data folder (the usual case on a machine without a
// secret service, and always where the session has no message bus for a keychain to be
// on). Whichever store took the last save is the one that holds it.
class RememberedSession {
public:
    // keychainKey tells sessions of different data folders apart in the keychain.
    RememberedSession(QString filePath, QString keychainKey, bool useKeychain);

    QCoro::Task<std::optional<QByteArray>> load();
    // Throws std::runtime_error when neither store took it.
    QCoro::Task<void> save(QByteArray content);
    QCoro::Task<void> clear();

private:
    QString filePath;
    QString keychainKey;
    bool useKeychain;
};

// The name a remembered sign-in is kept under (a file name or a keychain key) for a
// sign-in profile: programs on one data folder started with different profiles each
// remember their own sign-in. The empty profile keeps the name as it is.
QString profiledName(const QString& name, const QString& profile);

}  // namespace cloud::embedded
