// UiListNameSeams: STAND-IN for the windows' list-name comparer (see UiListName.h).
#include "Game/Ui/Game/Map/UiListName.h"

#include "Base/Rtl/Str.h"
#include "Engine/Frame/Frame.h"

#include <algorithm>

namespace {

// Orders two list items by asking each frame for its name and comparing the two strings one UTF-16
// unit at a time.
constexpr uint32_t LIST_ITEM_MSG_NAME = 72;

const char16_t* ItemName(uint32_t item) {
    const char16_t* name = nullptr;
    if (item)
        FrameSendMessage(item, LIST_ITEM_MSG_NAME, nullptr, &name);
    // Item 0 or an unanswered query ends as an empty string, so the comparer needs no null test.
    return name ? name : u"";
}

} // namespace

int UiListNameCompare(uint32_t itemA, uint32_t itemB) {
    const char16_t* a = ItemName(itemA);
    const char16_t* b = ItemName(itemB);
    const unsigned shorter = std::min(StrLen(a), StrLen(b));
    for (unsigned i = 0; i < shorter; ++i)
        if (a[i] != b[i])
            return a[i] < b[i] ? -1 : 1;
    return 0;
}
