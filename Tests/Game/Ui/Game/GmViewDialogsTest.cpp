// The game view's floating window registry over the real view with placeholder windows:
// showing raises or rebuilds, closing forgets the open bit, shared and hidden places,
// the form's width for windows that do not stretch, titles and key labels (also after
// the key table changes), the reopening at map entry, the places remembered when the
// user moves a window, every UI message that opens a window, trade and the merchant
// windows (the vendor window itself with stand-in pages), and the guards on rows and
// template indexes only our own code passes.
#include "Tests/Engine/Controls/CtlTextFixture.h"
#include "Tests/Game/Ui/Game/GmViewClients.h"

#include "Base/Rtl/File.h"
#include "Base/Rtl/Prop.h"
#include "Base/Services/Url.h"
#include "Engine/Frame/FrLocal.h"
#include "Engine/Sound/Sound.h"
#include "Engine/Text/Text.h"
#include "Game/Char/Cli/CharCli.h"
#include "Game/Char/Cli/CharCliLocal.h"
#include "Game/Const/ConstMission.h"
#include "Game/Const/Programmer/ConstKey.h"
#include "Game/Item/Cli/ItemCli.h"
#include "Game/Item/Cli/ItemCliLocal.h"
#include "Game/Mission/Cli/MissionCliLocal.h"
#include "Game/Party/Cli/PartyCli.h"
#include "Game/Party/Cli/PartyCliLocal.h"
#include "Game/Pref/Pref.h"
#include "Game/Ui/Controls/UiCtlDlg.h"
#include "Game/Ui/Game/GmApi.h"
#include "Game/Ui/Game/GmOwnerSeams.h"
#include "Game/Ui/Game/GmViewSeams.h"
#include "Tests/Fixtures/GmPlaceholderFrames.h"
#include "Tests/Support/LogCapture.h"
#include "Tests/Support/TestSupport.h"
#include "Tests/Game/Ui/Game/Vendor/VnTestPages.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace GmViewDialogsTestLocal {

// Both are indexes into s_rows. Join picks one of them, so a test sets the flags or map type of
// the current outpost through s_rows[OUTPOST_MISSION].
constexpr uint32_t OUTPOST_MISSION = 200, EXPLORABLE_MISSION = 201;
// The stubs in SetUp tie these together: player 9 has agent 90, agent 90 has a name, and 50 is the
// agent the local user controls. HeroWorld makes 50 the owner of pet 71.
constexpr uint32_t OTHER_PLAYER = 9, OTHER_AGENT = 90, CONTROLLED = 50;

// Cleared in SetUp, but not between the cases of one test. A case that depends on a row's flags or
// map type has to write them itself, even when it wants zero.
ConstMissionClientData s_rows[MISSIONS];
// Static, because its address is handed to GmApiSetSources and must stay good until TearDown puts
// null back.
GmApiSources s_sources;
// Start-menu items the fixture reports as not offered. Left empty, it means every item is offered.
std::set<uint32_t> s_unavailableItems;

// A pet commander window that answers which pet it shows (its create record's first word).
int32_t PetWindowProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    // The create message carries a pointer to the create value, hence the double indirection. A
    // window opened without a value has a null record and keeps its user value as it was. With the
    // record {70, 0} the window remembers 70.
    if (hdr->frameId && hdr->msgId == FRAME_MSG_CREATE && msg)
        if (const uint32_t* record = *(const uint32_t* const*)msg)
            FrameSetUserValue(hdr->frameId, record[0]);
    // Message 70 answers through the result pointer, so a sender without one gets no answer. In
    // the case that closes a window by pet 70, rows 33 and 30 answer 70 and 71, which is what
    // tells them apart.
    if (hdr->frameId && hdr->msgId == 70 && result)
        *(uint32_t*)result = FrameGetUserValue(hdr->frameId);
    // The message goes on to the placeholder even when it was handled above, so create words and
    // received messages are recorded for this window too.
    return GmPlaceholderFrames::Proc(hdr, msg, result);
}

// A window that names itself.
int32_t OwnTitleProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    // The title is set during creation, before the opening call returns. A row whose title id is
    // 100298 leaves it alone, while another row replaces it. The title test needs one window of
    // each sort, so both use this procedure.
    if (hdr->frameId && hdr->msgId == FRAME_MSG_CREATE)
        FrameSetTitle(hdr->frameId, TextMakeCoded(STR_PLAIN));
    return GmPlaceholderFrames::Proc(hdr, msg, result);
}

// Stands in for the view's choice of window procedure. The placeholder's own ChildProc is called
// for its side effect and its return value is dropped. The name then decides: names starting with
// PetCommander answer message 70, Inventory and Attributes title themselves, and the rest are
// plain placeholders.
FrameProc ChildProc(const char16_t* name, int32_t code) {
    GmPlaceholderFrames::ChildProc(name, code);
    // A string cannot be built from a null pointer, so a child without a name is given an empty
    // one and ends up as a plain placeholder.
    const std::u16string n = name ? name : u"";
    // Searching backwards from position 0 can match only at the start, so this is a prefix test,
    // and pet windows with different endings all pass it.
    if (n.rfind(u"PetCommander", 0) == 0)
        return PetWindowProc;
    if (n == u"Inventory" || n == u"Attributes")
        return OwnTitleProc;
    return GmPlaceholderFrames::Proc;
}

