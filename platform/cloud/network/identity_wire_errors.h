#pragma once

#include <QString>

namespace cloud::network {

// The identity REST API names its failures in "error.message" ("EMAIL_EXISTS",
// "WEAK_PASSWORD : Password should be at least 6 characters"); the application knows
// them by the codes of cloud::AuthError ("email-already-in-use", "weak-password"). One
// table serves both sides: the client reads the service's messages, the local service
// writes them.

// The AuthError code of a REST error message (the part before " : " counts); unknown
// messages give "internal-error".
QString authCodeOfWireMessage(const QString& message);
// The REST error message the service answers for an AuthError code, and its HTTP status.
struct WireError {
    int status = 400;
    QString message;
};
WireError wireErrorOfAuthCode(const QString& code);

}  // namespace cloud::network
