#include "support/screens.h"

#include "theme/ui/palette.h"

#include "support/test_helpers.h"

#include <QElapsedTimer>
#include <QEvent>
#include <QImage>
#include <QLineEdit>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScreen>
#include <QTextBlock>
#include <QTextEdit>
#include <QTextLayout>
#include <QTextLine>

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

namespace {

// What the check needs of a field: where its text lies, asked of the field's own hit test and of a layout of the
// same text, never of the rectangle the field reports for its cursor (which is what is checked).
struct Probe {
    QWidget *painted = nullptr; // the widget the text and the cursor are painted into
    int lineTop = 0;            // the cursor's line, in the painted widget
    int lineHeight = 0;
    int inset = 0;                          // columns at either side the cursor is not looked for in (a border)
    std::function<int(int x)> positionAt;   // the text position the field puts the cursor at for a click at x
    std::function<qreal(int)> layoutX;      // a position's x in the text's own layout
    int position = 0;                       // where typing goes now
    std::shared_ptr<QTextLayout> ownLayout; // keeps the one-line layout alive
};

std::optional<Probe> probeOf(QWidget *field)
{
    Probe probe;
    if (auto *edit = qobject_cast<QLineEdit *>(field)) {
        if (edit->displayText().isEmpty() || edit->hasSelectedText())
            return std::nullopt;
        const QRect line = edit->inputMethodQuery(Qt::ImCursorRectangle).toRect();
        probe.painted = edit;
        probe.lineTop = line.top();
        probe.lineHeight = line.height();
        probe.inset = 2; // the field's outline, amber while focused
        const int middle = line.center().y();
        probe.positionAt = [edit, middle](int x) { return edit->cursorPositionAt(QPoint(x, middle)); };
        probe.ownLayout = std::make_shared<QTextLayout>(edit->displayText(), edit->font());
        probe.ownLayout->beginLayout();
        QTextLine only = probe.ownLayout->createLine();
        probe.ownLayout->endLayout();
        probe.layoutX = [only](int position) { return only.cursorToX(position); };
        probe.position = edit->cursorPosition();
        return probe;
    }
    auto multiLine = [&probe](auto *edit) -> std::optional<Probe> {
        const QTextCursor cursor = edit->textCursor();
        if (cursor.hasSelection() || cursor.block().text().isEmpty())
            return std::nullopt;
        const QTextBlock block = cursor.block();
        const QTextLine line = block.layout()->lineForTextPosition(cursor.positionInBlock());
        if (!line.isValid())
            return std::nullopt;
        const QRect box = edit->cursorRect();
        probe.painted = edit->viewport();
        probe.lineTop = box.top();
        probe.lineHeight = box.height();
        const int middle = box.center().y();
        const int first = line.textStart();
        const int last = line.textStart() + line.textLength();
        probe.positionAt = [edit, middle, block, first, last](int x) {
            return qBound(first, edit->cursorForPosition(QPoint(x, middle)).position() - block.position(), last);
        };
        probe.layoutX = [line](int position) { return line.cursorToX(position); };
        probe.position = cursor.positionInBlock();
        return probe;
    };
    if (auto *plain = qobject_cast<QPlainTextEdit *>(field))
        return multiLine(plain);
    if (auto *rich = qobject_cast<QTextEdit *>(field))
        return multiLine(rich);
    return std::nullopt;
}

// The columns, in logical pixels, of each amber bar on the cursor's line of a picture of the painted widget:
// [left, right), from the left.
std::vector<std::pair<qreal, qreal>> cursorBars(const Probe &probe, const QImage &image, qreal scale)
{
    const QRgb amber = QColor(Palette::amber).rgb();
    const int top = qMax(0, int(std::floor(probe.lineTop * scale)));
    const int bottom = qMin(image.height(), int(std::ceil((probe.lineTop + probe.lineHeight) * scale)));
    const int needed = qMax(1, (bottom - top) / 2);
    const int inset = int(std::ceil(probe.inset * scale));
    std::vector<std::pair<qreal, qreal>> bars;
    int runStart = -1;
    for (int x = inset; x < image.width() - inset; ++x) {
        int count = 0;
        for (int y = top; y < bottom; ++y)
            count += image.pixel(x, y) == amber ? 1 : 0;
        const bool bar = count >= needed;
        if (bar && runStart < 0)
            runStart = x;
        if (!bar && runStart >= 0) {
            bars.emplace_back(runStart / scale, x / scale);
            runStart = -1;
        }
    }
    if (runStart >= 0)
        bars.emplace_back(runStart / scale, (image.width() - inset) / scale);
    return bars;
}

// The widget drawn afresh at the scale.
QImage rendered(const Probe &probe, qreal scale)
{
    QPixmap pixmap(probe.painted->size() * scale);
    pixmap.setDevicePixelRatio(scale);
    pixmap.fill(Qt::transparent);
    probe.painted->render(&pixmap);
    return pixmap.toImage();
}

// Counts the paints of one widget.
class PaintCount final : public QObject {
public:
    explicit PaintCount(QWidget *widget) : m_widget(widget) { widget->installEventFilter(this); }
    ~PaintCount() override
    {
        if (m_widget)
            m_widget->removeEventFilter(this);
    }
    PaintCount(const PaintCount &) = delete;
    PaintCount &operator=(const PaintCount &) = delete;

