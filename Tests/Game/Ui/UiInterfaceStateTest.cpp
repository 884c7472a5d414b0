// The page-flow record of paged screens: links start empty, ChangeState links the
// previous state forward and answers 0 for the current state, GoNext and GoBack walk
// the links, a next state equal to the current one and states outside the count are
// refused with an assertion that changes nothing.
#include "Tests/Support/TestSupport.h"

#include "Game/Ui/UiInterfaceState.h"

#include <gtest/gtest.h>

namespace UiInterfaceStateTestLocal {

TEST(UiInterfaceStateTest, InitLeavesEveryLinkEmpty) {
    UiInterfaceState s;
    s.Init(24, 15);
    EXPECT_EQ(s.GetState(), 15);
    EXPECT_EQ(s.GetNextState(), -1);
    EXPECT_EQ(s.GetPrevState(), -1);
    EXPECT_TRUE(s.ValidateState(23));
    EXPECT_FALSE(s.ValidateState(24));
    EXPECT_FALSE(s.ValidateState(-1));
}

TEST(UiInterfaceStateTest, NextAndBackWalkTheLinks) {
    UiInterfaceState s;
    s.Init(8, 2);
    s.SetNextState(3);
    EXPECT_EQ(s.GetNextState(), 3);
    s.SetNextState(-1); // a page that became invalid
    EXPECT_EQ(s.GetNextState(), -1);
    s.GoNext();
    EXPECT_EQ(s.GetState(), 2) << "nothing to go to";
    s.SetNextState(5);
    s.GoNext();
    EXPECT_EQ(s.GetState(), 5);
    EXPECT_EQ(s.GetPrevState(), 2);
    EXPECT_EQ(s.GoBack(), 2);
    EXPECT_EQ(s.GetState(), 2);
    EXPECT_EQ(s.GoBack(), -1) << "the first state has none before it";
    EXPECT_EQ(s.GetState(), 2);
}

TEST(UiInterfaceStateTest, ChangeStateLinksThePreviousStateForward) {
    UiInterfaceState s;
    s.Init(8, 1);
    s.SetNextState(4);
    s.GoNext(); // 1 -> 4
    EXPECT_EQ(s.ChangeState(4), 0) << "already current";
    EXPECT_EQ(s.ChangeState(6), 1);
    EXPECT_EQ(s.GetState(), 6);
    EXPECT_EQ(s.GetPrevState(), 1) << "4 is replaced, not stacked";
    s.SetState(1);
    EXPECT_EQ(s.GetNextState(), 6);
}

TEST(UiInterfaceStateTest, RefusedStatesChangeNothing) {
    UiInterfaceState s;
    s.Init(4, 2);
    EXPECT_ASSERT_DEATH(s.SetNextState(2), "fromState != toState");
    EXPECT_ASSERT_DEATH(s.SetState(9), "ValidateState(state)");
    EXPECT_ASSERT_DEATH(s.Init(4, 7), "ValidateState(newState)");
    s.SetNextOf(2, 9);
    s.SetPrevOf(9, 1);
    EXPECT_EQ(s.GetNextState(), -1);
    EXPECT_EQ(s.GetState(), 2);
}

} // namespace UiInterfaceStateTestLocal
