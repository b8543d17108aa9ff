/*
 * Walks a live widget tree and turns each layout fault into a sentence that starts with the
 * widget's path. The walk hands labels, buttons and menu rows to their own text checks, then
 * compares geometry and descends; layoutProblems adds the focused field's cursor, and
 * expectGoodLayout turns the list into test failures. Geometry counts only once pending layout
 * requests have run, so settle comes before measuring or rendering. checkScreen strings these
 * steps together for the given size, for an open menu and for the widget's own minimum size.
 */
#include "support/screens.h"

#include "theme/ui/app_theme.h"
#include "theme/ui/contrast.h"
#include "theme/ui/desk_button.h"
#include "theme/ui/mac_menu.h"
#include "theme/ui/palette.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPixmap>
#include <QRadioButton>
#include <QScrollArea>
#include <QSet>
#include <QTextDocument>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

// Climbs from the widget to root, both included, with the class name standing in for a missing
// objectName: an unnamed QLabel in "header" under root "console" gives "console/header/QLabel". If
// root is not an ancestor, the path runs up to the topmost parent.
QString nameOf(const QWidget *widget, const QWidget *root)
{
    QStringList parts;
    for (const QWidget *w = widget; w; w = w->parentWidget()) {
        parts.prepend(w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : w->objectName());
        if (w == root)
            break;
    }
    return parts.join(u'/');
}

void settle()
{
    // Laying out a parent can resize children and post further layout requests, so one round may
    // leave nested layouts stale. The count is fixed: nothing here checks that the layout has come
    // to rest.
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QApplication::processEvents();
    }
}

// Widgets placed by the layout (and its nested layouts), which must not overlap.
void collectLaidOut(const QLayout *layout, QSet<const QWidget *> &widgets)
{
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem *item = layout->itemAt(i);
        if (QWidget *w = item->widget())
            widgets.insert(w);
        else if (const QLayout *inner = item->layout())
            collectLaidOut(inner, widgets);
    }
}

// Gives the text as a button paints it. The doubled ampersand is parked as \x01 first, or removing
// the single ones would take it too: "Rock && &Roll" becomes "Rock \x01 &Roll", then "Rock \x01
// Roll", then "Rock & Roll".
QString withoutMnemonic(QString text)
{
    text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    text.remove(u'&');
    text.replace(QStringLiteral("\x01"), QStringLiteral("&"));
    return text;
}

std::optional<QString> labelProblem(const QLabel *label)
{
    if (label->text().isEmpty() || label->property("elides").toBool())
        return std::nullopt;
    const QRect box = label->contentsRect();
    if (label->wordWrap()) {
        // Wrapped text takes whatever width it is given, so only the height it needs at the
        // current width can fall short.
        const int needed = label->heightForWidth(label->width());
        if (needed > label->height())
            return QStringLiteral("text needs %1 px of height, has %2: \"%3\"")
                .arg(needed)
                .arg(label->height())
                .arg(label->text());
        return std::nullopt;
    }
    // The size hint includes the label's margins, so its width is held against the whole label,
    // while the bare font height is held against the contents rectangle inside them.
    const QSize needed = label->sizeHint();
    if (needed.width() > label->width() || QFontMetrics(label->font()).height() > box.height())
        return QStringLiteral("text needs %1 × %2 px, has %3 × %4: \"%5\"")
            .arg(needed.width())
            .arg(QFontMetrics(label->font()).height())
            .arg(label->width())
            .arg(box.height())
            .arg(label->text());
    // Text cut before it was set fits its box, so the measurements above miss it; a longer tooltip
    // with the same beginning gives it away. "Run for…" with the tooltip "Run for the Hills" is
    // reported, since "Run for" starts the tooltip. A label ending in "…" without such a tooltip
    // passes.
    const QString full = label->toolTip();
    if (label->text().endsWith(QStringLiteral("…")) && full.size() > label->text().size()
        && full.startsWith(label->text().chopped(1)))
        return QStringLiteral("text is shortened: \"%1\"").arg(label->text());
    return std::nullopt;
}

std::optional<QString> buttonProblem(const QAbstractButton *button)
{
    if (button->text().isEmpty() || button->property("elides").toBool())
        return std::nullopt;
    int needed = 0;
    // These kinds are asked for their own size hint, which for a check box or radio button also
    // covers the indicator beside the text. Others are measured by their text plus 8 px: text 60
    // px wide needs 68, so a 66 px button is reported.
    if (qobject_cast<const DeskButton *>(button) || qobject_cast<const QCheckBox *>(button)
        || qobject_cast<const QRadioButton *>(button))
        needed = button->sizeHint().width();
    else
        needed = QFontMetrics(button->font()).horizontalAdvance(withoutMnemonic(button->text())) + 8;
    if (needed > button->width())
        return QStringLiteral("text needs %1 px, has %2: \"%3\"").arg(needed).arg(button->width()).arg(button->text());
    if (QFontMetrics(button->font()).height() > button->height())
        return QStringLiteral("text is taller than the button: \"%1\"").arg(button->text());
    return std::nullopt;
}

