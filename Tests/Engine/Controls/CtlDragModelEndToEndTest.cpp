// End to end: the character preview window, its 3-D model control showing the waving
// figure, and beside it three item slots and an equipment slot that takes items. A press
// on an item slot and moves of the pointer, injected through the headless game window,
// start a drag as an inventory does: once the pointer has moved a few units with the
// button held, the slot creates the drag frame of 32 x 32 units with the drag-a-model
// control showing the item's model, and starts the drag. The frame follows the pointer,
// over the preview too; the release over the equipment slot gives it the drop, and a
// release over nothing drops nothing. The rendered frame in the middle of the drag,
// decoded from the command stream, equals a golden text (QV_UPDATE_GOLDEN=1 writes it
// anew on a developer's machine; a person read it once).
#include "Tests/Engine/Controls/CtlPreviewFixture.h"

#include "Engine/Gr/GrModelLocal.h"

#include <cmath>

namespace CtlDragModelEndToEndTestLocal {

namespace {

constexpr uint32_t ITEM_DRAG = 0x17;      // the drag type of an item
constexpr float DRAG_THRESHOLD = 4;       // UI units the pointer moves before a press drags
constexpr float MODEL_SIZE = 32;          // the drag frame's size
constexpr uint32_t ITEMS = 3;             // item slots
constexpr uint32_t NOTIFY_SLOT_PRESS = 7; // the image control's press notification

struct Item {
    uint32_t slot = 0;
    HGrMaterial icon = nullptr;
    HGrModel model = nullptr; // what the inventory shows while the item is dragged
};

class CtlDragModelEndToEndTest : public CtlPreviewTest {
protected:
    void SetUp() override {
        CtlPreviewTest::SetUp();
        const uint32_t colours[ITEMS] = {0xFFC03030, 0xFF30C030, 0xFF3030C0};
        const float rect[4] = {0, 0, MODEL_SIZE, MODEL_SIZE};
        for (uint32_t i = 0; i < ITEMS; ++i) {
            m_items[i].icon = GrBuildSolidMaterial(colours[i], 0x3E0, 0);
            m_items[i].model = GrBuildRectModel(rect, 0, 1, m_items[i].icon);
        }
    }
    void TearDown() override {
        CtlPreviewTest::TearDown();
        for (Item& item : m_items) {
            HandleCloseSafe(item.model);
            HandleCloseSafe(item.icon);
        }
    }

