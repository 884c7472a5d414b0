// AgentView: the one door through which the game reaches the agent views, the visible
// and audible form of every agent. It starts and stops the view modules, runs them once
// a frame, creates a view when a client module announces an agent, destroys it when the
// agent goes, and forwards every request about a view to the view found for the id.
//
// A view is looked up by its agent id at every call and never cached here. The
// character, world and item clients call with values straight from server messages,
// so a call about a missing view or a zero id is logged ("AgentView: ...") and answered
// with the row's safe value; nothing is asserted for it. Game thread only.
#pragma once

#include "Engine/Agent/Agent.h"
#include "Engine/Map/Map.h"
#include "Engine/Model/Model.h"

#include <cstdint>

template <class T>
class TArray;

namespace IAgentView {
class CAgentView;
}

// UI messages the views broadcast.
enum : uint32_t {
    AV_MSG_CHAR_CREATED = 0x10000007,
    AV_MSG_CHAR_DESTROYED = 0x10000008,
    AV_MSG_FLOAT_TEXT = 0x1000000d,
    AV_MSG_FLOAT_NUMBER = 0x1000000f,
    AV_MSG_FLOAT_MODEL_TEXT = 0x10000011,
    AV_MSG_CHAR_STATUS = 0x10000009, // {agent, status & 0x80008892, changed & 0x80008892}
    AV_MSG_CHAR_LEVEL = 0x10000014,  // {agent, level}
    AV_MSG_CHAR_PROFESSIONS = 0x1000001D, // {agent, primary, secondary}
    AV_MSG_LABEL_CREATED = 0x10000019,
    AV_MSG_LABEL_REMOVED = 0x1000001a,
    AV_MSG_LABEL_CHANGED = 0x1000001b,
    AV_MSG_CONTROLLED_AGENT = 0x10000022,
    AV_MSG_MARKER_OBSERVED = 0x1000006F,
    AV_MSG_SELECTION = 0x10000020, // AvSelectionMsg
};

// The targets after a change: effective (manual, else automatic), automatic and manual,
// and whether each of them changed (1 or 0).
struct AvSelectionMsg {
    uint32_t effective;
    uint32_t autoTarget;
    uint32_t manual;
    uint32_t effectiveChanged;
    uint32_t autoChanged;
    uint32_t manualChanged;
};
static_assert(sizeof(AvSelectionMsg) == 24, "the selection record keeps its 6 words");

// The record of a label message (created or changed).
struct AvLabelMsg {
    uint32_t agent;
    uint32_t full[2];
    uint32_t content;
    int32_t kind; // -4 highlighted, -5 targeted, -6 plain
    uint32_t style;
    uint32_t style2;
    uint32_t highlighted; // 0x100 while highlighted
    uint32_t highlight[3];
};
static_assert(sizeof(AvLabelMsg) == 44, "the label record keeps its 11 words");

struct AvFloatTextMsg {
    uint32_t agent;
    uint32_t a;
    const char16_t* text;
    uint32_t b;
    uint32_t c;
    uint32_t d;
};

// Words the plain number and model-text records do not use are 0.
struct AvFloatNumberMsg {
    uint32_t agent;
    uint32_t value;
    const char16_t* name; // coded skill name, or null
    float f3;
    uint32_t w4, w5, w6, w7, w8, w9;
};

struct AvFloatModelTextMsg {
    uint32_t agent;
    uint32_t w[9];
};

struct AvMarkerMsg {
    uint32_t marker;
    uint32_t words[4];
};

// ---- 1. lifecycle and frame -------------------------------------------------------------------
void AvInitialize();
void AvShutdown();
// Runs the agents and every view module by the frame time; nothing at all for 0.
int AvUpdate(float seconds);
// Appends the frame's models; the views' own run is [*first, *first + *count).
void AvCollectModels(float seconds, TArray<HGrModel>* list, unsigned* first, unsigned* count);
void AvSetEye(const float eye[3], const float target[3]);
void AvLogSaved();
// Start-up step: the sequence fallbacks, registered with the model layer once.
void AvSeqStartup();

// ---- camera and map facts -----------------------------------------------------------------------
const float* AvGetEyePoint();
const float* AvGetViewDir2();
float AvGetEyeDistance(const float point[3]);
float* AvGetGroundPoint(float out[3], const float xy[2], uint32_t plane);
uint32_t AvMapGetKind();
uint32_t AvMapGetMissionType();
uint32_t AvMapGetMissionFlags();
// The views' preferences: pref 0 is the shadow setting (0 and 1 blobs only, 2 to 4 one,
// nine or 32 texture shadows); other ids are reported and act as 0.
uint32_t AvGetPref(uint32_t pref);
void AvSetPref(uint32_t pref, uint32_t value);

