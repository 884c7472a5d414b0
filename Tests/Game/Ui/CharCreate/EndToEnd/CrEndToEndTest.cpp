// End to end: the authentication peer on loopback logs in an account with three
// characters and two empty slots; the select screen's Create opens the new-character
// chooser, whose stand-in notifies the scene, and the scene the Game frame (14, PvM);
// the test's Game frame begins the creation (scene message 71) and creates the creation
// frame. The chapter page's stand-in chooses chapter 1 and the server's new items
// arrive (0x100000f6, as the item client broadcasts them); Next, clicked in the game
// window, walks the states 0 to 5 while the step bar sends the scene its camera stages;
// in state 3 a face, a hair style and a skin colour are clicked on the pickers' cells; in
// state 4 the slider sets the height and a head colour is picked while the helm's file is
// held back, then delivered; the name is typed into the name page, Create sends the creation, the test
// broadcasts the created character (0x10000094) as the mission client would, the peer
// answers the play request and the Game frame receives notification 8. The game
// messages, stages and notifications equal a golden text; state 5 drawn on the Direct3D
// 9 stand-in equals a golden picture (QV_UPDATE_GOLDEN=1 with QV_SOURCE_DIR writes them;
// a person looks at each). The test has a program of its own.
#include "Tests/Game/Ui/CharCreate/CrFixture.h"

#include "Base/Os/Posix/Exe/ExeAddr.h"
#include "Engine/Gr/GrMaterialLocal.h"
#include "Engine/Model/MdlAnimLocal.h"
#include "Engine/Model/MdlTexLocal.h"
#include "Game/Composite/CpsLocal.h"
#include "Game/Net/Cli/GcTrans.h"
#include "Game/Param/Param.h"
#include "Game/Ui/Controls/UiCtlAnimSelection.h"
#include "Game/Ui/Game/GmApi.h"
#include "Tests/Engine/Controls/CtlPicture.h"
#include "Tests/Engine/Gr/GrGoldenText.h"
#include "Tests/Fixtures/D3dScene.h"
#include "Tests/Peers/AuthPeer.h"
#include "Tests/Peers/MsgPeer.h"

#include <chrono>
#include <functional>
#include <iomanip>
#include <thread>

