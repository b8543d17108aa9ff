#pragma once

// What the program sets for its own process before anything else runs.
void prepareProcess();