    // The preview window with its figure, the slots below the control and the equipment
    // slot to its right; the slots start drags, the equipment slot takes items and
    // remembers the items dropped on it.
    void BuildInventory() {
        BuildPreview();
        m_inventory = CtlPreviewTest::m_window;
        // An item slot: an image control with a class above it that turns a press and
        // a move beyond the threshold into a drag of the slot's item.
        Class(3).on = [this](const FrameMsgHdr* hdr, void* msg, void* result) {
            const FrameMsgMouse* mouse = (const FrameMsgMouse*)msg;
            if (hdr->msgId == FRAME_MSG_MOUSE_DOWN && mouse->button == 0) {
                m_pressSlot = hdr->frameId;
                m_pressPoint = mouse->point;
            } else if (hdr->msgId == FRAME_MSG_MOUSE_UP) {
                m_pressSlot = 0;
            } else if (hdr->msgId == FRAME_MSG_MOUSE_MOVE && m_pressSlot == hdr->frameId &&
                       std::hypot(mouse->point.x - m_pressPoint.x, mouse->point.y - m_pressPoint.y) >= DRAG_THRESHOLD) {
                m_pressSlot = 0;
                StartDrag(hdr->frameId);
            }
            return FrameDefProc(hdr, msg, result);
        };
        for (uint32_t i = 0; i < ITEMS; ++i) {
            const CtlImgImage icon = {m_items[i].icon, {1, 1}, {0, 0}, {40, 40}};
            Item& item = m_items[i];
            item.slot = FrameCreate(m_inventory, 0, (int32_t)i, CtlImgProc, (void*)&icon, nullptr);
            FrTestState::s_names[item.slot] = "slot" + std::to_string(i);
            FrameMove(item.slot, FrameVec2{5 + 45.0f * (float)i, 5}, FrameVec2{40, 40});
            FrameSetMouseFlags(item.slot, FRAME_MOUSE_LEFT | FRAME_MOUSE_HOVER, 0);
            FrameSubclass(item.slot, FrClassProc<3>, 0);
        }
        Class(1).on = [this](const FrameMsgHdr* hdr, void* msg, void* result) {
            const FrameMsgDrag* drag = (const FrameMsgDrag*)msg;
            if (hdr->msgId == FRAME_MSG_DRAG_OVER && drag->type == ITEM_DRAG)
                *drag->result = 1;
            if (hdr->msgId == FRAME_MSG_DROP && drag->type == ITEM_DRAG)
                m_dropped.push_back(*(const uint32_t*)drag->data);
            return FrameDefProc(hdr, msg, result);
        };
        m_equipment = Place<1>("equipment", m_inventory, 0, 355, 180, 40, 40);
        FrameSetMouseFlags(m_equipment, FRAME_MOUSE_DROP, 0);
        ASSERT_TRUE(PumpIdle());
        Step();
    }
    void StartDrag(uint32_t slot) {
        const uint32_t index = (uint32_t)FrameGetCode(slot);
        const FrameVec2 grab = {MODEL_SIZE / 2, MODEL_SIZE / 2}; // the model centred on the pointer
        m_dragFrame =
            FrameCreateDragFrame(0, CtlDragModelProc, &m_items[index].model, FrameVec2{MODEL_SIZE, MODEL_SIZE}, grab);
        FrameDragStart(slot, 0, 0, ITEM_DRAG, &index, sizeof(index));
    }

    // The left button and the pointer at a point given in UI units, then one frame.
    void PressAt(FrameVec2 at) { Inject(at, 1); }
    void MoveTo(FrameVec2 at) { Inject(at, 0); }
    void ReleaseAt(FrameVec2 at) { Inject(at, -1); }
    void Inject(FrameVec2 at, int button) {
        int x = 0, y = 0;
        Pixel(at.x, at.y, &x, &y);
        if (button)
            PlatWindowInjectButton(CtlEndToEndTest::m_window, 0, button > 0, false, x, y);
        else
            PlatWindowInjectMouseMove(CtlEndToEndTest::m_window, x, y);
        Step();
    }
    static FrameVec2 Centre(uint32_t frameId) {
        const FrameRect r = FrameGetFrameRect(frameId);
        return FrameVec2{(r.left + r.right) / 2, (r.bottom + r.top) / 2};
    }
    // The drag frame is 32 x 32 units and centred on the pointer (within a pixel).
    void ExpectFollows(FrameVec2 pointer) {
        ASSERT_TRUE(FrameIsDragFrame(m_dragFrame));
        const FrameRect r = FrameGetFrameRect(m_dragFrame);
        const float pixel = FrameGetScreenDims().x / (float)kSize;
        EXPECT_FLOAT_EQ(MODEL_SIZE, r.right - r.left);
        EXPECT_FLOAT_EQ(MODEL_SIZE, r.top - r.bottom);
        EXPECT_NEAR(pointer.x, (r.left + r.right) / 2, 1.5f * pixel);
        EXPECT_NEAR(pointer.y, (r.bottom + r.top) / 2, 1.5f * pixel);
    }
    std::vector<CIGrModel*> DragShows() const {
        std::vector<CIGrModel*> objects;
        if (const std::vector<HGrModel>* models = FrameContentLayer(Frame::FromId(m_dragFrame), 4))
            for (HGrModel model : *models)
                objects.push_back(IGrModelDeref(model));
        return objects;
    }

