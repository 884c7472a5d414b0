// The view's popups end to end over loopback, in the world of the view's end-to-end run
// (GmViewWorld.h) with the view's real queues: on the test's cue the game peer sends a
// server hint (game message 121, five seconds), a quest text that becomes a notification
// (the collected text of message 430 closed by 378) and a hero unlock (account message
// 23). One popup shows at a time across the queues, by their priorities; which one is
// active, from when, with its text, and the queues' messages as the popups hear and tell
// them equal a golden text, and the frames 0.5 s and 3 s after the cue (the hint fading
// in, then shown) equal golden PNGs on the Direct3D 9 stand-in's reference rasteriser,
// and so does the frame 3 s into the unlock blurb (the hero in its doll). All the while
// a test host window holds an agent doll of the controlled character, a composite of the
// character tests' parts (lit ones, so the doll's two lights shine on it), before its
// background; at the end the peer gives the player an inventory and puts an item on:
// the doll's slot before and after goes into the golden text too.
// QV_UPDATE_GOLDEN=1 (with QV_SOURCE_DIR) writes the goldens on a developer's machine.
#include "Tests/Game/Ui/Game/EndToEnd/GmViewWorld.h"

#include "Engine/Controls/Ctl.h"
#include "Game/Comm/CommCli.h"
#include "Game/Const/ConstHero.h"
#include "Game/Ui/Game/GmViewHubSeams.h"
#include "Game/Ui/UiFrameQueue.h"
#include "Tests/Fixtures/CtlPicture.h"
#include "Tests/Game/Ui/Char/UiChFixture.h"
#include "Tests/Game/Ui/Controls/UiCtlBtnArt.h"
#include "Tests/Support/GoldenFile.h"

#include <cmath>
#include <cstdio>

