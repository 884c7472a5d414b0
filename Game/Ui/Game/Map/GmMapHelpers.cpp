// GmMapHelpers: the queries the map windows share over the mission table and the
// character's state. Nothing here keeps state but the table of sources the queries read.
//
// Guarantees: a mission id that arrived from the server (the active quest's) is logged
// and read as "none" when it lies outside the table, so it never reaches the table's
// range assertion; the bit sets answer false beyond their words.
#include "Game/Ui/Game/Map/GmMap.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/BitArray.h"
#include "Base/Rtl/Log.h"
#include "Game/Char/Cli/CharCli.h"
#include "Game/Const/Const.h"
#include "Game/Const/ConstMission.h"
#include "Game/Guild/Cli/GuildCli.h"
#include "Game/Mission/Cli/MissionCli.h"

#include <cmath>

namespace {

constexpr uint32_t FLAG_HIDDEN = 0x20;
constexpr uint32_t FLAG_OUTPOST = 0x10000; // never locked
constexpr uint32_t FLAG_NO_TRAIL = 0x40000;
// Values of a row's type. The ones named here each switch off some of the click area, picture and
// label; a type not named keeps all three.
constexpr uint32_t LOCATION_LABEL_ONLY = 2;
constexpr uint32_t LOCATION_NOTHING = 14;
constexpr uint32_t LOCATION_IMAGE_ONLY_A = 17;
constexpr uint32_t LOCATION_IMAGE_ONLY_B = 18;
constexpr uint32_t ICON_LIFT = 35; // the icon stands above its location
constexpr uint32_t MAP_KIND_OUTPOST = 0;
constexpr uint32_t CONTESTED_WORLD = 2;

// Presets MISSIONS, the value that stands for "none", and returns it again when the client reports
// no active quest. The id is passed on unchecked here; GmMapGetQuestMission does the range test.
uint32_t ActiveQuestMission() {
    uint32_t mission = MISSIONS;
    if (!CharCliQuestGetActive(nullptr, nullptr, &mission))
        return MISSIONS;
    return mission;
}

uint32_t OwnTerritory() {
    return GuildCliGetTerritory(0);
}

const uint32_t* TravelBits(uint32_t* wordCount) {
    return CharCliMissionFlagBits(wordCount);
}

bool IsObserver() {
    return MissionCliIsObserver();
}

// The entries fill GmMapSources by position, so their order must follow its fields.
// ActiveQuestMission and OwnTerritory have the same signature, so swapping them would still
// compile and give wrong answers.
const GmMapSources s_defaultSources = {
    ConstMissionGetClientData, ConstMissionGetChapterData, ConstMissionGetWorldMissions,
    TravelBits,                IsObserver,                 CharCliControlledTestFlag11,
    MissionCliGetChapterAccessUnion, ActiveQuestMission, OwnTerritory,
    MissionCliGetMap,          MissionCliGetWorld,
};
// Never null: GmMapSetSources puts the defaults back when handed null, so the queries call through
// it without a test.
const GmMapSources* s_sources = &s_defaultSources;

const ConstMissionClientData* Row(uint32_t mission) {
    return s_sources->mission(mission);
}

// The character's travel set as a bit array, for the shared bit test.
void LoadTravelBits(TBitArray* bits) {
    uint32_t words = 0;
    const uint32_t* data = s_sources->travelBits(&words);
    // Without data the count is forced to 0, whatever the source wrote to it, so the array ends up
    // empty and each bit tested reads as false.
    ArrayAssign<uint32_t>(bits, data, data ? words : 0);
}

bool RectIsZero(const int32_t rect[4]) {
    return !rect[0] && !rect[1] && !rect[2] && !rect[3];
}

// Rectangle A (the outpost one) or B (the explorable one) by the map kind: on an
// outpost A unless it is all zero, elsewhere B unless it is all zero.
const int32_t* ChooseRect(const ConstMissionClientData* row, uint32_t mapKind) {
    // The other rectangle is returned without a zero test, so when both are zero the caller gets a
    // zero one and has to test for that itself if it matters.
    if (mapKind == MAP_KIND_OUTPOST)
        return RectIsZero(row->rect) ? row->rect2 : row->rect;
    return RectIsZero(row->rect2) ? row->rect : row->rect2;
}

MathVec2 RectCentre(const int32_t rect[4]) {
    // Halves in integers before the conversion to float, so an odd sum loses its half: edges 100
    // and 301 give 200, not 200.5.
    const uint32_t x = ((uint32_t)rect[0] + (uint32_t)rect[2]) / 2;
    const uint32_t y = ((uint32_t)rect[1] + (uint32_t)rect[3]) / 2;
    return MathVec2{(float)x, (float)y};
}

} // namespace

