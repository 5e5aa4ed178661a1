#pragma once

#include "platform/cloud/value.h"

#include <QString>
#include <optional>

// The signed-in account's profile, read from its "users" document.
struct AppUser {
    QString uid;
    QString email;
    QString displayName;
    QString photoURL;
    QString role;

    // Reads a "users" document (none when it is missing). Only the keys read here are type
    // checked, and a stored null counts as missing; any other value of the wrong type throws
    // std::invalid_argument, so a damaged profile never passes as a valid one.
    static AppUser fromDoc(const QString& uid, const std::optional<cloud::ValueMap>& data);

    // One or two upper-case letters for an avatar: the first letters of the first and last
    // word of the name, else the first character of the e-mail, else "?".
    QString initials() const;
    // The display name trimmed.
    QString fullName() const;
    // The first word of the display name; empty when it has none.
    QString firstWord() const;

    bool operator==(const AppUser&) const = default;
};