namespace GmPopupsEndToEndTestLocal {

using namespace UiGameLoopback;
using namespace GmViewWorld;

// The server's texts: a coded string's unit is its id + 0x100.
constexpr uint32_t kHintText = 3020, kNoticeText = 3021;
constexpr uint32_t kHintId = 40, kHintSeconds = 5;
constexpr uint32_t kStepMs = 100; // the test's clock between two frames of the popups' run

std::u16string Coded(uint32_t id) {
    return std::u16string(1, (char16_t)(id + 0x100));
}

// The first hero with client data and a name.
uint32_t AHero() {
    for (uint32_t id = 1; id < HEROES; ++id)
        if (ConstHeroGetClientData(id)->text[0])
            return id;
    return 0;
}

// The player's inventory (1), its equipment bag (20) and the item the peer puts on.
constexpr uint32_t kInventory = 1, kEquipBag = 20, kItem = 700, kItemSlot = 2;
constexpr uint32_t kBackgroundLayers[2] = {122669, 122670};

// At the cue "popups" the hint, the quest text and the unlock, in that order; at "equip"
// the player's inventory with its equipment bag, an item and the item put on.
std::vector<PeerBytes> PeerAnswer(const PeerMsg& msg) {
    if (msg.id != 99 || msg.fields.size() < 2)
        return {};
    if (msg.fields[1].text == u"equip")
        return {
            GamePeer::Encode(Msg(323, {U32(kInventory), U32(0)})),
            GamePeer::Encode(Msg(318, {U32(kInventory), U32(2), U32(0), U32(kEquipBag), U32(9), U32(0)})),
            GamePeer::Encode(Msg(349, {U32(kItem), U32(2000), U32(2), U32(0), U32(0), U32(0), U32(0), U32(0), U32(0)})),
            GamePeer::Encode(Msg(317, {U32(kInventory), U32(kItem), U32(kEquipBag), U32(kItemSlot)}))};
    if (msg.fields[1].text != u"popups")
        return {};
    return {
        GamePeer::Encode(Msg(121, {U32(kHintId), Text(Coded(kHintText).c_str()), U32(kHintSeconds), U32(0), U32(0)})),
        GamePeer::Encode(Msg(430, {Text(Coded(kNoticeText).c_str())})), GamePeer::Encode(Msg(378, {})),
        GamePeer::Encode(Msg(23, {U32(AHero()), U32(1), U32(UcAppearance(0, 0)), U32(0), U32(0)}))};
}

// The queues' messages as the popups hear them and tell them, each line with the test's
// clock: a popup made by its queue's add (75), shown (70), asked to hide (71, with its
// answer), told of a sibling queued behind it (72), its notifications to the queue (7:
// it leaves the line, 10: it asks whether it is shown; the others by number), and gone.
std::string s_heard;
const uint32_t* s_heardClock = nullptr;
FrameProc (*s_entryProc)(uint32_t) = nullptr;
FrameProc s_realProcs[GM_HUB_ENTRIES] = {};
constexpr const char* kEntryNames[GM_HUB_ENTRIES] = {"NPC line", "notification", "hint", "unlock blurb"};

void Heard(uint32_t entry, const std::string& what) {
    char at[32];
    snprintf(at, sizeof(at), "%.1f s: ", s_heardClock ? *s_heardClock / 1000.0 : 0.0);
    s_heard += at + std::string(kEntryNames[entry]) + ": " + what + "\n";
}

template <uint32_t kEntry>
int32_t HeardProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    const FrameProc real = s_realProcs[kEntry];
    if (!hdr->frameId)
        return real(hdr, msg, result);
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            Heard(kEntry, "added to its queue (75)");
            break;
        case UI_FRAME_QUEUE_CHILD_SHOWN:
            Heard(kEntry, "shown (70)");
            break;
        case UI_FRAME_QUEUE_CHILD_MORE_QUEUED:
            Heard(kEntry, "another queued behind it (72)");
            break;
        case UI_FRAME_QUEUE_CHILD_ASK_HIDE: {
            const int32_t handled = real(hdr, msg, result);
            Heard(kEntry, std::string("asked to hide (71): ") +
                              (result && !*(uint32_t*)result ? "stays while it fades" : "hides"));
            return handled;
        }
        case FRAME_MSG_NOTIFY_SELF:
            if (const FrameMsgNotify* n = (const FrameMsgNotify*)msg) {
                if (n->notifyId == UI_FRAME_QUEUE_NOTIFY_LEAVE)
                    Heard(kEntry, "leaves the line (7)");
                else if (n->notifyId == UI_FRAME_QUEUE_NOTIFY_IS_ACTIVE)
                    Heard(kEntry, "asks whether it is shown (10)");
                else if (n->notifyId >= UI_FRAME_QUEUE_NOTIFY_DISMISSED &&
                         n->notifyId <= UI_FRAME_QUEUE_NOTIFY_IS_SIBLING_QUEUED)
                    Heard(kEntry, "tells its queue " + std::to_string(n->notifyId));
            }
            break;
        case FRAME_MSG_DESTROY:
            Heard(kEntry, "gone");
            break;
        default:
            break;
    }
    return real(hdr, msg, result);
}

FrameProc HeardEntryProc(uint32_t entry) {
    static const FrameProc s_heardProcs[GM_HUB_ENTRIES] = {HeardProc<0>, HeardProc<1>, HeardProc<2>, HeardProc<3>};
    const FrameProc real = s_entryProc(entry);
    if (entry >= GM_HUB_ENTRIES || !real)
        return real;
    s_realProcs[entry] = real;
    return s_heardProcs[entry];
}

