// The interface's languages over a mission client of the test's own, the frames, the
// preferences and a registry sandbox: the permission rule by UI state, installed and
// login territory and game-master status; the default text language from the locale;
// what a change of the text language reaches, once; the alternates and their flag
// words; the reset after login; the string files and their downloads.
#include "Tests/Game/Mission/MissionCliTestSupport.h"

#include "Base/Os/Posix/Install/InInstall.h"
#include "Base/Os/Posix/OsReg.h"
#include "Base/Services/Url.h"
#include "Engine/Text/Text.h"
#include "Engine/Text/TextLocal.h"
#include "Game/Download/Download.h"
#include "Game/Ui/Ui.h"
#include "Tests/Base/Os/Posix/Install/InTestSupport.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace UiLanguageTestLocal {

using namespace MissionCliTestSupportLocal;

namespace {

uint32_t s_state = 10;          // what the Game frame would answer (10: no answer)
std::vector<FrameMsgLanguage> s_changes; // message 64 as the frames saw it

int32_t StateProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    if (hdr->msgId == UI_MSG_UI_GET_STATE && result && s_state != 10)
        *(uint32_t*)result = s_state;
    if (hdr->msgId == FRAME_MSG_LANGUAGE && msg)
        s_changes.push_back(*(const FrameMsgLanguage*)msg);
    return hdr->frameId ? FrameDefProc(hdr, msg, result) : 0;
}

class UiLanguageTest : public MissionCliTest {
protected:
    void SetUp() override {
        MissionCliTest::SetUp();
        if (HasFatalFailure())
            return;
        InstallResetForTests();
        InstallSetRegistryFolder(InTest::kStrings, InTest::kGuid);
        m_stateFrame = FrameCreate(0, 0, 0, StateProc, nullptr, nullptr);
        FrameSubscribe(m_stateFrame, UI_MSG_UI_GET_STATE);
        FrameSubscribe(m_stateFrame, FRAME_MSG_LANGUAGE);
        s_state = 10;
        s_changes.clear();
        setenv("LC_ALL", "en_US.UTF-8", 1);
        UiLanguageResetForTests(-1, -1);
    }
    void TearDown() override {
        UiLanguageResetForTests(0, 0);
        unsetenv("LC_ALL");
        InstallResetForTests();
        TextSetLanguage(0);
        MissionCliTest::TearDown();
    }
    // The situation of a row: UI state, installed territory, login territory, GM.
    void Situation(uint32_t state, int installed, int login, bool gameMaster) {
        s_state = state;
        // The installer's record of the territory, in the user's hive.
        HKEY key = OsRegCreateKey(OS_HKEY_CURRENT_USER, u"Software\\Tolhaven\\Veldrun", OS_KEY_WRITE);
        ASSERT_TRUE(key);
        OsRegWriteDword(key, u"Territory", (uint32_t)installed);
        OsRegCloseKey(key);
        ASSERT_EQ(InstallGetTerritory(), installed);
        GcAccountResetForTests();
        GcAccountLoginForTests(login);
        Ctx().playerFlags = gameMaster ? (uint32_t)PLAYER_FLAG_GAME_MASTER : 0u;
    }
    uint32_t m_stateFrame = 0;
};

constexpr int32_t kAccepted = -1;

TEST_F(UiLanguageTest, ThePermissionRule) {
    struct Case {
        uint32_t state;
        int installed, login;
        bool gameMaster;
        int32_t language;
        uint32_t use;
        int32_t result; // kAccepted or the reason
    };
    const Case cases[] = {
        // The languages of each use.
        {3, 0, 0, false, 7, 0, 2},
        {3, 0, 0, true, 7, 0, 2},
        {3, 0, 0, false, 6, 1, 2},
        {3, 0, 0, false, 2, 2, 2},
        {1, 0, 0, false, 7, 0, 2},
        // Before login (states 1 and 10) only the installed territory counts.
        {1, 0, 5, false, 6, 0, kAccepted},
        {10, 3, 5, false, 10, 0, kAccepted},
        {1, 5, 0, false, 0, 0, 0},
        {10, 6, 0, false, 3, 0, 0},
        {1, 5, 0, false, 7, 1, kAccepted},
        {10, 6, 0, false, 0, 1, kAccepted},
        {1, 5, 0, false, 2, 1, 0},
        {10, 5, 0, true, 2, 0, 0},
        // After login: a game master takes any language of the use.
        {3, 5, 5, true, 2, 0, kAccepted},
        {6, 0, 0, true, 6, 0, kAccepted},
        // The store refuses language 6 and those above 10.
        {6, 0, 0, false, 6, 0, 3},
        {6, 0, 0, false, 11, 0, 3},
        {6, 0, 0, false, 10, 0, kAccepted},
        {3, 0, 0, false, 6, 0, kAccepted},
        // Login in territories 5 and 6.
        {3, 0, 5, false, 0, 0, 4},
        {3, 0, 6, false, 0, 1, kAccepted},
        {3, 0, 5, false, 7, 1, kAccepted},
        {3, 0, 6, false, 2, 1, 4},
        {6, 0, 5, false, 3, 0, 4},
        // Elsewhere language 7 belongs to those territories.
        {3, 0, 1, false, 7, 1, 1},
        {3, 5, 2, false, 7, 1, 1},
        {3, 0, 1, false, 4, 1, kAccepted},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "state " << c.state << ", installed " << c.installed << ", login "
                                          << c.login << (c.gameMaster ? ", GM" : "") << ", language " << c.language
                                          << " for use " << c.use);
        Situation(c.state, c.installed, c.login, c.gameMaster);
        uint32_t reason = 99;
        const int allowed = UiLanguageCanSet(c.language, c.use, &reason);
        EXPECT_EQ(allowed, c.result == kAccepted ? 1 : 0);
        EXPECT_EQ(reason, c.result == kAccepted ? 0u : (uint32_t)c.result);
    }
}

