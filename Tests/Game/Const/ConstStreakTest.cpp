// ConstStreakTest: the streak classes as the streak code reads them.
#include "Game/Const/Programmer/ConstStreak.h"
#include "Tests/Support/TestSupport.h"

namespace ConstStreakTestLocal {

namespace {

// Rows that tell the fields apart: none, solid, textured, and the extreme shifts.
TEST(ConstStreak, ClassesCarryTheirSegmentsLifeTextureShiftAndOpacity) {
    struct Case {
        unsigned index;
        ConstStreakClass row;
    } cases[] = {
        {0, {0, 0.0f, 0, 0, 0, 0, 0}},           {1, {128, 0.1f, 0, 0, -100, 100, 32}},
        {7, {128, 0.2f, 85014, 91, 4, -7, 192}}, {9, {128, 1.5f, 9192, -120, -120, -120, 200}},
        {10, {128, 0.5f, 0, 46, 20, 125, 100}},  {11, {128, 1.0f, 9192, -2, 120, 120, 128}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        const ConstStreakClass* row = ConstStreakGetClass(c.index);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->maxSegments, c.row.maxSegments);
        EXPECT_EQ(row->segmentLife, c.row.segmentLife);
        EXPECT_EQ(row->textureFile, c.row.textureFile);
        EXPECT_EQ(row->hue, c.row.hue);
        EXPECT_EQ(row->saturation, c.row.saturation);
        EXPECT_EQ(row->value, c.row.value);
        EXPECT_EQ(row->opacity, c.row.opacity);
    }
    // Every class but "none" draws something that lives a while.
    for (unsigned i = 1; i < STREAK_CLASSES; ++i) {
        EXPECT_GT(ConstStreakGetClass(i)->maxSegments, 0u) << i;
        EXPECT_GT(ConstStreakGetClass(i)->segmentLife, 0.0f) << i;
        EXPECT_GT(ConstStreakGetClass(i)->opacity, 0u) << i;
    }
}

} // namespace

} // namespace ConstStreakTestLocal