std::optional<QString> menuRowProblem(const MacMenuRow *row)
{
    if (row->text().isEmpty())
        return std::nullopt;
    const int needed = row->sizeHint().width();
    if (needed > row->width())
        return QStringLiteral("entry is shortened: \"%1\" needs %2 px, has %3")
            .arg(row->text(), QString::number(needed), QString::number(row->width()));
    // What the row paints, not only what it asks for: a width rounded down cuts the label by a fraction.
    if (row->shownText() != row->text())
        return QStringLiteral("entry is shortened: \"%1\" shows as \"%2\"").arg(row->text(), row->shownText());
    return std::nullopt;
}

// Widgets whose children are their own business (Qt's inner parts).
bool hasPrivateChildren(const QWidget *widget)
{
    // QScrollArea is itself a QAbstractScrollArea, so it has to be let through by name; its
    // content is a widget the screen supplied, and check descends into it.
    return qobject_cast<const QAbstractSpinBox *>(widget) || qobject_cast<const QComboBox *>(widget)
        || qobject_cast<const QLineEdit *>(widget)
        || (qobject_cast<const QAbstractScrollArea *>(widget) && !qobject_cast<const QScrollArea *>(widget));
}

// Appends the widget's own problems before those of its descendants, and calls itself only for
// visible children. The widget passed in is not tested for visibility, so the caller answers for
// that.
void check(QWidget *widget, QWidget *root, QStringList &problems)
{
    const QString name = nameOf(widget, root);
    if (const auto *label = qobject_cast<const QLabel *>(widget)) {
        if (auto problem = labelProblem(label))
            problems << name + QStringLiteral(": ") + *problem;
    }
    if (const auto *button = qobject_cast<const QAbstractButton *>(widget)) {
        if (auto problem = buttonProblem(button))
            problems << name + QStringLiteral(": ") + *problem;
    }
    if (const auto *row = qobject_cast<const MacMenuRow *>(widget)) {
        if (auto problem = menuRowProblem(row))
            problems << name + QStringLiteral(": ") + *problem;
    }
    if (const QLayout *layout = widget->layout()) {
        const QSize minimum = layout->totalMinimumSize();
        // Where height depends on width, as with wrapped labels, the plain minimum height does not
        // belong to the current width, so the layout is asked for the height it needs at exactly
        // this width.
        const int minimumHeight =
            layout->hasHeightForWidth() ? layout->totalHeightForWidth(widget->width()) : minimum.height();
        if (widget->width() < minimum.width() || widget->height() < minimumHeight)
            problems << name
                    + QStringLiteral(": squeezed to %1 × %2 px below its layout's minimum %3 × %4")
                          .arg(widget->width())
                          .arg(widget->height())
                          .arg(minimum.width())
                          .arg(minimumHeight);
    }
    // Stops only the descent: the text and layout checks above have already covered the widget
    // itself.
    if (hasPrivateChildren(widget))
        return;

    QList<QWidget *> children;
    const auto *scrollArea = qobject_cast<const QScrollArea *>(widget);
    if (scrollArea) {
        // Only the scrolled content: it may be larger than the viewport, but its own children must fit it. Without
        // a horizontal scroll bar, content wider than the viewport is cut on the right.
        const QWidget *content = scrollArea->widget();
        if (content && content->isVisible()) {
            if (scrollArea->horizontalScrollBarPolicy() == Qt::ScrollBarAlwaysOff
                && content->width() > scrollArea->viewport()->width())
                problems << nameOf(scrollArea->widget(), root)
                        + QStringLiteral(": is cut on the right (%1 px wide in a %2 px view that does not scroll "
                                         "sideways)")
                              .arg(content->width())
                              .arg(scrollArea->viewport()->width());
            check(scrollArea->widget(), root, problems);
        }
        // The viewport and scroll bars are left out, and the content's position is not held
        // against the viewport, since scrolling moves it outside by design.
        return;
    }
    // A child window has a position of its own on the screen, and a hidden child may never have
    // been laid out, so neither can be judged here. Names starting with "qt_" mark Qt's internal
    // helpers.
    for (QObject *object : widget->children()) {
        auto *child = qobject_cast<QWidget *>(object);
        if (child && !child->isWindow() && child->isVisible() && !child->objectName().startsWith(QStringLiteral("qt_")))
            children.append(child);
    }
    // A child's geometry is in its parent's coordinates, so it compares directly with rect(),
    // which starts at 0, 0. In a parent 200 px wide, a child at x 190 with a width of 20 is
    // reported.
    const QRect inside = widget->rect();
    for (QWidget *child : children) {
        if (!inside.contains(child->geometry()))
            problems << nameOf(child, root)
                    + QStringLiteral(": lies outside its parent (%1, %2, %3 × %4 in %5 × %6)")
                          .arg(child->x())
                          .arg(child->y())
                          .arg(child->width())
                          .arg(child->height())
                          .arg(inside.width())
                          .arg(inside.height());
    }
    // Only pairs in which both widgets belong to the layout are compared, so one placed by hand
    // over the others may cover them. Widgets that merely touch do not intersect: one spanning x 0
    // to 99 and the next starting at 100 pass.
    if (const QLayout *layout = widget->layout()) {
        QSet<const QWidget *> laidOut;
        collectLaidOut(layout, laidOut);
        for (int i = 0; i < children.size(); ++i) {
            for (int j = i + 1; j < children.size(); ++j) {
                if (!laidOut.contains(children[i]) || !laidOut.contains(children[j]))
                    continue;
                if (children[i]->geometry().intersects(children[j]->geometry()))
                    problems << nameOf(children[i], root) + QStringLiteral(" overlaps ") + nameOf(children[j], root);
            }
        }
    }
    for (QWidget *child : children)
        check(child, root, problems);
}

} // namespace

