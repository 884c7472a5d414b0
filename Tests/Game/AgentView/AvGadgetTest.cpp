// The gadget, item, mannequin and flag views: a chest's loot dropping at its open
// event, reserved and held items, the all-opaque mode, the launch without its
// sequence, a projectile's landing releasing the null view's wait, the map flags'
// ghosts and the mannequins' draw distance. Models are writer-made files in the test's
// archive; items live in an item client of the test's own.
#include "Tests/Game/AgentView/AvCharActTestSupport.h"
#include "Tests/Game/AgentView/AvSoundObserved.h"

#include "Base/Rtl/File.h"
#include "Engine/Model/MdlFileLocal.h"
#include "Game/AgentView/AvGadgetLocal.h"
#include "Game/Const/ConstEffect.h"
#include "Game/Gadget/Cli/GadgetCli.h"
#include "Game/Item/Cli/ItemCliLocal.h"

#include <gtest/gtest.h>

namespace AvGadgetTestLocal {

using IAgentView::CGadgetView;
using IAgentView::CItemView;

constexpr uint32_t kChestFile = 0x6001;
constexpr uint32_t kCatapultFile = 0x6002;
constexpr uint32_t kItemFile = 0x6003;
constexpr uint32_t kProjectileFile = 0x6004;
constexpr uint32_t kChestGadget = 3;
constexpr uint32_t kCatapultGadget = 4;

class AvGadgetTest : public AvCharActTest {
protected:
    void SetUp() override {
        AvCharActTest::SetUp();
        if (HasFatalFailure())
            return;
        AvSeamSetFactories(nullptr); // every view of the real kind
        PropContextSetSlot(PROP_SLOT_ITEM, ItemCliContextCreate());
        // The chest opens over 1 s with its event 1 at 0.4 s; the catapult has no
        // launch sequence; the drop effect runs 0.5 s and carries the item.
        WriteModel(kChestFile, {{AV_GADGET_SEQ_IDLE, 1.0f, {}, true}, {AV_GADGET_SEQ_OPEN, 1.0f, {{1, 0.4f}}, true}});
        WriteModel(kCatapultFile, {{AV_GADGET_SEQ_IDLE, 1.0f, {}, true}});
        WriteModel(kItemFile, {{AV_ITEM_SEQ_IDLE, 1.0f, {}, true}});
        WriteModel(AV_ITEM_DROP_FILE, {{0, 0.5f, {}, true}});
        WriteModel(AV_ITEM_MARKER_FILE, {{0, 1.0f, {}, true}});
        WriteModel(kProjectileFile, {{0, 1.0f, {}, true}});
        for (uint32_t file : {254690u, 254695u, 254696u, 254697u})
            WriteModel(file, {{0, 1.0f, {}, true}});
        // A gadget client of the test's own holds the two types.
        PropContextSetSlot(PROP_SLOT_GADGET, GadgetCliContextCreate());
        GadgetCliSetType(kChestGadget, kChestFile, 0x2, 100, u"");
        GadgetCliSetType(kCatapultGadget, kCatapultFile, 0x0, 100, u"");
        FrameSubscribe(FrameCreate(0, 0, 0, PickUpListener, nullptr, nullptr), AV_MSG_ITEM_PICKED_UP);
        PickedUp() = 0;
    }
    void TearDown() override {
        if (m_agents)
            AvShutdown();
        m_agents.reset();
        ModelPreloadShutdown(); // a preload holds its archive file open
        ModelPurgeUnused();     // the models of files the archive lacks stay cached till then
        ItemCliContextDestroy(PropContextGetSlot(PROP_SLOT_ITEM));
        PropContextSetSlot(PROP_SLOT_ITEM, nullptr);
        GadgetCliContextDestroy(PropContextGetSlot(PROP_SLOT_GADGET));
        PropContextSetSlot(PROP_SLOT_GADGET, nullptr);
        AvCharActTest::TearDown();
    }
    static void WriteModel(uint32_t fileId, std::vector<AvActSeq> seqs) { AvActWriteModel(fileId, std::move(seqs)); }
    static void Item(uint32_t itemId, uint32_t type, uint32_t flags = 0) {
        bool existed = false;
        ASSERT_TRUE(ItemCliItemSetGeneral(ItemCliGetContext(), itemId, kItemFile, type, 0, 0, 0, 0, flags, 0,
                                          &existed));
    }
    static CItemView* ItemView(AgentId agent) { return ItemViewFind(agent); }
    static bool Drawn(CItemView* view) {
        TArray<HGrModel> list;
        const bool drawn = view->CollectModels(false, 0.0f, &list);
        ArrayClear(&list);
        return drawn;
    }
    static std::vector<std::u16string> PlayedSounds() {
        std::vector<std::u16string> names;
        for (unsigned i = 0; const SndObservedCall* call = SndObserverGet(i); ++i)
            if (call->kind == SND_OBSERVED_PLAY)
                names.push_back(call->name);
        return names;
    }
    static std::u16string SoundPath(uint32_t fileId) {
        char16_t path[16];
        FileIdToPath(path, fileId);
        return path;
    }
    static unsigned& PickedUp() {
        static unsigned s_count;
        return s_count;
    }
    static int32_t PickUpListener(const FrameMsgHdr* hdr, void* msg, void* result) {
        if (hdr->msgId == AV_MSG_ITEM_PICKED_UP)
            ++PickedUp();
        return hdr->msgId < FRAME_MSG_EX ? FrameDefProc(hdr, msg, result) : 0;
    }
};

// The chest's loot waits hidden until the open sequence's event 1, comes in with its
// drop effect, and stands alone once the effect's sequence has run.
TEST_F(AvGadgetTest, ChestLootDropsAtTheOpenEventWithItsEffect) {
    AddAgent(10, 1000, 1000);
    AddAgent(11, 1010, 1000);
    Item(7, 2);
    AvGadgetCreate(10, kChestGadget);
    AvReserveItemView(10, 11);
    AvItemCreate(11, (void*)(uintptr_t)7);
    CItemView* item = ItemView(11);
    ASSERT_TRUE(item && item->m_model);
    EXPECT_FALSE(item->m_flags & AV_FLAG_SHOWN) << "hidden until its chest opens";
    EXPECT_FALSE(Drawn(item));
    AvGadgetOpen(10, 0);
    Frame(0.3f);
    EXPECT_FALSE(item->m_flags & AV_FLAG_SHOWN) << "before the open event";
    Frame(0.2f);
    EXPECT_TRUE(item->m_flags & AV_FLAG_SHOWN);
    EXPECT_TRUE(item->m_dropEffect) << "carried in by the drop effect";
    EXPECT_TRUE(Drawn(item));
    Frame(0.6f);
    EXPECT_FALSE(item->m_dropEffect) << "the effect let go of it at its sequence's end";
    EXPECT_TRUE(item->m_marker);
}

// A plain item starts shown with its marker; one reserved for another living agent
// has a grey label and is not "mine"; the controlled agent's own matches.
TEST_F(AvGadgetTest, AReservedItemIsGreyAndNotMine) {
    AddAgent(1, 900, 1000);
    AddAgent(2, 950, 1000);
    AddAgent(11, 1000, 1000);
    Item(7, 2);
    AvCharCreatePlayer(1, CHAR_CLASS_MONSTER_BASE + 1, 7);
    AvCharCreatePlayer(2, CHAR_CLASS_MONSTER_BASE + 1, 8);
    AvSetControlledAgent(1);
    AvItemCreate(11, (void*)(uintptr_t)7);
    CItemView* item = ItemView(11);
    ASSERT_TRUE(item);
    EXPECT_TRUE(item->m_flags & AV_FLAG_SHOWN);
    struct Case {
        AgentId owner;
        uint32_t colour;
        uint32_t mineMatch;
    };
    for (const Case& c : {Case{0, 0, AV_TYPE_ITEM}, Case{1, 0, AV_TYPE_ITEM}, Case{2, 0xFF808080u, 0}}) {
        AvItemSetState(11, c.owner);
        uint32_t label[5], highlight[5];
        item->GetLabelInfo(label, highlight);
        EXPECT_EQ(label[2], c.colour) << c.owner;
        EXPECT_EQ(label[3], c.colour) << c.owner;
        EXPECT_EQ(item->MatchesMask(AV_TYPE_ITEM | 0x1000000, nullptr), c.mineMatch) << c.owner;
        EXPECT_EQ(item->MatchesMask(AV_TYPE_ITEM, nullptr), AV_TYPE_ITEM) << "without the mine bit " << c.owner;
    }
}

// In the all-opaque mode only item types 6 and 21 are drawn.
TEST_F(AvGadgetTest, AllOpaqueModeDrawsOnlyTypesSixAndTwentyOne) {
    for (uint32_t type : {2u, 6u, 21u, 24u}) {
        const AgentId agent = 20 + type;
        AddAgent(agent, 1000, 1000);
        Item(type, type);
        AvItemCreate(agent, (void*)(uintptr_t)type);
        CItemView* item = ItemView(agent);
        ASSERT_TRUE(item);
        EXPECT_TRUE(Drawn(item)) << type;
        ManagerSetModeFlags(AV_MODE_ALL_OPAQUE);
        EXPECT_EQ(Drawn(item), type == 6 || type == 21) << type;
        ManagerClearModeFlags(AV_MODE_ALL_OPAQUE);
    }
}

// A held item stays drawn but cannot be picked, survives destroy requests, and goes
// when its holder's pick-up completes: with the sound and message only when the holder
// is the controlled agent.
TEST_F(AvGadgetTest, AHeldItemWaitsForItsHolder) {
    AvSoundObserved sound;
    AddAgent(1, 900, 1000);
    AddAgent(2, 950, 1000);
    AvCharCreatePlayer(1, CHAR_CLASS_MONSTER_BASE + 1, 7);
    AvCharCreatePlayer(2, CHAR_CLASS_MONSTER_BASE + 1, 8);
    AvSetControlledAgent(1);
    struct Case {
        AgentId holder;
        bool ownPickUp;
    };
    for (const Case& c : {Case{1, true}, Case{2, false}}) {
        const AgentId agent = 30 + c.holder;
        AddAgent(agent, 1000, 1000);
        Item(agent, 20);
        AvItemCreate(agent, (void*)(uintptr_t)agent);
        AvItemAttach(agent, c.holder);
        CItemView* item = ItemView(agent);
        ASSERT_TRUE(item);
        EXPECT_TRUE(Drawn(item));
        EXPECT_EQ(item->MatchesMask(AV_TYPE_ITEM, nullptr), 0u) << "not picked while held";
        AvItemDestroy(agent);
        ItemViewDestroyUnlessHeld(item);
        AvItemAttach(agent, 99); // taken by no character: still held
        ASSERT_EQ(ItemView(agent), item);
        SndObserverClear();
        PickedUp() = 0;
        ItemViewsReleaseHeld(c.holder);
        EXPECT_FALSE(ItemView(agent));
        EXPECT_EQ(PlayedSounds(), c.ownPickUp ? std::vector<std::u16string>{SoundPath(91611)} : std::vector<std::u16string>{});
        EXPECT_EQ(PickedUp(), c.ownPickUp ? 1u : 0u);
    }
}

TEST_F(AvGadgetTest, ItemSoundsFollowTheTypeTable) {
    struct Case {
        uint32_t type, drop, pickUp;
    };
    for (const Case& c : {Case{0, 91602, 91603}, Case{20, 91606, 91611}, Case{32, 91617, 91618},
                          Case{6, 91607, 91614}, Case{255, 91607, 91614}}) {
        uint32_t drop = 0, pickUp = 0;
        ItemViewGetSounds(c.type, &drop, &pickUp);
        EXPECT_EQ(drop, c.drop) << c.type;
        EXPECT_EQ(pickUp, c.pickUp) << c.type;
    }
}

// A gadget without a launch sequence says so and plays sequence 0; its launch throws
// the queued projectile, and the landing releases the null view's wait of that key.
TEST_F(AvGadgetTest, ALaunchedProjectileReleasesTheWaitWhenItLands) {
    AddAgent(10, 1000, 1000);
    AvGadgetCreate(10, kCatapultGadget);
    ASSERT_TRUE(GadgetViewFind(10));
    AvGadgetLaunch(10);
    EXPECT_EQ(LogCount("Gadget lacks launch animation"), 1u);
    EXPECT_EQ(LogCount("Gadget launch animation lacks execute trigger"), 1u);
    const unsigned effect = 1;
    ASSERT_TRUE(ConstEffectGet(effect));
    WriteModel(ConstEffectGet(effect)->fileId, {{0, 1.0f, {}, true}});
    AvGadgetQueueProjectile(10, MapPoint{1500, 1000, 0, 0}, 0.5f, 77, effect);
    Frame(0.01f);
    AvGadgetQueueProjectileWait(10, 77, 5);
    IAgentView::CCharView* null = AvCharNullView();
    ASSERT_TRUE(null);
    EXPECT_TRUE(null->m_actionSidelineQueue.Head()) << "the wait is held while the projectile flies";
    Frame(0.3f);
    EXPECT_TRUE(null->m_actionSidelineQueue.Head());
    Frame(0.3f);
    EXPECT_FALSE(null->m_actionSidelineQueue.Head()) << "released on landing";
    EXPECT_EQ(AvGadgetGetClientWord(10), 0u);
    EXPECT_EQ(GadgetViewFind(10)->MatchesMask(AV_TYPE_GADGET, nullptr), 0u) << "flag word without 0x2 or 0x4";
}

// Placing flag 3 twice replaces its ghost; flags 4 to 7 stand with flag 1's model; a
// flag past the eight is refused.
TEST_F(AvGadgetTest, FlagsReplaceTheirGhosts) {
    AvFlagSet(3, MapPoint{1000, 1000, 0, 0}, 0);
    Ghost* first = AvFlagGetGhost(3);
    ASSERT_TRUE(first);
    AvFlagSet(3, MapPoint{1200, 1000, 0, 0}, 0);
    Ghost* second = AvFlagGetGhost(3);
    ASSERT_TRUE(second);
    unsigned active = 0, dying = 0, free = 0;
    GhostGetListCounts(&active, &dying, &free);
    EXPECT_EQ(active, 1u) << "the first ghost went";
    EXPECT_FLOAT_EQ(second->position.x, 1200.0f);
    for (uint32_t flag = 0; flag < AV_FLAGS; ++flag)
        EXPECT_EQ(AvFlagModelFile(flag), flag == 0 ? 254690u : flag == 2 ? 254696u : flag == 3 ? 254697u : 254695u);
    AvFlagSet(8, MapPoint{1000, 1000, 0, 0}, 0);
    EXPECT_EQ(LogCount("flag < AV_FLAGS"), 1u);
    AvFlagClear(3);
    EXPECT_FALSE(AvFlagGetGhost(3));
}

// A mannequin slot past the 64 comes from the interface: refused, nothing made.
TEST_F(AvGadgetTest, AMannequinSlotPastSixtyFourIsRefused) {
    const float facing[2] = {1, 0}, at[3] = {1000, 1000, 0};
    AvMannequinPlace(64, at, facing);
    AvMannequinRemove(70);
    EXPECT_EQ(LogCount("index < 64"), 2u);
    EXPECT_FALSE(MannequinGetModel(64));
}

} // namespace AvGadgetTestLocal
