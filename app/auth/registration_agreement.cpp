#include "app/auth/registration_agreement.h"

#include <QRegularExpression>

namespace {

const QString studentBody = QStringLiteral(
    "<p>By creating a student account you agree to the following:</p>"
    "<ul>"
    "<li>The details you give when registering are accurate, and you keep your sign-in credentials private.</li>"
    "<li>Lessons are given by independent tutors. Payments for group lessons are processed through a bank and "
    "passed on to the tutor.</li>"
    "<li>You treat tutors and other students with respect in lessons and in group chats.</li>"
    "<li>Mivora may write to you by e-mail about your account, your lessons and your payments.</li>"
    "</ul>"
    "<p>If you do not agree to these terms, please do not create an account.</p>");

const QString studentBodyKa = QStringLiteral(
    "<p>სტუდენტის ანგარიშის შექმნით თქვენ ეთანხმებით შემდეგ პირობებს:</p>"
    "<ul>"
    "<li>რეგისტრაციისას მითითებული მონაცემები ზუსტია, ხოლო ანგარიშში შესასვლელ მონაცემებს არავის "
    "უზიარებთ.</li>"
    "<li>გაკვეთილებს ატარებენ დამოუკიდებელი რეპეტიტორები. ჯგუფური გაკვეთილების გადახდები მუშავდება ბანკის "
    "მეშვეობით და გადაეცემა რეპეტიტორს.</li>"
    "<li>გაკვეთილებსა და ჯგუფურ ჩატებში რეპეტიტორებსა და სხვა სტუდენტებს პატივისცემით ეპყრობით.</li>"
    "<li>Mivora-ს შეუძლია ელფოსტით მოგწეროთ თქვენი ანგარიშის, გაკვეთილებისა და გადახდების შესახებ.</li>"
    "</ul>"
    "<p>თუ ამ პირობებს არ ეთანხმებით, გთხოვთ, ანგარიში არ შექმნათ.</p>");

const QString tutorBody = QStringLiteral(
    "<p>By creating a tutor account you agree to the following:</p>"
    "<ul>"
    "<li>The details you give when registering are accurate, and you keep your sign-in credentials private.</li>"
    "<li>Paid features are billed through the subscription plan you choose. Your students' group payments are "
    "transferred to the payout account number (IBAN) saved in your profile.</li>"
    "<li>You are responsible for the content of the lessons you give and for your conduct in them.</li>"
    "<li>Mivora may write to you by e-mail about your account, your lessons, billing and payouts.</li>"
    "</ul>"
    "<p>If you do not agree to these terms, please do not create an account.</p>");

const QString tutorBodyKa = QStringLiteral(
    "<p>რეპეტიტორის ანგარიშის შექმნით თქვენ ეთანხმებით შემდეგ პირობებს:</p>"
    "<ul>"
    "<li>რეგისტრაციისას მითითებული მონაცემები ზუსტია, ხოლო ანგარიშში შესასვლელ მონაცემებს არავის "
    "უზიარებთ.</li>"
    "<li>ფასიანი ფუნქციების საფასური გადაიხდება თქვენ მიერ არჩეული გამოწერის გეგმით. სტუდენტების ჯგუფური "
    "გადახდები ირიცხება თქვენს პროფილში შენახულ საბანკო ანგარიშის ნომერზე (IBAN).</li>"
    "<li>თქვენ აგებთ პასუხს ჩატარებული გაკვეთილების შინაარსსა და მათში თქვენს ქცევაზე.</li>"
    "<li>Mivora-ს შეუძლია ელფოსტით მოგწეროთ თქვენი ანგარიშის, გაკვეთილების, ანგარიშსწორებისა და "
    "ანაზღაურებების შესახებ.</li>"
    "</ul>"
    "<p>თუ ამ პირობებს არ ეთანხმებით, გთხოვთ, ანგარიში არ შექმნათ.</p>");

// Private to the conversion: they mark where a list item or a heading began until the text
// is cut into lines.
const QString bulletMarker = QStringLiteral("\u0001B\u0001");
const QString headingMarker = QStringLiteral("\u0001H\u0001");

QRegularExpression tagPattern(const QString& pattern)
{
    return QRegularExpression(pattern, QRegularExpression::CaseInsensitiveOption);
}

}  // namespace

