// ChSelFixture: the pre-game scene with the character select screen registered, over
// the network client's account data as a login leaves it (character records, unlock
// counts, paid renames used, the current character), the writer-made composite data of
// the character-model tests in the scene's archive, and the preferences. The Game frame
// keeps the scene's notifications and a copy of every play record (notification 12).
#pragma once

#include "Tests/Game/Ui/Char/UiChFixture.h"
#include "Tests/Game/Ui/Pregame/PgFixture.h"

#include "Base/Rtl/Log.h"
#include "Base/Services/Url.h"
#include "Engine/Frame/FrLocal.h"
#include "Game/Net/Cli/GcCli.h"
#include "Game/Net/Cli/GcLocal.h"
#include "Game/Pref/Pref.h"
#include "Game/Ui/Ui.h"
#include "Game/Ui/UiCardSelectLocal.h"
#include "Game/Ui/UiError.h"
#include "Tests/Game/Ui/Error/UiErrorShown.h"

#include <cmath>
#include <string>
#include <vector>

namespace {

// A character of the account: its name, flag word, summary blob and length word (-1:
// the blob's size) and play status.
struct ChChar {
    std::u16string name;
    std::vector<uint8_t> summary;
    uint32_t length = 0xFFFFFFFF;
    uint32_t flag = 0;
    uint32_t status = 0;
};

// The codec's summary blob of the words given (tag: a name for the reader).
inline std::vector<uint8_t> ChSummary(uint8_t tag, uint32_t pvp, std::vector<uint32_t> items = {},
                                      uint32_t chapter = 1, uint32_t appearance = UcAppearance(),
                                      uint32_t display = 1) {
    uint32_t words[CHAR_SUMMARY_WORDS] = {};
    words[CHAR_SUMMARY_WORD_APPEARANCE] = appearance;
    words[CHAR_SUMMARY_WORD_CHAPTER] = chapter;
    words[CHAR_SUMMARY_WORD_ITEM_COUNT] = (uint32_t)items.size();
    for (size_t i = 0; i < items.size(); ++i) {
        words[CHAR_SUMMARY_WORD_ITEM_IDS + i] = items[i];
        words[CHAR_SUMMARY_WORD_ITEM_COLORS + i] = 9;
    }
    words[CHAR_SUMMARY_WORD_LEVEL] = 20;
    words[CHAR_SUMMARY_WORD_PVP] = pvp;
    words[CHAR_SUMMARY_WORD_DISPLAY] = display;
    return UcSummaryBlob(words);
}

inline void ChPut32(uint8_t* p, uint32_t v) {
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
    p[2] = (uint8_t)(v >> 16);
    p[3] = (uint8_t)(v >> 24);
}

// A 132-byte record as the login reply gives it.
inline std::vector<uint8_t> ChRecord(const ChChar& c, uint8_t idByte = 0x40) {
    std::vector<uint8_t> r(132, 0);
    ChPut32(&r[0], c.flag);
    ChPut32(&r[4], c.length == 0xFFFFFFFF ? (uint32_t)c.summary.size() : c.length);
    for (unsigned i = 0; i < 16; ++i)
        r[8 + i] = (uint8_t)(idByte + i);
    for (size_t i = 0; i < c.name.size() && i < 20; ++i) {
        r[24 + 2 * i] = (uint8_t)c.name[i];
        r[25 + 2 * i] = (uint8_t)(c.name[i] >> 8);
    }
    for (size_t i = 0; i < c.summary.size() && i < 64; ++i)
        r[64 + i] = c.summary[i];
    ChPut32(&r[128], c.status);
    return r;
}

// A play record copied when the scene hands it up.
inline std::vector<std::vector<uint8_t>>& ChPlayRecords() {
    static std::vector<std::vector<uint8_t>> records;
    return records;
}

// The last address the interface was asked to open.
inline std::string& ChOpenedUrl() {
    static std::string url;
    return url;
}

// The log lines written while a test runs.
inline std::vector<std::u16string>& ChLogLines() {
    static std::vector<std::u16string> lines;
    return lines;
}

class ChSelTest : public PgTest {
protected:
    void SetUp() override {
        PgTest::SetUp();
        PrefResetForTests();
        PrefInitialize();
        GcAccountResetForTests();
        UiCharModelResetForTests();
        UiChSelectSeamsReset();
        UiChSelectGetSeams()->selectorProc = UiChSelectSeamSelectorProc; // the screen's own tests record
        UiErrorShownReset();
        ChOpenedUrl().clear();
        UrlSetLanguage(0); // as start-up sets it: the links format their addresses
        RandomSetSeeds(0x1234, 0x5678);
        ChPlayRecords().clear();
        UiCharSelectStartup();
        FrBehaviour game = Class(3).on;
        Class(3).on = [game](const FrameMsgHdr* hdr, void* msg, void* result) -> int32_t {
            if (hdr->msgId == UI_MSG_OPEN_URL && msg)
                ChOpenedUrl() = (const char*)msg;
            if (hdr->msgId == FRAME_MSG_NOTIFY && msg) {
                const FrameMsgNotify* notify = (const FrameMsgNotify*)msg;
                if (notify->childCode == UI_GAME_CHILD_PREGAME && notify->notifyId == 12 && notify->notifyData) {
                    const uint8_t* p = (const uint8_t*)notify->notifyData;
                    ChPlayRecords().emplace_back(p, p + sizeof(UiChPlayRecord));
                }
            }
            return game(hdr, msg, result);
        };
        StoreCharacterFiles();
        CpsDataLoad(CPS_DATA_FILE_ID);
        ChLogLines().clear();
        LogAddSink(&ChSelTest::Sink);
    }
    void TearDown() override {
        LogRemoveSink(&ChSelTest::Sink);
        if (m_game && FrameIsValid(m_game))
            FrameDestroy(m_game);
        m_game = 0;
        for (UiChModel* m : m_own)
            HandleObjectRelease(m);
        m_own.clear();
        CpsSetPlayerComposite(nullptr);
        CpsCacheClear();
        CpsDataLoad(0xFFFFFF);
        GcAccountResetForTests();
        UiCharModelResetForTests();
        UiChSelectSeamsReset();
        PrefResetForTests();
        PgTest::TearDown();
    }
    static void Sink(int, const char16_t* text) { ChLogLines().emplace_back(text); }

