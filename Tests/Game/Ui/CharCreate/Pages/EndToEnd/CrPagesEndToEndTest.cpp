// End to end: the authentication peer on loopback logs in an account with three
// characters and two empty slots; the select screen lists them on the selector, which
// shows three cards with portraits and two empty cards, and choosing Brin's card shows
// Brin in the scene. Create (a click injected into the game window) opens the PvP/PvM
// page; its PvM card and Next (clicked) begin the creation; the first chapter's card
// and Next (clicked), then a double click on a profession's card and on a sex's card
// walk the chapter, profession and sex pages. Cards are chosen with clicks injected into
// the game window where the carousel shows them. The notifications, game messages and
// states equal a golden text (QV_UPDATE_GOLDEN=1 with QV_SOURCE_DIR writes it). The test has a
// program of its own.
#include "Tests/Game/Ui/CharCreate/CrFixture.h"

#include "Base/Os/Posix/Exe/ExeAddr.h"
#include "Engine/Gr/GrMaterialLocal.h"
#include "Game/Net/Cli/GcTrans.h"
#include "Game/Param/Param.h"
#include "Game/Ui/UiCardSelectLocal.h"
#include "Tests/Engine/Gr/GrGoldenText.h"
#include "Tests/Peers/AuthPeer.h"
#include "Tests/Peers/MsgPeer.h"

#include <chrono>
#include <cmath>
#include <functional>
#include <thread>

