#pragma once

#include "support/library_ui_fixture.h"

#include "base/prefs_store.h"
#include "desk/transfer_framing.h"
#include "sync/desk_setup_sync.h"
#include "sync/ui/desk_setup_screen.h"

#include <memory>

// The Desk Setup page over the Song Library's fixture, with the run's appPrefs over the fake platform's
// preferences, and helpers that make the desk report a setup.
class DeskSetupUiTest : public LibraryUiTest {
protected:
    void useSample() { useSampleLibrary(); }

    DeskSetupScreen &openPage(int width = 1200, int height = 780)
    {
        window = std::make_unique<QWidget>();
        window->resize(width, height);
        auto *layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        page = new DeskSetupScreen(*store, *setupSync, *link, t.platform);
        layout->addWidget(page);
        window->show();
        window->activateWindow();
        pumpOnce();
        return *page;
    }

    // An empty song list whose end reports this setup checksum.
    void listWithChecksum(const QString &checksum)
    {
        sync->handle(OscMessage(QStringLiteral("/bw/list/begin"), {OscInt{0}}));
        sync->handle(OscMessage(QStringLiteral("/bw/list/end"),
                                {OscInt{0}, OscInt{0}, OscInt{0}, OscString{QStringLiteral("r1")}, OscString{checksum},
                                 OscInt{101}, OscInt{199}, OscInt{100}, OscInt{100}, OscInt{0}}));
    }

    // The desk holds these lines and reports their checksum; answers whether the app has read them.
    bool deskHolds(const DeskSetup &setup)
    {
        desk.script().payloads.insert(QStringLiteral("macros"), lengthFramed(setup.text().toUtf8()));
        listWithChecksum(setup.checksum());
        return pumpUntil([&] { return !setupSync->isFetching(); });
    }

    // The library's setup with a line added to each named macro.
    [[nodiscard]] DeskSetup changedIn(const QStringList &names) const
    {
        DeskSetup setup = library().deskSetup();
        for (const QString &name : names) {
            DeskMacro macro = setup.macro(name)->copy();
            macro.lines.emplace_back(QStringLiteral("Go+ Sequence 1"));
            setup.set(std::move(macro));
        }
        return setup;
    }

    [[nodiscard]] DeskButton *button(const QString &key) const { return window->findChild<DeskButton *>(key); }

    void press(const QString &key)
    {
        DeskButton *b = button(key);
        ASSERT_NE(b, nullptr) << key.toStdString();
        QTest::mouseClick(b, Qt::LeftButton);
        pumpOnce();
    }

    // The desk's command lines that call the plugin with this verb.
    [[nodiscard]] QList<PluginCall> deskCalls(const QString &verb) const
    {
        QList<PluginCall> calls;
        for (const QString &line : desk.commands()) {
            if (std::optional<PluginCall> call = PluginCall::parse(line); call && call->verb == verb)
                calls << *call;
        }
        return calls;
    }

    // The preferences the run's appPrefs reads.
    PrefsStore prefs{t.platform.fakePrefs};
    DeskSetupScreen *page = nullptr;
};
