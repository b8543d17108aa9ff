/*
 * Blocks its parent widget while a run of songs is in progress and shows how far the run has come.
 * All state changes go through setProgress: the first value covers the parent and takes the focus,
 * later values only move the bar and the count, and an empty one hides the layer and hands the
 * focus back. The stored optional is also what showing() answers from, so progress and visibility
 * change together.
 */
#include "shell/ui/sending_overlay.h"

#include "theme/ui/fonts.h"
#include "theme/ui/palette.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QVBoxLayout>

SendingOverlay::SendingOverlay(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("sending-overlay"));
    setFocusPolicy(Qt::StrongFocus);
    // Every pointer event lands here and goes no further.
    setAttribute(Qt::WA_NoMousePropagation);
    // An explicit hide keeps the layer down when the parent is shown; otherwise it would appear
    // along with its siblings.
    hide();
}

void SendingOverlay::buildCard()
{
    m_card = new QWidget(this);
    m_card->setObjectName(QStringLiteral("sending-card"));
    m_card->setAttribute(Qt::WA_StyledBackground);
    m_card->setStyleSheet(QStringLiteral("#sending-card { background: %1; border: 1px solid %2; border-radius: 8px; }")
                              .arg(Palette::css(Palette::surface), Palette::css(Palette::controlBorder)));
    m_card->setFixedWidth(380);

    auto *heading = new QLabel(QStringLiteral("Making songs on the desk"), m_card);
    heading->setFont(uiFont(18, QFont::DemiBold));
    m_bar = new QProgressBar(m_card);
    m_bar->setObjectName(QStringLiteral("sending-progress"));
    m_bar->setTextVisible(false);
    m_bar->setFixedHeight(6);
    m_bar->setStyleSheet(QStringLiteral("QProgressBar { background: %1; border: none; border-radius: 3px; }"
                                        "QProgressBar::chunk { background: %2; border-radius: 3px; }")
                             .arg(Palette::css(Palette::neutralFill), Palette::css(Palette::amber)));
    m_count = new QLabel(m_card);
    m_count->setObjectName(QStringLiteral("sending-count"));
    m_count->setFont(uiFont(14));
    auto *advice = new QLabel(QStringLiteral("Leave the desk and the app until it's done."), m_card);
    advice->setFont(uiFont(13));
    QPalette grey = advice->palette();
    grey.setColor(QPalette::WindowText, QColor(Palette::greyText));
    advice->setPalette(grey);
    advice->setWordWrap(true);

    auto *layout = new QVBoxLayout(m_card);
    layout->setContentsMargins(24, 20, 24, 20);
    layout->setSpacing(12);
    layout->addWidget(heading);
    layout->addWidget(m_bar);
    layout->addWidget(m_count);
    layout->addWidget(advice);

    auto *outer = new QVBoxLayout(this);
    outer->addStretch();
    outer->addWidget(m_card, 0, Qt::AlignHCenter);
    outer->addStretch();
}

void SendingOverlay::setProgress(const std::optional<std::pair<int, int>> &progress)
{
    // Read before m_progress is overwritten, since showing() answers from it; the old answer tells
    // a start or an end from a mere update.
    const bool wasShowing = showing();
    m_progress = progress;
    if (!progress) {
        if (wasShowing) {
            hide();
            // The pointer is null when no widget was noted or the noted one was destroyed during
            // the run.
            if (m_focusBefore)
                m_focusBefore->setFocus(Qt::OtherFocusReason);
            m_focusBefore.clear();
        }
        return;
    }
    if (!m_card)
        buildCard();
    const auto [done, total] = *progress;
    if (total > 0) {
        m_bar->setRange(0, total);
        // The bar is kept within its range: done 7 with total 5 fills it at 5.
        m_bar->setValue(std::clamp(done, 0, total));
    } else {
        m_bar->setRange(0, 0); // indeterminate
    }
    m_count->setText(QStringLiteral("%1 of %2").arg(done).arg(total));
    if (!wasShowing) {
        QWidget *focused = QApplication::focusWidget();
        // Only a widget of the same window is noted, so the end of the run doesn't call the focus
        // to another window.
        m_focusBefore = focused && focused != this && window()->isAncestorOf(focused) ? focused : nullptr;
        setGeometry(parentWidget()->rect());
        raise();
        show();
        setFocus(Qt::OtherFocusReason);
    }
}

void SendingOverlay::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Palette::withOpacity(Palette::black, 0.6));
}

bool SendingOverlay::focusNextPrevChild(bool)
{
    return true; // Tab stays here: nothing under the overlay takes the focus
}

void SendingOverlay::keyPressEvent(QKeyEvent *event)
{
    // An ignored key event would pass on to the parent widget; accepting it ends it here.
    event->accept();
}

void SendingOverlay::keyReleaseEvent(QKeyEvent *event)
{
    event->accept();
}
