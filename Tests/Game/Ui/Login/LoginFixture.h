// LoginFixture: the login frame under a test class standing for the pre-game scene, in
// the controls' end-to-end fixture (frames, text, the headless game window), with fresh
// preferences and command line, an installation's registry folder under QV_ROOT, the
// server's region as the test sets it, and every seam's record cleared.
#pragma once

#include "Tests/Engine/Controls/CtlEndToEndFixture.h"

#include "Base/Os/Posix/Install/InInstall.h"
#include "Base/Os/Posix/OsReg.h"
#include "Base/Services/Url.h"
#include "Engine/Text/Text.h"
#include "Game/Friend/Friend.h"
#include "Game/Net/Cli/GcCli.h"
#include "Game/Param/Param.h"
#include "Game/Pref/Pref.h"
#include "Game/Ui/Account/Account.h"
#include "Game/Ui/Ui.h"
#include "Game/Ui/UiArt.h"
#include "Tests/Game/Ui/Controls/UiCtlBtnArt.h"
#include "Game/Ui/UiError.h"
#include "Tests/Game/Ui/Error/UiErrorShown.h"
#include "Tests/Base/Os/Posix/Install/InTestSupport.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr unsigned kPrefFlagEmailAddress = 45;
constexpr unsigned kPrefStringEmail = 0;
constexpr unsigned kPrefStringSecurity = 2;
const char16_t kInstallFolder[] = u"Software\\Tolhaven\\Veldrun";

// A notification the login frame gave the scene.
struct LgNotice {
    uint32_t id;
    uintptr_t data;
};

inline std::string LgNarrow(const char16_t* text) {
    std::string out;
    for (; text && *text; ++text)
        out += *text < 0x80 ? (char)*text : '?';
    return out;
}

// A login reply as the network client posts it.
inline std::vector<uint8_t> LgReply(uint32_t error, const char16_t* email = u"", uint8_t eula = 0, uint32_t matrix = 0) {
    std::vector<uint8_t> r(ACT_LOGIN_REPLY_BYTES, 0);
    memcpy(r.data(), &error, 4);
    for (unsigned i = 0; email[i] && i < 64; ++i) {
        r[4 + 2 * i] = (uint8_t)email[i];
        r[5 + 2 * i] = (uint8_t)(email[i] >> 8);
    }
    r[ACT_LOGIN_EULA_AT] = eula;
    memcpy(r.data() + ACT_LOGIN_MATRIX_AT, &matrix, 4);
    const uint32_t cells[3] = {10, 20, 30};
    memcpy(r.data() + ACT_LOGIN_CELLS_AT, cells, 12);
    return r;
}

class LoginTest : public CtlEndToEndTest {
protected:
    void SetUp() override {
        CtlEndToEndTest::SetUp();
        UiTestWriteButtonArt(m_archive.get()); // the screens' pictures show their buttons
        ActLoginSeamsReset();
        UiErrorShownReset();
        s_openedUrl.clear();
        UrlSetLanguage(0); // as start-up sets it: the links format their addresses
        // A local friend record that only emptying the table removes.
        FriendClear();
        FriendAdd(u"Sentinel", u"Sentinel", FRIEND_CATEGORY_PARTY);
        PrefResetForTests();
        PrefInitialize();
        ParamResetForTests();
        GcAccountResetForTests();
        InstallResetForTests();
        InstallSetRegistryFolder(InTest::kStrings, InTest::kGuid);
        s_region = -1;
        ActLoginGetSeams()->authRegion = [] { return s_region; };
        s_notices.clear();
        Class(2).on = [](const FrameMsgHdr* hdr, void* msg, void* result) -> int32_t {
            if (hdr->msgId == UI_MSG_OPEN_URL && msg)
                s_openedUrl = (const char*)msg;
            if (hdr->msgId == FRAME_MSG_NOTIFY && msg) {
                const FrameMsgNotify* notify = (const FrameMsgNotify*)msg;
                if (notify->childCode == 0 && notify->notifyId >= FRAME_NOTIFY_EX)
                    s_notices.push_back({notify->notifyId, (uintptr_t)notify->notifyData});
            }
            return FrameDefProc(hdr, msg, result);
        };
        m_scene = Place<2>("scene", 0, FRAME_STYLE_FILL_PARENT, 0, 0, m_dims.x, m_dims.y);
        FrameSubscribe(m_scene, UI_MSG_OPEN_URL);
    }
    void TearDown() override {
        if (m_scene && FrameIsValid(m_scene))
            FrameDestroy(m_scene);
        ActLoginSeamsReset();
        FriendClear();
        TextSetLanguage(0);
        unsetenv("LC_ALL");
        InstallResetForTests();
        GcAccountResetForTests();
        PrefResetForTests();
        ParamResetForTests();
        CtlEndToEndTest::TearDown();
    }

