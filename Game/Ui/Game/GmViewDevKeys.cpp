// GmViewDevKeys: a game master's developer keys on the game view and the skill-use
// reports they switch on. The keys are registered only for game masters and act only with
// modifiers 6 (bits 1 and 2 held together); a key with other modifiers goes on to the
// view's own rows. The few states the keys keep live in the view state word (0x4 reports,
// 0x20000 the held description toggle) and in the key registrations, both of which the
// view's setup resets.
//
// Guarantees: holding key 68 shows the other skill-description style and its release puts
// the preference back exactly; the model switches of keys 34 and 35 push and pop their
// counters in pairs, so toggling twice leaves the models as they were; a report for a
// client that lost its rights is logged and dropped, never acted on.
#include "Game/Ui/Game/GmApi.h"
#include "Game/Ui/Game/GmDevKeysLocal.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Os/Posix/OsAnsi.h"
#include "Base/Os/Posix/OsSettings.h"
#include "Base/Os/Posix/OsStr.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Path.h"
#include "Engine/Agent/Agent.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Map/Map.h"
#include "Engine/Model/Model.h"
#include "Engine/Text/Text.h"
#include "Game/AgentView/AgentView.h"
#include "Game/Comm/CommCli.h"
#include "Game/Const/ConstSkill.h"
#include "Game/Mission/Cli/MissionCli.h"
#include "Game/Pref/Pref.h"
#include "Game/Ui/Dialog/DlgDev.h"

#include <cmath>
#include <cstring>

