#pragma once

#include "library/library_store.h"
#include "library/song.h"
#include "theme/ui/coalesced_refresh.h"

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

class ConsoleLink;
class DeskButton;
class DeskSetupEditor;
class DeskSetupSync;
class Platform;
class QLabel;
class StatusDot;
class QVBoxLayout;
class SongLibrary;
enum class ButtonKind;

// The Desk Setup page: the active library's three desk macros in the desk setup editor, how they compare with
// the desk's, and the actions around them (send, take the desk's, update the songs' macros, reset, the default for
// new libraries, the plugin on a USB stick, the song numbers). It keeps no data: every change goes through the
// library store or the desk setup sync, and it is refreshed from them.
class DeskSetupScreen final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY(DeskSetupScreen)

public:
    // The console link is read for its paused switch; the platform gives the folder chooser.
    DeskSetupScreen(LibraryStore &store, DeskSetupSync &sync, ConsoleLink &link, Platform &platform,
                    QWidget *parent = nullptr);

    // The song whose values fill the Song Macro's locked lines: the desk song with the lowest song number (a song
    // without one counting as 999), the first in library order among equals; none without a desk song.
    [[nodiscard]] static SongPtr example(const SongLibrary &library);
    // "SongStart, WindowScroll and the Song Macro lines".
    [[nodiscard]] static QString list(const QStringList &names);
    // The macros that differ from the desk, or none (all three) when nothing is known to differ.
    [[nodiscard]] std::optional<QStringList> sendOnly() const;

    // The status sentence as shown now.
    [[nodiscard]] QString statusText() const;
    [[nodiscard]] DeskSetupEditor *editor() const { return m_editor; }

    void scheduleRefresh() { m_refresh.schedule(); }
    void refresh();

private:
    [[nodiscard]] QVBoxLayout *buildHeading();
    [[nodiscard]] QWidget *buildStatusPanel();
    [[nodiscard]] QWidget *buildEditor();
    [[nodiscard]] QWidget *buildFooter();
    // Asks the question in a dialog; answer runs only with a yes and while the page is still shown.
    void confirm(const QString &question, const QString &detail, const QString &confirmLabel, ButtonKind kind,
                 std::function<void()> onYes);
    void send();
    void takeDesks();
    void askUpdateSongs();
    void askReset();
    void putPluginOnStick();
    // The Song Macro's block in the editor's help panel.
    QWidget *updateSongs();
    void refreshUpdateSongs();
    [[nodiscard]] bool shownNow() const;

    LibraryStore &m_store;
    DeskSetupSync &m_sync;
    ConsoleLink &m_link;
    Platform &m_platform;
    CoalescedRefresh m_refresh{this, [this] { refresh(); }};

    QLabel *m_subtitle = nullptr;
    StatusDot *m_dot = nullptr;
    QLabel *m_status = nullptr;
    DeskButton *m_take = nullptr;
    DeskButton *m_send = nullptr;
    DeskSetupEditor *m_editor = nullptr;
    QLabel *m_numbers = nullptr;
    QPointer<QWidget> m_updateBlock;
    QPointer<DeskButton> m_updateButton;
    QPointer<QLabel> m_sendFirst;
};