    // The composite data and the character's files; skipped ids stay out of the archive.
    void StoreCharacterFiles(const std::vector<uint32_t>& skipped = {}) {
        CArchiveBuilder files = UcArchive();
        files.AddFile(CPS_DATA_FILE_ID, 0, UcDataFile().Bytes());
        for (const ArchiveBuilderContent& content : files.m_contents) {
            if (std::find(skipped.begin(), skipped.end(), content.ids[0]) != skipped.end())
                continue;
            for (const ArchiveBuilderStream& stream : content.streams)
                if (stream.stream == 0)
                    m_archive->Write(content.ids[0],
                                     std::string(stream.stored.begin(), stream.stored.end() - stream.extraBytes));
        }
    }

    // The account as a login leaves it.
    void Account(const std::vector<ChChar>& chars, uint16_t slotUnlocks = 0, const char16_t* current = nullptr,
                 uint16_t renamesBought = 0, uint32_t renamesUsed = 0, uint32_t territory = 0) {
        for (const ChChar& c : chars) {
            uint8_t* r = GcAccountSummary(c.name.c_str(), true);
            ASSERT_TRUE(r);
            const std::vector<uint8_t> bytes = ChRecord(c, (uint8_t)(0x40 + 16 * (&c - chars.data())));
            std::copy(bytes.begin(), bytes.end(), r);
        }
        std::vector<uint8_t> table;
        auto unlock = [&](uint16_t key, uint16_t count) {
            if (!count)
                return;
            table.insert(table.end(), {(uint8_t)key, (uint8_t)(key >> 8), (uint8_t)count, (uint8_t)(count >> 8)});
        };
        unlock(1, slotUnlocks);
        unlock(89, renamesBought);
        GcLoginData login = {};
        login.accountName = u"player@example.invalid";
        login.characterName = current ? current : u"";
        login.territory = territory;
        login.counterE = renamesUsed;
        login.unlockTable = table.data();
        login.unlockBytes = (unsigned)table.size();
        GcAccountStoreLogin(login);
        if (!current)
            GcAccountSetCharacter(u"", nullptr);
    }

