// CinematicCli: the cinematic client (see CinematicCli.h): the received stream, the
// playing script with its camera key frames and scheduled events, the per-frame camera
// and the steps that put everything back when a script ends.
#include "Game/Cinematic/Cli/CinematicCli.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/FileIdGate.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Str.h"
#include "Engine/Agent/Agent.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Map/Map.h"
#include "Engine/Services/PostProc/PostProc.h"
#include "Engine/Sound/Sound.h"
#include "Engine/Text/Text.h"
#include "Game/AgentView/AgentView.h"
#include "Game/Cinematic/CineScript.h"
#include "Game/Mission/Cli/MissionCli.h"
#include "Game/Net/Cli/GcCli.h"
#include "Net/Msg/Msg.h"
#include "Net/Msg/MsgConn.h"
#include "Net/Msg/MsgRecord.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <vector>

namespace {

constexpr float kPi = 3.14159265358979f;
constexpr float kDefaultFov = 1.308997f; // 75 degrees
// Below this a field of view counts as invalid, both in UpdateFov and at the output, and is
// replaced by kDefaultFov rather than clamped.
constexpr float kFovMin = 0.5235988f;    // 30 degrees
// Key frames may go wider than the output may. A value of 160 degrees is kept in the script's fov
// and takes part in interpolation, but CinematicCliUpdate then hands out the default of 75
// degrees.
constexpr float kFovKeyMax = kPi;        // 180 degrees
constexpr float kFovOutMax = 2.3561945f; // 135 degrees
constexpr unsigned kSoundTypes = 5;
constexpr uint32_t kAgentDefCinematic = 5;
// Sound categories of statement 13 -> sound types.
constexpr unsigned kCategoryType[CINE_SOUND_CATEGORIES] = {0, 1, 3, 4};

// State bits of a script. CAPTURED, VOLUME_CHANGED, PLAYING and ENDING stay set until the script
// is destroyed, while LOOKAT_MOVING is worked out afresh by each UpdateLookAt.
enum : uint32_t {
    FLAG_CAPTURED = 1,
    FLAG_LOOKAT_MOVING = 2,
    FLAG_VOLUME_CHANGED = 4,
    FLAG_PLAYING = 8,
    FLAG_ENDING = 0x10,
};
// INTERPOLATE, the eases and the yaw directions belong to the key frame being approached, not the
// one being left. EVERY_FRAME together with CHARACTER makes Resolve follow the character instead
// of stopping after its first answer.
enum : uint32_t {
    KF_EASE_IN = 0x01,
    KF_YAW_DOWN = 0x02,
    KF_YAW_UP = 0x04,
    KF_EASE_OUT = 0x08,
    KF_EVERY_FRAME = 0x10,
    KF_INTERPOLATE = 0x20,
    KF_CHARACTER = 0x40,
    KF_RESOLVED = 0x80,
};

// The camera relative to its look-at point, with yaw and pitch in radians. The option is only
// carried along and logged; the flags made from it by AngleFlags steer the movement.
struct Angle {
    float distance, yaw, pitch;
    uint32_t option;
};

// One record serves the three key frame lists; kind says which of the value members count. The
// time is on the script's clock, not relative to the group.
struct KeyFrame {
    float time;
    uint32_t kind;
    uint32_t flags;
    Angle angle;      // angle key frames
    float fov;        // field-of-view key frames
    float point[3];   // look-at key frames
    uint32_t token;   // character token or point key
    uint32_t relative; // the character of statement 31
};

// A statement put on the script's clock. The words a, b and c are w[0] to w[2] of the statement,
// and Execute reads them according to kind.
struct Event {
    float time;
    uint32_t kind, trigger, a, b, c;
};

// Members of a group need not be neighbours. With statements of groups 1, 2, 1, group 1 has first
// 0 and count 2, and StartGroup skips the stranger between them.
struct Group {
    uint32_t first, count;
};

struct Token {
    uint32_t agent;
    uint32_t nameOffset;
};

// One script from Build to EndScript. Groups and runs hold indices into statements, and tokens and
// text statements hold offsets into pool, so statements must not be reordered or removed once
// Build has indexed them. The pool may grow, since offsets survive that.
struct CiCliScript {
    float zOffset = 0;
    Angle angle = {}, startAngle = {};
    float fov = kDefaultFov, defaultFov = kDefaultFov;
    float lookAt[3] = {}, startLookAt[3] = {};
    std::vector<CineStatement> statements;
    std::vector<Group> groups;
    // By trigger: the statements a repeat plays again, in stream order. A repeat then
    // costs its run, not a walk over the whole script.
    std::map<uint32_t, std::vector<uint32_t>> runs;
    uint32_t repeated = 0; // events the repeats have scheduled
    std::vector<uint32_t> tokenArray;
    std::map<uint32_t, Token> tokens;
    std::map<uint32_t, CinePoint> points;
    std::vector<KeyFrame> angles, fovs, lookAts; // the front is current while cur* is set
    // Repeats insert here while CinematicCliUpdate is draining the queue, which is why entries are
    // taken out before they are executed.
    std::multimap<float, Event> events; // by time; equal times keep their order of arrival
    bool curAngle = false, curFov = false, curLookAt = false;
    uint32_t flags = 0;
    float time = 0;
    std::vector<uint32_t> attached;
    std::vector<HSound> sounds;
    std::vector<char16_t> pool;
    float savedVolumes[kSoundTypes] = {};
    // The second line of statement 41, kept until SoundCallback shows it or a later statement 41
    // replaces it.
    TArray<char16_t> keptLine{64};
    bool limitLogged = false;
    bool repeatLogged = false;
    bool distanceLogged = false;
};

// Lives in the property context's cinematic slot. It owns the script and the stream bytes gathered
// so far, and it outlasts single scripts.
struct CinematicCliContext {
    uint32_t cinematicAgent = 0;
    CiCliScript* script = nullptr;
    std::vector<uint8_t> scriptData;
    bool dataDropped = false; // the stream passed its limit: the next build makes nothing
};

// ---- colour presets ----------------------------------------------------------------------------
struct Preset {
    uint8_t red, green, blue, alpha;
    uint32_t mode;
};
// Columns are red, green, blue, alpha and mode. Statement 12 uses the colour with its mode, while
// statement 86 takes only the red, green and blue.
constexpr Preset kPresets[10] = {
    {0, 0, 0, 255, 7},    {0, 24, 3, 140, 7},   {0, 0, 0, 85, 7},        {40, 140, 255, 35, 4},
    {0, 5, 30, 70, 7},    {255, 85, 0, 20, 4},  {240, 0, 80, 90, 4},     {94, 38, 18, 255, 7},
    {255, 255, 255, 240, 4}, {255, 255, 255, 255, 4},
};

// ---- rows --------------------------------------------------------------------------------------
constexpr MsgField U8 = MsgFieldInt(1);
constexpr MsgField U16 = MsgFieldInt(2);
constexpr MsgField U32 = MsgFieldInt(4);
// In each row the message id comes first, then the fields. The Rec structs below mirror the
// unpacked rows member by member, so a row and its struct must change together.
constexpr MsgField kSend98[] = {98};
constexpr MsgField kRecv253[] = {253};
constexpr MsgField kRecv254[] = {254, U8, U8};
constexpr MsgField kRecv255[] = {255, U8};
constexpr MsgField kRecv256[] = {256, U8};
constexpr MsgField kRecv257[] = {257, U32, U16, MsgFieldString(80)};
constexpr MsgField kRecv258[] = {258};
constexpr MsgField kRecv259[] = {259, MsgFieldArraySize(1024, 0), MSG_ARRAY};
constexpr MsgField kRecv260[] = {260};

struct Rec0 {
    uint32_t id;
};
struct Rec1 {
    uint32_t id, a;
};
struct Rec2 {
    uint32_t id, a, b;
};
struct Rec257 {
    uint32_t id, token, agent;
    char16_t name[80];
};
struct Rec259 {
    uint32_t id, count;
    uint8_t data[1024];
};
// Guards the match between rows and structs: the handlers copy whole records, so a size that
// differs would shift or cut the members.
static_assert(sizeof(Rec257) == MsgDescConstSize(kRecv257, MSG_RECV_MAX_FIELD_BYTES));
static_assert(sizeof(Rec259) == MsgDescConstSize(kRecv259, MSG_RECV_MAX_FIELD_BYTES));
static_assert(sizeof(Rec2) == MsgDescConstSize(kRecv254, MSG_RECV_MAX_FIELD_BYTES));

void (*s_cineSendObserver)(uint32_t bytes, const void* record);

// May give null, for example when no cinematic context exists; the handlers test for it before
// they use the result.
CinematicCliContext* Ctx() {
    return (CinematicCliContext*)PropContextGetSlot(PROP_SLOT_CINEMATIC);
}

void Broadcast(uint32_t id, const void* payload) {
    FrameBroadcastMessage(id, payload, nullptr);
}

bool Finite3(const float v[3]) {
    return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
}

// ---- the start camera ------------------------------------------------------------------------
// Asks the game camera where it is. A camera that does not answer, or one whose answer
// gives no direction, must not make every later frame NaN: the first starts from the
// origin at distance 1, the second keeps its look-at with yaw and pitch 0.
void Capture(CiCliScript* s) {
    // Infinity marks "not answered". Whoever handles the query writes through the three pointers;
    // what nobody writes stays infinite and fails Finite3.
    float position[3] = {HUGE_VALF, HUGE_VALF, HUGE_VALF};
    float fov = HUGE_VALF;
    float lookAt[3] = {HUGE_VALF, HUGE_VALF, HUGE_VALF};
    void* const query[3] = {position, &fov, lookAt};
    Broadcast(UI_MSG_CINEMATIC_CAMERA_QUERY, query);
    s->flags |= FLAG_CAPTURED;
    if (!Finite3(position) || !Finite3(lookAt)) {
        LogMsgAnsi(LOG_ERROR, "Cinematic: position.x != (float)HUGE_VAL (the game camera did not answer)");
        s->startLookAt[0] = s->startLookAt[1] = s->startLookAt[2] = 0;
        s->startAngle = {1.0f, 0.0f, 0.0f, 0};
        return;
    }
    memcpy(s->startLookAt, lookAt, sizeof(lookAt));
    // Points from the look-at point to the camera, the direction in which CinematicCliUpdate later
    // adds the distance again.
    const float v[3] = {position[0] - lookAt[0], position[1] - lookAt[1], position[2] - lookAt[2]};
    if (!v[0] && !v[1])
        LogMsgAnsi(LOG_ERROR, "Cinematic: vector.x || vector.y (the camera is straight above its look-at point)");
    const float distance = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    // A camera sitting on its look-at point would divide by zero below, so it gets distance 0 and
    // no direction.
    if (!(distance > 0) || !std::isfinite(distance)) {
        s->startAngle = {0.0f, 0.0f, 0.0f, 0};
        return;
    }
    // Pitch is positive when the camera's z is below that of the look-at point, matching the
    // subtraction in CinematicCliUpdate. For v = (3, 0, -4) the distance is 5, the sine 0.8, the
    // pitch 0.927 and the yaw 0. The clamp keeps rounding from pushing the sine past 1, where asin
    // gives NaN.
    const float sine = std::clamp(-v[2] / distance, -1.0f, 1.0f);
    s->startAngle = {distance, CineReduceAngle(std::atan2(v[1], v[0])), CineReduceAngle(std::asin(sine)), 0};
}

void CopyStartCamera(CiCliScript* s) {
    s->angle = s->startAngle;
    memcpy(s->lookAt, s->startLookAt, sizeof(s->lookAt));
}

// ---- scheduling --------------------------------------------------------------------------------
// A list never passes its limit: a script from the server could otherwise double its
// events at every repeat level.
bool Room(CiCliScript* s, size_t count) {
    // Callers pass the size before adding, so a list can reach CINE_EVENT_LIMIT entries but not
    // pass it. The log line appears once per script, and limitLogged also stops further repeats.
    if (count < CINE_EVENT_LIMIT)
        return true;
    if (!s->limitLogged)
        LogMsgAnsi(LOG_ERROR, "Cinematic: the script passed %u scheduled entries; the rest is dropped", CINE_EVENT_LIMIT);
    s->limitLogged = true;
    return false;
}

bool Schedule(CiCliScript* s, const Event& e) {
    if (!Room(s, s->events.size()))
        return false;
    s->events.emplace(e.time, e); // after the events of equal time
    return true;
}

void AddKeyFrame(CiCliScript* s, std::vector<KeyFrame>* list, bool current, const KeyFrame& k) {
    if (!Room(s, list->size()))
        return;
    // Finds the first entry later than the new one, so equal times keep their order of arrival.
    auto at = std::upper_bound(list->begin(), list->end(), k.time,
                               [](float t, const KeyFrame& x) { return t < x.time; });
    // The current key frame stays at the front.
    if (current && at == list->begin())
        ++at;
    list->insert(at, k);
}

// Options 0 means a plain cut. Otherwise bits 1 and 2 choose the yaw direction and bits 3 and 4
// the ease: 0x0B has turn 1 and ease 1 and gives INTERPOLATE, YAW_DOWN and EASE_IN, together 0x23.
uint32_t AngleFlags(uint32_t options) {
    if (!options)
        return 0;
    uint32_t flags = KF_INTERPOLATE;
    const uint32_t turn = (options >> 1) & 3, ease = (options >> 3) & 3;
    if (turn == 1)
        flags |= KF_YAW_DOWN;
    else if (turn >= 2)
        flags |= KF_YAW_UP;
    if (ease == 1)
        flags |= KF_EASE_IN;
    else if (ease >= 2)
        flags |= KF_EASE_OUT;
    return flags;
}

uint32_t FrameFlags(uint32_t options) {
    if (!options)
        return 0;
    const uint32_t ease = (options >> 3) & 3;
    // The numbers are KF_INTERPOLATE alone (0x20), with KF_EASE_IN (0x21) or with KF_EASE_OUT
    // (0x28). The turn bits are ignored, as a field of view or a point has no yaw.
    return ease == 1 ? 0x21 : ease >= 2 ? 0x28 : 0x20;
}

// The kinds that StartGroup queues for Execute. Key frame kinds are dealt with before this test,
// and a kind in neither set is skipped. A new kind needs an entry here as well as a case in
// Execute.
bool IsEventKind(uint32_t kind) {
    return kind == 1 || (kind >= 10 && kind <= 22) || kind == 27 || kind == 28 || kind == 34 || kind == 37 ||
           kind == 40 || kind == 41 || kind == 44 || (kind >= 50 && kind <= 58) || kind == 76 ||
           (kind >= 82 && kind <= 86) || kind == 89 || kind == 90;
}

// Kinds that Build enters into runs. Kind 90 belongs here because a repeat queues itself again
// with a lower count.
bool IsRepeatedKind(uint32_t kind) {
    return kind == 1 || kind == 10 || kind == 11 || kind == 12 || kind == 34 || kind == 40 || kind == 41 ||
           kind == 50 || kind == 51 || (kind >= 54 && kind <= 58) || kind == 76 || kind == 89 || kind == 90;
}

// Turns a group's statements into key frames and events, offset by the clock at this moment.
// Entries of earlier groups stay queued. A group number past the table is ignored.
void StartGroup(CiCliScript* s, uint32_t g) {
    if (g >= s->groups.size())
        return;
    // Group 1 restarts the clock and takes the game camera's present place as the new start
    // camera. This must come before the pins below, which copy the time and the camera.
    if (g == 1) {
        s->time = 0;
        Capture(s);
        CopyStartCamera(s);
    }
    if (g > 0) {
        // Pins record the present camera as key frames at the present time, so that the group's
        // first interpolation starts from what is on screen and not from an older key frame. They
        // go in before the statements so that they precede those of equal time.
        KeyFrame pin = {};
        pin.time = s->time;
        pin.kind = 23;
        pin.angle = s->angle;
        AddKeyFrame(s, &s->angles, s->curAngle, pin);
        pin.kind = 25;
        pin.fov = s->fov;
        AddKeyFrame(s, &s->fovs, s->curFov, pin);
        pin.kind = 30;
        // The point is already known. Without this flag Resolve would look up point key 0 and
        // could overwrite the copied point.
        pin.flags = KF_RESOLVED;
        memcpy(pin.point, s->lookAt, sizeof(pin.point));
        AddKeyFrame(s, &s->lookAts, s->curLookAt, pin);
    }
    const Group& group = s->groups[g];
    uint32_t taken = 0;
    // Stops as soon as the group's members have been met, so the walk need not reach the end of
    // the script.
    for (uint32_t i = group.first; i < s->statements.size() && taken < group.count; ++i) {
        const CineStatement& st = s->statements[i];
        if (st.group != g)
            continue;
        ++taken;
        const float at = s->time + st.time;
        KeyFrame k = {};
        k.time = at;
        k.kind = st.kind;
        switch (st.kind) {
        case 23:
            k.angle = {CineWordFloat(st.w[0]), CineWordFloat(st.w[1]), CineWordFloat(st.w[2]), st.w[3]};
            k.flags = AngleFlags(st.w[3]);
            AddKeyFrame(s, &s->angles, s->curAngle, k);
            continue;
        case 24:
            // The angle stays empty here; UpdateAngle fills in the start angle when the key frame
            // comes to the front or next to it. Statement 26 works the same way for the field of
            // view.
            k.flags = AngleFlags(st.w[3]);
            AddKeyFrame(s, &s->angles, s->curAngle, k);
            continue;
        case 25:
            k.fov = CineWordFloat(st.w[0]);
            k.flags = FrameFlags(st.w[1]);
            AddKeyFrame(s, &s->fovs, s->curFov, k);
            continue;
        case 26:
            k.flags = FrameFlags(st.w[1]);
            AddKeyFrame(s, &s->fovs, s->curFov, k);
            continue;
        case 29:
        case 30:
        case 31:
        case 32:
        case 33:
            // Only stores the references. Looking them up waits for Resolve, so that a character's
            // position is taken when the key frame is used, not when the group starts.
            k.token = st.w[0];
            k.relative = st.w[2];
            // Statement 33 follows its character and gets no KF_INTERPOLATE, so the look-at cuts
            // to it. Statement 29 also names a character but resolves just once and may be
            // approached smoothly.
            k.flags = st.kind == 33 ? (uint32_t)(KF_EVERY_FRAME | KF_CHARACTER)
                                    : FrameFlags(st.w[1]) | (st.kind == 29 ? (uint32_t)KF_CHARACTER : 0u);
            AddKeyFrame(s, &s->lookAts, s->curLookAt, k);
            continue;
        default: break;
        }
        if (IsEventKind(st.kind))
            Schedule(s, Event{at, st.kind, st.trigger, st.w[0], st.w[1], st.w[2]});
    }
    // From now on AddKeyFrame puts nothing in front of the first entry. A list that is still empty
    // stays without a current key frame.
    s->curAngle = s->curAngle || !s->angles.empty();
    s->curFov = s->curFov || !s->fovs.empty();
    s->curLookAt = s->curLookAt || !s->lookAts.empty();
}

// ---- characters and points ---------------------------------------------------------------------
const Token* FindToken(CiCliScript* s, uint32_t token) {
    const auto found = s->tokens.find(token);
    return found == s->tokens.end() ? nullptr : &found->second;
}

// The agent of a token whose view exists, else 0.
uint32_t TokenAgent(CiCliScript* s, uint32_t token) {
    const Token* t = FindToken(s, token);
    return t && t->agent && AvValidate(t->agent) ? t->agent : 0;
}

// An offset past the pool gives an empty text instead of a stray pointer. The result points into
// the pool, so it must not be held across message 257, which can move that memory.
const char16_t* PoolText(CiCliScript* s, uint32_t offset) {
    return offset < s->pool.size() ? s->pool.data() + offset : u"";
}

// Resolves a look-at key frame; a token or point that does not resolve is logged and
// the key frame keeps the point it had (the camera's at that moment when it had none).
void Resolve(CiCliScript* s, KeyFrame* k) {
    const bool everyFrame = (k->flags & (KF_EVERY_FRAME | KF_CHARACTER)) == (KF_EVERY_FRAME | KF_CHARACTER);
    // Resolved points are final, except for a followed character, which is looked up on each call.
    if ((k->flags & KF_RESOLVED) && !everyFrame)
        return;
    const bool first = !(k->flags & KF_RESOLVED);
    k->flags |= KF_RESOLVED;
    auto keep = [&]() {
        if (first)
            memcpy(k->point, s->lookAt, sizeof(k->point));
    };
    switch (k->kind) {
    case 29:
    case 33: {
        const uint32_t agent = TokenAgent(s, k->token);
        float p[3];
        if (!agent || !Finite3(AvGetPosition(p, agent))) {
            // A followed character is retried on each frame, so only the first failure is logged.
            // Later failures leave the last good point in place.
            if (first)
                LogMsgAnsi(LOG_ERROR, "Character token %d unavailable for resolution", (int)k->token);
            keep();
            return;
        }
        k->point[0] = p[0];
        k->point[1] = p[1];
        // Shifts the point from the character's position by three quarters of its height toward
        // negative z: a height of 80 turns z 0 into -60.
        k->point[2] = p[2] - 0.75f * AvGetHeight(agent);
        return;
    }
    case 30:
    case 31: {
        const auto found = s->points.find(k->token);
        if (found == s->points.end()) {
            LogMsgAnsi(LOG_ERROR, "Position token %d unavailable for resolution", (int)k->token);
            keep();
            return;
        }
        const CinePoint& p = found->second;
        k->point[0] = p.x;
        k->point[1] = p.y;
        k->point[2] = p.z;
        // The point's own coordinates are stored before this, so when the character is missing the
        // key frame still has a usable point.
        if (k->kind == 31) {
            const uint32_t agent = TokenAgent(s, k->relative);
            if (!agent) {
                LogMsgAnsi(LOG_ERROR, "Relative token %d unavailable for resolution", (int)k->relative);
                return;
            }
            k->point[2] = p.z - AvGetHeight(agent);
        }
        return;
    }
    case 32: memcpy(k->point, s->startLookAt, sizeof(k->point)); return;
    default: keep(); return;
    }
}

// ---- sounds -----------------------------------------------------------------------------------
void PlaySound(CiCliScript* s, uint32_t kind, uint32_t fileId, uint32_t volume, uint32_t where) {
    char16_t path[16];
    FileIdToPath(path, fileId);
    HSound sound = nullptr;
    uint32_t attachTo = 0;
    switch (kind) {
    case 14:
    case 16:
    // The low part follows the kind: 14 gives 1, 16 gives 3 and 18 gives 4.
    case 18: sound = SndPlay(path, (kind == 14 ? 1u : kind == 16 ? 3u : 4u) | 0x2000); break;
    case 17: {
        const auto found = s->points.find(where);
        if (found == s->points.end()) {
            LogMsgAnsi(LOG_ERROR, "Position token %d unavailable for resolution", (int)where);
            return;
        }
        const float p[3] = {found->second.x, found->second.y, found->second.z};
        sound = SndPlay3d(path, 1, p, 0);
        break;
    }
    case 15:
    case 19: {
        const uint32_t flags = kind == 15 ? 1 : 4;
        const uint32_t agent = TokenAgent(s, where);
        float p[3];
        // Without a character in view the sound still plays, only without a position. Statement
        // 17, by contrast, plays nothing when its point is unknown.
        if (!agent || !Finite3(AvGetPosition(p, agent))) {
            sound = SndPlay(path, flags | 0x2000);
            break;
        }
        // Kind 15 has flags 1, so the extra bit stays out; kind 19 has flags 4, whose two low bits
        // are clear, and gets 0x10000.
        sound = SndPlay3d(path, flags | 0x2000 | ((flags & 3) ? 0 : 0x10000), p, 0);
        if (kind == 19)
            attachTo = agent;
        break;
    }
    default: return;
    }
    if (!sound)
        return;
    // Volume is a percentage: 50 sets 0.5. From 100 upward the sound keeps the volume it started
    // with.
    if (volume < 100)
        SndSetSoundVolume(sound, (float)volume / 100.0f);
    s->sounds.push_back(sound);
    if (attachTo) {
        AvAttachSound(attachTo, sound);
        // An agent is entered once per sound and so may appear repeatedly; EndScript calls the
        // detach for each entry.
        s->attached.push_back(attachTo);
    }
}

// Shows the kept line for ten seconds. It finds the script through the context instead of a
// pointer of its own, so a call that comes when no script runs does nothing.
void SoundCallback(int32_t) {
    CinematicCliContext* c = Ctx();
    if (!c || !c->script || !c->script->keptLine.Count())
        return;
    struct {
        const char16_t* text;
        uint32_t ms;
    } payload = {c->script->keptLine.Data(), 10000};
    Broadcast(UI_MSG_CINEMATIC_SUBTITLE, &payload);
}

// String 754 with the character's name and a line.
const char16_t* NameLine(CiCliScript* s, TArray<char16_t>* buffer, uint32_t token, uint32_t lineOffset) {
    // An unknown token counts as an empty name, and empty parts are left out of the parameters.
    // Three slots cover name, line and end mark.
    const Token* t = FindToken(s, token);
    const char16_t* name = t ? PoolText(s, t->nameOffset) : u"";
    const char16_t* line = PoolText(s, lineOffset);
    TextParam params[3] = {};
    unsigned n = 0;
    if (name[0])
        params[n++] = TextParamCoded(PARAM_SEG1, name);
    if (line[0])
        params[n++] = TextParamCoded(PARAM_SEG2, line);
    params[n] = TEXT_PARAM_END;
    return TextMakeCodedIntoParams(buffer, 754, params);
}

// The text is only lent for the length of the broadcast: Execute clears its line buffers right
// after this returns.
void Subtitle(const char16_t* text, uint32_t ms) {
    struct {
        const char16_t* text;
        uint32_t ms;
    } payload = {text, ms};
    Broadcast(UI_MSG_CINEMATIC_SUBTITLE, &payload);
}

uint32_t PresetColour(uint32_t index) {
    if (index >= 10)
        return 0xff000000u;
    const Preset& p = kPresets[index];
    // Packs alpha, red, green and blue from the high byte down: preset 3 (40, 140, 255, alpha 35)
    // gives 0x23288CFF. An index past the table gives opaque black.
    return (uint32_t)p.alpha << 24 | (uint32_t)p.red << 16 | (uint32_t)p.green << 8 | p.blue;
}

// ---- events -----------------------------------------------------------------------------------
void Execute(CiCliScript* s, const Event& e) {
    switch (e.kind) {
    // Has no effect of its own, but while it waits in the queue it keeps an ending script alive
    // until its time.
    case 1: break;
    case 10: {
        const float seconds = (float)e.a / 1000.0f;
        Broadcast(UI_MSG_CINEMATIC_FADE, &seconds);
        break;
    }
    case 11:
    case 12: {
        // Opaque black with mode 7 serves statement 11 and also statement 12 when its preset index
        // is past the table.
        struct {
            float seconds;
            uint32_t colour, mode;
        } payload = {(float)e.a * 0.001f, 0xff000000u, 7};
        if (e.kind == 12 && e.b < 10) {
            payload.colour = PresetColour(e.b);
            payload.mode = kPresets[e.b].mode;
        }
        Broadcast(UI_MSG_CINEMATIC_COLOUR, &payload);
        break;
    }
    case 13:
        // Must precede the table lookup, since the category comes straight from the stream and
        // kCategoryType has only CINE_SOUND_CATEGORIES entries.
        if (e.a >= CINE_SOUND_CATEGORIES || e.b > 100) {
            LogMsgAnsi(LOG_ERROR, "Cinematic: category < CINE_SOUND_CATEGORIES && volume <= 100 (category %u, volume %u)",
                       e.a, e.b);
            break;
        }
        SndSetTypeScale(kCategoryType[e.a], (float)e.b / 100.0f, e.c);
        s->flags |= FLAG_VOLUME_CHANGED;
        break;
    case 14:
    case 16:
    case 18: PlaySound(s, e.kind, e.a, e.b, 0); break;
    // These kinds put the token or point first, then file and volume, so the arguments are turned
    // round for PlaySound. Kinds 14, 16 and 18 start with the file.
    case 15:
    case 17:
    case 19: PlaySound(s, e.kind, e.b, e.c, e.a); break;
    case 20:
        if (MapIsCreated())
            MapEnvFade(e.a, e.b, (float)e.c / 1000.0f);
        else
            LogMsgAnsi(LOG_DEBUG, "Cinematic: environment fade without a map");
        break;
    case 21: {
        const float payload[2] = {(float)e.a * 0.32f, (float)e.b / 1000.0f};
        Broadcast(UI_MSG_CINEMATIC_EFFECT_70, payload);
        break;
    }
    case 22: {
        const float payload[3] = {(float)e.a, (float)e.b * 0.01f, (float)e.c / 1000.0f};
        Broadcast(UI_MSG_CINEMATIC_EFFECT_71, payload);
        break;
    }
    case 27: {
        const Token* t = FindToken(s, e.a);
        if (!t)
            break;
        if (!t->agent || !AvValidate(t->agent)) {
            LogMsgAnsi(LOG_ERROR, "Character token %d invalid agent", (int)e.a);
            break;
        }
        // CinematicCliUpdate subtracts this from the camera's z. A character of height 120 gives
        // 40, one of height 80 gives 0. It holds until statement 28 or another statement 27.
        s->zOffset = AvGetHeight(t->agent) - 80.0f;
        break;
    }
    case 28: s->zOffset = 0; break;
    // The duration comes in seconds and is sent in milliseconds: 5 becomes 5000.
    case 34: Subtitle(PoolText(s, e.a), e.b * 1000); break;
    case 40: {
        TArray<char16_t> line{64};
        Subtitle(NameLine(s, &line, e.a, e.b), 10000);
        ArrayClear(&line);
        break;
    }
    case 41: {
        TArray<char16_t> line{64};
        Subtitle(NameLine(s, &line, e.a, e.b), 10000);
        ArrayClear(&line);
        // The second line waits in the script for SoundCallback; only the first is shown now.
        NameLine(s, &s->keptLine, e.a, e.c);
        break;
    }
    case 76: {
        struct {
            const char16_t* a;
            const char16_t* b;
            uint32_t c;
        } payload = {PoolText(s, e.a), PoolText(s, e.b), e.c};
        Broadcast(UI_MSG_CINEMATIC_TEXTS, &payload);
        break;
    }
    case 82: PostProcFadeIn((float)e.a / 1000.0f); break;
    case 83: PostProcSetBloomOverride((float)e.a / 100.0f); break;
    case 84: PostProcSetMotionBlur((float)e.a / 100.0f, (float)e.b / 100.0f); break;
    case 85: PostProcFadeOut((float)e.a / 1000.0f); break;
    case 86: {
        // Drops the preset's alpha, because the strength travels separately in b. An index past
        // the table gives black.
        const uint32_t rgb = e.c < 10 ? PresetColour(e.c) & 0x00ffffffu : 0;
        PostProcSetTint((float)e.a / 100.0f, rgb, (float)e.b / 100.0f);
        break;
    }
    case 89: MapSetTerrainCinematic(e.a); break;
    case 90: {
        // Once a script has met a limit its repeats schedule nothing more.
        if (!e.a || s->limitLogged || s->repeatLogged)
            break;
        // A repeat plays the statements that share its trigger, whichever group they came from.
        const auto run = s->runs.find(e.trigger);
        if (run == s->runs.end())
            break;
        for (uint32_t index : run->second) {
            if (s->repeated >= CINE_REPEAT_LIMIT) {
                LogMsgAnsi(LOG_ERROR, "Cinematic: the repeats passed %u scheduled entries; the rest is dropped",
                           CINE_REPEAT_LIMIT);
                s->repeatLogged = true;
                break;
            }
            const CineStatement& st = s->statements[index];
            // Statement times count from the repeat's own time. Take a group started at 0 with
            // statement 90 at 4 and count 3: a statement at 1 plays at 1, 5, 9 and 13, and the
            // repeats at 4, 8, 12 and 16 carry 3, 2, 1 and 0. The last one stops at the test
            // above.
            Event again = {e.time + st.time, st.kind, st.trigger, st.w[0], st.w[1], st.w[2]};
            if (st.kind == 90)
                again.a = e.a - 1;
            if (!Schedule(s, again))
                break;
            ++s->repeated;
        }
        break;
    }
    default: {
        // The character events.
        const uint32_t agent = TokenAgent(s, e.a);
        // These events need a character in view. Without one the event passes silently, as
        // characters may come and go during a script.
        if (!agent)
            break;
        switch (e.kind) {
        case 37: AvCharFadeTo(agent, (float)e.b / 100.0f, e.c); break;
        case 44: AvCharEquipFromClient(agent, e.b != 0); break;
        case 50:
        case 51: AvCharPlayEmote(agent, e.b, e.kind == 51, 0); break;
        case 52:
        case 53:
            // Offset 0 is only reported; the animation is played all the same.
            if (!e.c)
                LogMsgAnsi(LOG_ERROR, e.kind == 52
                                          ? "CharacterAnimateOffset will choose a random animation if offset is 0!"
                                          : "CharacterAnimateLoopBeginOffset will choose a random animation if offset is 0!");
            AvCharPlayEmote(agent, e.b, e.kind == 53, e.c);
            break;
        case 54: AvCharStopEmote(agent); break;
        case 55:
        case 58: AvCharStartDeformer(agent, e.b, e.kind == 58); break;
        case 56: AvCharStopDeformer(agent, e.b); break;
        case 57: AvCharSetDeformerWeight(agent, e.b, (float)e.c / 100.0f); break;
        default: break;
        }
        break;
    }
    }
}

// ---- the end of a script -------------------------------------------------------------------------
// Destroys the script; with the steps, what it changed is put back first.
void EndScript(CinematicCliContext* c, bool steps, bool tellInterface) {
    CiCliScript* s = c->script;
    if (!s)
        return;
    // Detached first, so that code called by the steps below already finds no script running, and
    // a nested EndScript returns at once.
    c->script = nullptr;
    if (steps) {
        if (s->flags & FLAG_VOLUME_CHANGED)
            for (unsigned t = 0; t < kSoundTypes; ++t) {
                SndSetVolume(t, s->savedVolumes[t]);
                SndSetTypeScale(t, 1.0f, 0);
            }
        // Only a played script put the map and the views into their cinematic modes.
        if (s->flags & FLAG_PLAYING) {
            MapCinematicEnd();
            AvRefreshCharacters();
        }
        // Detaching comes before the loop below stops the sounds and closes their handles.
        for (uint32_t agent : s->attached)
            AvDetachSound(agent);
        for (HSound sound : s->sounds) {
            SndStop(sound, 500);
            HandleClose(sound);
        }
        s->sounds.clear();
        SndSetGlobal(CINE_SOUND_GLOBAL_KEY, 0);
        SndUnregisterCallback(CINE_SOUND_CALLBACK_KEY);
        // Brings characters that statement 37 may have faded back to full. Tokens whose agent has
        // no view are skipped.
        for (uint32_t token : s->tokenArray)
            if (const uint32_t agent = TokenAgent(s, token))
                AvCharFadeTo(agent, 1.0f, 0);
        PostProcFadeOut(0);
        for (unsigned t = 0; t < kSoundTypes; ++t)
            SndSetTypeScale(t, 1.0f, 250);
        if (s->flags & FLAG_PLAYING)
            DownloadSetCinematicPause(false);
    } else {
        // Without the steps, only what the script itself holds is released: sound handles are
        // closed but not stopped, and map, views and volumes stay as they are.
        for (HSound sound : s->sounds)
            HandleClose(sound);
        SndUnregisterCallback(CINE_SOUND_CALLBACK_KEY);
    }
    ArrayClear(&s->keptLine);
    delete s;
    // Sent after the script is gone, so a receiver that asks CinematicCliIsRunning gets false.
    if (tellInterface)
        Broadcast(UI_MSG_CINEMATIC_ENDED, nullptr);
}

void EndRunning(CinematicCliContext* c) {
    if (!c->script)
        return;
    LogMsgAnsi(LOG_DEBUG, "Cinematic already running (map #%d)", (int)MissionCliGetMap());
    EndScript(c, true, true);
}

// A sound statement whose file id is 0 names no archive file: it is dropped with the
// script's arrival rather than found when its group plays.
bool SoundOfNoFile(const CineStatement& st) {
    // Kinds 14, 16 and 18 hold the file id in w[0]; 15, 17 and 19 hold it in w[1], after the token
    // or point. The gate is static, so its state carries over from one script to the next.
    static FileIdGate s_gate{"Cinematic: sound statement"};
    if (st.kind < 14 || st.kind > 19)
        return false;
    const uint32_t file = st.kind == 14 || st.kind == 16 || st.kind == 18 ? st.w[0] : st.w[1];
    return !FileIdAccept(&s_gate, file);
}

// Makes a script from stream bytes and installs it. The caller must have ended the running script,
// since the pointer is simply overwritten. A stream that broke off gives a script of the
// statements read before the break; no bytes give an empty script.
void Build(CinematicCliContext* c, const uint8_t* data, uint32_t bytes) {
    CineParsed parsed;
    CineScriptParse(data, bytes, &parsed);
    // Must happen before the loop below, which records positions in the list; removing statements
    // later would shift them.
    std::erase_if(parsed.statements, SoundOfNoFile);
    CiCliScript* s = new CiCliScript();
    s->statements = std::move(parsed.statements);
    s->points = std::move(parsed.points);
    s->pool = std::move(parsed.pool);
    for (uint32_t i = 0; i < s->statements.size(); ++i) {
        const CineStatement& st = s->statements[i];
        // The group number is one byte in the stream, so the table grows to at most 256 entries.
        // Numbers that were skipped keep count 0.
        if (st.group >= s->groups.size())
            s->groups.resize(st.group + 1, Group{0, 0});
        Group& g = s->groups[st.group];
        if (!g.count)
            g.first = i;
        ++g.count;
        // Indices are added in rising order, which gives a repeat its statements in stream order.
        if (IsRepeatedKind(st.kind))
            s->runs[st.trigger].push_back(i);
    }
    c->script = s;
    SndRegisterCallback(SoundCallback, CINE_SOUND_CALLBACK_KEY, 0);
    SndSetGlobal(CINE_SOUND_GLOBAL_KEY, 1);
}

// Puts the game into its cinematic state. Volumes are saved before any statement can change them,
// and the start camera is captured before the interface hears of the start. EndScript undoes these
// steps when it sees FLAG_PLAYING.
void PlayStart(CinematicCliContext* c, uint32_t started) {
    CiCliScript* s = c->script;
    s->flags |= FLAG_PLAYING;
    for (unsigned t = 0; t < kSoundTypes; ++t) {
        s->savedVolumes[t] = SndGetVolume(t);
        SndSetTypeScale(t, 1.0f, 0);
    }
    Capture(s);
    CopyStartCamera(s);
    s->fov = s->defaultFov;
    MapCinematicBegin();
    AvBeginRefreshCharacters();
    // The number itself travels in the pointer argument, 1 from message 258 and 0 from message
    // 256, so receivers must not dereference it.
    Broadcast(UI_MSG_CINEMATIC_STARTED, (const void*)(uintptr_t)started);
    DownloadSetCinematicPause(true);
}

bool NeedScript(CinematicCliContext* c, uint32_t message) {
    if (c && c->script)
        return true;
    LogMsgAnsi(LOG_ERROR, "Cinematic: message %u: context->script (no script)", message);
    return false;
}

// ---- receive handlers ---------------------------------------------------------------------------
uint32_t On253(const void*, void*) {
    CinematicCliContext* c = Ctx();
    if (!c || !c->script)
        return 1;
    CiCliScript* s = c->script;
    s->flags |= FLAG_ENDING;
    s->angles.clear();
    s->fovs.clear();
    s->lookAts.clear();
    s->events.clear();
    s->curAngle = s->curFov = s->curLookAt = false;
    CopyStartCamera(s);
    s->fov = s->defaultFov;
    return 1;
}

// Passes two values on to the interface, but only while a script is playing; otherwise they are
// dropped without a log line.
uint32_t On254(const void* r, void*) {
    const Rec2 m = MsgRecordAs<Rec2>(r);
    CinematicCliContext* c = Ctx();
    if (c && c->script && (c->script->flags & FLAG_PLAYING)) {
        const uint32_t payload[2] = {m.a, m.b};
        Broadcast(UI_MSG_CINEMATIC_SERVER_74, payload);
    }
    return 1;
}

// Starts the group that the message names. The script need not be playing for this, it only has to
// exist.
uint32_t On255(const void* r, void*) {
    const Rec1 m = MsgRecordAs<Rec1>(r);
    CinematicCliContext* c = Ctx();
    if (NeedScript(c, 255))
        StartGroup(c->script, m.a);
    return 1;
}

// Installs an empty script and plays it at once. Stream bytes gathered so far are thrown away, so
// that they cannot mix with a later script.
uint32_t On256(const void* r, void*) {
    const Rec1 m = MsgRecordAs<Rec1>(r);
    CinematicCliContext* c = Ctx();
    if (!c)
        return 1;
    EndRunning(c);
    c->scriptData.clear();
    c->dataDropped = false;
    Build(c, nullptr, 0);
    PlayStart(c, 0);
    if (m.a)
        Broadcast(UI_MSG_CINEMATIC_FLAGGED, nullptr);
    return 1;
}

uint32_t On257(const void* r, void*) {
    const Rec257 m = MsgRecordAs<Rec257>(r);
    CinematicCliContext* c = Ctx();
    if (!NeedScript(c, 257))
        return 1;
    char16_t name[80];
    memcpy(name, m.name, sizeof(name));
    // A name that fills its 80 units may come without a terminator; this cuts it to 79 so that
    // StrLen stops inside the buffer.
    name[79] = 0;
    const uint32_t length = StrLen(name);
    if (length && !TextValidateCoded(name, length + 1)) {
        LogMsgAnsi(LOG_ERROR, "Cinematic: token %u: Invalid coded string received from server", m.token);
        return 1;
    }
    CiCliScript* s = c->script;
    // Taken before the text is appended, so it marks the name's first unit. The terminator is
    // appended too, because PoolText hands out plain pointers.
    const uint32_t offset = (uint32_t)s->pool.size();
    s->pool.insert(s->pool.end(), name, name + length + 1);
    // A token sent again takes the new agent and name. The older name stays unused in the pool,
    // and tokenArray lists the token twice.
    s->tokens[m.token] = Token{m.agent, offset};
    s->tokenArray.push_back(m.token);
    return 1;
}

uint32_t On258(const void*, void*) {
    CinematicCliContext* c = Ctx();
    if (!NeedScript(c, 258))
        return 1;
    // A second play would save the scaled volumes and suspend the views twice.
    if (c->script->flags & FLAG_PLAYING) {
        LogMsgAnsi(LOG_ERROR, "Cinematic: message 258: the script is already playing");
        return 1;
    }
    PlayStart(c, 1);
    return 1;
}

// Collects the stream in pieces; a piece of size 0 ends it and builds the script. Playing waits
// for message 258. Any piece, the first included, ends a script that is still running.
uint32_t On259(const void* r, void*) {
    const Rec259 m = MsgRecordAs<Rec259>(r);
    CinematicCliContext* c = Ctx();
    if (!c)
        return 1;
    EndRunning(c);
    if (!m.count) {
        if (c->dataDropped)
            LogMsgAnsi(LOG_ERROR, "Cinematic: the script passed %u bytes and was dropped", CINE_SCRIPT_DATA_LIMIT);
        else
            Build(c, c->scriptData.data(), (uint32_t)c->scriptData.size());
        // The parser has copied what it needs, so the bytes can go. Shrinking gives the memory
        // back, and clearing dataDropped lets the next stream start anew.
        c->scriptData.clear();
        c->scriptData.shrink_to_fit();
        c->dataDropped = false;
        return 1;
    }
    // After an overflow the remaining pieces are ignored until the closing one, so that a tail is
    // never parsed as if it were a whole stream.
    if (c->dataDropped)
        return 1;
    // The count is the sender's word; limiting it to the record's buffer keeps the copy below
    // within data.
    const uint32_t count = std::min<uint32_t>(m.count, sizeof(m.data));
    if (c->scriptData.size() + count > CINE_SCRIPT_DATA_LIMIT) {
        LogMsgAnsi(LOG_ERROR, "Cinematic: the script passes %u bytes: dropped", CINE_SCRIPT_DATA_LIMIT);
        c->scriptData.clear();
        c->scriptData.shrink_to_fit();
        c->dataDropped = true;
        return 1;
    }
    c->scriptData.insert(c->scriptData.end(), m.data, m.data + count);
    return 1;
}

// Ends the script softly: the queue stays, and CinematicCliUpdate ends the script once the last
// event has played. Message 253 empties the queue instead.
uint32_t On260(const void*, void*) {
    CinematicCliContext* c = Ctx();
    if (NeedScript(c, 260))
        c->script->flags |= FLAG_ENDING;
    return 1;
}

const MsgDesc kSendRows[] = {MsgDescMake(kSend98)};
const MsgDesc kRecvRows[] = {
    MsgDescMake(kRecv253, On253), MsgDescMake(kRecv254, On254), MsgDescMake(kRecv255, On255),
    MsgDescMake(kRecv256, On256), MsgDescMake(kRecv257, On257), MsgDescMake(kRecv258, On258),
    MsgDescMake(kRecv259, On259), MsgDescMake(kRecv260, On260),
};
// The numbers are the row counts of the two tables and must follow when a row is added.
const GcGameModuleRows kCinematicRows = {kSendRows, 1, kRecvRows, 8};

// ---- the cinematic agent -----------------------------------------------------------------------
void AgentNotify(const AgentNotifyRecord* record) {
    CinematicCliContext* c = Ctx();
    // The agents are compared so that the removal of an older cinematic agent does not forget a
    // newer one.
    if (c && record->type == AGENT_NOTIFY_REMOVED && c->cinematicAgent == record->agent)
        c->cinematicAgent = 0;
}

void AgentFactory(AgentId agent, uint32_t, uint32_t serverData, AgentNotifyFunc* notify, void** user, float*,
                  uint32_t*) {
    if (serverData)
        LogMsgAnsi(LOG_ERROR, "Cinematic: agent %u: !serverData (%u)", agent, serverData);
    *notify = AgentNotify;
    *user = nullptr;
    // A new cinematic agent replaces the one remembered; only its id is kept.
    if (CinematicCliContext* c = Ctx())
        c->cinematicAgent = agent;
}

// ---- the camera of one frame -------------------------------------------------------------------
// Moves the front of a list to the last key frame that is due; true when it changed.
bool Advance(std::vector<KeyFrame>* list, bool* current, float time) {
    // A list that gains its first current key frame counts as changed, which tells UpdateLookAt to
    // resolve it. That front may still lie in the future, so the Update functions check its time
    // themselves.
    bool changed = false;
    if (!*current && !list->empty()) {
        *current = true;
        changed = true;
    }
    if (!*current)
        return false;
    size_t due = 0;
    // With key frames at 0, 2, 5 and 9 and the clock at 6, two are dropped: 5 comes to the front
    // and 9 is the one being approached.
    while (due + 1 < list->size() && (*list)[due + 1].time <= time)
        ++due;
    if (due) {
        list->erase(list->begin(), list->begin() + (ptrdiff_t)due);
        changed = true;
    }
    return changed;
}

float Progress(const KeyFrame& from, const KeyFrame& to, float time) {
    // Key frames of equal time would divide by zero; they count as arrived. The eases bend the
    // fraction: halfway, ease-in gives 0.125 and ease-out about 0.79.
    float t = to.time > from.time ? (time - from.time) / (to.time - from.time) : 1.0f;
    t = std::clamp(t, 0.0f, 1.0f);
    if (to.flags & KF_EASE_IN)
        t = t * t * t;
    else if (to.flags & KF_EASE_OUT)
        t = std::pow(t, 0.333f);
    return t;
}

void UpdateAngle(CiCliScript* s) {
    if (!s->curAngle || s->angles.empty() || s->angles[0].time > s->time)
        return;
    // Puts in the start angle for statement 24. Both entries are checked because either may be an
    // end of the interpolation, and changing the kind makes the replacement happen once.
    for (size_t i = 0; i < 2 && i < s->angles.size(); ++i)
        if (s->angles[i].kind == 24) {
            s->angles[i].angle = s->startAngle;
            s->angles[i].kind = 23;
        }
    const KeyFrame& from = s->angles[0];
    // If the next key frame is a cut, the current angle holds until that one is due.
    if (s->angles.size() < 2 || !(s->angles[1].flags & KF_INTERPOLATE)) {
        s->angle = from.angle;
        return;
    }
    const KeyFrame& to = s->angles[1];
    const float t = Progress(from, to, s->time);
    const float a = CineReduceAngle(from.angle.yaw);
    float b = CineReduceAngle(to.angle.yaw);
    // Moves the target by a full turn so that plain interpolation runs the wanted way. From 170 to
    // -170 degrees, the default turns the target into 190 and covers 20 degrees; with KF_YAW_DOWN
    // it stays at -170 and the camera sweeps 340 degrees downward.
    if (to.flags & KF_YAW_DOWN) {
        if (b > a)
            b -= 2.0f * kPi;
    } else if (to.flags & KF_YAW_UP) {
        if (b < a)
            b += 2.0f * kPi;
    } else if (b - a > kPi) {
        b -= 2.0f * kPi;
    } else if (b - a < -kPi) {
        b += 2.0f * kPi;
    }
    s->angle.distance = from.angle.distance + t * (to.angle.distance - from.angle.distance);
    s->angle.yaw = a + t * (b - a);
    s->angle.pitch = from.angle.pitch + t * (to.angle.pitch - from.angle.pitch);
    s->angle.option = to.angle.option;
}

void UpdateFov(CiCliScript* s) {
    if (!s->curFov || s->fovs.empty() || s->fovs[0].time > s->time)
        return;
    for (size_t i = 0; i < 2 && i < s->fovs.size(); ++i)
        if (s->fovs[i].kind == 26) {
            s->fovs[i].fov = s->defaultFov;
            s->fovs[i].kind = 25;
        }
    const KeyFrame& from = s->fovs[0];
    float fov = from.fov;
    if (s->fovs.size() >= 2 && (s->fovs[1].flags & KF_INTERPOLATE)) {
        const KeyFrame& to = s->fovs[1];
        fov = from.fov + Progress(from, to, s->time) * (to.fov - from.fov);
    }
    // A value out of range is replaced by the default, not clamped, and so is NaN, for which both
    // comparisons are false.
    s->fov = (fov < kFovMin || fov > kFovKeyMax || !std::isfinite(fov)) ? kDefaultFov : fov;
}

void UpdateLookAt(CiCliScript* s, bool becameCurrent) {
    s->flags &= ~FLAG_LOOKAT_MOVING;
    if (!s->curLookAt || s->lookAts.empty())
        return;
    // Resolves a front that has just become current, and looks up a followed character again on
    // each frame. Other fronts keep their point.
    if (becameCurrent || (s->lookAts[0].flags & (KF_EVERY_FRAME | KF_CHARACTER)) == (KF_EVERY_FRAME | KF_CHARACTER))
        Resolve(s, &s->lookAts[0]);
    if (s->lookAts[0].time > s->time)
        return;
    const bool moving = s->lookAts.size() >= 2 && (s->lookAts[1].flags & KF_INTERPOLATE);
    if (!moving) {
        memcpy(s->lookAt, s->lookAts[0].point, sizeof(s->lookAt));
        return;
    }
    s->flags |= FLAG_LOOKAT_MOVING;
    // The target resolves on the first frame of the approach and keeps that point, so the camera
    // heads for where the character stood then, not for where it walks later.
    Resolve(s, &s->lookAts[1]);
    const KeyFrame& from = s->lookAts[0];
    const KeyFrame& to = s->lookAts[1];
    const float t = Progress(from, to, s->time);
    for (int i = 0; i < 3; ++i)
        s->lookAt[i] = from.point[i] + t * (to.point[i] - from.point[i]);
}

CiCliScript* ScriptOf(CinematicCliContext* c) {
    return c ? c->script : nullptr;
}

} // namespace

