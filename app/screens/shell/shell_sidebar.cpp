#include "app/screens/shell/shell_sidebar.h"

#include "app/common/dropped_failures.h"
#include "app/theme/palette.h"
#include "app/theme/text_style.h"
#include "app/widgets/count_pill.h"
#include "app/widgets/hover_button.h"
#include "app/widgets/icon_hover_button.h"
#include "app/widgets/initials_avatar.h"
#include "app/widgets/keyboard_navigation.h"
#include "platform/i18n/translator.h"
#include "platform/system/assets.h"
#include "platform/system/settings.h"
#include "platform/system/url_launcher.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QRegularExpression>
#include <QSvgRenderer>
#include <QSvgWidget>
#include <QTextBoundaryFinder>
#include <QVBoxLayout>
#include <exception>

namespace {

namespace icon {
constexpr char32_t sidebarToggle = 0xE12A;
constexpr char32_t calendar = 0xE063;
constexpr char32_t messages = 0xE117;
constexpr char32_t groups = 0xE1A4;
constexpr char32_t payments = 0xE0AA;
constexpr char32_t tests = 0xE219;
constexpr char32_t students = 0xE234;
constexpr char32_t externalLink = 0xE04D;
constexpr char32_t notifications = 0xE059;
constexpr char32_t billing = 0xE0AA;
constexpr char32_t checkUpdates = 0xE145;
constexpr char32_t logout = 0xE10E;
}  // namespace icon

constexpr int sidePadding = 12;
constexpr int rowHeight = 40;
constexpr qreal rowRadius = 10;
constexpr int rowIconSize = 18;
constexpr int rowGap = 12;
constexpr int logoHeight = 30;

// One line of text cut with an ellipsis to the width it is given.
class ElidedLabel : public QLabel {
public:
    ElidedLabel(const QString& text, const TextStyle& style) : full(text)
    {
        setTextFormat(Qt::PlainText);  // names come from the user's profile
        style.applyTo(this);
        setText(text);
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    }

    QSize minimumSizeHint() const override { return {0, QLabel::minimumSizeHint().height()}; }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        setText(fontMetrics().elidedText(full, Qt::ElideRight, width()));
        QLabel::resizeEvent(event);
    }

private:
    QString full;
};

QHBoxLayout* rowLayout(QWidget* row)
{
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(sidePadding, 0, sidePadding, 0);
    layout->setSpacing(rowGap);
    return layout;
}

HoverButton* rowButton(QWidget* body, const QString& name, const QColor& background, std::function<void()> onTap)
{
    auto* button = new HoverButton(body);
    button->setObjectName(name);
    button->setColor(background);
    button->setRadius(rowRadius);
    button->setFixedHeight(rowHeight);
    button->setOnTap(std::move(onTap));
    return button;
}

struct NavRow {
    char32_t icon;
    QString label;
    bool selected = false;
    std::function<void()> onTap;
    QString pill;  // empty: no pill
    QColor background = Qt::transparent;
};

HoverButton* navRow(const QString& name, const NavRow& row)
{
    const QColor foreground = row.selected ? palette::brandDark : palette::secondaryText;
    auto* body = new QWidget;
    auto* layout = rowLayout(body);
    layout->addWidget(new IconGlyph(row.icon, rowIconSize, foreground));
    auto* label = new ElidedLabel(row.label, T::sans(14, row.selected ? 600 : 500, foreground));
    label->setObjectName(QStringLiteral("label"));
    layout->addWidget(label, 1);
    if (!row.pill.isEmpty())
        layout->addWidget(new CountPill(row.pill));
    return rowButton(body, name, row.selected ? palette::brandTint : row.background, row.onTap);
}

HoverButton* externalRow(const QString& name, char32_t rowIcon, const QString& label, std::function<void()> onTap)
{
    auto* body = new QWidget;
    auto* layout = rowLayout(body);
    layout->addWidget(new IconGlyph(rowIcon, rowIconSize, palette::secondaryText));
    auto* text = new ElidedLabel(label, T::sans(14, 500, palette::secondaryText));
    text->setObjectName(QStringLiteral("label"));
    layout->addWidget(text, 1);
    layout->addWidget(new IconGlyph(icon::externalLink, 14, palette::mutedText));
    return rowButton(body, name, Qt::transparent, std::move(onTap));
}

QString countText(int count) { return count >= 1 ? QString::number(count) : QString(); }

