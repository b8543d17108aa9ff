#pragma once

class LibraryStore;
class ShowSync;
class ShowfileSync;
class SongEdits;

// For a fixture that makes only some of the run's controllers: installs in the store the steps the program runs
// after each desk song list (AppControllers::afterDeskList), of the controllers given, in the program's order. A
// step whose controller has gone since is left out; with the song edits gone, the hook does nothing. Called again
// once the fixture has made more of them, it replaces the hook it installed before.
void runDeskListSteps(LibraryStore &store, SongEdits &edits, ShowSync *showSync = nullptr,
                      ShowfileSync *showfileSync = nullptr);