namespace {

constexpr uint32_t GM_DEV_MODIFIERS = 6;
constexpr uint32_t GM_DEV_KEY_FLAGS = 41;
// Key 68 while held: the release has to reach the view.
constexpr uint32_t GM_DEV_KEY_FLAGS_HELD = 5;
constexpr uint32_t GM_DEV_KEY_CONCISE = 68;
constexpr uint32_t GM_PREF_CONCISE_SKILLS = 50;
constexpr uint32_t GM_MAP_POINT_LIST = 1;
constexpr uint32_t GM_MSG_SKILL_USE_FIRST = 0x10000023, GM_MSG_SKILL_USE_LAST = 0x10000027;
constexpr uint32_t GM_CHAT_KIND_REPORT = 5;
constexpr uint32_t GM_STR_LITERAL = 8, GM_STR_NO_NAME = 3;
constexpr unsigned GM_REPORT_CHUNK = 128, GM_REPORT_RESERVE = 100;
constexpr int32_t GM_CHILD_DEV_SOUND = 16, GM_CHILD_DEV_TEXT = 17;
constexpr uint32_t GM_DEV_SOUND_STYLES = 0x20;
constexpr float GM_PROP_RAY_LENGTH = 25000.0f;
constexpr const char16_t* GM_AV_REPORT_FILE = u"AvError.log";

const uint32_t s_devKeys[] = {65, 68, 69, 70, 75, 76, 79, 80, 82, 83, 84, 86, 90,
                              33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 26, 27};

// The verbs between the agent's and the skill's names, by report message.
const char16_t* const s_skillUseVerbs[] = {u" canceled ", u" executed ", u" used ", u" was interrupted while using ",
                                           u" is warming up "};

void MapPointCountReal(unsigned* count) {
    *count = MapIsCreated() ? MapGetMissionStartCount(GM_MAP_POINT_LIST) : 0;
}

// Full-rate animation is the models' full detail with their materials held still, as the
// command line's full level of detail sets it.
void FullAnimRateReal(bool on) {
    ModelForceFullDetail(on ? 1 : 0);
    ModelSetStaticMaterials(on ? 1 : -1);
}

void GraphicsDebugReal() {
    HGrDevice device = GrDeviceGetDefault();
    if (device)
        GrDeviceSetDebugMode(device, GrDeviceGetDebugMode(device) ? 0 : 1);
}

// The ray from the near plane through the pointer, as walking picks the ground.
bool PropUnderPointerReal(float length, uint32_t* propIndex) {
    if (!MapIsCreated())
        return false;
    float pointer[2], nearPoint[3], farPoint[3];
    GmWalkGetPointer(pointer);
    GrTransformScreenToWorld(nearPoint, pointer[0], pointer[1], 0);
    GrTransformScreenToWorld(farPoint, pointer[0], pointer[1], 1);
    const float d[3] = {farPoint[0] - nearPoint[0], farPoint[1] - nearPoint[1], farPoint[2] - nearPoint[2]};
    const float lengthSq = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
    if (!(lengthSq > 0.0f))
        return false;
    const float inverse = 1.0f / std::sqrt(lengthSq);
    const float direction[3] = {d[0] * inverse, d[1] * inverse, d[2] * inverse};
    float distance = length;
    return MapIntersectProps(nearPoint, direction, &distance, propIndex) != 0;
}

// The errors the log still holds, one "Error: text" line each, into AvError.log in the
// user-data folder; the agent views then note that their log was saved.
void ErrorReportReal() {
    TArray<char> text;
    if (HLogQueue queue = LogQueueCreate(LOG_QUEUE_FROM_OLDEST)) {
        int severity = LOG_NO_MESSAGE;
        while (const char16_t* line = LogQueueGet(queue, &severity)) {
            if (severity < LOG_ERROR)
                continue;
            char narrow[3 * LOG_MESSAGE_CHARS + 1];
            OsStrToNarrow(narrow, line, sizeof(narrow));
            const char* name = severity == LOG_FATAL ? "Fatal: " : "Error: ";
            ArrayAppend(&text, name, (unsigned)strlen(name));
            ArrayAppend(&text, narrow, (unsigned)strlen(narrow));
            ArrayAppend(&text, "\r\n", 2u);
        }
        LogQueueDestroy(queue);
    }
    char16_t folder[MAX_PATH], path[MAX_PATH];
    OsGetUserDataDir(folder, MAX_PATH);
    PathJoin(path, folder, GM_AV_REPORT_FILE, MAX_PATH);
    uint32_t error = 0;
    HFile file = FileOpen(path, FILE_OPEN_WRITE, &error);
    const bool written = file && FileWrite(file, text.Data(), text.Count()) && FileWaitWritten(file);
    if (file)
        HandleClose(file);
    if (!written) {
        LogMsg(LOG_ERROR, u"GmView: \"%s\" could not be written (%u)", path, error);
        return;
    }
    AvLogSaved();
}

const GmDevKeyProcs s_realProcs = {
    [] { return MissionCliIsGameMaster(); },
    [] {
        unsigned count = 0;
        MapPointCountReal(&count);
        return count;
    },
    GmWalkToMapPoint,
    [] {
        float point[2];
        GmWalkGetPointer(point);
        GmWalkClickTo(point);
    },
    MapToggleTerrainDebug,
    MapCyclePropVisMode,
    GmViewScreenEffect,
    AgentResyncAll,
    [](const char16_t* command) { CommCliSendChat(command, 0); },
    CommCliPostChat,
    FrameRegisterKey,
    FrameUnregisterKey,
    [](uint32_t view) {
        FrameUnregisterKeys(view);
        GmViewRegisterKeys(view, MissionCliIsObserver());
    },
    [](uint32_t view, uint32_t msgId, bool on) {
        if (on)
            FrameSubscribe(view, msgId);
        else
            FrameUnsubscribe(view, msgId);
    },
    [](uint32_t agent) { return GmApiGetSources()->agentName(agent); },
    [](uint32_t skill) -> uint32_t {
        const ConstSkillData* row = ConstSkillGet(skill);
        return row ? row->text[0] : 0;
    },
    MapVisToggleVisData,
    FullAnimRateReal,
    [](bool on) { ModelDisableImpostors(on ? 1 : 0); },
    GraphicsDebugReal,
    MapDebugPropAction,
    MapSetDrawDistance,
    PropUnderPointerReal,
    MapGetPropModelName,
    ErrorReportReal,
};
GmDevKeyProcs s_procs = s_realProcs;

// The map point the stepping keys walked to last; none before the first step.
constexpr uint32_t GM_MAP_POINT_NONE = 0xFFFFFFFF;
uint32_t s_mapPoint = GM_MAP_POINT_NONE;
// The next screen-effect row; one past the last fades out.
uint32_t s_effectRow = 0;
// The model switches' states, so that each push has its pop.
bool s_fullAnimRate = false, s_modelDebug = false;

void StepMapPoint(bool forward) {
    const unsigned count = s_procs.mapPointCount();
    if (!count)
        return;
    if (s_mapPoint >= count)
        s_mapPoint = forward ? 0 : count - 1;
    else
        s_mapPoint = forward ? (s_mapPoint + 1) % count : (s_mapPoint + count - 1) % count;
    s_procs.walkToMapPoint(s_mapPoint);
}

void StepScreenEffect() {
    if (s_effectRow < GM_SCREEN_EFFECTS) {
        s_procs.screenEffect(s_effectRow++, 1.0f);
        return;
    }
    s_procs.screenEffect(0, 0.0f);
    s_effectRow = 0;
}

void InvertConcisePref() {
    PrefSetFlag(GM_PREF_CONCISE_SKILLS, PrefGetFlag(GM_PREF_CONCISE_SKILLS) ? 0 : 1);
}

void EngageConciseToggle(uint32_t view) {
    if (GmViewGetState() & GM_VIEW_CONCISE_TOGGLE)
        return;
    LogMsg(LOG_DEBUG, u"Engaging quick-toggle of concise skill descriptions.");
    InvertConcisePref();
    GmViewSetStateBits(GM_VIEW_CONCISE_TOGGLE, 0);
    s_procs.unregisterKey(view, GM_DEV_KEY_CONCISE, GM_DEV_KEY_FLAGS);
    s_procs.registerKey(view, GM_DEV_KEY_CONCISE, GM_DEV_KEY_FLAGS_HELD);
}

void ToggleSkillReports(uint32_t view) {
    const bool on = (GmViewGetState() & GM_VIEW_SKILL_REPORTS) != 0;
    for (uint32_t id = GM_MSG_SKILL_USE_FIRST; id <= GM_MSG_SKILL_USE_LAST; ++id)
        s_procs.subscribe(view, id, !on);
    GmViewSetStateBits(on ? 0u : (uint32_t)GM_VIEW_SKILL_REPORTS, on ? (uint32_t)GM_VIEW_SKILL_REPORTS : 0u);
}

void ToggleTerrainPref() {
    MapSetPref(MAP_PREF_DISPLAY_MODE, MapGetPref(MAP_PREF_DISPLAY_MODE) == 1 ? 0 : 1);
    MapApplyTerrainPrefs();
}

void PropTest() {
    uint32_t index = 0;
    if (!s_procs.propUnderPointer(GM_PROP_RAY_LENGTH, &index)) {
        LogMsgAnsi(LOG_DEBUG, "No prop intersection found");
        return;
    }
    const char16_t* name = s_procs.propName(index);
    const uint32_t fileId = name ? ExtractArchiveFileId(name, nullptr) : 0;
    if (fileId)
        LogMsgAnsi(LOG_DEBUG, "Intersection with prop file 0x%x found", fileId);
    else
        LogMsg(LOG_DEBUG, u"Intersection with prop file \"%s\" found", name ? name : u"");
}

// Made anew each time: its sliders start from the values the tuner keeps.
void DevSoundDialog(uint32_t view) {
    if (const uint32_t old = FrameGetChild(view, GM_CHILD_DEV_SOUND))
        FrameDestroy(old);
    FrameCreate(view, GM_DEV_SOUND_STYLES, GM_CHILD_DEV_SOUND, DlgDevSoundProc, nullptr, nullptr);
}

void DevTextWindow(uint32_t view) {
    if (const uint32_t old = FrameGetChild(view, GM_CHILD_DEV_TEXT))
        FrameDestroy(old);
    else
        FrameCreate(view, 0, GM_CHILD_DEV_TEXT, DlgDevTextProc, nullptr, u"DevText");
    FrameFormOpen(view, u"GmView-Dialog");
}

bool IsDevKey(uint32_t key) {
    for (uint32_t k : s_devKeys)
        if (k == key)
            return true;
    return false;
}

} // namespace