// ---- 2. creating and destroying views ---------------------------------------------------------
void AvCharCreate(AgentId agent, uint32_t classId);
void AvCharCreatePlayer(AgentId agent, uint32_t classId, uint32_t playerNumber);
void AvCharDestroy(AgentId agent);
void AvGadgetCreate(AgentId agent, uint32_t gadgetId);
void AvGadgetDestroy(AgentId agent);
void AvItemCreate(AgentId agent, void* item);
void AvItemDestroy(AgentId agent);

// ---- 3. any view --------------------------------------------------------------------------------
bool AvValidate(AgentId agent);
uint32_t AvGetType(AgentId agent);
float* AvGetPosition(float out[3], AgentId agent);
// Plays a sound file (archive path, sound flags) at the character view's position unless
// the sound this view played last is still playing; nothing without a character view.
void AvAgentPlaySoundFile(AgentId agent, const char16_t* path, uint32_t flags);
float AvGetHeight(AgentId agent);
void AvGetFacing(float out[2], AgentId agent);
void AvGetVelocity(AgentId agent, float out[3]);
void AvSetMaxAlpha(AgentId agent, uint8_t alpha);
bool AvTestFilter(AgentId agent, uint32_t mask);
// The agent under a screen point (-1..1 on both axes) among the views the mask admits;
// 0 for none. Also keeps the hover candidates whose labels stay up near the mouse.
AgentId AvPickAgent(uint32_t mask, const float point[2]);
const uint16_t* AvGetFootprintGrid(uint32_t dims[2]);

