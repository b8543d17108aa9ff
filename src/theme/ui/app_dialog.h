#pragma once

#include <QFrame>
#include <QList>
#include <QString>

#include <optional>

class QLabel;

// The body of every confirmation and message dialog: the title in 20 pt semi-bold, the content under it, and a
// footer bar in the deep background holding the actions. The actions are given with the cancelling action first
// and shown in reverse order, right-aligned, 8 px apart, wrapping onto further rows within the right three
// quarters of the footer: given [Cancel, Delete], "Delete" stands left of "Cancel", and "Cancel" at the right edge.
//
// An AppDialog is shown through the window's DialogService (dialog_service.h), which also makes the usual
// confirmations and messages. A dialog with content of its own closes itself with finish():
//
//   auto *dialog = new AppDialog(QStringLiteral("Song numbers"), form, {cancel, save}, AppDialog::wideWidth);
//   cancel->setAction([dialog] { dialog->finish(false); });
//   save->setAction([dialog, form] { if (form->valid()) dialog->finish(true); });
//   DialogService::of(this).show(dialog, this, [this](std::optional<bool> answer) { … });
class AppDialog final : public QFrame {
    Q_OBJECT
    Q_DISABLE_COPY(AppDialog)

public:
    static constexpr int standardWidth = 460;
    static constexpr int wideWidth = 540;
    static constexpr int maxTitleLines = 2;
    // The body's text and fields and the footer's note and buttons all stand this far in from the sides.
    static constexpr int sideInset = 24;

    // Takes ownership of content and actions. The title is plain text.
    AppDialog(const QString &title, QWidget *content, const QList<QWidget *> &actions, int width = standardWidth,
              QWidget *parent = nullptr);

    // The usual content: text in 14 pt body text with line height 1.35, wrapping, plain (markup shows as typed).
    [[nodiscard]] static QLabel *bodyText(const QString &text);

    // A short note at the left of the footer, beside the actions (a dialog with actions only); takes ownership.
    void setFooterNote(QWidget *note);

    // Closes the dialog through the service that shows it, answering true, false or none. Once only.
    void finish(std::optional<bool> answer);

    [[nodiscard]] QString title() const;
    [[nodiscard]] QWidget *content() const { return m_content; }
    // As given: cancelling action first.
    [[nodiscard]] const QList<QWidget *> &actions() const { return m_actions; }
    [[nodiscard]] QWidget *footer() const { return m_footer; }
    [[nodiscard]] int dialogWidth() const { return m_width; }

    [[nodiscard]] QSize sizeHint() const override;

signals:
    void finished(std::optional<bool> answer);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QLabel *m_title = nullptr;
    QWidget *m_content = nullptr;
    QWidget *m_footer = nullptr;
    QList<QWidget *> m_actions;
    int m_width;
    bool m_finished = false;
};
