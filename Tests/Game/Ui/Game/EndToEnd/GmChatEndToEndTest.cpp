// The chat window end to end over loopback, in the world of the view's end-to-end run
// (GmViewWorld.h) with the real chat window as the view's child 12: lines put into its
// message box go out with Enter pressed as the event layer delivers keys (key 20), on
// the all tab, as a slash command with the player of agent 2 picked by hand, and as a
// whisper started by the window's message 75. The game messages 99 the peer recorded
// equal a golden text, and the line the peer sent as the other player's after the
// world came into the log and shows there. Every step waits for its effect.
// QV_UPDATE_GOLDEN=1 (with QV_SOURCE_DIR) writes the golden on a developer's machine.
#include "Tests/Game/Ui/Game/EndToEnd/GmViewWorld.h"

#include "Engine/Controls/Ctl.h"
#include "Game/Chat/Chat.h"
#include "Game/Ui/Game/GmChat.h"
#include "Tests/Support/GoldenFile.h"

namespace GmChatEndToEndTestLocal {

using namespace UiGameLoopback;
using namespace GmViewWorld;

constexpr uint32_t kEnterKey = 20;
constexpr uint32_t kServerChannel = 1; // the world's chat lines come on the local channel

std::string ChatBodies(const std::vector<PeerMsg>& received) {
    std::string text;
    for (const PeerMsg& m : received) {
        if (m.id != 99 || m.fields.size() < 2)
            continue;
        text += "game message 99 agent " + std::to_string(m.fields[0].w[0]) + " \"";
        for (char16_t c : m.fields[1].text)
            text += c < 128 ? (char)c : '?';
        text += "\"\n";
    }
    return text;
}

class GmChatEndToEndTest : public GmViewWorldTest {
protected:
    void SetUp() override {
        GmViewWorldTest::SetUp();
        if (HasFatalFailure())
            return;
        // The real chat window among the other heads-up windows' placeholders.
        GmViewGetSeams()->childProc = [](const char16_t* name, int32_t code) -> FrameProc {
            return code == GM_CHAT_VIEW_CHILD ? GmChatProc : GmPlaceholderFrames::ChildProc(name, code);
        };
        // The text a server's line is coded in (the text alone): without it the line
        // decodes to nothing and the log keeps it hidden as an empty line.
        m_strings.records[8] = StringRecordPlain(u"%str1%");
        ASSERT_NO_FATAL_FAILURE(WriteStrings());
    }
    // The chat window's forms, for its place in the heads-up form (232 by 104): the filter
    // row over the log, the tabs under it, the state button and the message box (with the
    // whisper's name box before it) at the bottom. Without them the window's children
    // have no size and the log shows nothing.
    void BeforeTheJoin() override {
        constexpr int32_t LT = FRAME_FORM_CHILD_CODE | FRAME_FORM_LEFT | FRAME_FORM_TOP;
        static const FrameFormControl s_chat[] = {
            {GM_CHAT_CHILD_FILTERS, 0, 0, 232, 12, LT, 0, 0},
            {GM_CHAT_CHILD_LOG, 0, 12, 232, 56, LT, 0, 0},
            {GM_CHAT_CHILD_TABS, 0, 68, 232, 16, LT, 0, 0},
            {GM_CHAT_CHILD_STATE, 0, 84, 20, 20, LT, 0, 0},
        };
        static const FrameFormControl s_message[] = {{GM_CHAT_CHILD_MESSAGE, 20, 84, 212, 20, LT, 0, 0}};
        static const FrameFormControl s_named[] = {
            {GM_CHAT_CHILD_NAME, 20, 84, 64, 20, LT, 0, 0},
            {GM_CHAT_CHILD_MESSAGE, 84, 84, 148, 20, LT, 0, 0},
        };
        const uint32_t holder = FrameCreate(0, 0, 0, FrameDefProc, nullptr, nullptr);
        FrameFormCreate(holder, u"GmChat", FrameFormDims{232, 104}, (unsigned)std::size(s_chat), s_chat);
        FrameFormCreate(holder, u"GmChat-MessageOnly", FrameFormDims{232, 104}, 1, s_message);
        FrameFormCreate(holder, u"GmChat-NameAndMessage", FrameFormDims{232, 104}, 2, s_named);
        FrameDestroy(holder);
    }
    // The oldest line of the chat log and its item code (0 when there is none).
    static uint32_t FirstLine(int32_t* code) {
        const uint32_t list = CtlQueryMsg7FFFFFFC(FrameGetChild(FrameGetChild(Chat(), GM_CHAT_CHILD_LOG), 0));
        uint32_t item = 0;
        *code = -1;
        if (list)
            CtlFrameListGetRelativeItem(list, 2, 0, &item, code);
        return item;
    }
    static uint32_t Chat() { return FrameGetChild(FrameGetChild(s_game, UI_GAME_CHILD_VIEW), GM_CHAT_VIEW_CHILD); }
    // The text goes into the focused message box; Enter follows as a key event.
    void Say(const std::u16string& text) {
        OnGame([&] {
            FrameSendMessage(Chat(), GM_CHAT_MSG_TYPE, nullptr, nullptr);
            const uint32_t edit = FrameGetChild(Chat(), GM_CHAT_CHILD_MESSAGE);
            FrameSetFocus(edit);
            CtlEditSetText(edit, text.c_str());
            FrameNotifyParent(edit, 6, nullptr, nullptr);
        });
        OnGame([&] {
            const EventKey down = {kEnterKey, 0, 0}, up = {kEnterKey, 0, 0};
            Dispatch(EVENT_KEY_DOWN, &down, sizeof(down));
            Dispatch(EVENT_KEY_UP, &up, sizeof(up));
        });
        Frames(2);
    }
};

TEST_F(GmChatEndToEndTest, TypedLinesReachTheGameServerAsMessage99) {
    CMsgPeer auth, game;
    uint16_t port = 0;
    std::vector<MsgPeerStep> script = WorldScript();
    for (const PeerMsg& m : GamePeer::WorldChatLine(2, u"well met"))
        script.push_back(GamePeer::Send(m));
    ASSERT_NO_FATAL_FAILURE(StartWorld(&auth, &game, script, &port));
    ASSERT_TRUE(FramesUntil([] { return Chat() != 0; })) << "the view made the chat window";
    Say(u"hello all");
    OnGame([] { AvSelectSetManualTarget(2); });
    ASSERT_TRUE(FramesUntil([] { return AvSelectGetManualTarget() == 2; })) << "agent 2 picked by hand";
    Say(u"/bow");
    OnGame([] { FrameSendMessage(Chat(), GM_CHAT_MSG_WHISPER, (void*)u"Player Two (2)", nullptr); });
    Say(u"see you");
    OnGame([] { GcFlushTick(0); });
    const auto count = [&] {
        size_t n = 0;
        for (const PeerMsg& m : game.Received())
            n += m.id == 99;
        return n;
    };
    for (size_t have = 0; count() < 3 && have != game.Received().size();) {
        have = game.Received().size();
        game.WaitReceived(have + 1, 2000);
    }
    ExpectSourceFile(std::string(kGolden) + "GmChatEndToEnd.txt", ChatBodies(game.Received()));
    // The other player's line the server sent after the world came into the log, in its
    // first frame, on its channel.
    ASSERT_TRUE(FramesUntil([] {
        int32_t code = 0;
        return FirstLine(&code) != 0;
    })) << "a line in the log";
    OnGame([] {
        int32_t code = 0;
        const uint32_t item = FirstLine(&code);
        EXPECT_EQ(0, code);
        EXPECT_EQ(kServerChannel, FrameGetUserValue(item));
    });
    // Once decoded it shows, the speaker's name and the words in it.
    std::string shown;
    ASSERT_TRUE(FramesUntil([&] {
        int32_t code = 0;
        const uint32_t item = FirstLine(&code);
        TArray<char16_t> decoded;
        CtlTextMlGetDecodedText(FrameGetChild(item, 0), &decoded);
        shown.clear();
        for (unsigned i = 0; i < decoded.Count() && decoded.Data()[i]; ++i)
            shown += decoded.Data()[i] < 128 ? (char)decoded.Data()[i] : '?';
        return FrameIsVisible(item) && !shown.empty();
    })) << "the line shows: \"" << shown << "\"";
    EXPECT_EQ("well met", shown);
}

} // namespace GmChatEndToEndTestLocal