// ---- 4. character views -------------------------------------------------------------------------
// A stat as the interface reads it: the shown fraction 0..1, the maximum in points, the
// rate per second, the cap (not below 0) and the status word.
struct AvCharStats {
    float value;
    uint32_t max;
    float rate;
    float cap;
    uint32_t status;
};
typedef void (*AvDeferProc)(void* value);
bool AvCharExists(AgentId agent);
IAgentView::CAgentView* AvCharGetView(AgentId agent);
bool AvCharIsPlayer(AgentId agent);
uint32_t AvCharGetPlayerNumber(AgentId agent);
// Whether the character's class is one a party may hire (class flag 0x10); false without a view.
bool AvCharIsHenchmanClass(AgentId agent);
uint8_t AvCharGetAllegiance(AgentId agent);
uint32_t AvCharGetFlags(AgentId agent);
// The coded title a player shows under its name in outposts (its rank's); null for none.
const char16_t* AvCharGetTitleText(AgentId agent);
uint8_t AvCharGetLevel(AgentId agent);
void AvCharGetProfessions(AgentId agent, uint8_t* primary, uint8_t* secondary);
void AvCharGetStats(AgentId agent, AvCharStats* stats);
void AvCharGetEnergy(AgentId agent, AvCharStats* stats);
uint8_t AvCharGetTag(AgentId agent);
// The character view's combo state (0 none, 1 to 3; the server's tag effect sets it);
// the view is required (0 without one).
uint32_t AvCharGetComboState(AgentId agent);
uint8_t AvCharGetTeamColour(AgentId agent);
void AvCharGetNameColour(uint32_t record[4], AgentId agent, uint32_t flag);
bool AvCharIsClassFlagged(AgentId agent);
void AvCharSetProfessions(AgentId agent, uint8_t primary, uint8_t secondary);
void AvCharSetGuild(AgentId agent, uint16_t guild);
void AvCharSetGuildAlways(AgentId agent, uint16_t guild);
void AvCharSetLevel(AgentId agent, uint8_t level);
void AvCharSetLevelSilent(AgentId agent, uint8_t level);
void AvCharSetTeamColour(AgentId agent, uint8_t colour);
void AvCharSetPosture(AgentId agent, uint8_t posture);
void AvCharStatChange(AgentId agent, uint32_t stat, AgentId source, float delta, uint32_t skill, uint32_t flags);
void AvCharDamage(AgentId agent, AgentId source, float delta, uint32_t skill, uint32_t kindBits);
void AvCharSetCap(AgentId agent, uint32_t stat, float cap, float capRate);
void AvCharSetValue(AgentId agent, uint32_t stat, float fraction);
void AvCharSetMax(AgentId agent, uint32_t stat, uint32_t points);
void AvCharSetRate(AgentId agent, uint32_t stat, float rate);
void AvCharEnergyChange(AgentId agent, uint32_t stat, float delta);
void AvCharSetStatus(AgentId agent, uint32_t status);
void AvCharUpdateStatus(AgentId agent, uint32_t status);
void AvCharResetData(AgentId agent);
void AvCharEffAura(AgentId agent, uint32_t aura, bool on);
void AvCharEffPulse(AgentId agent);
void AvCharSetTag(AgentId agent, uint32_t value);
void AvCharEffText(AgentId agent, uint32_t value);
void AvCharEffTextKind(AgentId agent, uint32_t kind, uint32_t value);
void AvCharEffAttackResult(AgentId agent, AgentId attacker, uint32_t result);
void AvCharSetAllegiance(AgentId agent, uint8_t allegiance);
void AvCharEffModel(AgentId agent, AgentId aim, uint32_t effect);
void AvCharGroundEffect(const MapPoint& point, uint32_t effect, uint8_t scale, uint8_t option, uint32_t value);
void AvCharEffNumber(AgentId agent, uint32_t value, uint32_t points);
void AvCharChannel(AgentId agent, float duration);
void AvCharActAttackImpact(AgentId agent);
void AvCharActRangedImpact(AgentId agent);
void AvCharActAttackStop(AgentId agent);
void AvCharSetAttackVariant(AgentId agent);
void AvCharActAttack(AgentId agent, AgentId target, uint32_t special);
void AvCharActSequence(AgentId agent, uint32_t sequence, uint32_t options, uint32_t variant);
void AvCharActGreeting(AgentId agent, uint32_t value, uint32_t level);
void AvCharActSequenceLevel(AgentId agent, uint32_t sequence, uint32_t level);
void AvCharActSequenceLevel2(AgentId agent, uint32_t sequence, uint32_t level);
void AvCharActEquip(AgentId agent, uint32_t hand, uint32_t item);
void AvCharActProjectile(AgentId agent, const MapPoint& point, float flightTime, uint32_t key, uint32_t effect);
void AvCharActProjectileWait(AgentId agent, uint32_t key, uint32_t value);
void AvCharActPickUp(AgentId agent, uint32_t value);
void AvCharActRefreshComposite(AgentId agent);
void AvCharActSkillImpact(AgentId agent);
void AvCharActSkillEnd(AgentId agent);
void AvCharActSkillStop(AgentId agent);
void AvCharActAttackSkill(AgentId agent, AgentId target, uint32_t skill);
void AvCharActSkillExecute(AgentId agent);
void AvCharActSkillInterrupted(AgentId agent);
void AvCharActActivationTime(AgentId agent, float seconds);
void AvCharActSkillActivate(AgentId agent, AgentId target, uint32_t skill);
void AvCharActUnequip(AgentId agent, uint32_t hand);
void AvCharEquipFromClient(AgentId agent, bool unequip);
void AvCharDeferUntilIdle(AvDeferProc proc, void* value);
void AvCharPlayEmote(AgentId agent, uint32_t sequence, bool looping, uint32_t variant);
void AvCharStopEmote(AgentId agent);
void AvCharSetAttackSpeed(AgentId agent, float base, float modifier);
void AvCharShowCape(AgentId agent, uint32_t value);
// The interface doll's model and composite (new references the caller closes; null
// without a view).
void AvCharBuildPreview(AgentId agent, HModel* model, void** composite);
void AvCharStartDeformer(AgentId agent, uint32_t deformer, bool looping);
void AvCharStopDeformer(AgentId agent, uint32_t deformer);
void AvCharSetDeformerWeight(AgentId agent, uint32_t deformer, float weight);
// The sound (an HSound) drives the mouth while it plays.
void AvCharStartLipSync(AgentId agent, void* sound);
void AvCharStopLipSync(AgentId agent);
// Plays the file at the character; flag 0x10000 also drives the lip sync by it.
void AvCharPlayVoice(AgentId agent, const char16_t* file, uint32_t flags);
void AvCharRefreshComposite(AgentId agent, uint32_t value);
void AvCharShowBang(AgentId agent, uint32_t value);
void AvCharHideBang(AgentId agent);
void AvCharSetGlow(AgentId agent, uint32_t value);
void AvCharTransform(AgentId agent, uint32_t classId);
void AvCharRevertTransform(AgentId agent);
void AvCharFadeTo(AgentId agent, float opacity, uint32_t value);
void AvCharRefreshAlly(AgentId agent);
void AvCharRefreshAllAllies();
void AvBeginRefreshCharacters();
void AvRefreshCharacters();
bool AvIsRefreshing();

