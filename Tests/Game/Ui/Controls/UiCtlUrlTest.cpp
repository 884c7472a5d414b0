// The link button: each row's label and the page its click opens, message 81 moving it to
// another row, and a row past the table as our own code's error.
#include "Game/Ui/Controls/UiCtlUrl.h"

#include "Base/Services/Url.h"
#include "Engine/Controls/Ctl.h"
#include "Game/Ui/Ui.h"
#include "Tests/Engine/Controls/CtlTextFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace UiCtlUrlTestLocal {

std::vector<std::string> s_opened;

int32_t UrlCatcher(const FrameMsgHdr* hdr, void* msg, void* result) {
    if (hdr->msgId == UI_MSG_OPEN_URL && msg)
        s_opened.push_back((const char*)msg);
    return hdr->frameId ? FrameDefProc(hdr, msg, result) : 0;
}

std::string Url(uint32_t urlId) {
    char url[URL_OPEN_CHARS];
    UrlFormat(urlId, sizeof(url), url);
    return url;
}

class UiCtlUrlTest : public CtlTextTest {
protected:
    void SetUp() override {
        CtlTextTest::SetUp();
        UrlSetLanguage(0);
        s_opened.clear();
        m_catcher = FrameCreate(0, 0, 0, UrlCatcher, nullptr, nullptr);
        FrameSubscribe(m_catcher, UI_MSG_OPEN_URL);
    }
    uint32_t Create(uint32_t row) { return FrameCreate(0, 0, 0, UiCtlUrlProc, (void*)(uintptr_t)row, nullptr); }
    std::u16string Label(uint32_t button) {
        EXPECT_TRUE(PumpIdle());
        char16_t text[64] = {};
        CtlTextBtnGetText(button, text, 64);
        return text;
    }
    // Clicks the button and returns the page it asked to open (empty for none).
    std::string Click(uint32_t button) {
        s_opened.clear();
        FrameSendMessage(button, 70, nullptr, nullptr);
        return s_opened.empty() ? "" : s_opened.back();
    }
    // What a plain text button shows for the string.
    std::u16string Plain(uint32_t stringId) {
        const uint32_t plain = FrameCreate(0, 0, 0, CtlTextBtnProc, (void*)Coded(stringId), nullptr);
        const std::u16string text = Label(plain);
        FrameDestroy(plain);
        return text;
    }
    uint32_t m_catcher = 0;
};

TEST_F(UiCtlUrlTest, RowsGiveTheLabelAndThePage) {
    const uint32_t button = Create(11);
    const std::u16string first = Label(button);
    EXPECT_FALSE(first.empty());
    EXPECT_EQ(Plain(12), first);
    EXPECT_EQ(Url(4), Click(button));

    const uint32_t row = 2; // string 14, URL id 28
    FrameSendMessage(button, UI_URL_MSG_SET, (void*)&row, nullptr);
    EXPECT_NE(first, Label(button));
    EXPECT_EQ(Plain(14), Label(button));
    EXPECT_EQ(Url(28), Click(button));
}

TEST_F(UiCtlUrlTest, TheTableAsStored) {
    struct Case {
        uint32_t row, urlId, stringId;
    };
    for (const Case& c : {Case{0, 26, 40153}, Case{11, 4, 12}, Case{12, 8, 31412}, Case{13, 17, 59044},
                          Case{25, 51, 87523}}) {
        const UiUrlInfo* info = UiUrlInfoGet(c.row);
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(c.urlId, info->urlId) << c.row;
        EXPECT_EQ(c.stringId, info->stringId) << c.row;
    }
    EXPECT_EQ(UiUrlInfoGet(UI_URL_BUTTONS), nullptr);
    // Row 13 is the login dialog's support link: the help centre, not URL id 13.
    EXPECT_EQ(Url(17), Click(Create(13)));
}

using UiCtlUrlDeathTest = UiCtlUrlTest;
TEST_F(UiCtlUrlDeathTest, ARowPastTheTableIsOurOwnError) {
    EXPECT_DEATH(Create(UI_URL_BUTTONS), "url < arrsize\\(s_urlInfo\\)");
    const uint32_t button = Create(0);
    const uint32_t row = UI_URL_BUTTONS;
    EXPECT_DEATH(FrameSendMessage(button, UI_URL_MSG_SET, (void*)&row, nullptr), "url < arrsize\\(s_urlInfo\\)");
}

} // namespace UiCtlUrlTestLocal
