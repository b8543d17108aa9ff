#include "osc/host_lookup.h"

#include "support/test_helpers.h"

#include <QThread>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

// The system's resolver answers for this computer's own name from its hosts file, so these hold without a network.
TEST(HostLookup, answersOnTheAskingThreadAfterTheCallReturns)
{
    QObject context;
    std::optional<HostAddresses> answer;
    QThread *answeredOn = nullptr;
    lookUpHost(QStringLiteral("localhost"), &context, [&](HostAddresses found) {
        answer = std::move(found);
        answeredOn = QThread::currentThread();
    });
    EXPECT_FALSE(answer) << "never within the call";
    ASSERT_TRUE(pumpUntil([&] { return answer.has_value(); }));
    EXPECT_EQ(answeredOn, QThread::currentThread());
    EXPECT_TRUE(answer->problem.isEmpty()) << answer->problem.toStdString();
    ASSERT_FALSE(answer->addresses.isEmpty());
    for (const QHostAddress &address : answer->addresses)
        EXPECT_TRUE(address.isLoopback()) << address.toString().toStdString();
}

TEST(HostLookup, anAnswerForAContextThatIsGoneIsDropped)
{
    auto context = std::make_unique<QObject>();
    bool answered = false;
    lookUpHost(QStringLiteral("localhost"), context.get(), [&](const HostAddresses &) { answered = true; });
    context.reset();
    // The lookup itself still runs to its end; a second one on a living context shows when it has.
    QObject witness;
    bool witnessed = false;
    lookUpHost(QStringLiteral("localhost"), &witness, [&](const HostAddresses &) { witnessed = true; });
    ASSERT_TRUE(pumpUntil([&] { return witnessed; }));
    pumpFor(50); // gives the first answer, should it come later than the second, the time to (wrongly) arrive
    EXPECT_FALSE(answered);
}

TEST(HostLookup, aNameNotFoundSaysSo)
{
    // .invalid is reserved never to resolve.
    const HostAddresses found = lookUpHostNow(QStringLiteral("no-such-desk.invalid"));
    EXPECT_TRUE(found.addresses.isEmpty());
    EXPECT_FALSE(found.problem.isEmpty());
}
