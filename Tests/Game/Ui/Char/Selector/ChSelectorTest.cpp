// The character selector under the select screen: the background table, the portraits
// on devices with and without render-to-texture and with a target that cannot be set,
// the rotation of the eight portrait textures, removal, unknown names and the pick that
// goes up to the select screen. The recording device serves the tests of logic; the
// Direct3D 9 stand-in those that need its faults.
#include "Tests/Game/Ui/Char/Select/ChSelFixture.h"

#include "Engine/Gr/GrMaterialLocal.h"
#include "Engine/Gr/GrTextureLocal.h"
#include "Engine/Model/Model.h"
#include "Game/Composite/Composite.h"
#include "Tests/Fixtures/D3dScene.h"
#include "Tests/Fixtures/ImgFileWriter.h"
#include "Game/Const/ConstMission.h"
#include "Game/Mission/CharSummary.h"
#include "Game/Ui/UiCardSelectLocal.h"
#include "Engine/Gr/GrDdi.h"
#include "Tests/Fixtures/GrRecordingEntry.h"
#include "Tests/Engine/Controls/CtlPicture.h"

#include <algorithm>
#include <set>

namespace ChSelectorTestLocal {

// The capability bit that decides the portraits in these tests. A device given this value reports
// portraits on, one given 0x10000, which lacks the bit, reports them off.
constexpr uint32_t kCapsRenderTexture = 0x80000;

// The summary of a character standing on a map.
std::vector<uint8_t> OnMap(uint32_t mapId) {
    // Words not set below stay zero, so records made here differ only in their map.
    uint32_t words[CHAR_SUMMARY_WORDS] = {};
    words[CHAR_SUMMARY_WORD_APPEARANCE] = UcAppearance();
    words[CHAR_SUMMARY_WORD_CHAPTER] = 1;
    words[CHAR_SUMMARY_WORD_MAP] = mapId;
    return UcSummaryBlob(words);
}

// The messages 78 the carousel received, in order.
struct MaterialChange {
    uint32_t index;
    HGrMaterial material;
};
// Kept outside the fixture because RecordChanges is a plain procedure with no fixture pointer.
// SetUp empties it, so no test sees the changes of another.
std::vector<MaterialChange> s_changes;
// Copies index and handle out of the message, then passes it on, so the carousel still changes its
// card. A call without a frame id is answered with 0 and goes no further.
int32_t RecordChanges(const FrameMsgHdr* hdr, void* msg, void* result) {
    if (hdr->frameId && hdr->msgId == UI_CARD_SELECT_MSG_SET_MATERIAL && msg)
        s_changes.push_back({((const UiCardSelectMaterial*)msg)->index, ((const UiCardSelectMaterial*)msg)->material});
    return hdr->frameId ? FrameDefProc(hdr, msg, result) : 0;
}

template <class Base>
class SelectorOf : public Base {
protected:
    // The selector's procedure has to be in the seam before Open creates the scene that uses it.
    void SetUp() override {
        Base::SetUp();
        UiChSelectGetSeams()->selectorProc = UiChSelectorProc;
        s_changes.clear();
    }
    // The recorder is attached last, so material changes made during creation and layout are not
    // in s_changes. Each unlock adds a card to the account's two slots: three characters with
    // slotUnlocks 3 give five cards, of which 3 and 4 are empty. The ASSERT leaves only this
    // helper, so callers that go on to use the frames check HasFatalFailure themselves.
    void Open(const std::vector<ChChar>& chars, uint16_t slotUnlocks = 0) {
        this->Account(chars, slotUnlocks);
        this->CreateScene(nullptr);
        FrameLayoutPass();
        ASSERT_TRUE(Selector());
        FrameSubclass(Carousel(), RecordChanges, 0);
    }
    uint32_t Selector() const { return this->SelChild(UI_CHSEL_SELECTOR); }
    uint32_t Carousel() const { return FrameGetChild(Selector(), 0); }
    CUiCardSelect* Cards() const { return UiCardSelectFind(Carousel()); }
    // The material object a card shows (the carousel holds handles of its own).
    const CIGrMaterial* Material(unsigned card) const { return GrMaterialDeref(Cards()->m_cards[card]->material); }
    // Finding a name also selects its card in the carousel. The start value -2 tells a message
    // nobody answered from the -1 of an unknown name.
    int32_t Find(const char16_t* name) {
        int32_t index = -2;
        FrameSendMessage(Selector(), 72, (void*)name, &index);
        return index;
    }
    // The start value -1 makes an unanswered message count as no portraits.
    bool Portraits() {
        int32_t on = -1;
        FrameSendMessage(Selector(), UI_CH_SELECTOR_MSG_PORTRAITS, nullptr, &on);
        return on == 1;
    }
    // To be called before Open, because the selector tries its render target while it is being
    // opened and does not try again afterwards.
    void SetCaps(uint32_t caps) { GrDeviceSetModeMetric(this->m_device, GR_MODE_WINDOWED, GR_METRIC_CAPS, caps); }
};
using ChSelectorTest = SelectorOf<ChSelTest>;

// The order matters: the tests rely on Aldra being card 0, Brin card 1 and Cael card 2, with empty
// slots from card 3 on.
std::vector<ChChar> Three() {
    return {{u"Aldra", ChSummary(1, 0)}, {u"Brin", ChSummary(2, 0)}, {u"Cael", ChSummary(3, 0)}};
}

TEST_F(ChSelectorTest, TheBackgroundFollowsTheRegionOfTheCharactersMap) {
    // Samples of the table. The last value lies past any table and must still yield a file, the
    // same 164404 that region 7 has.
    const struct {
        uint32_t region, file;
    } regions[] = {{0, 164400}, {3, 164418}, {7, 164404}, {12, 256676}, {21, 293931},
                   {24, 164412}, {26, 164400}, {27, 164404}, {0xFFFFFFFF, 164404}};
    for (const auto& r : regions)
        EXPECT_EQ(r.file, UiChSelectorRegionBackground(r.region)) << "region " << r.region;

    // The length is given apart from the bytes, so that a record can claim a length its summary
    // does not have.
    auto record = [](const std::vector<uint8_t>& summary, uint32_t length) {
        ChChar c{u"Ann", summary};
        c.length = length;
        return ChRecord(c);
    };
    // A listed map takes its region's picture.
    for (uint32_t mapId = 0; mapId < UI_CH_MAPS; ++mapId) {
        // Maps without a row or with a region outside the table are passed over. The first usable
        // map is enough, hence the break below.
        const ConstMissionClientData* row = ConstMissionGetClientData(mapId);
        if (!row || row->region >= UI_CH_SELECTOR_REGIONS)
            continue;
        const std::vector<uint8_t> summary = OnMap(mapId);
        EXPECT_EQ(UiChSelectorRegionBackground(row->region),
                  UiChSelectorBackground(record(summary, (uint32_t)summary.size()).data()))
            << "map " << mapId;
        break;
    }
    // Valid ids end at UI_CH_MAPS - 1, so this is the first one past the table.
    const std::vector<uint8_t> far = OnMap(UI_CH_MAPS);
    EXPECT_EQ(UI_CH_SELECTOR_DEFAULT_FILE, UiChSelectorBackground(record(far, (uint32_t)far.size()).data()))
        << "a map past the table";
    // The blob itself is well formed and only the claimed length of 65 is wrong, so the length
    // check is what gets tested.
    const std::vector<uint8_t> summary = OnMap(0);
    EXPECT_EQ(UI_CH_SELECTOR_DEFAULT_FILE, UiChSelectorBackground(record(summary, 65).data()))
        << "a length past the record's field";
    // Here the length matches the 40 bytes, so the refusal has to come from the content.
    EXPECT_EQ(UI_CH_SELECTOR_DEFAULT_FILE,
              UiChSelectorBackground(record(std::vector<uint8_t>(40, 0xEE), 40).data()))
        << "bytes the codec refuses";
}

TEST_F(ChSelectorTest, WithoutRenderToTextureTheCardsKeepTheirPicturesAndNothingIsRendered) {
    SetCaps(0x10000);
    Open(Three(), 3); // two slots of the account, three bought
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_FALSE(Portraits());
    ASSERT_EQ(5u, Cards()->m_cards.Count()) << "three characters and two empty slots";
    // Drops what opening the scene recorded, so that the search below covers only the five frames.
    GrRecordingClearBuffers();
    for (int i = 0; i < 5; ++i)
        Step();
    EXPECT_TRUE(s_changes.empty()) << "no portrait replaced a picture";
    const std::vector<uint32_t> types = GrRecordingTypes();
    EXPECT_EQ(types.end(), std::find(types.begin(), types.end(), (uint32_t)DDI_CMD_RENDER_TARGET))
        << "nothing is rendered into a texture";
    // The objects are compared, not the handles, since the carousel holds handles of its own for
    // the same material.
    for (unsigned i = 1; i < 5; ++i)
        EXPECT_EQ(Material(0), Material(i)) << "every card shows the empty-card picture";
}

TEST_F(ChSelectorTest, PortraitsTakeTheEightTexturesInRotation) {
    SetCaps(kCapsRenderTexture);
    // Ten characters are more than the eight textures, so the rotation must wrap. With eight
    // unlocks the account has ten slots and no card is empty.
    std::vector<ChChar> chars;
    for (char16_t c = u'A'; c < u'A' + 10; ++c)
        chars.push_back({std::u16string(1, c) + u"sker", ChSummary(1, 0)});
    Open(chars, 8);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(Portraits());
    for (int i = 0; i < 4; ++i)
        Step();
    // More than eight changes are needed, or the loop would never reach the comparison with an
    // earlier change.
    ASSERT_GT(s_changes.size(), 8u) << "the visible cards of four frames";
    std::set<HGrMaterial> distinct;
    for (size_t k = 0; k < s_changes.size(); ++k) {
        const MaterialChange& c = s_changes[k];
        uint32_t onPath = 0;
        FrameSendMessage(Carousel(), UI_CARD_SELECT_MSG_IS_ON_PATH, (void*)(uintptr_t)c.index, &onPath);
        EXPECT_TRUE(onPath) << "card " << c.index << " is drawn only on the path";
        // The first eight changes fill the set. From then on each must repeat the material eight
        // places back: change 8 that of change 0, change 9 that of change 1. With eight distinct
        // materials in the set this proves a strict rotation.
        if (k < 8)
            distinct.insert(c.material);
        else
            EXPECT_EQ(s_changes[k - 8].material, c.material) << "change " << k;
    }
    EXPECT_EQ(8u, distinct.size()) << "eight textures, one after another";
}

TEST_F(ChSelectorTest, ARemovedCardShowsTheEmptyPictureAndTheOthersKeepTheirIndices) {
    SetCaps(kCapsRenderTexture);
    Open(Three(), 2);
    ASSERT_FALSE(HasFatalFailure());
    // Two slots and two unlocks make four cards, so card 3 is empty from the start and serves as
    // the reference for the emptied one.
    const CIGrMaterial* empty = Material(3); // the empty slot's card
    for (int i = 0; i < 3; ++i)
        Step();
    EXPECT_NE(empty, Material(1)) << "Brin shows a portrait";
    // Forgets the portraits of the three frames, so that the single change expected below is the
    // one the removal makes. No frame runs in between, so the removal must send it at once.
    s_changes.clear();
    FrameSendMessage(Selector(), 74, (void*)u"Brin", nullptr);
    ASSERT_EQ(1u, s_changes.size());
    EXPECT_EQ(1u, s_changes[0].index);
    EXPECT_EQ(empty, GrMaterialDeref(s_changes[0].material));
    EXPECT_EQ(empty, Material(1));
    // Card 1 stays in place as an empty card. If the gap closed, Cael would answer 1 instead of 2.
    EXPECT_EQ(0, Find(u"Aldra"));
    EXPECT_EQ(2, Find(u"Cael"));
    EXPECT_EQ(-1, Find(u"Brin"));
    // The emptied card is no portrait any more.
    s_changes.clear();
    Step();
    for (const MaterialChange& c : s_changes)
        EXPECT_NE(1u, c.index);
}

TEST_F(ChSelectorTest, ANameNoCardHoldsSelectsNothing) {
    Open(Three());
    ASSERT_FALSE(HasFatalFailure());
    // Puts the selection on card 2 first, so that a failed search that moved it would show.
    EXPECT_EQ(2, Find(u"Cael"));
    EXPECT_EQ(2, UiCardSelectGetSelected(Carousel()));
    EXPECT_EQ(-1, Find(u"Nobody"));
    EXPECT_EQ(-1, Find(nullptr));
    EXPECT_EQ(2, UiCardSelectGetSelected(Carousel())) << "the carousel keeps what it shows";
    int32_t index = -2;
    // Message 73 reports the selected card, which must agree with what the carousel says.
    FrameSendMessage(Selector(), 73, nullptr, &index);
    EXPECT_EQ(2, index);
}

TEST_F(ChSelectorTest, TheCarouselsPickSelectsThatCharacterOnTheSelectScreen) {
    Open(Three(), 2);
    ASSERT_FALSE(HasFatalFailure());
    // Sends the pick as the carousel would, without a mouse: the notification goes to its parent,
    // the selector, with card index 1 as the last argument.
    FrameNotifyParent(Carousel(), UI_CARD_SELECT_NOTIFY_SELECT, (void*)0, (void*)(intptr_t)1);
    const int32_t shown = UiPregameGetShownSlot();
    // A shown slot of -1 means none, and cast to unsigned it would index far past the slots.
    ASSERT_GE(shown, 0);
    EXPECT_EQ(std::u16string(u"Brin"), std::u16string(UiPregameSlotGet((unsigned)shown)->name));
    // A renamed card answers to its new name.
    UiChRenameRecord rename = {};
    // Only the four letters are copied; the zeroed record supplies the terminators.
    std::copy_n(u"Brin", 4, rename.oldName);
    std::copy_n(u"Bryn", 4, rename.newName);
    FrameSendMessage(Selector(), 75, &rename, nullptr);
    EXPECT_EQ(1, Find(u"Bryn"));
    EXPECT_EQ(-1, Find(u"Brin"));
    // The empty slot's card goes up with no name.
    FrameNotifyParent(Carousel(), UI_CARD_SELECT_NOTIFY_SELECT, (void*)0, (void*)(intptr_t)3);
    EXPECT_EQ(-1, UiPregameGetShownSlot());
}

// A press injected into the game window reaches the carousel under the pre-game scene,
// and the card under it shows that character; a press off the cards picks nothing.
TEST_F(ChSelectorTest, AClickInTheGameWindowOnACardShowsThatCharacter) {
    // The form is registered before Open creates the scene, and gives the selector the place in
    // the window where the presses must land.
    const FrameFormControl controls[] = {
        {UI_CHSEL_SELECTOR, 0, 550, 1000, 400, (int32_t)(FRAME_FORM_LEFT | FRAME_FORM_TOP | FRAME_FORM_CHILD_CODE), 0, 0},
    };
    FrameFormCreate(0, u"UiCharSelect", FrameFormDims{1000, 1000}, 1, controls);
    Open(Three(), 2);
    ASSERT_FALSE(HasFatalFailure());
    for (int i = 0; i < 40; ++i)
        Step(); // the cards fly in
    ClickCard(Carousel(), 1);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(1, UiCardSelectGetSelected(Carousel()));
    int32_t shown = UiPregameGetShownSlot();
    ASSERT_GE(shown, 0);
    EXPECT_EQ(std::u16string(u"Brin"), std::u16string(UiPregameSlotGet((unsigned)shown)->name));
    // Going back from card 1 to card 0 shows that the selection follows each click.
    ClickCard(Carousel(), 0);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(0, UiCardSelectGetSelected(Carousel()));
    shown = UiPregameGetShownSlot();
    ASSERT_GE(shown, 0);
    EXPECT_EQ(std::u16string(u"Aldra"), std::u16string(UiPregameSlotGet((unsigned)shown)->name));
    // The carousel's corner holds no card.
    const FrameRect r = FrameGetFrameRect(Carousel());
    // A point two units inside the left and bottom edges, turned into window pixels. Press and
    // release both land there, and the selection and shown slot of the last click must survive.
    int x = 0, y = 0;
    Pixel(r.left + 2, r.bottom + 2, &x, &y);
    PlatWindowInjectButton(GameWindow(), 0, true, false, x, y);
    PlatWindowInjectButton(GameWindow(), 0, false, false, x, y);
    Step();
    EXPECT_EQ(0, UiCardSelectGetSelected(Carousel()));
    EXPECT_EQ(shown, UiPregameGetShownSlot());
}

TEST_F(ChSelectorTest, ATargetThatCannotBeSetClosesThePortraits) {
    SetCaps(kCapsRenderTexture);
    // The failure lasts only while the scene opens. The device accepts targets again before the
    // frames run, so the absence of target commands below means the portraits were given up, not
    // that each attempt failed.
    GrRecordingSetResult(DDI_CMD_RENDER_TARGET, DDI_FAILED);
    Open(Three(), 3);
    GrRecordingSetResult(DDI_CMD_RENDER_TARGET, DDI_OK);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_FALSE(Portraits());
    GrRecordingClearBuffers();
    for (int i = 0; i < 3; ++i)
        Step();
    EXPECT_TRUE(s_changes.empty());
    const std::vector<uint32_t> types = GrRecordingTypes();
    EXPECT_EQ(types.end(), std::find(types.begin(), types.end(), (uint32_t)DDI_CMD_RENDER_TARGET))
        << "nothing is rendered into a texture";
}

// On the Direct3D 9 stand-in its device renders into textures.
using ChSelectorDeviceTest = SelectorOf<CtlPictureOf<ChSelTest>>;

TEST_F(ChSelectorDeviceTest, TheStandInsDeviceDrawsPortraits) {
    Open(Three());
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(Portraits());
    for (int i = 0; i < 3; ++i)
        Step();
    EXPECT_FALSE(s_changes.empty());
}

// A 16 x 16 picture of one colour with a lighter frame two texels wide.
std::string Picture(uint32_t rgb) {
    ImgFileBytes texels;
    for (unsigned y = 0; y < 16; ++y)
        for (unsigned x = 0; x < 16; ++x) {
            // True for columns and rows 0, 1, 14 and 15.
            const bool edge = x < 2 || y < 2 || x > 13 || y > 13;
            // The OR sets the top bit of each channel, so 0x303848 gets a frame of 0xB0B8C8.
            const uint32_t argb = 0xFF000000 | (edge ? (rgb | 0x808080) : rgb);
            // Lowest byte first, giving blue, green, red, alpha in memory, as the masks passed to
            // DdsMaskSpec expect.
            for (unsigned k = 0; k < 4; ++k)
                texels.push_back((uint8_t)(argb >> (8 * k)));
        }
    const ImgFileBytes dds = DdsWrite(DdsMaskSpec(0x41, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000, 16, 16), texels);
    return std::string(dds.begin(), dds.end());
}

// Three characters and two empty slots on the stand-in, their portraits over the
// region's background, the empty cards and the backdrop band: the selector as drawn.
TEST_F(ChSelectorDeviceTest, TheSelectorsCardsAsDrawn) {
    std::vector<uint32_t> art = {UI_CH_SELECTOR_DEFAULT_FILE, UI_CH_SELECTOR_EMPTY_FILE, UI_CH_SELECTOR_BAND_FILE,
                                 UI_CARD_SELECT_GLOW_FILE};
    // Regions may share a file, as 0 and 26 do. Writing it twice does no harm, since the colour
    // depends on the id alone.
    for (uint32_t region = 0; region < UI_CH_SELECTOR_REGIONS; ++region)
        art.push_back(UiChSelectorRegionBackground(region));
    for (uint32_t id : art) {
        // Backgrounds get a shade from the id's remainder by 7: 164404 leaves 2, so its colour is
        // 0x2060A0 + 0x201020 = 0x4070C0.
        const uint32_t colour = id == UI_CH_SELECTOR_EMPTY_FILE   ? 0x303848
                                : id == UI_CH_SELECTOR_BAND_FILE  ? 0x604020
                                : id == UI_CARD_SELECT_GLOW_FILE  ? 0xE0C040
                                                                  : 0x2060A0 + (id % 7) * 0x100810;
        m_archive->Write(id, Picture(colour));
    }
    const FrameFormControl controls[] = {
        {UI_CHSEL_SELECTOR, 0, 550, 1000, 400, (int32_t)(FRAME_FORM_LEFT | FRAME_FORM_TOP | FRAME_FORM_CHILD_CODE), 0, 0},
    };
    FrameFormCreate(0, u"UiCharSelect", FrameFormDims{1000, 1000}, 1, controls);
    Open({{u"Aldra", ChSummary(1, 0, {UC_CHEST})},
          {u"Brin", ChSummary(2, 1, {UC_LEGS})},
          {u"Cael", ChSummary(3, 0, {UC_CHEST, UC_LEGS})}},
         3);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(Portraits());
    // Each call also advances the composites' queued work, so polling it is what lets the models
    // finish. Slots without a character model do not hold it up.
    auto built = [] {
        CompositePollPending();
        for (unsigned i = 0; i < UiPregameSlotCount(); ++i) {
            UiChModel* m = UiPregameSlotCharModel(i);
            if (m && (!m->m_model || !ModelIsLoaded(m->m_model)))
                return false;
        }
        return true;
    };
    for (unsigned i = 0; i < 400 && !built(); ++i)
        Step(100);
    ASSERT_TRUE(built()) << "the characters' models";
    std::vector<uint32_t> files = art;
    for (uint32_t id : {kUcFace, kUcBody, kUcHair, kUcChest, kUcLegs})
        files.push_back(id);
    // Completes the reads of every picture in use. A file is looked up with and without mips, and
    // a variant nobody asked for is skipped.
    for (uint32_t id : files) {
        char16_t path[4];
        FileIdToPath(path, id);
        for (int mips : {0, 1})
            if (CIGrTextureFile* file = GrTextureFindFile(path, mips))
                GrTextureFileCompleteRead(file);
    }
    FinishTextures();
    // Runs texture frames until no modification is pending. Asking for one entry is enough to know
    // whether to go on, and the bound keeps a stuck texture from hanging the test.
    for (unsigned i = 0; i < 3000; ++i) {
        GrTextureResetModifyCost();
        GrTextureEndFrame();
        CIGrTexture2dData* pending[1];
        if (!GrTextureListPendingMods(pending, 1))
            break;
        ExeSleep(1);
    }
    for (unsigned i = 0; i < 40; ++i) // the cards fly in and settle
        Step(100);
    for (unsigned i = 0; i < UiPregameSlotCount(); ++i)
        if (UiChModel* m = UiPregameSlotCharModel(i)) {
            // The waiting loops take a varying number of frames, so the animation is set back to
            // time 0 to give the same pose on each run.
            m->m_animTime = 0;
            m->m_flags = 0;
        }
    // Full opacity keeps any fade of the select screen out of the picture.
    FrameSetOpacity(Select(), 1);
    Step(100);
    std::vector<uint8_t> picture;
    CtlPicture::CropTo(m_scene);
    // The capture runs as the cursor-drawing hook during the next Step and writes into this local
    // vector. The hook is removed right after, before the vector goes out of scope.
    CtlPicture::pixels = &picture;
    FrameGetHooks()->cursorDraw = CtlPicture::Capture;
    Step(100);
    FrameGetHooks()->cursorDraw = nullptr;
    // Three bytes per pixel. A capture that never ran leaves the vector empty and stops the test
    // here, before the comparison.
    ASSERT_EQ((size_t)CtlPicture::width * CtlPicture::height * 3, picture.size());
    EXPECT_EQ("", D3dCompareGolden("Tests/Game/Ui/Char/Selector/Golden/SelectorCards.png", picture, CtlPicture::width,
                                   CtlPicture::height, false));
}

} // namespace ChSelectorTestLocal
