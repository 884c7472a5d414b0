// CrFixture: character creation over the select screen's fixture (the pre-game scene
// under a "Game" frame, the account's character records, the preferences): a composite
// data file with faces and hair styles for a few races and professions, the records of
// the game messages the creation sends (95, 131 and 138, as the client modules pass
// them to their send observers), the play requests, the equipment the item client
// would answer, and the notifications the creation frame gives the Game frame.
#pragma once

#include "Tests/Game/Ui/Char/Select/ChSelFixture.h"

#include "Base/Rtl/Random.h"
#include "Engine/Controls/Ctl.h"
#include "Game/Char/Cli/CharCli.h"
#include "Game/Item/Cli/ItemCli.h"
#include "Game/Mission/Cli/MissionCli.h"
#include "Game/Ui/Game/CharCreate/CharCreate.h"
#include "Game/Ui/Controls/UiNameCreator.h"
#include "Game/Ui/UiIcon.h"
#include "Tests/Fixtures/CompositeDataWriter.h"
#include "Tests/Fixtures/StringFileWriter.h"
#include "Tests/Fixtures/UiMsgRecorder.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Composite ids of the parts the data file lists.
constexpr uint16_t kCrFirstPart = 10;

// The parts: faces (kind 11 for sex 0, 10 for sex 1) and hair styles (13 and 12) of
// profession 1 in races 0 and 1 and of profession 9 in race 2; profession 2 has faces
// but no hair style anywhere, so its words are 0. Every part can be drawn: the
// character-model fixture's file (UcDataFile, whose pieces and textures the select
// screen's fixture stores) gives each of these races and professions its skeleton, as
// the dolls' skeleton (type 1) and the pre-game model's (type 2), and its four body
// parts; faces and hair styles are its face and hair pieces. Every file a part names is
// named for both sexes.
inline CpsWriterFile CrDataFile() {
    CpsWriterFile f = UcDataFile();
    const auto model = f.tables[0][kUcProfession];
    f.tables.resize(3);
    const struct {
        unsigned race, profession;
    } looks[] = {{0, 1}, {1, 1}, {2, 9}, {0, 2}};
    for (const auto& look : looks) {
        auto& lists = f.tables[look.race][look.profession];
        lists[1] = model[2];
        for (unsigned kind : {2u, 3u, 4u, 5u, 6u})
            lists[kind] = model[kind];
        for (unsigned kind : {10u, 11u, 12u, 13u})
            lists[kind].clear();
    }
    uint16_t next = kCrFirstPart;
    auto list = [&](unsigned race, unsigned profession, unsigned kind, unsigned count) {
        auto& ids = f.tables[race][profession][kind];
        for (unsigned i = 0; i < count; ++i) {
            ids.push_back(next);
            const uint16_t piece = kind == 10 || kind == 11 ? UC_FACE : UC_HAIR;
            f.records.resize(std::max<size_t>(f.records.size(), next + 1u));
            f.records[next] = f.records[piece];
            f.records[next].type = kind;
            f.records[next].profession = profession;
            ++next;
        }
    };
    list(0, 1, 11, 3);
    list(0, 1, 10, 2);
    list(0, 1, 13, 4);
    list(0, 1, 12, 2);
    list(1, 1, 11, 2);
    list(1, 1, 10, 2);
    list(1, 1, 13, 3);
    list(1, 1, 12, 3);
    list(2, 9, 11, 2);
    list(2, 9, 10, 2);
    list(2, 9, 13, 2);
    list(2, 9, 12, 2);
    list(0, 2, 11, 2);
    list(0, 2, 10, 2);
    for (CpsWriterRecord& record : f.records) {
        const std::map<unsigned, uint32_t> male = record.files;
        for (const auto& file : male)
            if (file.first < CPS_FILE_BASE_FEMALE)
                record.files[file.first + CPS_FILE_BASE_FEMALE] = file.second;
    }
    return f;
}

