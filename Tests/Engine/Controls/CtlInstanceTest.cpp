// The controller binding: an object in a class's instance slot, found from every header,
// bound to its frame and layout on creation, and gone with the destroy message; each
// misuse reported with its own text and never acted on.
#include "Tests/Engine/Controls/CtlTestFixture.h"

#include "Engine/Controls/CtlInstance.h"

namespace CtlInstanceTestLocal {

namespace {

// Results live outside the controller, so the destructor's count can still be read once the object
// is gone. The fixture supplies a fresh one for each test.
struct Witness {
    unsigned layoutCalls = 0;
    uint32_t frameAtLayout = 0;
    const Ui::CLayout* layoutSeen = nullptr;
    unsigned destroyed = 0;
    std::vector<uint32_t> ownMessages; // messages from 68 up that reached a bound object
};
// CTestController writes through this without a null check, so it must be set before the first
// controller acts and stay set until the last one is destroyed.
Witness* s_witness = nullptr;

class CTestController final : public CCtlInstance {
public:
    ~CTestController() { ++s_witness->destroyed; }
    // m_frameId is copied while the hook runs, not read later, so a test can tell whether the
    // object was bound to its frame before the hook was called.
    void OnLayout(Ui::CLayout* layout) override {
        ++s_witness->layoutCalls;
        s_witness->frameAtLayout = m_frameId;
        s_witness->layoutSeen = layout;
    }
};

// A class bound the way the engine's controls bind theirs.
int32_t TestInstanceProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    if (!hdr->frameId)
        return 0;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            // Creation gives null when the slot is missing or taken; the hook is then skipped and
            // the message still goes on to FrameDefProc.
            if (CTestController* object = CtlInstanceCreate<CTestController>(hdr))
                object->OnLayout(&object->m_layout);
            break;
        case FRAME_MSG_DESTROY:
            CtlInstanceDestroy<CTestController>(hdr);
            break;
        default:
            // Frame messages go through CtlInstanceGet for the lookup alone, and its result is
            // dropped. Ids from FRAME_MSG_FRAME_END up use CtlInstanceFind and are recorded only
            // when an object is bound.
            if (hdr->msgId < FRAME_MSG_FRAME_END)
                CtlInstanceGet<CTestController>(hdr);
            else if (CtlInstanceFind(hdr))
                s_witness->ownMessages.push_back(hdr->msgId);
            break;
    }
    return FrameDefProc(hdr, msg, result);
}

class CtlInstanceTest : public CtlTest {
protected:
    void SetUp() override {
        CtlTest::SetUp();
        s_witness = &m_witness;
    }
    void TearDown() override {
        // The base teardown comes first: a controller destroyed during it still needs a witness to
        // count in.
        CtlTest::TearDown();
        s_witness = nullptr;
    }
    // A header of frame 5 whose class slot is the given one (null: a class without one).
    static FrameMsgHdr Header(uint32_t msgId, void** slot) { return FrameMsgHdr{5, msgId, slot, 0, 0, 0}; }
    Witness m_witness;
};

