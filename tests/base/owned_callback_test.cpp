/*
 * Exercises a std::function slot whose callback is tied to a QObject owner. Installing replaces
 * whatever the slot holds, clearing works for the owner of the callback now in the slot, and a
 * callback left behind goes quiet once its owner is destroyed.
 */
#include "base/owned_callback.h"

#include <QObject>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

using Slot = std::function<void(int)>;

TEST(OwnedCallback, clearTakesOnlyItsOwnCallback)
{
    QObject first;
    QObject second;
    std::vector<int> heard;
    Slot slot;

    installOwned(slot, &first, [&](int n) { heard.push_back(n); });
    EXPECT_TRUE(holdsOwned(slot, &first));
    EXPECT_FALSE(holdsOwned(slot, &second));

    // Someone else took the slot meanwhile: the first owner leaves it alone.
    installOwned(slot, &second, [&](int n) { heard.push_back(-n); });
    EXPECT_FALSE(clearOwned(slot, &first));
    ASSERT_TRUE(slot);
    slot(1);
    EXPECT_EQ(heard, (std::vector<int>{-1}));

    EXPECT_TRUE(clearOwned(slot, &second));
    EXPECT_FALSE(slot);
    // The first clear emptied the slot, so the same owner asking again is told false.
    EXPECT_FALSE(clearOwned(slot, &second));
}

TEST(OwnedCallback, aPlainCallbackInTheSlotIsNobodysToClear)
{
    QObject owner;
    Slot slot = [](int) {};
    EXPECT_FALSE(clearOwned(slot, &owner));
    EXPECT_TRUE(slot);
    EXPECT_FALSE(clearOwned(slot, nullptr));
}

TEST(OwnedCallback, aCallbackLeftBehindDoesNothingOnceItsOwnerIsGone)
{
    std::vector<int> heard;
    Slot slot;
    std::function<std::optional<int>()> answer;
    {
        QObject owner;
        installOwned(slot, &owner, [&](int n) { heard.push_back(n); });
        installOwned(answer, &owner, []() -> std::optional<int> { return 7; });
        slot(1);
        EXPECT_EQ(answer(), 7);
    }
    slot(2);
    EXPECT_EQ(heard, (std::vector<int>{1}));
    // With the owner gone the lambda's 7 is not returned; for an optional result the call yields
    // nullopt instead.
    EXPECT_EQ(answer(), std::nullopt);
}