class GmViewDialogsTest : public CtlTextTest {
public:
    // The base fixture comes first, since the rest needs its frames and texts. The seams are reset
    // before the child procedure is installed, because a later reset would take it out again.
    void SetUp() override {
        CtlTextTest::SetUp();
        m_clients.Begin();
        GmPlaceholderFrames::Reset();
        // How many words of the create value a placeholder copies. With 2, a record {5, 6} is
        // remembered as exactly those words. The value is global and one test case raises it, so
        // it is set afresh here.
        GmPlaceholderFrames::s_createWords = 2;
        // The program sets the address language at start; the help guide's window, a real
        // floating row, builds its search address when it opens.
        UrlSetLanguage(0);
        GmViewSeamsReset();
        GmViewGetSeams()->childProc = ChildProc;
        memset(s_rows, 0, sizeof(s_rows));
        // Starts from a copy of the current sources, so the functions not replaced below keep
        // working.
        s_sources = *GmApiGetSources();
        // The index is not checked, so a test may use only mission ids below MISSIONS.
        s_sources.mission = [](unsigned index) -> const ConstMissionClientData* { return &s_rows[index]; };
        // Zero means that the player has no agent here. The trade test uses player 4 for this.
        s_sources.playerAgent = [](uint32_t player) -> uint32_t { return player == OTHER_PLAYER ? OTHER_AGENT : 0; };
        s_sources.playerName = [](uint32_t) -> const char16_t* { return nullptr; };
        s_sources.controlledAgent = [] { return CONTROLLED; };
        // Agents other than 90 have no name. The merchant test relies on this for agent 91, whose
        // window must fall back to text 3.
        s_sources.agentName = [](uint32_t agent) -> const char16_t* {
            return agent == OTHER_AGENT ? TextMakeCoded(STR_PLAIN + 1) : nullptr;
        };
        GmApiSetSources(&s_sources);
        s_unavailableItems.clear();
        // The set is read at each call, so a test can change s_unavailableItems between cases
        // without installing the answer again.
        GmStartMenuItemSetAnswer([](uint32_t item) { return !s_unavailableItems.count(item); });
    }
    // The view goes first, while the seams, sources and clients it may use are still in place.
    // Many tests destroy the view themselves and leave a stale id in m_view, so the id is checked
    // for validity rather than for zero. The key table is global and has to be put back for the
    // next test.
    void TearDown() override {
        if (FrameIsValid(m_view))
            FrameDestroy(m_view);
        FrameKeyResetRemapTable();
        GmStartMenuItemSetAnswer(nullptr);
        GmApiSetSources(nullptr);
        GmViewSeamsReset();
        m_clients.End();
        CtlTextTest::TearDown();
    }
    // Writes the mission client's state directly instead of going through a real join. The value 1
    // serves as a map that is not an outpost, and missionId selects the matching row of s_rows.
    static void Join(bool outpost) {
        MissionCliContext* c = MissionCliGetContext();
        c->playerFlags = 0;
        c->playerId = 3;
        c->map = outpost ? (uint32_t)MISSION_MAP_OUTPOST : 1u;
        c->missionId = outpost ? OUTPOST_MISSION : EXPLORABLE_MISSION;
    }
    // The map state must be set before the view is created, because creation is when remembered
    // windows reopen. The layout pass gives the frames real rectangles. m_view is overwritten
    // without destroying an earlier view, so a loop has to destroy its view before calling this
    // again.
    void MakeView(bool outpost = true) {
        Join(outpost);
        m_view = FrameCreate(0, FRAME_STYLE_FILL_PARENT, 6, GmViewProc, nullptr, nullptr);
        FrameLayoutPass();
    }
    // A floating window is the view's child whose code is its row plus GM_DIALOG_CODE_FIRST. The
    // result is 0 when the row is closed, which the tests use as their closed check.
    uint32_t Window(uint32_t row) const { return FrameGetChild(m_view, (int32_t)row + GM_DIALOG_CODE_FIRST); }
    // The rows whose windows exist.
    std::vector<uint32_t> OpenRows() const {
        // Rows are collected in ascending order, so the expected lists in the tests must be sorted
        // the same way. Comparing the whole list also catches a window that opened without being
        // asked for.
        std::vector<uint32_t> rows;
        for (uint32_t row = 0; row < GM_FLOATING_DIALOGS; ++row)
            if (Window(row))
                rows.push_back(row);
        return rows;
    }
    // Messages uses the result without a check, so the row must be open with a placeholder when it
    // is called.
    const GmPlaceholderChild* Placeholder(uint32_t row) const {
        return GmPlaceholderFrames::Find(Window(row));
    }
    // What the view sent the window (not the preference broadcasts its decoration hears).
    std::vector<uint32_t> Messages(uint32_t row) const {
        std::vector<uint32_t> sent;
        for (uint32_t id : Placeholder(row)->messages)
            if (id != UI_MSG_PREF_FLAG)
                sent.push_back(id);
        return sent;
    }
    static void Broadcast(uint32_t msgId, const void* msg) { FrameBroadcastMessage(msgId, msg, nullptr); }
    // A decoded text as the frame system gives it, through a frame of our own; empty when
    // nothing arrives within the wait (a string the test language set lacks).
    static std::u16string Decoded(const char16_t* coded, bool hotkey, int waitMs = 2000) {
        // The probe is a frame of its own, so decoding a text does not disturb the window under
        // test. Its hotkey or title is copied into a string before the probe is destroyed, because
        // the returned text must outlive it.
        const uint32_t probe = FrameCreate(0, 0, 0, GmPlaceholderFrames::Proc, nullptr, nullptr);
        if (hotkey)
            FrameSetHotkey(probe, coded);
        else
            FrameSetTitle(probe, coded);
        const auto text = [&] { return std::u16string(hotkey ? FrameGetHotkey(probe) : FrameGetTitle(probe)); };
        // The result is not checked, since running out of time is a valid outcome that leaves the
        // text empty. A missing string costs the full wait, two seconds by default, so callers
        // that expect a text pass a longer limit.
        WaitFor([&] { return !text().empty(); }, waitMs);
        const std::u16string decoded = text();
        FrameDestroy(probe);
        return decoded;
    }
    // The condition is tested before the clock, so one that already holds returns at once without
    // running the text system. It returns false on timeout instead of failing, which leaves the
    // verdict to the caller.
    static bool WaitFor(const std::function<bool()>& done, int waitMs = 60000) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            // Titles and key labels arrive asynchronously, and this loop is what drives the text
            // system while waiting. Sleeping alone would never bring them.
            TextUpdate(32);
            ExeSleep(1);
        }
        return true;
    }
    // Builds a full table in which each key stands for itself, then changes one entry. Each call
    // replaces the whole table, so an earlier binding is lost: after binding a second key to the
    // same command, the first key means itself again.
    static void BindKey(uint32_t physical, uint32_t command) {
        uint32_t table[FRAME_KEYS];
        for (uint32_t i = 0; i < FRAME_KEYS; ++i)
            table[i] = i;
        table[physical] = command;
        ASSERT_TRUE(FrameSetKeyRemapTable(FRAME_KEYS, table));
    }
    static FrameRect Rect(uint32_t frame) { return FrameGetFrameRect(frame); }

    uint32_t m_view = 0;
    GmViewClients m_clients;
};

// ---- the table ---------------------------------------------------------------------------------------

TEST_F(GmViewDialogsTest, TheRowsNameTheirWindowsAndShareWhatTheyShare) {
    // Spot rows across the table, as data.
    const struct {
        // Some values stand for "none" here. Key 298 is a row without a command, preference 102 a
        // row whose place is not remembered, and title 100298 leaves the window's own title. Row 7
        // has the first and the second, and later tests use it for both.
        uint32_t row;
        const char16_t* name;
        uint32_t dlgFlags, style;
        uint8_t flags;
        uint32_t title, key, item, pref;
    } cases[] = {
        {0, u"AgentCommander0", 0x63, 0x20, 1, 100298, 220, 17, 51},
        {7, u"Announcement", 0x59, 0x20, 0, 823, 298, 17, 102},
        {20, u"InvAuxiliary", 0x41, 0x00, 0x20, 802, 298, 17, 65},
        {28, u"PartyMinions", 0x59, 0x20, 3, 88052, 253, 17, 93},
        {49, u"TempltLoadSkill", 0x59, 0x20, 0, 50526, 210, 17, 85},
        {55, u"NPCInteract", 0x41, 0x20, 0, 100298, 298, 17, 102},
        {56, u"Vote", 0x00, 0x30, 0, 100298, 298, 17, 102},
    };
    for (const auto& c : cases) {
        const GmFloatingDialog* row = GmViewGetFloatingDialog(c.row);
        // Stops the test on a missing row, because the checks below read through the pointer.
        ASSERT_TRUE(row);
        EXPECT_EQ(std::u16string(row->frameName), c.name) << c.row;
        EXPECT_EQ(row->dlgFlags, c.dlgFlags) << c.row;
        EXPECT_EQ(row->frameStyle, c.style) << c.row;
        EXPECT_EQ(row->flags, c.flags) << c.row;
        EXPECT_EQ(row->titleTextId, c.title) << c.row;
        EXPECT_EQ(row->keyCommand, c.key) << c.row;
        EXPECT_EQ(row->startMenuItem, c.item) << c.row;
        EXPECT_EQ(row->prefWindow, c.pref) << c.row;
    }
    // Template index i is row 46 + i. Other tests depend on this: a shown query for index 2 asks
    // about row 48, and the close message with 4 closes row 50.
    const uint32_t templates[] = {46, 47, 48, 49, 50, 51, 52};
    for (uint32_t i = 0; i < 7; ++i)
        EXPECT_EQ(GmViewTemplateToDialog(i), templates[i]);
}

