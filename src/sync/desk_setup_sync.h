#pragma once

#include "base/observable.h"
#include "desk/transfer_failure.h"
#include "library/desk_setup.h"
#include "library/song_numbers.h"

#include <QByteArray>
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
class RetryOnce;
class SongEdits;
class SongLibrary;

// How the desk's macros stand against the active library's, as the Desk Setup screen shows it.
enum class DeskSetupStatus {
    same,
    different,
    notOnDesk,    // the desk runs no showfile of the active library, or its plugin is silent
    pluginTooOld, // the plugin cannot take macros
    unknown,      // the desk's lines for its reported checksum have not been read
};

// One fixed macro whose desk copy differs from the library's.
struct DeskSetupDifference {
    QString name;
    DeskMacro appMacro;
    std::optional<DeskMacro> deskMacro;                // none: the desk lacks it
    SongNumbers songNumbers = SongNumbers::standard(); // the library's, for previews and the reason
};

// Keeps the active library's Desk Setup and the desk's in step: it learns the checksum of the desk's lines with
// every song list, fetches the lines over a transfer when the checksum is not the library's, tells the macros that
// differ, sends the library's macros, takes a desk macro into the library and has the desk rebuild its song
// macros. It notifies after its own changes and whenever the store or the desk sync does.
class DeskSetupSync final : public Observable {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DeskSetupSync)

public:
    static constexpr int fetchTimeoutMs = 10'000;

    // Takes the desk sync's setup-checksum and setup-saved slots; dispose() (or the destructor) gives them back.
    DeskSetupSync(DeskSync &deskSync, LibraryStore &store, SongEdits &songEdits, QObject *parent = nullptr);
    ~DeskSetupSync() override;

    // Ends the retry and any transfer, clears the slots it set, stops listening and notifies no more.
    void dispose();

    [[nodiscard]] SongEdits &songEdits() const { return m_songEdits; }

    // The desk's library when it is the active one, the plugin answers and the desk named its showfile; every
    // operation below needs it.
    [[nodiscard]] std::shared_ptr<SongLibrary> library() const;
    [[nodiscard]] bool pluginHasDeskSetup() const;
    // The desk's plugin has stopped answering while the desk ran, as far as the app knows, a showfile of the
    // active library (no desk library then, though the library is linked).
    [[nodiscard]] bool deskSilentOnLibrary() const;

    // Run by the desk sync: the checksum of every accepted song list, and "/bw/macros/saved".
    void noteChecksum(const std::optional<QString> &checksum);
    void saved(const QString &checksum);

    // Reads the desk's lines over a transfer; nothing happens while one runs or a retry waits.
    void fetch();
    [[nodiscard]] bool isFetching() const { return m_fetching; }
    // Why the last fetch of the desk's lines gave nothing usable, and what happens next; none once lines came or
    // the desk's checksum is the library's.
    [[nodiscard]] const std::optional<QString> &fetchProblem() const { return m_fetchProblem; }

    // The body of "<byte length>\n<body>", or none when the length line is missing or wrong.
    [[nodiscard]] static std::optional<QByteArray> lengthPrefixed(const QByteArray &bytes);

    [[nodiscard]] DeskSetupStatus status() const;
    // In the order SongStart, WindowScroll, Song Macro; empty unless the desk's lines for its current checksum
    // have been read.
    [[nodiscard]] std::vector<DeskSetupDifference> differences() const;

    // Sends the library's macros named in only (all three when none); true when the sending started.
    bool send(const std::optional<QStringList> &only = std::nullopt);
    // The desk's macro of that name into the library, as one undo step.
    void takeDeskMacro(const QString &name);
    void settle(const DeskSetupDifference &difference, bool takeDesk);
    // Has the desk rewrite every song macro from its Song Macro lines; true when the link took the command.
    bool updateSongs();

private:
    // What the app knows of the desk's lines: their checksum and the setup they read as.
    struct DeskLines {
        QString checksum;
        DeskSetup setup;
    };

    // The checksum the desk reported with its last list or save; an empty one says nothing.
    [[nodiscard]] std::optional<QString> deskChecksum() const;
    [[nodiscard]] static QString fetchKey(const std::optional<QString> &checksum);
    // When the library's setup has this checksum, takes it as the desk's lines; true when it did.
    bool learnFromLibrary(const std::optional<QString> &checksum);
    [[nodiscard]] RetryOnce &retry();
    void fetched(const std::optional<QString> &reported, const QString &key, const std::optional<QByteArray> &bytes,
                 const std::optional<TransferFailure> &failure);
    void serveFinished(LibraryTransfer *transfer);
    void notify();

    DeskSync &m_deskSync;
    LibraryStore &m_store;
    SongEdits &m_songEdits;
    // The slots and listeners are given back only to collaborators still alive.
    QPointer<DeskSync> m_deskSyncAlive;
    QMetaObject::Connection m_storeListener;
    QMetaObject::Connection m_deskSyncListener;
    bool m_disposed = false;

    std::optional<DeskLines> m_deskLines;
    bool m_fetching = false;
    std::unique_ptr<LibraryTransfer> m_fetchTransfer;
    std::optional<QString> m_fetchProblem;
    // Set when a "setmacros" command was taken, until the next "/bw/macros/saved".
    std::optional<DeskSetup> m_pending;
    // Each send's transfer until the desk has taken its bytes or the time limit ends it.
    std::vector<std::unique_ptr<LibraryTransfer>> m_serving;
    std::unique_ptr<RetryOnce> m_retry; // made on first use
};
