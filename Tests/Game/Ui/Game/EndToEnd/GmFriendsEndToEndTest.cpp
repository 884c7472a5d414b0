// The friends window end to end over loopback: the network client logs in with the
// stand-in login library against the authentication peer's account server, which delivers
// the account's friend list (friends and ignored players) with the login and their
// statuses after it; the client adds the two lists it keeps by itself. The window opens on
// the list; the server reports status changes; typed names add a friend, move an ignored
// player to the friends and ask for a name the server refuses; a rename goes through the
// dialog; a group is collapsed. The window drawn on the Direct3D 9 stand-in's reference
// rasteriser equals golden PNGs, and the friend requests the server recorded equal a
// golden text. Then the server closes the connection: the re-login prompt replaces the
// list, and a new login builds it again. QV_UPDATE_GOLDEN=1 (with QV_SOURCE_DIR) writes
// the goldens on a developer's machine.
#include "Tests/Engine/Controls/CtlEndToEndFixture.h"
#include "Tests/Fixtures/CtlPicture.h"
#include "Tests/Fixtures/D3dScene.h"
#include "Tests/Fixtures/StringFileWriter.h"
#include "Tests/Game/Net/Cli/GcTestSupport.h"
#include "Tests/Game/Ui/Controls/UiCtlBtnArt.h"
#include "Tests/Peers/AuthPeer.h"
#include "Tests/Peers/MsgPeer.h"
#include "Tests/Support/GoldenFile.h"

#include "Base/Os/Posix/Exe/ExeAddr.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Text/Text.h"
#include "Game/Friend/Friend.h"
#include "Game/Param/Param.h"
#include "Game/Pref/Pref.h"
#include "Game/Net/Cli/GcCli.h"
#include "Game/Net/Cli/GcTrans.h"
#include "Game/Ui/Game/GmApi.h"
#include "Game/Ui/Game/GmFriendsListLocal.h"
#include "Game/Ui/UiReauth.h"

#include <chrono>
#include <deque>
#include <functional>
#include <thread>