    uint32_t Select() const { return FrameGetChild(m_scene, UI_PREGAME_CHILD_SELECT); }
    uint32_t SelChild(int32_t code) const { return FrameGetChild(Select(), code); }
    // A child of the select screen tells it something, as the child would.
    void SelNotify(int32_t code, uint32_t id, void* data = nullptr) {
        const uint32_t child = SelChild(code);
        ASSERT_TRUE(child) << "select child " << code;
        FrameNotifyParent(child, id, data, nullptr);
    }
    // A click (doubleClick: the press of a double click) on card i of a carousel where
    // the carousel shows it now, injected into the game window. Not into m_window: in
    // this fixture that names the preview fixture's frame, and a press posted there
    // reaches no frame at all.
    void ClickCard(uint32_t carousel, unsigned i, bool doubleClick = false) {
        CUiCardSelect* c = UiCardSelectFind(carousel);
        ASSERT_TRUE(c && i < c->m_cards.Count()) << "card " << i;
        const float t = c->CardPosition(i);
        ASSERT_TRUE(t >= 0 && t <= 1) << "card " << i << " stands off the path";
        MathVec3 p, tangent;
        UiCardSelectSamplePath(c->m_path, t, &p, &tangent);
        const float aspect = c->m_frameSize.x / c->m_frameSize.y;
        const float half = tanf(c->m_fov / 2) * (p.z - UI_CARD_SELECT_EYE_Z);
        const float nx = p.x / half, ny = p.y / (half / aspect);
        const FrameRect r = FrameGetFrameRect(carousel);
        int x = 0, y = 0;
        Pixel(r.left + (nx + 1) / 2 * (r.right - r.left), r.bottom + (ny + 1) / 2 * (r.top - r.bottom), &x, &y);
        PlatWindowInjectMouseMove(GameWindow(), x, y);
        PlatWindowInjectButton(GameWindow(), 0, true, doubleClick, x, y);
        PlatWindowInjectButton(GameWindow(), 0, false, false, x, y);
        Step();
    }
    // A network notice to the subscribed frames.
    void Notice(uint32_t code, const std::vector<uint8_t>& payload) {
        FrameMsgServer server = {code, 0, (uint32_t)payload.size(), payload.data()};
        FrameBroadcastInternal(FRAME_MSG_SERVER, &server, nullptr); // as a posted message arrives
    }
    static std::vector<uint8_t> Result(uint32_t result, const std::u16string& name = u"") {
        std::vector<uint8_t> p(4 + 40, 0);
        ChPut32(&p[0], result);
        for (size_t i = 0; i < name.size() && i < 20; ++i) {
            p[4 + 2 * i] = (uint8_t)name[i];
            p[5 + 2 * i] = (uint8_t)(name[i] >> 8);
        }
        return p;
    }
    // The names of the scene's slots in order ("-" for an empty one).
    std::vector<std::u16string> SlotNames() const {
        std::vector<std::u16string> names;
        for (unsigned i = 0; i < UiPregameSlotCount(); ++i) {
            const UiPregameSlot* slot = UiPregameSlotGet(i);
            std::u16string name(slot->name, std::find(slot->name, slot->name + 20, u'\0'));
            names.push_back(slot->model ? name : u"-");
        }
        return names;
    }
    std::string SeamLog() const { return UiChSelectSeamLog(); }
    std::vector<uint32_t> NoticeIds() const {
        std::vector<uint32_t> ids;
        for (const PgNotice& n : s_notices)
            ids.push_back(n.id);
        return ids;
    }

    std::vector<UiChModel*> m_own;
};

} // namespace
