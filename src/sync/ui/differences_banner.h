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

// The amber banner under the toolbar while the app and the desk disagree on something only the operator can
// decide: how many things differ, and Review, which opens the differences dialog. It counts the store's, the
// showfile sync's and the desk setup sync's differences as they stand, says why the showfile's copy couldn't be read
// when its last read failed, and takes no space while there is neither.
class DeskDifferencesBanner final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DeskDifferencesBanner)

public:
    DeskDifferencesBanner(LibraryStore &store, DifferenceRow::StoreSettle settle, ShowfileSync &showfileSync,
                          DeskSetupSync &setupSync, QWidget *parent = nullptr);

    // The three lists' lengths added.
    [[nodiscard]] int count() const;
    [[nodiscard]] QString message() const;
    // Opens the differences dialog.
    void review();
    // The dialog while it is open.
    [[nodiscard]] AppDialog *dialog() const { return m_dialog; }

    void scheduleRefresh() { m_refresh.schedule(); }
    void refresh();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    LibraryStore &m_store;
    DifferenceRow::StoreSettle m_settle;
    ShowfileSync &m_showfileSync;
    DeskSetupSync &m_setupSync;
    // The banner refreshes while hidden too: being hidden is what a count of 0 looks like.
    CoalescedRefresh m_refresh{this, [this] { refresh(); }, CoalescedRefresh::WhileHidden::refresh};
    QPointer<AppDialog> m_dialog;

    QLabel *m_message = nullptr;
    DeskButton *m_review = nullptr;
};