namespace GmFriendsEndToEndTestLocal {

constexpr uint8_t kAuthOctet = 87;
constexpr uint32_t kStringsPerFile = 1024, kStringFileBase = 6300;
constexpr uint32_t kScanA = 0x1E, kScanEnter = 0x1C;

int32_t FormsHolder(const FrameMsgHdr* hdr, void* msg, void* result) {
    return hdr->frameId ? FrameDefProc(hdr, msg, result) : 0;
}

class GmFriendsEndToEndTest : public CtlPictureOf<CtlEndToEndTest> {
protected:
    void SetUp() override {
        CtlPictureOf<CtlEndToEndTest>::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(Deliver());
        UiTestWriteButtonArt(m_archive.get());
        // The window's texts, in a language set of their own.
        m_strings.stringsPerFile = kStringsPerFile;
        const std::vector<std::pair<uint32_t, const char16_t*>> strings = {
            {8, u"%str1%"},
            {489, u"%str1% (%str2%)"},
            {486, u"Online"},
            {487, u"Offline"},
            {488, u"Ignored"},
            {490, u"Status"},
            {491, u"Busy"},
            {492, u"Away"},
            {493, u"Offline"},
            {494, u"Online"},
            {495, u"busy"},
            {496, u"away"},
            {497, u"Add a friend"},
            {498, u"Ignore a name"},
            {443, u"Whisper"},
            {439, u"Make friend"},
            {440, u"Remove"},
            {441, u"Ignore"},
            {442, u"Remove"},
            {445, u"Rename"},
            {59771, u"Met in a party"},
            {59772, u"Traded with"},
            {484, u"Not logged in."},
            {485, u"Log in"},
        };
        uint32_t last = 0;
        for (const auto& [id, text] : strings) {
            m_strings.records[id] = StringRecordPlain(text);
            last = std::max(last, id);
        }
        for (uint32_t k = 0; k <= last / kStringsPerFile; ++k)
            m_strings.fileIds.push_back(kStringFileBase + k);
        for (unsigned k = 0; k < m_strings.fileIds.size(); ++k) {
            const StringBytes bytes = m_strings.File(k);
            m_archive->Write(m_strings.fileIds[k], std::string(bytes.begin(), bytes.end()));
        }
        TextSetDownloadProc([](uint32_t) {}, kStringsPerFile);
        m_paths = m_strings.Paths();
        std::vector<const char16_t*> pointers;
        for (const std::u16string& path : m_paths)
            pointers.push_back(path.c_str());
        // Language 0 holds the fixture's made-up set: the window speaks language 1.
        TextSetLanguageFiles(1, (unsigned)pointers.size(), pointers.data());
        TextSetLanguage(1);
        for (int32_t style : {8, 16})
            FrameTextStyleRegister(style, 0, 0, 0xFFFFFFFF, style == 8 ? u"heading" : u"row");
        // The forms the game's form file has: the group header's open button at the left
        // and its name beside it; the status row's name, label and list on one line.
        m_forms = FrameCreate(0, 0, 0, FormsHolder, nullptr, nullptr);
        constexpr int32_t L = FRAME_FORM_CHILD_CODE | FRAME_FORM_LEFT | FRAME_FORM_TOP;
        static const FrameFormControl s_header[] = {{0, 2, 2, 16, 16, L, 0, 0},
                                                    {1, 22, 2, 150, 16, L | (int32_t)FRAME_FORM_RIGHT, 0, 0}};
        FrameFormCreate(m_forms, u"UiCtlGroupHeader", FrameFormDims{176, 20}, 2, s_header);
        static const FrameFormControl s_status[] = {{FRIENDS_STATUS_CHILD_NAME, 4, 4, 110, 20, L, 0, 0},
                                                    {FRIENDS_STATUS_CHILD_LABEL, 120, 4, 50, 20, L, 0, 0},
                                                    {FRIENDS_STATUS_CHILD_LIST, 172, 4, 100, 20, L, 0, 0}};
        FrameFormCreate(m_forms, u"FriendsListStatus", FrameFormDims{280, 28}, 3, s_status);

        // The network client with the stand-in login library, which makes the portal's
        // user id and token from the account's name and password.
        GcAuthResetForTests();
        GcAccountResetForTests();
        const std::string library = BuiltBesideTests("libQvLoginClient.so");
        ASSERT_FALSE(library.empty()) << "the stand-in login library is built beside the tests";
        m_archive->Write(GC_DLL_FILE_PORTAL, library);
        const std::string hosts = "127.0.0." + std::to_string(kAuthOctet) + " Auth1.tolhaven.example.\n";
        ExeAddrSetHosts(hosts.data(), hosts.size(), true);
        FriendsSetSessionSource(nullptr);
        FriendsSetExpandedMask(0x1F);
    }
    void TearDown() override {
        if (m_friendsWindow && FrameIsValid(m_friendsWindow))
            FrameDestroy(m_friendsWindow);
        if (m_netStarted) {
            FriendSetRequestObserver([](const FriendRequest&) {}); // the connection is going
            FriendStop();
            FriendSetRequestObserver(nullptr);
            GcShutdown();
        }
        m_auth.Stop();
        ExeAddrResetHosts();
        GcAuthResetForTests();
        GcAccountResetForTests();
        PrefResetForTests();
        ParamResetForTests();
        FriendsSetExpandedMask(0x1F);
        CtlPictureOf<CtlEndToEndTest>::TearDown();
    }

