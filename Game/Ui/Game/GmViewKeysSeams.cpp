// GmViewKeysSeams: STAND-IN for what the game view's key commands call of the start menu,
// which is not built yet (see GmOwnerSeams.h). Each call records
// itself. The start menu's key column is the real rule, kept here until its
// owner lands.
#include "Game/Ui/Game/GmOwnerSeams.h"

#include "Engine/Frame/Frame.h"
#include "Game/Mission/Cli/MissionCli.h"

namespace {

constexpr uint32_t GM_START_MENU_ITEM_NONE = 17;
// The key command each start-menu item answers to, by item.
const uint32_t s_startMenuKeys[GM_START_MENU_ITEM_NONE] = {184, 138, 143, 135, 185, 186, 228, 139, 140,
                                                           182, 194, 194, 141, 191, 191, 142, 189};

} // namespace

uint32_t GmStartMenuItemForKey(uint32_t key, uint32_t start) {
    for (uint32_t item = start; item < GM_START_MENU_ITEM_NONE; ++item)
        if (s_startMenuKeys[item] == key)
            return item;
    return GM_START_MENU_ITEM_NONE;
}