TEST_F(CtlInstanceTest, AFrameOfTheClassGetsItsObjectBoundToItAndToItsLayout) {
    const uint32_t frame = FrameCreate(0, 0, 0, TestInstanceProc, nullptr, nullptr);
    EXPECT_EQ(m_witness.layoutCalls, 1u);
    EXPECT_EQ(m_witness.frameAtLayout, frame) << "the frame id is known when the hook runs";
    // The layout hook got the object's own layout, bound to the frame: it places a child.
    Ui::CLayout* layout = const_cast<Ui::CLayout*>(m_witness.layoutSeen);
    ASSERT_TRUE(layout);
    const uint32_t child = FrameCreate(frame, 0, 3, nullptr, nullptr, nullptr);
    layout->BeginColumn(Ui::CLayout::PLACE_FILL, Ui::CLayout::PLACE_FILL, 0);
    layout->AddFrame(3, Ui::CLayout::PLACE_START, Ui::CLayout::PLACE_START, 1)
        ->SetDims({20, 10}, Ui::CLayout::DIMS_EXACT);
    layout->End();
    AssertCapture reports;
    layout->Apply(FrameRect{0, 0, 100, 100});
    FrameLayoutPass();
    // The streamed text is evaluated only on failure, when there is a first report; on an empty
    // list front() would be invalid.
    EXPECT_TRUE(reports.Reports().empty()) << reports.Reports().front().expression;
    const FrameRect placed = FrameGetFrameRect(child);
    // START with exact dims keeps the child at 20 x 10 inside the 100 x 100 area; y grows upwards,
    // so the height is top minus bottom.
    EXPECT_EQ(placed.right - placed.left, 20);
    EXPECT_EQ(placed.top - placed.bottom, 10);

    // Comparing the whole vector also shows that no other message of this range reached the object
    // since its creation.
    FrameSendMessage(frame, 71, nullptr, nullptr);
    EXPECT_EQ(m_witness.ownMessages, std::vector<uint32_t>{71});
    FrameDestroy(frame);
    EXPECT_EQ(m_witness.destroyed, 1u);
}

// A class that lays its children out with its layout: applied on every size, measured
// after the frame system's own size.
bool s_layoutEmpty;
class CLaidOut final : public CCtlInstance {};
int32_t LaidOutProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    if (!hdr->frameId)
        return 0;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            if (CLaidOut* object = CtlInstanceCreate<CLaidOut>(hdr)) {
                // The child carries the code 3 that the layout node names, and it exists in the
                // empty case too, so both cases differ in the layout alone.
                FrameCreate(hdr->frameId, 0, 3, nullptr, nullptr, nullptr);
                if (!s_layoutEmpty) {
                    object->m_layout.BeginColumn(Ui::CLayout::PLACE_FILL, Ui::CLayout::PLACE_FILL, 0);
                    object->m_layout.AddFrame(3, Ui::CLayout::PLACE_START, Ui::CLayout::PLACE_START, 1)
                        ->SetDims({30, 12}, Ui::CLayout::DIMS_EXACT);
                    object->m_layout.End();
                }
            }
            break;
        case FRAME_MSG_DESTROY:
            CtlInstanceDestroy<CLaidOut>(hdr);
            break;
        case FRAME_MSG_SIZE:
            // Applying the layout is added to the default handling, which still runs after the
            // break; the size calculation below returns its own answer instead.
            CtlInstanceApplyLayout(hdr, msg);
            break;
        case FRAME_MSG_CALC_SIZE:
            return CtlInstanceCalcSize(hdr, msg, result);
        default:
            break;
    }
    return FrameDefProc(hdr, msg, result);
}

TEST_F(CtlInstanceTest, TheLayoutPlacesOnSizeAndMeasuresAfterTheComputedSize) {
    for (bool empty : {false, true}) {
        SCOPED_TRACE(empty ? "an empty layout" : "a layout with a child");
        // The create handler reads the flag, so it must be set before FrameCreate.
        s_layoutEmpty = empty;
        const uint32_t frame = FrameCreate(0, 0, 0, LaidOutProc, nullptr, nullptr);
        // The reference frame has a child of the same code but no controller, so its size is the
        // default answer to compare with.
        const uint32_t plain = FrameCreate(0, 0, 0, nullptr, nullptr, nullptr);
        FrameCreate(plain, 0, 3, nullptr, nullptr, nullptr);
        FrameMove(frame, FrameVec2{0, 0}, FrameVec2{200, 100});
        FrameLayoutPass();
        const FrameVec2 computed = FrameCalcSize(plain); // what the frame system gives alone
        const FrameVec2 size = FrameCalcSize(frame);
        if (empty) {
            EXPECT_EQ(size.x, computed.x) << "a zero measure leaves the computed size";
            EXPECT_EQ(size.y, computed.y);
        } else {
            EXPECT_EQ(size.x, 30);
            EXPECT_EQ(size.y, 12);
            const FrameRect placed = FrameGetFrameRect(FrameGetChild(frame, 3));
            EXPECT_EQ(placed.right - placed.left, 30) << "placed on the size message";
            EXPECT_EQ(placed.top - placed.bottom, 12);
        }
        FrameDestroy(frame);
        FrameDestroy(plain);
    }
}