    // The account: 22 friends (on line, busy, away, off line) and 4 ignored players; the
    // add of "Nobody" is refused.
    void ServeAccount() {
        AuthPeer::ServedAccount account;
        account.name = u"mira@tolhaven.example";
        account.password = u"secret";
        account.key = PeerBytes(16, 0xA5);
        account.characters.push_back({u"Mira Vale", PeerBytes(16, 0xC1), PeerBytes(8, 0), 0});
        const char16_t* friends[] = {u"Ada",  u"Bram", u"Cole",  u"Dara", u"Eli",  u"Finn", u"Gale", u"Hale",
                                     u"Ivo",  u"Jory", u"Kell",  u"Lark", u"Mott", u"Nell", u"Orin", u"Pike",
                                     u"Quin", u"Rook", u"Sable", u"Tam",  u"Ulla", u"Vesk"};
        uint8_t guid = 1;
        for (unsigned i = 0; i < std::size(friends); ++i) {
            const std::u16string name = friends[i];
            const std::u16string character = i % 3 == 0 ? name : name + u" Char";
            account.friends.push_back({name, character, PeerBytes(16, guid++), 1, i < 12 ? i % 4 : 0});
        }
        for (const char16_t* name : {u"Wren", u"Xan", u"Yara", u"Zeb"})
            account.friends.push_back({name, name, PeerBytes(16, guid++), 2, 0});
        account.refusedFriends = {u"Nobody"};
        m_server.accounts = {account};
    }
    void StartPeer(uint16_t port) {
        MsgPeerConfig config = AuthPeer::Config(kAuthOctet);
        config.port = port;
        config.answer = AuthPeer::AccountServerAnswer(&m_server);
        config.idle = [this] {
            std::vector<PeerBytes> out;
            std::lock_guard<std::mutex> guard(m_server.lock);
            while (!m_reports.empty()) {
                out.push_back(AuthPeer::Encode(m_reports.front()));
                m_reports.pop_front();
            }
            return out;
        };
        config.timeoutMs = 120000;
        ASSERT_TRUE(m_auth.Start(config)) << m_auth.Error();
    }
    void Report(const AuthPeer::ServedFriend& entry) {
        std::lock_guard<std::mutex> guard(m_server.lock);
        m_reports.push_back(AuthPeer::FriendStatus(entry));
    }
    bool RunUntil(const std::function<bool()>& done, uint32_t ms = 20000) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (!done()) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            GcFlushTick(0);
            Step();
            TextUpdate(16);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
    void LogIn() {
        GcPortalLogin(u"mira@tolhaven.example", u"secret", u"Mira Vale");
        ASSERT_TRUE(RunUntil([] { return GcAuthLoggedIn() && FriendGetCategoryCount(FRIEND_CATEGORY_IGNORED) == 4; }))
            << m_auth.Error();
    }
    uint32_t Group(uint32_t g) const {
        const uint32_t container = FrameGetChild(m_friendsWindow, FRIENDS_WINDOW_CHILD_LIST);
        const uint32_t view = container ? FrameGetChild(container, FRIENDS_CONTAINER_CHILD_VIEW) : 0;
        return view ? CtlFrameListGetItemFrameId(view, FRIENDS_ITEM_GROUP_FIRST + (int32_t)g) : 0;
    }
    uint32_t Item(uint32_t g, int32_t code) const {
        const uint32_t group = Group(g);
        return group ? CtlFrameListGetItemFrameId(FrameGetChild(group, FRIENDS_GROUP_CHILD_LIST), code) : 0;
    }
    uint32_t RowOf(uint32_t g, const char16_t* friendName) const {
        const FriendRecord* record = FriendGetByFriendName(friendName);
        const uint32_t rows = Item(g, FRIENDS_GROUP_ITEM_ROWS);
        return record && rows ? CtlFrameListGetItemFrameId(rows, (int32_t)record->id) : 0;
    }
    void TypeInto(uint32_t box, const char16_t* text) {
        FrameSetFocus(box);
        Step();
        for (; *text; ++text) {
            Press(kScanA, true);
            PlatWindowInjectChar(CtlEndToEndTest::m_window, *text, false);
            Press(kScanA, false);
            Step();
        }
        Press(kScanEnter, true);
        Press(kScanEnter, false);
        Step();
    }
    // The window's picture against a golden.
    void ExpectPicture(const char* golden) {
        // Every text decoded and laid out: the last rows and texts came a frame ago.
        for (int i = 0; i < 4; ++i) {
            FrameLayoutPass();
            Step();
            ASSERT_TRUE(PumpIdle());
        }
        CtlPicture::SettleArt({});
        FrameGetHooks()->drawTree = CtlPicture::ClearThenDraw;
        CtlPicture::CropTo(m_friendsWindow);
        std::vector<uint8_t> picture;
        for (int i = 0; i < 40 && picture.empty(); ++i)
            picture = CtlPicture::Next([&] { Step(); });
        ASSERT_EQ((size_t)CtlPicture::width * CtlPicture::height * 3, picture.size());
        EXPECT_EQ("", D3dCompareGolden(std::string("Tests/Game/Ui/Game/Golden/") + golden, picture, CtlPicture::width,
                                       CtlPicture::height, false));
    }

    std::string Diagnose() {
        std::string out = "; requests:";
        {
            std::lock_guard<std::mutex> guard(m_server.lock);
            for (const std::string& line : m_server.friendRequests)
                out += " [" + line + "]";
        }
        const uint32_t box = Item(0, FRIENDS_GROUP_ITEM_ADD_FRIEND);
        char16_t text[32] = {};
        if (box)
            CtlEditGetText(box, text, 32);
        out += "; box " + std::string(box && FrameIsEnabled(box) ? "enabled" : "disabled") + " '";
        for (const char16_t* c = text; *c; ++c)
            out += (char)*c;
        const FriendRecord* sela = FriendGetByFriendName(u"Sela Moor");
        out += "' sela " +
               (sela ? std::to_string(sela->status) + "/" + std::to_string(sela->category) : std::string("none"));
        return out;
    }