GmDevKeyProcs* GmDevKeyGetProcs() {
    return &s_procs;
}

void GmDevKeyProcsReset() {
    s_procs = s_realProcs;
    s_mapPoint = GM_MAP_POINT_NONE;
    s_effectRow = 0;
    s_fullAnimRate = s_modelDebug = false;
}

void GmViewRegisterDevKeys(uint32_t view) {
    ASSERTMSG(s_procs.gameMaster(), "MissionCliIsGameMaster()");
    for (uint32_t key : s_devKeys)
        s_procs.registerKey(view, key, GM_DEV_KEY_FLAGS);
}

bool GmViewDevKey(uint32_t view, uint32_t key, uint32_t modifiers) {
    ASSERTMSG(s_procs.gameMaster(), "MissionCliIsGameMaster()");
    if (modifiers != GM_DEV_MODIFIERS || !IsDevKey(key))
        return false;
    switch (key) {
        case 26:
        case 27:
            StepMapPoint(key == 27);
            break;
        case 33:
            s_procs.cellSwitch();
            break;
        case 34:
            s_fullAnimRate = !s_fullAnimRate;
            s_procs.fullAnimRate(s_fullAnimRate);
            break;
        case 35:
            s_modelDebug = !s_modelDebug;
            s_procs.modelDebug(s_modelDebug);
            break;
        case 36:
            DevSoundDialog(view);
            break;
        case 37:
            DevTextWindow(view);
            break;
        case 38:
            StepScreenEffect();
            break;
        case 39:
            s_procs.terrainDebug();
            break;
        case 40:
            s_procs.graphicsDebug();
            break;
        case 41:
            s_procs.sendChat(u"/.write");
            break;
        case 42:
            PropTest();
            break;
        case 65:
        case 69:
            s_procs.errorReport();
            break;
        case 68:
            EngageConciseToggle(view);
            break;
        case 70:
            GmCamSetRequest(GM_CAM_MODE_FREE, GmCamGetRequest(GM_CAM_MODE_FREE) ? 0 : 1);
            s_procs.registerViewKeys(view);
            break;
        case 75:
            s_procs.propVisMode();
            break;
        case 76:
            ToggleSkillReports(view);
            break;
        case 79:
            s_procs.propAction(0);
            break;
        case 80:
            s_procs.drawDistance(MAP_DRAW_DISTANCE_NONE);
            break;
        case 83:
            s_procs.resyncAgents();
            break;
        case 84:
            s_procs.walkToPointer();
            break;
        case 86:
            ToggleTerrainPref();
            break;
        case 90:
            s_procs.sendChat(u"/.hotkey 1 4");
            break;
        default:
            break;
    }
    return true;
}

