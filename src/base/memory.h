#pragma once

// Hands the memory the program has freed back to the system rather than keeping it for later, on a thread of its
// own: the system takes back a fragmented heap page range by page range, which on the event loop stalls the window
// for a few hundred milliseconds.
void giveBackFreedMemory();
