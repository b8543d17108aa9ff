#pragma once

#include "console/console_link.h"
#include "desk/library_transfer.h"

#include <QtGlobal>

#include <memory>

#if defined(Q_OS_UNIX)
#include <sys/resource.h>
#include <unistd.h>
#endif

// While it lives, the process can open no new file or socket: the limit on descriptors is lowered to the lowest
// free one. Opening a transfer then fails as a bind failure would. available() is false where that cannot be done.
// Run the code under test once before, so that nothing it does only the first time needs a descriptor meanwhile.
// Under the sanitizers it is never available: their own checks open descriptors (a pipe to test whether memory
// can be read) and report a false fault when none is left, so these tests run in the plain build only.
class NoFreeDescriptors {
public:
    NoFreeDescriptors()
    {
#if defined(Q_OS_UNIX) && !defined(__SANITIZE_ADDRESS__)
        if (getrlimit(RLIMIT_NOFILE, &m_before) != 0)
            return;
        const int lowestFree = dup(0);
        if (lowestFree < 0)
            return;
        close(lowestFree);
        rlimit lowered = m_before;
        lowered.rlim_cur = rlim_t(lowestFree);
        m_lowered = setrlimit(RLIMIT_NOFILE, &lowered) == 0;
#endif
    }
    ~NoFreeDescriptors()
    {
#if defined(Q_OS_UNIX) && !defined(__SANITIZE_ADDRESS__)
        if (m_lowered)
            setrlimit(RLIMIT_NOFILE, &m_before);
#endif
    }
    NoFreeDescriptors(const NoFreeDescriptors &) = delete;
    NoFreeDescriptors &operator=(const NoFreeDescriptors &) = delete;

    [[nodiscard]] bool available() const
    {
        return m_lowered;
    }
    // Why not, for a test's skip.
    [[nodiscard]] static const char *unavailableBecause()
    {
#if defined(Q_OS_WIN)
        return "Windows has no limit on a process's open files to lower";
#elif defined(__SANITIZE_ADDRESS__)
        return "the sanitizers open descriptors of their own";
#else
        return "the descriptor limit cannot be lowered here";
#endif
    }

private:
#if defined(Q_OS_UNIX) && !defined(__SANITIZE_ADDRESS__)
    rlimit m_before{};
#endif
    bool m_lowered = false;
};

// A transfer opened and closed at once: what opening one does the first time is done before the descriptors run out.
inline void openOneTransfer(ConsoleLink &link)
{
    const std::unique_ptr<LibraryTransfer> transfer =
        LibraryTransfer::receive(LibraryTransfer::deskAccessOf(link), 1000);
    (void)transfer;
}
