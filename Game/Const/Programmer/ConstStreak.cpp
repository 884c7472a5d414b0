// ConstStreak: the streak class rows.
#include "Game/Const/Programmer/ConstStreak.h"

#include "Game/Const/ConstLocal.h"

namespace {

// Holds the streak drawing parameters as a constant table and hands out pointers into it through
// one bounds-checked accessor. The rows have static storage, so a returned pointer stays valid
// while the program runs and must not be freed.
constexpr ConstStreakClass s_streakClass[STREAK_CLASSES] = {
    {0, 0.0f, 0, 0, 0, 0, 0},           {128, 0.1f, 0, 0, -100, 100, 32},
    {128, 0.1f, 0, 0, -100, 100, 64},   {128, 0.3f, 0, 19, 0, -10, 128},
    {128, 0.3f, 0, 6, 50, 10, 128},     {128, 0.2f, 9192, 35, 10, 30, 192},
    {128, 0.2f, 9192, 0, 0, 0, 192},    {128, 0.2f, 85014, 91, 4, -7, 192},
    {128, 0.2f, 85014, 39, 98, 0, 192}, {128, 1.5f, 9192, -120, -120, -120, 200},
    {128, 0.5f, 0, 46, 20, 125, 100},   {128, 1.0f, 9192, -2, 120, 120, 128},
};

} // namespace

const ConstStreakClass* ConstStreakGetClass(unsigned index) {
    ASSERT(index < arrsize(s_streakClass));
    return index < arrsize(s_streakClass) ? &s_streakClass[index] : nullptr;
}