void GmMapSetSources(const GmMapSources* sources) {
    // Keeps the pointer and not a copy, so the caller's table must stay alive until another one or
    // null is set.
    s_sources = sources ? sources : &s_defaultSources;
}

const GmMapSources* GmMapGetSources() {
    return s_sources;
}

void GmMapGetPortList(uint32_t sourceWorld, TArray<uint32_t>* portList) {
    ASSERT(sourceWorld < WORLDS);
    ASSERT(portList);
    if (!portList)
        return;
    // Emptied before the early return, so a bad world or an observer gets an empty list and not
    // the previous contents.
    ArraySetCount(portList, 0);
    if (sourceWorld >= WORLDS || s_sources->isObserver())
        return;
    TBitArray travel;
    LoadTravelBits(&travel);
    const uint32_t port0 = s_sources->chapter(0)->map[0];
    if (!s_sources->controlledFlag11()) {
        const uint32_t access = s_sources->chapterAccess();
        // Walks from the highest chapter down to 1, which fixes the order of the list. Chapter 0
        // is left out because its port has its own rule below; stopping at 1 also keeps the
        // unsigned counter from wrapping.
        for (unsigned chapter = CHAPTERS - 1; chapter >= 1; --chapter) {
            if (!(access & (1u << chapter)))
                continue;
            const uint32_t port = s_sources->chapter(chapter)->map[0];
            // A port needs both the chapter's access bit and its own travel bit. MISSIONS marks a
            // chapter without a port and must be kept away from Row, which the loop over the
            // finished list calls.
            if (port != MISSIONS && BitArrayTestBit(&travel, port))
                ArrayAdd(portList, port);
        }
        // Chapter 0's port comes last and only beside another port, so a character with no other
        // port gets an empty list. Its travel bit is not asked for.
        if (portList->Count() && port0 != MISSIONS)
            ArrayAdd(portList, port0);
    } else if (sourceWorld != 3 && port0 != MISSIONS) {
        ArrayAdd(portList, port0);
    }
    const uint32_t extraWorld = Row(GM_MAP_PORT_EXTRA_MISSION)->mapType;
    bool inWorld = false;
    // The extra mission is offered only when a port already listed lies in its world and its own
    // travel bit is set, so an empty list stays empty.
    for (uint32_t port : *portList)
        inWorld = inWorld || Row(port)->mapType == extraWorld;
    if (inWorld && BitArrayTestBit(&travel, GM_MAP_PORT_EXTRA_MISSION))
        ArrayAdd(portList, GM_MAP_PORT_EXTRA_MISSION);
}

uint32_t GmMapGetMissionDisplayFlags(uint32_t mission, bool* locked) {
    // Set before the early returns, so a mission out of range or without a usable successor
    // reports itself as locked.
    if (locked)
        *locked = true;
    ASSERT(mission < MISSIONS);
    if (mission >= MISSIONS)
        return 0;
    const ConstMissionClientData* row = Row(mission);
    // The successor stands in for the mission from here on: type, flags, travel bit and the quest
    // comparison all use the new id. Only one step is followed, even if the successor has a
    // successor of its own.
    if (row->flags & MISSION_FLAG_HAS_SUCCESSOR) {
        ASSERTMSG(MISSIONS != row->successor, "MISSIONS != testMissionData.successor");
        if (row->successor >= MISSIONS)
            return 0;
        mission = row->successor;
        row = Row(mission);
    }
    // a, b and c stand for the click area, the picture and the label, as the result flags below
    // show.
    bool a = true, b = true, c = true;
    switch (row->type) {
    case LOCATION_LABEL_ONLY:
        a = b = false;
        break;
    case LOCATION_NOTHING:
        a = b = c = false;
        break;
    case LOCATION_IMAGE_ONLY_A:
    case LOCATION_IMAGE_ONLY_B:
        a = c = false;
        break;
    default:
        break;
    }
    TBitArray travel;
    LoadTravelBits(&travel);
    const bool isLocked = !(row->flags & FLAG_OUTPOST) && !BitArrayTestBit(&travel, mission);
    // A position of (0, 0) counts as unset, but it hides only locations that have a picture. A
    // label-only location without a position can still show its label.
    const bool hidden = (row->flags & FLAG_HIDDEN) || isLocked || (b && !row->x && !row->y);
    uint32_t result = 0;
    if (a && !hidden)
        result |= GM_MAP_SHOW_CLICKABLE;
    if (b && !hidden)
        result |= GM_MAP_SHOW_IMAGE;
    // The active quest's label is shown even when the location is hidden or locked; its picture
    // and click area are not.
    if (c && (!hidden || mission == GmMapGetQuestMission()))
        result |= GM_MAP_SHOW_LABEL;
    if (locked)
        *locked = isLocked;
    return result;
}

