// DlgOptionsTestSupport: the options window's suites over the root frame's fixture (a
// mission client, the preferences, the languages' registry sandbox and a default
// device on the recording entry): the UI state the test sets, the broadcasts the
// window and its pages send, the texts of the error dialogs they open, and the user's
// gestures on their controls as the controls themselves report them.
#pragma once

#include "Tests/Game/Ui/Root/UiRootTestSupport.h"

#include "Engine/Controls/Ctl.h"
#include "Engine/Frame/FrLocal.h"
#include "Game/Pref/Pref.h"
#include "Game/Ui/Dialog/DlgOptions.h"
#include "Game/Ui/Game/GmApi.h"
#include "Game/Ui/Game/GmCamLocal.h"
#include "Game/Ui/UiError.h"
#include "Tests/Support/TestSupport.h"

#include <string>
#include <utility>
#include <vector>

namespace DlgOptionsTestSupportLocal {

using namespace UiRootTestSupportLocal;

inline uint32_t s_uiState = 2;
inline std::vector<std::pair<uint32_t, uint32_t>> s_broadcasts; // {message, word}
inline std::vector<std::u16string> s_errorTexts;                // shown by UiTextFrameCreate

inline int32_t OptionsListenProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    if (!hdr->frameId)
        return 0;
    if (hdr->msgId == UI_MSG_UI_GET_STATE && result) {
        *(uint32_t*)result = s_uiState;
        return 1;
    }
    if ((hdr->msgId == UI_MSG_OPTIONS_CUSTOMIZE_PAGE || hdr->msgId == UI_MSG_CHAT_FILTER_LEVEL) && msg) {
        s_broadcasts.emplace_back(hdr->msgId, *(const uint32_t*)msg);
        return 1;
    }
    return FrameDefProc(hdr, msg, result);
}

class DlgOptionsTest : public UiRootTest {
protected:
    void SetUp() override {
        m_makeRoot = false;
        UiRootTest::SetUp();
        if (HasFatalFailure())
            return;
        DlgOptionsResetForTests();
        GmApiCamSetFovDegrees(60.0f); // a known camera before each test
        GmApiCamSetSensitivity(1.0f);
        s_uiState = 2;
        s_broadcasts.clear();
        s_errorTexts.clear();
        UiErrorSetObserver([](const UiErrorCreated* created) {
            if (created->shown)
                s_errorTexts.emplace_back(created->shown);
        });
        m_options = FrameCreate(0, 0, 0, OptionsListenProc, nullptr, nullptr);
        for (uint32_t id : {(uint32_t)UI_MSG_UI_GET_STATE, (uint32_t)UI_MSG_OPTIONS_CUSTOMIZE_PAGE,
                            (uint32_t)UI_MSG_CHAT_FILTER_LEVEL})
            FrameSubscribe(m_options, id);
        m_host = FrameCreate(0, 0, 0, PlainChildProc, nullptr, nullptr);
        FrameMove(m_host, FrameVec2{0, 0}, FrameVec2{640, 900});
    }
    void TearDown() override {
        UiErrorSetObserver(nullptr);
        for (uint32_t frame : {m_host, m_options})
            if (frame && FrameIsValid(frame))
                FrameDestroy(frame);
        DlgOptionsResetForTests();
        UiRootTest::TearDown();
        // The pages store the user's choices in the preferences: they go with the test.
        PrefResetForTests();
    }
    // The user picks item index of a drop list: the list selects it and tells its parent.
    static void Choose(uint32_t list, uint32_t index) {
        ASSERT_TRUE(list);
        CtlSendMsgValue(list, 81, index);
        FrameNotifyParent(list, 6, (void*)(uintptr_t)index, nullptr);
    }
    // The user drops a slider's thumb at value (notification id: 7 moving, 8 released).
    static void Slide(uint32_t slider, int32_t value, uint32_t notifyId) {
        ASSERT_TRUE(slider);
        CtlSendMsgValue(slider, 71, (uintptr_t)value);
        FrameNotifyParent(slider, notifyId, (void*)(intptr_t)value, nullptr);
    }
    static void Click(uint32_t button) { CtlSendMsgPlain(button, 70); }
    static bool Checked(uint32_t box) { return CtlQueryMsg(box, 72) != 0; }
    static uint32_t Selection(uint32_t list) { return CtlDropListGetSelection(list); }
    static uint32_t SelectedValue(uint32_t list) {
        const uint32_t index = CtlDropListGetSelection(list);
        return index == CTL_DROPLIST_INDEX_NULL ? ~0u : CtlDropListGetItemValue(list, index);
    }
    static std::vector<uint32_t> Values(uint32_t list) {
        std::vector<uint32_t> values;
        for (uint32_t i = 0; i < CtlDropListGetCount(list); ++i)
            values.push_back(CtlDropListGetItemValue(list, i));
        return values;
    }
    static void Deliver(uint32_t frame, uint32_t msgId, void* msg) {
        FrameDispatch(FrameRequire(frame), msgId, msg, nullptr);
    }
    // The timers of every frame stepped by seconds, in steps of at most one second.
    static void Advance(float seconds) {
        while (seconds > 0) {
            const float step = seconds > 1.0f ? 1.0f : seconds;
            FrameTimersAdvance(step);
            seconds -= step;
        }
    }
    std::vector<uint32_t> BroadcastsOf(uint32_t id) const {
        std::vector<uint32_t> words;
        for (const auto& b : s_broadcasts)
            if (b.first == id)
                words.push_back(b.second);
        return words;
    }

    uint32_t m_options = 0; // the listener
    uint32_t m_host = 0;    // a parent for pages made on their own
};

} // namespace DlgOptionsTestSupportLocal