namespace CrPagesEndToEndTestLocal {

using AuthPeer::Blob;
using AuthPeer::Msg;
using AuthPeer::Text;
using AuthPeer::U32;

constexpr uint32_t kPeFrameMs = 50;
constexpr uint32_t kPeLogin = 301, kPeOffer = 302;

PeerMsg AccountData(uint32_t id, const PeerBytes& table, uint8_t characterIdByte) {
    PeerField x, y, k, v, t;
    x.bytes = PeerBytes(8, 1);
    y.bytes = PeerBytes(8, 2);
    k.bytes = PeerBytes(16, 3);
    v.bytes = PeerBytes(16, characterIdByte);
    t.bytes = table;
    return Msg(17, {U32(id), U32(0), U32(0), x, y, k, v, U32(0), U32((uint32_t)table.size()), t, U32(0), U32(0)});
}

// Where the select screen's selector and buttons and the PvP/PvM page's buttons sit.
void Forms() {
    const int32_t lt = (int32_t)(FRAME_FORM_LEFT | FRAME_FORM_TOP | FRAME_FORM_CHILD_CODE);
    const FrameFormControl select[] = {
        {UI_CHSEL_LOGOUT, 20, 940, 120, 36, lt, 0, 0},
        {UI_CHSEL_PLAY, 440, 900, 120, 40, lt, 0, 0},
        {UI_CHSEL_PLAY_NO_CHAR, 440, 900, 120, 40, lt, 0, 0},
        {UI_CHSEL_CREATE, 600, 900, 120, 40, lt, 0, 0},
        {UI_CHSEL_CREATE_NO_CHAR, 600, 900, 120, 40, lt, 0, 0},
        {UI_CHSEL_DELETE, 760, 900, 120, 40, lt, 0, 0},
        {UI_CHSEL_EDIT_ACCT, 860, 940, 120, 36, lt, 0, 0},
        {UI_CHSEL_RENAME, 280, 900, 120, 40, lt, 0, 0},
        {UI_CHSEL_STATUS, 20, 880, 160, 30, lt, 0, 0},
        {UI_CHSEL_SELECTOR, 0, 500, 1000, 380, lt, 0, 0},
        {UI_CHSEL_SLOT_COUNT, 820, 20, 160, 30, lt, 0, 0},
        {UI_CHSEL_SORT, 20, 20, 200, 30, lt, 0, 0},
        {UI_CHSEL_INFO, 700, 100, 280, 300, lt, 0, 0},
        {UI_CHSEL_PURCHASE, 20, 100, 200, 100, lt, 0, 0},
    };
    FrameFormCreate(0, u"UiCharSelect", FrameFormDims{1000, 1000}, (unsigned)std::size(select), select);
    const FrameFormControl pvp[] = {
        {1, 300, 40, 400, 40, lt, 0, 0},
        {3, 20, 900, 120, 40, lt, 0, 0},
        {4, 860, 900, 120, 40, lt, 0, 0},
    };
    FrameFormCreate(0, u"CharCreate-PvpPvm", FrameFormDims{1000, 1000}, 3, pvp);
}

class CrPagesEndToEndTest : public CrTest {
protected:
    void SetUp() override {
        CrTest::SetUp();
        UiChSelectGetSeams()->selectorProc = UiChSelectorProc;
        UiPregameGetSeams()->chooserProc = CrPvpPvmProc;
        GrDeviceSetModeMetric(m_device, GR_MODE_WINDOWED, GR_METRIC_CAPS, 0x80000);
        ParamResetForTests();
        GcStandInReset();
        GcAuthResetForTests();
        GcConnSetTestSeed(0);
        GcConnSetProtocolHandler(GC_KIND_AUTH, nullptr);
        ExeAddrSetHosts("", 0, true);
        CrForms();
        Forms();
        FrBehaviour game = Class(3).on;
        Class(3).on = [this, game](const FrameMsgHdr* hdr, void* msg, void* result) -> int32_t {
            if (hdr->msgId == FRAME_MSG_NOTIFY && msg) {
                const FrameMsgNotify* notify = (const FrameMsgNotify*)msg;
                if (notify->notifyId >= FRAME_NOTIFY_EX)
                    m_trace << "game frame notified " << notify->notifyId << " by child " << notify->childCode
                            << " data " << (uintptr_t)notify->notifyData << "\n";
                if (notify->childCode == UI_GAME_CHILD_PREGAME && notify->notifyId == 14) {
                    FrameSendMessage(m_scene, 71, nullptr, nullptr);
                    RandomSetSeeds(0xC0FFEE, 0x5EED);
                    CharCreateArg arg = {notify->notifyData ? 1u : 0u, m_scene};
                    m_create = FrameCreate(hdr->frameId, FRAME_STYLE_FILL_PARENT, UI_GAME_CHILD_CHAR_CREATE,
                                           CharCreateProc, &arg, u"CharCreate");
                    FrameSetDepthLayer(m_create, 1);
                }
            }
            return game(hdr, msg, result);
        };
    }
    void TearDown() override {
        if (m_create && FrameIsValid(m_create))
            FrameDestroy(m_create);
        m_create = 0;
        if (m_scene && FrameIsValid(m_scene))
            FrameDestroy(m_scene);
        if (m_netStarted)
            GcShutdown();
        ExeAddrResetHosts();
        GcAuthResetForTests();
        CrTest::TearDown();
    }
    bool RunUntil(const std::function<bool()>& done, uint32_t ms = 15000) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (!done()) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            GcFlushTick(0);
            Step(kPeFrameMs);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
    void Frames(unsigned n) {
        for (unsigned i = 0; i < n; ++i)
            Step(kPeFrameMs);
    }