    Item m_items[ITEMS];
    uint32_t m_inventory = 0;
    uint32_t m_equipment = 0;
    uint32_t m_pressSlot = 0;
    FrameVec2 m_pressPoint = {};
    uint32_t m_dragFrame = 0;
    std::vector<uint32_t> m_dropped;
};

TEST_F(CtlDragModelEndToEndTest, APressAndMovesDragTheItemsModelToTheEquipmentSlot) {
    BuildInventory();
    const Item& item = m_items[1];
    const FrameVec2 start = Centre(item.slot);

    PressAt(start);
    MoveTo(FrameVec2{start.x + 1, start.y});
    EXPECT_EQ(0u, m_dragFrame) << "a press that has hardly moved is still a press";
    EXPECT_EQ(0u, FrameGetDragSource());

    MoveTo(FrameVec2{start.x + 10, start.y - 2});
    ASSERT_NE(0u, m_dragFrame) << "the move beyond the threshold starts the drag";
    EXPECT_EQ(item.slot, FrameGetDragSource());
    EXPECT_EQ(std::vector<CIGrModel*>{IGrModelDeref(item.model)}, DragShows());
    EXPECT_EQ(3, IGrModelDeref(item.model)->m_refCount.load()) << "the inventory's, the control's and the layer's";

    // The frame follows the pointer across the window.
    const FrameVec2 target = Centre(m_equipment);
    const FrameVec2 path[] = {{start.x + 60, start.y - 40}, {300, 250}, {target.x - 20, target.y + 10}, target};
    for (const FrameVec2& at : path) {
        MoveTo(at);
        SCOPED_TRACE(std::to_string(at.x) + ", " + std::to_string(at.y));
        ExpectFollows(at);
    }
    // Mid-drag over the equipment slot: the item's model is drawn in the drag frame's
    // viewport at the pointer, after everything else.
    const std::map<std::string, std::string> labels = {
        {"model=" + std::to_string(IGrModelDeref(item.model)->m_id), "dragged"}};
    GrExpectGolden("Tests/Engine/Controls/Golden", "DragModelOverTarget", Canonical(RecordFrame(), labels));

    ReleaseAt(target);
    EXPECT_EQ(std::vector<uint32_t>{1}, m_dropped) << "the equipment slot got the item";
    EXPECT_FALSE(FrameIsValid(m_dragFrame)) << "the drag's end destroys the drag frame";
    EXPECT_EQ(0u, FrameGetDragSource());
    EXPECT_EQ(1, IGrModelDeref(item.model)->m_refCount.load()) << "only the inventory's reference is left";
}

TEST_F(CtlDragModelEndToEndTest, AReleaseAwayFromTheEquipmentSlotDropsNothing) {
    BuildInventory();
    const Item& item = m_items[0];
    const FrameVec2 start = Centre(item.slot);
    PressAt(start);
    MoveTo(FrameVec2{start.x + 20, start.y + 20});
    ASSERT_TRUE(FrameIsDragFrame(m_dragFrame));
    const FrameVec2 away = {650, 600}; // outside the window
    MoveTo(away);
    ExpectFollows(away);
    ReleaseAt(away);
    EXPECT_TRUE(m_dropped.empty());
    EXPECT_FALSE(FrameIsValid(m_dragFrame));
    EXPECT_EQ(1, IGrModelDeref(item.model)->m_refCount.load());

    // The next press drags again: the drag frame of the first drag is gone.
    m_dragFrame = 0;
    const FrameVec2 next = Centre(m_items[2].slot);
    PressAt(next);
    MoveTo(FrameVec2{next.x + 8, next.y});
    ASSERT_TRUE(FrameIsDragFrame(m_dragFrame));
    MoveTo(Centre(m_equipment));
    ReleaseAt(Centre(m_equipment));
    EXPECT_EQ(std::vector<uint32_t>{2}, m_dropped);
}

} // namespace

} // namespace CtlDragModelEndToEndTestLocal
