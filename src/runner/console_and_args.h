#pragma once

#include <QtGlobal>

#include <string>
#include <vector>

// The longest text WideToUtf8 converts, in UTF-16 units; what follows is cut off.
constexpr std::size_t wideToUtf8Limit = 32767;

// UTF-8 of NUL-ended UTF-16 text, at most wideToUtf8Limit units of it; empty for no text and for text that is
// not valid UTF-16 (an unpaired surrogate, also one the cut leaves behind).
[[nodiscard]] std::string WideToUtf8(const char16_t *text);

#ifdef Q_OS_WIN
[[nodiscard]] std::string WideToUtf8(const wchar_t *text);

// The arguments of a command line after the program's path, split by the shell's rules, each as WideToUtf8
// makes it: an argument that is not valid UTF-16 is an empty string in its place. None when it cannot be split.
[[nodiscard]] std::vector<std::string> EntryArgumentsOf(const wchar_t *commandLine);
// The same for this process's own command line.
[[nodiscard]] std::vector<std::string> EntryArguments();

// Opens a console of this program's own and sends the standard output and error there.
void OpenDebugConsole();
// A program of the window subsystem has no console: its output shows in the console it was started from, or in
// one of its own while a debugger watches it, and goes nowhere otherwise.
void ConnectConsole();
#endif
