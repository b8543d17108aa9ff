#pragma once

#include <QPointer>
#include <QWidget>

#include <optional>
#include <utility>

class QLabel;
class QProgressBar;

// What covers the whole window while many songs are being made on the desk: a dimming layer that takes every
// pointer event and the keyboard focus, so nothing under it can be clicked or typed into, with a card showing how
// far the run has come. Shown while a progress is set; hidden, giving the focus back, when it is cleared.
class SendingOverlay final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY(SendingOverlay)

public:
    explicit SendingOverlay(QWidget *parent);

    // (done, total) while songs are sent; none hides the overlay. A total of 0 shows an indeterminate bar.
    void setProgress(const std::optional<std::pair<int, int>> &progress);
    [[nodiscard]] bool showing() const { return m_progress.has_value(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    bool focusNextPrevChild(bool next) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;

private:
    void buildCard();

    std::optional<std::pair<int, int>> m_progress;
    QWidget *m_card = nullptr;
    QProgressBar *m_bar = nullptr;
    QLabel *m_count = nullptr;
    QPointer<QWidget> m_focusBefore;
};
