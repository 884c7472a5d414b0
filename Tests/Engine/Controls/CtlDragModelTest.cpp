// The drag-a-model control: which model content layer 4 shows after creation and message
// 70 (none for null addresses and null handles), that only a rebuild of layer 4 adds the
// model and adds it once, who holds which reference to the model, and that the pointer
// passes through the frame to what lies beneath it, so hover and the drag reach the target.
#include "Tests/Engine/Controls/CtlTestFixture.h"

#include "Base/Rtl/Handle.h"
#include "Engine/Gr/GrModelLocal.h"

#include <string>
#include <vector>

namespace CtlDragModelTestLocal {

namespace {

constexpr uint32_t MODEL_LAYER = 4;
constexpr uint32_t DRAG_TYPE = 7;

int32_t Refs(HGrModel model) {
    return IGrModelDeref(model)->m_refCount.load();
}

class CtlDragModelTest : public CtlTest {
protected:
    void SetUp() override {
        CtlTest::SetUp();
        m_context->property->flags = 0; // graphics objects are made in the game's own context
        m_material = GrBuildSolidMaterial(0xFFC08030, 0x3E0, 0);
        const float rect[4] = {0, 0, 32, 32};
        m_model = GrBuildRectModel(rect, 0, 1, m_material);
        m_other = GrBuildRectModel(rect, 0, 1, m_material);
        ASSERT_TRUE(m_model && m_other);
    }
    void TearDown() override {
        CtlTest::TearDown();
        HandleCloseSafe(m_model);
        HandleCloseSafe(m_other);
        HandleCloseSafe(m_material);
    }
    // A model frame over the screen's lower-left corner; createParam as given.
    static uint32_t ModelFrame(const HGrModel* handle) {
        const uint32_t id = FrameCreate(0, FRAME_STYLE_POPUP, 0, CtlDragModelProc, (void*)handle, nullptr);
        FrameMove(id, FrameVec2{100, 100}, FrameVec2{32, 32});
        return id;
    }
    // The objects behind the layer's models (the layer holds handles of its own).
    static std::vector<CIGrModel*> Shown(uint32_t frameId, unsigned layer = MODEL_LAYER) {
        std::vector<CIGrModel*> objects;
        if (const std::vector<HGrModel>* models = FrameContentLayer(Frame::FromId(frameId), layer))
            for (HGrModel model : *models)
                objects.push_back(IGrModelDeref(model));
        return objects;
    }
    static void SetModel(uint32_t frameId, const HGrModel* handle) {
        FrameSendMessage(frameId, 70, (void*)handle, nullptr);
    }
    void Pointer(unsigned eventId, FrameVec2 at, uint32_t buttons = 0) {
        const EventMouse event = {
            eventId == EVENT_MOUSE_MOVE ? 5u : 0u, 0, at.x / m_dims.x, at.y / m_dims.y, buttons, 0};
        Dispatch(eventId, &event, sizeof(event));
    }