void switchLanguage()
{
    const QString next = i18n::Translator::instance().languageCode() == QLatin1String("ka") ? QStringLiteral("en")
                                                                                         : QStringLiteral("ka");
    try {
        i18n::Translator::instance().setLanguage(next);
    } catch (const std::exception&) {
        // A language whose file cannot be read leaves the program in the one it has.
        dropped::logFailure("Switching the language");
    }
}

HoverButton* languageSwitch()
{
    const bool georgian = i18n::Translator::instance().languageCode() == QLatin1String("ka");
    auto* label = new QLabel(georgian ? QStringLiteral("Eng") : QStringLiteral("ქარ"));
    label->setObjectName(QStringLiteral("label"));
    label->setAlignment(Qt::AlignCenter);
    T::sans(13, 600, palette::secondaryText).applyTo(label);
    auto* button = new HoverButton(label);
    button->setObjectName(QStringLiteral("languageSwitch"));
    button->setColor(palette::lightFill);
    button->setHoverColor(palette::lightBorder);
    button->setRadius(14);
    button->setPadding(QMargins(12, 0, 12, 0));
    button->setFixedHeight(28);
    button->setTooltipText(i18n::tr(QStringLiteral("shell.langSwitch")));
    button->setOnTap(switchLanguage);
    return button;
}

QWidget* brandLine()
{
    auto* line = new QWidget;
    auto* layout = new QHBoxLayout(line);
    layout->setContentsMargins(sidePadding, 0, 4, 0);
    auto* logo = new QSvgWidget(platform::assetsDir() + QStringLiteral("/images/logo-dark.svg"));
    logo->setAccessibleName(QStringLiteral("Mivora"));
    const QSize natural = logo->renderer()->defaultSize();
    logo->setFixedSize(natural.isEmpty() ? QSize(logoHeight, logoHeight)
                                         : QSize(natural.width() * logoHeight / natural.height(), logoHeight));
    layout->addWidget(logo);
    layout->addStretch();
    layout->addWidget(languageSwitch());
    return line;
}

QWidget* hintLine()
{
    auto* line = new QWidget;
    auto* layout = new QHBoxLayout(line);
    layout->setContentsMargins(sidePadding + 2, 6, sidePadding, 0);
    layout->setSpacing(6);
    layout->addWidget(new IconGlyph(icon::externalLink, 12, palette::mutedText));
    layout->addWidget(new ElidedLabel(i18n::tr(QStringLiteral("shell.opensOn")), T::sans(12, 400, palette::mutedText)),
                      1);
    return line;
}

QWidget* userCard(const ShellSidebarValues& values, std::function<void()> signOut)
{
    auto* card = new QWidget;
    card->setObjectName(QStringLiteral("userCard"));
    auto* layout = new QHBoxLayout(card);
    layout->setContentsMargins(sidePadding - 4, 10, 0, 2);
    layout->setSpacing(10);

    auto* avatar = new InitialsAvatar;
    avatar->setDiameter(36);
    avatar->setFontSize(14);
    avatar->setInitials(shell_sidebar::initials(values.displayName));
    avatar->setPhotoUrl(values.photoUrl);
    layout->addWidget(avatar);

    auto* names = new QVBoxLayout;
    names->setSpacing(1);
    auto* name = new ElidedLabel(values.displayName, T::sans(14, 600));
    name->setObjectName(QStringLiteral("displayName"));
    names->addWidget(name);
    auto* role = new QLabel(i18n::tr(values.tutor ? QStringLiteral("shell.roleTutor") : QStringLiteral("shell.roleStudent")));
    role->setObjectName(QStringLiteral("role"));
    T::sans(12, 400, palette::mutedText).applyTo(role);
    names->addWidget(role);
    layout->addLayout(names, 1);

    auto* logout = new IconHoverButton(icon::logout, std::move(signOut), 34, 18, palette::lightFill,
                                       i18n::tr(QStringLiteral("shell.logout")));
    logout->setObjectName(QStringLiteral("signOut"));
    layout->addWidget(logout);
    return card;
}

}  // namespace

namespace shell_sidebar {

QUrl webPageAddress(bool tutor, const QString& page)
{
    const QString origin = platform::Settings::instance().string(QStringLiteral("siteOrigin"));
    return QUrl(origin + (tutor ? QStringLiteral("/tutor/") : QStringLiteral("/student/")) + page);
}

void openWeb(bool tutor, const QString& page) { platform::openExternalUrl(webPageAddress(tutor, page)); }

QString initials(const QString& displayName)
{
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    const QStringList words = displayName.trimmed().split(blanks, Qt::SkipEmptyParts);
    if (words.isEmpty())
        return QStringLiteral("·");
    QString out;
    for (const QString& word : words.mid(0, 2)) {
        QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, word);
        const qsizetype end = graphemes.toNextBoundary();
        out += word.left(end > 0 ? end : word.size());
    }
    return out.toUpper();
}

}  // namespace shell_sidebar

