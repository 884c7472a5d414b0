// The posse roster and a party search category end to end over loopback, in the world of
// the view's end-to-end run (GmViewWorld.h). After the join the game peer builds the
// player's party (465, 458, 466, 433), adds three of the player's heroes to it (449) and
// advertises two parties of the search's first type (476) besides one of another type. A
// test window holds a posse roster with the real agent dolls and the category of that
// type, filled as the search window fills it. The player clicks the second hero's doll
// and the second advertisement through the game window; the frame after equals a golden
// PNG on the Direct3D 9 stand-in's reference rasteriser (the eight places with the
// selected doll's colour, the category's header and its two rows, the clicked one
// highlighted). The broadcasts a probe frame heard and the notifications the window got
// equal a golden text.
// QV_UPDATE_GOLDEN=1 (with QV_SOURCE_DIR) writes the goldens on a developer's machine.
#include "Tests/Game/Ui/Game/EndToEnd/GmViewWorld.h"

#include "Engine/Controls/Ctl.h"
#include "Game/Const/Programmer/ConstChar.h"
#include "Game/Lang/LangApi.h"
#include "Game/Mission/Cli/MissionCli.h"
#include "Game/Party/Cli/PartyCli.h"
#include "Game/Ui/Game/GmPosseRoster.h"
#include "Game/Ui/Game/Party/PtSearch.h"
#include "Tests/Fixtures/CtlPicture.h"
#include "Tests/Game/Ui/Controls/UiCtlBtnArt.h"
#include "Tests/Support/GoldenFile.h"

#include <cstdio>

namespace PtPartyRowsEndToEndTestLocal {

using namespace UiGameLoopback;
using namespace GmViewWorld;

constexpr uint32_t kParty = 1, kOwnPlayer = 5, kOwnAgent = 1; // the join names player 5
constexpr uint32_t kHeroes[3] = {11, 12, 13};
constexpr uint32_t kAds[3] = {21, 22, 23}; // 23 is of another type
constexpr int32_t kWindowCode = 0x7E60, kRosterCode = 1, kCategoryCode = 2;
constexpr uint32_t kDollBackground[2] = {122669, 122670}; // the dolls' background layers
constexpr float kWindowWidth = 368, kWindowHeight = 176;

std::vector<std::string>* s_lines;

void Line(const char* format, uint32_t a, uint32_t b = 0) {
    if (!s_lines)
        return;
    char line[120];
    snprintf(line, sizeof(line), format, a, b);
    s_lines->push_back(line);
}

// The party and search broadcasts, and the selection the rosters share.
int32_t ProbeProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    if (hdr->msgId >= 0x10000000 && msg) {
        const uint32_t* w = (const uint32_t*)msg;
        switch (hdr->msgId) {
            case UI_MSG_PARTY_HERO_ADDED:
                Line("ui 0x%x hero added, agent %u", hdr->msgId,
                     ((const PartyHero*)((const PartyUiPair*)msg)->entry)->agent);
                break;
            case UI_MSG_PARTY_HERO_REMOVED:
                Line("ui 0x%x hero removed, agent %u", hdr->msgId, w[1]);
                break;
            case UI_MSG_PARTY_SEARCH_ADDED:
                Line("ui 0x%x advertisement %u", hdr->msgId, (*(const PartySearchEntry* const*)msg)->id);
                break;
            default:
                Line("ui 0x%x {%u}", hdr->msgId, w[0]);
                break;
        }
        return 0;
    }
    if (hdr->msgId == GM_UI_MSG_POSSE_SELECTION) {
        Line("ui 0x%x shared selection %u", hdr->msgId, GmPosseRosterGetSharedSelection());
        return 0;
    }
    return hdr->frameId ? FrameDefProc(hdr, msg, result) : 0;
}

// The test window: what its roster and category tell it.
int32_t WindowProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    if (hdr->frameId && hdr->msgId == FRAME_MSG_NOTIFY && msg) {
        const FrameMsgNotify* n = (const FrameMsgNotify*)msg;
        if (n->notifyId >= FRAME_NOTIFY_EX)
            Line(n->childCode == kRosterCode ? "roster notification %u {%u}" : "category notification %u {%u}",
                 n->notifyId, (uint32_t)(uintptr_t)n->notifyData);
    }
    return hdr->frameId ? FrameDefProc(hdr, msg, result) : 0;
}

