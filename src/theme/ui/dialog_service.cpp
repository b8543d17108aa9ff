#include "theme/ui/dialog_service.h"

#include "base/clock.h"
#include "theme/ui/palette.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <QRegularExpression>
#include <QShortcut>

#include <utility>

namespace {

constexpr int windowMargin = 16;

// The card's soft shadow: rounded boxes a little larger each time, lower than the card, as if raised above the
// page.
constexpr int shadowSteps = 6;
QRectF shadowBox(const QRectF &card, int step)
{
    return card.translated(0, 4).adjusted(-step * 1.5, -step, step * 1.5, step * 1.5);
}

// Where the shadow of a card of that place paints, its rounding included.
QRect shadowArea(const QRect &card)
{
    return shadowBox(QRectF(card), shadowSteps).toAlignedRect().adjusted(-1, -1, 1, 1);
}

// Covers the window under a dialog or flyout: dims it (or not), draws the card's shadow, and turns a click
// outside the card or Esc into closing without a value.
class Barrier final : public QWidget {
public:
    Barrier(QWidget *window, bool dimmed, std::function<void()> dismiss)
        : QWidget(window), m_dimmed(dimmed), m_dismiss(std::move(dismiss))
    {
        setObjectName(dimmed ? QStringLiteral("dialog-barrier") : QStringLiteral("flyout-barrier"));
        // It takes the keys when given them (Esc, Tab among the card's controls), never from a click: a click on
        // the card between its fields leaves the keys in the field being typed in.
        setFocusPolicy(Qt::TabFocus);
        setAttribute(Qt::WA_NoSystemBackground);
    }

    QWidget *card = nullptr;

protected:
    void paintEvent(QPaintEvent *event) override
    {
        QPainter painter(this);
        if (m_dimmed)
            painter.fillRect(rect(), QColor::fromRgba(DialogService::barrierColor));
        if (!card)
            return;
        // Under the card's opaque inside the shadow would not show: it is painted only around the card and under
        // its rounded corners, the rest being many times the area to blend.
        const QRect inside = card->geometry();
        constexpr int corner = 8;
        QRegion around = QRegion(shadowArea(inside)) & event->region();
        around -= QRegion(inside.adjusted(1, corner, -1, -corner));
        around -= QRegion(inside.adjusted(corner, 1, -corner, -1));
        if (around.isEmpty())
            return;
        painter.setClipRegion(around);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0, 0, 0, 16));
        for (int step = 1; step <= shadowSteps; ++step)
            painter.drawRoundedRect(shadowBox(QRectF(inside), step), corner + step, corner + step);
    }
    void mousePressEvent(QMouseEvent *event) override
    {
        event->accept();
        if (!card || !card->geometry().contains(event->position().toPoint()))
            dismissLater();
    }
    void keyPressEvent(QKeyEvent *event) override
    {
        if (event->key() == Qt::Key_Escape) {
            dismissLater();
            return;
        }
        event->accept();
    }
    // Tab stays among the card's controls.
    bool focusNextPrevChild(bool next) override
    {
        QList<QWidget *> chain;
        for (QWidget *widget : findChildren<QWidget *>()) {
            if (widget->isVisibleTo(this) && widget->isEnabled() && (widget->focusPolicy() & Qt::TabFocus))
                chain.append(widget);
        }
        if (chain.isEmpty())
            return true;
        const qsizetype at = chain.indexOf(QApplication::focusWidget());
        const qsizetype count = chain.size();
        const qsizetype to = at < 0 ? (next ? 0 : count - 1) : (at + (next ? 1 : count - 1)) % count;
        chain[to]->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
        return true;
    }

private:
    // The barrier is only hidden and deleted later, so this handler may close it.
    void dismissLater() { m_dismiss(); }

    bool m_dimmed;
    std::function<void()> m_dismiss;
};

QString keyOf(const DialogAction &action)
{
    if (!action.key.isEmpty())
        return action.key;
    QString slug = action.label.toLower();
    slug.replace(QRegularExpression(QStringLiteral("[^a-z0-9]+")), QStringLiteral("-"));
    while (slug.startsWith(u'-'))
        slug.remove(0, 1);
    while (slug.endsWith(u'-'))
        slug.chop(1);
    return QStringLiteral("dialog-") + slug;
}

AppDialog *ancestorDialog(QWidget *widget)
{
    for (QWidget *w = widget; w; w = w->parentWidget()) {
        if (auto *dialog = qobject_cast<AppDialog *>(w))
            return dialog;
    }
    return nullptr;
}

QWidget *firstFocusable(QWidget *card)
{
    // A text field first, so a dialog that asks for text can be typed into at once.
    for (QWidget *widget : card->findChildren<QWidget *>()) {
        if (widget->isVisibleTo(card) && widget->isEnabled() && widget->focusPolicy() == Qt::StrongFocus
            && widget->testAttribute(Qt::WA_InputMethodEnabled))
            return widget;
    }
    return nullptr;
}

} // namespace

