// UiEntry: the small entry points every window calls: the UI state, UI sounds, URL
// requests, the preferred district of a mission, skill icons, territory labels, the
// placement anchor and the value tables of the UI's mapped value prefs.
//
// The mission a district is asked for comes from saved locations the servers sent: a
// mission id outside the constant table is logged and its row never read.
#include "Game/Ui/Ui.h"
#include "Game/Ui/UiLocal.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Base/Services/Url.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Sound/Sound.h"
#include "Game/Const/ConstMission.h"
#include "Game/Const/ConstSkill.h"
#include "Game/Mission/Cli/MissionCli.h"
#include "Game/Net/Cli/GcCli.h"
#include "Game/Pref/Pref.h"
#include "Game/Ui/Game/GmApi.h"
#include "Net/GameLib/GameLib.h"

#include <cmath>
#include <cstring>

namespace {

// Gives windows thin helpers over messages, preferences and constant tables, and keeps no state of
// its own. State queries and URL requests go out as frame broadcasts, so the result depends on
// which frame answers. The preferred district is settled in order: territory, then a language that
// fits it, then the mission's own override. The mapped preferences run the other way: once
// UiRegisterPrefMappings has registered PrefTable, the preference store calls back into
// UiPrefGetValueTable.
constexpr uint32_t UI_SOUND_FLAGS = 0x2042;
constexpr uint32_t UI_SOUND_FLAGS_FLAG = 0x2062;
constexpr uint32_t UI_MAP_TYPE_SHARED_REGION = 19;
// Only an upper bound: the comparison is signed, so negative territories such as -2 pass it.
constexpr int32_t UI_TERRITORY_MAX = 6;
constexpr uint32_t UI_LANGUAGE_MAX = 10;

// A language counts as offered when GameLib maps it to itself for that territory; another result
// means it would be replaced. The range test runs first, so this lookup never sees a language
// above 10.
bool Offered(int32_t territory, uint32_t language) {
    return language <= UI_LANGUAGE_MAX && GameLibLanguageForTerritory(territory, language) == language;
}

// The value-table procedure the preference store calls for the mapped value prefs.
const PrefMapping* PrefTable(unsigned pref, unsigned* count) {
    const void* table = nullptr;
    UiPrefGetValueTable(pref, &table, count);
    return (const PrefMapping*)table;
}

} // namespace

uint32_t UiGetState() {
    // Preset because the broadcast returns its answer through this variable: if no frame writes
    // it, the caller gets UI_STATE_NONE.
    uint32_t state = UI_STATE_NONE;
    FrameBroadcastMessage(UI_MSG_UI_GET_STATE, nullptr, &state);
    return state;
}

HSound UiPlaySound(const char16_t* fileName, uint32_t flag) {
    // Any nonzero flag selects the second set, which differs from the first by bit 0x20 alone.
    return (HSound)SndPlay(fileName, flag ? UI_SOUND_FLAGS_FLAG : UI_SOUND_FLAGS);
}

void UiOpenUrlId(uint32_t urlId) {
    ASSERTMSG(urlId != URL_ID_NONE, "urlId != URL_ID_NONE");
    ASSERTMSG(urlId < URL_IDS, "urlId < URL_IDS");
    char url[URL_OPEN_CHARS];
    // The text lives in this stack buffer, so a receiver that needs it after the broadcast must
    // copy it.
    UrlFormat(urlId, sizeof(url), url);
    FrameBroadcastMessage(UI_MSG_OPEN_URL, url, nullptr);
}

void UiOpenUrl(const char* url) {
    ASSERTMSG(url, "url");
    ASSERTMSG(url && url[0], "url[0]");
    if (!url || !url[0])
        return;
    FrameBroadcastMessage(UI_MSG_OPEN_URL, url, nullptr);
}

void UiOpenUrlWide(const char16_t* url) {
    if (!url)
        return;
    const unsigned bytes = StrUtf8Bytes(url);
    char* narrow = (char*)MEM_ALLOC(bytes, 0);
    StrToUtf8(narrow, url, bytes);
    FrameBroadcastMessage(UI_MSG_OPEN_URL, narrow, nullptr);
    // Freed as soon as the broadcast returns, so receivers may use the pointer only during the
    // call.
    MemFree(narrow);
}

bool UiUrlIsWiki(const char* url) {
    return url && strstr(url, "wiki.") != nullptr;
}

