#pragma once

#include "support/library_ui_fixture.h"

#include "console/log_entry.h"
#include "desk/transfer_framing.h"
#include "setlist/show_sync.h"
#include "support/link_log.h"
#include "sync/desk_setup_sync.h"
#include "sync/existing_songs_sync.h"
#include "sync/setup_plans.h"
#include "sync/showfile_library.h"
#include "sync/showfile_sync.h"

#include <memory>

// The Song Library fixture with the pages over the run's controllers behind the Song Library: the show sync, the
// showfile sync, the desk setup sync, the setup plans and the existing-songs sync. What the link sent is read back
// from its activity log; transfers run over loopback with the fake desk.
class DeskPagesTest : public LibraryUiTest {
protected:
    // The sample library's store, with the controllers made anew over it.
    void useSample() { useSampleLibrary(); }

    // A window of the size holding the widget alone.
    QWidget *showInWindow(QWidget *widget, QSize size = {1200, 780})
    {
        window = std::make_unique<QWidget>();
        window->resize(size);
        auto *layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(widget, 1);
        window->show();
        pumpOnce();
        return widget;
    }

    // A song list of the library's songs on the desk, as the app last saw them, whose end reports this showfile
    // revision and setup checksum.
    void listWith(const QString &revision, const QString &checksum)
    {
        std::vector<SongPtr> onDesk;
        for (const SongPtr &song : library().songs) {
            if (song->onDesk)
                onDesk.push_back(song);
        }
        const int count = int(onDesk.size());
        sync->handle(OscMessage(QStringLiteral("/bw/list/begin"), {OscInt{count}}));
        int number = 1;
        for (const SongPtr &song : onDesk) {
            sync->handle(OscMessage(QStringLiteral("/bw/song"),
                                    {OscString{song->uid}, OscString{song->deskName.value_or(song->name)},
                                     OscInt{song->deskBPM.value_or(song->bpm)}, OscInt{number}, OscInt{0},
                                     OscInt{100 + number}, OscInt{-1}}));
            ++number;
        }
        sync->handle(OscMessage(QStringLiteral("/bw/list/end"),
                                {OscInt{count}, OscInt{0}, OscInt{0}, OscString{revision}, OscString{checksum},
                                 OscInt{101}, OscInt{199}, OscInt{100}, OscInt{100}, OscInt{0}}));
    }

    [[nodiscard]] DeskSetup librarySetup() const { return library().deskSetup(); }

    // The library's setup with a line added to each named macro.
    [[nodiscard]] DeskSetup changedIn(const QStringList &names) const
    {
        DeskSetup setup = librarySetup();
        for (const QString &name : names) {
            DeskMacro macro = setup.macro(name)->copy();
            macro.lines.emplace_back(QStringLiteral("Go+ Sequence 1"));
            setup.set(std::move(macro));
        }
        return setup;
    }

    // The desk holds these lines: its next list reports their checksum, and the fetch that follows reads them.
    void deskHoldsSetup(const DeskSetup &setup, const QString &revision = QStringLiteral("R1"))
    {
        // Without a copy to read, the library and the showfile agree on the one they have.
        if (!desk.script().payloads.contains(QStringLiteral("library"))) {
            library().showfileBaseID = sf1;
            library().showfileRevision = revision;
            library().showfileBase = ShowfileLibrary::of(library()).encode();
        }
        desk.script().payloads.insert(QStringLiteral("macros"), lengthFramed(setup.text().toUtf8()));
        listWith(revision, setup.checksum());
        ASSERT_TRUE(pumpUntil([&] { return !setupSync->isFetching() && !showfileSync->isBusy(); }));
    }

    // "<revision>\t\t<body length>\n<body>", as the desk sends the showfile's library copy.
    [[nodiscard]] static QByteArray libraryReply(const QString &revision, const QString &text)
    {
        const QByteArray body = text.toUtf8();
        return revision.toUtf8() + "\t\t" + QByteArray::number(body.size()) + "\n" + body;
    }

    // The library and the showfile agreed on a copy in which the first song's notes read agreedNotes; the
    // showfile's copy at revision R2 has deskNotes there.
    void showfileNotesDiffer(const QString &agreedNotes, const QString &deskNotes)
    {
        library().showfileBaseID = sf1;
        library().showfileRevision = QStringLiteral("R1");
        library().showfileBase = copyWithNotes(agreedNotes);
        desk.script().payloads.insert(QStringLiteral("library"),
                                      libraryReply(QStringLiteral("R2"), copyWithNotes(deskNotes)));
    }

    [[nodiscard]] QString copyWithNotes(const QString &notes) const
    {
        const ShowfileLibrary app = ShowfileLibrary::of(library());
        std::vector<ShowfileSongItem> songs = app.songs();
        songs.at(0).fields.notes = notes;
        return ShowfileLibrary(app.libraryID(), songs, app.shows(), app.timecodeFPS()).encode();
    }

    // The plugin calls the link sent, each as "<verb>,<arguments>" without its showfile address.
    [[nodiscard]] QStringList sent() const { return sentPluginLines(*link); }
};