// The party after the join: the player in it with three heroes; three advertisements.
std::vector<MsgPeerStep> PartyScript() {
    std::vector<MsgPeerStep> script = WorldScript(kOwnPlayer);
    script.push_back(GamePeer::Send(Msg(465, {U32(kParty)})));
    script.push_back(GamePeer::Send(Msg(458, {U32(kParty), U32(kOwnPlayer), U32(1)})));
    script.push_back(GamePeer::Send(Msg(466, {U32(kParty)})));
    script.push_back(GamePeer::Send(Msg(433, {U32(kParty), U32(1)})));
    for (uint32_t hero : kHeroes)
        script.push_back(GamePeer::Send(Msg(449, {U32(kParty), U32(kOwnPlayer), U32(hero), U32(1), U32(0)})));
    const GamePeer::SearchAd ads[] = {
        // id, name, text, a type, b flags, c district, d language, e size, f heroes, g h i professions, level, j
        // sequence
        {kAds[0], u"Ayla", u"Vault run", 0, 0, 1, 0, 3, 1, 1, 0, 20, 2},
        {kAds[1], u"Brann", u"Anyone", 0, 0, 2, 0, 1, 0, 2, 0, 12, 1},
        {kAds[2], u"Corin", u"Elsewhere", 1, 0, 1, 0, 2, 0, 1, 0, 5, 3},
    };
    for (const GamePeer::SearchAd& ad : ads)
        script.push_back(GamePeer::Send(GamePeer::SearchAdvertise(ad)));
    return script;
}

class PtPartyRowsEndToEndTest : public GmViewWorldTest {
protected:
    void SetUp() override {
        GmViewWorldTest::SetUp();
        if (HasFatalFailure())
            return;
        // No map name label: it fades in over as many frames as the machine took.
        GmViewGetSeams()->labelsCreate = [](uint32_t) {};
        OsInputResetForTests();
        g_dxDeviceHooks.inputMessage = OsInputWindowProc;
        std::vector<std::pair<uint32_t, const char16_t*>> strings = {{1222, u"%str1% %str2%"},
                                                                     {825, u"%str1%%num1%"},
                                                                     {57782, u"Hunting"},
                                                                     {57784, u"Questing"},
                                                                     {57884, u"%str1% (%num1%)"},
                                                                     {57885, u"%str1% (%num1%/%num2%)"},
                                                                     {52269, u"%str1% %num1%"},
                                                                     {52270, u"%str1% %num1%"},
                                                                     {57736, u"%str1%"},
                                                                     {8, u"%str1%"},
                                                                     {52271, u"%num1%/%num2%"},
                                                                     {57788, u"%num1%/%num2% +%num3%"},
                                                                     {52272, u"%num1%/%num2%"},
                                                                     {57790, u"%num1%/%num2% +%num3%"},
                                                                     {ConstCharGetProfessionAbbrev(1), u"W"},
                                                                     {ConstCharGetProfessionAbbrev(2), u"R"},
                                                                     {LangGetAltNameId(0), u"EN"},
                                                                     {52273, u"%num1%/%num2%!"},
                                                                     {57792, u"%num1%/%num2%! +%num3%"}};
        uint32_t last = 0;
        for (const auto& [id, text] : strings) {
            m_strings.records[id] = StringRecordPlain(text);
            last = std::max(last, id);
        }
        for (uint32_t k = (uint32_t)m_strings.fileIds.size(); k <= last / kStringsPerFile; ++k)
            m_strings.fileIds.push_back(6100 + k);
        ASSERT_NO_FATAL_FAILURE(WriteStrings());
        // The dolls' background: a plain layer their colour tints, nothing added over it.
        const std::string plain = UiTestArtDds(16, 16, [](uint32_t, uint32_t) { return 0xFFFFFFFFu; });
        ASSERT_NO_FATAL_FAILURE(WriteArchiveFile(kDollBackground[0], plain.data(), plain.size()));
        const std::string none = UiTestArtDds(16, 16, [](uint32_t, uint32_t) { return 0xFF000000u; });
        ASSERT_NO_FATAL_FAILURE(WriteArchiveFile(kDollBackground[1], none.data(), none.size()));
        s_lines = &m_lines;
    }
    void TearDown() override {
        s_lines = nullptr;
        if (m_context)
            OnGame([this] {
                for (uint32_t frame : {m_window, m_probe})
                    if (frame && FrameIsValid(frame))
                        FrameDestroy(frame);
            });
        GmViewWorldTest::TearDown();
        OsInputResetForTests();
    }
    // The probe hears the party's broadcasts from the join on.
    void BeforeTheJoin() override {
        m_probe = FrameCreate(0, 0, 0, ProbeProc, nullptr, u"Probe");
        for (uint32_t id : {(uint32_t)UI_MSG_PARTY_OWN, (uint32_t)UI_MSG_PARTY_HERO_ADDED,
                            (uint32_t)UI_MSG_PARTY_HERO_REMOVED, GM_UI_MSG_POSSE_SELECTION})
            FrameSubscribe(m_probe, id);
        for (uint32_t id = UI_MSG_PARTY_SEARCH_ADDED; id <= UI_MSG_PARTY_SEARCH_ASKING; ++id)
            FrameSubscribe(m_probe, id);
    }
    uint32_t Roster() const { return FrameGetChild(m_window, kRosterCode); }
    uint32_t Category() const { return FrameGetChild(m_window, kCategoryCode); }
    uint32_t Selected() {
        uint32_t agent = 0;
        OnGame([&] { FrameSendMessage(Roster(), GM_POSSE_ROSTER_MSG_GET_SELECTED, nullptr, &agent); });
        return agent;
    }
    FrameVec2 Centre(const std::function<uint32_t()>& frame) {
        FrameVec2 centre = {};
        OnGame([&] {
            const FrameRect r = FrameGetFrameRect(frame());
            centre = FrameVec2{(r.left + r.right) / 2, (r.bottom + r.top) / 2};
        });
        return centre;
    }
    bool StillUntil(const std::function<bool()>& done) {
        return UiGameFramesUntil([this] { EventPump(Now(), 1); },
                                 [this](const std::function<void()>& call) { OnGame(call); }, done, 20000);
    }

