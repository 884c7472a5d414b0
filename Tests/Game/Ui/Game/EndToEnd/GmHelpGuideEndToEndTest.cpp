// The help guide and the damage monitor end to end over loopback, in the world of the
// view's end-to-end run (GmViewWorld.h), with the real damage monitor as the view's child
// 14. The character changes the map twice (to the explorable map and back to the outpost,
// each through a game server of its own), so the guide's recent places hold both; then
// the game peer answers a chat line with one write: two quests for the player's character
// and hits on it by three skills, the first of them four times. The view's key command
// 228 opens the help guide. The damage monitor and the
// help guide (its quest and places groups opened by clicks on their headers) on the Direct3D 9
// stand-in's reference rasteriser equal golden PNGs, and the addresses the guide asks to
// open after clicks on a quest entry and on the search button equal a golden text.
// QV_UPDATE_GOLDEN=1 (with QV_SOURCE_DIR) writes the goldens on a developer's machine.
#include "Tests/Game/Ui/Game/EndToEnd/GmViewWorld.h"

#include "Base/Services/Url.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Frame/FrLocal.h"
#include "Game/Comm/CommCli.h"
#include "Game/Const/ConstMission.h"
#include "Game/Const/ConstSkill.h"
#include "Game/Ui/Ui.h"

#include <bit>
#include <cstdio>

namespace GmHelpGuideEndToEndTestLocal {

using namespace UiGameLoopback;
using namespace GmViewWorld;

constexpr AgentId kOwn = 1;
constexpr uint32_t kHelpGuideRow = 16, kHelpGuideKey = 228, kHelpGuideWindowPref = 61;
constexpr int32_t kHelpGuideCode = 18 + 16;
constexpr uint32_t kQuests[2] = {21, 22};
constexpr uint32_t kQuestTexts[2] = {1500, 1501}; // "Quest 10", "Quest 9"

PeerField F32(float value) {
    return U32(std::bit_cast<uint32_t>(value));
}

// The skills: the first three with a row, an icon and a name.
uint32_t s_skills[3];
std::u16string s_questNames[2]; // coded, made on the game's context

// The peer's answer to the chat line "hits": the quests and the hits in one write.
std::vector<PeerBytes> PeerAnswer(const PeerMsg& msg) {
    if (msg.id != 99 || msg.fields.size() < 2 || msg.fields[1].text != u"hits")
        return {};
    std::vector<PeerMsg> msgs;
    for (unsigned q = 0; q < 2; ++q) {
        PeerField point;
        point.w[0] = std::bit_cast<uint32_t>(INFINITY);
        point.w[1] = std::bit_cast<uint32_t>(INFINITY);
        msgs.push_back(Msg(72, {U32(kQuests[q]), point, U32(0), U32(877), U32(0), Text(s_questNames[q]), Text(s_questNames[q]),
                                Text(s_questNames[q]), U32(0)}));
    }
    msgs.push_back(Msg(158, {U32(42), U32(kOwn), U32(480)})); // health maximum
    msgs.push_back(Msg(161, {U32(34), U32(kOwn), F32(1.0f)})); // full health
    for (uint32_t skill : {s_skills[0], s_skills[1], s_skills[0], s_skills[2], s_skills[0], s_skills[0]}) {
        msgs.push_back(Msg(159, {U32(10), U32(kOwn), U32(0), U32(skill)})); // the source value: the skill
        msgs.push_back(Msg(162, {U32(55), U32(kOwn), U32(2), F32(-0.02f)}));  // health down, from agent 2
    }
    PeerBytes all;
    for (const PeerMsg& m : msgs) {
        const PeerBytes one = GamePeer::Encode(m);
        all.insert(all.end(), one.begin(), one.end());
    }
    return {all};
}

std::vector<std::string>* s_opened;

int32_t OpenedProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    if (hdr->msgId == UI_MSG_OPEN_URL && msg && s_opened) {
        s_opened->push_back((const char*)msg);
        return 0;
    }
    return hdr->frameId ? FrameDefProc(hdr, msg, result) : 0;
}