double strongestContrast(const QImage &image, const QRect &area, const QColor &against)
{
    // 1.0 is the ratio of a colour to itself, the lowest there is, so it is also the answer for an
    // area wholly outside the image.
    double strongest = 1.0;
    // The area counts in the image's own pixels, so for a picture drawn at scale 2 the caller has
    // to double widget coordinates. Clipping keeps pixelColor within valid positions.
    const QRect inside = area & image.rect();
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x)
            strongest = std::max(strongest, contrastRatio(image.pixelColor(x, y), against));
    }
    return strongest;
}

void useAppTheme()
{
    static bool applied = false;
    if (applied)
        return;
    applied = true;
    applyAppTheme(*qApp);
}

void showScreen(QWidget *widget, QSize size)
{
    useAppTheme();
    widget->resize(size);
    widget->show();
    settle();
}

QStringList layoutProblems(QWidget *widget)
{
    // The checks judge the program's look (its cursor, its fields), whichever test of the process ran first.
    useAppTheme();
    settle();
    QStringList problems;
    check(widget, widget, problems);
    // Focus belongs to the whole application, so it counts only when it lies on this widget or
    // below it; another window's field is not this screen's problem.
    QWidget *focus = QApplication::focusWidget();
    if (focus && focus->isVisible() && (focus == widget || widget->isAncestorOf(focus))) {
        if (const std::optional<QString> problem = textCursorProblem(focus))
            problems << nameOf(focus, widget) + QStringLiteral(": ") + *problem;
    }
    return problems;
}

void expectGoodLayout(QWidget *widget)
{
    // ADD_FAILURE does not end the test, so one run reports the full list.
    for (const QString &problem : layoutProblems(widget))
        ADD_FAILURE() << problem.toStdString();
}

void saveScreenshot(QWidget *widget, const QString &name, qreal scale)
{
    const QString folder = qEnvironmentVariable("BANDWING_SCREENSHOTS");
    if (folder.isEmpty())
        return;
    settle();
    if (!QDir().mkpath(folder)) {
        ADD_FAILURE() << "cannot make the screenshot folder " << folder.toStdString();
        return;
    }
    const QString path = QDir(folder).filePath(name + QStringLiteral(".png"));
    // The pixmap is sized in device pixels, and its ratio lets the widget go on drawing in its own
    // units: 1200 × 780 at scale 2 makes 2400 × 1560 pixels. The fill comes before render because
    // a new pixmap's contents are undefined.
    QPixmap picture(widget->size() * scale);
    picture.setDevicePixelRatio(scale);
    picture.fill(Qt::transparent);
    widget->render(&picture);
    if (!picture.save(path, "PNG"))
        ADD_FAILURE() << "cannot write " << path.toStdString();
}

void checkScreen(QWidget *widget, const QString &name, QSize size)
{
    showScreen(widget, size);
    // Qt does not let a widget become smaller than its minimum, so a size that differs after
    // showing means the screen needs more room. The checks still run at the size it took.
    if (widget->size() != size)
        ADD_FAILURE() << "needs " << widget->width() << " x " << widget->height() << " px, more than the "
                      << size.width() << " x " << size.height() << " it is shown at";
    {
        SCOPED_TRACE("at " + std::to_string(size.width()) + " x " + std::to_string(size.height()));
        expectGoodLayout(widget);
    }
    // A menu open over the screen is a window of its own; its entries must show whole too.
    if (MacMenu *menu = MacMenu::openMenu()) {
        SCOPED_TRACE("the open menu");
        expectGoodLayout(menu);
    }
    saveScreenshot(widget, name);
    // An unset minimum is 0 × 0 and counts as empty, as does one with only a width or only a
    // height, so the second pass needs both. It is skipped when the minimum equals the size
    // already checked.
    const QSize minimum = widget->minimumSize();
    if (!minimum.isEmpty() && minimum != size) {
        widget->resize(minimum);
        settle();
        SCOPED_TRACE("at its minimum " + std::to_string(minimum.width()) + " x " + std::to_string(minimum.height()));
        if (widget->size() != minimum)
            ADD_FAILURE() << "does not keep its minimum size";
        expectGoodLayout(widget);
        saveScreenshot(widget, name + QStringLiteral("-min"));
        // Puts the first size back, so a test that goes on with the widget finds it as it was
        // shown.
        widget->resize(size);
        settle();
    }
}