// ---- 4b. server events the views have no reaction of their own for ----------------------------
// One row per agent event, value change and agent-view message of the character client
// that the views have no operation for. Each looks the agent's view up at the call (a
// missing view is logged and nothing happens; the rows of messages 134 to 136 and 160
// name no agent) and hands its name and arguments to the view's server-event entry: a
// table of reactions by row name that starts empty, so nothing is shown for them yet.
// While recording is on the entry also keeps each call as a line for tests.
struct AvServerEventArg {
    enum Kind : uint32_t { UINT, REAL, TEXT } kind;
    uint32_t u;
    float f;
    const char16_t* text;
};
typedef void (*AvServerEventReaction)(AgentId agent, unsigned count, const AvServerEventArg* args);
// Sets (null: removes) the reaction of a row, by the row's name ("AvCharOnEvent4").
void AvServerEventSetReaction(const char* row, AvServerEventReaction reaction);
// The recorded calls: "AvCharOnEvent4(5, 7, 0)", floats as %g, texts in quotes.
void AvServerEventSetRecording(bool on);
unsigned AvServerEventCount();
const char* AvServerEventGet(unsigned index); // null past the end
void AvServerEventClear();
void AvCharOnEvent1(AgentId agent);
void AvCharOnEvent2(AgentId agent);
void AvCharOnEvent3(AgentId agent);
void AvCharOnEvent4(AgentId agent, AgentId source, uint32_t value);
void AvCharOnEvent9(AgentId agent);
void AvCharOnEvent11(AgentId agent, uint32_t value);
void AvCharOnEvent12(AgentId agent);
void AvCharOnEvent13(AgentId agent);
void AvCharOnEvent19(AgentId agent);
void AvCharOnEvent20(AgentId agent, AgentId source, uint32_t value);
void AvCharOnEvent29(AgentId agent, uint32_t value);
void AvCharOnEvent30(AgentId agent, uint32_t value);
void AvCharOnEvent31(AgentId agent, uint32_t value);
void AvCharOnEvent38(AgentId agent, AgentId source, uint32_t value);
void AvCharOnEvent39(AgentId agent, uint32_t value);
void AvCharOnEvent45(AgentId agent);
void AvCharOnEvent46(AgentId agent);
void AvCharOnEvent47(AgentId agent);
void AvCharOnEvent49(AgentId agent);
void AvCharOnEvent50(AgentId agent, AgentId source, uint32_t value);
void AvCharOnEvent54(AgentId agent, AgentId source, uint32_t value);
void AvCharOnEvent58(AgentId agent);
void AvCharOnEvent59(AgentId agent);
void AvCharOnEvent60(AgentId agent, AgentId source, uint32_t value);
void AvCharOnEvent65(AgentId agent, uint32_t value);
void AvCharOnEvent66(AgentId agent, uint32_t value);
void AvCharOnChange61(AgentId agent, float x);
void AvCharOnChange62(AgentId agent, uint32_t a, float x);
void AvCharOnChange63(AgentId agent, float x);
// The pending animation of events 22 and 28: the value with the words events 23 to 27 left.
void AvCharAnim(AgentId agent, uint32_t value, uint32_t pending24, uint32_t pending23);
void AvCharAnimA(AgentId agent, uint32_t value, uint32_t pending);
void AvCharAnimB(AgentId agent, uint32_t value, uint32_t pending);
void AvCharAnimC(AgentId agent, uint32_t value, uint32_t pending);
// A change on value channels 16 to 18 (kind 0 to 2) with the source value of event 10.
void AvCharShowChange(AgentId agent, uint32_t a, float x, uint32_t sourceValue, uint32_t kind);
void AvCharStatGain(AgentId agent, uint32_t delta);
void AvCharStatGainK(AgentId agent, uint32_t kind, uint32_t delta);
void AvCharEquip(AgentId agent, uint32_t viewSlot, uint32_t item);
void AvCharUnequip(AgentId agent, uint32_t viewSlot);
void AvCharPlayFile(AgentId agent, const char16_t* path, uint32_t flags);
void AvCharSetHeroLevel(AgentId agent, uint32_t level);
void AvCharOnMessage53(AgentId agent, float a, float b);
void AvCharOnMessage71(AgentId agent, uint32_t a);
void AvCharOnMessage91(AgentId agent, uint32_t a, uint32_t b); // the controlled agent's view
void AvCharOnMessage160(const MapPoint& point, uint32_t a, uint32_t b, uint32_t c, uint32_t d);
void AvCharOnMessage163(AgentId agent, const MapPoint& point, float x, uint32_t a, uint32_t b);
void AvCharOnMessage166(AgentId agent, uint32_t a, uint32_t b);
void AvGadgetOnMessage163(AgentId agent, const MapPoint& point, float x, uint32_t a, uint32_t b);
void AvGadgetOnMessage166(AgentId agent, uint32_t a, uint32_t b);
void AvOnMessage134(uint32_t a, uint32_t w0, uint32_t w1, const uint32_t words[5], const uint16_t shorts[5],
                    const uint8_t bytes[5]);