class GmHelpGuideEndToEndTest : public GmViewWorldTest {
protected:
    Answer GameAnswer() override { return PeerAnswer; }
    void SetUp() override {
        m_width = 320;
        m_height = 240;
        GmViewWorldTest::SetUp();
        if (HasFatalFailure())
            return;
        OsInputResetForTests();
        g_dxDeviceHooks.inputMessage = OsInputWindowProc;
        GmViewGetSeams()->childProc = [](const char16_t* name, int32_t code) -> FrameProc {
            if (code == GM_CONTROL_DAMAGE_MONITOR)
                return GmDmgMonitorProc;
            return GmPlaceholderFrames::ChildProc(name, code);
        };
        GmViewGetSeams()->labelsCreate = [](uint32_t) {};
        // The characters' views are character views, which report the hits.
        static const AvSeamFactories s_factories = {
            [](AgentId agent, uint32_t classId, uint32_t allegiance, uint32_t player) -> IAgentView::CAgentView* {
                IAgentView::CAgentView* view = new CFigureView(agent, classId, allegiance, player);
                HModel model = ModelCreate(Path(agent == kOwn ? kFigureId + 0x100 : kFigureId).c_str(),
                                           MathVec3{0, 0, 0}, MODEL_FLAG_MATERIALS_AT_ONCE, nullptr);
                view->SetModel(model);
                s_models.push_back(model);
                return view;
            },
            nullptr,
            nullptr,
        };
        AvSeamSetFactories(&s_factories);
        unsigned found = 0;
        for (uint32_t skill = 1; skill < SKILLS && found < 3; ++skill)
            if (const ConstSkillData* row = ConstSkillGet(skill); row && row->icon && row->text[0])
                s_skills[found++] = skill;
        ASSERT_EQ(found, 3u);
        // The texts the guide and the monitor show, and the skills' names and icons.
        const uint32_t colours[3] = {0xFF30A030, 0xFF3060E0, 0xFFE0A020};
        const char16_t* names[3] = {u"Ember Lash", u"Frost Pin", u"Stone Fist"};
        std::vector<std::pair<uint32_t, std::u16string>> strings = {
            {kQuestTexts[0], u"Quest 10"}, {kQuestTexts[1], u"Quest 9"},   {69096, u"Links"},
            {70163, u"Pages"},            {69095, u"Quests"},             {70159, u"Guilds"},
            {70160, u"Places"},           {70161, u"Skills seen"},        {70162, u"Your skills"},
            {70138, u"Search"},           {69093, u"Home"},               {69091, u"News"},
            {70158, u"Guide"},            {69090, u"Help"},               {91435, u"Store"},
            {70139, u"%str1% (%str2%)"},
            {GM_DMG_MONITOR_COUNT_TEXT, u"x%num1%"}, {70157, u"%str1% skills"},
        };
        for (unsigned i = 0; i < 3; ++i) {
            const ConstSkillData* row = ConstSkillGet(s_skills[i]);
            strings.push_back({row->text[0], names[i]});
            const ImgFileBytes bytes = LdArtDds(colours[i]);
            ASSERT_NO_FATAL_FAILURE(WriteArchiveFile(row->icon, bytes.data(), bytes.size()));
        }
        const ConstMissionClientData* mission = ConstMissionGetClientData(0);
        ASSERT_LT(mission->name, 200000u) << "mission 0 has a name";
        strings.push_back({mission->name, u"Old Quay"});
        strings.push_back({HelpGuideWikiTypeText(0, 0, mission->type), u"outpost"});
        strings.push_back({HelpGuideWikiTypeText(0, 1, mission->type), u"explorable"});
        uint32_t last = 0;
        for (const auto& [id, text] : strings) {
            m_strings.records[id] = StringRecordPlain(text.c_str());
            last = std::max(last, id);
        }
        for (uint32_t k = (uint32_t)m_strings.fileIds.size(); k <= last / 1024; ++k)
            m_strings.fileIds.push_back(6100 + k);
        ASSERT_NO_FATAL_FAILURE(WriteStrings());
        s_opened = &m_opened;
    }
    // A 64 x 64 picture of the colour with dark diagonal stripes.
    static ImgFileBytes LdArtDds(uint32_t colour) {
        ImgFileBytes pixels;
        for (unsigned y = 0; y < 64; ++y)
            for (unsigned x = 0; x < 64; ++x) {
                const uint32_t c = (x + y) % 16 < 4 ? 0xFF202020u : colour;
                for (unsigned k = 0; k < 4; ++k)
                    pixels.push_back((uint8_t)(c >> (8 * k)));
            }
        return DdsWrite(DdsMaskSpec(0x41, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000, 64, 64), pixels);
    }
    void BeforeTheJoin() override {
        const uint32_t listener = FrameCreate(0, 0, 0, OpenedProc, nullptr, nullptr);
        FrameSubscribe(listener, UI_MSG_OPEN_URL);
        UrlSetLanguage(0);
        // The UI start-up this run skips makes the help guide's recent lists.
        HelpGuideContextCreate();
        // The group header's form, as the game's form file has it: the open button at
        // the left, the name beside it.
        constexpr int32_t L = FRAME_FORM_CHILD_CODE | FRAME_FORM_LEFT | FRAME_FORM_TOP;
        static const FrameFormControl s_header[] = {{0, 2, 2, 16, 16, L, 0, 0},
                                                    {1, 22, 2, 150, 16, L | (int32_t)FRAME_FORM_RIGHT, 0, 0}};
        FrameFormCreate(listener, u"UiCtlGroupHeader", FrameFormDims{176, 20}, 2, s_header);
    }
    void TearDown() override {
        s_opened = nullptr;
        // The guide's window preference outlives the run: the suites after it in the same
        // process would find the guide open at their join.
        if (m_context)
            OnGame([] {
                HelpGuideContextDestroy();
                PrefResetWindow(kHelpGuideWindowPref);
            });
        GmViewWorldTest::TearDown();
        OsInputResetForTests();
    }
    static uint32_t View() { return FrameGetChild(s_game, UI_GAME_CHILD_VIEW); }
    static uint32_t Monitor() { return FrameGetChild(View(), GM_CONTROL_DAMAGE_MONITOR); }
    static uint32_t Guide() { return FrameGetChild(View(), kHelpGuideCode); }
    static std::vector<uint32_t> Rows() {
        std::vector<uint32_t> rows;
        const uint32_t list = FrameGetChild(Monitor(), GM_DMG_CHILD_LIST);
        for (uint32_t row = list ? FrameGetRelative(list, FRAME_REL_FIRST, 0) : 0; row;
             row = FrameGetRelative(list, FRAME_REL_NEXT, row))
            if (FrameIsValid(row) && !FrameIsDestroying(row))
                rows.push_back(row);
        return rows;
    }
    // A left click through the game window at the centre of a frame.
    void ClickOn(uint32_t frame) {
        FrameVec2 centre = {};
        OnGame([&] {
            const FrameRect r = FrameGetFrameRect(frame);
            centre = FrameVec2{(r.left + r.right) / 2, (r.bottom + r.top) / 2};
        });
        ClickAt(centre);
    }
    // The part of a picture a frame covers, rows from the top.
    std::vector<uint8_t> Crop(const std::vector<uint8_t>& picture, uint32_t frame, uint32_t* w, uint32_t* h) {
        const uint32_t W = EndToEndPicture::width, H = EndToEndPicture::height;
        uint32_t c[4] = {};
        OnGame([&] {
            const FrameRect r = FrameGetFrameRect(frame);
            const FrameVec2 screen = FrameGetScreenDims();
            c[0] = (uint32_t)std::max(0.0f, std::floor(r.left / screen.x * (float)W));
            c[2] = (uint32_t)std::min((float)W, std::ceil(r.right / screen.x * (float)W));
            c[1] = (uint32_t)std::max(0.0f, (float)H - std::ceil(r.top / screen.y * (float)H));
            c[3] = (uint32_t)std::min((float)H, (float)H - std::floor(r.bottom / screen.y * (float)H));
        });
        std::vector<uint8_t> out;
        for (uint32_t y = c[1]; y < c[3]; ++y)
            out.insert(out.end(), picture.begin() + 3 * (y * W + c[0]), picture.begin() + 3 * (y * W + c[2]));
        *w = c[2] - c[0];
        *h = c[3] - c[1];
        return out;
    }

