// The character client's requests: the record each operation sends, and the guards in
// front of them (a living controlled character, the cancel before the send, the map).
#include "Tests/Game/Char/CharCliTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

namespace CharCliRequestTestLocal {

struct SentRecord {
    std::vector<uint32_t> words;
    size_t uiBefore; // UI messages recorded when the request went out
};
std::vector<SentRecord> g_requests;
std::vector<UiMsgRecord>* g_ui;

void Observe(uint32_t bytes, const void* record) {
    const uint32_t* words = (const uint32_t*)record;
    g_requests.push_back({std::vector<uint32_t>(words, words + bytes / 4), g_ui ? g_ui->size() : 0});
}

enum Guard { NONE, ALIVE, ALIVE_CANCELS, CONTROLLED, GAME_MAP, GAME_MAP_CANCELS };

struct Case {
    const char* name;
    std::function<uint32_t()> call;
    std::vector<uint32_t> sent;
    Guard guard;
};

const std::vector<Case>& Cases() {
    static const std::vector<Case> cases = {
        {"SetAiMode", [] { return CharCliSetAiMode(7, 2); }, {20, 7, 2}, NONE},
        {"CommandTarget", [] { return CharCliCommandTarget(7, 8); }, {21, 7, 8}, NONE},
        {"CommandCancel", [] { return CharCliCommandCancel(7); }, {22, 7}, NONE},
        {"Request31", [] { return CharCliRequest31(5); }, {31, 5}, NONE},
        {"EffectRequest32", [] { return CharCliEffectRequest32(1, 2); }, {32, 1, 2}, NONE},
        {"EffectRequest33", [] { return CharCliEffectRequest33(1, 2); }, {33, 1, 2}, NONE},
        {"SendCallAgent", [] { return CharCliSendCallAgent(3, 9); }, {34, 3, 9}, NONE},
        {"SkillMonitorRequest", [] { return CharCliSkillMonitorRequest(1, 2); }, {35, 1, 2}, NONE},
        {"WeaponSetRequest", [] { return CharCliWeaponSetRequest(1, 2, 3); }, {36, 1, 2, 3}, NONE},
        {"CoreAction37", [] { return CharCliCoreAction37(9, 4); }, {37, 9, 4}, GAME_MAP_CANCELS},
        {"Request39", [] { return CharCliRequest39(); }, {39}, ALIVE},
        {"EffectRequest40", [] { return CharCliEffectRequest40(6); }, {40, 6}, CONTROLLED},
        {"Request43", [] { return CharCliRequest43(6); }, {43, 6, 1}, GAME_MAP},
        {"Request43Value", [] { return CharCliRequest43Value(6, 0); }, {43, 6, 0}, GAME_MAP},
        {"Request46", [] { return CharCliRequest46(6); }, {46, 6}, NONE},
        {"ItemRequest47", [] { return CharCliItemRequest47(6); }, {47, 6}, NONE},
        {"ItemRequest48", [] { return CharCliItemRequest48(6, 7); }, {48, 6, 7}, NONE},
        {"WeaponSetSelect", [] { return CharCliWeaponSetSelect(2); }, {49, 2}, NONE},
        {"CoreAction50", [] { return CharCliCoreAction50(9); }, {50, 9}, ALIVE_CANCELS},
        {"CoreAction56", [] { return CharCliCoreAction56(9, 1); }, {56, 9, 1}, ALIVE_CANCELS},
        {"NpcDialogAnswer", [] { return CharCliNpcDialogAnswer(44); }, {58, 44}, ALIVE},
        {"SkillPlace", [] { return CharCliSkillPlace(4); }, {59, 4}, ALIVE},
        {"CoreAction62", [] { return CharCliCoreAction62(9, 1); }, {62, 9, 1}, ALIVE_CANCELS},
        {"DeckRequest", [] { return CharCliDeckRequest(3, 1); }, {64, 3, 1}, NONE},
        {"Request65", [] { return CharCliRequest65(3); }, {65, 3}, NONE},
        {"MapRequest66", [] { return CharCliMapRequest66(3); }, {66, 3}, NONE},
        {"Request67", [] { return CharCliRequest67(3); }, {67, 3}, NONE},
        {"CoreAction72", [] { return CharCliCoreAction72(9); }, {72, 9}, ALIVE_CANCELS},
        {"TraderRequest", [] { return CharCliTraderRequest(2); }, {74, 2}, ALIVE},
        {"CoreAction80", [] { return CharCliCoreAction80(9, 2); }, {80, 9, 2}, ALIVE_CANCELS},
        {"Request81", [] { return CharCliRequest81(9, 2); }, {81, 9, 2}, ALIVE_CANCELS},
        {"NpcRequest82", [] { return CharCliNpcRequest82(2); }, {82, 2}, ALIVE},
        {"NpcRequest84", [] { return CharCliNpcRequest84(2); }, {84, 2}, NONE},
        {"AttribTipRequest", [] { return CharCliAttribTipRequest(2, 3); }, {86, 2, 3}, NONE},
        {"TitleSelect", [] { return CharCliTitleSelect(2); }, {87, 2}, NONE},
        {"TitleClear", [] { return CharCliTitleClear(); }, {88}, NONE},
        {"SkillCaptureRequest", [] { return CharCliSkillCaptureRequest(); }, {89}, NONE},
        {"SkillCaptureSelect", [] { return CharCliSkillCaptureSelect(2); }, {90, 2}, NONE},
    };
    return cases;
}

class CharCliRequestTest : public CharCliTest {
protected:
    void SetUp() override {
        CharCliTest::SetUp();
        if (HasFatalFailure())
            return;
        m_ui = std::make_unique<UiMsgRecorder>(std::initializer_list<UiMsgShape>{{UI_MSG_CHAR_STOPPED, 0}});
        g_ui = &m_ui->Messages();
        g_requests.clear();
        CharCliSetSendObserver(Observe);
    }
    void TearDown() override {
        g_ui = nullptr;
        m_ui.reset();
        CharCliTest::TearDown();
    }
    // A controlled character with the status given, on a map of the kind given.
    void Control(uint32_t status, uint32_t mapKind) {
        SetPlayer(1, mapKind);
        SetObject(9, CHAR_CLASS_PLAYER_BASE + 1, status);
        Ctx()->playerControlledChar = CharCliCharGet(9);
    }
    void Clear() {
        g_requests.clear();
        g_ui->clear();
    }
    std::unique_ptr<UiMsgRecorder> m_ui;
};

TEST_F(CharCliRequestTest, EachOperationSendsItsFieldsInOrder) {
    Control(0, 1);
    for (const Case& c : Cases()) {
        Clear();
        EXPECT_EQ(c.call(), 0u) << c.name;
        ASSERT_EQ(g_requests.size(), 1u) << c.name;
        EXPECT_EQ(g_requests[0].words, c.sent) << c.name;
        const bool cancels = c.guard == ALIVE_CANCELS || c.guard == GAME_MAP_CANCELS;
        // The cancel's broadcast goes out before the request.
        EXPECT_EQ(g_requests[0].uiBefore, cancels ? 1u : 0u) << c.name;
        EXPECT_EQ(g_ui->size(), cancels ? 1u : 0u) << c.name;
    }
}

TEST_F(CharCliRequestTest, GuardsRefuseAndSendNothing) {
    struct Situation {
        const char* what;
        bool controlled;
        uint32_t status, mapKind;
    } situations[] = {
        {"no controlled character", false, 0, 1},
        {"dead", true, CHAR_STATUS_DEAD, 1},
        {"outpost", true, 0, 0},
        {"map kind 2", true, 0, 2},
    };
    for (const Situation& s : situations) {
        if (s.controlled) {
            Control(s.status, s.mapKind);
        } else {
            SetPlayer(1, s.mapKind);
            Ctx()->playerControlledChar = nullptr;
        }
        for (const Case& c : Cases()) {
            Clear();
            const uint32_t result = c.call();
            bool refused = false;
            uint32_t expected = 0;
            switch (c.guard) {
                case NONE:
                    break;
                case ALIVE:
                case ALIVE_CANCELS:
                    refused = !s.controlled || s.status;
                    expected = !s.controlled ? CHAR_REQUEST_ERR_NO_CHAR : s.status ? ~(s.status >> 4) : 0;
                    break;
                case CONTROLLED:
                    refused = !s.controlled;
                    expected = refused ? CHAR_REQUEST_ERR_NO_CHAR : 0;
                    break;
                case GAME_MAP:
                case GAME_MAP_CANCELS:
                    refused = s.mapKind != 1 || (c.guard == GAME_MAP_CANCELS && !s.controlled);
                    expected = s.mapKind == 0   ? CHAR_REQUEST_ERR_NOT_GAME_MAP
                               : s.mapKind != 1 ? s.mapKind
                               : refused        ? CHAR_REQUEST_ERR_NO_CHAR
                                                : 0;
                    break;
            }
            EXPECT_EQ(g_requests.empty(), refused) << s.what << ": " << c.name;
            EXPECT_EQ(result, expected) << s.what << ": " << c.name;
            if (refused) {
                EXPECT_TRUE(g_ui->empty()) << s.what << ": " << c.name << " cancels only what it sends";
                EXPECT_NE(result, 0u) << s.what << ": " << c.name << " a refusal never reads as sent";
            }
        }
    }
}

std::u16string Units(char16_t c, size_t n) {
    return std::u16string(n, c);
}

// Texts are cut to their field's room less one unit and always terminated.
TEST_F(CharCliRequestTest, TextsAreTruncatedAndTerminated) {
    Control(0, 1);
    const std::u16string name40 = Units(u'n', 40), tag9 = Units(u't', 9), text200 = Units(u'x', 200);
    EXPECT_EQ(CharCliGuildRegister(4, name40.c_str(), tag9.c_str()), 0u);
    EXPECT_EQ(CharCliAcctNameRequest(2, text200.c_str()), 0u);
    CharCliVote(name40.c_str(), 5);
    ASSERT_EQ(g_requests.size(), 3u);
    const CharCliReq53* guild = (const CharCliReq53*)g_requests[0].words.data();
    EXPECT_EQ(g_requests[0].words.size() * 4, sizeof(CharCliReq53));
    EXPECT_EQ(guild->a, 4u);
    EXPECT_EQ(std::u16string(guild->name), Units(u'n', 31));
    EXPECT_EQ(std::u16string(guild->tag), Units(u't', 5));
    const CharCliReq77* account = (const CharCliReq77*)g_requests[1].words.data();
    EXPECT_EQ(std::u16string(account->text), Units(u'x', 121));
    const CharCliReq191* vote = (const CharCliReq191*)g_requests[2].words.data();
    EXPECT_EQ(std::u16string(vote->name), Units(u'n', 31));
    EXPECT_EQ(vote->vote, 5u);
    // Dead: the guild and account name requests stay home.
    Control(CHAR_STATUS_DEAD, 1);
    g_requests.clear();
    EXPECT_NE(CharCliGuildRegister(4, u"a", u"b"), 0u);
    EXPECT_NE(CharCliAcctNameRequest(4, u"a"), 0u);
    EXPECT_TRUE(g_requests.empty());
}

TEST_F(CharCliRequestTest, CompassKnotsPackIntoWords) {
    const int32_t knots[16][2] = {{1, 2}, {-1, 3}, {0x12345, -2}};
    CharCliCompassDraw(7, 3, knots);
    CharCliCompassDraw(7, 0, knots);
    CharCliCompassDraw(7, 16, knots);
    ASSERT_EQ(g_requests.size(), 3u);
    const CharCliReq42* r = (const CharCliReq42*)g_requests[0].words.data();
    EXPECT_EQ(r->knotCount, 3u);
    EXPECT_EQ(r->knotData[0], 0x00020001u);
    EXPECT_EQ(r->knotData[1], 0x0003FFFFu);
    EXPECT_EQ(r->knotData[2], 0xFFFE2345u);
    EXPECT_EQ(((const CharCliReq42*)g_requests[1].words.data())->knotCount, 0u);
    EXPECT_EQ(((const CharCliReq42*)g_requests[2].words.data())->knotCount, 16u);
}

TEST_F(CharCliRequestTest, PositionReportsSkipMovesBelowOneUnitOnThePlane) {
    Control(0, 1);
    auto place = [](float x, float y, uint32_t plane) {
        for (uint32_t world : {WORLD_SYNC, WORLD_ASYNC}) {
            MapPoint p = {x, y, plane, 0};
            AgAgentGet(world, 9)->SetPosition(p);
        }
    };
    place(1000, 1000, 0);
    EXPECT_EQ(CharCliReportPosition(), 0u);
    EXPECT_EQ(CharCliReportPosition(), 0u); // no movement
    place(1000.5f, 1000.5f, 0);
    EXPECT_EQ(CharCliReportPosition(), 0u); // below one unit
    place(1000.5f, 1000.5f, 1);
    EXPECT_EQ(CharCliReportPosition(), 0u); // another plane
    place(1002, 1000.5f, 1);
    EXPECT_EQ(CharCliReportPosition(), 0u);
    std::vector<std::vector<uint32_t>> sent;
    for (const SentRecord& r : g_requests)
        sent.push_back(r.words);
    auto bits = [](float f) {
        uint32_t w;
        memcpy(&w, &f, 4);
        return w;
    };
    EXPECT_EQ(sent, (std::vector<std::vector<uint32_t>>{{70, bits(1000), bits(1000), 0},
                                                        {70, bits(1000.5f), bits(1000.5f), 1},
                                                        {70, bits(1002), bits(1000.5f), 1}}));
    Control(CHAR_STATUS_DEAD, 1);
    g_requests.clear();
    EXPECT_EQ(CharCliReportPosition(), ~(CHAR_STATUS_DEAD >> 4));
    EXPECT_TRUE(g_requests.empty());
}

} // namespace CharCliRequestTestLocal
