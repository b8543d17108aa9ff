#pragma once

#include "sync/ui/differences_dialog.h"
#include "theme/ui/app_dialog.h"
#include "theme/ui/coalesced_refresh.h"

#include <QPointer>
#include <QWidget>

class DeskButton;
class DeskSetupSync;
class LibraryStore;
class QLabel;
class ShowfileSync;

// The amber banner while the app and the desk disagree on something only the operator can decide: how many things
// differ, and Review, which opens the differences dialog. It counts the store's, the showfile sync's and the desk
// setup sync's differences as they stand, says why the showfile's copy couldn't be read when its last read failed,
// and takes no space while there is neither.
//
// It stands in a bar's free room, one row as high as the bar's controls, so no page below gives up room for it and
// nothing there moves as it comes and goes: in the window's toolbar, the warning, the heading over the count (each
// cut where the bar is short, whole in the tooltip) and Review; on stage, in Show Mode's top bar, the warning and
// Review, with the heading while there is room for it and the rest in the tooltip.
class DeskDifferencesBanner final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DeskDifferencesBanner)

public:
    enum class Form { inTheToolbar, inTheShowModeBar };
    static constexpr int barHeight = 44;

    DeskDifferencesBanner(LibraryStore &store, DifferenceRow::StoreSettle settle, ShowfileSync &showfileSync,
                          DeskSetupSync &setupSync, QWidget *parent = nullptr, Form form = Form::inTheToolbar);

    // The three lists' lengths added.
    [[nodiscard]] int count() const;
    [[nodiscard]] QString message() const;
    // Opens the differences dialog.
    void review();
    // The dialog while it is open.
    [[nodiscard]] AppDialog *dialog() const { return m_dialog; }

    void scheduleRefresh() { m_refresh.schedule(); }
    void refresh();

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    // The width of the warning and Review, with the texts beside them (their whole width) or without.
    [[nodiscard]] int barWidth(bool withTexts) const;
    [[nodiscard]] int textsWidth() const;

    LibraryStore &m_store;
    DifferenceRow::StoreSettle m_settle;
    ShowfileSync &m_showfileSync;
    DeskSetupSync &m_setupSync;
    // The banner refreshes while hidden too: being hidden is what a count of 0 looks like.
    CoalescedRefresh m_refresh{this, [this] { refresh(); }, CoalescedRefresh::WhileHidden::refresh};
    QPointer<AppDialog> m_dialog;
    Form m_form;

    QLabel *m_icon = nullptr;
    QLabel *m_heading = nullptr;
    QLabel *m_message = nullptr;
    DeskButton *m_review = nullptr;
};
