// End to end: the authentication peer on loopback logs in an account with three
// characters (Cael the login's character) and two empty slots (three extra slots
// bought); the pre-game scene opens the character select screen, which lists them in
// the scene's slots and the selector's stand-in and asks for the purchase offer, which
// the peer answers; the player switches the sort to character data, picks the second
// character through the selector and clicks Play in the game window; the peer answers
// the play request and the scene hands the play record to the Game frame (12). The
// recorded calls, notifications and the record equal a golden text; the screen just
// before Play, drawn on the Direct3D 9 stand-in, equals a golden picture
// (QV_UPDATE_GOLDEN=1 with QV_SOURCE_DIR writes them; a person looks at each). The test
// has a program of its own: the graphics core's light slots and sort keys carry what
// earlier tests of a process did.
#include "Tests/Game/Ui/Char/Select/ChSelFixture.h"
#include "Tests/Game/Ui/Error/UiErrorShown.h"

#include "Base/Os/Posix/Exe/ExeAddr.h"
#include "Engine/Gr/GrMaterialLocal.h"
#include "Engine/Model/MdlTexLocal.h"
#include "Game/Net/Cli/GcTrans.h"
#include "Game/Param/Param.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Game/Ui/Char/UiChDialogs.h"
#include "Game/Ui/Controls/UiNameCreator.h"
#include "Game/Ui/UiReconnect.h"
#include "Tests/Engine/Controls/CtlPicture.h"
#include "Tests/Engine/Gr/GrGoldenText.h"
#include "Tests/Fixtures/D3dScene.h"
#include "Tests/Peers/AuthPeer.h"
#include "Tests/Peers/MsgPeer.h"

#include <chrono>
#include <functional>
#include <iomanip>
#include <sstream>
#include <thread>

