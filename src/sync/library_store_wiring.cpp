#include "sync/library_store_wiring.h"

#include "console/console_link.h"
#include "desk/desk_sync.h"

#include <QPointer>

LibraryStore::ConsoleHooks consoleHooksOf(ConsoleLink &link)
{
    return {[&link](const QString &text) { link.noteInfo(text); },
            [&link](const QString &text) { link.noteProblem(text); }, [&link] { return link.paused(); },
            [&link] { return link.sender() != nullptr; }};
}

void attachDeskSync(LibraryStore &store, DeskSync &sync)
{
    const QPointer<DeskSync> deskSync(&sync);
    const QPointer<LibraryStore> self(&store);

    LibraryStore::DeskHooks hooks;
    hooks.state = [deskSync]() -> std::optional<LibraryStore::DeskState> {
        if (!deskSync)
            return std::nullopt;
        return LibraryStore::DeskState{deskSync->noAnswerSince().has_value(),
                                       deskSync->storedShowfileLibraryID().has_value(),
                                       deskSync->storedPluginVersion().has_value(), deskSync->inShowMode()};
    };
    hooks.requestLinkingList = [deskSync] {
        if (deskSync && deskSync->requestList(ListRequest{true, false}))
            deskSync->setLinking(true);
    };
    const QMetaObject::Connection listener = QObject::connect(&sync, &Observable::changed, &store, [deskSync, self] {
        if (deskSync && self)
            self->deskShowfileReported(deskSync->showfileLibraryID());
    });
    hooks.release = [deskSync, listener] {
        QObject::disconnect(listener);
        if (!deskSync)
            return;
        deskSync->activeDeskIDs = nullptr;
        deskSync->onSongList = nullptr;
        deskSync->onBackAfterSilence = nullptr;
    };
    store.setDeskHooks(std::move(hooks));

    sync.activeDeskIDs = [self]() -> std::optional<QStringList> {
        if (!self)
            return std::nullopt;
        return self->active()->deskIDs;
    };
    sync.onSongList = [self, deskSync](const QList<DeskSong> &songs, const std::optional<QString> &showfileID) {
        if (!self)
            return;
        self->takeList(songs, deskSync ? deskSync->archiveMacro() : std::nullopt,
                       deskSync ? deskSync->songNumbers() : std::nullopt, showfileID);
    };
    sync.onBackAfterSilence = [self] {
        if (self)
            self->compareNext = true;
    };
}
