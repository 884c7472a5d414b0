// GameStartup: the game layer's start-up table, in the order of building.
#include "Game/Startup/GameStartup.h"

#include "Game/Const/ConstFeat.h"
#include "Game/Const/ConstSkill.h"
#include "Game/Const/ConstStore.h"
#include "Game/Gadget/Gadget.h"
#include "Game/Ui/Ui.h"

const StartupEntry g_startupGame[] = {
    {"const skill", ConstSkillInitSortIndexes, nullptr},   // the attributes of each profession
    {"const store", ConstStoreInitCategories, nullptr},    // store rows by category
    {"const feat", ConstFeatInitIndex, nullptr},           // feat boards by figure
    {"gadget cli", GadgetCliRegister, nullptr},            // property slot 14
    {"ui pref mappings", UiRegisterPrefMappings, nullptr}, // tables of the UI's value prefs
};
const unsigned g_startupGameCount = sizeof(g_startupGame) / sizeof(g_startupGame[0]);
