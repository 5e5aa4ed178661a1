#include "app/screens/auth/splash_screen.h"

#include "app/screens/auth/login_sheet.h"
#include "app/screens/auth/modal_sheet.h"
#include "app/screens/auth/register_sheet.h"
#include "app/screens/auth/sheet_chrome.h"
#include "app/screens/auth/slide_pager.h"
#include "app/theme/curves.h"
#include "app/theme/palette.h"
#include "app/theme/text_style.h"
#include "app/widgets/asset_picture.h"
#include "app/widgets/focus_ring.h"
#include "app/widgets/press_scale.h"
#include "platform/i18n/translator.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLinearGradient>
#include <QPainter>
#include <QPixmap>
#include <QRadialGradient>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace {

constexpr int columnMaxWidth = 420;

struct Slide {
    QString image;
    QString text;
    qreal scale;
};

const QString backgroundPicture = QStringLiteral("images/splash-bg.png");

QList<Slide> slides()
{
    return {
        {QStringLiteral("images/splash-eyes.png"), i18n::tr("auth.splash.slide1"), 0.78},
        {QStringLiteral("images/splash-video.png"), i18n::tr("auth.splash.slide2"), 0.92},
        {QStringLiteral("images/splash-arrow.png"), i18n::tr("auth.splash.slide3"), 1.0},
    };
}

// One page: a square picture box holding the picture (fitted, at the slide's scale, resting
// on the box's bottom centre), and the slide's text below it.
class SplashSlide : public QWidget {
public:
    explicit SplashSlide(const Slide& slide)
        : picture(slide.image), text(slide.text), scale(slide.scale), style(T::display(600, 24, palette::white, 1.3))
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);  // drags belong to the pager
    }

protected:
    // The wrapped text's height depends on the width alone, so it is measured when the width
    // changes: before the screen's first frame, while its pictures may still be decoding (the
    // first measure sets up the font), and not again in every frame of a slide being dragged.
    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        textHeight = QFontMetricsF(style.font)
                         .boundingRect(QRectF(0, 0, width(), 10000), Qt::AlignHCenter | Qt::TextWordWrap, text)
                         .height();
    }

    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        constexpr qreal gap = 20;
        const qreal box = qMax<qreal>(0, qMin<qreal>(width(), height() - textHeight - gap));
        const qreal top = (height() - box - gap - textHeight) / 2;
        const QRectF pictureBox((width() - box) / 2, top, box, box);

        if (const QPixmap& picture = this->picture.pixmap(); !picture.isNull()) {
            QSizeF fitted = QSizeF(picture.size()).scaled(pictureBox.size() * scale, Qt::KeepAspectRatio);
            const QRectF target(pictureBox.center().x() - fitted.width() / 2, pictureBox.bottom() - fitted.height(),
                                fitted.width(), fitted.height());
            painter.drawPixmap(target, picture, QRectF(picture.rect()));
        }
        painter.setFont(style.font);
        painter.setPen(style.color);
        painter.drawText(QRectF(0, pictureBox.bottom() + gap, width(), textHeight), Qt::AlignHCenter | Qt::TextWordWrap,
                         text);
    }

private:
    AssetPicture picture;
    QString text;
    qreal scale;
    TextStyle style;
    qreal textHeight = 0;
};

// A row of pills, one per slide: the active one wide and white, the others narrow and
// faded; both width and colour move over 300 ms.
class Dots : public QWidget {
public:
    Dots(int count, int active) : amounts(count, 0.0), from(count, 0.0), to(count, 0.0)
    {
        setFixedHeight(8);
        amounts[active] = to[active] = 1.0;
        move.setDuration(300);
        move.setEasingCurve(curves::easeOut());
        move.setStartValue(0.0);
        move.setEndValue(1.0);
        QObject::connect(&move, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
            const qreal t = value.toReal();
            for (int i = 0; i < amounts.size(); ++i)
                amounts[i] = from[i] + (to[i] - from[i]) * t;
            update();
        });
    }

    void setActive(int active)
    {
        from = amounts;
        for (int i = 0; i < to.size(); ++i)
            to[i] = i == active ? 1.0 : 0.0;
        move.stop();
        move.start();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        constexpr qreal narrow = 8, wide = 26, gap = 8;
        qreal total = gap * (amounts.size() - 1);
        for (qreal a : amounts)
            total += narrow + (wide - narrow) * a;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        qreal x = (width() - total) / 2;
        for (qreal a : amounts) {
            const qreal w = narrow + (wide - narrow) * a;
            QColor colour = palette::white;
            colour.setAlphaF(0.35 + 0.65 * a);
            painter.setBrush(colour);
            painter.drawRoundedRect(QRectF(x, 0, w, height()), height() / 2.0, height() / 2.0);
            x += w + gap;
        }
    }

private:
    QList<qreal> amounts, from, to;
    QVariantAnimation move;
};

