#include "support/test_helpers.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QThread>

#include <gtest/gtest.h>

#include <ostream>

bool pumpUntil(const std::function<bool()> &condition, int limitMs)
{
    QDeadlineTimer deadline(limitMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return condition();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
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
