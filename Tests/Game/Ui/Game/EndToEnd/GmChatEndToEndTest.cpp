// The chat window end to end over loopback, in the world of the view's end-to-end run
// (GmViewWorld.h) with the real chat window as the view's child 12: lines put into its
// message box go out with Enter pressed as the event layer delivers keys (key 20), on
// the all tab, as a slash command with the player of agent 2 picked by hand, and as a
// whisper started by the window's message 75. The game messages 99 the peer recorded
// equal a golden text, and the line the peer sent as the other player's after the
// world came into the log and shows there. Every step waits for its effect. A second
// run draws the window over the world when the server's lines came (a player's on
// several channels, a name with its suffix, a template link, the text alone) while a
// whisper is typed on the whisper tab, 10 s later with the window closed, and at 25 s
// when the lines have faded.
// QV_UPDATE_GOLDEN=1 (with QV_SOURCE_DIR) writes the golden on a developer's machine.
#include "Tests/Game/Ui/Game/EndToEnd/GmViewWorld.h"

#include "Engine/Controls/Ctl.h"
#include "Game/Account/Cli/AccountCli.h"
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
        // A speaker's line and a name with its suffix, as the log builds them.
        m_strings.fileIds.push_back(6102);
        m_strings.records[1643] = StringRecordPlain(u"<a=1>%str1%</a>: <quote>%str2%");
        m_strings.records[2067] = StringRecordPlain(u"%str1% [%str2%]");
        m_strings.records[2729] = StringRecordPlain(u"%str1%"); // a player's name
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

// A server's line: the coded text (92) and who said it, by message 93 (the text alone),
// 95 (a name and its suffix) or 96 (a player).
std::vector<PeerMsg> ServerLine(uint32_t msg, uint32_t channel, uint32_t player, const std::u16string& name,
                                const std::u16string& suffix, const std::u16string& words) {
    TArray<char16_t> coded;
    TextMakeCodedIntoParams(&coded, 8, {TextParamText(7, words.c_str())});
    std::vector<PeerMsg> out = {Msg(92, {Text(std::u16string(coded.Data(), TextCodedLen(coded.Data())))})};
    if (msg == 95)
        out.push_back(Msg(95, {U32(channel), Text(name), Text(suffix)}));
    else
        out.push_back(Msg(msg, {U32(player), U32(channel)}));
    return out;
}

TEST_F(GmChatEndToEndTest, ServerLinesATabSwitchAndAWhisperShowThenFadeAt0And10And25Seconds) {
    CMsgPeer auth, game;
    uint16_t port = 0;
    m_width = 384;
    m_height = 288;
    std::vector<MsgPeerStep> script = WorldScript();
    AccountTemplateDataSkill skill = {};
    skill.profPrimary = 2;
    char16_t code[ACCOUNT_TEMPLATE_CODE_CHARS] = {};
    AccountCliTemplateEncodeSkill(&skill, code);
    const std::vector<std::vector<PeerMsg>> lines = {
        ServerLine(96, 3, 2, u"", u"", u"hello all"),
        ServerLine(95, 9, 0, u"Rook", u"GLD", u"guild news"),
        ServerLine(96, 11, 3, u"", u"", u"see [Fire;" + std::u16string(code) + u"]"),
        ServerLine(93, 12, 4, u"", u"", u"selling"),
    };
    for (const auto& line : lines)
        for (const PeerMsg& m : line)
            script.push_back(GamePeer::Send(m));
    ASSERT_NO_FATAL_FAILURE(StartWorld(&auth, &game, script, &port));
    HidePlaceholders();
    ASSERT_TRUE(FramesUntil([] {
        int32_t code = 0;
        uint32_t n = 0;
        const uint32_t list = CtlQueryMsg7FFFFFFC(FrameGetChild(FrameGetChild(Chat(), GM_CHAT_CHILD_LOG), 0));
        for (uint32_t item = FirstLine(&code); item && list; ++n) {
            uint32_t next = 0;
            int32_t nextCode = 0;
            CtlFrameListGetRelativeItem(list, 0, code, &next, &nextCode);
            item = next;
            code = nextCode;
        }
        return n >= 4 && FrameTextDecodePendingCount() == 0;
    })) << "the four lines in the log";
    // Typing on the guild tab, then a whisper begun to the first speaker.
    OnGame([] {
        FrameSendMessage(Chat(), GM_CHAT_MSG_TYPE, nullptr, nullptr);
        FrameSendMessage(Chat(), GM_CHAT_MSG_WHISPER, (void*)u"Other2", nullptr);
        const uint32_t edit = FrameGetChild(Chat(), GM_CHAT_CHILD_MESSAGE);
        FrameSetFocus(edit);
        CtlEditSetText(edit, u"on my way");
        FrameNotifyParent(edit, 6, nullptr, nullptr);
    });
    // The camera and the figures settle (their motion would show when the lines came).
    Frames(100);
    const auto expect = [&](const char* name) {
        const std::vector<uint8_t> picture = Picture();
        ASSERT_FALSE(picture.empty());
        EXPECT_EQ(D3dCompareGolden(std::string(kGolden) + name, picture, EndToEndPicture::width,
                                   EndToEndPicture::height, false),
                  "")
            << name;
    };
    expect("GmChat-0s.png");
    // The whisper goes out with Enter; the window closes and its lines stay until their
    // time runs out, then fade.
    OnGame([&] {
        const EventKey down = {kEnterKey, 0, 0}, up = {kEnterKey, 0, 0};
        Dispatch(EVENT_KEY_DOWN, &down, sizeof(down));
        Dispatch(EVENT_KEY_UP, &up, sizeof(up));
    });
    Frames(2);
    const std::string whisper = "game message 99 agent 0 \"\"Other2,on my way\"";
    for (size_t have = 0; ChatBodies(game.Received()).find(whisper) == std::string::npos &&
                          have != game.Received().size();) {
        have = game.Received().size();
        game.WaitReceived(have + 1, 2000);
    }
    EXPECT_NE(std::string::npos, ChatBodies(game.Received()).find(whisper)) << ChatBodies(game.Received());
    AdvanceMs(10000 - 5 * kFrameMs);
    Frames(1);
    expect("GmChat-10s.png");
    // Past the lines' 18.5 s the fade runs on the frames' time, a quarter second a frame.
    for (unsigned step = 0; step < 60; ++step) {
        AdvanceMs(250 - kFrameMs);
        Frames(1);
    }
    expect("GmChat-25s.png");
}

} // namespace GmChatEndToEndTestLocal
