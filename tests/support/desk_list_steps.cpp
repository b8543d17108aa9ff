/*
 * Hooks AppControllers::afterDeskList into the store through QPointers, so the hook can outlive
 * the controllers it was given.
 */
#include "support/desk_list_steps.h"

#include "base/owned_callback.h"
#include "library/library_store.h"
#include "setlist/show_sync.h"
#include "shell/app_controllers.h"
#include "sync/showfile_sync.h"
#include "sync/song_edits.h"

#include <QPointer>

void runDeskListSteps(LibraryStore &store, SongEdits &edits, ShowSync *showSync, ShowfileSync *showfileSync)
{
    installOwned(store.afterList, &store,
                 [edits = QPointer<SongEdits>(&edits), showSync = QPointer<ShowSync>(showSync),
                  showfileSync = QPointer<ShowfileSync>(showfileSync)](const ListTaken &list) {
                     // The edits go by reference and so must still exist; the other two go as
                     // pointers, null once their object is gone.
                     if (edits)
                         AppControllers::afterDeskList(list, *edits, showSync.data(), showfileSync.data());
                 });
}
