/*
 * Converts UTF-16 text to UTF-8 and, on Windows, uses that for the command line's arguments and
 * connects the standard output and error to a console. Connecting tries the starting process's
 * console first and opens a new one only under a debugger. On either path the C streams are
 * reopened before the C++ streams' error states are cleared.
 */
#include "runner/console_and_args.h"

#ifdef Q_OS_WIN
#include <qt_windows.h>

#include <shellapi.h>

#include <cstdio>
#include <io.h>
#include <iostream>
#endif

namespace {

bool isHighSurrogate(char32_t unit)
{
    return unit >= 0xD800 && unit <= 0xDBFF;
}

bool isLowSurrogate(char32_t unit)
{
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

// Expects a code point up to 0x10FFFF that is no surrogate, which the caller has ruled out. For
// example, 0x20AC becomes E2 82 AC.
void appendUtf8(std::string &out, char32_t point)
{
    if (point < 0x80) {
        out += char(point);
    } else if (point < 0x800) {
        out += char(0xC0 | (point >> 6));
        out += char(0x80 | (point & 0x3F));
    } else if (point < 0x10000) {
        out += char(0xE0 | (point >> 12));
        out += char(0x80 | ((point >> 6) & 0x3F));
        out += char(0x80 | (point & 0x3F));
    } else {
        out += char(0xF0 | (point >> 18));
        out += char(0x80 | ((point >> 12) & 0x3F));
        out += char(0x80 | ((point >> 6) & 0x3F));
        out += char(0x80 | (point & 0x3F));
    }
}

} // namespace

std::string WideToUtf8(const char16_t *text)
{
    if (!text)
        return {};
    std::size_t length = 0;
    // The limit is tested before the unit is read, so text without an end mark is not read past
    // it.
    while (length < wideToUtf8Limit && text[length] != 0)
        ++length;
    std::string out;
    // Enough for any text: a single unit needs at most three bytes, and a surrogate pair four for
    // its two units.
    out.reserve(length * 3);
    for (std::size_t i = 0; i < length; ++i) {
        char32_t point = text[i];
        if (isHighSurrogate(point)) {
            // The end test comes first, so no unit beyond the cut is read. One bad unit empties
            // the whole result, not just its place.
            if (i + 1 == length || !isLowSurrogate(text[i + 1]))
                return {};
            // Each half carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
            point = 0x10000 + ((point - 0xD800) << 10) + (char32_t(text[i + 1]) - 0xDC00);
            ++i;
        } else if (isLowSurrogate(point)) {
            return {};
        }
        appendUtf8(out, point);
    }
    return out;
}

#ifdef Q_OS_WIN

// The cast below reads wchar_t units as char16_t, which needs both to be the same size.
static_assert(sizeof(wchar_t) == sizeof(char16_t));

std::string WideToUtf8(const wchar_t *text)
{
    return WideToUtf8(reinterpret_cast<const char16_t *>(text));
}

std::vector<std::string> EntryArgumentsOf(const wchar_t *commandLine)
{
    int count = 0;
    wchar_t **split = CommandLineToArgvW(commandLine, &count);
    if (!split)
        return {};
    std::vector<std::string> arguments;
    for (int i = 1; i < count; ++i)
        arguments.push_back(WideToUtf8(split[i]));
    // The array and its strings are one block, so this single call frees them all, after each has
    // been copied.
    LocalFree(split);
    return arguments;
}

std::vector<std::string> EntryArguments()
{
    return EntryArgumentsOf(GetCommandLineW());
}

namespace {

// A stream that goes nowhere yet is sent to the console; one the starter sent to a file or a pipe stays there.
bool goesNowhere(FILE *stream)
{
    const int descriptor = _fileno(stream);
    // A negative descriptor means the stream has no file behind it, and is settled before asking
    // for its handle.
    return descriptor < 0 || _get_osfhandle(descriptor) < 0;
}

void sendToConsole(FILE *stream, int descriptor)
{
    FILE *reopened = nullptr;
    if (freopen_s(&reopened, "CONOUT$", "w", stream) != 0)
        _dup2(_fileno(stdout), descriptor);
}

void streamsFollow()
{
    // The C++ streams write through the C library's, which were reopened; what failed before is forgotten.
    std::cout.clear();
    std::cerr.clear();
    std::ios::sync_with_stdio(true);
}

} // namespace

void OpenDebugConsole()
{
    // Fails when the process already has a console; the streams then stay as they are.
    if (!AllocConsole())
        return;
    sendToConsole(stdout, 1);
    sendToConsole(stderr, 2);
    streamsFollow();
}

void ConnectConsole()
{
    if (AttachConsole(ATTACH_PARENT_PROCESS)) {
        if (goesNowhere(stdout))
            sendToConsole(stdout, 1);
        if (goesNowhere(stderr))
            sendToConsole(stderr, 2);
        streamsFollow();
        return;
    }
    if (IsDebuggerPresent())
        OpenDebugConsole();
}

#endif