// The painted face of a large welcome button: icon picture and label on a full-width fill.
class SplashButtonFace : public QWidget {
public:
    SplashButtonFace(QString label, const QString& icon, QColor background, QColor foreground)
        : label(std::move(label)), icon(icon), background(background), foreground(foreground),
          style(T::sans(17, 600, foreground))
    {
        setFixedHeight(56);
    }

protected:
    // The label as it fits the width, set up before the first frame as the slides' texts are.
    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        const QFontMetricsF metrics(style.font);
        shown = metrics.elidedText(label, Qt::ElideRight, width() - 40 - iconPart());
        shownWidth = metrics.horizontalAdvance(shown);
    }

    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.setPen(Qt::NoPen);
        painter.setBrush(background);
        painter.drawRoundedRect(QRectF(rect()), 16, 16);
        qreal x = (width() - iconPart() - shownWidth) / 2;
        if (const QPixmap& icon = this->icon.pixmap(); !icon.isNull()) {
            painter.drawPixmap(QRectF(x, (height() - iconSize) / 2, iconSize, iconSize), icon, QRectF(icon.rect()));
            x += iconPart();
        }
        painter.setFont(style.font);
        painter.setPen(foreground);
        painter.drawText(QRectF(x, 0, width() - x, height()), Qt::AlignLeft | Qt::AlignVCenter, shown);
    }

private:
    static constexpr qreal iconSize = 22, iconGap = 10;

    qreal iconPart() const { return icon.pixmap().isNull() ? 0 : iconSize + iconGap; }

    QString label;
    AssetPicture icon;
    QColor background, foreground;
    TextStyle style;
    QString shown;
    qreal shownWidth = 0;
};

PressScale* splashButton(const QString& name, const QString& label, const QString& icon, QColor background,
                         QColor foreground, std::function<void()> onTap)
{
    auto* button = new PressScale(new SplashButtonFace(label, icon, background, foreground));
    button->setObjectName(name);
    button->setOnTap(std::move(onTap));
    // The blue ring would vanish between a white button and the blue ground.
    if (background == palette::white)
        FocusRing::of(button)->setInnerColor(palette::ink);
    return button;
}

}  // namespace

SplashScreen::SplashScreen(const MivoraDesktopApp& app, GoFn go, QWidget* parent)
    : QWidget(parent)
    , app(app)
    , go(std::move(go))
    , pager(new SlidePager)
    , background(backgroundPicture)
{
    const QList<Slide> all = slides();
    for (const Slide& slide : all)
        pager->addPage(new SplashSlide(slide));
    auto* dots = new Dots(all.size(), _slideIndex);
    connect(pager, &SlidePager::pageSettled, this, [this, dots](int index) {
        _slideIndex = index;
        dots->setActive(index);
    });

    auto* column = new QVBoxLayout;
    column->setContentsMargins(0, 28, 0, 32);
    column->setSpacing(0);
    column->addWidget(pager, 1);
    column->addSpacing(20);
    column->addWidget(dots);
    column->addSpacing(28);
    column->addWidget(splashButton(QStringLiteral("login"), i18n::tr("auth.splash.login"),
                                   QStringLiteral("images/splash-ic-login.png"), palette::white, palette::brand,
                                   [this] { openLogin(); }));
    column->addSpacing(12);
    column->addWidget(splashButton(QStringLiteral("register"), i18n::tr("auth.splash.register"),
                                   QStringLiteral("images/splash-ic-register.png"), palette::brand, palette::white,
                                   [this] { openRegister(); }));

    auto* holder = new QWidget;
    holder->setLayout(column);
    holder->setMaximumWidth(columnMaxWidth);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(24, 0, 24, 0);
    row->addWidget(holder);
}

void SplashScreen::decodePicturesAhead() { AssetPicture::decodeAhead({backgroundPicture, slides().first().image}); }

ModalSheet* SplashScreen::openLogin() { return _openSheet(new LoginSheet(app.auth, go)); }

ModalSheet* SplashScreen::openRegister() { return _openSheet(new RegisterSheet(app.auth, go)); }

ModalSheet* SplashScreen::_openSheet(QWidget* sheet) { return ModalSheet::present(this, sheet); }

void SplashScreen::keyPressEvent(QKeyEvent* event)
{
    const int step = event->key() == Qt::Key_Right ? 1 : event->key() == Qt::Key_Left ? -1 : 0;
    if (step == 0 || event->modifiers() != Qt::NoModifier || findChild<ModalSheet*>(QString(), Qt::FindDirectChildrenOnly)) {
        QWidget::keyPressEvent(event);
        return;
    }
    pager->turn(layoutDirection() == Qt::RightToLeft ? -step : step);
    event->accept();
}

void SplashScreen::paintEvent(QPaintEvent*)
{
    // Once the welcome screen is on show, and before the user can reach a button.
    if (!greetingPrepared) {
        greetingPrepared = true;
        QTimer::singleShot(0, this, [] { prepareSheetGreeting(); });
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QLinearGradient gradient(0, 0, 0, height());
    gradient.setColorAt(0, palette::brandDark);
    gradient.setColorAt(1, palette::brand);
    painter.fillRect(rect(), gradient);

    if (const QPixmap& background = this->background.pixmap(); !background.isNull()) {
        const QSizeF covering = QSizeF(background.size()).scaled(size(), Qt::KeepAspectRatioByExpanding);
        painter.drawPixmap(QRectF(QPointF((width() - covering.width()) / 2, (height() - covering.height()) / 2), covering),
                           background, QRectF(background.rect()));
    }

    QRadialGradient glow(QPointF(width() / 2.0, 0), qMax(width(), height()) * 0.6);
    glow.setColorAt(0, QColor(255, 255, 255, 56));
    glow.setColorAt(1, QColor(255, 255, 255, 0));
    painter.fillRect(rect(), glow);
}