    uint32_t Create() {
        m_frame = FrameCreate(m_scene, FRAME_STYLE_FILL_PARENT, 0, ActFrLoginProc, nullptr, u"ActFrLogin");
        FrTestState::s_names[m_frame] = "login";
        FrameLayoutPass();
        return m_frame;
    }
    // The installed territory, as the installer writes it.
    void InstallTerritory(int territory) {
        HKEY key = OsRegCreateKey(OS_HKEY_CURRENT_USER, kInstallFolder, OS_KEY_ALL_ACCESS);
        ASSERT_NE(nullptr, key);
        EXPECT_EQ(0, OsRegWriteDword(key, u"Territory", (uint32_t)territory));
        OsRegCloseKey(key);
    }
    uint32_t Child(int32_t code) const { return FrameGetChild(m_frame, code); }
    uint32_t Dialog() const { return Child(ACT_DIALOG_CHILD_FIRST + DLG_LOGIN); }
    uint32_t DlgChild(int32_t code) const { return FrameGetChild(Dialog(), code); }
    uint32_t Control() const {
        return FrameGetChild(FrameGetChild(DlgChild(ACT_DLG_CHILD_HOST), 0), 0);
    }
    uint32_t Account() const { return FrameGetChild(Control(), ACT_CTL_CHILD_ACCOUNT); }
    uint32_t Password() const { return FrameGetChild(Control(), ACT_CTL_CHILD_PASSWORD); }
    static std::string EditText(uint32_t edit) {
        char16_t text[256] = {};
        CtlEditGetText(edit, text, 256);
        return LgNarrow(text);
    }
    // The player's typing, as the edit reports it.
    static void Type(uint32_t edit, const char16_t* text) {
        CtlEditSetText(edit, text);
        FrameNotifyParent(edit, CTL_EDIT_NOTIFY_CHANGE, nullptr, nullptr);
    }
    void TypeLogin(const char16_t* account, const char16_t* password) {
        Type(Account(), account);
        Type(Password(), password);
    }
    void ClickLogin() { CtlSendMsg70(DlgChild(ACT_DLG_CHILD_BTN_LOGIN)); }
    static void Notice(uint32_t code, const void* payload, uint32_t bytes) {
        // As the frame system hands a posted notice to its subscribers.
        FrameMsgServer server = {code, 0, bytes, payload};
        FrameBroadcastInternal(FRAME_MSG_SERVER, &server, nullptr);
    }
    static void Notice(uint32_t code, const std::vector<uint8_t>& payload) {
        Notice(code, payload.data(), (uint32_t)payload.size());
    }
    static void NoticeWord(uint32_t code, uint32_t word) { Notice(code, &word, 4); }
    ActLoginCredentials Credentials() {
        ActLoginCredentials out;
        memset(&out, 0xCC, sizeof(out));
        FrameSendMessage(Dialog(), ACT_DLG_MSG_CREDENTIALS, &out, nullptr);
        return out;
    }
    std::string Suffix() const {
        const uint32_t suffix = FrameGetChild(Account(), ACT_ACCOUNT_CHILD_SUFFIX);
        return suffix ? LgNarrow(ActLoginSuffixText(FrameGetUserValue(suffix))) : "";
    }
    // The seam records made since the mark, as child codes.
    static std::vector<int32_t> SeamCodes(unsigned from = 0) {
        std::vector<int32_t> codes;
        for (unsigned i = from; i < ActLoginSeamCreateCount(); ++i)
            codes.push_back(ActLoginSeamCreateGet(i)->childCode);
        return codes;
    }
    static const UiErrorShownRecord* LastError() {
        return UiErrorShownCount() ? UiErrorShownGet(UiErrorShownCount() - 1) : nullptr;
    }

    static inline int32_t s_region = -1;
    static inline std::vector<LgNotice> s_notices;
    static inline std::string s_openedUrl; // the last URL the interface was asked to open
    uint32_t m_scene = 0;
    uint32_t m_frame = 0;
};

} // namespace
