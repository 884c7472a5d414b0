// A game master's developer keys: which keys and modifiers act, what each asks of the
// world, the held description toggle, and the skill-use reports they switch on.
#include "Tests/Engine/Controls/CtlTextFixture.h"

#include "Engine/Map/Map.h"
#include "Engine/Text/Text.h"
#include "Game/Pref/Pref.h"
#include "Game/Ui/Game/GmApi.h"
#include "Game/Ui/Game/GmDevKeysLocal.h"
#include "Tests/Support/LogCapture.h"
#include "Tests/Support/TestSupport.h"

#include <string>
#include <vector>

namespace GmViewDevKeysTestLocal {

constexpr uint32_t VIEW = 7;
constexpr uint32_t PREF_CONCISE = 50;

std::vector<std::string> s_calls;
unsigned s_mapPoints = 3;
bool s_gameMaster = true;
std::u16string s_posted;
uint32_t s_postedKind = 0;

std::string N(uint32_t v) {
    return std::to_string(v);
}
std::string Narrow(const char16_t* text) {
    std::string out;
    for (; *text; ++text)
        out.push_back((char)*text);
    return out;
}

void InstallRecorders() {
    GmDevKeyProcs* p = GmDevKeyGetProcs();
    p->gameMaster = [] { return s_gameMaster; };
    p->mapPointCount = [] { return s_mapPoints; };
    p->walkToMapPoint = [](uint32_t index) { s_calls.push_back("walk point " + N(index)); };
    p->walkToPointer = [] { s_calls.push_back("walk pointer"); };
    p->terrainDebug = [] { s_calls.push_back("terrain debug"); };
    p->propVisMode = [] { s_calls.push_back("prop display"); };
    p->screenEffect = [](uint32_t kind, float intensity) {
        s_calls.push_back("effect " + N(kind) + " " + N((uint32_t)intensity));
    };
    p->resyncAgents = [] { s_calls.push_back("resync"); };
    p->sendChat = [](const char16_t* command) { s_calls.push_back("chat " + Narrow(command)); };
    p->postChat = [](uint32_t kind, const char16_t* coded) {
        s_postedKind = kind;
        s_posted = coded;
        s_calls.push_back("line " + N(kind));
    };
    p->registerKey = [](uint32_t view, uint32_t key, uint32_t flags) {
        EXPECT_EQ(view, VIEW);
        s_calls.push_back("register " + N(key) + " " + N(flags));
    };
    p->unregisterKey = [](uint32_t, uint32_t key, uint32_t flags) {
        s_calls.push_back("unregister " + N(key) + " " + N(flags));
    };
    p->registerViewKeys = [](uint32_t) { s_calls.push_back("view keys"); };
    p->subscribe = [](uint32_t, uint32_t msgId, bool on) {
        s_calls.push_back((on ? "subscribe " : "unsubscribe ") + N(msgId - 0x10000000));
    };
    p->agentName = [](uint32_t agent) -> const char16_t* { return agent == 4 ? TextMakeCoded(1204) : nullptr; };
    p->skillName = [](uint32_t skill) -> uint32_t { return 5000 + skill; };
}

class GmViewDevKeysTest : public CtlTextTest {
public:
    void SetUp() override {
        CtlTextTest::SetUp();
        PrefResetForTests();
        PrefInitialize();
        GmDevKeyProcsReset();
        InstallRecorders();
        s_calls.clear();
        s_mapPoints = 3;
        s_gameMaster = true;
        s_posted.clear();
        GmViewSetStateBits(0, 0xFFFFFFFF);
        GmCamSetRequest(GM_CAM_MODE_FREE, 0);
    }
    void TearDown() override {
        GmDevKeyProcsReset();
        GmViewSetStateBits(0, 0xFFFFFFFF);
        GmCamSetRequest(GM_CAM_MODE_FREE, 0);
        MapSetPref(MAP_PREF_DISPLAY_MODE, 0);
        PrefResetForTests();
        CtlTextTest::TearDown();
    }
    static std::vector<std::string> Press(uint32_t key, uint32_t modifiers = 6, bool* taken = nullptr) {
        s_calls.clear();
        const bool took = GmViewDevKey(VIEW, key, modifiers);
        if (taken)
            *taken = took;
        return s_calls;
    }
};

using Calls = std::vector<std::string>;

TEST_F(GmViewDevKeysTest, OnlyModifiersSixActAndEachKeyAsksItsPartOfTheWorld) {
    const struct {
        uint32_t key, modifiers;
        bool taken;
        Calls calls;
    } cases[] = {
        {41, 6, true, {"chat /.write"}},
        {90, 6, true, {"chat /.hotkey 1 4"}},
        {41, 2, false, {}},
        {41, 4, false, {}},
        {41, 7, false, {}},
        {41, 0, false, {}},
        {27, 6, true, {"walk point 0"}},
        {26, 6, true, {"walk point 2"}},
        {38, 6, true, {"effect 0 1"}},
        {39, 6, true, {"terrain debug"}},
        {75, 6, true, {"prop display"}},
        {83, 6, true, {"resync"}},
        {84, 6, true, {"walk pointer"}},
        {84, 2, false, {}},
        {82, 6, true, {}},  // registered, does nothing
        {214, 6, false, {}}, // a player's key goes on to the view's rows
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(N(c.key) + " with " + N(c.modifiers));
        GmDevKeyProcsReset();
        InstallRecorders();
        bool taken = false;
        EXPECT_EQ(Press(c.key, c.modifiers, &taken), c.calls);
        EXPECT_EQ(taken, c.taken);
    }
}

TEST_F(GmViewDevKeysTest, RegistersEveryDeveloperKeyWithFlags41) {
    GmViewRegisterDevKeys(VIEW);
    Calls expected;
    for (uint32_t key : {65, 68, 69, 70, 75, 76, 79, 80, 82, 83, 84, 86, 90, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42,
                         26, 27})
        expected.push_back("register " + N(key) + " 41");
    EXPECT_EQ(s_calls, expected);
}

TEST_F(GmViewDevKeysTest, TheMapPointKeysStepThroughThePointsWrappingAtBothEnds) {
    const struct {
        const char* what;
        unsigned points;
        std::vector<uint32_t> keys;
        Calls walks;
    } cases[] = {
        {"forward wraps to the first", 3, {27, 27, 27, 27}, {"walk point 0", "walk point 1", "walk point 2", "walk point 0"}},
        {"backward from the first wraps to the last", 3, {27, 26, 26}, {"walk point 0", "walk point 2", "walk point 1"}},
        {"one point", 1, {26, 27}, {"walk point 0", "walk point 0"}},
        {"no points: nowhere to walk", 0, {26, 27}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        GmDevKeyProcsReset();
        InstallRecorders();
        s_mapPoints = c.points;
        Calls walks;
        for (uint32_t key : c.keys)
            for (const std::string& call : Press(key))
                walks.push_back(call);
        EXPECT_EQ(walks, c.walks);
    }
}

TEST_F(GmViewDevKeysTest, TheScreenEffectKeyStepsTheRowsThenFadesOutAndBeginsAgain) {
    Calls effects;
    for (int press = 0; press < 11; ++press)
        for (const std::string& call : Press(38))
            effects.push_back(call);
    EXPECT_EQ(effects, (Calls{"effect 0 1", "effect 1 1", "effect 2 1", "effect 3 1", "effect 4 1", "effect 5 1",
                              "effect 6 1", "effect 7 1", "effect 8 1", "effect 0 0", "effect 0 1"}));
}

TEST_F(GmViewDevKeysTest, HoldingKey68ShowsTheOtherDescriptionStyleUntilItsRelease) {
    for (uint32_t pref : {0u, 1u}) {
        SCOPED_TRACE(pref);
        PrefSetFlag(PREF_CONCISE, pref);
        LogCapture log;
        EXPECT_EQ(Press(68), (Calls{"unregister 68 41", "register 68 5"}));
        EXPECT_EQ(PrefGetFlag(PREF_CONCISE), pref ? 0u : 1u);
        EXPECT_TRUE(GmViewGetState() & GM_VIEW_CONCISE_TOGGLE);
        // The key repeats while held: it must not invert the preference back.
        EXPECT_EQ(Press(68), Calls{});
        EXPECT_EQ(PrefGetFlag(PREF_CONCISE), pref ? 0u : 1u);
        s_calls.clear();
        GmViewDevKeyRelease(VIEW, 68);
        EXPECT_EQ(s_calls, (Calls{"unregister 68 5", "register 68 41"}));
        EXPECT_EQ(PrefGetFlag(PREF_CONCISE), pref);
        EXPECT_FALSE(GmViewGetState() & GM_VIEW_CONCISE_TOGGLE);
        EXPECT_EQ(g_logged, (std::vector<std::string>{"Engaging quick-toggle of concise skill descriptions.",
                                                      "Disengaging quick-toggle of concise skill descriptions."}));
        // Another key's release, or a second release, leaves it alone.
        s_calls.clear();
        GmViewDevKeyRelease(VIEW, 68);
        GmViewDevKeyRelease(VIEW, 41);
        EXPECT_EQ(s_calls, Calls{});
        EXPECT_EQ(PrefGetFlag(PREF_CONCISE), pref);
    }
}

TEST_F(GmViewDevKeysTest, Key70TogglesTheFreeCameraAndRegistersTheViewsKeysAgain) {
    EXPECT_EQ(Press(70), Calls{"view keys"});
    EXPECT_EQ(GmCamGetRequest(GM_CAM_MODE_FREE), 1u);
    EXPECT_EQ(Press(70), Calls{"view keys"});
    EXPECT_EQ(GmCamGetRequest(GM_CAM_MODE_FREE), 0u);
}

TEST_F(GmViewDevKeysTest, Key76SubscribesAndUnsubscribesTheSkillUseReports) {
    EXPECT_EQ(Press(76), (Calls{"subscribe 35", "subscribe 36", "subscribe 37", "subscribe 38", "subscribe 39"}));
    EXPECT_TRUE(GmViewGetState() & GM_VIEW_SKILL_REPORTS);
    EXPECT_EQ(Press(76),
              (Calls{"unsubscribe 35", "unsubscribe 36", "unsubscribe 37", "unsubscribe 38", "unsubscribe 39"}));
    EXPECT_FALSE(GmViewGetState() & GM_VIEW_SKILL_REPORTS);
}

TEST_F(GmViewDevKeysTest, Key86TogglesTheMapDisplayPreference) {
    MapSetPref(MAP_PREF_DISPLAY_MODE, 0);
    Press(86);
    EXPECT_EQ(MapGetPref(MAP_PREF_DISPLAY_MODE), 1u);
    Press(86);
    EXPECT_EQ(MapGetPref(MAP_PREF_DISPLAY_MODE), 0u);
}

TEST_F(GmViewDevKeysTest, ASkillUseReportNamesTheAgentTheVerbAndTheSkillAsAChatLineOfKind5) {
    const struct {
        uint32_t msgId, agent;
        const char16_t* verb;
        uint32_t nameId; // the name's string id: the agent's, or 3 without one
    } cases[] = {
        {0x10000023, 4, u" canceled ", 1204},
        {0x10000024, 4, u" executed ", 1204},
        {0x10000025, 4, u" used ", 1204},
        {0x10000026, 4, u" was interrupted while using ", 1204},
        {0x10000027, 4, u" is warming up ", 1204},
        {0x10000025, 9, u" used ", 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Narrow(c.verb));
        s_posted.clear();
        const uint32_t record[2] = {c.agent, 17};
        GmViewSkillUseReport(c.msgId, record);
        const char16_t* expected =
            TextConcatCoded(TextConcatCoded(TextMakeCoded(c.nameId),
                                            TextMakeCodedParams(8, {TextParamText(PARAM_STR1, c.verb)})),
                            TextMakeCoded(5017));
        EXPECT_EQ(s_posted, std::u16string(expected));
        EXPECT_EQ(s_postedKind, 5u);
    }
}

TEST_F(GmViewDevKeysTest, AReportAfterTheRightsWereRevokedIsLoggedAndDropped) {
    s_gameMaster = false;
    LogCapture log;
    const uint32_t record[2] = {4, 17};
    GmViewSkillUseReport(0x10000024, record);
    EXPECT_EQ(s_calls, Calls{});
    ASSERT_EQ(g_logged.size(), 1u);
    EXPECT_NE(g_logged[0].find("no game master"), std::string::npos);
}

} // namespace GmViewDevKeysTestLocal