// The creation's texts: the pickers' labels, the body-scale and colour pages' labels,
// the helm box, the name page's caption, the download caption, the step titles and the
// buttons. They are the strings of a language of their own (the made-up set of the
// text fixture holds language 0), in files of the fixture's size; every other string up
// to the last is empty.
constexpr unsigned kCrLanguage = 17;
constexpr uint32_t kCrStringFiles = 0x7400;
inline StringFileSet CrStrings() {
    StringFileSet set;
    set.stringsPerFile = STRING_TEST_PER_FILE;
    const std::pair<uint32_t, const char16_t*> texts[] = {
        {27, u"Back"},         {28, u"Next"},        {346, u"Looks"},      {347, u"Height"},
        {348, u"Campaign"},    {349, u"Profession"}, {350, u"Name"},       {351, u"Sex"},
        {359, u"Name"},        {385, u"Head"},       {386, u"Torso"},      {387, u"Legs"},
        {388, u"Hands"},       {389, u"Feet"},       {409, u"Show helm"},  {415, u"Hair style"},
        {416, u"Hair colour"}, {417, u"Skin"},       {418, u"Height"},     {419, u"Face"},
        {447, u"Create"},      {684, u"Loading"},
    };
    uint32_t last = 0;
    for (const auto& text : texts) {
        set.records[text.first] = StringRecordPlain(text.second);
        last = std::max(last, text.first);
    }
    for (uint32_t k = 0; k <= last / set.stringsPerFile; ++k)
        set.fileIds.push_back(kCrStringFiles + k);
    return set;
}

// One line per game message the creation sent, in order ("95 1 4", "131 4 9",
// "138 Bea 0x00012345 0").
inline std::vector<std::string>& CrSent() {
    static std::vector<std::string> lines;
    return lines;
}
inline void CrObserve(uint32_t bytes, const void* record) {
    const uint32_t* w = (const uint32_t*)record;
    char line[128];
    if (bytes >= 4 && w[0] == 138 && bytes >= 4 + 40 + 8) {
        const char16_t* name = (const char16_t*)((const uint8_t*)record + 4);
        std::string n;
        for (unsigned i = 0; i < 20 && name[i]; ++i)
            n += (char)name[i];
        uint32_t appearance[2];
        memcpy(appearance, (const uint8_t*)record + 44, 8);
        snprintf(line, sizeof(line), "138 %s 0x%08x %u", n.c_str(), appearance[0], appearance[1]);
    } else if (bytes >= 12 && (w[0] == 95 || w[0] == 131)) {
        snprintf(line, sizeof(line), "%u %u %u", w[0], w[1], w[2]);
    } else {
        snprintf(line, sizeof(line), "%u", bytes >= 4 ? w[0] : 0);
    }
    CrSent().push_back(line);
}
inline std::vector<std::string> CrSentOf(uint32_t id) {
    std::vector<std::string> out;
    const std::string prefix = std::to_string(id) + " ";
    for (const std::string& s : CrSent())
        if (s.rfind(prefix, 0) == 0)
            out.push_back(s);
    return out;
}

// The play requests the frame sent (names).
inline std::vector<std::u16string>& CrPlays() {
    static std::vector<std::u16string> names;
    return names;
}

// The equipment the item client answers: equip slot -> item, item -> equip slot.
struct CrEquipment {
    bool ready = true;
    std::map<uint32_t, uint32_t> bySlot;
    std::map<uint32_t, uint32_t> slotOf;
};
inline CrEquipment& CrItems() {
    static CrEquipment e;
    return e;
}
inline const CrContextItemProcs* CrTestItemProcs() {
    static const CrContextItemProcs procs = {
        [] { return CrItems().ready; },
        [](uint32_t equip) -> uint32_t {
            auto it = CrItems().bySlot.find(equip);
            return it == CrItems().bySlot.end() ? 0 : it->second;
        },
        [](uint32_t item) -> uint32_t {
            auto it = CrItems().slotOf.find(item);
            return it == CrItems().slotOf.end() ? 9 : it->second;
        },
    };
    return &procs;
}