    void Login() {
        const std::vector<ChChar> chars = {{u"Aldra", ChSummary(1, 0, {UC_CHEST})},
                                           {u"Brin", ChSummary(2, 1, {UC_LEGS})},
                                           {u"Cael", ChSummary(3, 0, {UC_CHEST, UC_LEGS})}};
        const PeerBytes table = {1, 0, 3, 0}; // three slots bought
        MsgPeerConfig config = AuthPeer::Config(95);
        config.script = {MsgPeerStep::Expect(2), AuthPeer::Send(AuthPeer::Hello(0x5EED, 1)), MsgPeerStep::Expect(5)};
        config.script.push_back(AuthPeer::Send(AccountData(kPeLogin, table, 0x11)));
        for (const ChChar& c : chars)
            config.script.push_back(
                AuthPeer::Send(Msg(7, {U32(kPeLogin), Blob(PeerBytes(16, (uint8_t)(0xA0 + c.name[0] - u'A'))), U32(0),
                                       Text(c.name), U32((uint32_t)c.summary.size()), Blob(c.summary)})));
        config.script.push_back(AuthPeer::Send(AuthPeer::PrefData(kPeLogin)));
        config.script.push_back(AuthPeer::Send(Msg(3, {U32(kPeLogin), U32(0)})));
        config.script.push_back(MsgPeerStep::Expect(6));
        config.script.push_back(AuthPeer::Send(Msg(38, {U32(kPeOffer), U32(77)})));
        config.script.push_back(AuthPeer::Send(Msg(3, {U32(kPeOffer), U32(0)})));
        ASSERT_TRUE(m_peer.Start(config)) << m_peer.Error();
        const std::string hosts = "127.0.0.95 Auth1.tolhaven.example.\n";
        ExeAddrSetHosts(hosts.data(), hosts.size(), true);
        ASSERT_TRUE(GcInit(m_peer.Port()));
        m_netStarted = true;
        ASSERT_TRUE(RunUntil([] { return GcAuthStatus(nullptr) == 0; })) << m_peer.Error();
        const PeerBytes user(16, 1), token(16, 2);
        GcTransSetCounter(kPeLogin - 1);
        GcLoginRequest(user.data(), token.data(), u"Cael", false);
        ASSERT_TRUE(RunUntil([] {
            uint8_t rec[132];
            GcGetCharacterSummary(nullptr, rec);
            return GcGetAccountUnlockCount(1) == 3 && rec[24] == 'C' && GcTransFindAny(kPeLogin, 0) == nullptr;
        })) << m_peer.Error();
    }

    // Card i chosen with a click injected into the game window (activate: then a double
    // click); the carousel must hear every press and hold the card.
    void ChooseCard(uint32_t carousel, unsigned i, bool activate) {
        ASSERT_TRUE(carousel);
        FrameSubclass(carousel, CountPresses, 0);
        s_presses = 0;
        ClickCard(carousel, i);
        if (activate && FrameIsValid(carousel))
            ClickCard(carousel, i, true);
        EXPECT_EQ(activate ? 2u : 1u, s_presses) << "presses the carousel heard";
        if (FrameIsValid(carousel) && !activate) {
            EXPECT_EQ((int32_t)i, UiCardSelectGetSelected(carousel));
        }
        Step(kPeFrameMs);
    }
    static int32_t CountPresses(const FrameMsgHdr* hdr, void* msg, void* result) {
        if (hdr->frameId && hdr->msgId == FRAME_MSG_MOUSE_DOWN)
            ++s_presses;
        return hdr->frameId ? FrameDefProc(hdr, msg, result) : 0;
    }
    static inline unsigned s_presses = 0;
    int32_t Portraits(uint32_t selector) {
        int32_t on = -1;
        FrameSendMessage(selector, UI_CH_SELECTOR_MSG_PORTRAITS, nullptr, &on);
        return on;
    }

