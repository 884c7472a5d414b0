// ConstStreak: streak class rows and value pairs.
#include "Game/Const/Programmer/ConstStreak.h"

#include "Game/Const/ConstLocal.h"
#include "Game/Const/Programmer/ConstStreakContent.h"

namespace {

constexpr ConstContent::StreakTables s_streakTables = ConstContent::MakeStreakTables();
constexpr const ConstStreakClass (&s_streakClass)[STREAK_CLASSES] = s_streakTables.streakClass;
constexpr const ConstContent::StreakPair (&s_streakPair)[STREAK_CLASSES] = s_streakTables.pair;

} // namespace

const ConstStreakClass* ConstStreakGetClass(unsigned index) {
    ASSERT(index < arrsize(s_streakClass));
    return index < arrsize(s_streakClass) ? &s_streakClass[index] : nullptr;
}

void ConstStreakGetPair(unsigned index, uint32_t* value, uint32_t* second) {
    // Bounded here: an unchecked index would read beyond the table.
    ASSERT(index < arrsize(s_streakPair));
    *value = index < arrsize(s_streakPair) ? s_streakPair[index].value : 0;
    *second = index < arrsize(s_streakPair) ? s_streakPair[index].second : 0;
}
