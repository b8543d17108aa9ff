#pragma once

#include "console/console_link.h"
#include "desk/desk_sync.h"
#include "library/desk_names.h"
#include "library/library_store.h"
#include "library/song_library.h"
#include "library/ui/library_screen.h"
#include "library/ui/song_table.h"
#include "osc/osc_message.h"
#include "sync/song_edits.h"
#include "theme/ui/app_dialog.h"
#include "theme/ui/desk_button.h"
#include "theme/ui/dialog_service.h"
#include "theme/ui/mac_menu.h"

#include "support/fake_desk.h"
#include "support/sample_library.h"
#include "support/test_controllers.h"
#include "support/test_helpers.h"
#include "support/test_link.h"

#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

// The Song Library page in a 1200 × 780 window over the run's controllers, their console link aimed at a fake
// desk on loopback and their library store in a temporary folder. The desk's replies are handed to the desk sync
// directly.
class LibraryUiTest : public ::testing::Test, protected MadeControllers {
protected:
    static inline const QString sf1 = QStringLiteral("SF1");
    static inline const QSize minimumPage{730, 548};

    LibraryUiTest() { t.setLinkSettings(TestLink::loopbackSettings(desk.port())); }

    void SetUp() override { makeControllers(); }

    void TearDown() override { window.reset(); }

    // Makes the run's controllers (anew, as a restart of the program would), the store made by makeStore when
    // given, and points the desk at their link.
    void makeControllers(const AppControllers::MakeStore &makeStore = {})
    {
        window.reset();
        screen = nullptr;
        t.make(makeStore);
        pointAt(t.app());
        const quint16 listening = t.waitUntilListening();
        ASSERT_NE(listening, 0);
        desk.answerTo(listening);
    }

    // The store holds the sample library alone, and the desk runs its showfile.
    void useSampleLibrary()
    {
        makeControllers(t.storeOf(sampleLibrary()));
        deskRunsOurShowfile();
    }

    // Builds the page after the test has laid out its library.
    LibraryScreen &openScreen(int width = 1200, int height = 780)
    {
        window = std::make_unique<QWidget>();
        window->resize(width, height);
        // The page's share of the main window at its minimum size.
        window->setMinimumSize(std::min(width, minimumPage.width()), std::min(height, minimumPage.height()));
        auto *layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        search = LibraryScreen::searchField();
        layout->addWidget(search);
        screen = new LibraryScreen(*sync, *store, *edits, *link, t.platform, t.clock, sort, search);
        layout->addWidget(screen, 1);
        window->show();
        pumpOnce();
        return *screen;
    }

    [[nodiscard]] SongLibrary &library() const { return *store->active(); }

    void deskRunsOurShowfile()
    {
        library().deskIDs = {sf1};
        sync->handle(OscMessage(QStringLiteral("/bw/hello"),
                                {OscString{QStringLiteral("0.9.1")}, OscString{QString()}, OscString{sf1}}));
    }

    SongPtr deskSong(const QString &uid, const QString &name, std::optional<int> number = std::nullopt)
    {
        auto s = std::make_shared<Song>(name, t.clock.now(), 120, uid);
        s->onDesk = true;
        s->deskName = deskSafeName(name);
        s->deskBPM = 120;
        s->songNumber = number;
        library().songs.push_back(s);
        return s;
    }

    SongPtr appSong(const QString &name, std::optional<int> number = std::nullopt, int bpm = 120)
    {
        auto s = std::make_shared<Song>(name, t.clock.now(), bpm);
        s->songNumber = number;
        library().songs.push_back(s);
        return s;
    }

    // Opens the song's row menu with a right click on its row, as an operator does.
    void openRowMenu(const SongPtr &song) const
    {
        SongRowsView *rows = screen->table()->rows();
        const int row = rows->songModel().rowOf(song->uid);
        ASSERT_GE(row, 0) << song->name.toStdString();
        const QModelIndex index = rows->songModel().index(row, SongTableModel::name);
        rows->scrollTo(index);
        pumpOnce();
        QTest::mouseClick(rows->viewport(), Qt::RightButton, Qt::NoModifier, rows->visualRect(index).center());
        ASSERT_TRUE(pumpUntil([] { return MacMenu::openMenu() != nullptr; }));
    }

    // The open cell editor (closed ones may linger until deleted).
    [[nodiscard]] QLineEdit *cellEditor() const
    {
        for (QLineEdit *editor : window->findChildren<QLineEdit *>(QStringLiteral("cell-editor"))) {
            if (editor->isVisible())
                return editor;
        }
        return nullptr;
    }

    [[nodiscard]] AppDialog *dialog() const { return DialogService::of(window.get()).topDialog(); }

    // Presses the button of the open dialog with that key.
    void answer(const QString &key) const
    {
        AppDialog *d = dialog();
        ASSERT_NE(d, nullptr);
        auto *button = d->findChild<DeskButton *>(key);
        ASSERT_NE(button, nullptr) << key.toStdString();
        QTest::mouseClick(button, Qt::LeftButton);
        pumpOnce();
    }

    [[nodiscard]] QStringList dialogButtons() const
    {
        QStringList labels;
        if (AppDialog *d = dialog()) {
            for (QWidget *w : d->actions())
                labels << static_cast<DeskButton *>(w)->label();
        }
        return labels;
    }

    [[nodiscard]] QString dialogText() const
    {
        AppDialog *d = dialog();
        if (!d)
            return {};
        if (auto *label = qobject_cast<QLabel *>(d->content()))
            return label->text();
        return {};
    }

    ManualClock deskClock;
    FakeDesk desk{deskClock};
    TestControllers t;
    std::unique_ptr<QWidget> window;
    QLineEdit *search = nullptr;
    SongTableSort sort;
    LibraryScreen *screen = nullptr;
};
