// The edit-box hook and the input method's windows: the indicator image by input-method
// language and conversion state (states past the images draw none), the field art by focus
// and read-only state, the records the hook answers the engine edit, the candidate window's record and the page buttons' border and art.
#include "Game/Ui/Controls/UiCtlEditBox.h"

#include "Engine/Controls/Ctl.h"
#include "Game/Ui/Controls/UiCtlDlg.h"
#include "Game/Ui/Controls/UiCtlEdit.h"
#include "Game/Ui/Controls/UiCtlSkin.h"
#include "Tests/Engine/Controls/CtlEditFixture.h"
#include "Tests/Support/LogCapture.h"
#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>

namespace UiCtlEditBoxTestLocal {

TEST(UiCtlEditBoxRules, TheIndicatorImageByLanguageAndConversion) {
    struct Case {
        uint32_t language, conversion, index;
    };
    for (const Case& c : {
             Case{0, 0x10001, UI_EDIT_IME_NONE}, // no input method
             Case{5, 0x10001, UI_EDIT_IME_NONE}, // an input method without an indicator
             Case{1, 0, 0},                      // Japanese, not converting
             Case{1, 0x19, 1},                   // converting: the language's own image
             Case{4, 0x1, 4},
             Case{2, 0x10000, 5},  // traditional Chinese: the high word + 4
             Case{2, 0x30000, 7},  //
             Case{3, 0x10000, 16}, // simplified Chinese: the high word + 15
             Case{3, 0x80000, 23}, // the last image
             Case{2, 0x150000, UI_EDIT_IME_NONE}, // past the 24 images: none
             Case{3, 0xFFFF0000, UI_EDIT_IME_NONE},
             Case{4, 0x20000, 2}, // another language with a high word: logged, the high word
             Case{4, 0x400000, UI_EDIT_IME_NONE},
         })
        EXPECT_EQ(c.index, UiCtlEditImeIndex(c.language, c.conversion)) << c.language << " " << std::hex << c.conversion;
    LogCapture log;
    EXPECT_EQ(3u, UiCtlEditImeIndex(6, 0x30000));
    ASSERT_EQ(1u, g_logged.size());
    EXPECT_NE(std::string::npos, g_logged[0].find("IME_LANG_CHT")) << g_logged[0];
    UiCtlEditImeIndex(6, 0x30000);
    EXPECT_EQ(1u, g_logged.size()) << "a value the input method keeps sending is logged once";
}

TEST(UiCtlEditBoxRules, FieldArtAndPageButtons) {
    EXPECT_EQ((uint32_t)UI_EDIT_ART_FIELD, UiCtlEditFieldArt(false, false)) << "editable without the focus";
    EXPECT_EQ((uint32_t)UI_EDIT_ART_FIELD, UiCtlEditFieldArt(false, true));
    EXPECT_EQ((uint32_t)UI_EDIT_ART_FIELD, UiCtlEditFieldArt(true, true)) << "read-only with the focus";
    EXPECT_EQ((uint32_t)UI_EDIT_ART_FIELD_FOCUS, UiCtlEditFieldArt(true, false));
    EXPECT_EQ("{4, 4, 4, 4}", FrameRectText(UiCtlImePageBtnBorder(false)));
    EXPECT_EQ("{6, 2, 2, 6}", FrameRectText(UiCtlImePageBtnBorder(true))) << "moved by (2, -2) and (-2, 2)";
    EXPECT_EQ(134698u, UiCtlImePageBtnArt(true, true));
    EXPECT_EQ(134696u, UiCtlImePageBtnArt(false, true));
    EXPECT_EQ(0u, UiCtlImePageBtnArt(false, false));
}

using UiCtlEditBoxTest = CtlEditTest;

TEST_F(UiCtlEditBoxTest, TheHookNamesTheWindowsAndTheirParts) {
    const uint32_t edit = FrameCreate(m_dialog, CTL_STYLE_TABSTOP, 7, UiCtlEditProc, nullptr, nullptr);
    FrameMove(edit, FrameVec2{100, 500}, FrameVec2{300, 40});
    FrameLayoutPass();
    EXPECT_EQ("{6, 3, 6, 3}", FrameRectText(FrameGetBorder(edit)));

    CtlEditChildProcs procs = {};
    FrameSendMessage(edit, 81, nullptr, &procs);
    EXPECT_EQ(UiCtlImeCandProc, procs.candidateProc);
    EXPECT_EQ(UiCtlImeReadingProc, procs.readingProc);
    EXPECT_EQ(UiCtlScrollProc, procs.scrollProc);
    CtlEditCapsLock caps = {};
    FrameSendMessage(edit, 80, nullptr, &caps);
    EXPECT_EQ(UiCtlTipProc, caps.frameProc);
    EXPECT_TRUE(caps.createParam);

    const uint32_t cand = FrameCreate(m_dialog, 0, 8, UiCtlImeCandProc, nullptr, nullptr);
    EXPECT_TRUE(FrameHasClass(cand, UiCtlBorderProc)) << "the border panel under the candidates";
    CtlImeCandWindow window = {};
    FrameSendMessage(cand, 71, nullptr, &window);
    EXPECT_EQ(UiCtlImePageBtnProc, window.nextProc);
    EXPECT_EQ(UiCtlImePageBtnProc, window.prevProc);
    EXPECT_EQ(UiCtlImeCandSlotProc, window.slotProc);
    EXPECT_EQ(UiCtlScrollProc, window.scrollProc);
    EXPECT_EQ(UiCtlImeCandTextProc, window.counterProc);
    EXPECT_EQ((std::vector<float>{2, 3, 6, 16, 60, 24}),
              (std::vector<float>{window.gapAfterPrev, window.gapAfterScroll, window.gapAfterCounter,
                                  window.labelWidth, window.verticalMinWidth, window.verticalLabelWidth}));
    const uint32_t reading = FrameCreate(m_dialog, 0, 9, UiCtlImeReadingProc, nullptr, nullptr);
    EXPECT_TRUE(FrameHasClass(reading, UiCtlBorderProc));

    const uint32_t page = FrameCreate(m_dialog, 0, 10, UiCtlImePageBtnProc, (void*)Coded(1), nullptr);
    EXPECT_EQ("{4, 4, 4, 4}", FrameRectText(FrameGetBorder(page)));
    CtlBtnCheckMetrics metrics = {};
    FrameSendMessage(page, 80, nullptr, &metrics);
    EXPECT_EQ(32, metrics.height);
    EXPECT_EQ(8, metrics.gap);
}

} // namespace UiCtlEditBoxTestLocal