void AvOnMessage135(uint32_t a);
void AvOnMessage136(uint32_t a, const float v[3], const float w[2]);

// ---- 5. gadget, item, mannequin and flag views --------------------------------------------------
constexpr unsigned AV_FLAGS = 8;
void AvGadgetOpen(AgentId agent, uint32_t flags);
void AvGadgetClose(AgentId agent, uint32_t flags);
void AvGadgetLaunch(AgentId agent);
void AvGadgetQueueProjectile(AgentId agent, const MapPoint& point, float flightTime, uint32_t key, uint32_t value);
void AvGadgetQueueProjectileWait(AgentId agent, uint32_t key, uint32_t value);
void AvGadgetSetTeamColour(AgentId agent, uint32_t colour);
void AvGadgetSetPartyColour(AgentId agent, const void* record);
void AvGadgetSetUntargetable(AgentId agent, bool untargetable);
uint32_t AvGadgetGetClientWord(AgentId agent);
uint32_t AvItemSetState(AgentId agent, uint32_t value);
void* AvItemGetObject(AgentId agent);
void AvItemRefresh(AgentId agent);
void AvItemAttach(AgentId agent, AgentId other);
// A value the item client's message 359 hands to an agent's character or gadget view.
// Recorded by the seams ("AvQueueValue <value> <agent>") until the views take it.
void AvQueueValue(uint32_t value, AgentId agent);
void AvReserveItemView(AgentId owner, AgentId item);
void AvMannequinSet(uint32_t index, uint32_t value);
// The full form: the appearance and count items of the slots with their dyes.
void AvMannequinSetup(uint32_t index, uint32_t appearance, uint32_t count, const uint32_t* slots,
                      const uint32_t* items, const uint32_t* dyes);
void AvMannequinRemove(uint32_t index);
void AvMannequinPlace(uint32_t index, const float position[3], const float facing[2]);
void AvFlagSet(uint32_t index, const MapPoint& point, uint32_t value);
void AvFlagClear(uint32_t index);

// ---- 6. manager, selection and music ----------------------------------------------------------
void AvManagerCollectAgents(uint32_t mask, TArray<AgentId>* out);
void AvManagerCollectAgentsInRect(const float rect[4], uint32_t mask, TArray<AgentId>* out);
AgentId AvGetControlledAgent();
uint32_t AvGetObservedMarker();
void AvSetControlledAgent(AgentId agent);
void AvObserveMarker(uint32_t marker);
void AvSetFloatStyle(uint32_t style);
uint32_t AvSetLabelMask(uint32_t mask);
uint32_t AvSetNearLabelMask(uint32_t mask);
// The game view's agent filter word: the agent types (a mask as AvManagerCollectAgents
// reads one) its selection works over; kept by the manager for its readers, 0 until
// set. Returns 0 when the word is unchanged.
uint32_t AvSetFilterWord(uint32_t word);
uint32_t AvGetFilterWord();
void AvSelectDisable();
void AvSelectEnable();
AgentId AvSelectGetTarget();
AgentId AvSelectGetAutoTarget();
AgentId AvSelectGetManualTarget();
AgentId AvSelectGetHover();
void AvSelectSetManualTarget(AgentId agent);
void AvSetHover(AgentId agent);
void AvSelectSetAutoModeA(bool on);
void AvSelectSetAutoModeB(bool on);
void AvSelectCycleNearest(uint32_t mask);
void AvSelectCycleNext(uint32_t mask);
void AvSelectCyclePrevious(uint32_t mask);
void AvSelectCycleRight(uint32_t mask);
void AvSelectCycleLeft(uint32_t mask);
void AvSelectCycleReset();
void AvShowTargetCursor(const MapPoint& point);
void AvPlayMusic(uint32_t track);