// A notification the creation frame gave the Game frame, with its record when it has one.
struct CrNotice {
    uint32_t id;
    std::vector<uint8_t> record;
};
inline std::vector<CrNotice>& CrNotices() {
    static std::vector<CrNotice> notices;
    return notices;
}

// Where the creation frame's children sit, the same in every state's form: the step
// bar and the title at the top, the pages in the middle, the buttons in the lower
// corners (on a screen of any size).
inline void CrForms() {
    const int32_t top = FRAME_FORM_TOP, lowLeft = FRAME_FORM_LEFT | FRAME_FORM_BOTTOM,
                  lowRight = (int32_t)(FRAME_FORM_RIGHT | FRAME_FORM_BOTTOM);
    const FrameFormControl controls[] = {
        {CR_CHILD_APPEARANCE, 10, 90, 480, 320, 0, 0, 0},
        {CR_CHILD_BODY_SCALE, 10, 90, 140, 260, 0, 0, 0},
        {CR_CHILD_CAMERA_HELP, 10, 250, 120, 150, 0, 0, 0},
        {CR_CHILD_CHAPTER, 50, 90, 400, 320, 0, 0, 0},
        {CR_CHILD_DOLL, 170, 90, 160, 300, 0, 0, 0},
        {CR_CHILD_ITEM_COLOR, 350, 90, 140, 260, 0, 0, 0},
        {CR_CHILD_NAME, 170, 400, 160, 30, 0, 0, 0},
        {CR_CHILD_PROFESSION, 50, 90, 400, 320, 0, 0, 0},
        {CR_CHILD_SEX, 50, 90, 400, 320, 0, 0, 0},
        {CR_CHILD_STATE, 10, 8, 480, 40, top, 0, 0},
        {CR_CHILD_STATE_CANCEL, 10, 450, 90, 36, lowLeft, 0, 0},
        {CR_CHILD_STATE_CREATE, 400, 450, 90, 36, lowRight, 0, 0},
        {CR_CHILD_STATE_NEXT, 400, 450, 90, 36, lowRight, 0, 0},
        {CR_CHILD_STATE_PREV, 10, 450, 90, 36, lowLeft, 0, 0},
        {CR_CHILD_STATE_TITLE, 150, 52, 200, 30, top, 0, 0},
    };
    std::vector<FrameFormControl> c(std::begin(controls), std::end(controls));
    for (FrameFormControl& control : c)
        control.flags |= (int32_t)FRAME_FORM_CHILD_CODE;
    for (const char16_t* form :
         {u"CharCreate-StateChapterSelection", u"CharCreate-StateProfession", u"CharCreate-StateSex",
          u"CharCreate-StateAppearance", u"CharCreate-StateBody", u"CharCreate-StateName"})
        FrameFormCreate(0, form, FrameFormDims{500, 500}, (unsigned)c.size(), c.data());
    const int32_t kept = (int32_t)(FRAME_FORM_CHILD_CODE | FRAME_FORM_LEFT | FRAME_FORM_TOP);
    const FrameFormControl help[] = {
        {0, 5, 5, 110, 16, kept, 0, 0},
        {1, 28, 20, 64, 128, kept, 0, 0},
    };
    FrameFormCreate(0, u"CharCreate-CameraHelp", FrameFormDims{120, 150}, 2, help);
}

// The camera stages the scene was sent (message 81), kept by a class over the scene.
inline std::vector<uint32_t>& CrStages() {
    static std::vector<uint32_t> stages;
    return stages;
}
// The creation slot the scene answers (message 77) when a test sets one (-1: the scene's).
inline int32_t& CrCreationSlot() {
    static int32_t slot = -1;
    return slot;
}
inline int32_t CrStageRecorder(const FrameMsgHdr* hdr, void* msg, void* result) {
    if (hdr->frameId && hdr->msgId == CR_SCENE_MSG_CAMERA)
        CrStages().push_back((uint32_t)(uintptr_t)msg);
    if (hdr->frameId && hdr->msgId == CR_SCENE_MSG_CREATION_SLOT && CrCreationSlot() >= 0 && result) {
        *(int32_t*)result = CrCreationSlot();
        return 1;
    }
    return FrameDefProc(hdr, msg, result);
}

