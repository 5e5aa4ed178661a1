#pragma once

#include <QDateTime>
#include <QHash>
#include <QString>

namespace localservice {

// Proof that a password-reset code was confirmed: one token per e-mail address, used
// once, valid for ten minutes. Only its digest is kept.
class ResetTokens {
public:
    static constexpr qint64 lifetimeSeconds = 10 * 60;

    QString issue(const QString& email);
    // Whether the token is the live one of that address; a matching token is used up.
    bool consume(const QString& email, const QString& token);

private:
    struct Pending {
        QString digest;
        QDateTime expiresAt;
    };
    QHash<QString, Pending> pending;
};

}  // namespace localservice