    // The character leaves the map the peer `from` serves and joins a map of the kind
    // through the peer `to`, which then answers with `answer`.
    void ChangeMap(CMsgPeer* from, CMsgPeer* to, CMsgPeer& auth, uint16_t port, uint32_t map, const Answer& answer) {
        OnGame([] { FrameBroadcastMessage(UI_MSG_TRAVEL_RETURN, nullptr, nullptr); });
        ASSERT_TRUE(FramesUntil([&] { return !GamePeer::Of(from->Received(), 177).empty(); })) << from->Error();
        from->Stop();
        ASSERT_TRUE(FramesUntil([] { return View() == 0; })) << Lines();
        GmPlaceholderFrames::Reset();
        StartGamePeer(to, port, WorldScript(), answer, map);
        ChooseCharacter();
        ASSERT_NO_FATAL_FAILURE(EnterWorld(*to, auth));
    }

    std::vector<std::string> m_opened;
};

TEST_F(GmHelpGuideEndToEndTest, QuestsAndHitsFromTheServerShowInTheGuideAndTheMonitorAndItsLinksOpen) {
    CMsgPeer auth, first;
    uint16_t port = 0;
    ASSERT_NO_FATAL_FAILURE(StartWorld(&auth, &first, WorldScript(), &port));
    // The map changes twice: the character leaves the outpost for the explorable map and
    // comes back, each through a game server of its own.
    CMsgPeer second, game;
    ASSERT_NO_FATAL_FAILURE(ChangeMap(&first, &second, auth, port, MISSION_MAP_GAME, nullptr));
    ASSERT_NO_FATAL_FAILURE(ChangeMap(&second, &game, auth, port, MISSION_MAP_OUTPOST, PeerAnswer));
    HelpGuideWikiMission missions[HELP_GUIDE_RECENT_MISSIONS] = {};
    unsigned visited = 0;
    OnGame([&] { visited = HelpGuideGetWikiMissions(missions); });
    ASSERT_EQ(visited, 2u);
    EXPECT_EQ(missions[0].missionMap, 0u) << "the outpost again, on top";
    EXPECT_EQ(missions[1].missionMap, 1u);
    PlatWindowSetClientRect(Window(), 0, 0, (int)m_width, (int)m_height);
    PlatWindowPostMessage(Window(), PLAT_WM_SIZE, 0, (intptr_t)(m_height << 16 | m_width));
    Frames(2);
    HidePlaceholders();
    ASSERT_TRUE(Monitor()) << "the view made the damage monitor";
    OnGame([] {
        const FrameVec2 screen = FrameGetScreenDims();
        FrameMove(Monitor(), FrameVec2{screen.x * 0.02f, screen.y * 0.05f}, FrameVec2{screen.x * 0.4f, screen.y * 0.42f});
        for (unsigned q = 0; q < 2; ++q)
            s_questNames[q] = TextMakeCoded(kQuestTexts[q]);
        CommCliSendChat(u"hits", 0);
    });
    ASSERT_TRUE(FramesUntil([] {
        if (Rows().size() != 3)
            return false;
        GmDmgMonitorItemState state = {};
        return GmDmgMonitorItemGetState(Rows()[0], &state) && state.hits == 4;
    })) << "three rows, the first skill's with four hits; " << game.Error();
    uint32_t quests = 0;
    OnGame([&] {
        uint32_t iterator = 0;
        while (CharCliQuestEnum(&iterator) != CHAR_QUEST_NONE)
            ++quests;
    });
    EXPECT_EQ(quests, 2u);

    // The guide by its key, placed beside the monitor; its quest group opened.
    OnGame([] {
        FrameMsgKey key = {kHelpGuideKey, 0, 0};
        FrameDispatch(Frame::FromId(View()), FRAME_MSG_KEY_COMMAND, &key, nullptr);
    });
    Frames(2);
    ASSERT_TRUE(Guide()) << "key 228 opened the help guide";
    OnGame([] {
        const FrameVec2 screen = FrameGetScreenDims();
        FrameMove(Guide(), FrameVec2{screen.x * 0.45f, screen.y * 0.02f}, FrameVec2{screen.x * 0.53f, screen.y * 0.95f});
    });
    Frames(4);
    uint32_t header = 0, questGroup = 0, placesHeader = 0;
    OnGame([&] {
        const uint32_t view = FrameGetChild(Guide(), HELP_GUIDE_CHILD_VIEW);
        uint32_t pages = 0;
        for (uint32_t c = FrameGetRelative(FrameGetChild(view, CTL_VIEW_CHILD_CLIP), FRAME_REL_FIRST, 0); c && !pages;
             c = FrameGetRelative(FrameGetChild(view, CTL_VIEW_CHILD_CLIP), FRAME_REL_NEXT, c))
            if (FrameHasClass(c, GmHelpGuidePagesProc))
                pages = c;
        questGroup = pages ? CtlFrameListGetItemFrameId(FrameGetChild(pages, HELP_PAGES_CHILD_GROUPS), 0) : 0;
        header = questGroup ? FrameGetChild(FrameGetChild(questGroup, HELP_GROUP_CHILD_HEADER), 0) : 0;
        const uint32_t places = pages ? CtlFrameListGetItemFrameId(FrameGetChild(pages, HELP_PAGES_CHILD_GROUPS), 2) : 0;
        placesHeader = places ? FrameGetChild(FrameGetChild(places, HELP_GROUP_CHILD_HEADER), 0) : 0;
    });
    ASSERT_TRUE(header) << "the quest group's header";
    ClickOn(header);
    ASSERT_TRUE(placesHeader) << "the recent missions' group";
    ClickOn(placesHeader);
    Frames(30);

    for (unsigned frame = 0; frame < 2; ++frame) {
        const std::vector<uint8_t> picture = Picture();
        ASSERT_FALSE(picture.empty());
        uint32_t w = 0, h = 0;
        const uint32_t target = frame == 0 ? Monitor() : Guide();
        const std::vector<uint8_t> part = Crop(picture, target, &w, &h);
        EXPECT_EQ(D3dCompareGolden(std::string(kGolden) + (frame == 0 ? "DamageMonitorRows.png" : "HelpGuideQuests.png"),
                                   part, w, h, false),
                  "");
    }

    // A quest entry and the search button (with a search text) ask for their pages.
    uint32_t entry = 0, search = 0, edit = 0;
    OnGame([&] {
        const uint32_t list = FrameGetChild(questGroup, HELP_GROUP_CHILD_LIST);
        int32_t code = 0;
        CtlFrameListGetRelativeItem(list, CTL_FRAMELIST_FIRST, 0, &entry, &code);
        search = FrameGetChild(Guide(), HELP_GUIDE_CHILD_SEARCH);
        edit = FrameGetChild(Guide(), HELP_GUIDE_CHILD_EDIT);
        CtlEditSetText(edit, u"Frost Pin");
    });
    ASSERT_TRUE(entry && search);
    ClickOn(FrameGetChild(entry, 0));
    ClickOn(search);
    std::string text = "quests " + std::to_string(kQuests[0]) + " " + std::to_string(kQuests[1]) + "\n";
    for (const std::string& url : m_opened)
        text += "open " + url + "\n";
    ExpectSourceFile(std::string(kGolden) + "HelpGuideLinks.txt", text);
}

} // namespace GmHelpGuideEndToEndTestLocal