class CrTest : public ChSelTest {
protected:
    void SetUp() override {
        ChSelTest::SetUp();
        m_archive->Write(CPS_DATA_FILE_ID, [] {
            const std::vector<uint8_t> bytes = CrDataFile().Bytes();
            return std::string(bytes.begin(), bytes.end());
        }());
        CpsDataLoad(CPS_DATA_FILE_ID);
        // The creation's texts, in their language.
        const StringFileSet strings = CrStrings();
        for (unsigned k = 0; k < strings.fileIds.size(); ++k) {
            const StringBytes bytes = strings.File(k);
            m_archive->Write(strings.fileIds[k], std::string(bytes.begin(), bytes.end()));
        }
        const std::vector<std::u16string> stringPaths = strings.Paths();
        std::vector<const char16_t*> stringPointers;
        for (const std::u16string& path : stringPaths)
            stringPointers.push_back(path.c_str());
        TextSetLanguageFiles(kCrLanguage, (unsigned)stringPointers.size(), stringPointers.data());
        TextSetLanguage(kCrLanguage);
        CrSent().clear();
        CrPlays().clear();
        CrItems() = CrEquipment{};
        CrNotices().clear();
        CrStages().clear(); // a test that subclasses the scene itself records from its start
        CrCreationSlot() = -1;
        UiIconReleaseAll(); // a test that ended early may have left the overlays loaded
        CharCliStandInReset();
        CharCliSetSendObserver(CrObserve);
        ItemCliSetSendObserver(CrObserve);
        MissionCliSetSendObserver(CrObserve);
        CrContextSetItemProcs(CrTestItemProcs());
        CharCreateSetPlayProc([](const char16_t* name) { CrPlays().push_back(name); });
        RandomSetSeeds(0x1234, 0x5678);
        FrBehaviour game = Class(3).on;
        Class(3).on = [game](const FrameMsgHdr* hdr, void* msg, void* result) -> int32_t {
            if (hdr->msgId == FRAME_MSG_NOTIFY && msg) {
                const FrameMsgNotify* notify = (const FrameMsgNotify*)msg;
                if (notify->childCode == UI_GAME_CHILD_CHAR_CREATE && notify->notifyId >= FRAME_NOTIFY_EX) {
                    CrNotice n = {notify->notifyId, {}};
                    if (notify->notifyId == CR_NOTIFY_PLAY && notify->notifyData) {
                        const uint8_t* p = (const uint8_t*)notify->notifyData;
                        n.record.assign(p, p + sizeof(CharCreateRecord));
                    }
                    CrNotices().push_back(n);
                }
            }
            return game(hdr, msg, result);
        };
    }
    void TearDown() override {
        if (m_create && FrameIsValid(m_create))
            FrameDestroy(m_create);
        m_create = 0;
        for (CrContext* c : m_contexts)
            CrContextDestroy(c);
        m_contexts.clear();
        CharCliSetSendObserver(nullptr);
        ItemCliSetSendObserver(nullptr);
        MissionCliSetSendObserver(nullptr);
        CrContextSetItemProcs(nullptr);
        CharCreateSetPlayProc(nullptr);
        CharCliStandInReset();
        TextSetLanguage(0);
        ChSelTest::TearDown();
    }

    // A context of its own (no frame), created now.
    CrContext* Context() {
        CrContext* c = CrContextCreate(m_scene);
        m_contexts.push_back(c);
        return c;
    }

