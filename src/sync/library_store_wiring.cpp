/*
 * Ties a LibraryStore to the console link and the desk sync by callbacks in both directions: hooks
 * let the store query and drive them, while slots and a listener bring desk events back. Guarded
 * pointers cover the desk sync being destroyed before the store, and the release hook takes the
 * connections down again.
 */
#include "sync/library_store_wiring.h"

#include "base/owned_callback.h"
#include "console/console_link.h"
#include "desk/desk_sync.h"

#include <QPointer>

// The hooks keep a reference to the link, so it must outlive them.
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
    // No state at all means the desk sync is gone.
    hooks.state = [deskSync]() -> std::optional<LibraryStore::DeskState> {
        if (!deskSync)
            return std::nullopt;
        return LibraryStore::DeskState{deskSync->noAnswerSince().has_value(),
                                       deskSync->storedShowfileLibraryID().has_value(),
                                       deskSync->storedPluginVersion().has_value(), deskSync->inShowMode()};
    };
    // Linking is marked only when the list request was accepted.
    hooks.requestLinkingList = [deskSync] {
        if (deskSync && deskSync->requestList(ListRequest{true, false}))
            deskSync->setLinking(true);
    };
    // Runs on every change of the desk sync, so the store may be told the same showfile ID
    // repeatedly, or none.
    const QMetaObject::Connection listener = QObject::connect(&sync, &Observable::changed, &store, [deskSync, self] {
        if (deskSync && self)
            self->deskShowfileReported(deskSync->showfileLibraryID());
    });
    // Run from the store's destructor, where the store can still tell its own callbacks from another's.
    hooks.release = [deskSync, listener, owner = &store] {
        QObject::disconnect(listener);
        if (!deskSync)
            return;
        clearOwned(deskSync->activeDeskIDs, owner);
        clearOwned(deskSync->onSongList, owner);
        clearOwned(deskSync->onBackAfterSilence, owner);
    };
    store.setDeskHooks(std::move(hooks));

    installOwned(sync.activeDeskIDs, &store,
                 [&store]() -> std::optional<QStringList> { return store.active()->deskIDs; });
    installOwned(sync.onSongList, &store, [&store](const DeskSongList &list) { store.takeList(list); });
    installOwned(sync.onBackAfterSilence, &store, [&store] { store.setCompareNext(true); });
}
