#pragma once

#include <QList>
#include <QWidget>

// The layout of a page header, taking the full width: the title and the group of controls stand at opposite ends
// of one row, at least 16 px apart; when they do not fit, the group moves to a row of its own 12 px below, where
// its controls wrap onto further rows. Within the group the controls are 8 px apart (8 px between rows), centred
// vertically on each row. The header takes ownership of the title and the controls.
//
// A subtitle, when given, stands 2 px under the title: under the whole row while the group shares it, so a long
// subtitle never decides where the group goes. A title that may shorten itself (setTitleShrinksTo) gives way
// before the group wraps, so a control that comes and goes does not drop the page below the header.
//
//   auto *header = new HeaderWrap(plainLabel(show->name, uiFont(22, QFont::DemiBold)), {showMode, more});
class HeaderWrap final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY(HeaderWrap)

public:
    HeaderWrap(QWidget *title, const QList<QWidget *> &controls, QWidget *parent = nullptr);
    HeaderWrap(QWidget *title, QWidget *subtitle, const QList<QWidget *> &controls, QWidget *parent = nullptr);

    // The title keeps the row with the group while it has at least this width (or its whole width, if less).
    void setTitleShrinksTo(int width);
    // While the group stands on rows of its own, its last control stays at the right end of the title's row when the
    // title (down to what it shrinks to) leaves it room there (the bar's main action keeps its corner; the rest go
    // below it, at the right).
    void setLastStaysBesideTitle(bool stays);
    // A control that comes and goes counts with this width where the header decides between one row and more, shown
    // or not: its coming never drops what is below the header, nor moves the bar's main action.
    void setRoomKeptFor(QWidget *control, int width);

    [[nodiscard]] QWidget *title() const { return m_title; }
    [[nodiscard]] const QList<QWidget *> &controls() const { return m_controls; }
    // Whether the group stands on a row of its own at the present width.
    [[nodiscard]] bool isWrapped() const;

    static constexpr int titleGap = 16;
    static constexpr int rowGap = 12;
    static constexpr int controlSpacing = 8;
    static constexpr int subtitleGap = 2;

private:
    QWidget *m_title;
    QList<QWidget *> m_controls;
};