// ---- the module ---------------------------------------------------------------------------------
void* CinematicCliContextCreate() {
    // A context without agents (a tool's) has no cinematic agent.
    if (PropContextGetSlot(PROP_SLOT_AGENT))
        AgentRegisterDef(kAgentDefCinematic, AgentFactory);
    // The property context holds the result as an untyped pointer; CinematicCliContextDestroy is
    // its counterpart and releases it.
    return new CinematicCliContext();
}

void CinematicCliContextDestroy(void* context) {
    CinematicCliContext* c = (CinematicCliContext*)context;
    if (!c)
        return;
    // Skips the restoring steps and the interface message, and just releases what the script
    // holds.
    EndScript(c, false, false);
    delete c;
}

void CinematicCliRegister() {
    PropSetCreateProc(PROP_SLOT_CINEMATIC, CinematicCliContextCreate);
    PropSetDestroyProc(PROP_SLOT_CINEMATIC, CinematicCliContextDestroy);
}

void CinematicCliStartup() {
    CinematicCliRegister();
    GcGameModuleAdd(&kCinematicRows);
}

const GcGameModuleRows* CinematicCliGetRows() {
    return &kCinematicRows;
}

// The observer sees a record before it is sent, and also when there is no connection. Null removes
// it.
void CinematicCliSetSendObserver(void (*observer)(uint32_t bytes, const void* record)) {
    s_cineSendObserver = observer;
}