TEST_F(GmViewDialogsTest, ShowingRaisesOrRebuildsAndClosingForgetsTheOpenBit) {
    MakeView();
    uint32_t record[2] = {7, 8};
    const uint32_t first = GmViewShowDialog(m_view, DLG_INVENTORY, true, nullptr);
    ASSERT_TRUE(first);
    EXPECT_EQ(Window(DLG_INVENTORY), first);
    EXPECT_TRUE(FrameHasClass(first, UiCtlDlgProc)) << "the dialog decoration";
    EXPECT_EQ(PrefGetWindowVisible(62), 1u) << "row 17 remembers its open bit in preference 62";
    // A marker kept in the frame itself. It survives while the same frame is raised and is gone
    // from a rebuilt one, so it shows whether the content was kept as well as the id.
    FrameSetUserValue(first, 42); // its content
    // The order matters, because both cases work on the window left by the step before. Opening
    // with a null value raises the existing window, while a create value forces a rebuild even
    // though the window is open.
    const struct {
        void* createValue;
        bool sameWindow;
    } cases[] = {{nullptr, true}, {record, false}};
    for (const auto& c : cases) {
        const uint32_t before = Window(DLG_INVENTORY);
        const uint32_t now = GmViewShowDialog(m_view, DLG_INVENTORY, true, c.createValue);
        EXPECT_EQ(now == before, c.sameWindow);
        EXPECT_EQ(FrameGetUserValue(now) == 42, c.sameWindow) << "the content is kept only when raised";
        if (!c.sameWindow) {
            // The old frame is already invalid when the call returns, so an id held from before a
            // rebuild must not be used afterwards.
            EXPECT_FALSE(FrameIsValid(before));
            EXPECT_EQ(Placeholder(DLG_INVENTORY)->createWords, (std::vector<uint32_t>{7, 8}));
        }
    }
    EXPECT_EQ(GmViewShowDialog(m_view, DLG_INVENTORY, false, nullptr), 0u);
    EXPECT_FALSE(Window(DLG_INVENTORY));
    EXPECT_EQ(PrefGetWindowVisible(62), 0u);
    // Closing a row that remembers its open bit clears it even when no window is open.
    PrefSetWindowVisible(62, 1);
    GmViewShowDialog(m_view, DLG_INVENTORY, false, nullptr);
    EXPECT_EQ(PrefGetWindowVisible(62), 0u);
    // Toggling opens exactly when the window is absent.
    EXPECT_TRUE(GmViewToggleDialog(m_view, DLG_INVENTORY, nullptr));
    EXPECT_TRUE(Window(DLG_INVENTORY));
    EXPECT_FALSE(GmViewToggleDialog(m_view, DLG_INVENTORY, nullptr));
    EXPECT_FALSE(Window(DLG_INVENTORY));
}

TEST_F(GmViewDialogsTest, AWindowHiddenByAShowTypeStaysHiddenWhenOpened) {
    MakeView();
    // The hide is recorded before the window exists. It belongs to the child code and not to a
    // frame, so the view must apply it when the window is created later.
    GmViewSetChildShown(m_view, DLG_INVENTORY + GM_DIALOG_CODE_FIRST, false, GM_SHOW_CINEMATIC);
    const uint32_t window = GmViewShowDialog(m_view, DLG_INVENTORY, true, nullptr);
    ASSERT_TRUE(window);
    // Opening still succeeds and returns the frame. Only its visibility is held back.
    EXPECT_FALSE(FrameIsShown(window));
}

TEST_F(GmViewDialogsTest, PlacesComeFromTheWindowPreferences) {
    MakeView();
    // In these records 0x1 is the visible bit, 0x2 the form's own place, and the four bits from
    // 0x4 to 0x20 are the anchored edges. A record without edges counts as the form's place when
    // its offsets are all zero, but as a real place when they are not. That is the difference
    // between hidden and centred.
    const PrefWindow placed = {0x1 | 0x4 | 0x8 | 0x10 | 0x20, 100, 50, 300, 400}; // anchored on all four edges
    const PrefWindow hidden = {0x0, 0, 0, 0, 0};       // saved hidden at its form's place; the blob dropped the anchor
    const PrefWindow centred = {0x1, -100, -50, 100, 50}; // moved to the middle: no edge, but offsets
    const PrefWindow formed = {0x1 | 0x2, 0, 0, 0, 0};
    const struct {
        const char* what;
        uint32_t row, pref;
        PrefWindow record;
        bool formPlace;
    } cases[] = {
        {"saved visible: all four edges", 8, 54, placed, false},
        {"saved hidden at the form's place", 8, 54, hidden, true},
        {"in the middle", 8, 54, centred, false},
        {"the form's own place", 8, 54, formed, true},
        {"template load skills shares 85", 49, 85, placed, false},
    };
    // The preference is written while the window is closed, so opening it has to read the place.
    // Each case closes its window at the end, otherwise the next one would only raise it.
    for (const auto& c : cases) {
        PrefSetWindow(c.pref, &c.record);
        const uint32_t window = GmViewShowDialog(m_view, c.row, true, nullptr);
        FramePosition position;
        FrameGetPosition(window, &position);
        if (c.formPlace) {
            EXPECT_EQ(position.anchorFlags, FRAME_ANCHOR_FORM) << c.what;
        } else {
            // The expected place comes from the same conversion the preferences offer. This checks
            // that the view applies the record, not that the conversion is right.
            FramePosition want;
            PrefWindowToPosition(&c.record, &want);
            EXPECT_EQ(position.anchorFlags, want.anchorFlags) << c.what;
            EXPECT_FLOAT_EQ(position.left, want.left) << c.what;
            EXPECT_FLOAT_EQ(position.bottom, want.bottom) << c.what;
            EXPECT_FLOAT_EQ(position.right, want.right) << c.what;
            EXPECT_FLOAT_EQ(position.top, want.top) << c.what;
        }
        GmViewShowDialog(m_view, c.row, false, nullptr);
    }
    // An open window follows its preference.
    const uint32_t window = GmViewShowDialog(m_view, 8, true, nullptr);
    // Writing the preference moves the open window at once. No message, reopening or layout pass
    // is needed before the position is read.
    PrefSetWindow(54, &placed);
    FramePosition position;
    FrameGetPosition(window, &position);
    EXPECT_FLOAT_EQ(position.left, 100);
    // The same path back: a record without edges or offsets returns the open window to the anchor
    // its form gives it.
    PrefSetWindow(54, &hidden);
    FrameGetPosition(window, &position);
    EXPECT_EQ(position.anchorFlags, FRAME_ANCHOR_FORM);
    // Loading equipment and loading skills open at the same place.
    PrefSetWindow(85, &placed);
    FrameLayoutPass();
    const FrameRect equip = Rect(GmViewShowDialog(m_view, 48, true, nullptr));
    FrameLayoutPass();
    const FrameRect skills = Rect(GmViewShowDialog(m_view, 49, true, nullptr));
    FrameLayoutPass();
    // Both windows are open at once and share preference 85. Their rectangles are read again after
    // the last layout pass, because a window just created has not been laid out yet.
    EXPECT_FLOAT_EQ(Rect(Window(48)).left, Rect(Window(49)).left);
    EXPECT_FLOAT_EQ(Rect(Window(48)).top, Rect(Window(49)).top);
    (void)equip;
    (void)skills;
}

