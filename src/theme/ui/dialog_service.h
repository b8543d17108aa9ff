#pragma once

#include "theme/ui/app_dialog.h"
#include "theme/ui/desk_button.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>

#include <functional>
#include <optional>
#include <vector>

class QWidget;

// One button of a dialog made by the service: its label, what the dialog answers when it is pressed, its kind
// and its control key (objectName; empty: "dialog-" and the label in lower case with hyphens, "dialog-cancel").
struct DialogAction {
    QString label;
    std::optional<bool> answer;
    ButtonKind kind = ButtonKind::neutral;
    QString key;
};

using DialogAnswer = std::function<void(std::optional<bool> answer)>;

// The window's in-window dialogs: each is shown centred over a dimmed barrier that covers the window and takes
// its pointer and keyboard, and answers through a callback, never by waiting. A click on the barrier or Esc
// answers none. Dialogs stack: the newest is on top and alone takes input.
//
// The answer is called once, when the dialog closes (after the call that showed it has returned), and dropped
// when the context is destroyed first; the dialog then closes without answering. Confirmations take their
// actions cancelling first and show them reversed, so the confirming button stands left of "Cancel":
//
//   DialogService::of(this).confirm(QStringLiteral("Delete this show?"), body, QStringLiteral("Delete show"),
//       ButtonKind::destructive, this, [this](bool yes) { if (yes) … });
//
// Tests find the open dialog with topDialog() and press its buttons by objectName.
class DialogService final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY(DialogService)

public:
    // The service of the widget's window, made on first use; it lives as long as the window.
    [[nodiscard]] static DialogService &of(QWidget *widget);

    // Shows the dialog (taking ownership); answer gets what it finished with, none for the barrier or Esc.
    void show(AppDialog *dialog, QObject *context, DialogAnswer answer);

    // A dialog of a title, a plain body text and buttons given cancelling first.
    AppDialog *ask(const QString &title, const QString &body, const std::vector<DialogAction> &actions,
                   QObject *context, DialogAnswer answer, int width = AppDialog::standardWidth);
    // The same with content of the caller's (taken over).
    AppDialog *ask(const QString &title, QWidget *content, const std::vector<DialogAction> &actions, QObject *context,
                   DialogAnswer answer, int width = AppDialog::standardWidth);
    // [Cancel, confirmLabel]: true only for the confirming button; Cancel, the barrier and Esc answer false.
    // Destructive confirmations are red (ButtonKind::destructive), binding ones amber (ButtonKind::primary).
    AppDialog *confirm(const QString &title, const QString &body, const QString &confirmLabel, ButtonKind kind,
                       QObject *context, std::function<void(bool confirmed)> answer);
    // A message with one "OK" button; closed is called however it closes.
    AppDialog *message(const QString &title, const QString &body, QObject *context = nullptr,
                       std::function<void()> closed = {});

    // The dialog on top (flyouts not counted), or none.
    [[nodiscard]] AppDialog *topDialog() const;
    // The barrier under the top dialog or flyout, or none: a click on it is a click outside the card (tests send
    // their clicks outside to it, at a point the card does not cover).
    [[nodiscard]] QWidget *topBarrier() const;
    // Whether any dialog or flyout is open: screens' keyboard shortcuts do not act then.
    [[nodiscard]] bool isOpen() const { return !m_layers.empty(); }
    // Whether a dialog or flyout is open over the widget's window.
    [[nodiscard]] static bool isOpenOver(const QWidget *widget);

    // For controls of the dialog kind (the flyout): shows card over a barrier, dimmed or clear, placed by place
    // (given the window's size and the card's preferred size); done gets the value close() is given, none for the
    // barrier or Esc.
    using Placement = std::function<QRect(QSize window, QSize card)>;
    void open(QWidget *card, bool dimmed, Placement place, QObject *context,
              std::function<void(std::optional<QVariant>)> done);
    // Closes the layer holding card, answering value. Does nothing when card is not open.
    void close(QWidget *card, std::optional<QVariant> value);

    // The dimming over the page behind a dialog.
    static constexpr QRgb barrierColor = 0x8A000000;

signals:
    // A dialog or flyout has closed (after its answer), whether others are still open or not.
    void closed();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit DialogService(QWidget *window);
    ~DialogService() override;

    struct Layer {
        QPointer<QWidget> barrier;
        QWidget *card = nullptr;
        Placement place;
        QPointer<QObject> context;
        bool hasContext = false;
        std::function<void(std::optional<QVariant>)> done;
    };
    void placeLayers();
    [[nodiscard]] bool insideTop(const QObject *object) const;
    void contextGone();

    QWidget *m_window;
    std::vector<Layer> m_layers;
    // The page's control that had the keyboard when the first layer opened; it gets it back when the last closes.
    QPointer<QWidget> m_focusBefore;
};
