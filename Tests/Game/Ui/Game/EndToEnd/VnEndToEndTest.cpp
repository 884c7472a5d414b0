// The vendor window end to end over loopback, in the world of the view's end-to-end run
// (GmViewWorld.h): once the world stands still the client sends a chat line, which the
// game peer answers with four items (one of them handed out, so in use), a conversation
// with another character (195) and two offers, buy and sell (194). The character client
// broadcasts each record, the game view opens the vendor window (row 54, placed by its
// window preference) and hands it each record. The buy and sell rows hold test pages that
// follow the window's transaction protocol and list their items as vendor rows over the
// item client. An injected click on the second tab shows the sell page; the sell page then
// asks for a transaction (73), which the peer answers with a refusal (197) as soon as it
// arrives; the refusal's text shows on the page. Every wait is on an event the test can
// see (a frame, a child, a message), never on the peer's clock. The records the client
// broadcast, the window's frame tree (codes, shown flags, texts) and the request the peer
// heard equal a golden text; the drawn frame's decoded commands a second; the Direct3D 9
// stand-in's picture a golden PNG.
// QV_UPDATE_GOLDEN=1 (with QV_SOURCE_DIR) writes the goldens on a developer's machine.
#include "Tests/Game/Ui/Game/EndToEnd/GmViewWorld.h"

#include "Engine/Controls/Ctl.h"
#include "Game/Comm/CommCli.h"
#include "Game/Ui/Game/Vendor/Vendor.h"
#include "Tests/Game/Ui/Game/GmCharStatTestSupport.h"
#include "Tests/Game/Ui/Game/Vendor/VnTestPages.h"
#include "Tests/Fixtures/ItemWriter.h"

#include <bit>
#include <cstdio>

