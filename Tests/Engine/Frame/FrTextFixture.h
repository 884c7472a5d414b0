// FrTextFixture: the frame fixture for the font and text tests: its context counts as
// the interactive game's (the only one in which engine fonts are made), and the box
// font of Tests/Fixtures/TextTestFont can be written out and described as font 0 with
// a white style 0.
#pragma once

#include "Base/Rtl/Handle.h"
#include "Tests/Engine/Frame/FrTestFixture.h"
#include "Tests/Fixtures/TextTestFont.h"

#include <string>
#include <vector>

class FrTextFixture : public FrameTest {
protected:
    void SetUp() override {
        FrameTest::SetUp();
        m_context->property->flags = 0;
    }
    void TearDown() override {
        FrameFontResetRegistry(); // before the fonts' context goes
        FrameTest::TearDown();
    }

    // Writes the box font's range files and describes it as font fontIndex of font set
    // 0, scale step 0; style 0 draws it in white.
    void DescribeBoxFont(uint32_t fontIndex = 0) {
        ASSERT_TRUE(TextTestDescribeBoxFont(TestTempDir(), fontIndex, nullptr));
        FrameTextStyleRegister(0, fontIndex, 0, 0xFFFFFFFF, u"body");
    }
    // The width of a text in the box font at its own height (pixel size 1).
    static float WidthOf(const std::u16string& text) {
        float height = 0, width = 0;
        HGrFont font = FrameFontGet(0, nullptr, &height);
        GrFontMeasure(font, text.c_str(), (unsigned)text.size(), 1e6f, height, 0, nullptr, &width);
        HandleClose(font);
        return width;
    }
};