TEST_F(CtlInstanceTest, LookupsReportAMissingSlotOrObjectEachInItsOwnWords) {
    CTestController object;
    void* empty = nullptr;
    // The slot holds the address as a CCtlInstance pointer. A void pointer must be read back as
    // the type it was made from, so the cast comes before the store.
    void* bound = static_cast<CCtlInstance*>(&object);
    // A missing slot is an error for CtlInstanceFromHdr but an ordinary answer for
    // CtlInstanceFind; an empty slot is reported by both, in different words.
    const struct {
        const char* name;
        void** slot;
        CCtlInstance* found;
        const char* fromHdrReport; // null: none
        const char* findReport;
    } cases[] = {
        {"no slot", nullptr, nullptr, "hdr.param", nullptr},
        {"an empty slot", &empty, nullptr, "*hdr.param", "hdr.param == NULL || *hdr.param != NULL"},
        {"a bound slot", &bound, &object, nullptr, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const FrameMsgHdr hdr = Header(80, c.slot);
        {
            AssertCapture reports;
            EXPECT_EQ(CtlInstanceFromHdr(&hdr), c.found);
            EXPECT_EQ(reports.Reports().size(), c.fromHdrReport ? 1u : 0u);
            EXPECT_TRUE(!c.fromHdrReport || reports.Saw(c.fromHdrReport));
        }
        {
            AssertCapture reports;
            EXPECT_EQ(CtlInstanceFind(&hdr), c.found);
            EXPECT_EQ(reports.Reports().size(), c.findReport ? 1u : 0u);
            EXPECT_TRUE(!c.findReport || reports.Saw(c.findReport));
        }
    }
}

TEST_F(CtlInstanceTest, ASecondCreateIsReportedAndLeavesTheFirstObjectBound) {
    void* slot = nullptr;
    const FrameMsgHdr create = Header(FRAME_MSG_CREATE, &slot);
    CTestController* first = CtlInstanceCreate<CTestController>(&create);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->m_frameId, 5u);
    AssertCapture reports;
    EXPECT_EQ(CtlInstanceCreate<CTestController>(&create), nullptr);
    EXPECT_TRUE(reports.Saw("!*hdr.param"));
    EXPECT_EQ(slot, static_cast<CCtlInstance*>(first));
    EXPECT_EQ(m_witness.destroyed, 1u) << "the second object went at once";
    // The create header serves here too, since it points to the same slot; the call clears that
    // slot as well as destroying the object.
    CtlInstanceDestroy<CTestController>(&create);
    EXPECT_EQ(slot, nullptr);
    EXPECT_EQ(m_witness.destroyed, 2u);
}

TEST_F(CtlInstanceTest, CreateWithoutASlotAndDestroyOfNothingAreReportedAndDoNothing) {
    AssertCapture reports;
    const FrameMsgHdr noSlot = Header(FRAME_MSG_CREATE, nullptr);
    EXPECT_EQ(CtlInstanceCreate<CTestController>(&noSlot), nullptr);
    EXPECT_TRUE(reports.Saw("hdr.param"));
    // An object was constructed and dropped again, so one destruction is counted though the caller
    // got null.
    EXPECT_EQ(m_witness.destroyed, 1u) << "nothing kept";
    void* slot = nullptr;
    const FrameMsgHdr destroy = Header(FRAME_MSG_DESTROY, &slot);
    CtlInstanceDestroy<CTestController>(&destroy);
    EXPECT_TRUE(reports.Saw("*hdr.param"));
    EXPECT_EQ(m_witness.destroyed, 1u);
}

} // namespace

} // namespace CtlInstanceTestLocal