namespace ChSelEndToEndTestLocal {

using AuthPeer::Blob;
using AuthPeer::Msg;
using AuthPeer::Text;
using AuthPeer::U32;

constexpr uint32_t kSeFrameMs = 100;
constexpr uint32_t kSeLogin = 301, kSeOffer = 302, kSePlay = 303;
constexpr uint32_t kSeOfferValue = 77;

// Message 17 {id, territory, b, x, y, game-server key, character id, c, unlock table, d,
// e = paid renames used}.
PeerMsg AccountData(uint32_t id, const PeerBytes& table, uint8_t characterIdByte) {
    PeerField x, y, k, v, t;
    x.bytes = PeerBytes(8, 1);
    y.bytes = PeerBytes(8, 2);
    k.bytes = PeerBytes(16, 3);
    v.bytes = PeerBytes(16, characterIdByte);
    t.bytes = table;
    return Msg(17, {U32(id), U32(0), U32(0), x, y, k, v, U32(0), U32((uint32_t)table.size()), t, U32(0), U32(0)});
}

// Where the select screen's children sit.
void SelectForm() {
    const FrameFormControl controls[] = {
        {UI_CHSEL_LOGOUT, 20, 940, 120, 36, FRAME_FORM_LEFT | FRAME_FORM_TOP, 0, 0},
        {UI_CHSEL_PLAY, 440, 900, 120, 40, FRAME_FORM_LEFT | FRAME_FORM_TOP, 0, 0},
        {UI_CHSEL_PLAY_NO_CHAR, 440, 900, 120, 40, FRAME_FORM_LEFT | FRAME_FORM_TOP, 0, 0},
        {UI_CHSEL_CREATE, 600, 900, 120, 40, FRAME_FORM_LEFT | FRAME_FORM_TOP, 0, 0},
        {UI_CHSEL_CREATE_NO_CHAR, 600, 900, 120, 40, FRAME_FORM_LEFT | FRAME_FORM_TOP, 0, 0},
        {UI_CHSEL_DELETE, 760, 900, 120, 40, FRAME_FORM_LEFT | FRAME_FORM_TOP, 0, 0},
        {UI_CHSEL_EDIT_ACCT, 860, 940, 120, 36, FRAME_FORM_LEFT | FRAME_FORM_TOP, 0, 0},
        {UI_CHSEL_RENAME, 280, 900, 120, 40, FRAME_FORM_LEFT | FRAME_FORM_TOP, 0, 0},
        {UI_CHSEL_STATUS, 20, 880, 160, 30, FRAME_FORM_LEFT | FRAME_FORM_TOP, 0, 0},
        {UI_CHSEL_SELECTOR, 0, 700, 1000, 180, FRAME_FORM_LEFT | FRAME_FORM_TOP, 0, 0},
        {UI_CHSEL_SLOT_COUNT, 820, 20, 160, 30, FRAME_FORM_LEFT | FRAME_FORM_TOP, 0, 0},
        {UI_CHSEL_SORT, 20, 20, 200, 30, FRAME_FORM_LEFT | FRAME_FORM_TOP, 0, 0},
        {UI_CHSEL_INFO, 700, 100, 280, 300, FRAME_FORM_LEFT | FRAME_FORM_TOP, 0, 0},
        {UI_CHSEL_PURCHASE, 20, 100, 200, 100, FRAME_FORM_LEFT | FRAME_FORM_TOP, 0, 0},
    };
    std::vector<FrameFormControl> c(std::begin(controls), std::end(controls));
    for (FrameFormControl& control : c)
        control.flags |= FRAME_FORM_CHILD_CODE;
    FrameFormCreate(0, u"UiCharSelect", FrameFormDims{1000, 1000}, (unsigned)c.size(), c.data());
}

std::string Narrow(const char16_t* text, unsigned max = 20) {
    std::string s;
    for (unsigned i = 0; i < max && text[i]; ++i)
        s += (char)text[i];
    return s;
}

class ChSelEndToEndTest : public ChSelTest {
protected:
    void SetUp() override {
        ChSelTest::SetUp();
        GrDeviceSetModeMetric(m_device, GR_MODE_WINDOWED, GR_METRIC_CAPS, 0x10000);
        ParamResetForTests();
        GcStandInReset();
        GcAuthResetForTests();
        GcConnSetTestSeed(0);
        GcConnSetProtocolHandler(GC_KIND_AUTH, nullptr);
        ExeAddrSetHosts("", 0, true);
        SelectForm();
    }
    void TearDown() override {
        if (m_scene && FrameIsValid(m_scene))
            FrameDestroy(m_scene);
        if (m_netStarted)
            GcShutdown();
        ExeAddrResetHosts();
        GcAuthResetForTests();
        ChSelTest::TearDown();
    }
    // Frames until done. The fake clock stands still while a request is on its way to
    // the peer: how long the peer takes is the machine's, and a clock that ran on meanwhile
    // would let the screen's timers (the preferences' save among them) go off before or
    // after a request as the machine's load has it.
    bool RunUntil(const std::function<bool()>& done, uint32_t ms = 15000) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (!done()) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            GcFlushTick(0);
            Step(GcTransQueued() ? 0 : kSeFrameMs);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
    std::string Received() {
        std::string ids = "; the peer received";
        for (const PeerMsg& m : m_peer.Received())
            ids += " " + std::to_string(m.id) + (m.fields.size() > 1 ? "(" + std::to_string(m.fields[0].w[0]) + ")" : "");
        return ids;
    }

