#include "runner/quit_on_signals.h"

#include <QCoreApplication>

#if defined(Q_OS_UNIX)
#include <QSocketNotifier>

#include <array>
#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr std::array<int, 3> caught = {SIGTERM, SIGINT, SIGHUP};

// The pair's two ends: the handler writes to the first, the notifier reads the second.
int pairEnds[2] = {-1, -1};
struct sigaction earlier[caught.size()];

extern "C" void noteSignal(int)
{
    const int saved = errno;
    const char byte = 1;
    // A full pair already holds a wake-up; nothing is lost by dropping this one.
    [[maybe_unused]] const ssize_t written = ::write(pairEnds[0], &byte, 1);
    errno = saved;
}

void closeEnds()
{
    for (int &end : pairEnds) {
        if (end >= 0)
            ::close(end);
        end = -1;
    }
}

} // namespace

QuitOnSignals::QuitOnSignals(QObject *parent) : QObject(parent)
{
    if (pairEnds[0] >= 0 || ::socketpair(AF_UNIX, SOCK_STREAM, 0, pairEnds) != 0)
        return;
    for (const int end : pairEnds) {
        ::fcntl(end, F_SETFL, ::fcntl(end, F_GETFL) | O_NONBLOCK);
        ::fcntl(end, F_SETFD, FD_CLOEXEC);
    }
    m_notifier = new QSocketNotifier(pairEnds[1], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [] {
        std::array<char, 16> bytes{};
        while (::read(pairEnds[1], bytes.data(), bytes.size()) > 0) {
        }
        // exit, not quit: quit lets a window refuse, and a closing window asks about libraries it couldn't save,
        // which nobody answers at a shutdown. About-to-quit still saves everything that can be saved.
        QCoreApplication::exit(0);
    });

    struct sigaction action {};
    action.sa_handler = noteSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < caught.size(); ++i)
        ::sigaction(caught[i], &action, &earlier[i]);
    m_catching = true;
}

QuitOnSignals::~QuitOnSignals()
{
    if (!m_catching)
        return;
    for (std::size_t i = 0; i < caught.size(); ++i)
        ::sigaction(caught[i], &earlier[i], nullptr);
    delete m_notifier;
    closeEnds();
}

#else

QuitOnSignals::QuitOnSignals(QObject *parent) : QObject(parent)
{}

QuitOnSignals::~QuitOnSignals() = default;

#endif
