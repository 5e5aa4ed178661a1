#pragma once

#include "localservice/rate_window.h"

namespace localservice {

// Limits on the e-mailed one-time codes that keep a guesser from covering the four-digit
// code space by asking for fresh codes: wrong guesses are counted per address across all
// of its codes, sends per address and per client, and each limit holds for an hour
// whatever new codes are sent meanwhile. "Address" is the code's key ("reset:<e-mail>",
// "verify:<uid>"); "client" is the requester's network address.
class CodeLimits {
public:
    static constexpr qint64 windowMs = 60 * 60 * 1000;
    static constexpr int sendsPerAddress = 5;
    // The sign-in sheet lets a reset code be asked for again after 120 seconds. (A
    // verification code has no such wait: signing in again sends one at once.)
    static constexpr qint64 resetSendGapMs = 120 * 1000;
    static constexpr int failuresPerAddress = 10;
    // Generous enough for everyone behind one address (a school's network), small enough
    // that spreading guesses over many accounts gains little.
    static constexpr int sendsPerClient = 30;
    static constexpr int failuresPerClient = 50;

    // Whether a code may be sent now, at least gapMs after the address's last one; a send
    // that may is counted.
    bool takeSend(const QString& address, const QString& client, qint64 gapMs);
    // Whether codes of the address may be tried now.
    bool mayTry(const QString& address, const QString& client);
    void recordFailure(const QString& address, const QString& client);

private:
    RateWindow addressSends{sendsPerAddress, windowMs};
    RateWindow clientSends{sendsPerClient, windowMs};
    RateWindow addressFailures{failuresPerAddress, windowMs};
    RateWindow clientFailures{failuresPerClient, windowMs};
};

}  // namespace localservice