RegistrationAgreement::RegistrationAgreement(QString role, QString title, QString bodyHtml, QString titleKa,
                                             QString bodyHtmlKa)
    : _role(std::move(role))
    , _title(std::move(title))
    , _bodyHtml(std::move(bodyHtml))
    , _titleKa(std::move(titleKa))
    , _bodyHtmlKa(std::move(bodyHtmlKa))
{
}

RegistrationAgreement RegistrationAgreement::builtIn(const QString& role)
{
    if (role == QLatin1String("tutor"))
        return {role, QStringLiteral("Tutor Terms & Conditions"), tutorBody,
                QStringLiteral("რეპეტიტორის წესები და პირობები"), tutorBodyKa};
    return {role, QStringLiteral("Student Terms & Conditions"), studentBody,
            QStringLiteral("სტუდენტის წესები და პირობები"), studentBodyKa};
}

RegistrationAgreement RegistrationAgreement::fromDoc(const QString& role, const std::optional<cloud::ValueMap>& data)
{
    const RegistrationAgreement fallback = builtIn(role);
    const auto field = [&data](const char* key, const QString& fallbackValue) {
        const cloud::Value value = data ? data->value(QLatin1String(key)) : cloud::Value();
        const QString text = value.isString() ? value.toString().trimmed() : QString();
        return text.isEmpty() ? fallbackValue : text;
    };
    return {role, field("title", fallback._title), field("bodyHtml", fallback._bodyHtml),
            field("titleKa", fallback._titleKa), field("bodyHtmlKa", fallback._bodyHtmlKa)};
}

QString RegistrationAgreement::title(const QString& languageCode) const
{
    return languageCode == QLatin1String("ka") ? _titleKa : _title;
}

QString RegistrationAgreement::bodyHtml(const QString& languageCode) const
{
    return languageCode == QLatin1String("ka") ? _bodyHtmlKa : _bodyHtml;
}

QList<AgreementBlock> agreementBlocks(const QString& html)
{
    static const QRegularExpression listItem = tagPattern(QStringLiteral("<li\\b[^>]*>"));
    static const QRegularExpression heading = tagPattern(QStringLiteral("<h[1-4]\\b[^>]*>"));
    static const QRegularExpression blockEnd =
        tagPattern(QStringLiteral("</(?:p|li|div|blockquote|h[1-4]|ul|ol)\\s*>|<(?:br|hr)\\b[^>]*>"));
    static const QRegularExpression blockStart = tagPattern(QStringLiteral("<(?:p|div|blockquote|ul|ol)\\b[^>]*>"));
    static const QRegularExpression anyTag(QStringLiteral("<[^>]*>"));
    static const QRegularExpression nbsp = tagPattern(QStringLiteral("&nbsp;"));

    QString text = html;
    text.replace(listItem, u'\n' + bulletMarker);
    text.replace(heading, u'\n' + headingMarker);
    text.replace(blockEnd, QStringLiteral("\n"));
    text.replace(blockStart, QStringLiteral("\n"));
    text.remove(anyTag);
    text.replace(nbsp, QStringLiteral(" "));
    text.replace(QLatin1String("&amp;"), QLatin1String("&"));
    text.replace(QLatin1String("&lt;"), QLatin1String("<"));
    text.replace(QLatin1String("&gt;"), QLatin1String(">"));
    text.replace(QLatin1String("&quot;"), QLatin1String("\""));
    text.replace(QLatin1String("&#39;"), QLatin1String("'"));

    QList<AgreementBlock> blocks;
    for (const QString& rawLine : text.split(u'\n')) {
        const QString line = rawLine.trimmed();
        AgreementBlock block{QStringLiteral("para"), line};
        if (line.startsWith(bulletMarker))
            block = {QStringLiteral("bullet"), line.mid(bulletMarker.size()).trimmed()};
        else if (line.startsWith(headingMarker))
            block = {QStringLiteral("heading"), line.mid(headingMarker.size()).trimmed()};
        if (!block.text.isEmpty())
            blocks << block;
    }
    return blocks;
}