    HGrMaterial m_material = nullptr;
    HGrModel m_model = nullptr;
    HGrModel m_other = nullptr;
};

// ---- what layer 4 shows -------------------------------------------------------------------------

TEST_F(CtlDragModelTest, AFrameMadeWithoutAModelIsEmptyUntilMessage70GivesOne) {
    const HGrModel none = nullptr;
    const struct {
        const char* name;
        const HGrModel* createParam;
    } cases[] = {{"null createParam", nullptr}, {"the address of a null handle", &none}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AssertCapture reports;
        const uint32_t f = ModelFrame(c.createParam);
        Pass();
        EXPECT_TRUE(Shown(f).empty());
        SetModel(f, &m_model);
        Pass();
        EXPECT_EQ(std::vector<CIGrModel*>{IGrModelDeref(m_model)}, Shown(f));
        FrameDestroy(f);
        EXPECT_TRUE(reports.Reports().empty()) << reports.Reports()[0].expression;
    }
}

TEST_F(CtlDragModelTest, Message70ReplacesTheModelAndANullHandleClearsIt) {
    const uint32_t f = ModelFrame(&m_model);
    Pass();
    EXPECT_EQ(std::vector<CIGrModel*>{IGrModelDeref(m_model)}, Shown(f));

    SetModel(f, &m_other);
    Pass();
    EXPECT_EQ(std::vector<CIGrModel*>{IGrModelDeref(m_other)}, Shown(f));
    EXPECT_EQ(1, Refs(m_model)) << "neither the control nor the layer keeps the old model";

    const HGrModel none = nullptr;
    SetModel(f, &none);
    Pass();
    EXPECT_TRUE(Shown(f).empty());
    EXPECT_EQ(1, Refs(m_other));

    SetModel(f, nullptr); // no address at all: nothing to show either, and nothing read
    Pass();
    EXPECT_TRUE(Shown(f).empty());
}

TEST_F(CtlDragModelTest, OnlyARebuildOfLayer4AddsTheModelAndAddsItOnce) {
    const uint32_t f = ModelFrame(&m_model);
    Pass();
    const std::vector<CIGrModel*> once = {IGrModelDeref(m_model)};
    ASSERT_EQ(once, Shown(f));
    const struct {
        const char* name;
        uint32_t layers;
    } rebuilds[] = {{"layer 5", 1u << 5}, {"layer 6", 1u << 6}, {"layers 5 and 6", 3u << 5}, {"layer 4", 1u << 4}};
    for (const auto& r : rebuilds) {
        SCOPED_TRACE(r.name);
        AssertCapture reports; // a model added to a layer that is not being rebuilt is reported
        FrameInvalidateContentLayers(f, r.layers);
        Pass();
        EXPECT_FALSE(reports.Saw("s_layerInvalid & 1 << layer"));
        EXPECT_EQ(once, Shown(f));
        EXPECT_TRUE(Shown(f, 5).empty());
        EXPECT_TRUE(Shown(f, 6).empty());
    }
    EXPECT_EQ(3, Refs(m_model)) << "the caller, the control and the layer";
}

// ---- references ---------------------------------------------------------------------------------

TEST_F(CtlDragModelTest, TheCallersReferenceSurvivesTheControl) {
    const uint32_t f = ModelFrame(&m_model);
    EXPECT_EQ(2, Refs(m_model)) << "the control holds a reference of its own";
    Pass();
    EXPECT_EQ(3, Refs(m_model)) << "and so does the layer";
    FrameDestroy(f);
    EXPECT_EQ(1, Refs(m_model)) << "the caller's own is left";

    // A caller may let go at once: the control keeps what it shows alive until it goes.
    HGrModel passed = (HGrModel)HandleDuplicate(m_other);
    const uint32_t g = ModelFrame(&passed);
    HandleClose(passed);
    Pass();
    EXPECT_EQ(std::vector<CIGrModel*>{IGrModelDeref(m_other)}, Shown(g));
    FrameDestroy(g);
    EXPECT_EQ(1, Refs(m_other));
}

TEST_F(CtlDragModelTest, AMessageWithoutTheControlsRecordIsReportedAndIgnored) {
    void* slot = nullptr;
    const uint32_t f = ModelFrame(nullptr);
    const FrameMsgHdr hdr = {f, 70, &slot, 0, 0, 0};
    AssertCapture reports;
    EXPECT_EQ(0, CtlDragModelProc(&hdr, &m_model, nullptr));
    ASSERT_TRUE(reports.Saw("prop"));
    // The report names the control's own source, not the shared record helper's.
    EXPECT_TRUE(reports.Reports().back().file.ends_with("Engine/Controls/CtlDragModel.cpp"))
        << reports.Reports().back().file;
    EXPECT_EQ(1, Refs(m_model));
}

// ---- the pointer ----------------------------------------------------------------------------------

TEST_F(CtlDragModelTest, ThePointerOverTheModelFrameReachesTheFrameBeneath) {
    // A drop target under the model frame (a popup above everything), and a drag source.
    Class(1).on = [](const FrameMsgHdr* hdr, void* msg, void* result) {
        if (hdr->msgId == FRAME_MSG_DRAG_OVER && ((const FrameMsgDrag*)msg)->type == DRAG_TYPE)
            *((const FrameMsgDrag*)msg)->result = 1;
        return FrameDefProc(hdr, msg, result);
    };
    const uint32_t target = Place<1>("target", 0, 0, 50, 50, 200, 200);
    FrameSetMouseFlags(target, FRAME_MOUSE_LEFT | FRAME_MOUSE_HOVER | FRAME_MOUSE_DROP, 0);
    const uint32_t source = Place<2>("source", 0, 0, 600, 600, 100, 100);
    const uint32_t f = ModelFrame(&m_model);
    FrTestState::s_names[f] = "model";
    FrameSubclass(f, FrClassProc<3>, 0); // traces what reaches the model frame
    Pass();
    const FrameVec2 over = {116, 116}; // the middle of the model frame, inside the target
    const FrameRect r = FrameGetFrameRect(f);
    ASSERT_TRUE(r.left < over.x && over.x < r.right && r.bottom < over.y && over.y < r.top);

    Trace().clear();
    Pointer(EVENT_MOUSE_MOVE, over);
    EXPECT_EQ(target, FrameGetPointerFocus()) << "hover";
    FrameDragStart(source, 0, 0, DRAG_TYPE, nullptr, 0);
    Pointer(EVENT_MOUSE_MOVE, FrameVec2{over.x + 4, over.y});
    Pointer(EVENT_MOUSE_UP, FrameVec2{over.x + 4, over.y});

    // What the pointer brought to each frame: hit tests, mouse and drag messages.
    const auto pointerMessages = [](const std::string& name) {
        std::vector<uint32_t> ids;
        for (const std::string& line : Trace()) {
            if (line.rfind(name + ".", 0) != 0)
                continue;
            const uint32_t msgId = (uint32_t)std::stoul(line.substr(line.find(':') + 1));
            if (msgId == FRAME_MSG_HIT_TEST_CLIENT || msgId == FRAME_MSG_HIT_TEST ||
                (msgId >= FRAME_MSG_MOUSE_DOWN && msgId <= FRAME_MSG_MOUSE_WHEEL))
                ids.push_back(msgId);
        }
        return ids;
    };
    std::vector<uint32_t> drag;
    for (uint32_t msgId : pointerMessages("target"))
        if (msgId >= FRAME_MSG_DROP && msgId <= FRAME_MSG_DRAG_OVER)
            drag.push_back(msgId);
    EXPECT_EQ((std::vector<uint32_t>{39, 40, 40, 38, 39}), drag)
        << "drag target, over, over and drop at the release, target left";
    EXPECT_EQ(std::vector<uint32_t>{}, pointerMessages("model")) << "not even hit-tested";
}

} // namespace

} // namespace CtlDragModelTestLocal