TEST_F(GmViewDialogsTest, AWindowThatDoesNotStretchGetsTheFormsWidthBack) {
    MakeView();
    // The width each window has at its form's place.
    const uint32_t rows[] = {DLG_INVENTORY /* 0x41: fixed */, 8 /* 0x59: stretches both ways */};
    // The form's widths are measured while both preferences are still at their defaults. They are
    // the reference for the second loop, so this must happen before the wide record is written.
    float formWidth[2];
    for (int i = 0; i < 2; ++i) {
        GmViewShowDialog(m_view, rows[i], true, nullptr);
        FrameLayoutPass();
        formWidth[i] = Rect(Window(rows[i])).right - Rect(Window(rows[i])).left;
        GmViewShowDialog(m_view, rows[i], false, nullptr);
    }
    const PrefWindow wide = {0x1 | 0x4 | 0x8 | 0x10 | 0x20, 100, 50, 100, 400};
    // 62 is the inventory's preference and 54 is row 8's. Both windows are closed at this point,
    // so the record takes effect when they open again.
    for (uint32_t pref : {62u, 54u})
        PrefSetWindow(pref, &wide);
    for (int i = 0; i < 2; ++i) {
        GmViewShowDialog(m_view, rows[i], true, nullptr);
        FrameLayoutPass();
        const float width = Rect(Window(rows[i])).right - Rect(Window(rows[i])).left;
        // The record anchors both sides and so would set a width. The inventory's flags 0x41 do
        // not let it stretch sideways, so it must come back to the form's width, whereas row 8
        // with 0x59 must take the new one.
        if (i == 0)
            EXPECT_FLOAT_EQ(width, formWidth[0]) << "not resizable horizontally";
        else
            EXPECT_NE(width, formWidth[1]) << "its own width from the preference";
    }
}

TEST_F(GmViewDialogsTest, TitlesAndKeyLabelsFollowTheKeyTable) {
    // Two keys whose names the test language set shows, and differently: the names of keys
    // 44 to 64 are strings 1 and 4 of the set, unless the input layout names a key by its
    // character.
    uint32_t keys[2] = {};
    std::u16string names[2];
    // Takes the first key with a readable name, then the next one whose name is different. Equal
    // names would let the rebind check at the end pass without any change of label. Each key
    // without a name in the test language costs the two seconds Decoded waits.
    for (uint32_t key = 44, found = 0; key < 65 && found < 2; ++key) {
        const std::u16string name = Decoded(ConstKeyGetName(key), true);
        if (!name.empty() && (found == 0 || name != names[0])) {
            keys[found] = key;
            names[found++] = name;
        }
    }
    ASSERT_FALSE(names[1].empty());
    // Bound before the window opens, so the first label comes from opening the window and not from
    // a later change of the table.
    BindKey(keys[0], 139); // the inventory's command
    MakeView();
    const uint32_t inventory = GmViewShowDialog(m_view, DLG_INVENTORY, true, nullptr);
    const uint32_t attributes = GmViewShowDialog(m_view, 8, true, nullptr);   // command 138: no key bound
    // No command; the announcement opens with its text.
    const uint32_t announcement = GmViewShowDialog(m_view, 7, true, (void*)TextMakeCoded(STR_SHIELD));
    EXPECT_TRUE(WaitFor([&] { return std::u16string(FrameGetHotkey(inventory)) == names[0]; }));
    // Checked after the inventory's label has arrived, so the text system has had time to run and
    // an empty label is not merely a late one.
    EXPECT_EQ(std::u16string(FrameGetHotkey(attributes)), u"") << "no key bound, no label";
    EXPECT_EQ(std::u16string(FrameGetHotkey(announcement)), u"");
    // Title 100298: the window keeps its own; another title replaces it.
    const std::u16string own = Decoded(TextMakeCoded(STR_PLAIN), false, 60000);
    ASSERT_FALSE(own.empty());
    EXPECT_TRUE(WaitFor([&] { return std::u16string(FrameGetTitle(inventory)) == own; }));
    // This window also titled itself with the same text when it was created, so a different title
    // shows that the row's title text replaced it.
    EXPECT_NE(std::u16string(FrameGetTitle(attributes)), own);
    // A rebind reaches the open windows with frame message 63.
    BindKey(keys[1], 139);
    EXPECT_TRUE(WaitFor([&] { return std::u16string(FrameGetHotkey(inventory)) == names[1]; }));
}

// ---- map entry ---------------------------------------------------------------------------------------

TEST_F(GmViewDialogsTest, MapEntryReopensTheRememberedWindowsWhoseItemIsOffered) {
    // Marks every row that has a preference as open. What reopens then depends only on the row and
    // on the items offered, not on what was remembered.
    for (uint32_t row = 0; row < GM_FLOATING_DIALOGS; ++row)
        if (GmViewGetFloatingDialog(row)->prefWindow < GM_DIALOG_PREF_NONE)
            PrefSetWindowVisible(GmViewGetFloatingDialog(row)->prefWindow, 1);
    const std::vector<uint32_t> viaItem = {8, 10, 13, 14, 16, 17, 19, 23, 26, 29, 39, 41};
    // Refusing items 1, 9 and 16 takes away rows 8, 23 and 41 and nothing else. Row 28 carries
    // item 17, which is not refused in these cases, and it is still open in the last one, where
    // every other row is gone.
    const struct {
        std::set<uint32_t> unavailable; // start-menu items not offered
        std::vector<uint32_t> open;
    } cases[] = {
        {{}, {8, 10, 13, 14, 16, 17, 19, 23, 26, 28, 29, 39, 41}},
        {{1, 9, 16}, {10, 13, 14, 16, 17, 19, 26, 28, 29, 39}},
        {{0, 1, 2, 4, 5, 6, 7, 9, 10, 14, 15, 16}, {28}},
    };
    for (const auto& c : cases) {
        // Must be set before MakeView, because the items are asked for while the view is being
        // created.
        s_unavailableItems = c.unavailable;
        MakeView();
        EXPECT_EQ(OpenRows(), c.open);
        // Destroying the view must leave the open bits as they are, unlike closing a row. They
        // were set once before the loop, and the later cases still need them.
        FrameDestroy(m_view);
    }
}

// ---- positions --------------------------------------------------------------------------------------

TEST_F(GmViewDialogsTest, AMovedWindowIsRememberedInItsPreference) {
    MakeView();
    // A top-level frame with a child code of its own. Its move must save nothing, so the handler
    // cannot go by the code without looking at the parent.
    const uint32_t stranger = FrameCreate(0, 0x20, 26, GmPlaceholderFrames::Proc, nullptr, nullptr);
    const struct {
        const char* what;
        // A function and not a frame id, because each window must be made inside the loop after
        // the preferences have been reset.
        std::function<uint32_t()> make;
        uint32_t pref; // GM_DIALOG_PREF_NONE: nothing saved
    } cases[] = {
        {"a row", [&] { return GmViewShowDialog(m_view, 8, true, nullptr); }, 54},
        {"the vendor", [&] { return GmViewShowDialog(m_view, DLG_VENDOR, true, nullptr); }, 92},
        {"the party window",
         [&] { return FrameCreate(m_view, 0x20, GM_CONTROL_PARTY_MAIN, GmPlaceholderFrames::Proc, nullptr, nullptr); },
         72},
        {"not the view's child", [&] { return stranger; }, GM_DIALOG_PREF_NONE},
        {"a row without a preference",
         [&] { return GmViewShowDialog(m_view, 7, true, (void*)TextMakeCoded(STR_SHIELD)); },
         GM_DIALOG_PREF_NONE},
    };
    for (const auto& c : cases) {
        // Each case starts with default places, so anything stored afterwards comes from this
        // case's message.
        PrefResetWindows();
        const uint32_t window = c.make();
        FrameMove(window, FrameVec2{123, 45}, FrameVec2{200, 150});
        FrameLayoutPass();
        // The message points to the id of the moved frame, and the view works out from it which
        // preference to write.
        Broadcast(UI_MSG_DIALOG_MOVED, &window);
        if (c.pref == GM_DIALOG_PREF_NONE) {
            // These are the preferences the other cases write, plus 26. Each must still be at its
            // default, so a place saved under a wrong number among them is noticed too.
            for (uint32_t pref : {26u, 54u, 72u, 92u})
                EXPECT_TRUE(PrefIsWindowDefault(pref)) << c.what << " " << pref;
            continue;
        }
        PrefWindow stored;
        PrefGetWindow(c.pref, &stored);
        FramePosition back, now;
        // The stored record is turned back into a position and compared with both the live window
        // and the literal 123 and 45. The round trip shows that reopening would put the window
        // where the user left it.
        PrefWindowToPosition(&stored, &back);
        FrameGetPosition(window, &now);
        EXPECT_EQ(back.anchorFlags, now.anchorFlags) << c.what;
        EXPECT_FLOAT_EQ(back.left, 123) << c.what;
        EXPECT_FLOAT_EQ(back.bottom, 45) << c.what;
    }
    // It is not a child of the view, so TearDown would not destroy it.
    FrameDestroy(stranger);
}