namespace VnEndToEndTestLocal {

using namespace UiGameLoopback;
using namespace GmViewWorld;

constexpr uint32_t kNpc = 2; // the character the services come from ("Other2")
constexpr int32_t kVendor = 72;
constexpr uint32_t kVendorPref = 92;
constexpr int32_t kList = 3;
constexpr uint32_t kRefused = 3; // the server's result code of the refusal
// The items as the server describes them: the NPC's stock on the buy page, the player's
// own on the sell page (the second of them handed out: shown in use).
constexpr uint32_t kStock[2] = {1301, 1302}, kOwn[2] = {1303, 1304};
const char16_t* const kNames[4] = {u"Iron sword", u"Oak shield", u"Wolf pelt", u"Worn boots"};
// "%str1%": a text of the server's (a player's or an item's name) as it is coded.
constexpr uint32_t kPlayerName = 2729;
// "%str1%": the item client's name of a single item.
constexpr uint32_t kItemName = 2365;

// The item row's form: the image at the left, the name beside it, the selection under both.
void RegisterRowForm() {
    constexpr int32_t LT = FRAME_FORM_CHILD_CODE | FRAME_FORM_LEFT | FRAME_FORM_TOP;
    static const FrameFormControl s_controls[] = {
        {VN_ITEM_CHILD_IMAGE, 3, 3, 26, 26, LT, 0, 0},
        {VN_ITEM_CHILD_NAME, 36, 8, 160, 18, LT, 0, 0},
        {VN_ITEM_CHILD_SELECTION, 0, 0, 200, 32, LT, 0, 0},
    };
    const uint32_t holder = FrameCreate(0, 0, 0, FrameDefProc, nullptr, nullptr);
    FrameFormCreate(holder, u"VnItem", FrameFormDims{200, 32}, (unsigned)std::size(s_controls), s_controls);
    FrameDestroy(holder);
}

// The buy and sell rows' test pages with a list of their items; a request (message 90)
// goes to the server as the real pages send theirs: the page's service and the first
// item of its list.
template <uint32_t SERVICE>
int32_t ShopPage(const FrameMsgHdr* hdr, void* msg, void* result) {
    if (!hdr->frameId)
        return 0;
    const uint32_t* items = SERVICE == CHAR_TRANSACTION_SELL ? kOwn : kStock;
    if (hdr->msgId == FRAME_MSG_CREATE) {
        const int32_t answer = VnTestPages::Proc<SERVICE>(hdr, msg, result);
        if (VnTestPages::s_pages.count(hdr->frameId)) {
            const uint32_t list = VnListCreate(hdr->frameId, FRAME_STYLE_FILL_PARENT, kList);
            for (unsigned i = 0; i < 2; ++i)
                VnListAddItem(list, VN_ITEM_STYLE_FORM, items[i], VnItemProc);
        }
        return answer;
    }
    if (hdr->msgId == VnTestPages::MSG_REQUEST && VnTestPages::s_pages.count(hdr->frameId))
        CharCliTransact(SERVICE, 0, 1, items, nullptr, 0, 0, nullptr, nullptr);
    return VnTestPages::Proc<SERVICE>(hdr, msg, result);
}

// The records the character client broadcast, one line each.
inline std::vector<std::string> s_records;
int32_t RecordListener(const FrameMsgHdr* hdr, void* msg, void* result) {
    if (hdr->msgId == UiMsgTransactService && msg) {
        const CharCliDialogHead* head = (const CharCliDialogHead*)msg;
        char line[96];
        snprintf(line, sizeof(line), "service record: type %u agent %u word2 %u new conversation %u", head->kind,
                 head->agent, head->w2, head->fresh);
        s_records.push_back(line);
        return 0;
    }
    return hdr->frameId ? FrameDefProc(hdr, msg, result) : 0;
}

// A coded text as "[id|slot=value]", segments joined by " + ".
std::string Coded(const char16_t* coded) {
    std::string outline = CodedOutline(coded), out = "[";
    for (char c : outline)
        if (c == '(')
            out += '|';
        else if (c != ')')
            out += c;
    return out + "]";
}

std::string Ascii(const char16_t* text) {
    std::string out;
    for (; text && *text; ++text)
        out += *text < 0x80 ? (char)*text : '?';
    return out;
}

class VnEndToEndTest : public GmViewWorldTest {
protected:
    void SetUp() override {
        m_width = 576;
        m_height = 432;
        GmViewWorldTest::SetUp();
        if (HasFatalFailure())
            return;
        s_records.clear();
        VnTestPages::Install();
        VnSetPageProc(CHAR_TRANSACTION_BUY, ShopPage<CHAR_TRANSACTION_BUY>);
        VnSetPageProc(CHAR_TRANSACTION_SELL, ShopPage<CHAR_TRANSACTION_SELL>);
        // The texts the window shows: the tabs' titles and the refusal.
        m_strings.records[964] = StringRecordPlain(u"Buy");
        m_strings.records[1045] = StringRecordPlain(u"Sell");
        m_strings.records[1083] = StringRecordPlain(u"Not now.");
        m_strings.fileIds.push_back(6102);
        m_strings.records[kPlayerName] = StringRecordPlain(u"%str1%");
        m_strings.records[kItemName] = StringRecordPlain(u"%str1%");
        ASSERT_NO_FATAL_FAILURE(WriteStrings());
        // The tab is clicked through the game window's input.
        OsInputResetForTests();
        g_dxDeviceHooks.inputMessage = OsInputWindowProc;
    }
    void TearDown() override {
        if (m_context)
            OnGame([] { PrefResetWindow(kVendorPref); });
        GmViewWorldTest::TearDown();
        OsInputResetForTests();
        VnTestPages::Uninstall();
    }
    // Before the join: the window's remembered place, the rows' form and the listener of
    // the service records.
    void BeforeTheJoin() override {
        const PrefWindow place = {0x1 | 0x4 | 0x8 | 0x10 | 0x20, 240, 200, 252, 144};
        PrefSetWindow(kVendorPref, &place);
        RegisterRowForm();
        FrameSubscribe(FrameCreate(0, 0, 0, RecordListener, nullptr, nullptr), UiMsgTransactService);
    }
    // The peer answers the chat line "shop" with the items and the conversation's two
    // offers, and the request with its refusal, each as soon as it arrives.
    Answer GameAnswer() override {
        return [](const PeerMsg& msg) {
            std::vector<PeerBytes> out;
            if (msg.id == 99 && msg.fields.size() >= 2 && msg.fields[1].text == u"shop")
                for (const PeerMsg& m : Offers())
                    out.push_back(GamePeer::Encode(m));
            if (msg.id == 73)
                out.push_back(GamePeer::Encode(Msg(197, {U32(CHAR_TRANSACTION_SELL), U32(kRefused)})));
            return out;
        };
    }
    // The four items, the boots handed out for an hour (in use), then the conversation with
    // the NPC and its buy and sell offers.
    static std::vector<PeerMsg> Offers() {
        std::vector<PeerMsg> msgs;
        const uint32_t ids[4] = {kStock[0], kStock[1], kOwn[0], kOwn[1]};
        for (unsigned i = 0; i < 4; ++i) {
            ItemFields item;
            item.itemId = ids[i];
            item.type = 10;
            item.name = s_codedNames[i];
            item.flags = ids[i] == kOwn[1] ? 0x4 : 0;
            msgs.push_back(ItemWriterDetailed(item));
        }
        msgs.push_back(Msg(308, {U32(kOwn[1]), U32(0), U32(std::bit_cast<uint32_t>(3600.0f))}));
        msgs.push_back(Msg(195, {U32(kNpc)}));
        msgs.push_back(Msg(194, {U32(CHAR_TRANSACTION_BUY), U32(0)}));
        msgs.push_back(Msg(194, {U32(CHAR_TRANSACTION_SELL), U32(0)}));
        return msgs;
    }
    static inline std::u16string s_codedNames[4];
    static uint32_t View() { return FrameGetChild(s_game, UI_GAME_CHILD_VIEW); }
    static uint32_t Vendor() { return FrameGetChild(View(), kVendor); }
    static uint32_t Pages() { return FrameGetChild(Vendor(), CTL_PAGE); }
    static uint32_t Page(int32_t code) { return CtlQueryMsg74Value(Pages(), (uintptr_t)code); }
    static std::string Shown(uint32_t frame) { return FrameIsShown(frame) ? "shown" : "hidden"; }
    // The window's frames as a person checks them: the window, its tabs and pages, each
    // page's rows and its result text.
    static inline std::vector<std::u16string> s_names;
    static std::string Tree() {
        std::string text;
        const uint32_t window = Vendor();
        text += "window " + std::to_string(FrameGetCode(window)) + " " + Shown(window) + " title \"" +
                Ascii(FrameGetTitle(window)) + "\"\n";
        const uint32_t pages = Pages();
        text += " page control " + std::to_string(FrameGetCode(pages)) + " " + Shown(pages) + " selected " +
                std::to_string(CtlQueryMsg73(pages)) + "\n";
        for (int32_t code = 0; const uint32_t page = Page(code); ++code) {
            const uint32_t tab = FrameGetChild(pages, ~code);
            text += "  tab " + std::to_string(code) + " " + Shown(tab) + "\n";
            text += "  page " + std::to_string(code) + " " + Shown(page) + " service " +
                    std::to_string(VnTestPages::s_pages[page].service) + "\n";
            const uint32_t list = FrameGetChild(page, kList);
            for (uint32_t id = kStock[0]; id <= kOwn[1]; ++id) {
                const uint32_t row = list ? CtlFrameListGetItemFrameId(list, (int32_t)id) : 0;
                if (!row)
                    continue;
                TArray<char16_t> name;
                CtlTextMlGetCodedText(FrameGetChild(row, VN_ITEM_CHILD_NAME), &name);
                char image[32];
                snprintf(image, sizeof(image), "0x%x", FrameGetUserValue(FrameGetChild(row, VN_ITEM_CHILD_IMAGE)));
                // The name as the player reads it, decoded once the tree is written.
                s_names.push_back(name.Count() ? name.Data() : u"");
                text += "   row " + std::to_string(id) + " " + Shown(row) + " image " + image + " name @" +
                        std::to_string(s_names.size() - 1) + "@\n";
            }
            for (unsigned i = 0; const UiErrorShownRecord* shown = UiErrorShownGet(i); ++i)
                if (shown->parent == page && FrameIsValid(shown->frame) && !FrameIsDestroying(shown->frame))
                    text += "   result text " + std::to_string(shown->childCode) + " " + Shown(shown->frame) + " " +
                            Coded(shown->text) + "\n";
        }
        return text;
    }
    // The middle of a tab, in interface units.
    static FrameVec2 TabCentre(int32_t code) {
        const FrameRect r = FrameGetFrameRect(FrameGetChild(Pages(), ~code));
        return FrameVec2{(r.left + r.right) / 2, (r.bottom + r.top) / 2};
    }
};

TEST_F(VnEndToEndTest, TwoServicesOpenTabsAClickSwitchesThemAndTheServersRefusalShowsOnThePage) {
    CMsgPeer auth, game;
    uint16_t port = 0;
    for (unsigned i = 0; i < 4; ++i)
        s_codedNames[i] = TextMakeCodedParams(kPlayerName, {TextParamText(PARAM_STR1, kNames[i])});
    ASSERT_NO_FATAL_FAILURE(StartWorld(&auth, &game, WorldScript(), &port));
    // The conversation opens once the world stands still (the player's character turns
    // to the NPC from where its walk ended).
    OnGame([] { CommCliSendChat(u"shop", 0); });
    ASSERT_TRUE(FramesUntil([] { return Vendor() && Page(1); }))
        << "the window opened with both pages; " << game.Error() << Lines();
    PlatWindowSetClientRect(Window(), 0, 0, (int)m_width, (int)m_height);
    PlatWindowPostMessage(Window(), PLAT_WM_SIZE, 0, (intptr_t)(m_height << 16 | m_width));
    Frames(2);
    HidePlaceholders();
    // The title (the NPC's name) and the tabs' texts are decoded over some frames.
    std::string npcName;
    OnGame([&] { npcName = Coded(GmApiGetSources()->agentName(kNpc)); });
    EXPECT_TRUE(FramesUntil([] { return FrameGetTitle(Vendor())[0] != 0; }, 200)) << npcName;
    Frames(4);

    uint32_t selected = 1;
    OnGame([&] { selected = CtlQueryMsg73(Pages()); });
    EXPECT_EQ(selected, 0u) << "the first arrival is shown";
    FrameVec2 tab = {};
    OnGame([&] { tab = TabCentre(1); });
    ClickAt(tab);
    OnGame([&] { selected = CtlQueryMsg73(Pages()); });
    EXPECT_EQ(selected, 1u) << "the click showed the sell page";
    EXPECT_EQ(VnTestPages::s_log, (std::vector<std::string>{"1 70", "11 70"})) << "every page heard of the switch";

    OnGame([] { FrameSendMessage(Page(1), VnTestPages::MSG_REQUEST, nullptr, nullptr); });
    // The peer answers the request when it arrives: the frames run until its refusal shows.
    ASSERT_TRUE(FramesUntil([] { return FrameGetChild(Page(1), VnTestPages::RESULT_CHILD) != 0; }))
        << "the refusal reached the sell page; " << game.Error();
    // The result text's dialog dims what lies under it over its first frames.
    Frames(120);

    std::string text = "records broadcast:\n";
    for (const std::string& line : s_records)
        text += line + "\n";
    text += "frames:\n";
    VnEndToEndTest::s_names.clear();
    OnGame([&] { text += Tree(); });
    for (size_t k = 0; k < s_names.size(); ++k) {
        const std::string mark = "@" + std::to_string(k) + "@";
        text.replace(text.find(mark), mark.size(), "\"" + Decode(s_names[k].c_str()) + "\"");
    }
    text += "requests heard:\n";
    for (const PeerMsg& m : GamePeer::Of(game.Received(), 73)) {
        text += "request 73";
        for (const PeerField& field : m.fields) {
            if (field.bytes.empty()) {
                text += " " + std::to_string(field.w[0]);
                continue;
            }
            text += " {";
            for (size_t at = 0; at + 4 <= field.bytes.size(); at += 4)
                text += (at ? " " : "") + std::to_string(Le32(field.bytes, at));
            text += "}";
        }
        text += "\n";
    }
    ExpectSourceFile(std::string(kGolden) + "VendorOverTheWire.txt", text);

    // The player's character turned to the NPC when the conversation opened, over frames
    // that depend on when the messages arrived: the camera starts afresh behind it.
    OnGame([] { RestartCamera(); });
    ASSERT_NO_FATAL_FAILURE(CameraAtRest());
    const std::vector<uint8_t> picture = Picture();
    ASSERT_FALSE(picture.empty()) << "the view drew a frame";
    ExpectSourceFile(std::string(kGolden) + "VendorOverTheWireCommands.txt", GrCmdNumberByAppearance(Commands()));
    EXPECT_EQ(D3dCompareGolden(std::string(kGolden) + "VendorOverTheWire.png", picture, EndToEndPicture::width,
                               EndToEndPicture::height, false),
              "");
}

} // namespace VnEndToEndTestLocal
