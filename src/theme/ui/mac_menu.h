#pragma once

#include <QFrame>
#include <QList>
#include <QPointer>
#include <QString>
#include <QVariant>

#include <functional>
#include <optional>
#include <variant>

// The entries of a popup menu, as plain descriptions that a screen builds anew each time a menu opens:
//
//   QList<MacMenuEntry> entries{
//       MacMenuHeader{QStringLiteral("Sort by")},
//       MacMenuItem{QVariant::fromValue(LibrarySort::name), QStringLiteral("Song"), true, sort == LibrarySort::name},
//       MacMenuDivider{},
//       MacMenuItem{QStringLiteral("delete"), QStringLiteral("Delete…"), canDelete, false, true},
//   };

// An entry carrying a value: a 22 px row with a column for a check mark and the label in 13 pt on one line, cut
// with an ellipsis. An entry that is not enabled is grey at 55 % and cannot be chosen: a click on it leaves the
// menu open. A destructive entry's label is red. The tooltip, when given, shows over the row (the whole of a name
// the label shortens).
struct MacMenuItem {
    QVariant value;
    QString label;
    bool enabled = true;
    bool checked = false;
    bool destructive = false;
    QString toolTip;
};

// A name (a song's, a library's) as an entry's label shows it: cut with an ellipsis to at most menuNameWidth in
// the entries' face, so a long name never makes the menu as wide as the window.
inline constexpr int menuNameWidth = 240;
[[nodiscard]] QString menuName(const QString &name);
// An entry whose label is the pattern with the name for its %1 ("Delete %1…"), the name cut as menuName cuts it
// and then the whole label in the tooltip.
[[nodiscard]] MacMenuItem namedMenuItem(const QVariant &value, const QString &pattern, const QString &name);

// A heading: grey 11 pt semi-bold, in line with the entries' labels; cannot be chosen.
struct MacMenuHeader {
    QString text;
};

// A separator: a 1 px line in an 11 px row; cannot be chosen.
struct MacMenuDivider {};

using MacMenuEntry = std::variant<MacMenuItem, MacMenuHeader, MacMenuDivider>;

// What a menu closed with: the chosen entry's value, or none when it was closed without a choice.
using MacMenuAnswer = std::function<void(std::optional<QVariant> value)>;

// The popup that shows a list of entries. It closes on a choice, on Esc and on a click outside it. Keys: Up and
// Down move between the entries that can be chosen, Return or Enter chooses.
//
//   MacMenu::popup(globalPos, entries, this, [this](std::optional<QVariant> value) { … });
//
// The answer is called once when the menu closes, after the popup has gone; it is dropped when context is
// destroyed first. The menu's objectName is "mac-menu"; each entry row is a MacMenuRow named "menu-item" (an
// entry), "menu-header" or "menu-divider".
class MacMenu final : public QFrame {
    Q_OBJECT
    Q_DISABLE_COPY(MacMenu)

public:
    // Opens the menu with its top-left corner at globalPos (moved inside the screen when it would leave it).
    static MacMenu *popup(const QPoint &globalPos, const QList<MacMenuEntry> &entries, QObject *context,
                          MacMenuAnswer answer);

    // The menu open now, if any (tests, and screens that must not act under a menu).
    [[nodiscard]] static MacMenu *openMenu();

    // Closes the menu with the value (none: without a choice).
    void finish(std::optional<QVariant> value);

    [[nodiscard]] const QList<MacMenuEntry> &entries() const { return m_entries; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    MacMenu(const QList<MacMenuEntry> &entries, QObject *context, MacMenuAnswer answer);
    void moveHighlight(int step);

    QList<MacMenuEntry> m_entries;
    QPointer<QObject> m_context;
    bool m_hasContext = false;
    MacMenuAnswer m_answer;
    bool m_finished = false;
    int m_keyboardRow = -1;
};

// One row of a MacMenu. Only an entry row keeps state: hovered, set on pointer enter and cleared on exit, shown
// only on enabled entries (white label on the highlight blue).
class MacMenuRow final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY(MacMenuRow)

public:
    explicit MacMenuRow(MacMenuEntry entry, QWidget *parent = nullptr);

    [[nodiscard]] const MacMenuEntry &entry() const { return m_entry; }
    [[nodiscard]] bool isItem() const { return std::holds_alternative<MacMenuItem>(m_entry); }
    [[nodiscard]] bool canBeChosen() const;
    // The label (entries) or the text (headers); empty for a divider.
    [[nodiscard]] QString text() const;
    // The text as the row draws it at its present width: shortened with an ellipsis when it does not fit.
    [[nodiscard]] QString shownText() const;
    [[nodiscard]] bool isHovered() const { return m_hovered; }
    void setHovered(bool hovered);

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;

    static constexpr int rowHeight = 22;
    static constexpr int markColumn = 22;

signals:
    void chosen();

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    [[nodiscard]] QRect labelBox() const;

    MacMenuEntry m_entry;
    bool m_hovered = false;
};
