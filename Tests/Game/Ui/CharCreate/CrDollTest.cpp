// The preview control of character creation under the creation frame: what the creation
// model wears in each state, the helm, a sex change, a colour still coalesced, items
// whose files are missing (the download request, the waiting icons, their arrival), an
// invalid item and the texture-adjust limit; and the name page relaying validity.
#include "Tests/Game/Ui/CharCreate/CrFixture.h"

#include "Engine/Frame/FrLocal.h"
#include "Engine/Gr/GrTextureLocal.h"

#include <set>

namespace CrDollTestLocal {

// What reached the scene from the preview: "74 <word>", "75 <item> <equip>", "76 <shown>".
std::vector<std::string>& SceneLog() {
    static std::vector<std::string> lines;
    return lines;
}
// The item each equip slot shows last (0: nothing).
std::map<uint32_t, uint32_t>& Worn() {
    static std::map<uint32_t, uint32_t> worn;
    return worn;
}
int32_t SceneRecorder(const FrameMsgHdr* hdr, void* msg, void* result) {
    if (!hdr->frameId)
        return FrameDefProc(hdr, msg, result);
    if (hdr->msgId == 74) {
        SceneLog().push_back("74 " + std::to_string((uint32_t)(uintptr_t)msg));
        return 1;
    }
    if (hdr->msgId == 75 && msg) {
        const UiPregameItemMsg* item = (const UiPregameItemMsg*)msg;
        SceneLog().push_back("75 " + std::to_string(item->itemId) + " " + std::to_string(item->equipSlot));
        Worn()[item->equipSlot] = item->itemId;
        return 1;
    }
    if (hdr->msgId == 76)
        SceneLog().push_back("76 " + std::to_string((uint32_t)(uintptr_t)msg));
    return FrameDefProc(hdr, msg, result);
}

// The items the item client knows: id -> data.
std::map<uint32_t, ItemData>& Known() {
    static std::map<uint32_t, ItemData> items;
    return items;
}
const CrDollItemProcs* TestItems() {
    static const CrDollItemProcs procs = {
        [](uint32_t id) -> const ItemData* {
            static ItemData none;
            auto it = Known().find(id);
            return it == Known().end() ? &none : &it->second;
        },
        [](uint32_t id) { return Known().count(id) != 0; },
    };
    return &procs;
}

// Equip slots: 0 and 1 weapons, 2 torso, 3 legs, 4 helm, 5 feet, 6 hands.
constexpr uint32_t kFileBase = 61000;

class CrDollTest : public CrTest {
protected:
    void SetUp() override {
        CrTest::SetUp();
        SceneLog().clear();
        Worn().clear();
        Known().clear();
        CrAppearanceDollReleaseFiles();
        CrAppearanceDollSetItemProcs(TestItems());
    }
    void TearDown() override {
        CrTest::TearDown();
        CrAppearanceDollSetItemProcs(nullptr);
        CrAppearanceDollReleaseFiles();
    }
    // An item in an equip slot whose single file is (or is not yet) in the archive.
    void Equip(uint32_t equip, uint32_t item, bool filePresent = true) {
        ItemData data = {};
        data.fileId = kFileBase + item;
        Known()[item] = data;
        if (filePresent)
            StoreFile(item);
        CrItems().bySlot[equip] = item;
        CrItems().slotOf[item] = equip;
    }
    // The file arrives, as the downloader's archive writer stores it; the file layer's
    // read of the handles open on it finishes before the next frame looks.
    void StoreFile(uint32_t item) {
        m_archive->Write(kFileBase + item, std::string(64, 'x'));
        HFile file = FileOpenId(kFileBase + item, FILE_OPEN_READ, nullptr);
        ASSERT_TRUE(file);
        while (!FileIsReady(file))
            ExeSleep(1);
        HandleClose(file);
    }
    uint32_t Create() {
        CreateScene(nullptr);
        FrameSubclass(m_scene, CrStageRecorder, 0);
        FrameSubclass(m_scene, SceneRecorder, 0);
        return CreateFrame();
    }
    void State(uint32_t state) {
        CrContextSetState(FrameContext(), state);
        FrameLayoutPass();
    }
    uint32_t Doll() const { return CrChild(CR_CHILD_DOLL); }
    uint32_t Indicator() const { return FrameGetChild(Doll(), 0); }
    void Rendered(float seconds = 0.1f) {
        FrameMsgRendered rendered = {seconds};
        FrameBroadcastInternal(FRAME_MSG_RENDERED, &rendered, nullptr);
    }
    std::vector<uint32_t> Requested() const {
        std::vector<uint32_t> ids;
        for (const auto& d : PgDownloads())
            ids.insert(ids.end(), d.ids.begin(), d.ids.end());
        return ids;
    }
    // Fades run to their ends (an icon that leaves is destroyed at the end of its fade).
    static void Settle() {
        for (int i = 0; i < 8; ++i)
            Pass(0.1f);
    }
    // The icons of the indicator.
    std::vector<uint32_t> Icons() const {
        std::vector<uint32_t> equips;
        for (uint32_t equip = 0; equip < CR_DOWNLOAD_EQUIP_SLOTS; ++equip)
            if (const uint32_t icon = FrameGetChild(Indicator(), (int32_t)equip + 1); icon && !FrameIsDestroying(icon))
                equips.push_back(equip);
        return equips;
    }
};

TEST_F(CrDollTest, WeaponsShowInTheBodyStateAndTheHelmOnlyWhileShowHeadIsTicked) {
    Equip(0, 100);
    Equip(1, 101);
    Equip(2, 102);
    Equip(4, 104);
    Create();
    struct Case {
        uint32_t state;
        bool showHead;
        uint32_t weapon, offhand, torso, helm;
    };
    const Case cases[] = {
        {CR_STATE_APPEARANCE, false, 0, 0, 102, 0}, {CR_STATE_APPEARANCE, true, 0, 0, 102, 0},
        {CR_STATE_BODY, false, 100, 101, 102, 0},   {CR_STATE_BODY, true, 100, 101, 102, 104},
        {CR_STATE_NAME, true, 0, 0, 102, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "state " << k.state << " showHead " << k.showHead);
        if (k.showHead)
            CrContextSetFlags(FrameContext(), CR_FLAG_SHOW_HEAD);
        else
            CrContextClearFlags(FrameContext(), CR_FLAG_SHOW_HEAD);
        State(k.state);
        EXPECT_EQ(k.weapon, Worn()[0]);
        EXPECT_EQ(k.offhand, Worn()[1]);
        EXPECT_EQ(k.torso, Worn()[2]);
        EXPECT_EQ(k.helm, Worn()[4]);
    }
}

TEST_F(CrDollTest, ASexChangeEmptiesAllNineSlotsBeforeTheNewItemsShow) {
    Equip(2, 102);
    Create();
    State(CR_STATE_APPEARANCE);
    SceneLog().clear();
    CrContext* c = FrameContext();
    CrContextSetSex(c, 1 - CrContextGetSex(c));
    std::vector<std::string> expected;
    for (uint32_t equip = 0; equip < 9; ++equip)
        expected.push_back("75 0 " + std::to_string(equip));
    expected.push_back("74 " + std::to_string(CrContextGetAppearance(c)));
    ASSERT_GE(SceneLog().size(), expected.size() + 1);
    EXPECT_EQ(expected, std::vector<std::string>(SceneLog().begin(), SceneLog().begin() + (long)expected.size()));
    EXPECT_EQ(102u, Worn()[2]) << "the torso comes back on the new body";
    // A property change keeps the body: only the word goes.
    SceneLog().clear();
    CrContextSetProperty(c, CR_APPEARANCE_HEIGHT, 3);
    EXPECT_EQ(std::vector<std::string>{"74 " + std::to_string(CrContextGetAppearance(c))}, SceneLog());
}

TEST_F(CrDollTest, AColourStillCoalescedLeavesThePreviewAlone) {
    Equip(2, 102);
    Create();
    State(CR_STATE_BODY);
    CrContext* c = FrameContext();
    AdvanceMs(600);
    CrContextSetSlotColor(c, 1, 7); // the torso's colour goes to the server
    ASSERT_TRUE(CrContextIsSlotBusy(c, 1));
    SceneLog().clear();
    CrItems().bySlot[2] = 0; // the server took the old torso away...
    FrameBroadcastMessage(UI_MSG_CR_SLOT, (void*)(uintptr_t)1, nullptr);
    EXPECT_TRUE(SceneLog().empty()) << "busy slots are not touched";
    Equip(2, 202); // ...and the recoloured one arrives
    CrContextOnItemAdded(c, 202);
    EXPECT_EQ(std::vector<std::string>{"75 202 2"}, SceneLog());
}

TEST_F(CrDollTest, AnItemWithoutItsFilesWaitsWithAnIconAndShowsWhenTheFilesArrive) {
    Equip(2, 102, false);
    Equip(3, 103, false);
    Create();
    State(CR_STATE_BODY);
    EXPECT_EQ(0u, Worn()[2]);
    EXPECT_EQ(0u, Worn()[3]);
    EXPECT_EQ((std::vector<uint32_t>{2, 3}), Icons());
    // Each file was asked for once, however often the slots were applied.
    std::vector<uint32_t> requested = Requested();
    EXPECT_EQ(1, std::count(requested.begin(), requested.end(), kFileBase + 102));
    EXPECT_EQ(1, std::count(requested.begin(), requested.end(), kFileBase + 103));
    // Two icons 28 apart after the caption, once a frame has passed (the caption's text is
    // decoded in the background and may arrive late).
    Pass();
    Rendered(0);
    Pass();
    const uint32_t caption = FrameGetChild(Indicator(), 0);
    const FrameRect captionRect = FrameGetFrameRect(caption);
    const FrameRect a = FrameGetFrameRect(FrameGetChild(Indicator(), 3));
    const FrameRect b = FrameGetFrameRect(FrameGetChild(Indicator(), 4));
    EXPECT_FLOAT_EQ(captionRect.right + 4, a.left);
    EXPECT_FLOAT_EQ(a.left + 28, b.left);
    EXPECT_FLOAT_EQ(24, a.right - a.left);

    // The legs' file arrives first: the legs show, the torso still waits.
    StoreFile(103);
    Rendered();
    EXPECT_EQ(103u, Worn()[3]);
    EXPECT_EQ(0u, Worn()[2]);
    Settle();
    EXPECT_EQ(std::vector<uint32_t>{2}, Icons());
    // The torso's icon glides to the first place.
    Rendered(1.0f);
    Pass();
    EXPECT_FLOAT_EQ(captionRect.right + 4, FrameGetFrameRect(FrameGetChild(Indicator(), 3)).left);
    StoreFile(102);
    Rendered();
    EXPECT_EQ(102u, Worn()[2]);
    Settle();
    EXPECT_TRUE(Icons().empty());
    EXPECT_FLOAT_EQ(0, FrameGetOpacity(caption)) << "the caption fades out after the last arrival";
    requested = Requested();
    EXPECT_EQ(1, std::count(requested.begin(), requested.end(), kFileBase + 102));
}

TEST_F(CrDollTest, NothingWaitingIsFinishedWhileThePlayRequestIsInFlight) {
    Equip(2, 102, false);
    Create();
    State(CR_STATE_BODY);
    State(CR_STATE_NAME);
    CrTypeName(u"Bea Wren");
    FrameNotifyParent(CrChild(CR_CHILD_STATE_CREATE), 6, nullptr, nullptr);
    Created(u"Bea Wren", 0, {});
    ASSERT_EQ(1u, CrPlays().size());
    StoreFile(102);
    Rendered();
    EXPECT_EQ(0u, Worn()[2]) << "nothing moves while the play request is out";
}

TEST_F(CrDollTest, AnInvalidItemIsLoggedAndShowsNothing) {
    Equip(2, 102);
    Known().erase(102); // the item client does not know it
    Create();
    State(CR_STATE_BODY);
    EXPECT_EQ(0u, Worn()[2]);
    const std::u16string line = u"Invalid item id 102 set on slot 2";
    bool logged = false;
    for (const std::u16string& l : ChLogLines())
        logged = logged || l.find(line) != std::u16string::npos;
    EXPECT_TRUE(logged);
}

TEST_F(CrDollTest, TheTextureAdjustLimitIsLiftedWhileThePreviewExists) {
    Create();
    EXPECT_EQ(0xFFFFFFFFu, GrTextureGetModifyLimit());
    State(CR_STATE_APPEARANCE);
    EXPECT_EQ("76 1", SceneLog().back()) << "shown with the preview";
    SceneLog().clear();
    State(CR_STATE_CHAPTER);
    ASSERT_FALSE(SceneLog().empty());
    EXPECT_EQ("76 0", SceneLog().back()) << "hidden with the preview";
    FrameDestroy(m_create);
    m_create = 0;
    EXPECT_EQ(60u, GrTextureGetModifyLimit());
}

TEST_F(CrDollTest, TheNamePageTellsTheContextWhetherTheNameIsValidAndGivesTheName) {
    Create();
    State(CR_STATE_NAME);
    CrContext* c = FrameContext();
    CrTypeName(u"Bea Wren");
    EXPECT_EQ(1u, c->nameValid);
    char16_t buffer[21] = {};
    CrNameQuery query = {20, buffer};
    FrameSendMessage(CrChild(CR_CHILD_NAME), 70, &query, nullptr);
    EXPECT_EQ(std::u16string(u"Bea Wren"), std::u16string(buffer));
    CrTypeName(u"");
    EXPECT_EQ(0u, c->nameValid);
    EXPECT_TRUE(FrameHasFocus(FrameGetChild(FrameGetChild(CrChild(CR_CHILD_NAME), 1), UI_NAME_CREATOR_CHILD_EDIT)))
        << "the entry's edit box has the keyboard";
}

} // namespace CrDollTestLocal
