#pragma once

#include <QtGlobal>

#ifdef Q_OS_WIN

#include <QAbstractNativeEventFilter>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <string>

// What the program does on Windows around Qt: one copy per logon, COM for the window thread, a dark title bar.
namespace WindowsHost {

// The guard's name, in this logon's namespace: the maker's reverse domain and the product.
inline constexpr wchar_t instanceMutexName[] = L"Local\\example.orvane.Bandwing";

// One copy per logon: the first start makes the named mutex, a later one finds it there. The handle is held
// while this lives, so a copy started while the first is still ending ends too.
class InstanceMutex final {
    Q_DISABLE_COPY_MOVE(InstanceMutex)

public:
    enum class Claim {
        first,          // this copy runs
        anotherRunning, // a copy runs in this logon: bring it forward and end
        unguarded,      // the mutex could not be made: run without the guard
    };

    explicit InstanceMutex(const wchar_t *name = instanceMutexName);
    ~InstanceMutex();

    [[nodiscard]] Claim claim() const { return m_claim; }

private:
    void *m_handle = nullptr;
    Claim m_claim = Claim::unguarded;
};

// The window class Qt gives a top-level window such as the main window, for the Qt this program runs with.
[[nodiscard]] std::wstring mainWindowClass();
// The first copy's main window: by that class and the title "Bandwing"; none while it is still starting.
[[nodiscard]] WId findFirstWindow();
// Restores the first copy's window when it is minimised and puts it in front; false when there is none.
bool bringFirstForward();

// The calls made to Windows beside Qt, so tests see their order and can make each one fail.
struct HostCalls {
    std::function<bool()> initialiseCom;      // this thread as a single-threaded apartment; false: failed
    std::function<void()> uninitialiseCom;    // only after an initialiseCom that succeeded
    std::function<bool(WId)> askDarkTitleBar; // false: the system refused
    [[nodiscard]] static HostCalls system();
};

// COM for the window thread, before Qt starts and until after it is gone. A failure leaves COM to whoever asks
// for it next (Qt does, for drag and drop and the clipboard).
class ComApartment final {
    Q_DISABLE_COPY_MOVE(ComApartment)

public:
    explicit ComApartment(const HostCalls &calls);
    ~ComApartment();

    [[nodiscard]] bool initialised() const { return m_initialised; }

private:
    std::function<void()> m_uninitialise;
    bool m_initialised = false;
};

// Asks for a dark title bar on window whatever the system's light or dark setting: when made, whenever its native
// window is made again, and when the system's colours change (which resets it). A refusal leaves the system's bar.
class DarkTitleBar final : public QObject, public QAbstractNativeEventFilter {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DarkTitleBar)

public:
    DarkTitleBar(QWidget &window, std::function<bool(WId)> askSystem);
    ~DarkTitleBar() override;

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void ask();

    QPointer<QWidget> m_window;
    std::function<bool(WId)> m_ask;
};

} // namespace WindowsHost

#endif