    StringFileSet m_strings;
    std::vector<std::u16string> m_paths;
    AuthPeer::AccountServer m_server;
    std::deque<PeerMsg> m_reports;
    CMsgPeer m_auth;
    uint32_t m_forms = 0, m_friendsWindow = 0;
    bool m_netStarted = false;
};

TEST_F(GmFriendsEndToEndTest, TheServersFriendListStatusesAndRequestsDrawnAndTheSessionsLossAndReturn) {
    ServeAccount();
    CMsgPeer probe;
    ASSERT_TRUE(probe.Start(AuthPeer::Config(kAuthOctet))) << probe.Error();
    const uint16_t port = probe.Port();
    probe.Stop();
    ASSERT_NO_FATAL_FAILURE(StartPeer(port));
    GcTransSetCounter(500);
    FriendStart(); // the Game frame's
    ASSERT_TRUE(GcInit(port));
    m_netStarted = true;
    ASSERT_TRUE(GcPortalLoaded());
    ASSERT_NO_FATAL_FAILURE(LogIn());
    // The two lists the client keeps by itself.
    for (const char16_t* name : {u"Nia", u"Odo"})
        FriendAdd(name, name, FRIEND_CATEGORY_PARTY);
    for (const char16_t* name : {u"Pell", u"Rua"})
        FriendAdd(name, name, FRIEND_CATEGORY_TRADE);
    // Every status reported (each report changes the list and empties the add boxes).
    ASSERT_TRUE(RunUntil([] {
        uint32_t cursor = 0;
        while (const FriendRecord* record = FriendNext(&cursor))
            if (record->status == FRIEND_STATUS_UNKNOWN)
                return false;
        return true;
    }));

    m_friendsWindow = FrameCreate(0, 0, 13, FriendsProc, nullptr, nullptr);
    FrameMove(m_friendsWindow, FrameVec2{20, 20}, FrameVec2{300, 740});
    ASSERT_TRUE(FrameGetChild(m_friendsWindow, FRIENDS_WINDOW_CHILD_LIST)) << "the session is up";
    EXPECT_TRUE(RowOf(0, u"Bram"));
    EXPECT_TRUE(RowOf(1, u"Ada"));
    EXPECT_TRUE(RowOf(2, u"Wren"));
    EXPECT_TRUE(RowOf(3, u"Nia"));
    EXPECT_TRUE(RowOf(4, u"Rua"));

    // The server reports: Ada comes on line, Bram goes off line.
    AuthPeer::ServedFriend ada, bram;
    {
        std::lock_guard<std::mutex> guard(m_server.lock);
        ada = m_server.accounts[0].friends[0];
        bram = m_server.accounts[0].friends[1];
    }
    ada.status = 1;
    bram.status = 0;
    Report(ada);
    Report(bram);
    ASSERT_TRUE(RunUntil([&] { return RowOf(0, u"Ada") && RowOf(1, u"Bram"); }));
    EXPECT_TRUE(RowOf(0, u"Cole")) << "away";
    EXPECT_TRUE(RowOf(0, u"Dara")) << "busy";

    // Typed names: a new friend, an ignored player moved to the friends, a refused name.
    TypeInto(Item(0, FRIENDS_GROUP_ITEM_ADD_FRIEND), u"sela moor");
    ASSERT_TRUE(RunUntil([&] { return RowOf(1, u"Sela Moor") != 0; })) << m_auth.Error() << Diagnose();
    // Every change of the list empties the add boxes: the next name waits for the new
    // friend's status report, which the server sends after the add's end (the client
    // drops it when it comes before the end's record).
    RunUntil([] { return false; }, 300);
    TypeInto(Item(0, FRIENDS_GROUP_ITEM_ADD_FRIEND), u"wren");
    ASSERT_TRUE(RunUntil([&] { return RowOf(1, u"Wren") != 0; }));
    TypeInto(Item(0, FRIENDS_GROUP_ITEM_ADD_FRIEND), u"nobody");
    ASSERT_TRUE(RunUntil([&] { return FrameIsEnabled(Item(0, FRIENDS_GROUP_ITEM_ADD_FRIEND)); }));
    // A rename through the dialog.
    FrameNotifyParent(FrameGetChild(RowOf(0, u"Ada"), FRIENDS_ROW_CHILD_ACTION), GM_CHAR_ACTION_NOTIFY_CHOSEN,
                      (void*)(uintptr_t)FRIENDS_ACTION_RENAME, nullptr);
    const uint32_t dialog = FrameGetChild(Group(0), FRIENDS_GROUP_CHILD_RENAME);
    ASSERT_TRUE(dialog);
    FrameMove(dialog, FrameVec2{40, 300}, FrameVec2{270, 160});
    // The new name typed; Enter presses the default button, OK.
    TypeInto(FrameGetChild(dialog, FRIENDS_RENAME_CHILD_NEW), u"Ada Quill");
    ASSERT_TRUE(RunUntil([&] { return !FrameGetChild(Group(0), FRIENDS_GROUP_CHILD_RENAME); }));
    EXPECT_TRUE(RowOf(0, u"Ada Quill"));
    // The own status, and the offline friends' group collapsed by its header.
    // The list opens on a click on its face; the third of its four rows is clicked.
    const uint32_t statusList = FrameGetChild(
        CtlFrameListGetItemFrameId(FrameGetChild(FrameGetChild(m_friendsWindow, 0), 0), FRIENDS_ITEM_STATUS),
        FRIENDS_STATUS_CHILD_LIST);
    ASSERT_EQ(CtlDropListGetCount(statusList), 4u);
    ClickOn(statusList);
    ASSERT_TRUE(CtlDropListIsOpen(statusList));
    Step();
    {
        const FrameRect popup = FrameGetFrameRect(FrameGetChild(statusList, CTL_LIST));
        const float row = (popup.top - popup.bottom) / 4;
        int x = 0, y = 0;
        Pixel((popup.left + popup.right) / 2, popup.top - 2.5f * row, &x, &y);
        PlatWindowInjectButton(CtlEndToEndTest::m_window, 0, true, false, x, y);
        PlatWindowInjectButton(CtlEndToEndTest::m_window, 0, false, false, x, y);
        Step();
    }
    EXPECT_FALSE(CtlDropListIsOpen(statusList));
    EXPECT_EQ(CtlDropListGetSelection(statusList), 2u);
    ClickOn(FrameGetChild(Item(1, FRIENDS_GROUP_ITEM_HEADER), 0)); // the header's open button
    EXPECT_EQ(FriendsGetExpandedMask(), 0x1Du);
    EXPECT_FALSE(FrameIsShown(Item(1, FRIENDS_GROUP_ITEM_ROWS)));
    ASSERT_TRUE(RunUntil([&] {
        std::lock_guard<std::mutex> guard(m_server.lock);
        return m_server.friendRequests.size() >= 5;
    }));
    ASSERT_NO_FATAL_FAILURE(ExpectPicture("GmFriendsList.png"));

    std::string requests;
    {
        std::lock_guard<std::mutex> guard(m_server.lock);
        for (const std::string& line : m_server.friendRequests)
            requests += line + "\n";
    }
    ExpectSourceFile("Tests/Game/Ui/Game/EndToEnd/GmFriendsEndToEnd.txt", requests);

    // The server closes the connection: the prompt replaces the list.
    m_auth.Stop();
    ASSERT_TRUE(RunUntil([&] { return FrameGetChild(m_friendsWindow, FRIENDS_WINDOW_CHILD_RELOGIN) != 0; }));
    EXPECT_FALSE(FrameGetChild(m_friendsWindow, FRIENDS_WINDOW_CHILD_LIST));
    EXPECT_TRUE(FrameHasClass(FrameGetChild(m_friendsWindow, FRIENDS_WINDOW_CHILD_RELOGIN), UiReauthProc));
    ASSERT_NO_FATAL_FAILURE(ExpectPicture("GmFriendsRelogin.png"));
    // A new login builds the list again.
    ASSERT_NO_FATAL_FAILURE(StartPeer(port));
    GcPortalLogin(u"mira@tolhaven.example", u"secret", u"Mira Vale");
    ASSERT_TRUE(RunUntil([&] { return FrameGetChild(m_friendsWindow, FRIENDS_WINDOW_CHILD_LIST) != 0; }))
        << m_auth.Error();
    EXPECT_FALSE(FrameGetChild(m_friendsWindow, FRIENDS_WINDOW_CHILD_RELOGIN));
    EXPECT_TRUE(RowOf(2, u"Xan"));
}

} // namespace GmFriendsEndToEndTestLocal