void GmViewDevKeyRelease(uint32_t view, uint32_t key) {
    if (key != GM_DEV_KEY_CONCISE || !(GmViewGetState() & GM_VIEW_CONCISE_TOGGLE))
        return;
    LogMsg(LOG_DEBUG, u"Disengaging quick-toggle of concise skill descriptions.");
    InvertConcisePref();
    GmViewSetStateBits(0, GM_VIEW_CONCISE_TOGGLE);
    s_procs.unregisterKey(view, GM_DEV_KEY_CONCISE, GM_DEV_KEY_FLAGS_HELD);
    s_procs.registerKey(view, GM_DEV_KEY_CONCISE, GM_DEV_KEY_FLAGS);
}

void GmViewSkillUseReport(uint32_t msgId, const void* msg) {
    if (msgId < GM_MSG_SKILL_USE_FIRST || msgId > GM_MSG_SKILL_USE_LAST) {
        LogMsgAnsi(LOG_ERROR, "No valid case for switch variable '\"\"'");
        return;
    }
    // The reports stay subscribed while they are on, so a server that took the rights
    // away meanwhile still reaches here.
    if (!s_procs.gameMaster()) {
        LogMsg(LOG_ERROR, u"GmView: skill-use report 0x%x for a client that is no game master dropped", msgId);
        return;
    }
    if (!msg)
        return;
    const uint32_t* words = (const uint32_t*)msg;
    TArray<char16_t> text;
    text.m_chunkSize = GM_REPORT_CHUNK;
    ArrayReserveMore(&text, GM_REPORT_RESERVE);
    const char16_t* name = s_procs.agentName(words[0]);
    if (name)
        TextAppendCodedStringInto(&text, name);
    else
        TextAppendCodedInto(&text, GM_STR_NO_NAME);
    TextAppendCodedIntoParams(&text, GM_STR_LITERAL,
                              {TextParamText(PARAM_STR1, s_skillUseVerbs[msgId - GM_MSG_SKILL_USE_FIRST])});
    TextAppendCodedInto(&text, s_procs.skillName(words[1]));
    s_procs.postChat(GM_CHAT_KIND_REPORT, text.Data());
}
