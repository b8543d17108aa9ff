#include "runner/windows_host.h"

#ifdef Q_OS_WIN

#include <QCoreApplication>
#include <QEvent>
#include <QLibraryInfo>

#include <qt_windows.h>

#include <dwmapi.h>
#include <objbase.h>

namespace WindowsHost {

namespace {

// Known to Windows 10 from build 18985 and to Windows 11; older systems refuse it and keep their bar.
constexpr DWORD immersiveDarkMode = 20;

} // namespace

InstanceMutex::InstanceMutex(const wchar_t *name)
{
    HANDLE handle = CreateMutexW(nullptr, FALSE, name);
    // Read at once: any later call may change it.
    const DWORD error = GetLastError();
    if (!handle)
        return;
    m_handle = handle;
    m_claim = error == ERROR_ALREADY_EXISTS ? Claim::anotherRunning : Claim::first;
}

InstanceMutex::~InstanceMutex()
{
    if (m_handle)
        CloseHandle(m_handle);
}

std::wstring mainWindowClass()
{
    // As Qt's Windows platform names the class of a plain top-level window: "Qt", the version's digits, a "d" for
    // a debug Qt, then the kind of window.
    QString name = QStringLiteral("Qt") + QString::fromLatin1(qVersion()).remove(QLatin1Char('.'));
    if (QLibraryInfo::isDebugBuild())
        name += QLatin1Char('d');
    name += QStringLiteral("QWindowIcon");
    return name.toStdWString();
}

WId findFirstWindow()
{
    return WId(FindWindowW(mainWindowClass().c_str(), L"Bandwing"));
}

bool bringFirstForward()
{
    HWND window = HWND(findFirstWindow());
    if (!window)
        return false;
    if (IsIconic(window))
        ShowWindow(window, SW_RESTORE);
    SetForegroundWindow(window);
    return true;
}

HostCalls HostCalls::system()
{
    HostCalls calls;
    calls.initialiseCom = [] {
        // S_FALSE: already so for this thread, which must be balanced the same way.
        const HRESULT result = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        return result == S_OK || result == S_FALSE;
    };
    calls.uninitialiseCom = [] { CoUninitialize(); };
    calls.askDarkTitleBar = [](WId window) {
        const BOOL dark = TRUE;
        return SUCCEEDED(DwmSetWindowAttribute(HWND(window), immersiveDarkMode, &dark, sizeof dark));
    };
    return calls;
}

ComApartment::ComApartment(const HostCalls &calls) : m_uninitialise(calls.uninitialiseCom)
{
    m_initialised = calls.initialiseCom && calls.initialiseCom();
}

ComApartment::~ComApartment()
{
    if (m_initialised && m_uninitialise)
        m_uninitialise();
}

DarkTitleBar::DarkTitleBar(QWidget &window, std::function<bool(WId)> askSystem)
    : m_window(&window), m_ask(std::move(askSystem))
{
    // Makes the native window now, hidden, so its bar is dark before it is first drawn.
    window.winId();
    ask();
    window.installEventFilter(this);
    QCoreApplication::instance()->installNativeEventFilter(this);
}

DarkTitleBar::~DarkTitleBar()
{
    if (QCoreApplication *application = QCoreApplication::instance())
        application->removeNativeEventFilter(this);
}

void DarkTitleBar::ask()
{
    if (m_window && m_ask)
        m_ask(m_window->winId());
}

bool DarkTitleBar::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_window && event->type() == QEvent::WinIdChange && m_window->internalWinId())
        ask();
    return false;
}

bool DarkTitleBar::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
    if (eventType != "windows_generic_MSG" || !m_window || !m_window->internalWinId())
        return false;
    const MSG *msg = static_cast<const MSG *>(message);
    if (msg->message == WM_DWMCOLORIZATIONCOLORCHANGED && msg->hwnd == HWND(m_window->internalWinId()))
        ask();
    return false;
}

} // namespace WindowsHost

#endif