// ---- opening by UI message ---------------------------------------------------------------------------

struct HeroWorld {
    // Hero agent 60 in commander slot 2; pet 70 of hero 60, pet 71 of the controlled character.
    static void Install() {
        // Fills the view's context and the character client's context with the same hero, since a
        // commander window needs the slot and a pet window needs the owner. Slot 2 leads to
        // commander row 2 and, for the hero's pet, to row 33. The controlled character's pet uses
        // row 30.
        GmContext* context = GmContextGet();
        ArraySetCount(&context->heroCommanders, 1);
        context->heroCommanders[0] = GmHeroCommander{0, 2, 60};
        context->heroCommanderSlot[2] = 60;
        CharCliContext* c = CharCliGetContext();
        // Counts are set, not appended to, so installing again for the next case does not pile up
        // heroes or pets in the character context, which the loop does not reset.
        ArraySetCount(&c->heroStore.active, 1);
        c->heroStore.active[0] = CharCliHero{};
        c->heroStore.active[0].hero = 4;
        c->heroStore.active[0].agent = 60;
        ArraySetCount(&c->petStore.pets, 2);
        c->petStore.pets[0] = CharCliPet{70, 60, nullptr, {}, 0, 0};
        c->petStore.pets[1] = CharCliPet{71, CONTROLLED, nullptr, {}, 0, 0};
    }
};