bool CinematicCliIsRunning() {
    return ScriptOf(Ctx()) != nullptr;
}

uint32_t CinematicCliGetAgent() {
    CinematicCliContext* c = Ctx();
    return c ? c->cinematicAgent : 0;
}

// Only sends the request. The script keeps running here until a message from the server ends it.
void CinematicCliRequestSkip() {
    if (!CinematicCliIsRunning())
        return;
    const Rec0 record = {98};
    if (s_cineSendObserver)
        s_cineSendObserver(sizeof(record), &record);
    if (MsgConn* connection = GcGetGameConn())
        MsgConnSendPacked(connection, sizeof(record), &record);
}

// Ends the script with its restoring steps but without the ended message, then forgets stream
// bytes and agent. The context itself stays in use.
void CinematicCliReset() {
    CinematicCliContext* c = Ctx();
    if (!c)
        return;
    EndScript(c, true, false);
    c->scriptData.clear();
    c->scriptData.shrink_to_fit();
    c->dataDropped = false;
    c->cinematicAgent = 0;
}

// Runs once per frame: move the clock, drop key frames that are past, work out the camera, play
// due events, then write the results. Bit 1 of flags says the script ended in this call and bit 2
// that the look-at is moving. After bit 1 the caller must stop until there is a new script, or the
// assertion below fires.
void CinematicCliUpdate(float dt, float position[3], float lookAt[3], float* fov, uint32_t* flags) {
    CinematicCliContext* c = Ctx();
    *flags = 0;
    CiCliScript* s = ScriptOf(c);
    ASSERTMSG(s, "context->script");
    if (!s) {
        position[0] = position[1] = position[2] = 0;
        lookAt[0] = lookAt[1] = lookAt[2] = 0;
        *fov = kDefaultFov;
        return;
    }
    // One NaN step would spoil the clock for the rest of the script, so such a frame passes
    // without moving time.
    if (std::isfinite(dt))
        s->time += dt;
    Advance(&s->angles, &s->curAngle, s->time);
    Advance(&s->fovs, &s->curFov, s->time);
    const bool lookAtChanged = Advance(&s->lookAts, &s->curLookAt, s->time);
    UpdateAngle(s);
    UpdateFov(s);
    UpdateLookAt(s, lookAtChanged);
    // Also plays events that Execute adds during the loop if they are already due, such as those
    // of a repeat after a long frame. The script pointer is compared first, so the loop stops if
    // an event ended the script.
    while (c->script == s && !s->events.empty() && s->events.begin()->first <= s->time) {
        // Copied and removed before it is executed, because Execute may insert into the queue and
        // must not find the event still there.
        const Event e = s->events.begin()->second;
        s->events.erase(s->events.begin());
        Execute(s, e);
    }
    if (!Finite3(s->lookAt))
        memcpy(s->lookAt, s->startLookAt, sizeof(s->lookAt));
    memcpy(lookAt, s->lookAt, sizeof(s->lookAt));
    const Angle& a = s->angle;
    if (!a.distance && !s->distanceLogged) {
        s->distanceLogged = true;
        LogMsgAnsi(LOG_ERROR,
                   "Cinematic: m_cameraAngle.distance: Cinematic Camera: mission=%d, t=%g, lookAt=(%g,%g,%g) "
                   "cam=(%g,%g,%d) lookAtStart=(%g,%g,%g), flags=%x",
                   (int)MissionCliGetMap(), (double)s->time, (double)s->lookAt[0], (double)s->lookAt[1],
                   (double)s->lookAt[2], (double)a.yaw, (double)a.pitch, (int)a.option, (double)s->startLookAt[0],
                   (double)s->startLookAt[1], (double)s->startLookAt[2], s->flags);
    }
    // Steps from the look-at point back to the camera, the reverse of Capture. Distance 5, yaw 0
    // and pitch 0.927 give an offset of (3, 0, -4). The height offset is read after the events, so
    // statement 27 takes effect in the same frame.
    position[0] = lookAt[0] + a.distance * std::cos(a.pitch) * std::cos(a.yaw);
    position[1] = lookAt[1] + a.distance * std::cos(a.pitch) * std::sin(a.yaw);
    position[2] = lookAt[2] - a.distance * std::sin(a.pitch) - s->zOffset;
    if (!Finite3(position))
        memcpy(position, lookAt, sizeof(s->lookAt));
    *fov = (s->fov < kFovMin || s->fov > kFovOutMax || !std::isfinite(s->fov)) ? kDefaultFov : s->fov;
    if (s->flags & FLAG_LOOKAT_MOVING)
        *flags |= 2;
    // Comes last because EndScript deletes the script: position, look-at and field of view have
    // been written by now, and s must not be used afterwards.
    if ((s->flags & FLAG_ENDING) && s->events.empty()) {
        EndScript(c, true, true);
        *flags |= 1;
    }
}