    std::vector<std::string> m_lines;
    uint32_t m_window = 0, m_probe = 0;
};

TEST_F(PtPartyRowsEndToEndTest, TheRosterAndACategoryFollowTheServersPartyAndAdvertisements) {
    CMsgPeer auth, game;
    uint16_t port = 0;
    // A unit of the interface a pixel: the dolls and rows large enough to read.
    m_width = 768;
    m_height = 576;
    ASSERT_NO_FATAL_FAILURE(StartWorld(&auth, &game, PartyScript(), &port));
    HidePlaceholders();
    PlatWindowSetClientRect(Window(), 0, 0, (int)m_width, (int)m_height);
    PlatWindowPostMessage(Window(), PLAT_WM_SIZE, 0, (intptr_t)(m_height << 16 | m_width));
    ASSERT_TRUE(FramesUntil([] {
        return PartyCliGetHeroCount(PartyCliGetPlayerPartyId()) == 3 && PartyCliSearchGet(kAds[2]);
    })) << game.Error();
    CameraAtRest();

    // The window: the roster above, the category of type 0 below, filled as the search
    // window fills it (silently, sorted, then its header).
    OnGame([this] {
        // The world stays out of the picture: only the window is drawn, on black.
        FrameShow(FrameGetChild(s_game, UI_GAME_CHILD_VIEW), 0);
        const FrameVec2 screen = FrameGetScreenDims();
        m_window = FrameCreate(0, 0, kWindowCode, WindowProc, nullptr, u"PartyRows");
        FrameMove(m_window, FrameVec2{0, screen.y - kWindowHeight}, FrameVec2{kWindowWidth, kWindowHeight});
        const uint32_t roster = FrameCreate(m_window, 0, kRosterCode, GmPosseRosterProc, nullptr, u"Roster");
        FrameMove(roster, FrameVec2{4, 108}, FrameVec2{360, 68});
        const uint32_t category =
            FrameCreate(m_window, 0, kCategoryCode, PtSearchPartyCategoryProc, (void*)(uintptr_t)0, u"Category");
        FrameMove(category, FrameVec2{4, 4}, FrameVec2{360, 100});
        for (uint32_t cursor = 0; const PartySearchEntry* entry = PartyCliSearchNext(&cursor);) {
            PtSearchAd ad;
            PtSearchReadAd(entry, &ad);
            if (ad.type == 0)
                FrameSendMessage(category, PT_SEARCH_CATEGORY_MSG_ADD_SILENT, &ad.id, nullptr);
        }
        FrameSendMessage(category, PT_SEARCH_CATEGORY_MSG_SORT, nullptr, nullptr);
        FrameSendMessage(category, PT_SEARCH_CATEGORY_MSG_REFILTER, nullptr, nullptr);
    });
    Frames(4);
    m_lines.push_back("-- the window is open");
    OnGame([this] {
        std::string places;
        for (uint32_t c = FrameGetRelative(Roster(), FRAME_REL_FIRST, 0); c;
             c = FrameGetRelative(Roster(), FRAME_REL_NEXT, c)) {
            const int32_t code = FrameGetCode(c);
            places += code >= CHILD_DOLL_AGENT_FIRST ? " a" + std::to_string(code - CHILD_DOLL_AGENT_FIRST)
                                                     : " f" + std::to_string(code);
        }
        m_lines.push_back("roster places:" + places);
        std::string order;
        const uint32_t list = FrameGetChild(Category(), PT_SEARCH_CATEGORY_CHILD_LIST);
        for (uint32_t c = FrameGetRelative(list, FRAME_REL_FIRST, 0); c; c = FrameGetRelative(list, FRAME_REL_NEXT, c))
            order += " " + std::to_string(FrameGetCode(c));
        m_lines.push_back("category rows:" + order);
    });
    uint32_t playerId = 0, playerAgent = 0;
    OnGame([&] {
        playerId = MissionCliGetPlayerId();
        playerAgent = CharCliPlayerGetAgent(playerId);
    });
    ASSERT_EQ(kOwnAgent, Selected()) << "player " << playerId << " agent " << playerAgent << "\n"
                                     << ::testing::PrintToString(m_lines);

    // The second hero's doll, then the second advertisement, clicked through the window.
    m_lines.push_back("-- click on the doll of hero " + std::to_string(kHeroes[1]));
    ClickAt(Centre([this] { return FrameGetChild(Roster(), CHILD_DOLL_AGENT_FIRST + (int32_t)kHeroes[1]); }));
    ASSERT_TRUE(FramesUntil([this] { return Selected() == kHeroes[1]; })) << "the doll was picked";
    m_lines.push_back("-- click on advertisement " + std::to_string(kAds[1]));
    ClickAt(Centre(
        [this] { return FrameGetChild(FrameGetChild(Category(), PT_SEARCH_CATEGORY_CHILD_LIST), (int32_t)kAds[1]); }));
    ASSERT_TRUE(FramesUntil([this] {
        PtSearchPartyInfo info = {};
        const uint32_t list = FrameGetChild(Category(), PT_SEARCH_CATEGORY_CHILD_LIST);
        return PtSearchPartyGetInfo(FrameGetChild(list, (int32_t)kAds[1]), &info) &&
               (info.flags & PT_SEARCH_PARTY_FLAG_SELECTED);
    })) << "the row was selected";

    ASSERT_TRUE(StillUntil([] { return FrameTextDecodePendingCount() == 0; }));
    OnGame([] { CtlPicture::SettleArt({kDollBackground[0], kDollBackground[1]}); });
    // The pointer away from the row: its tooltip would cover the roster.
    OnGame([this] {
        int x = 0, y = 0;
        const FrameVec2 screen = FrameGetScreenDims();
        x = (int)m_width - 2;
        y = (int)m_height - 2;
        (void)screen;
        PlatWindowInjectMouseMove(Window(), x, y);
    });
    Frames(4);
    const std::vector<uint8_t> frame = EndToEndPicture::Next([&] { Frame(); }, true, 1);
    ASSERT_FALSE(frame.empty()) << "a frame was drawn";
    // The window's part of the frame: it stands in the top left corner.
    uint32_t width = 0, height = 0;
    OnGame([&] {
        const FrameVec2 screen = FrameGetScreenDims();
        width = (uint32_t)(kWindowWidth / screen.x * (float)EndToEndPicture::width);
        height = (uint32_t)(kWindowHeight / screen.y * (float)EndToEndPicture::height);
    });
    std::vector<uint8_t> picture;
    for (uint32_t y = 0; y < height; ++y)
        picture.insert(picture.end(), frame.begin() + (long)(y * EndToEndPicture::width * 3),
                       frame.begin() + (long)((y * EndToEndPicture::width + width) * 3));
    EXPECT_EQ(D3dCompareGolden(std::string(kGolden) + "PtPartyRowsEndToEnd.png", picture, width, height, false), "");

    std::string text;
    for (const std::string& line : m_lines)
        text += line + "\n";
    ExpectSourceFile(std::string(kGolden) + "PtPartyRowsEndToEnd.txt", text);
}

} // namespace PtPartyRowsEndToEndTestLocal
