// Property contexts: creation and destruction order, the current context per
// thread, the default context, and the product identity.
#include "Base/Rtl/Prop.h"
#include "Tests/Support/TestSupport.h"

#include <thread>

namespace PropTestLocal {

namespace {

// Slots no module uses; the tests register their own procedures there.
constexpr unsigned kSlotA = 4, kSlotB = 7, kSlotC = 13;

// Log shared by the procedures below. Tests compare it whole, so a missing, extra or misplaced
// call fails.
std::vector<std::string> s_calls;
// The context that was current during the latest CreateA or DestroyA call.
PropContext* s_seenCurrent;

// Only the addresses matter: they tell the procedures and tests which state a slot holds.
int s_stateA = 0xA, s_stateB = 0xB;

void* CreateA() {
    s_calls.push_back("create A");
    s_seenCurrent = PropContextGet();
    return &s_stateA;
}
void* CreateB() {
    // Runs after A with the new context current: A's state is already there.
    s_calls.push_back(PropContextGetSlot(kSlotA) == &s_stateA ? "create B sees A" : "create B");
    return &s_stateB;
}
// A null result leaves the slot null, which is what lets the tests check that destruction skips
// such slots.
void* CreateNull() {
    s_calls.push_back("create null");
    return nullptr;
}
// A wrong state pointer is logged with a question mark, so it surfaces when a test compares the
// log.
void DestroyA(void* state) {
    s_calls.push_back(state == &s_stateA ? "destroy A" : "destroy A?");
    s_seenCurrent = PropContextGet();
}
void DestroyB(void* state) {
    s_calls.push_back(state == &s_stateB ? "destroy B" : "destroy B?");
}
void DestroyNull(void*) {
    s_calls.push_back("destroy null");
}

// Registers the three procedure pairs before each test and removes them afterwards, so contexts
// created by later tests don't run them.
class PropTest : public ::testing::Test {
protected:
    void SetUp() override {
        s_calls.clear();
        s_seenCurrent = nullptr;
        PropSetCreateProc(kSlotA, CreateA);
        PropSetDestroyProc(kSlotA, DestroyA);
        PropSetCreateProc(kSlotB, CreateB);
        PropSetDestroyProc(kSlotB, DestroyB);
        PropSetCreateProc(kSlotC, CreateNull);
        PropSetDestroyProc(kSlotC, DestroyNull);
    }
    void TearDown() override {
        for (unsigned slot : {kSlotA, kSlotB, kSlotC}) {
            PropSetCreateProc(slot, nullptr);
            PropSetDestroyProc(slot, nullptr);
        }
        // Puts this thread back on the default context, even when a test ended early with its own
        // context still current.
        PropContextSet(nullptr);
    }
};

// An outer context is made current first, so the test can tell restoring the caller's context
// apart from merely clearing it.
TEST_F(PropTest, CreateInSlotOrderDestroyInReverse) {
    PropContext* outer = PropContextCreate(0);
    PropContextSet(outer);
    // Drops the entries logged while creating outer, leaving only those of the context under test.
    s_calls.clear();

    PropContext* context = PropContextCreate(0);
    EXPECT_EQ(context, s_seenCurrent);  // create ran with the new context current
    EXPECT_EQ(outer, PropContextGet()); // and the caller's came back
    EXPECT_EQ(&s_stateA, context->slots[kSlotA]);
    EXPECT_EQ(nullptr, context->slots[kSlotC]);

    // The context isn't current at this point, yet DestroyA must see it as current, and outer must
    // be back afterwards.
    PropContextDestroy(context);
    EXPECT_EQ(context, s_seenCurrent);
    // The null slot got no destroy call.
    const std::vector<std::string> expected = {"create A", "create B sees A", "create null", "destroy B", "destroy A"};
    EXPECT_EQ(expected, s_calls);
    EXPECT_EQ(outer, PropContextGet());
    PropContextSet(nullptr);
    // Runs after the log was compared, so the destroy calls it adds don't disturb the expected
    // list.
    PropContextDestroy(outer);
}

// SetUp has registered procedures for three slots, so the empty log shows both that the flag
// suppresses creation and that destruction passes over null slots.
TEST_F(PropTest, NoCreateFlagLeavesSlotsNullAndDestroysNothing) {
    PropContext* context = PropContextCreate(PROP_FLAG_NO_CREATE);
    for (void* slot : context->slots)
        EXPECT_EQ(nullptr, slot);
    PropContextDestroy(context);
    EXPECT_TRUE(s_calls.empty());
}

// With no outer context to return to, destroying the current one leaves the thread on the default
// context rather than on a dangling pointer.
TEST_F(PropTest, DestroyingTheCurrentContextLeavesNone) {
    PropContext* context = PropContextCreate(PROP_FLAG_NO_CREATE);
    PropContextSet(context);
    EXPECT_FALSE(PropIsDefault());
    PropContextDestroy(context);
    EXPECT_EQ(nullptr, PropContextGet());
    EXPECT_TRUE(PropIsDefault());
}

TEST_F(PropTest, InteractiveFlagAndDefaultContext) {
    PropContext* interactive = PropContextCreate(PROP_FLAG_INTERACTIVE | PROP_FLAG_NO_CREATE);
    PropContext* other = PropContextCreate(PROP_FLAG_NO_CREATE);
    // The stored word is 0 with PROP_FLAG_INTERACTIVE and 1 without it; PROP_FLAG_NO_CREATE shows
    // in neither.
    EXPECT_EQ(0u, interactive->flags);
    EXPECT_EQ(1u, other->flags);
    EXPECT_TRUE(PropIsInteractive()); // the default context counts as interactive
    PropContextSet(other);
    EXPECT_FALSE(PropIsInteractive());
    PropContextSet(interactive);
    EXPECT_TRUE(PropIsInteractive());
    PropContextSet(nullptr);
    PropContextDestroy(interactive);
    PropContextDestroy(other);
}

TEST_F(PropTest, SlotsGoToTheCurrentOrTheDefaultContext) {
    PropContext* context = PropContextCreate(PROP_FLAG_NO_CREATE);
    PropContextSet(context);
    // Setting a slot returns the slot's number.
    EXPECT_EQ(kSlotC, PropContextSetSlot(kSlotC, &s_stateB));
    EXPECT_EQ(&s_stateB, context->slots[kSlotC]);
    PropContextSet(nullptr);
    EXPECT_EQ(nullptr, PropContextGetSlot(kSlotC)); // the default context's slot is apart
    PropContextSetSlot(kSlotC, &s_stateA);
    EXPECT_EQ(&s_stateA, PropContextGetSlot(kSlotC));
    // The default context outlives this test, so its slot is emptied by hand.
    PropContextSetSlot(kSlotC, nullptr);
    // Emptied before destruction, otherwise DestroyNull would be called for a state that
    // CreateNull never made.
    context->slots[kSlotC] = nullptr;
    PropContextDestroy(context);
}

// The current context is per thread: another thread sees the default context
// (which start-up gave its generator), the setting thread keeps its own.
TEST_F(PropTest, CurrentContextIsPerThread) {
    PropContext* context = PropContextCreate(PROP_FLAG_NO_CREATE);
    PropContextSet(context);
    // These start at the opposite of the expected values, so the checks pass only if the thread
    // really wrote them.
    bool otherDefault = false, otherInteractive = false;
    void* otherRandom = nullptr;
    std::thread other([&] {
        otherDefault = PropIsDefault();
        otherInteractive = PropIsInteractive();
        otherRandom = PropContextGetSlot(PROP_SLOT_RANDOM);
    });
    // The join must come before the reads below: it ends the other thread's writes to the captured
    // locals.
    other.join();
    EXPECT_TRUE(otherDefault);
    EXPECT_TRUE(otherInteractive);
    EXPECT_NE(nullptr, otherRandom);
    EXPECT_EQ(context, PropContextGet());
    // The same slot is null here because this context was created without its states, so the two
    // threads read different contexts.
    EXPECT_EQ(nullptr, PropContextGetSlot(PROP_SLOT_RANDOM));
    PropContextSet(nullptr);
    PropContextDestroy(context);
}

// Wrapping the expected text in std::u16string makes these compare characters, not pointers. No
// fixture is needed, as no slot procedures are involved.
TEST(PropIdentity, ProductAndBuild) {
    EXPECT_EQ(std::u16string(u"Veldrun"), PropGetProductName());
    EXPECT_EQ(std::u16string(u"Qv"), PropGetProductPrefix());
    EXPECT_EQ(std::u16string(u"qv1"), PropGetProductCode());
    EXPECT_EQ(37550u, RtlGetBuildId());
    EXPECT_EQ(1, RtlReturnOne());
}

} // namespace

} // namespace PropTestLocal
