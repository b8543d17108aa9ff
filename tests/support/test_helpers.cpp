/*
 * Drives the Qt event loop by polling, and builds and prints the Qt values that tests compare. The
 * waits share one loop: pumpFor is pumpUntil with a condition that never holds, and the loopback
 * check waits through it too. That check keeps its answer in a static, so its sockets are tried
 * once per process and later calls get the stored result.
 */
#include "support/test_helpers.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QThread>
#include <QUdpSocket>

#ifdef Q_OS_WIN
#include <qt_windows.h>
#endif

#include <gtest/gtest.h>

#include <ostream>

bool pumpUntil(const std::function<bool()> &condition, int limitMs)
{
    QDeadlineTimer deadline(limitMs);
    while (!condition()) {
        // The condition gets one more look after the deadline, so something that came true at the
        // last moment still counts. A limit of 0 runs no events at all.
        if (deadline.hasExpired())
            return condition();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // processEvents leaves objects given to deleteLater alone when no event loop is running,
        // so their deletion is delivered here; without this they would stay alive through the
        // whole wait.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QThread::msleep(1);
    }
    return true;
}

void pumpOnce()
{
    QCoreApplication::processEvents();
}

void pumpFor(int ms)
{
    pumpUntil([] { return false; }, ms);
}

QDateTime utc(int year, int month, int day, int hour, int minute, int second, int ms)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second, ms), Qt::UTC);
}

QString units(std::initializer_list<char16_t> codeUnits)
{
    QString text;
    for (const char16_t unit : codeUnits)
        text += QChar(unit);
    return text;
}

QByteArray testData(const QString &relativePath)
{
    QFile file(QStringLiteral(BANDWING_TEST_DATA "/") + relativePath);
    // A file that cannot be opened gives the same empty array as an empty file, with no test
    // failure of its own.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

void PrintTo(const QByteArray &bytes, std::ostream *os)
{
    *os << "bytes[" << bytes.size() << "] " << bytes.toHex(' ').toStdString();
}

void PrintTo(const QHostAddress &address, std::ostream *os)
{
    *os << (address.isNull() ? std::string("<no address>") : address.toString().toStdString());
}

QHostAddress ip(const char *text)
{
    QHostAddress address;
    if (!address.setAddress(QString::fromLatin1(text)))
        ADD_FAILURE() << text << " is no address";
    return address;
}

std::optional<QString> secondLoopbackAddressMissing()
{
    static const std::optional<QString> missing = []() -> std::optional<QString> {
        QUdpSocket receiver;
        QUdpSocket sender;
        // Port 0 lets the system pick a free port, which localPort then reports as the datagram's
        // target.
        if (!receiver.bind(QHostAddress::LocalHost, 0) || !sender.bind(QHostAddress(QStringLiteral("127.0.0.2")), 0))
            return QStringLiteral("this system cannot bind a socket to 127.0.0.2");
        sender.writeDatagram("?", QHostAddress::LocalHost, receiver.localPort());
        if (!pumpUntil([&] { return receiver.hasPendingDatagrams(); }, 10'000))
            return QStringLiteral("a datagram from 127.0.0.2 does not reach 127.0.0.1 here");
        QHostAddress from;
        char byte = 0;
        receiver.readDatagram(&byte, 1, &from);
        if (from == QHostAddress(QStringLiteral("127.0.0.2")))
            return std::nullopt;
        return QStringLiteral("a datagram sent from 127.0.0.2 arrives from %1 here%2")
            .arg(from.toString(),
                 runsUnderWine() ? QStringLiteral(" (Wine sends from 127.0.0.1 whatever loopback "
                                                  "address a socket is bound to; Windows does not)")
                                 : QString());
    }();
    return missing;
}

bool runsUnderWine()
{
#ifdef Q_OS_WIN
    // Wine's own export, which Windows' ntdll does not have.
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version");
#else
    return false;
#endif
}
