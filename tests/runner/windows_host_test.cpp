/*
 * Checks the pieces that tie the program to Windows: the COM apartment, the dark title bar and the
 * named mutex. Where order and failure matter, RecordedCalls replaces the system's functions with
 * ones that log their name and give a chosen answer; other tests use the real calls. QtGlobal
 * comes before the #ifdef because it defines Q_OS_WIN, without which the rest is left out.
 */
#include <QtGlobal>

#ifdef Q_OS_WIN

#include "runner/main_window.h"
#include "runner/windows_host.h"

#include <QAbstractEventDispatcher>
#include <QApplication>

#include <qt_windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace WindowsHost;

namespace {

// The host's calls to Windows, written down in order; each answers what the test says.
struct RecordedCalls {
    std::vector<std::string> made;
    bool comWorks = true;
    bool darkBarWorks = true;
    WId darkBarWindow = 0;

    // The functions capture this, so the recorder must outlive the returned calls and whatever was
    // built from them, and must stay where it is.
    HostCalls calls()
    {
        HostCalls calls;
        calls.initialiseCom = [this] {
            made.push_back("initialiseCom");
            return comWorks;
        };
        calls.uninitialiseCom = [this] { made.push_back("uninitialiseCom"); };
        calls.askDarkTitleBar = [this](WId window) {
            made.push_back("askDarkTitleBar");
            darkBarWindow = window;
            return darkBarWorks;
        };
        return calls;
    }
};

// Agrees on the spot, so closing a window waits for no dialog.
MainWindow::ExitRequest allowExit()
{
    return [](QObject *, MainWindow::ExitAnswer answer) { answer(true); };
}

// What the system sends every top-level window when its colours change.
void colourChangeFor(WId window)
{
    MSG message{};
    message.hwnd = HWND(window);
    message.message = WM_DWMCOLORIZATIONCOLORCHANGED;
    qintptr result = 0;
    // Hands the message straight to the dispatcher's native filters, under the type name Qt gives
    // messages on Windows; the window procedure never sees it. An application object must exist,
    // or there is no dispatcher.
    QAbstractEventDispatcher::instance()->filterNativeEvent(QByteArrayLiteral("windows_generic_MSG"), &message,
                                                            &result);
}

struct Failures {
    const char *name;
    bool comWorks;
    bool darkBarWorks;
    std::vector<std::string> made;
};

class HostOrder : public ::testing::TestWithParam<Failures> {};

} // namespace

// As the program runs: COM before Qt's window, the dark bar as the window is made, COM gone after it; a failure
// of either leaves the other and the window as they are.
TEST_P(HostOrder, callsInOrderAndOutlivesAFailure)
{
    // Outlives the block below, so what the destructors call is logged before the lists are
    // compared.
    RecordedCalls recorded;
    recorded.comWorks = GetParam().comWorks;
    recorded.darkBarWorks = GetParam().darkBarWorks;
    {
        const HostCalls calls = recorded.calls();
        // Declared before the window and so destroyed after it, which puts uninitialiseCom last in
        // the log.
        const ComApartment com(calls);
        EXPECT_EQ(com.initialised(), GetParam().comWorks);
        MainWindow window(allowExit());
        const DarkTitleBar darkBar(window, calls.askDarkTitleBar);
        EXPECT_EQ(recorded.darkBarWindow, window.winId());
        window.show();
        EXPECT_TRUE(window.isVisible());
        window.close();
    }
    EXPECT_EQ(recorded.made, GetParam().made);
}

// A failed initialisation must not be balanced, so the "comFails" list has no uninitialiseCom. A
// refused dark bar changes nothing in the list. The names become part of the test names, so they
// must be unique and alphanumeric.
INSTANTIATE_TEST_SUITE_P(
    WindowsHost, HostOrder,
    ::testing::Values(Failures{"bothWork", true, true, {"initialiseCom", "askDarkTitleBar", "uninitialiseCom"}},
                      Failures{"comFails", false, true, {"initialiseCom", "askDarkTitleBar"}},
                      Failures{"darkBarRefused", true, false, {"initialiseCom", "askDarkTitleBar", "uninitialiseCom"}}),
    [](const ::testing::TestParamInfo<Failures> &info) { return std::string(info.param.name); });

TEST(DarkTitleBar, isAskedAgainWhenTheSystemsColoursChangeForItsWindowOnly)
{
    RecordedCalls recorded;
    MainWindow window(allowExit());
    MainWindow other(allowExit());
    const DarkTitleBar darkBar(window, recorded.calls().askDarkTitleBar);
    ASSERT_EQ(recorded.made.size(), 1U);

    colourChangeFor(window.winId());
    EXPECT_EQ(recorded.made.size(), 2U);
    // Filters hear this message whichever window it names, so the count stays at 2 only if the bar
    // compares the window.
    colourChangeFor(other.winId());
    EXPECT_EQ(recorded.made.size(), 2U);
}

TEST(DarkTitleBar, theRealCallIsHarmlessWhereTheSystemRefusesIt)
{
    MainWindow window(allowExit());
    const DarkTitleBar darkBar(window, HostCalls::system().askDarkTitleBar);
    window.show();
    colourChangeFor(window.winId());
    EXPECT_TRUE(window.isVisible());
}

TEST(ComApartment, theRealCallsBalance)
{
    const HostCalls calls = HostCalls::system();
    {
        const ComApartment com(calls);
        EXPECT_TRUE(com.initialised());
        // A second one on the same thread is the same apartment, counted once more.
        const ComApartment again(calls);
        // COM answers a repeated initialisation with S_FALSE, a success that needs its own
        // uninitialise.
        EXPECT_TRUE(again.initialised());
    }
}

namespace {

// The process number keeps test runs at the same time apart: process 4321 with ".claim" gives a
// name ending in ".4321.claim".
std::wstring testMutexName(const wchar_t *suffix)
{
    return L"Local\\example.orvane.BandwingTests." + std::to_wstring(GetCurrentProcessId()) + suffix;
}

} // namespace

TEST(InstanceMutex, theFirstClaimsALaterOneFindsItAndItGoesWithTheFirst)
{
    const std::wstring name = testMutexName(L".claim");
    {
        const InstanceMutex first(name.c_str());
        EXPECT_EQ(first.claim(), InstanceMutex::Claim::first);
        const InstanceMutex later(name.c_str());
        EXPECT_EQ(later.claim(), InstanceMutex::Claim::anotherRunning);
    }
    // A named mutex lives until its last handle is closed, so both guards above have to be gone
    // first.
    const InstanceMutex afterwards(name.c_str());
    EXPECT_EQ(afterwards.claim(), InstanceMutex::Claim::first);
}

TEST(InstanceMutex, aNameTheSystemRefusesMeansNoGuard)
{
    // A backslash after the namespace names a folder that no namespace has.
    const InstanceMutex refused(L"Local\\no\\such\\namespace");
    EXPECT_EQ(refused.claim(), InstanceMutex::Claim::unguarded);
}

#endif
