/*
 * Base for store tests: it gives them a platform folder, a clock and switches for the console, and
 * loads a store over these as often as a test asks. Files can be written before a load or read
 * after a save, and the log lines gather across loads.
 */
#pragma once

#include "library/library_store.h"
#include "library/saving_file.h"

#include "support/fake_platform.h"
#include "support/manual_clock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QStringList>

#include <gtest/gtest.h>

#include <memory>

// A store over a temporary application-support folder, with its log lines collected: on the manual clock
// (StoreTest), or on the program's own clock, whose saves are written off the event loop (StoreOnQtClock).
template <typename StoreClock>
class StoreOn : public ::testing::Test {
protected:
    LibraryStore::ConsoleHooks hooks()
    {
        // The hooks read the members when called, so a test can change paused or hasSender after
        // loading.
        return {[this](const QString &text) { infos << text; }, [this](const QString &text) { problems << text; },
                [this] { return paused; }, [this] { return hasSender; }};
    }

    LibraryStore &load(qint64 largestFile = largestLibraryFile)
    {
        // The old store must be gone before the new one reads the folder. References taken from an
        // earlier load are invalid from here on.
        store.reset();
        store = LibraryStore::load(platform.appSupportFolder(), clock, hooks(), largestFile);
        return *store;
    }

    [[nodiscard]] QString support(const QString &relative) const
    {
        return QDir(platform.appSupportFolder()).filePath(relative);
    }
    [[nodiscard]] QString ownFile(const SongLibrary &library) const
    {
        return support(QStringLiteral("libraries/") + library.libraryID + QStringLiteral(".json"));
    }

    // A failed ASSERT leaves only this helper, and the calling test goes on.
    static void writeFile(const QString &path, const QByteArray &bytes)
    {
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }
    // A file that can't be read gives the same empty bytes as an empty one.
    [[nodiscard]] static QByteArray readFile(const QString &path) { return readWhole(path).value_or(QByteArray()); }

    SongPtr addSong(SongLibrary &library, const QString &name, std::optional<QString> uid = std::nullopt)
    {
        // The milliseconds are cut off, so 12:00:00.250 becomes 12:00:00.
        auto s = std::make_shared<Song>(name, clock.now().addMSecs(-clock.now().time().msec()), 0, std::move(uid));
        library.songs.push_back(s);
        return s;
    }

    FakePlatform platform;
    StoreClock clock;
    QStringList infos;
    QStringList problems;
    bool paused = false;
    bool hasSender = true;
    // Declared last and so destroyed first, while the clock and the lists its hooks write to still
    // exist.
    std::unique_ptr<LibraryStore> store;
};

using StoreTest = StoreOn<ManualClock>;
using StoreOnQtClock = StoreOn<QtClock>;
