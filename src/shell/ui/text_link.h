#pragma once

#include <QColor>
#include <QFont>
#include <QLabel>

#include <functional>

// A line of text that acts as a link: the hand cursor, and a click (press and release on it) runs onClick. It can
// be reached with Tab and followed with Enter or Space. The text is plain.
class TextLink final : public QLabel {
    Q_OBJECT
    Q_DISABLE_COPY(TextLink)

public:
    TextLink(const QString &text, const QFont &font, const QColor &color, QWidget *parent = nullptr);

    std::function<void()> onClick;

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    void follow();

    bool m_pressed = false;
};

// A widget that is a single click target for everything in it: the hand cursor, and a primary click anywhere on
// it runs onClick. Its children let the pointer through.
class ClickArea : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY(ClickArea)

public:
    explicit ClickArea(QWidget *parent = nullptr);

    std::function<void()> onClick;

    // Lets the pointer of every child through to this area (call after the children are made).
    void passPointerThrough();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    bool m_pressed = false;
};