    // The login: the account data (slots and renames), the three records and the end;
    // then the purchase offer's and the play request's answers.
    void Login(bool answerPlay, const std::vector<MsgPeerStep>& more = {}, uint32_t offerPauseMs = 0) {
        m_chars = {{u"Aldra", ChSummary(1, 0, {UC_CHEST})},
                   {u"Brin", ChSummary(2, 1, {UC_LEGS})},
                   {u"Cael", ChSummary(3, 0, {UC_CHEST, UC_LEGS})}};
        const PeerBytes table = {1, 0, 3, 0, 89, 0, 1, 0}; // three slots, one rename bought
        MsgPeerConfig config = AuthPeer::Config(93);
        config.script = {MsgPeerStep::Expect(2), AuthPeer::Send(AuthPeer::Hello(0x5EED, 1)), MsgPeerStep::Expect(5)};
        config.script.push_back(AuthPeer::Send(AccountData(kSeLogin, table, 0x11)));
        for (const ChChar& c : m_chars)
            config.script.push_back(AuthPeer::Send(
                Msg(7, {U32(kSeLogin), Blob(PeerBytes(16, (uint8_t)(0xA0 + c.name[0] - u'A'))), U32(0), Text(c.name),
                        U32((uint32_t)c.summary.size()), Blob(c.summary)})));
        config.script.push_back(AuthPeer::Send(AuthPeer::PrefData(kSeLogin)));
        config.script.push_back(AuthPeer::Send(Msg(3, {U32(kSeLogin), U32(0)})));
        config.script.push_back(MsgPeerStep::Expect(6));
        if (offerPauseMs)
            config.script.push_back(MsgPeerStep::Pause(offerPauseMs));
        config.script.push_back(AuthPeer::Send(Msg(38, {U32(kSeOffer), U32(kSeOfferValue)})));
        config.script.push_back(AuthPeer::Send(Msg(3, {U32(kSeOffer), U32(0)})));
        if (answerPlay) {
            config.script.push_back(MsgPeerStep::Expect(7));
            config.script.push_back(AuthPeer::Send(AccountData(kSePlay, {}, 0x22)));
            config.script.push_back(AuthPeer::Send(Msg(3, {U32(kSePlay), U32(0)})));
        }
        config.script.insert(config.script.end(), more.begin(), more.end());
        ASSERT_TRUE(m_peer.Start(config)) << m_peer.Error();
        const std::string hosts = "127.0.0.93 Auth1.tolhaven.example.\n";
        ExeAddrSetHosts(hosts.data(), hosts.size(), true);
        ASSERT_TRUE(GcInit(m_peer.Port()));
        m_netStarted = true;
        ASSERT_TRUE(RunUntil([] { return GcAuthStatus(nullptr) == 0; })) << m_peer.Error();
        const PeerBytes user(16, 1), token(16, 2);
        GcTransSetCounter(kSeLogin - 1);
        GcLoginRequest(user.data(), token.data(), u"Cael", false);
        ASSERT_TRUE(RunUntil([] {
            uint8_t rec[132];
            GcGetCharacterSummary(nullptr, rec);
            return GcGetAccountUnlockCount(1) == 3 && rec[24] == 'C' && GcTransFindAny(kSeLogin, 0) == nullptr;
        })) << m_peer.Error() << Received();
    }

    // The screen opens, the offer arrives, the sort changes and the second character is
    // picked: the screen as it stands before Play.
    void UpToPlay(std::ostringstream* trace) {
        Login(trace != nullptr);
        if (HasFatalFailure())
            return;
        UiChSelectSeamLogClear();
        CreateScene(nullptr);
        FrameLayoutPass();
        ASSERT_TRUE(Select());
        ASSERT_TRUE(RunUntil([] { return std::string(UiChSelectSeamLog()).find("purchase box 70") != std::string::npos; }))
            << m_peer.Error() << Received();
        FrameNotifyParent(FrameGetChild(SelChild(UI_CHSEL_SORT), 0), 6, (void*)(uintptr_t)UI_CHSEL_SORT_DATA, nullptr);
        UiChSelectorPick pick = {u"Aldra", 0, 1};
        FrameNotifyParent(SelChild(UI_CHSEL_SELECTOR), 7, &pick, nullptr);
        if (trace) {
            *trace << "slots:";
            for (const std::u16string& n : SlotNames())
                *trace << " " << std::string(n.begin(), n.end());
            *trace << "\nshown slot " << UiPregameGetShownSlot() << "\n";
        }
    }

    void ScenesNotices(std::ostringstream* trace) {
        for (const PgNotice& n : s_notices)
            *trace << "game frame notified " << n.id << "\n";
    }