namespace CrEndToEndTestLocal {

using AuthPeer::Blob;
using AuthPeer::Msg;
using AuthPeer::Text;
using AuthPeer::U32;

constexpr uint32_t kCeFrameMs = 100;
constexpr unsigned kCeSettleFrames = 20;  // 2 s: the cells' 0.075 s smoothing comes to rest
constexpr unsigned kCeForgetFrames = 300; // each keeps 7/8 of the smoothing's memory
constexpr uint32_t kCeLogin = 301, kCeOffer = 302;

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

// The creation's art: the step icons (four 32 x 32 images: 0 grey, 1 a green check
// mark, 2 a blue disc, 3 red), the step label's bar and the camera help's picture.
constexpr uint32_t kCeArtSteps = 144533, kCeArtLabelBar = 164424, kCeArtCameraHelp = 175120;
void StoreArt(FrTestArchive* archive) {
    auto put = [&](uint32_t id, uint32_t w, uint32_t h, const std::function<uint32_t(unsigned, unsigned)>& c) {
        const ImgFileBytes bytes = CpsWriterTexture(w, h, c);
        archive->Write(id, std::string(bytes.begin(), bytes.end()));
    };
    put(kCeArtSteps, 64, 64, [](unsigned x, unsigned y) -> uint32_t {
        const unsigned image = (y / 32) * 2 + x / 32, u = x % 32, v = y % 32;
        const int dx = (int)u - 16, dy = (int)v - 16;
        switch (image) {
            case 0:
                return 0xFF808080;
            case 1: // a check mark over the disc
                return (u > 8 && u < 24 && v > 13 && v < 19) || (u > 17 && u < 23 && v > 6 && v < 19) ? 0xFF40E040
                                                                                                      : 0x00000000;
            case 2:
                return dx * dx + dy * dy < 144 ? 0xFF3050C0 : 0x00000000;
            default:
                return 0xFFC03030;
        }
    });
    put(kCeArtLabelBar, 64, 32,
        [](unsigned x, unsigned y) -> uint32_t { return y < 3 || y > 28 ? 0xFF604010 : 0xFFD0A040; });
    put(kCeArtCameraHelp, 64, 128, [](unsigned x, unsigned y) -> uint32_t {
        return (x > 16 && x < 48 && y > 24 && y < 88) ? 0xFF202020 : 0xFFE0E0E0;
    });
    // The appearance and body pages: a dark label bar with a gold rim, a dark panel with a
    // light rim, a gold frame around each cell (its middle clear), a gold track with
    // darker rungs and a cyan marker.
    put(CR_ART_LABEL_BAR, 256, 64, [](unsigned x, unsigned y) -> uint32_t {
        return y < 4 || y > 59 || x < 4 || x > 251 ? 0xFFC09040 : 0xE0302418;
    });
    put(CR_ART_PICK_PANEL, 128, 128, [](unsigned x, unsigned y) -> uint32_t {
        return x < 4 || y < 4 || x > 123 || y > 123 ? 0xFFB0A080 : 0xD0182028;
    });
    put(CR_ART_CELL_FRAME, 64, 64, [](unsigned x, unsigned y) -> uint32_t {
        return x < 6 || y < 6 || x > 57 || y > 57 ? 0xFFE0C070 : 0x00000000;
    });
    put(CR_ART_SLIDER_TRACK, 64, 64, [](unsigned x, unsigned y) -> uint32_t {
        if (x < 12 || x > 51)
            return 0x00000000;
        return y % 8 < 2 ? 0xFF806020 : 0xFFD8B050;
    });
    put(CR_ART_SLIDER_MARKER, 32, 32, [](unsigned x, unsigned y) -> uint32_t {
        return x < 2 || y < 2 || x > 29 || y > 29 ? 0xFF104050 : 0xFF40C8E0;
    });
    // The body-scale page's backdrop: a dark veil, deeper toward the right, with a gold
    // rule along its left edge.
    put(CR_ART_BODY_PAGE, 256, 256, [](unsigned x, unsigned) -> uint32_t {
        return x < 3 ? 0xFFC09040 : (uint32_t)(0x30 + x / 4) << 24 | 0x101820;
    });
    // The selection's dashes: the band drawn first (the art's lower half) a dark rim, the
    // one over it (the upper half) white dashes, eight to a round.
    put(UI_ANIM_SELECTION_ART, 32, 32, [](unsigned x, unsigned y) -> uint32_t {
        if (y >= 16)
            return 0xC0201008;
        return x % 4 < 2 ? 0xFFFFF4D0 : 0x00000000;
    });
}
// Where the pages' own children sit: a picker's label along its top edge; the colour
// page's labels (codes 5..9) each above its slot frame (codes 0..4).
void PageForms() {
    const int32_t kept = (int32_t)(FRAME_FORM_CHILD_CODE | FRAME_FORM_LEFT | FRAME_FORM_TOP);
    const FrameFormControl pick[] = {{CR_PICK_CHILD_LABEL, 12, 2, 150, 18, kept, 0, 0}};
    FrameFormCreate(0, u"CharCreate-AppearancePick", FrameFormDims{308, 100}, 1, pick);
    std::vector<FrameFormControl> colors;
    for (int32_t slot = 0; slot < (int32_t)CR_COLOR_SLOTS; ++slot) {
        colors.push_back({slot + 5, 10, 8 + 50 * slot, 120, 18, kept, 0, 0});
        colors.push_back({slot, 4, 30 + 50 * slot, 132, 24, kept, 0, 0});
    }
    for (const char16_t* form : {u"CharCreate-ItemColorGroup", u"CharCreate-ItemColorGroupNoHelmColor"})
        FrameFormCreate(0, form, FrameFormDims{140, 260}, (unsigned)colors.size(), colors.data());
}
// Finishes the background reads of the art, so that every run draws the same.
void FinishArt() {
    for (uint32_t id : {kCeArtSteps, kCeArtLabelBar, kCeArtCameraHelp, (uint32_t)CR_ART_LABEL_BAR,
                        (uint32_t)CR_ART_PICK_PANEL, (uint32_t)CR_ART_CELL_FRAME, (uint32_t)CR_ART_SLIDER_TRACK,
                        (uint32_t)CR_ART_SLIDER_MARKER, (uint32_t)CR_ART_BODY_PAGE, UI_ANIM_SELECTION_ART}) {
        char16_t path[4];
        FileIdToPath(path, id);
        if (CIGrTextureFile* file = GrTextureFindFile(path, 1))
            GrTextureFileCompleteRead(file);
    }
}

// The server's items for the new profession: item id, equip slot.
const uint32_t kCeItems[][2] = {{901, 4}, {902, 2}, {903, 3}, {904, 6}, {905, 5}, {906, 0}, {907, 1}};
// The items as the item client knows them: one content file each, file kCeItemFiles + id.
constexpr uint32_t kCeItemFiles = 62000;
const CrDollItemProcs* CeItems() {
    static const CrDollItemProcs procs = {
        [](uint32_t id) -> const ItemData* {
            static ItemData data;
            data = ItemData{};
            data.fileId = kCeItemFiles + id;
            return &data;
        },
        [](uint32_t id) { return id >= 901 && id <= 911; },
    };
    return &procs;
}

class CrEndToEndTest : public CrTest {
protected:
    void SetUp() override {
        CrTest::SetUp();
        CharCreateSetPlayProc(nullptr); // the play request goes to the peer
        GrDeviceSetModeMetric(m_device, GR_MODE_WINDOWED, GR_METRIC_CAPS, 0x10000);
        ParamResetForTests();
        GcStandInReset();
        GcAuthResetForTests();
        GcConnSetTestSeed(0);
        GcConnSetProtocolHandler(GC_KIND_AUTH, nullptr);
        ExeAddrSetHosts("", 0, true);
        CrForms();
        PageForms();
        StoreArt(m_archive.get());
        CrAppearanceDollReleaseFiles();
        CrAppearanceDollSetItemProcs(CeItems());
        for (const auto& item : kCeItems)
            m_archive->Write(kCeItemFiles + item[0], std::string(64, 'i'));
        // The Game frame's part: the chooser's choice (scene notification 14) begins the
        // creation and creates the creation frame; every notification is written down.
        FrBehaviour game = Class(3).on;
        Class(3).on = [this, game](const FrameMsgHdr* hdr, void* msg, void* result) -> int32_t {
            if (hdr->msgId == FRAME_MSG_NOTIFY && msg) {
                const FrameMsgNotify* notify = (const FrameMsgNotify*)msg;
                if (notify->notifyId >= FRAME_NOTIFY_EX)
                    m_trace << "game frame notified " << notify->notifyId << " by child " << notify->childCode << "\n";
                if (notify->childCode == UI_GAME_CHILD_PREGAME && notify->notifyId == 14) {
                    FrameSendMessage(m_scene, 71, nullptr, nullptr);
                    RandomSetSeeds(0xC0FFEE, 0x5EED); // the context's words, the same on every run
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
        CrAppearanceDollSetItemProcs(nullptr);
        CrAppearanceDollReleaseFiles();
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
            Step(kCeFrameMs);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    // The login, the purchase offer and (when asked) the play request's answer.
    void Login(bool answerPlay) {
        const std::vector<ChChar> chars = {{u"Aldra", ChSummary(1, 0, {UC_CHEST})},
                                           {u"Brin", ChSummary(2, 1, {UC_LEGS})},
                                           {u"Cael", ChSummary(3, 0, {UC_CHEST, UC_LEGS})}};
        const PeerBytes table = {1, 0, 3, 0}; // three slots bought
        MsgPeerConfig config = AuthPeer::Config(94);
        config.script = {MsgPeerStep::Expect(2), AuthPeer::Send(AuthPeer::Hello(0x5EED, 1)), MsgPeerStep::Expect(5)};
        config.script.push_back(AuthPeer::Send(AccountData(kCeLogin, table, 0x11)));
        for (const ChChar& c : chars)
            config.script.push_back(
                AuthPeer::Send(Msg(7, {U32(kCeLogin), Blob(PeerBytes(16, (uint8_t)(0xA0 + c.name[0] - u'A'))), U32(0),
                                       Text(c.name), U32((uint32_t)c.summary.size()), Blob(c.summary)})));
        config.script.push_back(AuthPeer::Send(AuthPeer::PrefData(kCeLogin)));
        config.script.push_back(AuthPeer::Send(Msg(3, {U32(kCeLogin), U32(0)})));
        config.script.push_back(MsgPeerStep::Expect(6));
        config.script.push_back(AuthPeer::Send(Msg(38, {U32(kCeOffer), U32(77)})));
        config.script.push_back(AuthPeer::Send(Msg(3, {U32(kCeOffer), U32(0)})));
        // The play request (10) is answered by its own transaction: the account's
        // preferences, stored once creation changed them (33, then chunks of 32), take
        // transactions before it, and each store is answered as the server does.
        config.answer = [answerPlay](const PeerMsg& m) {
            std::vector<PeerBytes> out;
            const uint32_t trans = m.fields.empty() ? 0 : m.fields[0].w[0];
            if (m.id == 32 || (m.id == 10 && answerPlay)) {
                if (m.id == 10)
                    out.push_back(AuthPeer::Encode(AccountData(trans, {}, 0x22)));
                out.push_back(AuthPeer::Encode(Msg(3, {U32(trans), U32(0)})));
            }
            return out;
        };
        ASSERT_TRUE(m_peer.Start(config)) << m_peer.Error();
        const std::string hosts = "127.0.0.94 Auth1.tolhaven.example.\n";
        ExeAddrSetHosts(hosts.data(), hosts.size(), true);
        ASSERT_TRUE(GcInit(m_peer.Port()));
        m_netStarted = true;
        ASSERT_TRUE(RunUntil([] { return GcAuthStatus(nullptr) == 0; })) << m_peer.Error();
        const PeerBytes user(16, 1), token(16, 2);
        GcTransSetCounter(kCeLogin - 1);
        GcLoginRequest(user.data(), token.data(), u"Cael", false);
        ASSERT_TRUE(RunUntil([] {
            uint8_t rec[132];
            GcGetCharacterSummary(nullptr, rec);
            return GcGetAccountUnlockCount(1) == 3 && rec[24] == 'C' && GcTransFindAny(kCeLogin, 0) == nullptr;
        })) << m_peer.Error();
    }

    // The frame system smooths the frame time, and the smoothing remembers every frame:
    // the waits above step as many frames as the peer's answers took in real time, so
    // every animation after them (the pickers' cells growing, and where the layout lets
    // them come to rest) would differ from run to run. Frames of no time bring the
    // smoothing's average and carry down to nothing, below what the rounding of the next
    // real frame keeps: from here on every run steps through the same times.
    void ForgetFrameTimes() {
        for (unsigned i = 0; i < kCeForgetFrames; ++i)
            Step(0);
    }

    // From the select screen's Create to the name page in state 5 with a valid name.
    void UpToName(bool answerPlay, bool click) {
        Login(answerPlay);
        if (HasFatalFailure())
            return;
        CreateScene(nullptr);
        FrameSubclass(m_scene, CrStageRecorder, 0);
        FrameLayoutPass();
        ASSERT_TRUE(Select());
        ASSERT_TRUE(RunUntil([] {
            return std::string(UiChSelectSeamLog()).find("purchase box 70") != std::string::npos;
        })) << m_peer.Error();
        ForgetFrameTimes();
        // Create on the select screen opens the chooser; the chooser's stand-in answers PvM.
        SelNotify(UI_CHSEL_CREATE, 6);
        const uint32_t chooser = Child(UI_PREGAME_CHILD_CHOOSER);
        ASSERT_TRUE(chooser);
        FrameNotifyParent(chooser, 7, nullptr, nullptr);
        ASSERT_TRUE(m_create && FrameIsValid(m_create));
        FrameLayoutPass();
        Step();
        // The chapter page chose chapter 3 and the server answered; then chapter 1 is
        // chosen and the server equips the profession's items.
        CrContext* context = CharCreateGetContext(m_create);
        ASSERT_TRUE(context);
        AnswerProfession(); // the chapter page's first chapter
        CrContextSetChapter(context, 1);
        for (const auto& item : kCeItems) {
            CrItems().slotOf[item[0]] = item[1];
            CrItems().bySlot[item[1]] = item[0];
            const uint32_t record[1] = {item[0]};
            FrameBroadcastMessage(UI_MSG_CR_ITEM_ADDED, record, nullptr);
        }
        for (uint32_t state = 1; state < CREATE_STATES; ++state) {
            const uint32_t next = CrChild(CR_CHILD_STATE_NEXT);
            ASSERT_TRUE(next && FrameIsVisible(next) && FrameIsEnabledInTree(next)) << state;
            if (click)
                ClickOn(next);
            else
                FrameNotifyParent(next, 6, nullptr, nullptr); // the picture's device takes no input
            ASSERT_EQ(state, CrContextGetState(context));
            if (state == CR_STATE_APPEARANCE)
                Picks(click);
            if (state == CR_STATE_BODY)
                BodyPicks();
            if (HasFatalFailure())
                return;
            if (m_atState)
                m_atState(state);
        }
        CrTypeName(u"Bea Wren");
        Step();
    }

    // State 3: a face, a hair style and a skin colour are picked on the pickers' cells,
    // the pointer entering each picker first so that it becomes the active one.
    void Picks(bool click) {
        const uint32_t group = CrChild(CR_CHILD_APPEARANCE);
        ASSERT_TRUE(group);
        for (int i = 0; i < 10; ++i)
            Step(kCeFrameMs);
        const struct {
            int32_t picker;
            uint32_t property;
            uint32_t index;
        } picks[] = {{CR_PICK_FACE, CR_APPEARANCE_FACE, 1},
                     {CR_PICK_HAIR_STYLE, CR_APPEARANCE_HAIR_STYLE, 1},
                     {CR_PICK_SKIN_COLOR, CR_APPEARANCE_SKIN_COLOR, 1}};
        CrContext* context = CharCreateGetContext(m_create);
        for (const auto& pick : picks) {
            const uint32_t picker = FrameGetChild(group, pick.picker);
            const uint32_t cell = FrameGetChild(picker, CR_PICK_CHILD_FIRST_CELL + (int32_t)pick.index);
            ASSERT_TRUE(cell);
            ASSERT_GT(CrAppearancePickCellCount(picker), pick.index) << pick.picker;
            if (click) {
                // The picker becomes the active one (as the pointer entering it makes it;
                // the test's forms let the pickers overlap the buttons), a few frames
                // pass, then the cell is clicked. (Pointer moves into the game window
                // before the click make the overlapping forms take it elsewhere.)
                for (int32_t code = 0; code < CR_PICKS; ++code)
                    FrameSendMessage(FrameGetChild(group, code), CR_PICK_MSG_ACTIVE,
                                     (void*)(uintptr_t)(code == pick.picker ? 1 : 0), nullptr);
                for (int i = 0; i < 16; ++i)
                    Step(kCeFrameMs);
                ClickOn(cell);
            } else {
                CrContextSetProperty(context, pick.property, pick.index);
            }
            EXPECT_EQ(pick.index, CrAppearancePickCurrent(picker)) << pick.picker;
        }
        m_trace << "picked: face " << CrContextGetProperty(context, CR_APPEARANCE_FACE) << ", hair style "
                << CrContextGetProperty(context, CR_APPEARANCE_HAIR_STYLE) << ", skin colour "
                << CrContextGetProperty(context, CR_APPEARANCE_SKIN_COLOR) << "\n";
    }
    // State 4: the slider sets the height to 3, and a head colour is picked while the
    // downloader holds back the head item's file, which then arrives.
    void BodyPicks() {
        CrContext* context = CharCreateGetContext(m_create);
        const uint32_t body = CrChild(CR_CHILD_BODY_SCALE);
        const uint32_t slider = FrameGetChild(body, CR_SCALE_CHILD_SLIDER);
        ASSERT_TRUE(slider);
        FrameSendMessage(slider, 71, (void*)(intptr_t)3, nullptr);
        FrameNotifyParent(slider, 8, (void*)(intptr_t)3, nullptr);
        const uint32_t head = FrameGetChild(CrChild(CR_CHILD_ITEM_COLOR), 0);
        CrItemSeamPick(FrameGetChild(head, 2), 2);
        AdvanceMs(600);
        CrContextTick(context); // the coalesced colour goes to the server
        // The server answers with the recoloured helm (911), whose file is not here yet.
        CrItems().slotOf[911] = 4;
        CrItems().bySlot[4] = 911;
        const uint32_t removed[1] = {901}, added[1] = {911};
        FrameBroadcastMessage(UI_MSG_CR_ITEM_REMOVED, removed, nullptr);
        FrameBroadcastMessage(UI_MSG_CR_ITEM_ADDED, added, nullptr);
        Step(kCeFrameMs);
        const uint32_t indicator = FrameGetChild(CrChild(CR_CHILD_DOLL), 0);
        m_trace << "height " << (CrContextGetProperty(context, CR_APPEARANCE_HEIGHT) & 0xF) << ", show head "
                << CrContextTestFlags(context, CR_FLAG_SHOW_HEAD) << ", helm waits "
                << (FrameGetChild(indicator, 5) ? 1 : 0) << "\n";
        StoreItemFile(911);
        for (int i = 0; i < 10; ++i)
            Step(kCeFrameMs);
        m_trace << "helm shown " << UiPregameGetSeamCalls()->lastItem << " on " << UiPregameGetSeamCalls()->lastEquip
                << ", icon left " << (FrameGetChild(indicator, 5) ? 1 : 0) << "\n";
    }
    void StoreItemFile(uint32_t item) {
        m_archive->Write(kCeItemFiles + item, std::string(64, 'i'));
        HFile file = FileOpenId(kCeItemFiles + item, FILE_OPEN_READ, nullptr);
        ASSERT_TRUE(file);
        while (!FileIsReady(file))
            ExeSleep(1);
        HandleClose(file);
    }

    // A composite's model is read, its materials resolved and its textures painted.
    static bool CompositeDrawable(const void* composite) {
        if (!composite || CpsIsPendingForTests(CpsFromHandle(composite)))
            return false;
        HModel model = CpsGetModel((HCompositePlayer)composite);
        bool ready = model && ModelIsLoaded(model);
        const CModel* rec = model ? (const CModel*)HandleGetObject(model, MODEL_HANDLE_KEY) : nullptr;
        const ModelMtlList* list = rec ? rec->m_mtls : nullptr;
        ready = ready && list;
        for (unsigned i = 0; ready && i < list->count; ++i) {
            const CIGrMaterial* m = (const CIGrMaterial*)HandleGetObject(list->mtls[i], GR_KEY_MATERIAL);
            ready = m && m->m_resolved;
        }
        HandleCloseSafe(model);
        return ready;
    }
    // Every doll of a shown cell and the scene's creation model draw their characters with
    // all their files, and every text is decoded.
    bool DollsAndTextsReady() const {
        if (FrameTextDecodePendingCount())
            return false;
        const int32_t creation = UiPregameGetCreationSlot();
        const UiChModel* preview = creation >= 0 ? UiPregameSlotCharModel((unsigned)creation) : nullptr;
        if (preview && !CompositeDrawable(preview->m_composite))
            return false;
        const uint32_t group = CrChild(CR_CHILD_APPEARANCE);
        if (!group || !FrameIsVisible(group))
            return true;
        for (int32_t code = 0; code < CR_PICKS; ++code)
            for (int32_t i = 0; i < CR_PICK_CELLS; ++i) {
                const uint32_t cell = FrameGetChild(FrameGetChild(group, code), CR_PICK_CHILD_FIRST_CELL + i);
                GmDollState doll = {};
                if (cell && FrameIsVisible(cell) && FrameGetOpacity(cell) > 0 &&
                    (!GmDollGetStateForTests(cell, &doll) || !CompositeDrawable(doll.composite)))
                    return false;
            }
        return true;
    }

public:
    // Textures read and adjusted, the dolls built, the texts decoded, the scene's camera
    // at its targets, one frame drawn.
    void FinishTexturesForPicture() {
        // No frame runs while waiting (even a frame of no time moves the smoothed frame
        // time): the composites and the texts are polled as their frames would.
        for (unsigned i = 0; i < 3000 && !DollsAndTextsReady(); ++i) {
            FinishTextures();
            FinishArt();
            CompositePollPending();
            GrTextureResetModifyCost();
            GrTextureEndFrame();
            TextUpdate(kCeFrameMs);
            ExeSleep(1);
        }
        EXPECT_TRUE(DollsAndTextsReady()) << "the dolls' files and the texts";
        FinishTextures();
        FinishArt();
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
        Step(kCeFrameMs);
    }
    // The appearance picture shows the pickers' cells at rest, not half grown: it waits a
    // fixed number of frames and checks that the cells stood still over the last of them.
    // Where a cell comes to rest depends on its path all the same (the layout keeps a
    // rectangle whose edges move by a tenth or less), hence ForgetFrameTimes as well.
    void SettleCells() {
        const uint32_t group = CrChild(CR_CHILD_APPEARANCE);
        ASSERT_TRUE(group);
        std::vector<float> last;
        unsigned still = 0;
        for (unsigned frame = 0; frame < kCeSettleFrames; ++frame) {
            Step(kCeFrameMs);
            std::vector<float> rects;
            for (int32_t code = 0; code < CR_PICKS; ++code)
                for (int32_t i = 0; i < CR_PICK_CELLS; ++i)
                    if (const uint32_t cell = FrameGetChild(FrameGetChild(group, code), CR_PICK_CHILD_FIRST_CELL + i)) {
                        const FrameRect r = FrameGetFrameRect(cell);
                        rects.insert(rects.end(), {r.left, r.bottom, r.right, r.top});
                    }
            still = rects == last ? still + 1 : 0;
            last.swap(rects);
        }
        ASSERT_GE(still, 3u) << "the appearance cells still move";
    }
    void StepFrame() { Step(kCeFrameMs); }
    uint32_t Creation() const { return m_create; }
    std::function<void(uint32_t)> m_atState; // called in states 3 and 4 after their picks

protected:
    std::ostringstream m_trace;
    CMsgPeer m_peer;
    bool m_netStarted = false;
};

TEST_F(CrEndToEndTest, ANewCharacterIsChosenNamedCreatedAndPlayed) {
    UpToName(true, true);
    ASSERT_FALSE(HasFatalFailure());
    const uint32_t create = CrChild(CR_CHILD_STATE_CREATE);
    ASSERT_TRUE(create && FrameIsVisible(create) && FrameIsEnabledInTree(create));
    ClickOn(create);
    ASSERT_EQ(1u, CrSentOf(138).size());
    // The appearance word carries the picks: face, hair style and skin colour 1, height 3.
    unsigned id = 0, word = 0;
    char name[32] = {};
    ASSERT_EQ(3, sscanf(CrSentOf(138)[0].c_str(), "%u Bea %31s 0x%x", &id, name, &word)); // "Bea Wren"
    EXPECT_EQ(1u, CharCliAppearanceDecode(CR_APPEARANCE_FACE, word));
    EXPECT_EQ(1u, CharCliAppearanceDecode(CR_APPEARANCE_HAIR_STYLE, word));
    EXPECT_EQ(1u, CharCliAppearanceDecode(CR_APPEARANCE_SKIN_COLOR, word));
    EXPECT_EQ(3u, CharCliAppearanceDecode(CR_APPEARANCE_HEIGHT, word) & 0xF);
    Created(u"Bea Wren", 8, {0x42, 1, 2, 3, 4, 5, 6, 7}, 0x5150);
    ASSERT_TRUE(RunUntil([] {
        for (const CrNotice& n : CrNotices())
            if (n.id == CR_NOTIFY_PLAY)
                return true;
        return false;
    })) << m_peer.Error();

    std::ostringstream trace;
    trace << "game messages:\n";
    for (const std::string& line : CrSent())
        trace << "  " << line << "\n";
    trace << "camera stages:";
    for (uint32_t stage : CrStages())
        trace << " " << stage;
    trace << "\n" << m_trace.str();
    for (const PeerMsg& m : m_peer.Received())
        if (m.id) // keep-alives come as the clock has it
            trace << "peer received " << m.id << "\n";
    const CrNotice& played = CrNotices().back();
    trace << "creation notified " << played.id << ":";
    for (size_t i = 0; i < played.record.size(); ++i)
        trace << (i % 16 ? " " : "\n  ") << std::hex << std::setw(2) << std::setfill('0') << (unsigned)played.record[i]
              << std::dec;
    trace << "\ncharacter order:";
    for (char16_t unit : Pref(1))
        trace << " " << (unsigned)unit;
    const std::u16string last = Pref(2);
    trace << "\nlast name: " << std::string(last.begin(), last.end()) << "\n";
    EXPECT_EQ((std::vector<uint32_t>{0, 0, 0, 0, 2, 1, 3}), CrStages());
    GrExpectGolden("Tests/Game/Ui/CharCreate/EndToEnd/Golden", "CreateEndToEnd", trace.str());
}

// State 5 on the Direct3D 9 stand-in: the scene behind the step bar, the title, the
// camera help, Previous and Create.
using CrPictureTest = CtlPictureOf<CrEndToEndTest>;

// The creation frame as it stands, once its textures are in and the camera has settled,
// against a golden picture.
void ExpectPicture(CrPictureTest* test, const char* golden) {
    test->FinishTexturesForPicture();
    std::vector<uint8_t> picture;
    CtlPicture::CropTo(test->Creation());
    CtlPicture::pixels = &picture;
    const auto cursorDraw = FrameGetHooks()->cursorDraw;
    FrameGetHooks()->cursorDraw = CtlPicture::Capture;
    test->StepFrame();
    FrameGetHooks()->cursorDraw = cursorDraw;
    CtlPicture::pixels = nullptr;
    ASSERT_EQ((size_t)CtlPicture::width * CtlPicture::height * 3, picture.size());
    EXPECT_EQ("", D3dCompareGolden((std::string("Tests/Game/Ui/CharCreate/EndToEnd/Golden/") + golden).c_str(), picture,
                                   CtlPicture::width, CtlPicture::height, false))
        << golden;
}

// The preview character's extent on screen (scene message 73): the fixture's creation
// model has no geometry to measure, so the scene answers for it as a measured one would.
int32_t MeasuredScene(const FrameMsgHdr* hdr, void* msg, void* result) {
    if (hdr->frameId && hdr->msgId == 73 && result) {
        *(UiPregameScreenSpan*)result = UiPregameScreenSpan{-0.55f, 0.45f};
        return 1;
    }
    return FrameDefProc(hdr, msg, result);
}

TEST_F(CrPictureTest, TheAppearanceBodyAndNameStates) {
    m_atState = [this](uint32_t state) {
        if (state == CR_STATE_APPEARANCE) {
            // The last pick refreshes the other pickers' dolls, one a 0.03125 s timer.
            for (int i = 0; i < 6; ++i)
                StepFrame();
            SettleCells();
            if (HasFatalFailure())
                return;
            ExpectPicture(this, "CreateAppearanceState.png");
            FrameSubclass(m_scene, MeasuredScene, 0); // before the body state follows it
        }
        if (state == CR_STATE_BODY)
            ExpectPicture(this, "CreateBodyState.png");
    };
    UpToName(false, false);
    ASSERT_FALSE(HasFatalFailure());
    ExpectPicture(this, "CreateNameState.png");
}

} // namespace CrEndToEndTestLocal