    // The creation frame as the Game frame makes it: the scene begins the creation
    // (message 71) and the frame comes as child 3 with {PvP flag, scene}.
    uint32_t CreateFrame(bool pvp = false) {
        if (!m_scene) {
            CreateScene(nullptr);
            FrameSubclass(m_scene, CrStageRecorder, 0);
        }
        // The Game frame hid the scene's screen when the player chose to create.
        for (int32_t code : {UI_PREGAME_CHILD_LOGIN, UI_PREGAME_CHILD_SELECT, UI_PREGAME_CHILD_CHOOSER})
            if (const uint32_t screen = FrameGetChild(m_scene, code))
                FrameShow(screen, 0);
        CrForms();
        CrStages().clear();
        FrameSendMessage(m_scene, 71, nullptr, nullptr);
        CharCreateArg arg = {pvp ? 1u : 0u, m_scene};
        m_create = FrameCreate(m_game, FRAME_STYLE_FILL_PARENT, UI_GAME_CHILD_CHAR_CREATE, CharCreateProc, &arg,
                               u"CharCreate");
        FrameSetDepthLayer(m_create, 1);
        FrameLayoutPass();
        AnswerProfession();
        return m_create;
    }
    // The game server answers the profession request in flight (the chapter page asks for
    // one when it chooses its first chapter) with the profession the request named.
    void AnswerProfession() {
        CrContext* c = FrameContext();
        const std::vector<std::string> sent = CrSentOf(95);
        if (!c || !c->m_netRequestPending || sent.empty())
            return;
        unsigned id = 0, chapter = 0, profession = 0;
        if (sscanf(sent.back().c_str(), "%u %u %u", &id, &chapter, &profession) != 3)
            return;
        const uint32_t answer[3] = {CharCliGetPlayerAgent(), profession, 0};
        FrameBroadcastMessage(UI_MSG_CR_PROFESSIONS_CHANGED, answer, nullptr);
    }
    CrContext* FrameContext() const { return CharCreateGetContext(m_create); }
    // Enters a name into the name page's entry as the player's typing would (the entry
    // tells the page that its text changed).
    void CrTypeName(const char16_t* name) {
        const uint32_t page = CrChild(CR_CHILD_NAME);
        ASSERT_TRUE(page) << "the name page";
        const uint32_t entry = FrameGetChild(page, 1);
        ASSERT_TRUE(entry) << "the name entry";
        const uint32_t edit = FrameGetChild(entry, UI_NAME_CREATOR_CHILD_EDIT);
        ASSERT_TRUE(edit) << "the name entry's edit box";
        CtlEditSetText(edit, name);
        FrameNotifyParent(edit, CTL_EDIT_NOTIFY_CHANGE, nullptr, nullptr);
    }
    uint32_t CrChild(int32_t code) const { return FrameGetChild(m_create, code); }
    // A child tells the frame something, as the child would.
    void CrNotify(int32_t code, uint32_t id) {
        const uint32_t child = CrChild(code);
        ASSERT_TRUE(child) << "creation child " << code;
        FrameNotifyParent(child, id, nullptr, nullptr);
    }
    // The codes of the children shown now.
    std::vector<int32_t> Shown() const {
        std::vector<int32_t> codes;
        for (int32_t code = 0; code < CR_CHILDREN; ++code)
            if (const uint32_t child = CrChild(code); child && FrameIsShown(child))
                codes.push_back(code);
        return codes;
    }

    // The server created the character.
    void Created(const std::u16string& name, uint32_t summaryBytes, const std::vector<uint8_t>& summary,
                 uint32_t value = 0x77) {
        char16_t n[20] = {};
        for (size_t i = 0; i < name.size() && i < 20; ++i)
            n[i] = name[i];
        CrMsgCharacterCreated msg = {{0x11, 0x22, 0x33, 0x44}, n, value, summaryBytes, summary.data()};
        FrameBroadcastMessage(UI_MSG_CHARACTER_CREATED, &msg, nullptr);
    }
    void Refused(uint32_t code) {
        const uint32_t record[1] = {code};
        FrameBroadcastMessage(UI_MSG_CHARACTER_NAME_REFUSED, record, nullptr);
    }
    static std::u16string Pref(unsigned id) {
        const char16_t* s = PrefGetString(id);
        return s ? s : u"";
    }

    uint32_t m_create = 0;
    std::vector<CrContext*> m_contexts;
};

} // namespace
