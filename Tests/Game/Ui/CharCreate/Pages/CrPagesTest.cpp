// The card pages: the PvP/PvM page under the pre-game scene, and the chapter, profession
// and sex pages of character creation, over the creation frame, its context and the
// card-select carousel, drawn on the recording device whose capability word and
// render-target answers the tests choose.
#include "Tests/Game/Ui/CharCreate/CrFixture.h"

#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrMaterialLocal.h"
#include "Engine/Text/Text.h"
#include "Game/Ui/UiCardSelectLocal.h"
#include "Game/Ui/UiCharModel.h"
#include "Engine/Gr/GrTextureLocal.h"
#include "Tests/Engine/Controls/CtlPicture.h"
#include "Tests/Fixtures/D3dScene.h"
#include "Tests/Fixtures/GrRecordingEntry.h"
#include "Tests/Fixtures/ImgFileWriter.h"

#include <algorithm>

namespace CrPagesTestLocal {

// The tests switch this bit on to let the sex page render its portraits. The tests that want no
// render targets set 0x10000 instead, which does not contain it.
constexpr uint32_t kCapsRenderTexture = 0x80000;

class CrPagesTest : public CrTest {
protected:
    void SetUp() override {
        // The language is global state, so it is put back to 0 on both sides of a test. Without
        // that, the test that switches to language 8 would change what later tests see.
        CrTest::SetUp();
        TextSetLanguage(0);
    }
    void TearDown() override {
        TextSetLanguage(0);
        CrTest::TearDown();
    }
    // Called before CreateFrame, so the pages already find the chosen capability word when they
    // are made and entered.
    void SetCaps(uint32_t caps) { GrDeviceSetModeMetric(m_device, GR_MODE_WINDOWED, GR_METRIC_CAPS, caps); }
    // The creation pages hold their carousel as child 0, while the PvP/PvM page holds it as child
    // 2, hence the code argument.
    static uint32_t Carousel(uint32_t page, int32_t code = 0) { return FrameGetChild(page, code); }
    static CUiCardSelect* Cards(uint32_t carousel) { return UiCardSelectFind(carousel); }
    // The carousel tells its page a card was chosen (activate: a double click).
    static void Pick(uint32_t carousel, int32_t index, bool activate) {
        // This only tells the parent and does not move the carousel's own selection. A test that
        // needs both sends UI_CARD_SELECT_MSG_SET_SELECTED first. The index goes through intptr_t
        // so that -1, no card, keeps its sign.
        FrameNotifyParent(carousel, UI_CARD_SELECT_NOTIFY_SELECT, (void*)(uintptr_t)(activate ? 1 : 0),
                          (void*)(intptr_t)index);
    }
    // Walks the creation to a state with the step bar's Next.
    void WalkTo(uint32_t state) {
        // The states are compared as numbers and walked upwards only. Each Next has to raise the
        // state, or the loop does not end. From a state at or past the target only the layout pass
        // runs.
        while (CrContextGetState(FrameContext()) < state)
            CrNotify(CR_CHILD_STATE_NEXT, 6);
        FrameLayoutPass();
    }
    // The profession the context was last asked for (held back while a request runs).
    uint32_t Requested() {
        CrContext* c = FrameContext();
        // A held-back choice is newer than anything already sent, so it wins. Otherwise the last
        // message 95 is read as id, chapter and profession. With nothing sent, or a line that does
        // not give three numbers, the answer is 0.
        if (c->deferredProfession != CR_PROFESSION_NONE)
            return c->deferredProfession;
        const std::vector<std::string> sent = CrSentOf(95);
        unsigned id = 0, chapter = 0, profession = 0;
        return !sent.empty() && sscanf(sent.back().c_str(), "%u %u %u", &id, &chapter, &profession) == 3 ? profession
                                                                                                           : 0;
    }
    bool RenderedIntoTextures() {
        // Looks at every command recorded since the buffers were last cleared, so a caller clears
        // them just before the steps it wants to judge.
        const std::vector<uint32_t> types = GrRecordingTypes();
        return std::find(types.begin(), types.end(), (uint32_t)DDI_CMD_RENDER_TARGET) != types.end();
    }
};

// ---- the chapter page -------------------------------------------------------------------------------

TEST_F(CrPagesTest, TheChapterPageStartsOnChapterThreeAndACardSetsItsChapterAtOnce) {
    CreateFrame();
    const uint32_t carousel = Carousel(CrChild(CR_CHILD_CHAPTER));
    ASSERT_TRUE(carousel);
    ASSERT_EQ(3u, Cards(carousel)->m_cards.Count());
    // Card indices count from 0 and chapters from 1, so card 2 is chapter 3, and picking card 0
    // below gives chapter 1.
    EXPECT_EQ(2, UiCardSelectGetSelected(carousel));
    CrContext* c = FrameContext();
    EXPECT_EQ(3u, CrContextGetChapter(c));
    Pick(carousel, 0, false);
    EXPECT_EQ(1u, CrContextGetChapter(c));
    EXPECT_EQ(CR_STATE_CHAPTER, CrContextGetState(c)) << "a single click stays on the page";
    Pick(carousel, -1, false);
    EXPECT_EQ(1u, CrContextGetChapter(c)) << "no card chosen changes nothing";
    Pick(carousel, 1, true);
    EXPECT_EQ(2u, CrContextGetChapter(c));
    EXPECT_EQ(CR_STATE_PROFESSION, CrContextGetState(c)) << "a double click moves on";
}

// ---- the PvP/PvM page ---------------------------------------------------------------------------------

std::vector<uint32_t> s_enables;
// A subclass procedure that notes the frame's enabled state as each enable message arrives, then
// passes the message on so that the page still acts on it. Calls with no frame id are answered
// with 0 and go no further.
int32_t RecordEnable(const FrameMsgHdr* hdr, void* msg, void* result) {
    if (hdr->frameId && hdr->msgId == FRAME_MSG_ENABLE)
        s_enables.push_back(FrameIsEnabled(hdr->frameId) ? 1 : 0);
    return hdr->frameId ? FrameDefProc(hdr, msg, result) : 0;
}

TEST_F(CrPagesTest, ThePvpPvmPageStartsOnPvmAndADoubleClickOnPvpChoosesItAtOnce) {
    // The seam has to hold the real page procedure before Create is pressed below, because that
    // press is what opens the chooser.
    UiPregameGetSeams()->chooserProc = CrPvpPvmProc;
    Account({{u"Ann", ChSummary(1, 0)}}, 1);
    CreateScene(nullptr);
    FrameLayoutPass();
    SelNotify(UI_CHSEL_CREATE, 6);
    const uint32_t page = Child(UI_PREGAME_CHILD_CHOOSER);
    ASSERT_TRUE(page);
    const uint32_t carousel = Carousel(page, 2);
    ASSERT_TRUE(carousel);
    ASSERT_EQ(2u, Cards(carousel)->m_cards.Count());
    EXPECT_EQ(0, UiCardSelectGetSelected(carousel)) << "PvM";
    // Child 3 is Back and child 4 is Next, as the notifications further down use them.
    for (int32_t code : {1, 3, 4})
        EXPECT_TRUE(FrameGetChild(page, code)) << code;

    s_notices.clear();
    FrameSendMessage(carousel, UI_CARD_SELECT_MSG_SET_SELECTED, (void*)(uintptr_t)1, nullptr); // as a click does
    Pick(carousel, 1, true);
    ASSERT_EQ(1u, s_notices.size());
    EXPECT_EQ(14u, s_notices[0].id) << "the scene starts the creation";
    EXPECT_EQ(1u, (uint32_t)(uintptr_t)s_notices[0].data) << "PvP";

    // Next sends what the carousel shows.
    s_notices.clear();
    // No Pick follows here, so the page hears of no choice by notification. Next must therefore
    // read the carousel's selection, and the 0 it sends differs from the 1 sent before.
    FrameSendMessage(carousel, UI_CARD_SELECT_MSG_SET_SELECTED, (void*)(uintptr_t)0, nullptr);
    FrameNotifyParent(FrameGetChild(page, 4), 6, nullptr, nullptr);
    ASSERT_EQ(1u, s_notices.size());
    EXPECT_EQ(0u, (uint32_t)(uintptr_t)s_notices[0].data) << "PvM";

    // Back: the page disables itself and the scene returns to the select screen.
    s_enables.clear();
    // Subclassed just before Back is pressed, so the record holds what that press causes: exactly
    // one enable message, which finds the page disabled.
    FrameSubclass(page, RecordEnable, 0);
    FrameNotifyParent(FrameGetChild(page, 3), 6, nullptr, nullptr);
    EXPECT_EQ(std::vector<uint32_t>{0}, s_enables);
    EXPECT_FALSE(Child(UI_PREGAME_CHILD_CHOOSER));
    EXPECT_TRUE(FrameIsShown(Select()));
}

// ---- the profession page ------------------------------------------------------------------------------

TEST_F(CrPagesTest, TheProfessionCardsAreTheChaptersProfessions) {
    CreateFrame();
    WalkTo(CR_STATE_PROFESSION);
    const uint32_t page = CrChild(CR_CHILD_PROFESSION);
    ASSERT_TRUE(page);
    CrContext* c = FrameContext();
    // The frame starts on chapter 3, so the order 2, 1, 3 makes every row a real change of
    // chapter. Each visible count is the number of professions plus two, for example 6 + 2 = 8 for
    // chapter 1.
    const struct {
        uint32_t chapter;
        std::vector<uint32_t> professions;
        uint32_t visible;
    } chapters[] = {
        {2, {1, 2, 3, 4, 5, 6, 7, 8}, 10},
        {1, {1, 2, 3, 4, 5, 6}, 8},
        {3, {1, 2, 3, 4, 5, 6, 9, 10}, 10},
    };
    for (const auto& k : chapters) {
        SCOPED_TRACE(k.chapter);
        CrContextSetChapter(c, k.chapter);
        // Fetched again for each chapter, so the checks do not rely on the page keeping the same
        // carousel frame when its cards change.
        const uint32_t carousel = Carousel(page);
        ASSERT_TRUE(carousel);
        EXPECT_EQ(k.visible, Cards(carousel)->m_params.visibleCards);
        EXPECT_EQ(0, UiCardSelectGetSelected(carousel)) << "profession 1's card";
        std::vector<uint32_t> offered;
        // Each card is picked without activating, so the page stays put and all cards can be
        // tried. Nothing answers the requests in between, which is why Requested also looks at the
        // held-back choice. In chapter 3, cards 6 and 7 give professions 9 and 10, so the index
        // alone does not tell the profession.
        for (unsigned i = 0; i < Cards(carousel)->m_cards.Count(); ++i) {
            Pick(carousel, (int32_t)i, false);
            offered.push_back(Requested());
        }
        EXPECT_EQ(k.professions, offered);
    }
    EXPECT_EQ(CR_STATE_PROFESSION, CrContextGetState(c));
}

TEST_F(CrPagesTest, ADoubleClickOnAProfessionRequestsItAndMovesToTheSexPage) {
    CreateFrame();
    WalkTo(CR_STATE_PROFESSION);
    const uint32_t carousel = Carousel(CrChild(CR_CHILD_PROFESSION));
    // Card 3 on the starting chapter 3 is profession 4.
    Pick(carousel, 3, true);
    EXPECT_EQ(4u, Requested());
    EXPECT_EQ(CR_STATE_SEX, CrContextGetState(FrameContext()));
}

TEST_F(CrPagesTest, TheProfessionsNameIsShownOnlyInTheLanguagesThatNeedIt) {
    // Indexed by language number: 1, 6, 7 and 8 show the name. The page is then checked with one
    // language from each group, 0 and 8.
    const bool shown[11] = {false, true, false, false, false, false, true, true, true, false, false};
    for (unsigned language = 0; language < 11; ++language)
        EXPECT_EQ(shown[language], CrProfessionNameShown(language)) << language;
    CreateFrame();
    WalkTo(CR_STATE_PROFESSION);
    const uint32_t page = CrChild(CR_CHILD_PROFESSION);
    const uint32_t name = FrameGetChild(page, 2);
    ASSERT_TRUE(name);
    EXPECT_FALSE(FrameIsShown(name)) << "English";
    // The page already exists at this point, so setting the language is followed by the broadcast
    // that lets it decide again whether to show the name.
    TextSetLanguage(8);
    FrameMsgLanguage language = {0, 0};
    FrameBroadcastInternal(FRAME_MSG_LANGUAGE, &language, nullptr); // as the language change reaches subscribers
    EXPECT_TRUE(FrameIsShown(name)) << "Japanese";
}

// ---- the sex page ----------------------------------------------------------------------------------------

TEST_F(CrPagesTest, WithoutRenderToTextureTheSexCardsShowTheirPictures) {
    SetCaps(0x10000);
    CreateFrame();
    WalkTo(CR_STATE_SEX);
    const uint32_t carousel = Carousel(CrChild(CR_CHILD_SEX));
    ASSERT_TRUE(carousel);
    ASSERT_EQ(2u, Cards(carousel)->m_cards.Count());
    EXPECT_EQ(nullptr, CrSexGetTargetMaterial(0));
    EXPECT_NE(nullptr, Cards(carousel)->m_cards[0]->material) << "the fallback picture";
    // The materials behind the handles are compared, so this proves that the two cards have
    // different pictures and not merely different handles.
    EXPECT_NE(GrMaterialDeref(Cards(carousel)->m_cards[0]->material),
              GrMaterialDeref(Cards(carousel)->m_cards[1]->material));
    // Drops what was recorded while the page was being built, so only the three steps below count.
    GrRecordingClearBuffers();
    for (int i = 0; i < 3; ++i)
        Step();
    EXPECT_FALSE(RenderedIntoTextures());
    EXPECT_EQ(1u, UiCharModelLightsRefCountForTests()) << "the page holds the lighting";
    FrameDestroy(m_create);
    // The id is cleared because its frame is gone, so nothing later takes it for a live one.
    m_create = 0;
    EXPECT_EQ(0u, UiCharModelLightsRefCountForTests());
}

TEST_F(CrPagesTest, ThePortraitsAreRenderedOnlyWhileTheSexPageIsVisible) {
    SetCaps(kCapsRenderTexture);
    CreateFrame();
    WalkTo(CR_STATE_SEX);
    const uint32_t carousel = Carousel(CrChild(CR_CHILD_SEX));
    ASSERT_TRUE(carousel && CrSexGetTargetMaterial(0) && CrSexGetTargetMaterial(1));
    // The card must show the render target's own material, otherwise portraits drawn into the
    // target would not appear on it.
    for (uint32_t sex = 0; sex < 2; ++sex)
        EXPECT_EQ(GrMaterialDeref(CrSexGetTargetMaterial(sex)), GrMaterialDeref(Cards(carousel)->m_cards[sex]->material));
    // The card index is the sex number itself, with no offset, as the picks below also rely on.
    EXPECT_EQ((int32_t)CrContextGetSex(FrameContext()), UiCardSelectGetSelected(carousel));
    GrRecordingClearBuffers();
    Step();
    EXPECT_TRUE(RenderedIntoTextures());
    WalkTo(CR_STATE_APPEARANCE);
    GrRecordingClearBuffers();
    Step();
    EXPECT_FALSE(RenderedIntoTextures()) << "the page is hidden";
    // A card chosen sets the sex; a double click moves on.
    CrNotify(CR_CHILD_STATE_PREV, 6);
    Pick(carousel, 1, false);
    EXPECT_EQ(1u, CrContextGetSex(FrameContext()));
    Pick(carousel, 0, true);
    EXPECT_EQ(0u, CrContextGetSex(FrameContext()));
    EXPECT_EQ(CR_STATE_APPEARANCE, CrContextGetState(FrameContext()));
}

TEST_F(CrPagesTest, AfterADeviceResetTheTargetsAreMadeAgainAndTheCardsShowThem) {
    SetCaps(kCapsRenderTexture);
    CreateFrame();
    WalkTo(CR_STATE_SEX);
    const uint32_t carousel = Carousel(CrChild(CR_CHILD_SEX));
    ASSERT_TRUE(carousel && CrSexGetTargetMaterial(0));
    // Kept only to be compared by address after the reset and never read through.
    const CIGrMaterial* before = GrMaterialDeref(CrSexGetTargetMaterial(0));
    Step();
    GrDeviceRestore(nullptr); // the device came back: its generation moves on
    // The page gets a step after the restore in which to make its targets again, before they are
    // looked up.
    Step();
    ASSERT_TRUE(CrSexGetTargetMaterial(0) && CrSexGetTargetMaterial(1));
    EXPECT_NE(before, GrMaterialDeref(CrSexGetTargetMaterial(0))) << "made anew";
    for (uint32_t sex = 0; sex < 2; ++sex)
        EXPECT_EQ(GrMaterialDeref(CrSexGetTargetMaterial(sex)), GrMaterialDeref(Cards(carousel)->m_cards[sex]->material));
    GrRecordingClearBuffers();
    Step();
    EXPECT_TRUE(RenderedIntoTextures());
}

TEST_F(CrPagesTest, ASexTargetThatCannotBeSetLeavesThePictures) {
    SetCaps(kCapsRenderTexture);
    CreateFrame();
    // The failure covers just the walk to the sex page, where the targets would be made. The
    // device answers normally again afterwards, so the missing rendering at the end comes from
    // having no targets and not from a device that still refuses.
    GrRecordingSetResult(DDI_CMD_RENDER_TARGET, DDI_FAILED);
    WalkTo(CR_STATE_SEX);
    GrRecordingSetResult(DDI_CMD_RENDER_TARGET, DDI_OK);
    const uint32_t carousel = Carousel(CrChild(CR_CHILD_SEX));
    ASSERT_TRUE(carousel);
    EXPECT_EQ(nullptr, CrSexGetTargetMaterial(0));
    EXPECT_NE(nullptr, Cards(carousel)->m_cards[0]->material);
    GrRecordingClearBuffers();
    Step();
    EXPECT_FALSE(RenderedIntoTextures());
}

TEST_F(CrPagesTest, ASexTheTablesGiveNoLookForKeepsItsPreview) {
    SetCaps(0x10000);
    CreateFrame();
    WalkTo(CR_STATE_SEX);
    CrContext* c = FrameContext();
    // The fixture's data has faces and hair for profession 1 only: profession 3's words are 0.
    ASSERT_EQ(0u, c->appearance[c->chapterIndex][1][3]);
    // Written straight into the context, so no profession request is sent. The broadcast is then
    // needed to tell the page.
    c->profession = 3;
    FrameBroadcastMessage(UI_MSG_CR_PROFESSION, nullptr, nullptr); // the page refreshes its previews
    const uint32_t carousel = Carousel(CrChild(CR_CHILD_SEX));
    ASSERT_TRUE(carousel);
    for (unsigned sex = 0; sex < 2; ++sex)
        EXPECT_TRUE(Cards(carousel)->m_cards[sex]->flags & UI_CARD_ENABLED) << sex;
}

// A 16 x 32 picture: a figure's outline of one colour on a lighter ground.
std::string Figure(uint32_t rgb) {
    ImgFileBytes texels;
    for (unsigned y = 0; y < 32; ++y)
        for (unsigned x = 0; x < 16; ++x) {
            // The head is a disc around (8, 9) that reaches 3 pixels along each axis, since 9 is
            // below 12 and 16 is not. The body covers columns 5 to 11 and rows 14 to 27.
            const int dx = (int)x - 8, dy = (int)y - 9;
            const bool head = dx * dx + dy * dy < 12, body = y > 13 && y < 28 && x > 4 && x < 12;
            const uint32_t argb = 0xFF000000 | (head || body ? rgb : 0xD8D0C0);
            // The lowest byte goes first, to match the masks given to DdsMaskSpec: 0x3060C0 is
            // stored as C0, 60, 30, FF.
            for (unsigned k = 0; k < 4; ++k)
                texels.push_back((uint8_t)(argb >> (8 * k)));
        }
    const ImgFileBytes dds = DdsWrite(DdsMaskSpec(0x41, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000, 16, 32), texels);
    return std::string(dds.begin(), dds.end());
}

// The sex page on the Direct3D 9 stand-in: both cards show their render targets, which
// hold the pictures behind the portraits (the preview models of this fixture's data
// have no geometry of their own).
using CrSexPictureTest = CtlPictureOf<CrPagesTest>;

TEST_F(CrSexPictureTest, TheSexPageAsDrawn) {
    // The two card pictures and the glow get different colours, so a swapped or missing one
    // changes the image. They are written before CreateFrame so that they are there when the page
    // asks for them.
    const uint32_t art[][2] = {{164467, 0x3060C0}, {164465, 0xC04060}, {UI_CARD_SELECT_GLOW_FILE, 0xE0C040}};
    for (const auto& a : art)
        m_archive->Write(a[0], Figure(a[1]));
    CreateFrame();
    WalkTo(CR_STATE_SEX);
    ASSERT_TRUE(CrSexGetTargetMaterial(0)) << "the stand-in renders into textures";
    for (const auto& a : art) {
        char16_t path[4];
        FileIdToPath(path, a[0]);
        // A texture may have been requested with or without mips, so both variants are looked up
        // and whichever exists has its read completed by hand.
        for (int mips : {0, 1})
            if (CIGrTextureFile* file = GrTextureFindFile(path, mips))
                GrTextureFileCompleteRead(file);
    }
    FinishTextures();
    for (unsigned i = 0; i < 30; ++i) // the cards fly in and settle
        Step(100);
    std::vector<uint8_t> picture;
    CtlPicture::CropTo(CrChild(CR_CHILD_SEX));
    CtlPicture::pixels = &picture;
    // The capture runs from the cursor drawing hook during a single step. The hook is removed
    // right after, so no later frame is captured into the local vector.
    FrameGetHooks()->cursorDraw = CtlPicture::Capture;
    Step(100);
    FrameGetHooks()->cursorDraw = nullptr;
    // The picture holds three bytes a pixel. A size that does not fit the crop stops the test
    // before the comparison, whose empty result means a match.
    ASSERT_EQ((size_t)CtlPicture::width * CtlPicture::height * 3, picture.size());
    EXPECT_EQ("", D3dCompareGolden("Tests/Game/Ui/CharCreate/Pages/Golden/SexPage.png", picture, CtlPicture::width,
                                   CtlPicture::height, false));
}

} // namespace CrPagesTestLocal