class GmPopupsEndToEndTest : public GmViewWorldTest {
protected:
    Answer GameAnswer() override { return PeerAnswer; }
    void SetUp() override {
        GmViewWorldTest::SetUp();
        if (HasFatalFailure())
            return;
        // No map name label: it fades in over as many frames as the machine took.
        GmViewGetSeams()->labelsCreate = [](uint32_t) {};
        const ConstHeroClientData* hero = ConstHeroGetClientData(AHero());
        const std::pair<uint32_t, const char16_t*> strings[] = {
            {kHintText, u"Press M for the map"}, {kNoticeText, u"The gate is open"},
            {55785, u"Hero unlocked"},           {hero->text[0], u"Ardent"},
            {hero->text[1], u"A healer"},        {55786, u"%seg1% joins you"}};
        uint32_t last = 0;
        for (const auto& [id, text] : strings) {
            m_strings.records[id] = StringRecordPlain(text);
            last = std::max(last, id);
        }
        for (uint32_t k = (uint32_t)m_strings.fileIds.size(); k <= last / kStringsPerFile; ++k)
            m_strings.fileIds.push_back(6100 + k);
        ASSERT_NO_FATAL_FAILURE(WriteStrings());
        // The doll's background: blue stripes, and a faint lighter layer added over them.
        const std::string under = UiTestArtDds(16, 16, [](uint32_t x, uint32_t) { return x % 16 < 8 ? 0xFF2040A0u : 0xFF4060C0u; });
        ASSERT_NO_FATAL_FAILURE(WriteArchiveFile(kBackgroundLayers[0], under.data(), under.size()));
        const std::string over = UiTestArtDds(16, 16, [](uint32_t, uint32_t y) { return y % 8 < 2 ? 0xFF202020u : 0xFF000000u; });
        ASSERT_NO_FATAL_FAILURE(WriteArchiveFile(kBackgroundLayers[1], over.data(), over.size()));
        // The characters' looks: the character tests' composite data and part files, so the
        // controlled character's doll and the hero's are composites of their parts.
        // The dolls ask for the skeleton of list 1, the character tests' model for list 2:
        // both name the one skeleton.
        CpsWriterFile data = UcDataFile();
        data.tables[0][kUcProfession][1] = data.tables[0][kUcProfession][2];
        CArchiveBuilder looks = UcArchive(true, true);
        looks.AddFile(CPS_DATA_FILE_ID, 0, data.Bytes());
        for (const ArchiveBuilderContent& content : looks.m_contents)
            for (const ArchiveBuilderStream& stream : content.streams)
                if (stream.stream == 0) {
                    ASSERT_NO_FATAL_FAILURE(
                        WriteArchiveFile(content.ids[0], stream.stored.data(), stream.stored.size() - stream.extraBytes));
                }
        CpsDataLoad(CPS_DATA_FILE_ID);
    }
    void TearDown() override {
        if (m_context)
            OnGame([this] {
                if (s_entryProc)
                    GmViewHubGetSeams()->entryProc = s_entryProc;
                s_entryProc = nullptr;
                s_heardClock = nullptr;
                if (m_host && FrameIsValid(m_host))
                    FrameDestroy(m_host);
                CpsSetPlayerComposite(nullptr);
                HandleCloseSafe(m_own);
            });
        GmViewWorldTest::TearDown();
        CpsCacheClear();
        CpsDataLoad(0xFFFFFF);
    }
    uint32_t m_host = 0;
    static uint32_t View() { return FrameGetChild(s_game, UI_GAME_CHILD_VIEW); }
    // The active popup as a line: its queue's name and its text (the blurb's: its name).
    static std::string Describe(uint32_t popup) {
        if (!popup)
            return "none";
        const uint32_t queue = FrameGetParent(popup);
        const int32_t code = FrameGetCode(queue);
        const char* kind = code == 95 ? "hint" : code == 96 ? "notification" : code == 97 ? "unlock blurb" : "other";
        const uint32_t text = FrameGetChild(popup, code == 97 ? GM_UNLOCK_CHILD_NAME : 0);
        TArray<char16_t> decoded;
        if (text && code == 96)
            FrameSendMessage(text, 72, nullptr, &decoded); // a one-line text's decoded text
        else if (text)
            CtlTextMlGetDecodedText(text, &decoded);
        std::string line = std::string(kind) + " \"";
        for (unsigned i = 0; i < decoded.Count() && decoded[i]; ++i)
            line += decoded[i] < 0x80 ? (char)decoded[i] : '?';
        return line + "\"";
    }
    void Step() {
        AdvanceMs(kStepMs - kFrameMs);
        Frame();
        m_ms += kStepMs;
    }
    void ComparePicture(const char* name) {
        const std::vector<uint8_t> picture = Picture();
        m_ms += kFrameMs;
        ASSERT_FALSE(picture.empty()) << "a frame was drawn";
        EXPECT_EQ(D3dCompareGolden(std::string(kGolden) + name, picture, EndToEndPicture::width,
                                   EndToEndPicture::height, false),
                  "")
            << name;
    }
    // The doll of the blurb that is active (0: none).
    static uint32_t BlurbDoll() {
        const uint32_t active = UiFrameQueueGetActive();
        return active && FrameGetCode(FrameGetParent(active)) == 97 ? FrameGetChild(active, GM_UNLOCK_CHILD_DOLL) : 0;
    }
    static bool DollLoaded(uint32_t doll) {
        GmDollState state = {};
        return doll && GmDollGetStateForTests(doll, &state) && state.model && ModelIsLoaded((HModel)state.model);
    }
    // Frames without the test's clock moving until the condition holds, the art of the
    // dolls read meanwhile: a loaded machine takes longer, not another picture.
    bool UntilStill(const std::function<bool()>& done) {
        return UiGameFramesUntil(
            [this] {
                OnGame([] {
                    CompositePollPending();
                    CtlPicture::SettleArt({kBackgroundLayers[0], kBackgroundLayers[1], kUcFace, kUcFace + 1, kUcBody,
                                           kUcBody + 1, kUcHair, kUcHair + 1, kUcChest, kUcChest + 1, kUcLegs, kUcLegs + 1});
                });
                EventPump(Now(), 1);
            },
            [this](const std::function<void()>& call) { OnGame(call); }, done, 20000);
    }
    uint32_t m_ms = 0;
    uint32_t m_doll = 0;
    HCompositePlayer m_own = nullptr;
};

