// FrTextFixture: the frame fixture for the font and text tests: its context counts as
// the interactive game's (the only one in which engine fonts are made), and the box
// font of Tests/Fixtures/TextTestFont can be written out and described as font 0 with
// a white style 0.
#pragma once

#include "Base/Os/Posix/OsPath.h"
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
        std::vector<std::u16string> names;
        std::vector<FrameCharRange> ranges;
        for (const TextTestRange& range : kTextTestRanges) {
            const std::vector<uint8_t> bytes = TextTestRangeFile(range);
            const std::string posix = TestTempDir() + "/" + range.name;
            ASSERT_TRUE(TestWriteFile(posix, std::string(bytes.begin(), bytes.end())));
            char16_t wide[MAX_PATH];
            ASSERT_TRUE(OsPathFromPosix(posix.c_str(), wide, MAX_PATH));
            names.push_back(wide);
            ranges.push_back(FrameCharRange{range.first, range.end});
        }
        std::vector<const char16_t*> pointers;
        for (const std::u16string& name : names)
            pointers.push_back(name.c_str());
        FrameFontRegister(0, 0, fontIndex, 0, FrameFontExtents{kTextFontWidth, kTextFontCell},
                          (uint32_t)pointers.size(), pointers.data(), ranges.data());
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
