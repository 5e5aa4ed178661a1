#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <chrono>
#include <optional>

// What the browser flow yields: Google's ID token for the chosen account (non-empty).
struct GoogleDesktopCredentials {
    QString idToken;
};

// Google sign-in in the system browser: the authorization-code flow with PKCE, answered on a
// short-lived listener on 127.0.0.1. None means the user cancelled (declined, never came back
// within `redirectWait`, or no code came back); failures are ApiExceptions. Fails at once with
// the not-configured text unless the `googleDesktopSignInEnabled` setting is on.
QCoro::Task<std::optional<GoogleDesktopCredentials>> signInWithGoogleDesktop(
    std::chrono::milliseconds redirectWait = std::chrono::seconds(180));

// n characters drawn uniformly by the system's secure generator from the 66 URL-safe
// characters A-Z a-z 0-9 - . _ ~
QString _randomUrlSafe(int n);
// base64url(SHA-256(verifier)) without padding.
QString _s256Challenge(const QString& verifier);