void UiGetPreferredDistrict(uint32_t mission, int32_t* territory, uint32_t* language) {
    ASSERTMSG(territory, "preferredTerritory");
    ASSERTMSG(language, "preferredLanguage");
    if (!territory || !language)
        return;
    int32_t where = (int32_t)PrefGetValue(UI_PREF_VALUE_DISTRICT_TERRITORY);
    uint32_t what = PrefGetValue(UI_PREF_VALUE_DISTRICT_LANGUAGE);
    // Falls back from the stored territory to the current one, then to the account's. With 9
    // stored and 7 current, the account's territory is used, and that last value is not
    // range-checked.
    if (where > UI_TERRITORY_MAX) {
        where = GcGetTerritory();
        if (where > UI_TERRITORY_MAX)
            where = GcGetAccountTerritory();
    }
    // Must follow the territory choice, because the same language can be offered in one territory
    // and not in another. A stored 12 fails the range test, so the district language is tried; if
    // that isn't offered either, GameLib's substitute for it is taken.
    if (!Offered(where, what)) {
        const uint32_t district = MissionCliGetDistrictLanguage();
        what = Offered(where, district) ? district : GameLibLanguageForTerritory(where, district);
    }
    // Saved locations come from the servers: an unknown mission keeps the district above.
    if (mission >= MISSIONS) {
        LogMsgAnsi(LOG_ERROR, "Ui: preferred district of mission %u, which does not exist", mission);
    } else {
        const ConstMissionClientData* row = ConstMissionGetClientData(mission);
        if (row && row->type == UI_MAP_TYPE_SHARED_REGION &&
            GameLibTerritoriesMatch(GcGetAccountTerritory(), GAMELIB_TERRITORY_ANY)) {
            where = GAMELIB_TERRITORY_ANY;
            // The language was matched to the earlier territory, so it is mapped again for the new
            // one.
            what = GameLibLanguageForTerritory(GAMELIB_TERRITORY_ANY, what);
        }
    }
    *territory = where;
    *language = what;
}

uint32_t UiSkillGetIconFile(uint32_t skill) {
    const ConstSkillData* row = ConstSkillGet(skill);
    if (!row)
        return 0;
    // The alternate image needs both the client's setting and a nonzero image2; otherwise the
    // normal icon is used. An unknown skill has already returned 0.
    return MissionCliUseAltAssets() && row->image2 ? row->image2 : row->icon;
}

uint32_t UiTerritoryGetLabelId(int32_t territory) {
    switch (territory) {
        case -2:
            return 2575;
        case 0:
            return 2576;
        case 1:
            return 2580;
        case 2:
            return 2578;
        case 3:
            return 2581;
        case 4:
            return 2579;
        case 5:
        case 6:
            return 2577;
        default:
            return 100298;
    }
}

// Picks, per axis, the container edge the box lies closest to, or no bit when its centre is closer
// to the container's centre. The axes are independent, so the result can hold zero, one or two
// bits. A nonzero force rules out the centred case.
uint32_t UiPlacementGetAnchor(const float position[2], const float size[2], const float container[2], int force) {
    static const uint32_t s_farBits[2] = {8, 16}, s_nearBits[2] = {2, 4};
    uint32_t anchor = 0;
    for (unsigned axis = 0; axis < 2; ++axis) {
        const float p = position[axis], s = size[axis], c = container[axis];
        // Distances to the near edge, the far edge and the centre. Position 10, size 20, container
        // 100 gives 10, 70 and 30: the near edge wins, bit 2 on axis 0. Position 40 gives 40, 40
        // and 0: centred, no bit unless forced.
        const float d1 = std::fabs(p), d2 = std::fabs(p + s - c), dc = std::fabs(p + s / 2 - c / 2);
        const float nearest = d1 < d2 ? d1 : d2;
        if (!force && dc < nearest)
            continue; // centred on this axis
        // A tie between the edges goes to the near one, so a forced, exactly centred box anchors
        // near.
        anchor |= d1 > d2 ? s_farBits[axis] : s_nearBits[axis];
    }
    return anchor;
}

void UiPrefGetValueTable(unsigned pref, const void** table, unsigned* count) {
    *table = nullptr;
    *count = 0;
    // The outputs are cleared beforehand, so a lookup that writes nothing leaves an empty table.
    const PrefMapping* pairs = nullptr;
    GmApiGetPairList(pref, &pairs, count);
    *table = pairs;
}

void UiRegisterPrefMappings() {
    PrefRegisterUiMappingProc(PrefTable);
}
