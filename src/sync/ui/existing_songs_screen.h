#pragma once

#include "sync/existing_songs_planner.h"
#include "theme/ui/coalesced_refresh.h"

#include <QSet>
#include <QString>
#include <QWidget>

#include <optional>

class DeskButton;
class QHBoxLayout;
class DeskSync;
class ExistingSongsSync;
class LibraryStore;
class QLabel;
class QVBoxLayout;

// The Scan for Existing Songs page: scans the showfile the desk runs for songs made by hand, shows what converting
// would make of them, lets the operator leave songs out and decide which name variants are songs of their own, and
// converts after a confirmation. It keeps only the operator's choices; the plan is made afresh by the planner from
// the sync's last scan and those choices on every rebuild.
class ExistingSongsScreen final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ExistingSongsScreen)

public:
    // Widths of the songs table's columns; the song column takes the rest.
    static constexpr int columnWidths[] = {32, 34, 0, 100, 90, 90, 104, 88, 96};

    ExistingSongsScreen(ExistingSongsSync &sync, LibraryStore &store, DeskSync &deskSync, QWidget *parent = nullptr);

    // --- The operator's choices (song keys) --------------------------------------------------------------------

    [[nodiscard]] const QSet<QString> &leftOut() const { return m_leftOut; }
    [[nodiscard]] const QSet<QString> &ownSongs() const { return m_ownSongs; }
    [[nodiscard]] const QSet<QString> &expanded() const { return m_expanded; }
    void setLeftOut(const QString &key, bool out);
    void setOwnSong(const QString &key, bool own);
    void toggleExpanded(const QString &key);

    // The plan of the sync's scan and the choices as they stand; none while the sync holds no scan.
    [[nodiscard]] std::optional<ExistingSongPlan> plan() const;
    // "<songs> songs · <moves> would move · <shared> shared[ · <problems> need a decision]".
    [[nodiscard]] static QString summary(const ExistingSongPlan &plan);

    // Asks for the setup plan when converting links the showfile, then for a confirmation, and converts the plan
    // when the desk still runs the same showfile.
    void confirm(const ExistingSongPlan &plan);

    void scheduleRefresh() { m_refresh.schedule(); }
    void refresh();

private:
    void build();
    [[nodiscard]] QVBoxLayout *buildScrollingPage();
    void buildHeading(QVBoxLayout *column);
    [[nodiscard]] QWidget *buildStatusPanel();
    [[nodiscard]] QHBoxLayout *buildScanRow();
    [[nodiscard]] QWidget *buildPlanBox();
    void refreshStatus();
    void rebuildPlan(const ExistingSongPlan &plan);
    [[nodiscard]] QWidget *songsTable(const ExistingSongPlan &plan);
    [[nodiscard]] QWidget *songRow(const FoundSong &song, int index);
    [[nodiscard]] QWidget *details(const ExistingSongPlan &plan, const FoundSong &song);
    static void addMoveLines(QVBoxLayout *column, const FoundSong &song);
    void addVariantLinks(QVBoxLayout *column, const ExistingSongPlan &plan, const FoundSong &song);
    [[nodiscard]] QWidget *sections(const ExistingSongPlan &plan);
    // The song that a variant's parent key leads to, past the variants merged on the way.
    [[nodiscard]] QString rootKey(const ExistingSongPlan &plan, QString key) const;
    [[nodiscard]] std::optional<QString> deskShowfileID() const;
    [[nodiscard]] bool stillShown() const;

    ExistingSongsSync &m_sync;
    LibraryStore &m_store;
    DeskSync &m_deskSync;

    QSet<QString> m_leftOut;
    QSet<QString> m_ownSongs;
    QSet<QString> m_expanded;

    CoalescedRefresh m_refresh{this, [this] { refresh(); }};
    // What the plan widgets were built from, so an unchanged plan keeps them.
    std::optional<ExistingSongPlan> m_builtPlan;
    QSet<QString> m_builtExpanded;
    QStringList m_builtLibraryNames;

    QLabel *m_statusDot = nullptr;
    QLabel *m_statusText = nullptr;
    DeskButton *m_syncButton = nullptr;
    DeskButton *m_switchButton = nullptr;
    DeskButton *m_scanButton = nullptr;
    QLabel *m_scannedAt = nullptr;
    QLabel *m_scanProblem = nullptr;
    QLabel *m_outcome = nullptr;
    QWidget *m_planBox = nullptr;
    QLabel *m_summary = nullptr;
    DeskButton *m_convertButton = nullptr;
    QLabel *m_convertProblem = nullptr;
    QVBoxLayout *m_planParts = nullptr;
};