TEST_F(UiLanguageTest, TheDefaultComesFromTheLocaleWhenTheRuleAllowsIt) {
    struct Case {
        const char* locale;
        uint32_t state;
        int installed, login;
        int32_t expected;
    };
    const Case cases[] = {
        {"fr_FR.UTF-8", 10, 0, 0, 2},  // accepted
        {"zh_CN.UTF-8", 3, 0, 1, 0},   // 7 refused outside 5 and 6: the first accepted
        {"de_DE.UTF-8", 10, 5, 0, 3},  // refused, and nothing else passes: the system's
        {"ja_JP.UTF-8", 3, 0, 0, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locale);
        setenv("LC_ALL", c.locale, 1);
        Situation(c.state, c.installed, c.login, false);
        EXPECT_EQ(UiLanguageGetDefault(), c.expected);
    }
}

TEST_F(UiLanguageTest, AChangeOfTheTextLanguageReachesEveryoneOnce) {
    Situation(3, 0, 0, false);
    Ctx().playerFlags = PLAYER_FLAG_CONNECTED;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        UiLanguageSet(3, 0);
        EXPECT_EQ(UiLanguageGetChosen(0), 3);
        EXPECT_EQ(PrefGetValue(PREF_VALUE_LANGUAGE), 3u);
        EXPECT_EQ(TextGetLanguage(), 3u);
        EXPECT_EQ(GcGetLanguage(), 3u);
        char url[URL_OPEN_CHARS], english[URL_OPEN_CHARS];
        UrlFormat(1, sizeof(url), url);
        UrlSetLanguage(0);
        UrlFormat(1, sizeof(english), english);
        UrlSetLanguage(3);
        EXPECT_STRNE(url, english) << "the URLs follow the language";
        ASSERT_EQ(SentIds(), std::vector<uint32_t>{147}) << "told to the game server once";
        EXPECT_EQ(s_sent[0].Word(1), 3u);
        ASSERT_EQ(s_changes.size(), 1u) << "the frames heard it once";
        EXPECT_EQ(s_changes[0].fontSet, 3u);
        EXPECT_EQ(s_changes[0].flag, 0u);
    }
    UiLanguageSet(1, 1);
    EXPECT_EQ(SentIds(), (std::vector<uint32_t>{147, 148}));
    EXPECT_EQ(PrefGetValue(PREF_VALUE_LANGUAGE_AUDIO), 1u);
}