DialogService::DialogService(QWidget *window) : QObject(window), m_window(window)
{
    setObjectName(QStringLiteral("dialog-service"));
    m_window->installEventFilter(this);
}

DialogService::~DialogService()
{
    if (!m_layers.empty())
        qApp->removeEventFilter(this);
    // The window and its barriers go with it; nobody is answered.
}

DialogService &DialogService::of(QWidget *widget)
{
    QWidget *window = widget->window();
    if (auto *service = window->findChild<DialogService *>(QString(), Qt::FindDirectChildrenOnly))
        return *service;
    return *new DialogService(window);
}

bool DialogService::isOpenOver(const QWidget *widget)
{
    if (!widget)
        return false;
    const auto *service = widget->window()->findChild<DialogService *>(QString(), Qt::FindDirectChildrenOnly);
    return service && service->isOpen();
}

void DialogService::open(QWidget *card, bool dimmed, Placement place, QObject *context,
                         std::function<void(std::optional<QVariant>)> done)
{
    auto *barrier = new Barrier(m_window, dimmed, [this, card] { close(card, std::nullopt); });
    barrier->card = card;
    card->setParent(barrier);
    if (m_layers.empty()) {
        QWidget *focused = QApplication::focusWidget();
        m_focusBefore = focused && focused->window() == m_window ? focused : nullptr;
        qApp->installEventFilter(this);
    }
    Layer layer;
    layer.barrier = barrier;
    layer.card = card;
    layer.place = std::move(place);
    layer.context = context;
    layer.hasContext = context != nullptr;
    layer.done = std::move(done);
    if (context)
        connect(context, &QObject::destroyed, this, &DialogService::contextGone);
    m_layers.push_back(std::move(layer));
    card->installEventFilter(this); // a card whose content grows or shrinks is placed again
    placeLayers();
    barrier->show();
    barrier->raise();
    card->show();
    if (QWidget *field = firstFocusable(card))
        field->setFocus(Qt::PopupFocusReason);
    else
        barrier->setFocus(Qt::PopupFocusReason);
}

void DialogService::close(QWidget *card, std::optional<QVariant> value)
{
    const auto it = std::find_if(m_layers.begin(), m_layers.end(), [card](const Layer &l) { return l.card == card; });
    if (it == m_layers.end())
        return;
    Layer layer = std::move(*it);
    m_layers.erase(it);
    if (m_layers.empty())
        qApp->removeEventFilter(this);
    // The keyboard moves on before the barrier hides: a barrier hidden with the focus hands it to a control of
    // its own card, hidden with it, and keys then reach nothing.
    if (!m_layers.empty() && m_layers.back().barrier) {
        QWidget *top = m_layers.back().barrier;
        if (QWidget *field = firstFocusable(m_layers.back().card))
            field->setFocus(Qt::PopupFocusReason);
        else
            top->setFocus(Qt::PopupFocusReason);
    } else if (m_layers.empty()) {
        const QPointer<QWidget> before = std::exchange(m_focusBefore, nullptr);
        QWidget *focused = QApplication::focusWidget();
        if (before && before->isVisible() && before->isEnabled() && before->window() == m_window)
            before->setFocus(Qt::PopupFocusReason);
        else if (focused && layer.barrier && (focused == layer.barrier || layer.barrier->isAncestorOf(focused)))
            focused->clearFocus();
    }
    if (layer.barrier) {
        layer.barrier->hide();
        layer.barrier->deleteLater();
    }
    const bool contextGone = layer.hasContext && !layer.context;
    const QPointer<DialogService> alive(this);
    if (layer.done && !contextGone)
        layer.done(std::move(value));
    if (alive)
        emit closed();
}

void DialogService::contextGone()
{
    std::vector<QWidget *> orphans;
    for (const Layer &layer : m_layers) {
        if (layer.hasContext && !layer.context)
            orphans.push_back(layer.card);
    }
    for (QWidget *card : orphans)
        close(card, std::nullopt); // its answer is dropped: nobody is left to hear it
}

void DialogService::show(AppDialog *dialog, QObject *context, DialogAnswer answer)
{
    connect(dialog, &AppDialog::finished, this, [this, dialog](std::optional<bool> value) {
        close(dialog, value ? std::optional<QVariant>(*value) : std::nullopt);
    });
    open(
        dialog, true,
        [dialog](QSize window, QSize) {
            const int width = qMax(0, qMin(dialog->dialogWidth(), window.width() - 2 * windowMargin));
            const int wanted = dialog->heightForWidth(width);
            const int height =
                qMin(wanted >= 0 ? wanted : dialog->sizeHint().height(), qMax(0, window.height() - 2 * windowMargin));
            return QRect((window.width() - width) / 2, (window.height() - height) / 2, width, height);
        },
        context,
        [dialog, answer = std::move(answer)](std::optional<QVariant> value) {
            dialog->finish(std::nullopt); // marks the dialog done when the barrier closed it
            if (answer)
                answer(value ? std::optional<bool>(value->toBool()) : std::nullopt);
        });
}

