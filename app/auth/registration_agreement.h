#pragma once

#include "platform/cloud/value.h"

#include <QList>
#include <QString>
#include <optional>

// One laid-out piece of an agreement body: kind "heading", "bullet" or "para", and its
// plain, non-empty text.
struct AgreementBlock {
    QString kind;
    QString text;

    bool operator==(const AgreementBlock&) const = default;
};

// The terms a new account of a role accepts, in English and Georgian (bodies in simple HTML).
class RegistrationAgreement {
public:
    // Empty; asynchronous results need a default value.
    RegistrationAgreement() = default;
    RegistrationAgreement(QString role, QString title, QString bodyHtml, QString titleKa, QString bodyHtmlKa);

    // The built-in terms of a role; any role but "tutor" gets the student's.
    static RegistrationAgreement builtIn(const QString& role);
    // A stored agreement; every missing, non-text or blank field takes the built-in value of
    // the same role, so the terms can always be shown. `role` stays the one asked for.
    static RegistrationAgreement fromDoc(const QString& role, const std::optional<cloud::ValueMap>& data);

    QString role() const { return _role; }
    // Georgian for "ka", English for every other code (an empty one included).
    QString title(const QString& languageCode = {}) const;
    QString bodyHtml(const QString& languageCode = {}) const;
    QString titleKa() const { return _titleKa; }
    QString bodyHtmlKa() const { return _bodyHtmlKa; }

private:
    QString _role;
    QString _title;
    QString _bodyHtml;
    QString _titleKa;
    QString _bodyHtmlKa;
};

// Turns simple agreement HTML into blocks in text order: list items become "bullet", h1..h4
// "heading", other text "para"; every other tag is dropped and the common entities decoded.
QList<AgreementBlock> agreementBlocks(const QString& html);
