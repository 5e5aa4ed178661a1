#pragma once

#include <QUrl>
#include <functional>

namespace platform {

// Opens an address in an external application (the system browser, or the system's handler
// for the two privacy-settings pages), never inside the program. Only https and http
// addresses and exactly "ms-settings:privacy-webcam" / "ms-settings:privacy-microphone" are
// opened; anything else is refused. True when the launcher reports that it opened it.
bool openExternalUrl(const QUrl& address);

// Whether openExternalUrl would hand the address to the launcher at all.
bool isOpenableExternalUrl(const QUrl& address);

// Addresses that came from documents (chat attachments and the like) are trusted less: only
// https, or http to a loopback host (the embedded default serves files that way).
bool isOpenableDocumentUrl(const QUrl& address);

// "localhost" or an address of the loopback range (127.0.0.0/8, ::1).
bool isLoopbackHost(const QString& host);

// Checks isOpenableDocumentUrl, then opens the address like openExternalUrl.
bool openDocumentUrl(const QUrl& address);

// Replaces the system launcher (tests record addresses instead of opening them).
// An empty function puts the system launcher back.
using UrlOpener = std::function<bool(const QUrl&)>;
void setUrlOpener(UrlOpener opener);

}  // namespace platform
