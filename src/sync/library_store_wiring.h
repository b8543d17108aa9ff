#pragma once

#include "library/library_store.h"

class ConsoleLink;
class DeskSync;

// The library store knows neither the console link nor the desk sync; these hand it what it needs of them.

// The store's view of the console link: its activity log, its paused switch and whether it has a sender.
[[nodiscard]] LibraryStore::ConsoleHooks consoleHooksOf(ConsoleLink &link);

// Binds the store to the one desk sync: the sync's song lists and showfile reports go to the store, and the store
// asks the sync how it stands. When the store goes, the sync's callbacks that are still the store's are cleared.
void attachDeskSync(LibraryStore &store, DeskSync &sync);