AppDialog *DialogService::ask(const QString &title, const QString &body, const std::vector<DialogAction> &actions,
                              QObject *context, DialogAnswer answer, int width)
{
    return ask(title, AppDialog::bodyText(body), actions, context, std::move(answer), width);
}

AppDialog *DialogService::ask(const QString &title, QWidget *content, const std::vector<DialogAction> &actions,
                              QObject *context, DialogAnswer answer, int width)
{
    QList<QWidget *> buttons;
    for (const DialogAction &action : actions) {
        auto *button = new DeskButton(action.label, {}, action.kind);
        button->setObjectName(keyOf(action));
        const std::optional<bool> value = action.answer;
        button->setAction([button, value] {
            if (AppDialog *dialog = ancestorDialog(button))
                dialog->finish(value);
        });
        buttons.append(button);
    }
    auto *dialog = new AppDialog(title, content, buttons, width);
    show(dialog, context, std::move(answer));
    return dialog;
}

AppDialog *DialogService::confirm(const QString &title, const QString &body, const QString &confirmLabel,
                                  ButtonKind kind, QObject *context, std::function<void(bool)> answer)
{
    return ask(title, body, {DialogAction{QStringLiteral("Cancel"), false}, DialogAction{confirmLabel, true, kind}},
               context, [answer = std::move(answer)](std::optional<bool> value) {
                   if (answer)
                       answer(value.value_or(false));
               });
}

AppDialog *DialogService::message(const QString &title, const QString &body, QObject *context,
                                  std::function<void()> closed)
{
    return ask(title, body, {DialogAction{QStringLiteral("OK"), true, ButtonKind::primary}}, context,
               [closed = std::move(closed)](std::optional<bool>) {
                   if (closed)
                       closed();
               });
}

AppDialog *DialogService::topDialog() const
{
    for (auto it = m_layers.rbegin(); it != m_layers.rend(); ++it) {
        if (auto *dialog = qobject_cast<AppDialog *>(it->card))
            return dialog;
    }
    return nullptr;
}

QWidget *DialogService::topBarrier() const
{
    return m_layers.empty() ? nullptr : m_layers.back().barrier.data();
}

void DialogService::placeLayers()
{
    for (const Layer &layer : m_layers) {
        if (!layer.barrier)
            continue;
        const bool resized = layer.barrier->geometry() != m_window->rect();
        const QRect before = layer.card->geometry();
        layer.barrier->setGeometry(m_window->rect());
        layer.card->setGeometry(layer.place(m_window->size(), layer.card->sizeHint()));
        // The dimming is the same everywhere: only the shadow moves with the card. Painting the barrier again
        // paints the page under it again, the whole window.
        if (resized)
            layer.barrier->update();
        else if (layer.card->geometry() != before)
            layer.barrier->update(shadowArea(before) | shadowArea(layer.card->geometry()));
    }
}

bool DialogService::insideTop(const QObject *object) const
{
    if (m_layers.empty() || !m_layers.back().barrier)
        return false;
    const QWidget *top = m_layers.back().barrier;
    for (const QObject *o = object; o; o = o->parent()) {
        if (o == top)
            return true;
    }
    return false;
}

bool DialogService::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_window && event->type() == QEvent::Resize) {
        placeLayers();
        return false;
    }
    if (m_layers.empty())
        return false;
    const QEvent::Type type = event->type();
    if (type == QEvent::LayoutRequest) {
        const bool isCard =
            std::any_of(m_layers.begin(), m_layers.end(), [watched](const Layer &l) { return l.card == watched; });
        if (isCard)
            Clock::post(this, [this] { placeLayers(); });
        return false;
    }
    if (type != QEvent::KeyPress && type != QEvent::KeyRelease && type != QEvent::ShortcutOverride
        && type != QEvent::Shortcut && type != QEvent::FocusIn)
        return false;
    // Only what belongs to this window; a popup menu opened from a dialog is a window of its own.
    const QWidget *widget = nullptr;
    for (const QObject *o = watched; o && !widget; o = o->parent())
        widget = qobject_cast<const QWidget *>(o);
    if (!widget || widget->window() != m_window || insideTop(watched))
        return false;
    switch (type) {
    case QEvent::FocusIn: {
        QWidget *top = m_layers.back().barrier;
        Clock::post(top, [top] {
            if (!top->isAncestorOf(QApplication::focusWidget()))
                top->setFocus(Qt::PopupFocusReason);
        });
        return false;
    }
    case QEvent::KeyPress:
        if (static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
            close(m_layers.back().card, std::nullopt);
        }
        return true;
    case QEvent::ShortcutOverride:
        event->accept(); // no shortcut of the page under the barrier
        return true;
    default: return true;
    }
}
