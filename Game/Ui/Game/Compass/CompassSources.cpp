// CompassSources: the game's modules behind the compass's source table (see
// CompassLocal.h): the character, party and mission clients, the agent views, the
// camera, the preferences, the map's ray pick and the sounds.
#include "Game/Ui/Game/Compass/CompassLocal.h"

#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Map/Map.h"
#include "Engine/Sound/Sound.h"
#include "Game/AgentView/AgentView.h"
#include "Game/Mission/Cli/MissionCli.h"
#include "Game/Party/Cli/PartyCli.h"
#include "Game/Pref/Pref.h"
#include "Base/Rtl/Time.h"
#include "Game/Const/Const.h"
#include "Engine/Agent/Agent.h"
#include "Game/Ui/Game/Map/GmMap.h"
#include "Game/Ui/Game/GmApi.h"
#include "Game/Ui/Ui.h"

#include <cmath>

namespace {

// Flag index handed to PrefGetFlag by the lock entry below, which asks PrefIsInitialized first, so
// the compass counts as unlocked until the preferences are up.
constexpr unsigned kPrefCompassLock = 92;

// The entries are positional: each lambda fills the member of CompassSources at the same place in
// its declaration, so a change of order must be made in both. The agent and marker position
// lookups have the same signature, so swapping those two would still compile.
const CompassSources s_defaults = {
    [] { return MissionCliGetMap(); },
    [] { return MissionCliIsObserver(); },
    [] { return CharCliHeroGetCount(); },
    [](uint32_t index, uint32_t* agent, CharCliPoint* flag) {
        // Heroes can only be walked, so entry `index` is reached by enumerating from the start:
        // index 2 takes three calls. If the walk ends early the entry returns false and leaves
        // both outputs unwritten.
        uint32_t iterator = 0;
        const CharCliHero* hero = nullptr;
        for (uint32_t i = 0; i <= index; ++i)
            if (!(hero = CharCliHeroEnum(&iterator)))
                return false;
        *agent = hero->agent;
        *flag = CharCliPoint{hero->commandPoint.x, hero->commandPoint.y, hero->commandPoint.plane,
                             hero->commandPoint.pathHint};
        return true;
    },
    [](CharCliPoint* out) { CharCliGetDesignatedPoint(out); },
    [] { return PartyCliTestFlag7() != 0; },
    []() -> uint32_t {
        // Without a party id the count is 0 and neither counter is asked. With one, 3 henchmen and
        // 2 heroes give 5.
        const uint32_t party = PartyCliGetPlayerPartyId();
        return party ? PartyCliGetHenchmanCount(party) + PartyCliGetHeroCount(party) : 0;
    },
    [](uint32_t agent) { return CharCliAgentGetName(agent); },
    [] { return (uint32_t)AvGetControlledAgent(); },
    [] { return AvGetObservedMarker(); },
    [](uint32_t agent, float out[2]) {
        // Zero and ids the agent views no longer accept are refused before the position is read,
        // and out stays unwritten, so callers must test the result first.
        if (!agent || !AvValidate(agent))
            return false;
        float p[3];
        AvGetPosition(p, agent);
        out[0] = p[0];
        out[1] = p[1];
        return true;
    },
    [](uint32_t marker, float out[2]) {
        CharCliMarker m;
        if (!marker || !CharCliMarkerGet(marker, &m))
            return false;
        out[0] = m.x;
        out[1] = m.y;
        return true;
    },
    [](float out[3]) { GmCamGetLookVector(false, out); },
    [] { return PrefIsInitialized() && PrefGetFlag(kPrefCompassLock) != 0; },
    [](const CharCliPoint& point) { CharCliCompassPoint(point); },
    [](uint32_t agent, const CharCliPoint& point) { CharCliCompassPing(agent, point); },
    [](uint32_t flag, const CharCliPoint& point) {
        AvFlagSet(flag, MapPoint{point.x, point.y, point.plane, point.pathHint}, 0);
    },
    [](uint32_t flag) { AvFlagClear(flag); },
    // The ray through the point, from the near plane to the far one, picked on the
    // walkable ground.
    [](FrameVec2 point, CharCliPoint* out) {
        // Screen depth 0 gives the near end of the ray and depth 1 the far end.
        float nearPoint[3], farPoint[3];
        GrTransformScreenToWorld(nearPoint, point.x, point.y, 0);
        GrTransformScreenToWorld(farPoint, point.x, point.y, 1);
        float d[3] = {farPoint[0] - nearPoint[0], farPoint[1] - nearPoint[1], farPoint[2] - nearPoint[2]};
        const float length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        // Written as a negated comparison so that a NaN length is refused along with zero; either
        // would spoil the division that follows.
        if (!(length > 0))
            return false;
        for (float& c : d)
            c /= length;
        // The pick fills in both the plane and the hit. Only the hit's x and y go into the point,
        // and its path hint is 0.
        uint32_t plane = 0;
        float hit[3];
        if (!MapIntersectRay(nearPoint, d, &plane, hit))
            return false;
        *out = CharCliPoint{hit[0], hit[1], plane, 0};
        return true;
    },
    [](uint32_t fileId) {
        // The handle that comes back is closed at once, so the caller has nothing to keep. The
        // next entry differs: it passes the result of SndPlay on to its caller.
        char16_t path[16];
        FileIdToPath(path, fileId);
        HandleCloseSafe(UiPlaySound(path, 0));
    },
    [](uint32_t fileId) {
        char16_t path[16];
        FileIdToPath(path, fileId);
        return SndPlay(path, 0);
    },
    [] { return TimeGetMs(); },
    [](uint32_t stroke, uint32_t count, const int32_t (*knots)[2]) { CharCliCompassDraw(stroke, count, knots); },
    [](float rect[4]) { MapGetRect(rect); },
    [] { return MissionCliGetWorld(); },
    []() -> const ConstMissionClientData* {
        // Ids from MISSIONS upwards never reach the constant table; the caller gets null and has
        // to check for it.
        const uint32_t mission = MissionCliGetMissionId();
        return mission < MISSIONS ? ConstMissionGetClientData(mission) : nullptr;
    },
    // Chunks the world does not have are no files (the table asserts on them).
    [](uint32_t world, uint32_t cx, uint32_t cy) -> const char16_t* {
        // The conditions run left to right: the world id is range-checked before the chunk files
        // are looked up, and the world's data is fetched only if there is at least one file.
        unsigned count = 0;
        const ConstWorldData* data = world < WORLD_TILED && ConstWorldMapGetChunkFiles(world, &count) && count
                                         ? ConstWorldGetData(world)
                                         : nullptr;
        // Chunk coordinates count from zero, so a world 4 chunks wide takes cx 0 to 3.
        if (!data || cx >= data->chunkCX || cy >= data->chunkCY)
            return nullptr;
        return ConstWorldMapGetChunkFile(world, ConstWorldTile{cx, cy});
    },
    [](const char16_t* path, void*** bits, uint32_t** palette, unsigned* format, ImgDims* dims, unsigned* levels) {
        return GrImageLoadFromFile(path, bits, palette, format, dims, levels);
    },
    [](uint32_t id, CharCliMarker* out) { return CharCliMarkerGet(id, out); },
    [](uint32_t* iterator, CharCliMarker* out) { return CharCliMarkerEnum(iterator, out); },
    [](uint32_t dims[2]) { CharCliGetMapDims(dims); },
    [](uint32_t* words) { return CharCliGetMapData(words); },
    [] { return GmMapShowsMissionMap(); },
    [](uint32_t id) { return ConstColorGetRecord(id); },
    [](uint32_t mask, std::vector<uint32_t>* out) {
        // The agent views fill their own array type, which is then copied into the caller's
        // vector. That vector is emptied first, so it holds the agents of this mask alone and can
        // be reused from one mask to the next.
        TArray<AgentId> agents;
        AvManagerCollectAgents(mask, &agents);
        out->clear();
        for (unsigned i = 0; i < agents.Count(); ++i)
            out->push_back((uint32_t)agents[i]);
    },
    [](uint32_t agent) {
        // The call fills four words; only the first is handed on, and the compass uses it as the
        // dot's colour.
        uint32_t record[4];
        AvCharGetNameColour(record, (AgentId)agent, 0);
        return record[0];
    },
    [] { return (uint32_t)AvSelectGetTarget(); },
    [](uint32_t* quest, CharCliPoint* point) { return CharCliQuestGetActive(quest, point, nullptr); },
};
// The working table is a copy, so entries can be replaced without losing the defaults. It is
// defined after s_defaults because it is initialised from it.
CompassSources s_sources = s_defaults;

} // namespace

// Returns the table itself and not a copy: a write through the pointer changes what each later
// caller gets.
CompassSources* CompassGetSources() {
    return &s_sources;
}

// Overwrites the table in place, so replaced entries are undone while pointers from
// CompassGetSources stay valid.
void CompassSourcesReset() {
    s_sources = s_defaults;
}
