#pragma once

#include <QDateTime>
#include <QHash>
#include <QString>

namespace localservice {

// The e-mailed one-time codes: four digits, valid for ten minutes, five tries. A new code
// for the same purpose replaces the old one. Times come from platform::clock().
class OneTimeCodes {
public:
    enum class Check { Accepted, Wrong, Expired, TooManyAttempts };

    static constexpr qint64 lifetimeSeconds = 10 * 60;
    static constexpr int maxAttempts = 5;

    // A fresh code for the key (e.g. "verify:<uid>", "reset:<e-mail>").
    QString issue(const QString& key);
    // Accepted uses the code up. Once maxAttempts wrong tries were made, every further
    // try is TooManyAttempts until a new code is issued; no code at all is Expired.
    Check check(const QString& key, const QString& code);

private:
    struct Pending {
        QString code;
        QDateTime expiresAt;
        int wrongAttempts = 0;
    };
    QHash<QString, Pending> pending;
};

}  // namespace localservice