TEST_F(GmPopupsEndToEndTest, AServerHintAQuestNotificationAndAHeroUnlockShowInTurn) {
    CMsgPeer auth, game;
    uint16_t port = 0;
    m_width = 384;
    m_height = 288;
    ASSERT_NO_FATAL_FAILURE(StartWorld(&auth, &game, WorldScript(1, UcAppearance(0, 0)), &port));
    HidePlaceholders();
    PlatWindowSetClientRect(Window(), 0, 0, (int)m_width, (int)m_height);
    PlatWindowPostMessage(Window(), PLAT_WM_SIZE, 0, (intptr_t)(m_height << 16 | m_width));
    ASSERT_TRUE(FramesUntil([] { return View() && FrameGetChild(View(), 95) && FrameGetChild(View(), 96); }))
        << game.Error();
    CameraAtRest();

    // A test host window at the top right holds an agent doll of the controlled character,
    // its background white-tinted.
    OnGame([&] {
        // The player's own composite, which the controlled character's view makes in the
        // game (this world's views are the fixture's boxes): the doll asks it for the look.
        const float origin[3] = {0, 0, 0};
        HModel model = nullptr;
        m_own = CpsCreatePlayerComposite(2, 0, UcAppearance(0, 0), origin, &model, nullptr);
        HandleCloseSafe(model);
        CpsSetPlayerComposite(m_own);
        const FrameVec2 screen = FrameGetScreenDims();
        m_host = FrameCreate(0, 0, 0x7E50, FrameDefProc, nullptr, u"DollHost");
        FrameMove(m_host, FrameVec2{screen.x - 150, screen.y - 170}, FrameVec2{130, 160});
        const uint32_t agentDoll = FrameCreate(m_host, AGENT_DOLL_STYLE_ENABLE_BACKGROUND, 1, GmAgentDollProc, nullptr, u"AgentDoll");
        FrameMove(agentDoll, FrameVec2{0, 0}, FrameVec2{130, 160});
        const GmDollBackgroundColor tint = {255, 255, 255, 255, 1};
        FrameSendMessage(agentDoll, GM_AGENT_DOLL_MSG_BACKGROUND, (void*)&tint, nullptr);
        FrameSendMessage(agentDoll, GM_AGENT_DOLL_MSG_SET_AGENT, (void*)(uintptr_t)AvGetControlledAgent(), nullptr);
        m_doll = FrameGetChild(agentDoll, GM_AGENT_DOLL_CHILD_DOLL);
    });
    ASSERT_TRUE(m_doll);
    ASSERT_TRUE(UntilStill([this] { return DollLoaded(m_doll); })) << "the controlled character's composite loads";

    // Until the popups arrive the game's loop runs without the test's clock moving, however
    // long the network takes. Their queues' messages are heard from then on.
    OnGame([this] {
        s_heard.clear();
        s_heardClock = &m_ms;
        s_entryProc = GmViewHubGetSeams()->entryProc;
        GmViewHubGetSeams()->entryProc = HeardEntryProc;
        CommCliSendChat(u"popups", 0);
    });
    ASSERT_TRUE(UiGameFramesUntil([this] { EventPump(Now(), 1); },
                                  [this](const std::function<void()>& call) { OnGame(call); },
                                  [] { return UiFrameQueueGetActive() != 0 && FrameGetChild(View(), 97); }, 20000))
        << game.Error();

    std::string text;
    uint32_t last = ~0u;
    std::string lastLine;
    bool blurbPictured = false;
    uint32_t blurbFrom = 0;
    const auto note = [&] {
        OnGame([&] {
            // A popup whose text is still decoding is noted when it has its text.
            const uint32_t active = UiFrameQueueGetActive();
            if (active != last && FrameTextDecodePendingCount() == 0) {
                last = active;
                char at[32];
                snprintf(at, sizeof(at), "%.1f s: ", m_ms / 1000.0);
                lastLine = Describe(active);
                text += at + lastLine + "\n";
                if (BlurbDoll())
                    blurbFrom = m_ms;
            }
        });
    };
    note();
    while (m_ms < 25000 && !(last == 0 && m_ms > 1000)) {
        if (m_ms == 500 - kStepMs || m_ms == 3000 - kStepMs) {
            const char* name = m_ms == 500 - kStepMs ? "GmPopupsEndToEnd05s.png" : "GmPopupsEndToEnd3s.png";
            AdvanceMs(kStepMs - kFrameMs);
            m_ms += kStepMs - kFrameMs;
            ASSERT_NO_FATAL_FAILURE(ComparePicture(name));
        } else if (blurbFrom && !blurbPictured && m_ms == blurbFrom + 3000 - kStepMs) {
            ASSERT_TRUE(UntilStill([] { return DollLoaded(BlurbDoll()); })) << "the hero's composite loads";
            AdvanceMs(kStepMs - kFrameMs);
            m_ms += kStepMs - kFrameMs;
            blurbPictured = true;
            ASSERT_NO_FATAL_FAILURE(ComparePicture("GmPopupsEndToEndBlurb.png"));
        } else {
            Step();
        }
        note();
    }
    EXPECT_TRUE(blurbPictured);

    // The peer gives the player an inventory and puts an item on in it.
    const uint32_t doll = m_doll;
    const auto dollItem = [&] {
        GmDollState state = {};
        return GmDollGetStateForTests(doll, &state) ? state.items[kItemSlot] : ~0u;
    };
    OnGame([&] { text += "doll slot " + std::to_string(kItemSlot) + " before: " + std::to_string(dollItem()) + "\n"; });
    OnGame([] { CommCliSendChat(u"equip", 0); });
    ASSERT_TRUE(FramesUntil([&] { return dollItem() == kItem; })) << game.Error();
    OnGame([&] { text += "doll slot " + std::to_string(kItemSlot) + " after the peer's change: " + std::to_string(dollItem()) + "\n"; });
    OnGame([&] { text += "\nThe queues' messages:\n" + s_heard; });
    ExpectSourceFile(std::string(kGolden) + "GmPopupsEndToEnd.txt", text);
}

} // namespace GmPopupsEndToEndTestLocal
