#pragma once

class ConsoleLink;
class DeskSync;
class LibraryStore;
class NewVersionCheck;
class Platform;
class QApplication;
class QWidget;
class RootView;
class SongEdits;

// The application control: the program's title, its look and its one language, and its home, the root view,
// which it hands the long-lived controllers.
class BandwingApp final {
public:
    BandwingApp(ConsoleLink &link, DeskSync &deskSync, LibraryStore &store, SongEdits &songEdits,
                NewVersionCheck &newVersionCheck, Platform &platform);

    // The title "Bandwing", the dark look and English (United States), for the whole application.
    static void applyTo(QApplication &application);

    [[nodiscard]] RootView *makeHome(QWidget *parent = nullptr) const;

private:
    ConsoleLink &m_link;
    DeskSync &m_deskSync;
    LibraryStore &m_store;
    SongEdits &m_songEdits;
    NewVersionCheck &m_newVersionCheck;
    Platform &m_platform;
};
