// The Song Library's banners: the desk link paused, the desk not answering, the desk's errors.

#include "library/ui/library_screen.h"

#include "console/console_link.h"
#include "desk/desk_sync.h"
#include "theme/ui/desk_button.h"
#include "theme/ui/eliding_label.h"
#include "theme/ui/fonts.h"
#include "theme/ui/palette.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace {

// A full-width box with an icon or dot, its text and a button at its right end.
class Banner final : public QFrame {
public:
    // The banner owns the layout made here; m_layout keeps it with its own type, so the builders
    // below can append through row() without casting what QWidget::layout() returns.
    Banner(const QString &key, QRgb accent, QWidget *parent = nullptr) : QFrame(parent), m_accent(accent)
    {
        setObjectName(key);
        auto *layout = new QHBoxLayout(this);
        layout->setContentsMargins(14, 10, 10, 10);
        layout->setSpacing(12);
        m_layout = layout;
    }
    QHBoxLayout *row() const { return m_layout; }

protected:
    // Painted in place of QFrame's own frame: one accent gives both the border, at 55% opacity,
    // and the fill, at 10%, so a banner's colour is chosen by a single constructor argument.
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(Palette::withOpacity(m_accent, 0.55), 1));
        painter.setBrush(Palette::withOpacity(m_accent, 0.10));
        // The half-pixel inset centres the 1-pixel border on pixel middles. Without it the
        // antialiased line would straddle two pixel rows and lose its outer half at the widget's
        // edge.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    }

private:
    QRgb m_accent;
    QHBoxLayout *m_layout;
};

// A small glyph before a banner's text: the pause bars or a dot.
class Glyph final : public QWidget {
public:
    // The size is fixed because paintEvent() draws at fixed coordinates inside these 14 × 14
    // pixels.
    Glyph(bool pause, QRgb color) : m_pause(pause), m_color(color) { setFixedSize(14, 14); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(m_color));
        if (m_pause) {
            // The bars cover x 2 to 5.5 and 8.5 to 12, which leaves 2 pixels at either side and a
            // gap of 3 between them.
            painter.drawRoundedRect(QRectF(2, 1, 3.5, 12), 1, 1);
            painter.drawRoundedRect(QRectF(8.5, 1, 3.5, 12), 1, 1);
        } else {
            painter.drawEllipse(QPointF(7, 7), 4, 4);
        }
    }

private:
    bool m_pause;
    QRgb m_color;
};

} // namespace

// The banner is made without a parent, so the caller has to put it in a layout or give it one. The
// text is fixed, hence only the banner itself is kept in a member.
QWidget *LibraryScreen::buildPausedBanner()
{
    auto *banner = new Banner(QStringLiteral("library-paused-banner"), Palette::amber);
    banner->row()->addWidget(new Glyph(true, Palette::amber), 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(plainLabel(QStringLiteral("Desk link paused"), uiFont(14, QFont::Bold), QColor(Palette::text)));
    QLabel *body = plainLabel(QStringLiteral("Changes stay in the app and nothing goes to the desk. When you turn it "
                                             "back on, anything that differs is listed for you to choose."),
                              uiFont(13), QColor(Palette::bodyText));
    body->setWordWrap(true);
    texts->addWidget(body);
    banner->row()->addLayout(texts, 1);
    auto *resume = new DeskButton(
        QStringLiteral("Turn on"), [this] { m_link.resume(); }, ButtonKind::primary, 13);
    resume->setObjectName(QStringLiteral("library-resume"));
    banner->row()->addWidget(resume, 0, Qt::AlignVCenter);
    m_pausedBanner = banner;
    return banner;
}

// The desk not answering or not set up, with the way to the Console.
QWidget *LibraryScreen::buildDeskBanner()
{
    auto *banner = new Banner(QStringLiteral("library-desk-banner"), Palette::amber);
    banner->row()->addWidget(new Glyph(false, Palette::amber), 0, Qt::AlignVCenter);
    // Starts empty and is kept in a member, because this banner covers more than one state and its
    // wording is set apart from its building.
    m_deskBannerText = plainLabel(QString(), uiFont(13), QColor(Palette::bodyText));
    m_deskBannerText->setWordWrap(true);
    banner->row()->addWidget(m_deskBannerText, 1);
    auto *console = new DeskButton(
        QStringLiteral("Console"),
        [this] {
            // Looked up at the press and not when the banner is built, so the handler can be set
            // later; while it is empty the button does nothing.
            if (onOpenConsole)
                onOpenConsole();
        },
        ButtonKind::neutral, 13);
    console->setObjectName(QStringLiteral("library-open-console"));
    banner->row()->addWidget(console, 0, Qt::AlignVCenter);
    m_deskBanner = banner;
    return banner;
}

QWidget *LibraryScreen::buildErrorBanner()
{
    auto *banner = new Banner(QStringLiteral("library-error-banner"), Palette::red);
    // The newest errors, one line each, so the banner never grows over the table however many the desk sends.
    auto *lines = new QVBoxLayout;
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(2);
    for (int i = 0; i < shownDeskErrors; ++i) {
        auto *line = new ElidingLabel;
        line->setObjectName(QStringLiteral("library-error-%1").arg(i));
        line->setFont(uiFont(13));
        line->setColor(QColor(Palette::text));
        lines->addWidget(line);
        // Appended in order, so position i in m_errorLines is the label named library-error-i.
        // Building the banner a second time would add another set behind the first.
        m_errorLines << line;
    }
    // Kept out of m_errorLines, so that this builder puts error lines and nothing else in that
    // list.
    m_errorsNotShown = new ElidingLabel;
    m_errorsNotShown->setObjectName(QStringLiteral("library-errors-not-shown"));
    m_errorsNotShown->setFont(uiFont(12));
    m_errorsNotShown->setColor(QColor(Palette::greyText));
    lines->addWidget(m_errorsNotShown);
    banner->row()->addLayout(lines, 1);
    auto *dismiss = new DeskButton(
        QStringLiteral("Dismiss"),
        [this] {
            // Cleared first, so that refresh() runs with the errors already gone.
            m_sync.clearDeskErrors();
            refresh();
        },
        ButtonKind::neutral, 13);
    dismiss->setObjectName(QStringLiteral("library-dismiss-errors"));
    banner->row()->addWidget(dismiss, 0, Qt::AlignVCenter);
    m_errorBanner = banner;
    return banner;
}