TEST_F(GmViewDialogsTest, UiMessagesOpenTheirWindows) {
    // The two items differ in their type, 2 for the sword and 20 for the gold. The pickup cases
    // turn on that difference.
    constexpr uint32_t kItemSword = 501, kItemGold = 502;
    // One table row is one run: a fresh view, then before, then the broadcast, then the comparison
    // of open rows, then check. The before step runs after the view exists, so it can open windows
    // for the message to meet.
    struct Case {
        const char* what;
        uint32_t msgId;
        // With an empty record the value itself is sent in place of a pointer. That is how the
        // pickup message gets an item id, the deck builder a stat number, and the plain toggles
        // null.
        std::vector<uint32_t> record; // empty: the message value below
        uintptr_t value;
        std::function<void(GmViewDialogsTest*)> before;
        std::vector<uint32_t> open;                          // the rows open afterwards
        std::function<void(GmViewDialogsTest*)> check;
    };
    auto openRow = [](uint32_t row) { return [row](GmViewDialogsTest* t) { GmViewShowDialog(t->m_view, row, true, nullptr); }; };
    // The assertion inside leaves only this lambda, not the test, so a missing window fails its
    // own case and the later cases still run.
    auto words = [](uint32_t row, std::vector<uint32_t> want) {
        return [row, want](GmViewDialogsTest* t) {
            ASSERT_TRUE(t->Placeholder(row));
            EXPECT_EQ(t->Placeholder(row)->createWords, want);
        };
    };
    auto messages = [](uint32_t row, std::vector<uint32_t> want) {
        return [row, want](GmViewDialogsTest* t) {
            ASSERT_TRUE(t->Placeholder(row));
            EXPECT_EQ(t->Messages(row), want);
        };
    };
    // Sets everything the deck builder depends on. It opens only for stat 9 with the value 2,
    // without mission flag 0x40000 and outside mission 212. Neither the stat nor the mission row
    // is cleared between cases, so each case writes them again.
    auto stat9 = [](uint32_t value, uint32_t missionFlags, uint32_t mission) {
        return [=](GmViewDialogsTest*) {
            CharCliGetContext()->stat[9][1] = value;
            s_rows[OUTPOST_MISSION].flags = missionFlags;
            MissionCliGetContext()->missionId = mission;
        };
    };
    // Creates both items and names only the sword. The ids are reused from case to case, so an
    // item may already exist, and the existed answer is ignored for that reason. The world number
    // goes into the outpost's map type.
    auto items = [](uint32_t world, uint32_t pref48) {
        return [=](GmViewDialogsTest*) {
            bool existed = false;
            ItemCliItemSetGeneral(ItemCliGetContext(), kItemSword, 1000, 2, 0, 0, 0, 0, 0, 0, &existed);
            ItemCliItemSetGeneral(ItemCliGetContext(), kItemGold, 1000, 20, 0, 0, 0, 0, 0, 0, &existed);
            ItemCliItemSetDetails(ItemCliGetContext(), kItemSword, 0, 1, TextMakeCoded(STR_SHIELD), 0, nullptr);
            s_rows[OUTPOST_MISSION].mapType = world;
            PrefSetFlag(48, pref48);
        };
    };
    // Picking up the sword clears flag 48 even in world 2, where no window opens, while gold
    // leaves it set. The cases therefore check the flag separately from the open rows.
    auto pref48 = [](uint32_t want) { return [want](GmViewDialogsTest*) { EXPECT_EQ(PrefGetFlag(48), want); }; };
    auto heroes = [](GmViewDialogsTest*) { HeroWorld::Install(); };
    auto nothing = [](GmViewDialogsTest*) {};
    const Case cases[] = {
        {"announcement", 0x10000028, {}, (uintptr_t)TextMakeCoded(STR_SHIELD),
         [](GmViewDialogsTest* t) { GmViewShowDialog(t->m_view, 7, true, (void*)TextMakeCoded(STR_BAD_FIRST)); },
         {7},
         [](GmViewDialogsTest* t) {
             // A new window with the message's text in its scrolling markup text.
             TArray<char16_t> coded;
             // Compares the coded text and not the decoded one, so there is nothing to wait for.
             CtlTextMlGetCodedText(FrameGetChild(t->Window(7), 0), &coded);
             ASSERT_TRUE(coded.Count());
             EXPECT_EQ(std::u16string(coded.Data()), std::u16string(TextMakeCoded(STR_SHIELD)));
         }},
        {"account storage", 0x10000040, {5, 6}, 0, openRow(18), {18}, words(18, {5, 6})},
        {"tournaments", 0x10000041, {5, 6}, 0, nothing, {9}, words(9, {5, 6})},
        {"feat board, forwarded", 0x10000042, {5, 6}, 0, nothing, {12},
         [](GmViewDialogsTest* t) {
             // On first opening, the window is created without a create value and then receives
             // the message, whose first word is 5. When the window is already open, the next case
             // expects it to hear nothing.
             EXPECT_TRUE(t->Placeholder(12)->createWords.empty());
             EXPECT_EQ(t->Messages(12), std::vector<uint32_t>{0x10000042});
             EXPECT_EQ(t->Placeholder(12)->values, std::vector<uint32_t>{5});
         }},
        {"feat board already open", 0x10000042, {5, 6}, 0, openRow(12), {12}, messages(12, {})},
        {"hair style", 0x10000043, {}, 0, nothing, {15}, nothing},
        {"hair style too", 0x10000193, {}, 0, nothing, {15}, nothing},
        {"mercenaries", 0x10000044, {}, 0, nothing, {24}, nothing},
        {"skill capture", 0x10000052, {5, 6}, 0, openRow(43), {43}, words(43, {5, 6})},
        {"deck builder: stat 9 answers 2", 0x10000066, {}, 9, stat9(2, 0, OUTPOST_MISSION), {10}, nothing},
        {"deck builder: stat 9 answers 1", 0x10000066, {}, 9, stat9(1, 0, OUTPOST_MISSION), {}, nothing},
        {"deck builder: another stat", 0x10000066, {}, 0, stat9(2, 0, OUTPOST_MISSION), {}, nothing},
        {"deck builder: flag 0x40000", 0x10000066, {}, 9, stat9(2, 0x40000, OUTPOST_MISSION), {}, nothing},
        {"deck builder: mission 212", 0x10000066, {}, 9, stat9(2, 0, 212), {}, nothing},
        {"pickup in world 1", 0x100000f4, {}, kItemSword, items(1, 1), {17},
         [&](GmViewDialogsTest* t) {
             // The new inventory is sent message 72 and the flag drops from 1 to 0. The case with
             // the flag off shows that a pickup then no longer opens the window.
             EXPECT_EQ(t->Messages(17), std::vector<uint32_t>{72});
             EXPECT_EQ(PrefGetFlag(48), 0u);
         }},
        {"pickup of gold keeps the flag", 0x100000f4, {}, kItemGold, items(1, 1), {}, pref48(1)},
        {"pickup in another world", 0x100000f4, {}, kItemSword, items(2, 1), {}, pref48(0)},
        {"pickup with the flag off", 0x100000f4, {}, kItemSword, items(1, 0), {}, pref48(0)},
        {"skill tome", 0x10000101, {kItemSword, 3, 4}, 0, items(1, 0), {45},
         [](GmViewDialogsTest* t) {
             GmPlaceholderFrames::s_createWords = 3;
             EXPECT_EQ(t->Placeholder(45)->createWords, (std::vector<uint32_t>{kItemSword, 3}));
             // The expected title is built from the item's current name and quantity and decoded
             // through a probe, because the window's title is the item's name and not a fixed
             // text.
             const char16_t* name = ItemCliGetNameText(kItemSword, 0, ItemCliGetQuantity(kItemSword));
             ASSERT_TRUE(name);
             const std::u16string decoded = t->Decoded(name, false, 60000);
             EXPECT_NE(decoded, u"");
             EXPECT_TRUE(WaitFor([&] { return std::u16string(FrameGetTitle(t->Window(45))) == decoded; }));
         }},
        {"skill tome of no item", 0x10000101, {777, 3, 4}, 0, openRow(45), {}, nothing},
        {"upgrade from the remembered record", 0x10000107, {}, 0,
         [](GmViewDialogsTest*) {
             // The message itself carries nothing, so the window can get its words only from the
             // record set here. Four words are stored and the placeholder keeps the first two, 11
             // and 12.
             const uint32_t upgrade[4] = {11, 12, 13, 14};
             GmViewSetUpgradeRecord(upgrade);
         },
         {22}, words(22, {11, 12})},
        {"upgrade closes", 0x10000108, {}, 0, openRow(22), {}, nothing},
        {"salvage closes", 0x100000fc, {}, 0, openRow(40), {}, nothing},
        {"party search ends", 0x10000128, {1}, 0, openRow(29), {},
         [](GmViewDialogsTest*) { EXPECT_EQ(PrefGetWindowVisible(73), 0u); }},
        {"party search goes on", 0x10000128, {0}, 0, openRow(29), {29}, nothing},
        {"tournaments toggle", 0x1000016a, {}, 0, openRow(9), {}, nothing},
        {"tournament status", 0x10000187, {5}, 0, nothing, {9}, messages(9, {70})},
        {"deck builder toggle", 0x1000018d, {5, 6}, 0, nothing, {10}, words(10, {5, 6})},
        {"dye", 0x10000190, {5, 6}, 0, nothing, {11}, words(11, {5, 6})},
        {"help guide", 0x10000196, {}, 0, nothing, {16}, nothing},
        {"party search toggle", 0x100001a8, {}, 0, nothing, {29}, nothing},
        {"hero commander", 0x10000198, {60}, 0, heroes, {2},
         [](GmViewDialogsTest* t) {
             // The new window is sent message 70 with the hero's agent, 60. Agent 61 fills no
             // commander slot, and the next case expects no window for it.
             EXPECT_EQ(t->Messages(2), std::vector<uint32_t>{70});
             EXPECT_EQ(t->Placeholder(2)->values, std::vector<uint32_t>{60});
         }},
        {"hero commander of a hero the party lost", 0x10000198, {61}, 0, heroes, {}, nothing},
        {"hero commander toggle closes", 0x10000199, {60},
         0, [](GmViewDialogsTest* t) { HeroWorld::Install(); GmViewShowDialog(t->m_view, 2, true, nullptr); }, {},
         nothing},
        {"hero commander closes on request", 0x10000197, {60}, 0,
         [](GmViewDialogsTest* t) { HeroWorld::Install(); GmViewShowDialog(t->m_view, 2, true, nullptr); }, {},
         nothing},
        {"pet of the controlled character", 0x100001ad, {71}, 0, heroes, {30}, words(30, {71, 0})},
        {"pet of the hero in slot 2", 0x100001ad, {70}, 0, heroes, {33}, words(33, {70, 0})},
        {"no pet", 0x100001ad, {72}, 0, heroes, {}, nothing},
        {"pet window closes by its pet", 0x100001aa, {70}, 0,
         [](GmViewDialogsTest* t) {
             HeroWorld::Install();
             // Each window is opened with its own pet in the create record, and PetWindowProc
             // remembers it. Closing by pet 70 must then take row 33 and leave row 30 open.
             static uint32_t pet70[2] = {70, 0}, pet71[2] = {71, 0};
             GmViewShowDialog(t->m_view, 33, true, pet70);
             GmViewShowDialog(t->m_view, 30, true, pet71);
         },
         {30}, nothing},
        {"pet toggle opens", 0x100001af, {70}, 0, heroes, {33}, nothing},
        {"load templates, choice 1", 0x100001b6, {1}, 0, nothing, {48}, words(48, {1, 0})},
        {"load templates, choice 0", 0x100001b6, {0}, 0, nothing, {49}, nothing},
        {"load templates, another choice counts as 1", 0x100001b6, {7}, 0, nothing, {48}, nothing},
        {"load templates, already open", 0x100001b6, {1, 5}, 0, openRow(48), {48}, words(48, {})},
        {"template manager", 0x100001b7, {3, 4}, 0, nothing, {50}, words(50, {3, 4})},
        {"save templates, choice 0", 0x100001b8, {0}, 0, nothing, {52}, nothing},
        {"template codes, choice 1 reopened", 0x100001b9, {0, 1}, 0, openRow(46), {46}, words(46, {0, 1})},
        {"template codes, choice 0", 0x100001b9, {0, 0}, 0, nothing, {47}, nothing},
        {"template closes", 0x100001b4, {4}, 0, openRow(50), {}, nothing},
        {"vote: a copy of the record", 0x1000006d, {5, 6}, 0, nothing, {56},
         [](GmViewDialogsTest* t) { EXPECT_EQ(t->Placeholder(56)->createWords.at(0), 5u); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Cases change flags and open bits. Without a full reset before MakeView, windows
        // remembered from the last case would reopen and spoil the list of open rows.
        PrefResetForTests();
        PrefInitialize();
        GmPlaceholderFrames::s_createWords = 2;
        MakeView();
        c.before(this);
        if (c.record.empty()) {
            Broadcast(c.msgId, (const void*)c.value);
        } else {
            // Records with a pointer (the vote's name) read as words here; the copy is what counts.
            std::vector<uint64_t> storage((c.record.size() + 1) / 2 + 1, 0);
            // Gives a short record zeros to follow it and the alignment a pointer needs. The
            // one-word record {1} gets (1 + 1) / 2 + 1 = 2 cells of eight bytes, so a placeholder
            // copying two words sees {1, 0}, as the template case expects.
            memcpy(storage.data(), c.record.data(), c.record.size() * 4);
            Broadcast(c.msgId, storage.data());
        }
        EXPECT_EQ(OpenRows(), c.open);
        c.check(this);
        FrameDestroy(m_view);
        // Clears the hero slots and the upgrade record for the next case. The view is destroyed
        // first, so it does not outlive the state it was working with.
        GmContextReset();
    }
}

TEST_F(GmViewDialogsTest, TheTemplateQueryAndTheExplorableMap) {
    MakeView(false);
    // Starts at a value that is neither answer, so the 0 below shows that the query was really
    // answered. The view writes through the pointer in the query.
    uint32_t shown = 7;
    GmTemplateShownQuery query = {2, &shown};
    Broadcast(0x100001b5, &query);
    EXPECT_EQ(shown, 0u);
    uint32_t choice[1] = {1};
    Broadcast(0x100001b6, choice);
    EXPECT_FALSE(Window(48)) << "no template loading in an explorable map";
    // The ban on explorable maps belongs to the message. Opening the row directly still works, so
    // code that calls this function must make its own check.
    GmViewShowDialog(m_view, 48, true, nullptr);
    Broadcast(0x100001b5, &query);
    EXPECT_EQ(shown, 1u);
}

// ---- trade and merchants ---------------------------------------------------------------------------------

TEST_F(GmViewDialogsTest, TradeOpensWithOrWithoutThePrompt) {
    SndObserverStart();
    const struct {
        const char* what;
        uint32_t prompt, player;
        // The user's own request also brings up the inventory, while another player's request
        // opens only the trade window and plays the sound. Player 4 has no agent, so nothing opens
        // and the button keeps its state.
        std::vector<uint32_t> open;
        bool sound;
    } cases[] = {
        {"another player asks", 1, OTHER_PLAYER, {DLG_TRADE}, true},
        {"the player's own request", 0, OTHER_PLAYER, {DLG_INVENTORY, DLG_TRADE}, false},
        {"a player without an agent", 0, 4, {}, false},
    };
    for (const auto& c : cases) {
        PrefResetWindows(); // no inventory remembered open from the case before
        MakeView();
        // Shows the button by its logic bit first, so a hidden button afterwards can only be the
        // message's doing.
        GmViewSetChildShown(m_view, GM_CONTROL_TRADE_BUTTON, true, GM_SHOW_LOGIC);
        // Cleared after the view is made, so sounds from creating it are not counted.
        SndObserverClear();
        const uint32_t record[2] = {c.prompt, c.player};
        Broadcast(0x10000160, record);
        EXPECT_EQ(OpenRows(), c.open) << c.what;
        bool played = false;
        for (unsigned i = 0; const SndObservedCall* call = SndObserverGet(i); ++i)
            played = played || call->flags == 65;
        EXPECT_EQ(played, c.sound) << c.what;
        // A set bit in the show byte means hidden. The button goes away only when the user's own
        // request really opened a trade. The prompt from another player leaves it shown.
        const bool buttonHidden = GmViewGetShowByte(GM_CONTROL_TRADE_BUTTON) & (1u << GM_SHOW_LOGIC);
        EXPECT_EQ(buttonHidden, !c.prompt && !c.open.empty()) << c.what;
        if (!c.open.empty()) {
            EXPECT_EQ(Placeholder(DLG_TRADE)->createWords, (std::vector<uint32_t>{c.prompt, c.player})) << c.what;
        }
        FrameDestroy(m_view);
    }
    SndObserverStop();
}

TEST_F(GmViewDialogsTest, ASecondTradeStartRebuildsTheWindowAndIsLogged) {
    MakeView();
    const uint32_t first[2] = {1, OTHER_PLAYER};
    Broadcast(0x10000160, first);
    const uint32_t window = Window(DLG_TRADE);
    // Begins after the first trade has opened, so what is captured belongs to the second start.
    LogCapture log;
    const uint32_t second[2] = {0, OTHER_PLAYER};
    Broadcast(0x10000160, second);
    // The second start trips a check that is logged and does not end the program. The view then
    // carries on and rebuilds the window with the new record, which the lines below confirm.
    EXPECT_TRUE(std::any_of(g_logged.begin(), g_logged.end(), [](const std::string& line) {
        return line.find("!DialogGetFrame(frame, DLG_TRADE)") != std::string::npos;
    }));
    EXPECT_NE(Window(DLG_TRADE), window);
    EXPECT_EQ(Placeholder(DLG_TRADE)->createWords, (std::vector<uint32_t>{0, OTHER_PLAYER}));
}

TEST_F(GmViewDialogsTest, MerchantWindowsByKindAndNewNpc) {
    // The windows are the vendor window itself, with stand-in pages for the services.
    VnTestPages::Install();
    // The left offset of 40 is what a new small vendor window must show, as proof that it was
    // placed from preference 92.
    const PrefWindow vendorPlace = {0x1 | 0x4 | 0x8 | 0x10 | 0x20, 40, 30, 500, 600};
    constexpr uint32_t GONE_AGENT = 91;
    struct Case {
        const char* what;
        // A first record, where there is one, opens the vendor window so that the tested record
        // meets it. The tested record then either adds a page to it or, in a new conversation,
        // replaces it.
        int before;    // -1 none, else the service of a first record of a new conversation
        uint32_t kind, fresh, agent;
        uint32_t row;
        bool newWindow;
        uint32_t big;
        std::vector<uint32_t> pages; // the services of the pages, by code
        bool named;                  // titled with the NPC's name, else with text 3
        const char16_t* form;        // the view's form after the record (null: none opened)
    };
    const char16_t* const SMALL = u"GmView-Vendor";
    const char16_t* const BIG = u"GmView-Vendor-Big";
    // Kinds 8 and 9 need the big form, and bigness only grows within one conversation: 1 then 8
    // turns the window big, and 8 then 1 keeps it big. A new conversation starts over, so 8 then 3
    // ends up small with a single page.
    const Case cases[] = {
        {"kind 6: the NPC variant", -1, 6, 0, OTHER_AGENT, DLG_VENDOR_NPC, true, 0, {6}, true, nullptr},
        {"kind 3: the vendor", -1, 3, 0, OTHER_AGENT, DLG_VENDOR, true, 0, {3}, true, SMALL},
        {"kind 8: big", -1, 8, 0, OTHER_AGENT, DLG_VENDOR, true, 1, {8}, true, BIG},
        {"kind 9: big", -1, 9, 0, OTHER_AGENT, DLG_VENDOR, true, 1, {9}, true, BIG},
        {"a second service: a second page", 1, 11, 0, OTHER_AGENT, DLG_VENDOR, false, 0, {1, 11}, true, SMALL},
        {"registration after a buy page: re-formed big", 1, 8, 0, OTHER_AGENT, DLG_VENDOR, false, 1, {1, 8}, true, BIG},
        {"a buy page after registration: stays big", 8, 1, 0, OTHER_AGENT, DLG_VENDOR, false, 1, {8, 1}, true, BIG},
        {"a new conversation: rebuilt", 8, 3, 1, OTHER_AGENT, DLG_VENDOR, true, 0, {3}, true, SMALL},
        {"an NPC that is gone: text 3", -1, 3, 1, GONE_AGENT, DLG_VENDOR, true, 0, {3}, false, SMALL},
    };
    // The two forms, so the view's open form can be read (they place nothing of the view).
    const FrameFormControl nothing = {
        999, 0, 0, 1, 1, (int32_t)(FRAME_FORM_CHILD_CODE | FRAME_FORM_LEFT | FRAME_FORM_TOP), 0, 0};
    // The forms need an owner that is not the view, because the view is destroyed and made again
    // for each case while the forms must last through all of them.
    const uint32_t holder = Make<1>("forms");
    FrameFormCreate(holder, SMALL, FrameFormDims{792, 594}, 1, &nothing);
    FrameFormCreate(holder, BIG, FrameFormDims{792, 594}, 1, &nothing);
    const auto openForm = [](uint32_t frame) { return Frame::FromId(frame)->form.openForm; };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PrefSetWindow(92, &vendorPlace);
        MakeView();
        // Zero before each record, so the agent read at the end shows whether this record set it.
        GmViewSetNpcAgent(0);
        uint32_t before = 0;
        std::u16string beforeTitle;
        if (c.before >= 0) {
            const uint32_t first[4] = {(uint32_t)c.before, OTHER_AGENT, 0, 1};
            Broadcast(0x100000b3, first);
            before = Window(DLG_VENDOR);
            ASSERT_TRUE(before);
            // The title arrives late. Waiting here makes sure that the later comparison is made
            // against a real text and not an empty one.
            ASSERT_TRUE(WaitFor([&] { return FrameGetTitle(before)[0] != 0; }));
            beforeTitle = FrameGetTitle(before);
            // The first record began a new conversation and so set the agent. It is cleared again
            // to see what the tested record does alone.
            GmViewSetNpcAgent(0);
        }
        GmViewShowDialog(m_view, 25, true, nullptr); // an NPC conversation
        // Skipped when this row is the one under test, because an already open window would then
        // hide whether the record created it.
        if (c.row != DLG_VENDOR_NPC)
            GmViewShowDialog(m_view, DLG_VENDOR_NPC, true, nullptr); // the NPC's other window
        const uint32_t record[4] = {c.kind, c.agent, 0, c.fresh};
        Broadcast(0x100000b3, record);
        const uint32_t window = Window(c.row);
        ASSERT_TRUE(window);
        EXPECT_EQ(openForm(m_view), c.form ? (int32_t)StrHashI(c.form) : -1);
        EXPECT_EQ(window != before, c.newWindow);
        if (before && c.newWindow) {
            // A frame that is still being destroyed also counts as gone, so this check is looser
            // than the one for a rebuild through GmViewShowDialog.
            EXPECT_FALSE(FrameIsValid(before) && !FrameIsDestroying(before)) << "the old window went";
        }
        EXPECT_EQ(FrameGetUserValue(window), c.big);
        const uint32_t pages = FrameGetChild(window, CTL_PAGE);
        std::vector<uint32_t> services;
        // Asks for the pages by code from 0 upwards until one is missing, so services holds them
        // in code order. For 1 followed by 11 the list must be {1, 11}.
        for (int32_t code = 0; const uint32_t page = CtlQueryMsg74Value(pages, (uintptr_t)code); ++code)
            services.push_back(VnTestPages::s_pages[page].service);
        EXPECT_EQ(services, c.pages);
        EXPECT_EQ(VnTestPages::s_pages.size(), c.pages.size()) << "no page of an old window is left";
        EXPECT_EQ(Window(25) != 0, !c.fresh) << "a new NPC closes the NPC windows";
        if (c.row != DLG_VENDOR_NPC) {
            EXPECT_EQ(Window(DLG_VENDOR_NPC) != 0, !c.fresh) << "and the NPC's other window";
        }
        // Only a new conversation changes the remembered agent. Adding a service to a running one
        // leaves the 0 written above.
        EXPECT_EQ(GmViewGetNpcAgent(), c.fresh ? c.agent : 0u);
        const std::u16string name = Decoded(TextMakeCoded(c.named ? STR_PLAIN + 1 : 3), false, 60000);
        EXPECT_NE(name, u"");
        EXPECT_TRUE(WaitFor([&] { return std::u16string(FrameGetTitle(window)) == name; }));
        if (!c.newWindow) {
            EXPECT_EQ(std::u16string(FrameGetTitle(window)), beforeTitle) << "an open window keeps its title";
        }
        // Big windows are left out because preference 92 holds the small window's place.
        if (c.row == DLG_VENDOR && c.newWindow && !c.big) {
            FramePosition position;
            FrameGetPosition(window, &position);
            EXPECT_FLOAT_EQ(position.left, 40) << "placed from preference 92";
        }
        if (c.row == DLG_VENDOR) {
            // Class flag 4: a big window's moves are not remembered in the small one's place.
            const PrefWindow untouched = {0x1 | 0x4 | 0x8 | 0x10 | 0x20, 7, 7, 7, 7};
            // The value 7 is a marker that neither the window's opening nor the move below would
            // produce. It is written before the move, because an open window follows its
            // preference.
            PrefSetWindow(92, &untouched);
            FrameMove(window, FrameVec2{111, 122}, FrameVec2{300, 200});
            FrameLayoutPass();
            // Sends the window the message that ends a move. FrameMove only changes the position,
            // and remembering the place depends on this message.
            FrameDispatch(FrameRequire(window), FRAME_MSG_NC_MOVE_END, nullptr, nullptr);
            PrefWindow now = {};
            PrefGetWindow(92, &now);
            EXPECT_EQ(now.left == 7 && now.top == 7, c.big != 0) << "a move is remembered only for the small window";
        }
        FrameDestroy(m_view);
    }
    // The forms were registered outside the fixture, so they are removed here to keep them from
    // later tests.
    FrameFormTestReset();
    VnTestPages::Uninstall();
}

// ---- guards ----------------------------------------------------------------------------------------------

using GmViewDialogsDeathTest = GmViewDialogsTest;

// Both calls use the first index past the end, the smallest one that must fail. Each runs in a
// process of its own, so the fatal exit does not end the test run, and the message is matched to
// make sure that the intended check stopped it.
TEST_F(GmViewDialogsDeathTest, RowsAndTemplateIndexesOutsideTheTablesAreFatal) {
    MakeView();
    EXPECT_EXIT(GmViewShowDialog(m_view, GM_FLOATING_DIALOGS, true, nullptr), testing::ExitedWithCode(1),
                "dialog < arrsize\\(s_floatingDialogs\\)");
    EXPECT_EXIT(GmViewTemplateToDialog(GM_TEMPLATE_DIALOGS), testing::ExitedWithCode(1),
                "templatesDialog < arrsize\\(templateToDialogMap\\)");
}

} // namespace GmViewDialogsTestLocal
