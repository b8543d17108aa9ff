#pragma once

#include "theme/ui/palette.h"

#include <QColor>
#include <QFrame>

class QLabel;
class QVBoxLayout;

// A card of the Console page's settings column: surface fill, 10 px corners, and a 1 px frame whose colour says
// how things stand (green confirmed, amber needs attention, red paused, else the panel border).
class ConsoleCard : public QFrame {
    Q_OBJECT
    Q_DISABLE_COPY(ConsoleCard)

public:
    explicit ConsoleCard(QWidget *parent = nullptr);

    void setFrameColor(const QColor &color);
    [[nodiscard]] QColor frameColor() const { return m_frameColor; }
    [[nodiscard]] QVBoxLayout *body() const { return m_body; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_frameColor{Palette::panelBorder};
    QVBoxLayout *m_body = nullptr;
};

// Sets a label's text colour, leaving it alone when it already has it.
void setTextColor(QWidget *widget, const QColor &color);
// Sets a label's text only when it differs, so a refresh that changes nothing repaints nothing.
void setLabelText(QLabel *label, const QString &text);
