#include "platform/cloud/network/identity_wire_errors.h"

#include <array>

namespace cloud::network {

namespace {

struct Pair {
    const char* wire;
    const char* code;
};

// The first line for a code is the one the local service answers with.
constexpr std::array pairs{
    Pair{"INVALID_EMAIL", "invalid-email"},
    Pair{"MISSING_EMAIL", "invalid-email"},
    Pair{"EMAIL_NOT_FOUND", "user-not-found"},
    Pair{"INVALID_PASSWORD", "wrong-password"},
    Pair{"MISSING_PASSWORD", "wrong-password"},
    Pair{"INVALID_LOGIN_CREDENTIALS", "invalid-credential"},
    Pair{"INVALID_IDP_RESPONSE", "invalid-credential"},
    Pair{"INVALID_CREDENTIAL", "invalid-credential"},
    Pair{"USER_DISABLED", "user-disabled"},
    Pair{"EMAIL_EXISTS", "email-already-in-use"},
    Pair{"WEAK_PASSWORD", "weak-password"},
    Pair{"TOO_MANY_ATTEMPTS_TRY_LATER", "too-many-requests"},
    Pair{"CREDENTIAL_TOO_OLD_LOGIN_AGAIN", "requires-recent-login"},
    Pair{"FEDERATED_USER_ID_ALREADY_LINKED", "credential-already-in-use"},
    Pair{"OPERATION_NOT_ALLOWED", "operation-not-allowed"},
    Pair{"TOKEN_EXPIRED", "user-token-expired"},
    // A refresh for an account that is gone ends the session, as an expired one does.
    Pair{"USER_NOT_FOUND", "user-token-expired"},
    Pair{"INVALID_REFRESH_TOKEN", "user-token-expired"},
    Pair{"INVALID_ID_TOKEN", "invalid-user-token"},
    Pair{"MISSING_ID_TOKEN", "invalid-user-token"},
    Pair{"PROJECT_NOT_FOUND", "invalid-api-key"},
    Pair{"INVALID_API_KEY", "invalid-api-key"},
};

}  // namespace

QString authCodeOfWireMessage(const QString& message)
{
    const QString name = message.section(QStringLiteral(" : "), 0, 0).trimmed();
    for (const Pair& pair : pairs) {
        if (name == QLatin1String(pair.wire))
            return QString::fromLatin1(pair.code);
    }
    // The API key check comes back as a text of its own.
    if (name.startsWith(QLatin1String("API key not valid")))
        return QStringLiteral("invalid-api-key");
    return QStringLiteral("internal-error");
}

WireError wireErrorOfAuthCode(const QString& code)
{
    if (code == QLatin1String("weak-password"))
        return {400, QStringLiteral("WEAK_PASSWORD : Password should be at least 6 characters")};
    for (const Pair& pair : pairs) {
        if (code == QLatin1String(pair.code))
            return {400, QString::fromLatin1(pair.wire)};
    }
    return {500, QStringLiteral("INTERNAL_ERROR")};
}

}  // namespace cloud::network