ShellSidebar::ShellSidebar(ShellSidebarValues values, ShellSidebarActions actions, QWidget* parent)
    : QWidget(parent)
    , shown(std::move(values))
    , actions(std::move(actions))
    , frame(new QVBoxLayout(this))
{
    setFixedWidth(columnWidth);
    frame->setContentsMargins(0, 0, 0, 0);
    redraw();
}

void ShellSidebar::setValues(ShellSidebarValues values)
{
    if (values == shown && shownLanguage == i18n::Translator::instance().languageCode())
        return;
    shown = std::move(values);
    redraw();
}

void ShellSidebar::redraw()
{
    // A control may redraw the sidebar from its own tap, so the old content goes later.
    const QString focused = keyboard::focusedName(content);
    if (content) {
        content->hide();
        content->deleteLater();
    }
    shownLanguage = i18n::Translator::instance().languageCode();
    content = build();
    frame->addWidget(content);
    content->show();
    keyboard::refocus(content, focused);  // a row used from the keyboard keeps it
}

QWidget* ShellSidebar::build()
{
    auto* column = new QWidget(this);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(10, 8, 10, 12);
    layout->setSpacing(2);

    const auto selectPage = [select = actions.selectPage](const QString& page) {
        return [select, page] { select(page); };
    };
    const bool tutor = shown.tutor;
    const auto openWeb = [tutor](const QString& page) { return [tutor, page] { shell_sidebar::openWeb(tutor, page); }; };

    auto* hide = new IconHoverButton(icon::sidebarToggle, actions.hide, 30, 18, palette::lightFill,
                                     i18n::tr("shell.hideSidebar"));
    hide->setObjectName(QStringLiteral("hideSidebar"));
    layout->addWidget(hide, 0, Qt::AlignRight);
    layout->addWidget(brandLine());
    layout->addSpacing(18);

    layout->addWidget(navRow(QStringLiteral("nav.calendar"),
                             {icon::calendar, i18n::tr("shell.calendar"), shown.page == QLatin1String("calendar"),
                              selectPage(QStringLiteral("calendar"))}));
    layout->addWidget(navRow(QStringLiteral("nav.messages"),
                             {icon::messages, i18n::tr("shell.messages"), shown.page == QLatin1String("messages"),
                              selectPage(QStringLiteral("messages")), countText(shown.chatUnread)}));
    const auto webRow = [&](char32_t rowIcon, const char* key, const QString& page) {
        layout->addWidget(externalRow(QStringLiteral("web.") + page, rowIcon, i18n::tr(key), openWeb(page)));
    };
    webRow(icon::groups, "shell.groups", QStringLiteral("groups"));
    if (tutor) {
        webRow(icon::payments, "shell.payments", QStringLiteral("payments"));
        webRow(icon::tests, "shell.tests", QStringLiteral("tests"));
        webRow(icon::students, "shell.students", QStringLiteral("students"));
    } else {
        webRow(icon::tests, "shell.tests", QStringLiteral("tests"));
        webRow(icon::payments, "shell.payments", QStringLiteral("payments"));
    }
    layout->addWidget(hintLine());
    layout->addStretch(1);

    layout->addWidget(navRow(QStringLiteral("nav.notifications"),
                             {icon::notifications, i18n::tr("shell.notifications"), false, actions.flipPopover,
                              countText(shown.notificationUnread),
                              shown.popoverOpen ? palette::lightFill : QColor(Qt::transparent)}));
    layout->addWidget(navRow(QStringLiteral("nav.billing"),
                             {icon::billing, i18n::tr("shell.billing"), shown.page == QLatin1String("billing"),
                              selectPage(QStringLiteral("billing")), shown.planName}));
    layout->addWidget(navRow(QStringLiteral("nav.checkUpdates"),
                             {icon::checkUpdates, i18n::tr("shell.checkUpdates"), false, actions.checkUpdates}));

    auto* divider = new QWidget;
    divider->setFixedHeight(1);
    divider->setAutoFillBackground(true);
    QPalette line = divider->palette();
    line.setColor(QPalette::Window, palette::lightBorder);
    divider->setPalette(line);
    layout->addSpacing(8);
    layout->addWidget(divider);
    layout->addWidget(userCard(shown, actions.signOut));
    return column;
}

void ShellSidebar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette::white);
    painter.fillRect(QRect(width() - 1, 0, 1, height()), palette::lightBorder);
}