uint32_t GmMapGetMissionFaction(uint32_t mission) {
    ASSERT(mission < MISSIONS);
    if (mission >= MISSIONS)
        return GM_MAP_FACTION_NONE;
    const ConstMissionClientData* row = Row(mission);
    if (row->mapType != CONTESTED_WORLD)
        return GM_MAP_FACTION_NONE;
    // A faction fixed in the row wins; the territory comparison is only the fallback.
    if (row->figure11 != GM_MAP_FACTION_NONE)
        return row->figure11;
    if (!row->figure10)
        return GM_MAP_FACTION_NONE;
    // With figure10 at 5, a territory value of 4 gives faction 1 and a value of 5 gives faction 0.
    return s_sources->territoryValue() < row->figure10 ? 1 : 0;
}

uint32_t GmMapFactionColour(uint32_t faction) {
    static const uint32_t kColours[] = {1, 2};
    // Faction 0 gives 1, faction 1 gives 2, and anything else, GM_MAP_FACTION_NONE included, must
    // not index the table and gives 5.
    return faction < 2 ? kColours[faction] : 5;
}

uint32_t GmMapGetQuestMission() {
    const uint32_t mission = s_sources->questMission();
    // MISSIONS itself passes silently because it is the regular "none"; only larger values are
    // logged.
    if (mission > MISSIONS) {
        LogMsg(LOG_ERROR, u"GmMap: the active quest's mission %u is no mission", mission);
        return MISSIONS;
    }
    return mission;
}

void GmMapMissionRect(uint32_t mission, uint32_t rect[4]) {
    rect[0] = rect[1] = rect[2] = rect[3] = 0;
    ASSERT(mission < MISSIONS);
    if (mission >= MISSIONS)
        return;
    const int32_t* chosen = ChooseRect(Row(mission), s_sources->mapKind());
    for (unsigned i = 0; i < 4; ++i)
        rect[i] = (uint32_t)chosen[i];
}

MathVec2 GmMapMissionIconPos(uint32_t mission, const float viewRect[4]) {
    // Infinity marks "no icon", since (0, 0) could be taken for a real point. Callers must test
    // for it before using the result.
    const MathVec2 none = {HUGE_VALF, HUGE_VALF};
    if (mission >= MISSIONS) {
        if (mission > MISSIONS)
            LogMsg(LOG_ERROR, u"GmMap: no icon for mission %u", mission);
        return none;
    }
    // Written as negated comparisons so that a rectangle holding a NaN is refused along with empty
    // and inverted ones. The rectangle is not used for clipping.
    if (!(viewRect[0] < viewRect[2]) || !(viewRect[1] < viewRect[3]))
        return none;
    const ConstMissionClientData* row = Row(mission);
    if (row->mapType != s_sources->world())
        return none;
    // The lift applies only to an explicit position: y 100 gives 65. The centre of a rectangle,
    // used further down, is returned unlifted.
    if (row->x || row->y)
        return MathVec2{(float)row->x, (float)(row->y - (int32_t)ICON_LIFT)};
    const int32_t* rect = ChooseRect(row, s_sources->mapKind());
    if (RectIsZero(rect))
        return none;
    return RectCentre(rect);
}

MathVec2 GmMapMissionLocation(uint32_t mission) {
    ASSERT(mission < MISSIONS);
    if (mission >= MISSIONS)
        return MathVec2{0, 0};
    const ConstMissionClientData* row = Row(mission);
    // The same choice as for the icon, but without the lift, the world test or the "none" value: a
    // row with neither position nor rectangle gives (0, 0).
    if (row->x || row->y)
        return MathVec2{(float)row->x, (float)row->y};
    return RectCentre(ChooseRect(row, s_sources->mapKind()));
}

bool GmMapShowsTrail(uint32_t mapKind, uint32_t flags) {
    return mapKind != 0 && !(flags & FLAG_NO_TRAIL);
}