    int paints = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }

private:
    QPointer<QWidget> m_widget;
};

} // namespace

void settlePaints(QWidget *painted, int quietMs)
{
    PaintCount count(painted);
    QElapsedTimer quiet;
    quiet.start();
    int seen = -1;
    pumpUntil(
        [&] {
            if (count.paints != seen) {
                seen = count.paints;
                quiet.restart();
            }
            return quiet.elapsed() >= quietMs;
        },
        5000);
}

namespace {

// What the screen shows of the widget: the window's own pixels, left from every repaint, never drawn afresh.
QImage onScreen(const Probe &probe)
{
    QWidget *window = probe.painted->window();
    const QPoint at = probe.painted->mapTo(window, QPoint(0, 0));
    QScreen *screen = window->screen();
    return screen->grabWindow(window->winId(), at.x(), at.y(), probe.painted->width(), probe.painted->height())
        .toImage();
}

// Where typing goes, in the painted widget: the field's hit test turns from one position to the next halfway
// between them, which places the text's layout on the widget.
std::optional<qreal> insertionX(const Probe &probe)
{
    qreal shift = 0;
    int turns = 0;
    int previous = probe.positionAt(0);
    for (int x = 1; x < probe.painted->width(); ++x) {
        const int now = probe.positionAt(x);
        for (int k = previous; k < now; ++k) {
            // The turn from k to k + 1 lies in (x - 1, x].
            shift += (x - 0.5) - (probe.layoutX(k) + probe.layoutX(k + 1)) / 2;
            ++turns;
        }
        previous = now;
    }
    if (turns == 0)
        return std::nullopt;
    return probe.layoutX(probe.position) + shift / turns;
}

} // namespace

namespace {

std::optional<QString> cursorProblem(QWidget *field, bool shown, qreal scale)
{
    // A line edit works out how far its text scrolls as it paints: the field is asked where its text lies after a
    // paint.
    std::optional<Probe> probe = probeOf(field);
    if (!probe)
        return std::nullopt;
    if (shown) {
        settlePaints(probe->painted);
    } else {
        QPixmap warm(field->size());
        field->render(&warm);
    }
    probe = probeOf(field);
    if (!probe)
        return std::nullopt;
    const std::optional<qreal> insertion = insertionX(*probe);
    if (!insertion)
        return std::nullopt;
    const QImage image = shown ? onScreen(*probe) : rendered(*probe, scale);
    if (image.isNull())
        return QStringLiteral("has no picture on the screen");
    const std::vector<std::pair<qreal, qreal>> bars = cursorBars(*probe, image, scale);
    const QString where = shown ? QStringLiteral(" on the screen") : QStringLiteral(" at %1x").arg(scale);
    if (bars.empty())
        return QStringLiteral("shows no text cursor") + where;
    if (bars.size() > 1) {
        QStringList at;
        for (const auto &[left, right] : bars)
            at << QString::number((left + right) / 2, 'f', 1);
        return QStringLiteral("shows %1 text cursors, at x %2, typing goes at x %3")
                   .arg(bars.size())
                   .arg(at.join(QStringLiteral(", ")))
                   .arg(*insertion, 0, 'f', 1)
            + where;
    }
    const auto *bar = &bars.front();
    const qreal middle = (bar->first + bar->second) / 2;
    if (std::abs(middle - *insertion) > 1.0)
        return QStringLiteral("text cursor stands at x %1, %2 px from where typing goes (x %3, after %4 of \"%5\")")
                   .arg(middle, 0, 'f', 1)
                   .arg(middle - *insertion, 0, 'f', 1)
                   .arg(*insertion, 0, 'f', 1)
                   .arg(probe->position)
                   .arg(qobject_cast<QLineEdit *>(field) ? qobject_cast<QLineEdit *>(field)->displayText() : QString())
            + where;
    return std::nullopt;
}

} // namespace

std::optional<QString> textCursorProblem(QWidget *field, qreal scale)
{
    return cursorProblem(field, false, scale);
}

std::optional<QString> shownTextCursorProblem(QWidget *field)
{
    return cursorProblem(field, true, 1.0);
}