    CMsgPeer m_peer;
    bool m_netStarted = false;
    std::vector<ChChar> m_chars;
};

TEST_F(ChSelEndToEndTest, TheAccountsCharactersAreListedSortedPickedAndPlayed) {
    std::ostringstream trace;
    UpToPlay(&trace);
    ASSERT_FALSE(HasFatalFailure());
    const uint32_t play = SelChild(UI_CHSEL_PLAY);
    ASSERT_TRUE(FrameIsVisible(play) && FrameIsEnabledInTree(play));
    ClickOn(play);
    ASSERT_TRUE(RunUntil([] { return !ChPlayRecords().empty(); })) << m_peer.Error() << Received();

    trace << "seams:\n" << UiChSelectSeamLog();
    for (const PeerMsg& m : m_peer.Received())
        if (m.id) // keep-alives come as the clock has it
            trace << "peer received " << m.id << "\n";
    ScenesNotices(&trace);
    const std::vector<uint8_t>& record = ChPlayRecords()[0];
    trace << "play record:";
    for (size_t i = 0; i < record.size(); ++i)
        trace << (i % 16 ? " " : "\n  ") << std::hex << std::setw(2) << std::setfill('0') << (unsigned)record[i]
              << std::dec;
    trace << "\n";
    // The record as laid out: id, name, length, summary, status override.
    const uint8_t* r = record.data();
    EXPECT_EQ("Aldra", Narrow((const char16_t*)(r + 16)));
    EXPECT_EQ(m_chars[0].summary.size(), (size_t)ChRecord(m_chars[0])[4]);
    EXPECT_TRUE(std::equal(m_chars[0].summary.begin(), m_chars[0].summary.end(), r + 60));
    EXPECT_EQ(1u, (uint32_t)r[124]) << "the first status entry";
    GrExpectGolden("Tests/Game/Ui/Char/Select/EndToEnd/Golden", "SelectEndToEnd", trace.str());
}

// The screen just before Play on the Direct3D 9 stand-in: the picked character on the
// scene's spot, the buttons and the information panel over the scene.
using ChSelPictureTest = CtlPictureOf<ChSelEndToEndTest>;

TEST_F(ChSelPictureTest, TheScreenBeforePlay) {
    UpToPlay(nullptr);
    ASSERT_FALSE(HasFatalFailure());
    // The models build in the background; the picture waits for every one.
    auto built = [] {
        CompositePollPending();
        for (unsigned i = 0; i < UiPregameSlotCount(); ++i) {
            UiChModel* m = UiPregameSlotCharModel(i);
            if (m && (!m->m_model || !ModelIsLoaded(m->m_model)))
                return false;
        }
        return true;
    };
    ASSERT_TRUE(RunUntil(built)) << "the characters' models";
    for (uint32_t id : {kUcFace, kUcBody, kUcHair, kUcChest, kUcLegs}) {
        char16_t path[4];
        FileIdToPath(path, id);
        if (CIGrTextureFile* file = GrTextureFindFile(path, 1))
            GrTextureFileCompleteRead(file);
    }
    FinishTextures();
    // How many frames the waits took is the machine's: the springs and the idles start
    // from their settled values, so the picture is the same on every run.
    for (unsigned i = 0; i < 3000; ++i) {
        GrTextureResetModifyCost();
        GrTextureEndFrame();
        CIGrTexture2dData* pending[1];
        if (!GrTextureListPendingMods(pending, 1))
            break;
        ExeSleep(1);
    }
    UiPregameCamera& cam = Scene()->cam;
    for (MathSmoothDampState* s : {&cam.pitch, &cam.distance, &cam.fov, &cam.yaw}) {
        s->value = s->target;
        s->velocity = 0;
    }
    cam.lookOffset.x = cam.lookOffset.targetX;
    cam.lookOffset.y = cam.lookOffset.targetY;
    cam.lookOffset.velocityX = cam.lookOffset.velocityY = 0;
    for (unsigned i = 0; i < UiPregameSlotCount(); ++i)
        if (UiChModel* m = UiPregameSlotCharModel(i)) {
            m->m_animTime = 0;
            m->m_flags = 0;
        }
    const uint32_t info = SelChild(UI_CHSEL_INFO);
    if (info)
        FrameSetOpacity(info, 1);
    FrameSetOpacity(Select(), 1);
    Step(kSeFrameMs);
    std::vector<uint8_t> picture;
    CtlPicture::CropTo(m_scene);
    CtlPicture::pixels = &picture;
    FrameGetHooks()->cursorDraw = CtlPicture::Capture;
    Step(kSeFrameMs);
    ASSERT_EQ((size_t)CtlPicture::width * CtlPicture::height * 3, picture.size());
    EXPECT_EQ("", D3dCompareGolden("Tests/Game/Ui/Char/Select/EndToEnd/Golden/SelectScreen.png", picture,
                                   CtlPicture::width, CtlPicture::height, false));
}

// The select screen's dialogs over loopback: the player deletes Brin by typing the name,
// renames Aldra through the paid dialog and its confirmation box (the account bought one
// paid rename), and then answers a reconnect dialog the Game frame opens with a
// countdown. The peer's requests, the notifications, the slots and the timer texts equal
// a golden text. The peer answers the purchase offer late, as a busy server does: the
// screen's timers must not run on while the request is on its way.
class ChDlgEndToEndTest : public ChSelEndToEndTest {
protected:
    static void Type(uint32_t edit, const char16_t* text) {
        if (const uint32_t inner =
                FrameHasClass(edit, UiNameCreatorProc) ? FrameGetChild(edit, UI_NAME_CREATOR_CHILD_EDIT) : 0)
            edit = inner; // a name entry's own edit box tells the name entry
        CtlEditSetText(edit, text);
        FrameNotifyParent(edit, CTL_EDIT_NOTIFY_CHANGE, nullptr, nullptr);
    }
    void Pick(const char16_t* name, std::ostringstream& trace) {
        int32_t index = -1;
        for (unsigned i = 0; i < UiPregameSlotCount(); ++i)
            if (!StrCmp(UiPregameSlotGet(i)->name, name))
                index = (int32_t)i;
        UiChSelectorPick pick = {name, 0, index};
        FrameNotifyParent(SelChild(UI_CHSEL_SELECTOR), 7, &pick, nullptr);
        trace << "picked " << Narrow(name) << "\n";
    }
    void Slots(std::ostringstream& trace) {
        trace << "slots:";
        for (const std::u16string& n : SlotNames())
            trace << " " << std::string(n.begin(), n.end());
        trace << "\n";
    }
    static std::string Logged() {
        std::string all = "; logged:";
        for (const std::u16string& line : ChLogLines())
            all += " [" + std::string(line.begin(), line.end()) + "]";
        return all;
    }
    static inline std::vector<std::pair<int32_t, uint32_t>> s_gameHeard;
};

TEST_F(ChDlgEndToEndTest, DeleteRenameAndReconnect) {
    constexpr uint32_t kDelete = 303, kRename = 304;
    // Expect counts the messages received: the delete request is the seventh, the rename the eighth.
    Login(false,
          {MsgPeerStep::Expect(7), AuthPeer::Send(Msg(3, {U32(kDelete), U32(0)})), MsgPeerStep::Expect(8),
           AuthPeer::Send(Msg(3, {U32(kRename), U32(0)}))},
          1500);
    ASSERT_FALSE(HasFatalFailure());
    UiChDialogsStartup();
    s_gameHeard.clear();
    FrBehaviour game = Class(3).on;
    Class(3).on = [game](const FrameMsgHdr* hdr, void* msg, void* result) -> int32_t {
        const FrameMsgNotify* n = (const FrameMsgNotify*)msg;
        if (hdr->msgId == FRAME_MSG_NOTIFY && n && n->childCode == 9 && n->notifyId >= FRAME_NOTIFY_EX)
            s_gameHeard.emplace_back(n->childCode, n->notifyId);
        return game(hdr, msg, result);
    };
    std::ostringstream trace;
    CreateScene(nullptr);
    FrameLayoutPass();
    ASSERT_TRUE(Select());
    ASSERT_TRUE(RunUntil([this] { return SelChild(UI_CHSEL_PURCHASE) != 0; })) << m_peer.Error() << Received();
    Slots(trace);

    // Delete Brin: the button stays off until the name is typed.
    Pick(u"Brin", trace);
    FrameNotifyParent(SelChild(UI_CHSEL_DELETE), 6, nullptr, nullptr);
    const uint32_t del = SelChild(UI_CHSEL_DELETE_DLG);
    ASSERT_TRUE(del);
    Type(FrameGetChild(del, 1), u"bri");
    trace << "delete enabled after 'bri': " << FrameIsEnabled(FrameGetChild(del, 2)) << "\n";
    Type(FrameGetChild(del, 1), u"brin");
    trace << "delete enabled after 'brin': " << FrameIsEnabled(FrameGetChild(del, 2)) << "\n";
    CtlSendMsg70(FrameGetChild(del, 2));
    ASSERT_TRUE(RunUntil([this] { return !SelChild(UI_CHSEL_DELETE_WAIT) && FrameIsEnabled(Select()); }))
        << m_peer.Error() << Received();
    Slots(trace);

    // Rename Aldra through the paid dialog.
    Pick(u"Aldra", trace);
    FrameNotifyParent(SelChild(UI_CHSEL_RENAME), 6, nullptr, nullptr);
    const uint32_t paid = SelChild(UI_CHSEL_RENAME_PAID_DLG);
    ASSERT_TRUE(paid);
    trace << "paid renames left " << UiChPaidRenamesLeft() << "\n";
    Type(FrameGetChild(paid, UI_CH_RENAME_CONFIRM_OLD), u"aldra");
    Type(FrameGetChild(paid, UI_CH_RENAME_PAID_NAME), u"aldra vey");
    trace << "rename enabled: " << FrameIsEnabled(FrameGetChild(paid, UI_CH_RENAME_OK)) << "\n";
    CtlSendMsg70(FrameGetChild(paid, UI_CH_RENAME_OK));
    const uint32_t box = FrameGetChild(paid, UI_CH_RENAME_CONFIRM_BOX);
    ASSERT_TRUE(box);
    trace << "confirmation box open\n";
    CtlSendMsg70(FrameGetChild(box, DLG_MSG_CHILD_YES));
    ASSERT_TRUE(RunUntil([this] { return !SelChild(UI_CHSEL_RENAME_PAID_DLG); })) << m_peer.Error() << Received()
                                                                                 << Logged() << " pending "
                                                                                 << (GcTransFindAny(kRename, 0) != nullptr)
                                                                                 << " enabled " << FrameIsEnabled(paid)
                                                                                 << " wait " << FrameGetChild(paid, 2)
                                                                                 << " errors " << UiErrorShownCount();
    Step(kSeFrameMs);
    Slots(trace);
    trace << "paid renames left " << UiChPaidRenamesLeft() << "\n";

    // The Game frame asks whether to reconnect, with a countdown.
    UiReconnectParam param = {1, TextMakeCoded(33)};
    const uint32_t dialog = FrameCreate(m_game, 0x20, 9, UiReconnectProc, &param, nullptr);
    ASSERT_TRUE(dialog);
    const uint32_t yes = FrameGetChild(dialog, UI_RECONNECT_CHILD_YES);
    std::u16string last;
    unsigned frames = 0;
    while (FrameGetChild(dialog, UI_RECONNECT_CHILD_TIMER) && frames < 100) {
        TArray<char16_t> coded;
        CtlTextGetCodedText(FrameGetChild(dialog, UI_RECONNECT_CHILD_TIMER), &coded);
        const std::u16string now(coded.Data());
        if (now != last) {
            for (const char16_t* s : {u"03", u"02", u"01"})
                if (now == TextMakeCodedParams(UI_COUNTDOWN_TEXT, {TextParamText(7, u"00"), TextParamText(8, s)}))
                    trace << "reconnect timer 00:" << Narrow(s) << " yes " << FrameIsEnabled(yes) << "\n";
            last = now;
        }
        Step(kSeFrameMs);
        ++frames;
    }
    trace << "reconnect countdown over, yes " << FrameIsEnabled(yes) << "\n";
    CtlSendMsg70(yes);
    for (const auto& [code, id] : s_gameHeard)
        trace << "game frame heard " << id << " from child " << code << "\n";

    trace << "seams:\n" << UiChSelectSeamLog();
    for (const PeerMsg& m : m_peer.Received())
        if (m.id)
            trace << "peer received " << m.id << "\n";
    ScenesNotices(&trace);
    GrExpectGolden("Tests/Game/Ui/Char/Select/EndToEnd/Golden", "DialogsEndToEnd", trace.str());
}

} // namespace ChSelEndToEndTestLocal
