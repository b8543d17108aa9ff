#pragma once

#include "base/observable.h"
#include "console/plugin_command.h"
#include "desk/transfer_failure.h"
#include "library/song.h"
#include "library/song_numbers.h"
#include "sync/existing_songs_planner.h"
#include "sync/setup_plan_format.h"
#include "sync/showfile_scan.h"

#include <QByteArray>
#include <QDateTime>
#include <QMetaObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

class DeskSync;
class LibraryStore;
class LibraryTransfer;
class SetupPlans;
class SongEdits;
class SongLibrary;

// Finds the songs an operator made by hand in the showfile the desk runs and turns them into library songs: asks
// the desk plugin for a scan of the showfile, keeps the last one, says whether scanning and converting are
// possible and why not, and carries a conversion out — linking an unlinked showfile to the active library first,
// finding or making the library songs the found songs become, handing the desk what to do and reporting its
// answer. It notifies after its own changes and whenever the store or the desk sync does.
class ExistingSongsSync final : public Observable {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ExistingSongsSync)

public:
    static constexpr int timeoutMs = 30'000;

    // Takes the desk sync's conversion-finished and desk-error slots; dispose() (or the destructor) gives them
    // back.
    ExistingSongsSync(DeskSync &deskSync, LibraryStore &store, SongEdits &songEdits, SetupPlans &setupPlans,
                      QObject *parent = nullptr);
    ~ExistingSongsSync() override;

    // Ends any transfer, clears the slots it set, stops listening and notifies no more.
    void dispose();

    // Kept for the screen, which asks it for the setup plan before a conversion that links.
    [[nodiscard]] SetupPlans &setupPlans() const { return m_setupPlans; }

    // --- The last scan ---------------------------------------------------------------------------------------

    [[nodiscard]] const std::optional<ShowScan> &scan() const { return m_scan; }
    [[nodiscard]] const std::optional<QString> &scanText() const { return m_scanText; }
    [[nodiscard]] const std::optional<QDateTime> &scannedAt() const { return m_scannedAt; }
    // The showfile the scan was asked for.
    [[nodiscard]] const std::optional<QString> &scannedShowfileID() const { return m_scannedShowfileID; }
    [[nodiscard]] bool scanning() const { return m_scanning; }
    // Why the last scan asked for gave nothing (the previous scan, if any, is still held); none after a scan came.
    [[nodiscard]] const std::optional<QString> &scanProblem() const { return m_scanProblem; }

    // --- The last conversion ---------------------------------------------------------------------------------

    // What the last conversion came to; a text that starts with "Converted" is a success.
    [[nodiscard]] const std::optional<QString> &status() const { return m_status; }
    [[nodiscard]] bool converting() const { return m_converting; }
    // A conversion that linked the showfile asks the desk for its song list again once it has an outcome.
    [[nodiscard]] bool helloAfterConvert() const { return m_helloAfterConvert; }

    // --- What the screen reads (recomputed on every call) ----------------------------------------------------

    // Why the desk cannot be scanned now; none when it can.
    [[nodiscard]] std::optional<QString> problem() const;
    // The library that owns the desk's showfile; none without one or while the plugin is silent.
    [[nodiscard]] std::shared_ptr<SongLibrary> owner() const;
    // The owner when it is not the active library.
    [[nodiscard]] std::shared_ptr<SongLibrary> otherLibrary() const;
    // The active library when it owns the desk's showfile.
    [[nodiscard]] std::shared_ptr<SongLibrary> library() const;
    // The desk's showfile is known and no library owns it: converting links it to the active library first.
    [[nodiscard]] bool linksOnConvert() const;
    // Why the songs cannot be converted now; none when they can.
    [[nodiscard]] std::optional<QString> convertProblem() const;
    // Whose showfile the desk runs.
    [[nodiscard]] std::optional<QString> deskLine() const;
    // The layout the found songs are numbered by.
    [[nodiscard]] SongNumbers songNumbers() const;
    // The target library's songs that are not on this desk, in library order, with their numbers, and their names.
    [[nodiscard]] QList<LibrarySong> librarySongs() const;
    [[nodiscard]] QStringList libraryNames() const;

    // --- Operations ------------------------------------------------------------------------------------------

    // Asks the desk for a scan of the showfile it runs; true when the scan was started.
    bool requestScan();
    // Converts the songs of the plan (made from the held scan); true when a conversion started.
    bool convert(const ExistingSongPlan &plan);

    // The body of the confirmation before a conversion.
    [[nodiscard]] static QString confirmText(const std::optional<QString> &libraryName, qsizetype moveCount,
                                             qsizetype oldMacroCount, const std::optional<SetupPlanResult> &setupPlan,
                                             qsizetype songCount);
    [[nodiscard]] static PluginCommand scanCommand(const QString &showfileID, quint16 port);

    // Run by the desk sync: "/bw/converted", and every desk error it passes on.
    void conversionFinished(int made, int moves, int deleted, const QString &word);
    void deskError(const QString &text);

private:
    [[nodiscard]] std::optional<QString> deskShowfileID() const;
    [[nodiscard]] bool connected() const;
    [[nodiscard]] std::shared_ptr<SongLibrary> target() const;
    [[nodiscard]] bool notOnThisDesk(const Song &song) const;

    void startScan(const QString &showfileID);
    void scanArrived(const QString &showfileID, const std::optional<QByteArray> &bytes,
                     const std::optional<TransferFailure> &failure);
    bool startConversion(const ExistingSongPlan &plan, const ShowScan &scan, const QString &scanText,
                         SongLibrary &library, const std::vector<SongPtr> &songsToMatch);
    void serve(const QString &payload);
    void serveEnded(quint64 serial, bool collected, const std::optional<TransferFailure> &failure);
    void sendLinkHello();
    void notify();

    DeskSync &m_deskSync;
    LibraryStore &m_store;
    SongEdits &m_songEdits;
    SetupPlans &m_setupPlans;
    // The slots and listeners are given back only to collaborators still alive.
    QPointer<DeskSync> m_deskSyncAlive;
    QMetaObject::Connection m_storeListener;
    QMetaObject::Connection m_deskSyncListener;
    bool m_disposed = false;

    std::optional<ShowScan> m_scan;
    std::optional<QString> m_scanText;
    std::optional<QDateTime> m_scannedAt;
    std::optional<QString> m_scannedShowfileID;
    bool m_scanning = false;
    std::unique_ptr<LibraryTransfer> m_scanTransfer;
    std::optional<QString> m_scanProblem;

    bool m_helloAfterConvert = false;
    std::optional<QString> m_status;
    bool m_converting = false;
    std::unique_ptr<LibraryTransfer> m_transfer; // the conversion's, while the desk may still collect it
    // Tells the conversion's transfers apart, so a late end of an old one changes nothing.
    quint64 m_transferSerial = 0;
};
