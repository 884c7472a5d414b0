// AccountForms: the forms the game's form file gives the account screens (creation and
// its e-mail page, management and its web-information page, the concise skill-text
// offer), and a test host that plays the "Game" frame's part for them: it keeps every
// notification of its children and the URLs the interface is asked to open.
#pragma once

#include "Tests/Game/Ui/Login/LoginFixture.h"

#include "Game/Ui/Account/ActCreate.h"
#include "Game/Ui/Account/ActEdit.h"

#include <iterator>
#include <vector>

namespace {

// The elements of an initializer list are const, so they are copied into a vector and the flag is
// set there.
inline std::vector<FrameFormControl> AcWithCodes(std::initializer_list<FrameFormControl> in) {
    std::vector<FrameFormControl> out(in);
    for (FrameFormControl& c : out)
        c.flags |= FRAME_FORM_CHILD_CODE;
    return out;
}

// Has to run before a screen is opened, since the screens look up their forms by these names.
inline void AccountForms() {
    constexpr uint32_t lt = FRAME_FORM_LEFT | FRAME_FORM_TOP;
    const auto create = AcWithCodes({
        {ACT_CREATE_CHILD_BOTTOM_BAR, 0, 936, 1000, 64, lt, 0, 0},
        {ACT_CREATE_CHILD_TOP_BAR_TEXT, 300, 20, 400, 30, lt, 0, 0},
        {ACT_CREATE_CHILD_EMAIL, 250, 100, 500, 600, lt, 0, 0},
        {ACT_CREATE_CHILD_BTN_PREV, 250, 720, 120, 30, lt, 0, 0},
        {ACT_CREATE_CHILD_BTN_CREATE, 630, 720, 120, 30, lt, 0, 0},
    });
    FrameFormCreate(0, u"ActCreate-Base", FrameFormDims{1000, 1000}, (unsigned)create.size(), create.data());
    std::vector<FrameFormControl> page = AcWithCodes({
        {ACT_CREMAIL_CHILD_EXPLAIN, 20, 20, 460, 40, lt, 0, 0},
        {ACT_CREMAIL_CHILD_POLICY, 20, 64, 460, 20, lt, 0, 0},
        {ACT_CREMAIL_CHILD_AGE, 20, 88, 460, 20, lt, 0, 0},
    });
    // Each field gets a block of four rows, 110 units below the previous one. Field 1 starts at y
    // 240; its label has the first label code plus 2 and its input plus 3, because label and input
    // codes alternate. A block ends 78 units below its start, so blocks do not overlap.
    for (unsigned i = 0; i < ACT_CREMAIL_FIELDS; ++i) {
        const int32_t y = 130 + 110 * (int32_t)i;
        const int32_t label = ACT_CREMAIL_CHILD_EMAIL_TEXT + 2 * (int32_t)i;
        const auto rows = AcWithCodes({
            {label, 20, y, 300, 20, lt, 0, 0},
            {label + 1, 20, y + 24, 380, 28, lt, 0, 0},
            {ACT_CREMAIL_CHILD_IMAGE_FIRST + (int32_t)i, 420, y + 22, 32, 32, lt, 0, 0},
            {ACT_CREMAIL_CHILD_ERROR_FIRST + (int32_t)i, 20, y + 58, 380, 20, lt, 0, 0},
        });
        page.insert(page.end(), rows.begin(), rows.end());
    }
    FrameFormCreate(0, u"ActCrEmail", FrameFormDims{500, 600}, (unsigned)page.size(), page.data());
    // One set of rows serves every management form. The web page covers the same area as the menu
    // buttons, which works because the states under test show either the page or the menu.
    const auto menu = AcWithCodes({
        {ACT_EDIT_CHILD_BOTTOM_BAR, 0, 936, 1000, 64, lt, 0, 0},
        {ACT_EDIT_CHILD_TOP_BAR_TEXT, 300, 20, 400, 30, lt, 0, 0},
        {ACT_EDIT_CHILD_TYPE_EXPLAIN, 250, 100, 500, 60, lt, 0, 0},
        {ACT_EDIT_CHILD_TYPE_ACCOUNT_NAME, 300, 180, 400, 30, lt, 0, 0},
        {ACT_EDIT_CHILD_TYPE_PASSWORD, 300, 220, 400, 30, lt, 0, 0},
        {ACT_EDIT_CHILD_TYPE_ADDRESS, 300, 260, 400, 30, lt, 0, 0},
        {ACT_EDIT_CHILD_EXPLAIN_LINK, 250, 320, 500, 40, lt, 0, 0},
        {ACT_EDIT_CHILD_BTN_CANCEL, 250, 720, 120, 30, lt, 0, 0},
        {ACT_EDIT_CHILD_BTN_PREV, 440, 720, 120, 30, lt, 0, 0},
        {ACT_EDIT_CHILD_BTN_NEXT, 630, 720, 120, 30, lt, 0, 0},
        {ACT_EDIT_CHILD_PASSWORD_RESET, 250, 100, 500, 500, lt, 0, 0},
        {ACT_EDIT_CHILD_BTN_RESET, 630, 680, 120, 30, lt, 0, 0},
    });
    // The layouts are identical, so a test can tell the forms apart only by name and not by where
    // a child is placed.
    for (const char16_t* form : {u"ActEdit-Base", u"ActEdit-TypeDefault", u"ActEdit-Type18", u"ActEdit-Type19",
                                 u"ActEdit-Type20", u"ActEdit-Type21"})
        FrameFormCreate(0, form, FrameFormDims{1000, 1000}, (unsigned)menu.size(), menu.data());
}

// A notification a screen gave the host.
struct AcNotice {
    int32_t childCode;
    uint32_t id;
};

// The login fixture's scene frame plays the Game frame: it keeps its children's
// notifications and the URLs it is asked to open.
class AccountTest : public LoginTest {
protected:
    // The lists are static and outlive a test, so they are emptied here. The handler is installed
    // after the base set-up, which provides the scene's class.
    void SetUp() override {
        LoginTest::SetUp();
        AccountForms();
        GcCreateAccountSeamReset();
        s_acNotices.clear();
        s_acUrls.clear();
        Class(2).on = [](const FrameMsgHdr* hdr, void* msg, void* result) -> int32_t {
            // The address is copied into a string and goes no further than the list, so a test can
            // compare it.
            if (hdr->msgId == UI_MSG_OPEN_URL && msg)
                s_acUrls.push_back((const char*)msg);
            if (hdr->msgId == FRAME_MSG_NOTIFY && msg) {
                const FrameMsgNotify* notify = (const FrameMsgNotify*)msg;
                // Notifications with ids below FRAME_NOTIFY_EX are left out, so the tests can
                // count what the screens themselves report.
                if (notify->notifyId >= FRAME_NOTIFY_EX)
                    s_acNotices.push_back({notify->childCode, notify->notifyId});
            }
            // Recording does not consume a message: the default handling still sees each one and
            // decides the result.
            return FrameDefProc(hdr, msg, result);
        };
    }
    // The screen is destroyed while the account-kind source is still in place, and the base
    // fixture with its scene goes last.
    void TearDown() override {
        if (m_screen && FrameIsValid(m_screen))
            FrameDestroy(m_screen);
        GcCreateAccountSeamReset();
        ActEditSetAccountKindSource(nullptr);
        LoginTest::TearDown();
    }
    // Replaces m_screen without destroying the old one, so a previous screen must be closed first.
    // The extra styles are how a test asks for a special entry such as the password reset.
    uint32_t Open(int32_t code, FrameProc proc, void* createParam, uint32_t styles = 0) {
        m_screen = FrameCreate(m_scene, FRAME_STYLE_FILL_PARENT | styles, code, proc, createParam, nullptr);
        FrameLayoutPass();
        return m_screen;
    }
    uint32_t Screen(int32_t code) const { return FrameGetChild(m_screen, code); }
    // Returns a copy in order of arrival, which later notifications do not change.
    static std::vector<AcNotice> NoticesOf(int32_t code) {
        std::vector<AcNotice> out;
        for (const AcNotice& n : s_acNotices)
            if (n.childCode == code)
                out.push_back(n);
        return out;
    }
    // Static because the handler captures nothing and has no test object to write to; inline lets
    // the header define them in the class.
    static inline std::vector<AcNotice> s_acNotices;
    static inline std::vector<std::string> s_acUrls;
    uint32_t m_screen = 0;
};

} // namespace