TEST_F(UiLanguageTest, AlternatesOverrideTheChosenLanguageUntilTheyEnd) {
    Situation(3, 0, 0, false);
    setenv("LC_ALL", "de_DE.UTF-8", 1);
    UiLanguageSet(2, 0);
    s_changes.clear();

    // The primary differs from the current language: it is the one shown.
    UiLanguageSetAlternate(4, 0, 0);
    EXPECT_EQ(UiLanguageGet(0), 4);
    EXPECT_EQ(UiLanguageGetChosen(0), 2);
    EXPECT_EQ(TextGetLanguage(), 4u);
    ASSERT_EQ(s_changes.size(), 1u);
    EXPECT_EQ(s_changes[0].flag, 1u) << "flag word 2";
    // The primary is the current one: the alternate is shown.
    UiLanguageSetAlternate(4, 0, 0);
    EXPECT_EQ(UiLanguageGet(0), 0);
    // A refused alternate changes nothing.
    UiLanguageSetAlternate(7, 7, 0);
    EXPECT_EQ(UiLanguageGet(0), 0);
    UiLanguageEndAlternate();
    EXPECT_EQ(UiLanguageGet(0), 2);
    EXPECT_EQ(TextGetLanguage(), 2u);
    EXPECT_EQ(PrefGetValue(PREF_VALUE_LANGUAGE), 2u) << "alternates never reach the pref";

    // The alternate-language key: English from any other language, else the default.
    UiLanguageBeginAlternate();
    EXPECT_EQ(UiLanguageGet(0), 0);
    EXPECT_EQ(s_changes.back().fontSet, 0u);
    UiLanguageEndAlternate();
    UiLanguageSet(0, 0);
    UiLanguageBeginAlternate();
    EXPECT_EQ(UiLanguageGet(0), 3) << "the locale's German";
    UiLanguageEndAlternate();
    setenv("LC_ALL", "en_US.UTF-8", 1);
    const size_t before = s_changes.size();
    UiLanguageBeginAlternate();
    EXPECT_EQ(UiLanguageGet(0), 0);
    EXPECT_EQ(s_changes.size(), before) << "English and an English default: nothing happens";

    // Audio alternates.
    UiLanguageSet(1, 1);
    UiLanguageSetAlternate(3, 3, 1);
    EXPECT_EQ(UiLanguageGet(1), 3);
    EXPECT_EQ(TextGetLanguage(), 0u) << "audio alternates leave the text engine alone";
    UiLanguageEndAlternate();
    EXPECT_EQ(UiLanguageGet(1), 1);
    // A new choice clears the alternate.
    UiLanguageSetAlternate(3, 3, 1);
    UiLanguageSet(2, 1);
    EXPECT_EQ(UiLanguageGet(1), 2);
}

TEST_F(UiLanguageTest, TheResetAfterLoginInTerritory5StoresTheDefaultUntested) {
    setenv("LC_ALL", "fr_FR.UTF-8", 1);
    Situation(3, 5, 5, false);
    uint32_t reason = 0;
    EXPECT_EQ(UiLanguageCanSet(2, 0, &reason), 0) << "the rule refuses it";
    UiLanguageReset();
    EXPECT_EQ(UiLanguageGetChosen(0), 2);
    EXPECT_EQ(PrefGetValue(PREF_VALUE_LANGUAGE), 2u);
    EXPECT_EQ(UiLanguageGetChosen(1), 2) << "French has its own audio";
    EXPECT_EQ(PrefGetValue(PREF_VALUE_LANGUAGE_AUDIO), 2u);

    setenv("LC_ALL", "zh_TW.UTF-8", 1); // traditional Chinese: no audio of its own
    Situation(3, 0, 1, false);
    UiLanguageReset();
    EXPECT_EQ(UiLanguageGetChosen(0), 6);
    EXPECT_EQ(UiLanguageGetChosen(1), 0);
}

TEST_F(UiLanguageTest, BeforeLoginInTerritory5NoTextLanguageIsChosen) {
    Situation(10, 5, 0, false);
    TextSetLanguage(4);
    uint32_t reason = 0;
    for (int32_t language = 0; language <= 10; ++language)
        EXPECT_EQ(UiLanguageTrySet(language, 0, &reason), 0) << language;
    EXPECT_EQ(UiLanguageGetChosen(0), -1);
    EXPECT_EQ(TextGetLanguage(), 4u) << "the text engine keeps its own";
    EXPECT_EQ(UiLanguageTrySet(7, 1, &reason), 1) << "audio takes language 7";
}

TEST_F(UiLanguageTest, StringFilesAreRegisteredAndFetchedOneAtATime) {
    UiLanguageRegisterStringFiles();
    TextContext* context = TextGetContext();
    ASSERT_TRUE(context);
    EXPECT_EQ(context->m_cache.m_downloadFunc, &UiLanguageRequestStringFile);
    EXPECT_EQ(context->m_cache.m_stringsPerFile, 1024u);
    for (unsigned language = 0; language < TEXT_LANGUAGES; ++language) {
        const bool registered = language <= 10 || language == 17;
        EXPECT_EQ(context->m_cache.m_fileCount[language], registered ? 99u : 0u) << language;
    }
    DownloadResetForTests();
    DownloadSetMode(1); // requests gather into a batch
    UiLanguageRequestStringFile(4242);
    DownloadTestState state;
    DownloadGetTestState(&state);
    EXPECT_EQ(state.pendingIds, 1u);
    EXPECT_EQ(state.pendingFlags, 16u);
    DownloadResetForTests();
}

} // namespace

} // namespace UiLanguageTestLocal
