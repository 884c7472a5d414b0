// GameStartup: the game layer's start-up table, in the order of building.
#include "Game/Startup/GameStartup.h"

#include "Engine/Agent/Agent.h"
#include "Game/Account/Cli/AccountCli.h"
#include "Game/Char/Cli/CharCli.h"
#include "Game/Cinematic/Cli/CinematicCli.h"
#include "Game/Comm/CommCli.h"
#include "Game/Party/Cli/PartyCli.h"
#include "Game/Trade/Cli/TradeCli.h"

#include "Game/AgentView/AgentView.h"
#include "Game/Const/ConstFeat.h"
#include "Game/Const/ConstSkill.h"
#include "Game/Const/ConstStore.h"
#include "Game/Friend/Friend.h"
#include "Game/Gadget/Cli/GadgetCli.h"
#include "Game/Guild/Cli/GuildCli.h"
#include "Game/Item/Cli/ItemCli.h"
#include "Game/Main/MainCli.h"
#include "Game/Mission/Cli/MissionCli.h"
#include "Game/Net/Cli/GcCli.h"
#include "Game/Ui/Account/Account.h"
#include "Game/Ui/Char/UiChar.h"
#include "Game/Ui/Char/UiChDialogs.h"
#include "Game/Ui/Game/CharCreate/CharCreate.h"
#include "Game/Ui/Game/GmApi.h"
#include "Game/Ui/Game/Quest/Quest.h"
#include "Game/Ui/Ui.h"
#include "Game/Ui/Store/Store.h"
#include "Game/Ui/UiIcon.h"
#include "Game/Ui/UiTabard.h"

namespace {

// The agent module's movement messages join the game protocol's rows.
void AgentRowsStartup() {
    static GcGameModuleRows rows;
    AgentMsgGetRows(&rows.sendRows, &rows.sendCount, &rows.recvRows, &rows.recvCount);
    GcGameModuleAdd(&rows);
}

} // namespace

const StartupEntry g_startupGame[] = {
    // The gadget client's property slot 14 and its rows on the game protocol. The
    // language tables need no entry: they are built on first use, under a lock.
    {"gadget cli", GadgetCliStartup, nullptr},
    // The character client's slot 11 and its rows on the game protocol.
    {"char cli", CharCliStartup, nullptr},
    // The account client's slot 10 and its receive rows on the game protocol.
    {"account cli", AccountCliStartup, nullptr},
    // The mission client's slot 17 and its rows on the game protocol.
    {"mission cli", MissionCliStartup, nullptr},
    // The item type table, the item client's slot 16 and its rows on the game protocol.
    {"item cli", ItemCliStartup, nullptr},
    // The party client's slot 19 and its rows on the game protocol.
    {"party cli", PartyCliStartup, nullptr},
    // The guild client's slot 15 and its rows on the game protocol.
    {"guild cli", GuildCliStartup, nullptr},
    // The trade client's slot 22 and its rows on the game protocol.
    {"trade cli", TradeCliStartup, nullptr},
    // The communication client's rows: chat lines out, forwards of sent lines in.
    {"comm cli", CommCliStartup, nullptr},
    // The cinematic client's slot 12 and its rows on the game protocol.
    {"cinematic cli", CinematicCliStartup, nullptr},
    {"friend table", FriendStartup, FriendShutdown},
    {"const skill", ConstSkillInitSortIndexes, nullptr}, // the attributes of each profession
    {"const store", ConstStoreInitCategories, nullptr},  // store rows by category
    {"const feat", ConstFeatInitIndex, nullptr},         // feat boards by figure
    {"maincli", MainCliStartup, nullptr},                // the crash dialog behind every report
    {"gc game", GcGameCmdStartup, nullptr},              // the game protocol's system report row
    {"agent rows", AgentRowsStartup, nullptr},           // protocol 0's movement messages
    {"agent view seq", AvSeqStartup, nullptr},           // the animations' fallback sequences

    // The tables of the UI's mapped value prefs.
    {"ui pref mappings", UiRegisterPrefMappings, nullptr},
    // The login frame as the pre-game scene's login screen.
    {"login screens", ActLoginStartup, nullptr},
    // The store as the Game frame's child 4.
    {"store", StoreStartup, nullptr},
    // The character select screen as the pre-game scene's select screen.
    {"select screen", UiCharSelectStartup, nullptr},
    // The select screen's delete and rename dialogs and its purchase box.
    {"select dialogs", UiChDialogsStartup, nullptr},
    // The PvP/PvM page as the pre-game scene's new-character chooser.
    {"creation chooser", CrPvpPvmStartup, nullptr},
    // The item, PvP item, unlock and skill icon caches.
    {"ui icon caches", UiIconStartup, UiIconShutdown},
    // The tabard views' shared records.
    {"tabard records", UiTabardStartup, UiTabardShutdown},
    // The game camera's one record and its buff table.
    {"game camera", GmCamStartup, GmCamShutdown},
    // The quest log's open and closed groups, kept for the whole run.
    {"quest groups", QuestListStartup, QuestListShutdown},
};
const unsigned g_startupGameCount = sizeof(g_startupGame) / sizeof(g_startupGame[0]);
