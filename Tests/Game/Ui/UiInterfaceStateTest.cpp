// The page-flow record of paged screens: Next and Back walk the links the screen set,
// ChangeState replaces the current page in the walked path, and every fault in a screen's
// state numbers is reported by assertion. Through the report hook the faults that would
// reach outside the links (Next without a next state, a change to a state past the count,
// any link access without a current state) change no link and no state.
#include "Tests/Support/TestSupport.h"

#include "Game/Ui/UiInterfaceState.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace UiInterfaceStateTestLocal {

// Every link of the record as "next/prev" per state, and the current state.
std::string Links(UiInterfaceState s) {
    const int32_t current = s.GetState();
    std::string text = "current " + std::to_string(current) + ":";
    for (int32_t state = 0; state < (int32_t)s.GetStateCount(); ++state) {
        s.SetState(state);
        text += " " + std::to_string(s.GetNextState()) + "/" + std::to_string(s.GetPrevState());
    }
    return text;
}

TEST(UiInterfaceStateTest, NextAndBackWalkTheLinks) {
    UiInterfaceState s;
    s.Init(4, 0);
    EXPECT_EQ("current 0: -1/-1 -1/-1 -1/-1 -1/-1", Links(s));
    s.SetNextState(1);
    EXPECT_EQ(1, s.GoNext());
    EXPECT_EQ(0, s.GetPrevState());
    EXPECT_EQ("current 1: 1/-1 -1/0 -1/-1 -1/-1", Links(s));
    EXPECT_EQ(0, s.GoBack());
    EXPECT_EQ("current 0: 1/-1 -1/0 -1/-1 -1/-1", Links(s)) << "Back leaves the links";
    s.SetNextState(-1); // a page that became invalid
    EXPECT_EQ(-1, s.GetNextState());
}

TEST(UiInterfaceStateTest, ChangeStateReplacesTheCurrentPage) {
    UiInterfaceState s;
    s.Init(4, 0);
    s.SetNextState(1);
    s.GoNext(); // at 1, previous 0
    EXPECT_EQ(1, s.ChangeState(2));
    EXPECT_EQ("current 2: 2/-1 -1/0 -1/0 -1/-1", Links(s));
    EXPECT_EQ(0, s.GoBack()) << "Back from the new page skips the replaced one";

    const std::string before = Links(s);
    EXPECT_EQ(0, s.ChangeState(0)) << "the current state";
    EXPECT_EQ(before, Links(s));

    UiInterfaceState first;
    first.Init(4, 3);
    EXPECT_EQ(1, first.ChangeState(1)) << "a first page without a previous one";
    EXPECT_EQ("current 1: -1/-1 -1/-1 -1/-1 -1/-1", Links(first));
}

TEST(UiInterfaceStateTest, EqualLinksAndBadStatesAreReported) {
    UiInterfaceState s;
    s.Init(4, 2);
    EXPECT_ASSERT_DEATH(s.SetNextOf(2, 2), "fromState != toState");
    EXPECT_ASSERT_DEATH(s.SetNextState(2), "fromState != toState");
    EXPECT_ASSERT_DEATH(s.SetPrevOf(1, 1), "fromState != toState");
    EXPECT_ASSERT_DEATH(s.SetState(9), "ValidateState(state)");
    EXPECT_ASSERT_DEATH(s.Init(4, 7), "ValidateState(newState)");
    EXPECT_ASSERT_DEATH(s.SetNextOf(9, 1), "ValidateState(fromState)");
}

// The faults that would read or write outside the links: reported, and nothing changes.
TEST(UiInterfaceStateTest, FaultsOutsideTheLinksChangeNothing) {
    UiInterfaceState s;
    s.Init(4, 0);
    s.SetNextState(1);
    s.GoNext(); // at 1, previous 0, no next
    const std::string before = Links(s);

    EXPECT_ASSERT_DEATH(s.GoNext(), "ValidateState(newState)");
    EXPECT_ASSERT_DEATH(s.ChangeState(9), "ValidateState(newState)");
    EXPECT_ASSERT_DEATH(s.ChangeState(-1), "ValidateState(newState)");
    {
        AssertCapture capture;
        EXPECT_EQ(1, s.GoNext()) << "no next state: the current one stays";
        EXPECT_EQ(0, s.ChangeState(9));
        EXPECT_EQ(0, s.ChangeState(-1));
        s.SetNextOf(4, 1);
        s.SetPrevOf(-1, 2);
        EXPECT_TRUE(capture.Saw("ValidateState(newState)"));
        EXPECT_TRUE(capture.Saw("ValidateState(fromState)"));
    }
    EXPECT_EQ(before, Links(s));

    UiInterfaceState empty;
    empty.InitEmpty(4);
    EXPECT_EQ(-1, empty.GetState());
    EXPECT_EQ(-1, empty.GetNextState()) << "no current state: no link to read";
    EXPECT_EQ(-1, empty.GetPrevState());
    EXPECT_ASSERT_DEATH(empty.SetNextState(1), "ValidateState(fromState)");
    EXPECT_ASSERT_DEATH(empty.GoBack(), "ValidateState(newState)");
    {
        AssertCapture capture;
        empty.SetNextState(1);
        EXPECT_EQ(-1, empty.GoNext());
        EXPECT_EQ(-1, empty.GoBack());
        EXPECT_TRUE(capture.Saw("ValidateState(fromState)"));
    }
    EXPECT_EQ(-1, empty.GetState());
    EXPECT_EQ("current -1: -1/-1 -1/-1 -1/-1 -1/-1", Links(empty));
    EXPECT_EQ(1, empty.ChangeState(3)) << "a first page from nothing";
    EXPECT_EQ("current 3: -1/-1 -1/-1 -1/-1 -1/-1", Links(empty));
}

} // namespace UiInterfaceStateTestLocal