    std::ostringstream m_trace;
    CMsgPeer m_peer;
    bool m_netStarted = false;
};

TEST_F(CrPagesEndToEndTest, TheSelectorPicksAndTheCardPagesWalkTheCreation) {
    Login();
    ASSERT_FALSE(HasFatalFailure());
    CreateScene(nullptr);
    FrameSubclass(m_scene, CrStageRecorder, 0);
    FrameLayoutPass();
    ASSERT_TRUE(Select());
    ASSERT_TRUE(RunUntil([] { return std::string(UiChSelectSeamLog()).find("purchase box 70") != std::string::npos; }))
        << m_peer.Error();
    Frames(40); // the cards fly in

    // The selector: three portraits and two empty cards.
    const uint32_t selector = SelChild(UI_CHSEL_SELECTOR);
    const uint32_t cards = FrameGetChild(selector, 0);
    ASSERT_TRUE(cards);
    CUiCardSelect* row = UiCardSelectFind(cards);
    ASSERT_EQ(5u, row->m_cards.Count());
    m_trace << "selector portraits " << Portraits(selector) << ", cards:";
    for (unsigned i = 0; i < 5; ++i) {
        int32_t index = -2;
        const char16_t* names[] = {u"Aldra", u"Brin", u"Cael"};
        bool named = false;
        for (const char16_t* name : names) {
            FrameSendMessage(selector, 72, (void*)name, &index);
            named |= index == (int32_t)i;
        }
        m_trace << (named ? " character" : " empty");
    }
    m_trace << "\n";
    EXPECT_EQ(1, Portraits(selector));
    EXPECT_NE(GrMaterialDeref(row->m_cards[0]->material), GrMaterialDeref(row->m_cards[3]->material))
        << "a portrait, not the empty picture";
    EXPECT_EQ(GrMaterialDeref(row->m_cards[3]->material), GrMaterialDeref(row->m_cards[4]->material));

    // Brin's card, clicked.
    int32_t brin = -1;
    FrameSendMessage(selector, 72, (void*)u"Brin", &brin);
    FrameSendMessage(selector, 72, (void*)u"Cael", nullptr); // back to the login's character
    Frames(20);
    ASSERT_GE(brin, 0);
    ChooseCard(cards, (unsigned)brin, false);
    ASSERT_FALSE(HasFatalFailure());
    const int32_t shown = UiPregameGetShownSlot();
    ASSERT_GE(shown, 0);
    const std::u16string shownName(UiPregameSlotGet((unsigned)shown)->name);
    m_trace << "shown " << std::string(shownName.begin(), shownName.end()) << "\n";
    EXPECT_EQ(u"Brin", shownName);

    // Create (clicked): the PvP/PvM page; PvM chosen and Next clicked begin the creation.
    ClickOn(SelChild(UI_CHSEL_CREATE));
    const uint32_t pvp = Child(UI_PREGAME_CHILD_CHOOSER);
    ASSERT_TRUE(pvp) << "the PvP/PvM page";
    FrameLayoutPass();
    Frames(10);
    ChooseCard(FrameGetChild(pvp, 2), 0, false);
    ClickOn(FrameGetChild(pvp, 4));
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(m_create && FrameIsValid(m_create)) << m_trace.str();
    FrameLayoutPass();
    Frames(10);
    AnswerProfession(); // the chapter page's first chapter
    CrContext* context = FrameContext();

    // The chapter, profession and sex pages: the chapter's card chosen and Next clicked,
    // then a profession and a sex each left with a double click.
    struct Page {
        int32_t code;
        unsigned card;
    };
    for (const Page& page : {Page{CR_CHILD_CHAPTER, 0}, Page{CR_CHILD_PROFESSION, 0}, Page{CR_CHILD_SEX, 1}}) {
        const uint32_t carousel = FrameGetChild(CrChild(page.code), 0);
        ASSERT_TRUE(carousel) << page.code;
        Frames(10);
        ChooseCard(carousel, page.card, page.code != CR_CHILD_CHAPTER);
        if (page.code == CR_CHILD_CHAPTER) {
            AnswerProfession();
            ClickOn(CrChild(CR_CHILD_STATE_NEXT));
        }
        ASSERT_FALSE(HasFatalFailure());
        AnswerProfession();
        Frames(5);
        m_trace << "after page " << page.code << ": state " << CrContextGetState(context) << ", chapter "
                << CrContextGetChapter(context) << ", profession " << CrContextGetProfession(context) << ", sex "
                << CrContextGetSex(context) << "\n";
    }
    EXPECT_EQ(CR_STATE_APPEARANCE, CrContextGetState(context));

    std::ostringstream trace;
    trace << m_trace.str() << "game messages:\n";
    for (const std::string& line : CrSent())
        trace << "  " << line << "\n";
    trace << "camera stages:";
    for (uint32_t stage : CrStages())
        trace << " " << stage;
    trace << "\n";
    GrExpectGolden("Tests/Game/Ui/CharCreate/Pages/EndToEnd/Golden", "PagesEndToEnd", trace.str());
}

} // namespace CrPagesEndToEndTestLocal
