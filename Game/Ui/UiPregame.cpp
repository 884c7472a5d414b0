// UiPregame: the pre-game scene's frame: its record, its creation and release, the
// top frame's requests (messages 70 to 83), the children's notifications, the way
// between the login frame, the select screen and the chooser, and the per-frame
// update and render of the environment and the shown character.
//
// There is one scene at a time (s_scene, from message 9 to message 11). What reaches
// it from its own code (character-creation messages, the select screen's answers) is
// checked with assertions; the creation model going missing while a creation slot is
// set is our own invariant (only message 70 releases that model, and it clears the
// slot). The models and the music come from the data archive: a file that is missing
// gives the model layer's placeholder, and the music is polled until the downloader
// has placed it.
#include "Game/Ui/UiPregameLocal.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Engine/Event/Event.h"
#include "Engine/Services/PostProc/PostProc.h"
#include "Engine/Sound/Sound.h"
#include "Game/Chat/Chat.h"
#include "Game/Composite/Composite.h"
#include "Game/Download/Download.h"
#include "Game/Net/Cli/GcCli.h"
#include "Game/Ui/Store/Store.h"

#include <cmath>

namespace {

// Runs the pre-game scene, whose whole state hangs off s_scene. UiPregameProc is the entry: it
// sends viewport messages to PgRender, rendered messages to PgUpdate, child notifications through
// a table to PgOnNotify, and the top frame's requests to PgOnMessage. The screens are child frames
// found by code, and which of them is live gives the reported state. The indices shownSlot and
// charCreation pick the characters to draw and to edit, with -1 for none. PgUpdate and PgRender
// share one render list, and both leave it empty.
UiPregameScene* s_scene;
// Called by PgRender with the finished lists just before post-processing; null means no hook.
UiPregameRenderHook s_renderHook;

constexpr uint32_t PG_HAZE_COLOR = 0xFF111523;
constexpr uint32_t PG_MUSIC_FILE = 134812;
constexpr uint32_t PG_AMBIENT_FILE = 96693;
constexpr uint32_t PG_MUSIC_DOWNLOAD_FLAGS = 17;
constexpr uint32_t PG_AMBIENT_FLAGS = 65;
constexpr uint32_t PG_MUSIC_FLAGS = 67;
constexpr uint32_t PG_TIMER_DEFERRED = UI_PREGAME_TIMER_DEFERRED;
constexpr uint32_t PG_TIMER_MUSIC = 2;
constexpr uint32_t PG_SCREEN_STYLES = FRAME_STYLE_FILL_PARENT;
constexpr uint32_t PG_MOUSE_FLAGS = FRAME_MOUSE_MIDDLE | FRAME_MOUSE_RIGHT | FRAME_MOUSE_WHEEL;
constexpr uint32_t PG_KEY_FLAGS = 4;
constexpr uint32_t PG_RICH_CAPS = 0x10000;
// The up vector for both look-at transforms in PgRender: up is negative z in this scene.
const float PG_UP[3] = {0, 0, -1};

// The environment, in the record's order: file id and build flags.
struct PgSceneModel {
    uint32_t fileId;
    uint32_t flags;
};
// Rows are indexed by the PG_MODEL_ constants below, so the order here and the values there must
// change together. A row left out would be filled with zeros and load file id 0.
const PgSceneModel s_pgSceneModels[UI_PREGAME_MODELS] = {
    {301007, 34}, {301072, 34},  {300852, 34}, {300851, 34}, {229360, 34},
    {164377, 34}, {301069, 162}, {301016, 34}, {301026, 34},
};
enum : unsigned {
    PG_MODEL_ENV = 0,
    PG_MODEL_FLOOR = 1,
    PG_MODEL_PART = 2,
    PG_MODEL_PART_RICH = 3,
    PG_MODEL_BLIT = 4,
    PG_MODEL_SPOT = 5,
    PG_MODEL_SKY = 6,
    PG_MODEL_PART_A = 7,
    PG_MODEL_PART_B = 8,
};

// Colours are red, green and blue bytes.
constexpr uint32_t PG_MAIN_COLOR = 0x464950;
constexpr float PG_MAIN_INTENSITY = 0.8f;
constexpr uint32_t PG_MAIN_SECOND = 0x634D34;
constexpr float PG_MAIN_SECOND_INTENSITY = 0.35f;

// Turns two angles, 1 radian around z and about 0.278 out of the ground plane, into roughly
// (0.520, 0.809, 0.275). The result already has unit length.
MathVec3 PgMainDirection() {
    const float c = std::cos(0.27830899f);
    return MathVec3{std::cos(1.0f) * c, std::sin(1.0f) * c, std::sin(0.27830899f)};
}

void PgEmpty(TArray<HGrModel>* list) {
    ArrayResize(list, list->Alloc(), 0); // the storage stays for the next frame
}

uint32_t PgChild(const UiPregameScene* scene, int32_t code) {
    return FrameGetChild(scene->frame, code);
}

// A child that exists and is not on its way out.
bool PgLive(const UiPregameScene* scene, int32_t code) {
    const uint32_t child = PgChild(scene, code);
    return child && !FrameIsDestroying(child);
}

void PgDestroyChild(const UiPregameScene* scene, int32_t code) {
    if (const uint32_t child = PgChild(scene, code))
        FrameDestroy(child);
}

// The order of the tests matters. The select screen stays alive, hidden, behind the chooser, so
// the chooser is tested first; a login frame can still stand beside a new select screen, so it
// comes last.
uint32_t PgUiState(const UiPregameScene* scene) {
    if (PgLive(scene, UI_PREGAME_CHILD_CHOOSER))
        return UI_STATE_PREGAME_CHAR_CREATE_PREPARE;
    if (PgLive(scene, UI_PREGAME_CHILD_SELECT))
        return UI_STATE_PREGAME_CHAR_SELECT;
    if (PgLive(scene, UI_PREGAME_CHILD_LOGIN))
        return UI_STATE_PREGAME_LOGIN;
    return UI_STATE_PREGAME_IDLE;
}

// Answers null for -1 and for an index past the end, which lets callers pass shownSlot or
// charCreation unchecked.
HModel PgSlotModel(const UiPregameScene* scene, int32_t slot) {
    if (slot < 0 || (unsigned)slot >= scene->charSlots.Count())
        return nullptr;
    return scene->charSlots[(unsigned)slot].model;
}

void PgRegisterKeys(const UiPregameScene* scene) {
    for (uint32_t key = 28; key <= 31; ++key)
        FrameRegisterKey(scene->frame, key, PG_KEY_FLAGS);
}

void PgPlayFile(uint32_t fileId, uint32_t flags) {
    char16_t path[4];
    FileIdToPath(path, fileId);
    // The handle is closed at once, so nothing here can address this one sound afterwards.
    if (HSound sound = SndPlay(path, flags))
        HandleClose(sound);
}

// Slots own a duplicated model handle (see UiPregameSlotAppend), so the handles are closed before
// the array that holds them is cleared.
void PgReleaseSlots(UiPregameScene* scene) {
    for (UiPregameSlot& slot : scene->charSlots)
        HandleCloseSafe(slot.model);
    ArrayClear(&scene->charSlots);
}

// ---- the screens --------------------------------------------------------------------------------

void PgOpenSelect(UiPregameScene* scene) {
    // The broadcast goes out before the select frame is created, so a listener that looks for that
    // child during it will not find it.
    FrameBroadcastMessage(UI_MSG_PREGAME_SELECT_OPENED, nullptr, nullptr);
    PgRegisterKeys(scene);
    FrameCreate(scene->frame, PG_SCREEN_STYLES, UI_PREGAME_CHILD_SELECT, UiPregameGetSeams()->selectProc, nullptr,
                nullptr);
    UiPregameCamSelectTargets(scene);
}

void PgCreateLogin(UiPregameScene* scene, void* account) {
    FrameCreate(scene->frame, PG_SCREEN_STYLES, UI_PREGAME_CHILD_LOGIN, UiPregameGetSeams()->loginProc, account,
                nullptr);
}

// Closes the chooser and brings the hidden select screen back with the character it says is
// selected. Without a select frame it stops after registering the keys.
void PgReturnToSelect(UiPregameScene* scene) {
    PgDestroyChild(scene, UI_PREGAME_CHILD_CHOOSER);
    PgRegisterKeys(scene);
    const uint32_t select = PgChild(scene, UI_PREGAME_CHILD_SELECT);
    if (!select)
        return;
    // Starts at -1, so a select screen that gives no answer counts as nothing selected.
    int32_t selected = -1;
    FrameSendMessage(select, 70, nullptr, &selected);
    // The select screen is our own code, but an index past the slots would be drawn
    // from nothing: it shows no character instead.
    if (selected >= (int32_t)scene->charSlots.Count()) {
        ErrAssertFailed("selected < m_charSlots.Count()", __FILE__, __LINE__);
        selected = -1;
    }
    // Folds all negative answers into -1. With 3 slots, an answer of 2 shows slot 2, while 3 was
    // already reported and reset above.
    scene->shownSlot = selected < 0 ? -1 : selected;
    if (PgSlotModel(scene, scene->shownSlot))
        UiPregameGetSeams()->slotRestartIdle(scene->shownSlot);
    FrameShow(select, 1);
    FrameEnable(select, 1);
    UiPregameCamSelectTargets(scene);
}

// Tears the session down before the new login frame appears. The deferred timer and its queue go
// first, so no postponed slot work can run against slots that PgReleaseSlots is about to drop.
void PgReturnToLogin(UiPregameScene* scene) {
    FrameKillTimer(scene->frame, PG_TIMER_DEFERRED);
    UiPregameGetSeams()->slotDeferredClear();
    FrameUnregisterKeys(scene->frame);
    PgDestroyChild(scene, UI_PREGAME_CHILD_SELECT);
    if (scene->shownSlot >= 0) {
        scene->shownSlot = -1;
        UiPregameCamReframe(scene, false);
    }
    // Cleared together with shownSlot because both index the slot array, which is emptied next.
    scene->charCreation = -1;
    PgReleaseSlots(scene);
    ChatStop();
    GcLogout();
    // A login frame still standing (fading out, or the one this reset interrupts)
    // gives way: there is one login frame, the new one.
    PgDestroyChild(scene, UI_PREGAME_CHILD_LOGIN);
    PgCreateLogin(scene, nullptr);
    UiPregameCamLoginTargets(&scene->cam);
    scene->cam.mode = UI_PREGAME_CAM_LOGIN;
    FrameBroadcastMessage(UI_MSG_PREGAME_LOGIN_OPENED, nullptr, nullptr);
}

// The slot index is carried in the data pointer itself. The select frame is disabled and hidden
// but kept, because PgReturnToSelect later asks it for its selection.
void PgOpenChooser(UiPregameScene* scene, void* data) {
    const int32_t slot = (int32_t)(intptr_t)data;
    const uint32_t select = PgChild(scene, UI_PREGAME_CHILD_SELECT);
    if (select)
        FrameEnable(select, 0);
    ASSERTMSG(slot >= 0 && (unsigned)slot < scene->charSlots.Count(), "slot < m_charSlots.Count()");
    // This index is separate from charCreation: opening the chooser does not start a creation, and
    // charCreation is set through UiPregameSetCreationSlot.
    scene->createSlot = slot;
    if (select)
        FrameShow(select, 0);
    FrameCreate(scene->frame, PG_SCREEN_STYLES, UI_PREGAME_CHILD_CHOOSER, UiPregameGetSeams()->chooserProc, nullptr,
                nullptr);
    UiPregameCamLoginTargets(&scene->cam);
    scene->cam.mode = UI_PREGAME_CAM_LOGIN;
    // No character is drawn behind the chooser until message 76 or UiPregameSetShownSlot picks
    // one.
    scene->shownSlot = -1;
}

// ---- notifications ------------------------------------------------------------------------------

enum PgNotifyAction : uint32_t {
    PG_FORWARD,      // to the parent with the same data
    PG_FORWARD_ZERO, // to the parent with data 0
    PG_SLOT_ADD,
    PG_CHOOSER,
    PG_SLOT_REMOVE_ALL,
    PG_SLOT_REMOVE_NAME,
    PG_LOGIN,
    PG_SLOT_RENAME,
    PG_SLOT_SHOW,
    PG_SELECT,
};
// One rule: a child code and its notification id select an action. The parentId matters for the
// two forwarding actions and is 0 in the other rows.
struct PgNotifyRow {
    int32_t child;
    uint32_t notifyId;
    PgNotifyAction action;
    uint32_t parentId;
};
// Notification ids belong to the child that sends them: id 6 goes to the parent as 11 from login
// and as 7 without data from select, and from the chooser it returns to the select screen.
const PgNotifyRow s_pgNotifyRows[] = {
    {UI_PREGAME_CHILD_LOGIN, 6, PG_FORWARD, 11},         {UI_PREGAME_CHILD_LOGIN, 7, PG_FORWARD, 6},
    {UI_PREGAME_CHILD_LOGIN, 8, PG_FORWARD_ZERO, 9},     {UI_PREGAME_CHILD_SELECT, 6, PG_FORWARD_ZERO, 7},
    {UI_PREGAME_CHILD_SELECT, 7, PG_SLOT_ADD, 0},        {UI_PREGAME_CHILD_SELECT, 8, PG_CHOOSER, 0},
    {UI_PREGAME_CHILD_SELECT, 9, PG_SLOT_REMOVE_ALL, 0}, {UI_PREGAME_CHILD_SELECT, 10, PG_SLOT_REMOVE_NAME, 0},
    {UI_PREGAME_CHILD_SELECT, 11, PG_LOGIN, 0},          {UI_PREGAME_CHILD_SELECT, 12, PG_FORWARD, 10},
    {UI_PREGAME_CHILD_SELECT, 13, PG_SLOT_RENAME, 0},    {UI_PREGAME_CHILD_SELECT, 14, PG_FORWARD, 12},
    {UI_PREGAME_CHILD_SELECT, 15, PG_SLOT_SHOW, 0},      {UI_PREGAME_CHILD_SELECT, 16, PG_FORWARD, 13},
    {UI_PREGAME_CHILD_CHOOSER, 6, PG_SELECT, 0},         {UI_PREGAME_CHILD_CHOOSER, 7, PG_FORWARD, 14},
};

// Stops at the first matching row; a pair that has no row is dropped without a report.
void PgOnNotify(UiPregameScene* scene, const FrameMsgNotify* notify) {
    for (const PgNotifyRow& row : s_pgNotifyRows) {
        if (row.child != notify->childCode || row.notifyId != notify->notifyId)
            continue;
        UiPregameSeams* seams = UiPregameGetSeams();
        switch (row.action) {
            case PG_FORWARD:
                FrameNotifyParent(scene->frame, row.parentId, notify->notifyData, nullptr);
                break;
            case PG_FORWARD_ZERO:
                FrameNotifyParent(scene->frame, row.parentId, nullptr, nullptr);
                break;
            case PG_SLOT_ADD:
                seams->slotAdd(notify->notifyData);
                break;
            case PG_CHOOSER:
                PgOpenChooser(scene, notify->notifyData);
                break;
            case PG_SLOT_REMOVE_ALL:
                seams->slotRemoveAll();
                break;
            case PG_SLOT_REMOVE_NAME:
                seams->slotRemoveByName((const char16_t*)notify->notifyData);
                break;
            case PG_LOGIN:
                PgReturnToLogin(scene);
                break;
            case PG_SLOT_RENAME:
                seams->slotRename(notify->notifyData);
                break;
            case PG_SLOT_SHOW:
                seams->slotShow((const char16_t*)notify->notifyData);
                break;
            case PG_SELECT:
                PgReturnToSelect(scene);
                break;
        }
        return;
    }
}

// ---- creation and release -----------------------------------------------------------------------

void PgPlaceSpot(UiPregameScene* scene) {
    HModel env = scene->models[PG_MODEL_ENV];
    // Evaluated at time 0 without drawing: the model layer places its attach points
    // only on a step that has a list to fill.
    TArray<HGrModel> unused;
    ModelAnimate(env, 0, &unused, MODEL_ANIMATE_NO_QUEUE);
    TArray<MathVec3> directions;
    ArrayResize(&scene->scratchPoints, scene->scratchPoints.Alloc(), 0);
    ModelGetActionPoints(env, UI_PREGAME_SPOT_KEY, &scene->scratchPoints, &directions);
    // Zero vectors are the fallback: when the model has no action point for the key, the spot sits
    // at the origin.
    scene->cam.anchor = MathVec3{0, 0, 0};
    scene->cam.facing = MathVec3{0, 0, 0};
    if (scene->scratchPoints.Count()) {
        scene->cam.anchor = scene->scratchPoints[0];
        if (directions.Count()) {
            MathVec3 facing = directions[0];
            // The facing is flattened onto the ground before it is normalised, so a tilted attach
            // point cannot tip the spot.
            facing.z = 0;
            MathNormalize(&facing);
            scene->cam.facing = facing;
        }
    }
    ModelSetPositionFacing(scene->models[PG_MODEL_SPOT], scene->cam.anchor, scene->cam.facing);
}

void PgCreate(const FrameMsgHdr* hdr, void* account) {
    ASSERTMSG(!s_scene, "!s_scene");
    if (s_scene)
        return;
    UiPregameScene* scene = new UiPregameScene;
    // Published before any child is created, because the public functions below find the scene
    // through s_scene and a child may call them while it is being created.
    s_scene = scene;
    scene->frame = hdr->frameId;
    UiPregameCamInit(&scene->cam);
    ModelSetTextureLevel(1);

    SndStopAll(500);
    FrameSetDrawn(scene->frame, 0);
    FrameSubscribe(scene->frame, FRAME_MSG_RENDERED);
    FrameSetMouseFlags(scene->frame, PG_MOUSE_FLAGS, 0);
    // A provisional view from the origin along y. PgPlaceSpot animates a model before PgRender has
    // had a chance to set the view from the camera.
    ModelViewSet(0, 0, 0, 0, 1, 0);

    for (unsigned i = 0; i < UI_PREGAME_MODELS; ++i) {
        char16_t path[4];
        FileIdToPath(path, s_pgSceneModels[i].fileId);
        scene->models[i] = ModelCreate(path, MathVec3{0, 0, 0}, s_pgSceneModels[i].flags, nullptr);
    }

    // One direction serves both the main light and the second zone light, so the two agree.
    const MathVec3 d = PgMainDirection();
    const float direction[3] = {d.x, d.y, d.z};
    scene->mainLight = GrLightCreate(GR_LIGHT_DIRECTIONAL, PG_MAIN_COLOR, PG_MAIN_INTENSITY);
    GrLightSetDirection(scene->mainLight, direction, 0);
    GrLightSetSecondaryColor(scene->mainLight, PG_MAIN_SECOND, PG_MAIN_SECOND_INTENSITY);
    // The zone's lights are for the characters: PgUpdate assigns this zone to the render models of
    // the slots.
    scene->lightZone = GrLightZoneCreate(1);
    scene->zoneLights[0] = GrLightCreateInZone(scene->lightZone, GR_LIGHT_DIRECTIONAL, 0x5792B7, 0.553554f);
    GrLightSetSecondaryColor(scene->zoneLights[0], 0x8B552B, 0.503504f);
    const float zoneDirection[3] = {-0.263263f, -0.801802f, -0.177177f};
    GrLightSetDirection(scene->zoneLights[0], zoneDirection, 0);
    scene->zoneLights[1] = GrLightCreateInZone(scene->lightZone, GR_LIGHT_DIRECTIONAL, PG_MAIN_COLOR, 0.6182184f);
    GrLightSetDirection(scene->zoneLights[1], direction, 0);

    PostProcResetSettings();
    PostProcSetBloom(0.5f, 1);

    PgPlaceSpot(scene);

    // With an account the scene starts at the login frame; without one it goes straight to the
    // select screen.
    if (account)
        PgCreateLogin(scene, account);
    else
        PgOpenSelect(scene);
    // The local pointer is compared but not followed, since PgDestroy may already have deleted
    // what it points to.
    if (s_scene != scene)
        return; // a child's creation ended the scene

    const uint32_t status = FrameCreate(scene->frame, 0, UI_PREGAME_CHILD_DOWNLOAD, NetStatusProc, nullptr, u"DnStat");
    FrameSetDepthLayer(status, 1);
    FrameFormOpen(scene->frame, u"UiPregame");

    const uint32_t music = PG_MUSIC_FILE;
    DownloadRequestFiles(1, &music, PG_MUSIC_DOWNLOAD_FLAGS);
    PgPlayFile(PG_AMBIENT_FILE, PG_AMBIENT_FLAGS);
    // A delay of 0 makes the first check as soon as timers run; PgMusicTimer sets the later ones
    // itself.
    FrameSetTimer(scene->frame, PG_TIMER_MUSIC, 0);

    GrDeviceSetHaze(nullptr, PG_HAZE_COLOR, 1190, 13503);
    GrDeviceSetHazeHeight(nullptr, 4999, 5000);

    // Subscribed last, when the screens, lights and models that a reset works on are all in place.
    FrameSubscribe(scene->frame, UI_MSG_PREGAME_LOGOUT);
    FrameSubscribe(scene->frame, UI_MSG_PREGAME_RESET);
}

// Releases what PgCreate and the slots acquired. Calling it without a scene does nothing.
void PgDestroy() {
    UiPregameScene* scene = s_scene;
    if (!scene)
        return;
    // Cleared before the releases, so a call into the public functions while they run sees no
    // scene rather than one half taken apart.
    s_scene = nullptr;
    ModelSetTextureLevel(0);
    // The lights in the zone are closed before the zone itself, the reverse of their creation.
    HandleCloseSafe(scene->mainLight);
    HandleCloseSafe(scene->zoneLights[0]);
    HandleCloseSafe(scene->zoneLights[1]);
    HandleCloseSafe(scene->lightZone);
    for (HModel model : scene->models)
        HandleCloseSafe(model);
    PgReleaseSlots(scene);
    PgSlotsFreeDeferred(scene);
    delete scene;
}

// ---- frame and render ----------------------------------------------------------------------------

void PgPlaceFloor(UiPregameScene* scene, HModel character) {
    MathVec3 position, facing;
    // A character without the attach point leaves the floor where it last stood.
    if (UiPregameGetSeams()->modelAttachPoint(character, UI_PREGAME_FLOOR_KEY, &position, &facing))
        ModelSetPositionFacing(scene->models[PG_MODEL_FLOOR], position, facing);
}

void PgUpdate(UiPregameScene* scene, float seconds) {
    UiPregameSeams* seams = UiPregameGetSeams();
    // The watched slot may be the creation slot while nothing is shown, so a body being edited is
    // measured even when it is not drawn.
    if (HModel watched = PgSlotModel(scene, UiPregameWatchedSlot(scene))) {
        float height = 0, low = 0, high = 0;
        // Differences of up to 1 unit are ignored, so small shifts between frames do not reframe
        // the camera. With a stored height of 70, a measured 70.6 changes nothing, while 72 moves
        // the floor and reframes.
        if (seams->modelMeasure(watched, &height, &low, &high) && std::fabs(height - scene->cam.modelHeight) > 1.0f) {
            PgPlaceFloor(scene, watched);
            UiPregameCamReframe(scene, true);
        }
    }

    const MathVec3 d = PgMainDirection();
    const float direction[3] = {d.x, d.y, d.z};
    GrLightSetDirection(scene->mainLight, direction, 0);
    GrLightSetSecondaryColor(scene->mainLight, PG_MAIN_SECOND, PG_MAIN_SECOND_INTENSITY);
    GrLightSetColor(scene->mainLight, PG_MAIN_COLOR, PG_MAIN_INTENSITY);

    UiPregameCamUpdate(&scene->cam, seconds);

    CompositePollPending();
    ModelAdvanceTime(seconds);
    PostProcSetBloom(0.5f, 1);
    PostProcUpdate(seconds);

    // All slots with a model are advanced here, shown or not, so a character that becomes visible
    // later is not left behind in its animation.
    for (unsigned i = 0; i < scene->charSlots.Count(); ++i) {
        HModel model = scene->charSlots[i].model;
        if (!model)
            continue;
        seams->modelUpdateVariant(model);
        seams->modelAppend(model, seconds, &scene->renderList);
    }
    // The list is borrowed just to reach the characters' render models. It is emptied straight
    // after, because PgRender appends to the same list and would otherwise draw them all.
    GrModelsSetLightZone(scene->renderList.Count(), scene->renderList.Data(), scene->lightZone);
    PgEmpty(&scene->renderList);
}

void PgRender(UiPregameScene* scene, float seconds) {
    UiPregameCamera* cam = &scene->cam;
    cam->windClock += seconds;
    // Two sines of different speed make the wind's direction wander, and normalising keeps its
    // strength at 5.6. At clock 0, a is about 0.124 and b is 0, giving (0, 5.6, 0); without the
    // phase offset both would be 0 and there would be no direction to normalise.
    const float a = std::sin(3.223f * cam->windClock + 0.1243123f);
    const float b = std::sin(2.223f * cam->windClock);
    MathVec3 wind = {b, a, 0};
    MathNormalize(&wind);
    ModelSetWind(MathVec3{5.6f * wind.x, 5.6f * wind.y, 5.6f * wind.z});

    // Eye and target are worked out first, as the sound listener, the view and the sky below all
    // use them.
    UiPregameCamEyeTarget(cam, false, &cam->eye, &cam->target);
    MathVec3 facing = {cam->target.x - cam->eye.x, cam->target.y - cam->eye.y, cam->target.z - cam->eye.z};
    MathNormalize(&facing);
    const float listener[3] = {cam->eye.x, cam->eye.y, cam->eye.z};
    const float listenerFacing[3] = {facing.x, facing.y, facing.z};
    SndSetListener(listener, listenerFacing);
    GrDeviceFlush(nullptr);

    // Both pushes are matched by the pops at the end, so an early return added in between would
    // leave the transform stacks unbalanced.
    GrTransformPush(GR_TRANSFORM_PROJECTION);
    GrTransformPush(GR_TRANSFORM_VIEW);
    UiPregameCamPerspective(scene, cam->fov.value);

    HGrTexture sceneCopy = PostProcGetTarget(POSTPROC_TARGET_SCENE);
    // The texture is bound again just when the target's handle has changed. A null target is
    // remembered too, which leaves the blit model out below.
    if (sceneCopy != scene->boundBlit) {
        ModelSetTextureBlit(scene->models[PG_MODEL_BLIT], 5, sceneCopy);
        scene->boundBlit = sceneCopy;
    }

    const float eye[3] = {cam->eye.x, cam->eye.y, cam->eye.z};
    const float target[3] = {cam->target.x, cam->target.y, cam->target.z};
    GrTransformIdentity(GR_TRANSFORM_VIEW);
    GrTransformLookAt(GR_TRANSFORM_VIEW, eye, target, PG_UP);
    float centre[3], ray[3];
    // These conversions depend on the current view and projection, so they must follow the look-at
    // above and precede the model animation.
    GrTransformScreenToWorld(centre, 0, 0, 0);
    GrTransformScreenToRay(ray, 0, 0);
    ModelViewSet(centre[0], centre[1], centre[2], ray[0], ray[1], ray[2]);

    TArray<HGrModel>* list = &scene->renderList;
    ModelAnimate(scene->models[PG_MODEL_ENV], seconds, list, 0);
    if (scene->boundBlit)
        ModelAnimate(scene->models[PG_MODEL_BLIT], seconds, &scene->secondList, 0);
    ModelAnimate(scene->models[PG_MODEL_PART_A], seconds, list, 0);
    ModelAnimate(scene->models[PG_MODEL_PART_B], seconds, list, 0);
    // The richer variant needs both the capability bit and a shader detail above 1; either way,
    // one of the two parts is drawn.
    const bool rich = (GrDeviceGetMetric(nullptr, GR_METRIC_CAPS) & PG_RICH_CAPS) &&
                      GrDeviceGetMetric(nullptr, GR_METRIC_SHADER_DETAIL) > 1;
    ModelAnimate(scene->models[rich ? PG_MODEL_PART_RICH : PG_MODEL_PART], seconds, list, 0);

    // The spot and the floor are drawn only along with a character; an empty or out-of-range slot
    // leaves out all three.
    if (HModel shown = PgSlotModel(scene, scene->shownSlot)) {
        // The spot's size follows the body being made, so the feet stay on it.
        HModel creation = PgSlotModel(scene, scene->charCreation);
        const float scale = creation ? UiPregameGetSeams()->modelScale(creation) : 1.0f;
        // A scale outside the range, or one that is not a number, fails this test, and the spot
        // keeps its previous size.
        if (scale > 0 && scale < 10000)
            ModelSetScale(scene->models[PG_MODEL_SPOT], scale);
        ModelAnimate(scene->models[PG_MODEL_SPOT], seconds, list, 0);
        ModelAnimate(scene->models[PG_MODEL_FLOOR], seconds, list, 0);
        // Zero seconds, because PgUpdate already advances this model by the frame time; passing
        // the time here too would play it at double speed.
        UiPregameGetSeams()->modelAppend(shown, 0, list);
    }

    GrModelsSetView(list->Count(), list->Data());
    GrModelsSetView(scene->secondList.Count(), scene->secondList.Data());
    // Marks where the sky's models start, so they alone get the second view. With 12 models listed
    // and 2 added for the sky, skyFirst is 12 and the later call covers entries 12 and 13.
    const unsigned skyFirst = list->Count();
    ModelAnimate(scene->models[PG_MODEL_SKY], seconds, list, 0);
    // The sky follows the camera across the ground but not up and down.
    const float skyEye[3] = {0, 0, cam->eye.z};
    // Subtracting the eye's x and y keeps the viewing direction. Eye (100, 200, -50) and target
    // (130, 200, -60) become (0, 0, -50) and (30, 0, -60).
    const float skyTarget[3] = {cam->target.x - cam->eye.x, cam->target.y - cam->eye.y, cam->target.z};
    GrTransformIdentity(GR_TRANSFORM_VIEW);
    GrTransformLookAt(GR_TRANSFORM_VIEW, skyEye, skyTarget, PG_UP);
    // The data pointer is fetched again because adding the sky may have moved the list's storage.
    GrModelsSetView(list->Count() - skyFirst, list->Data() + skyFirst);

    const TArray<HGrModel>* second = scene->boundBlit ? &scene->secondList : nullptr;
    if (s_renderHook)
        s_renderHook(list, second);
    PostProcRender(list, second, 1, PG_HAZE_COLOR);
    // Emptied only after the post-processing pass has drawn them; entries left behind would be
    // drawn again next frame.
    PgEmpty(list);
    PgEmpty(&scene->secondList);
    GrTransformPop(GR_TRANSFORM_VIEW, 1);
    GrTransformPop(GR_TRANSFORM_PROJECTION, 1);
}

void PgMusicTimer(const UiPregameScene* scene) {
    // Once the file is there, the music starts and the timer is not set again; until then this
    // runs about once a second.
    if (FileArchiveExists(nullptr, PG_MUSIC_FILE, 0))
        PgPlayFile(PG_MUSIC_FILE, PG_MUSIC_FLAGS);
    else
        FrameSetTimer(scene->frame, PG_TIMER_MUSIC, 1.0f);
}

// ---- the top frame's requests ---------------------------------------------------------------------

// The creation model, or null after reporting a creation slot without one; *none is
// set when there is no creation slot at all.
HModel PgCreationModel(const UiPregameScene* scene, const char* assertText, bool* none) {
    *none = scene->charCreation < 0;
    if (*none)
        return nullptr;
    HModel model = PgSlotModel(scene, scene->charCreation);
    if (!model)
        ErrAssertFailed(assertText, __FILE__, __LINE__);
    return model;
}

// Shows or hides whichever screen is live, without changing the state that PgUiState reports.
void PgShowScreen(UiPregameScene* scene, int show) {
    switch (PgUiState(scene)) {
        case UI_STATE_PREGAME_LOGIN:
            FrameShow(PgChild(scene, UI_PREGAME_CHILD_LOGIN), show);
            break;
        case UI_STATE_PREGAME_CHAR_CREATE_PREPARE:
            FrameShow(PgChild(scene, UI_PREGAME_CHILD_CHOOSER), show);
            break;
        case UI_STATE_PREGAME_CHAR_SELECT:
            // Hiding the select screen hides its character too. With slot 2 shown, hiding saves 2
            // and sets shownSlot to -1; showing puts 2 back and clears the saved value. Calls
            // should alternate, since another hide overwrites what was saved.
            if (show) {
                scene->shownSlot = scene->savedShownSlot;
                scene->savedShownSlot = -1;
            } else {
                scene->savedShownSlot = scene->shownSlot;
                scene->shownSlot = -1;
            }
            FrameShow(PgChild(scene, UI_PREGAME_CHILD_SELECT), show);
            UiPregameCamReframe(scene, false);
            break;
        default:
            break;
    }
}

// Returns 1 for a handled request and -1 for an unknown one, which UiPregameProc then passes to
// FrameDefProc.
int32_t PgOnMessage(UiPregameScene* scene, uint32_t msgId, void* msg, void* result) {
    const char* const modelText = "m_charSlots[m_charCreation].model";
    bool none = false;
    switch (msgId) {
        case 70:
            // An open chooser means a creation is being abandoned: the chooser comes back and the
            // model made so far is released. Without a chooser the request leads back to the
            // select screen.
            if (const uint32_t chooser = PgChild(scene, UI_PREGAME_CHILD_CHOOSER)) {
                FrameShow(chooser, 1);
                FrameEnable(chooser, 1);
                if (HModel model = PgCreationModel(scene, modelText, &none)) {
                    // Pending work for the slot is dropped while the model still exists, before
                    // its handle is closed.
                    UiPregameGetSeams()->slotDeferredRemove(scene->charCreation);
                    HandleClose(model);
                    // The entry stays in the array with a null model, so the indices of the slots
                    // after it do not shift.
                    scene->charSlots[(unsigned)scene->charCreation].model = nullptr;
                }
                scene->charCreation = -1;
            } else {
                PgReturnToSelect(scene);
            }
            scene->shownSlot = -1;
            return 1;
        case 71:
            UiPregameGetSeams()->slotBeginCreation();
            return 1;
        // The answer is 0 both when there is no creation model and when measuring fails.
        case 72: {
            float height = 0, low = 0, high = 0;
            if (HModel model = PgCreationModel(scene, modelText, &none))
                if (!UiPregameGetSeams()->modelMeasure(model, &height, &low, &high))
                    height = 0;
            if (result)
                *(float*)result = height;
            return 1;
        }
        case 73: {
            UiPregameScreenSpan span = {0, 0};
            if (HModel model = PgCreationModel(scene, modelText, &none)) {
                float height = 0, low = 0, high = 0;
                if (UiPregameGetSeams()->modelMeasure(model, &height, &low, &high)) {
                    // The heights are stored in the camera before the span is computed, because
                    // UiPregameCamScreenSpan is handed just the scene.
                    scene->cam.lowHeight = low;
                    scene->cam.highHeight = high;
                    span = UiPregameCamScreenSpan(scene);
                }
            }
            if (result)
                *(UiPregameScreenSpan*)result = span;
            return 1;
        }
        case 74:
            // The appearance is packed into the message pointer's value, so 0 is valid data here
            // and not a missing argument.
            if (PgCreationModel(scene, "model", &none))
                UiPregameGetSeams()->slotSetCreationAppearance((uint32_t)(uintptr_t)msg);
            return 1;
        case 75: {
            const UiPregameItemMsg* item = (const UiPregameItemMsg*)msg;
            // A null item is tolerated without a report only while no creation slot is set.
            ASSERTMSG(item || (scene->charCreation < 0), "item");
            if (item && PgCreationModel(scene, modelText, &none))
                UiPregameGetSeams()->slotSetCreationItem(item->itemId, item->equipSlot);
            return 1;
        }
        case 76:
            // Any nonzero value shows the character being made; 0 hides it while charCreation
            // stays set.
            scene->shownSlot = msg ? scene->charCreation : -1;
            return 1;
        case 77:
            if (result)
                *(int32_t*)result = scene->charCreation;
            return 1;
        case 78:
            ASSERTMSG(result, "state");
            if (result)
                *(uint32_t*)result = PgUiState(scene);
            return 1;
        case 79: {
            const UiPregameLoginPrefill* prefill = (const UiPregameLoginPrefill*)msg;
            // The texts are the top frame's; a select screen already up is reported
            // and the password still goes on.
            if (!IsStateLogin())
                LogMsgAnsi(LOG_ERROR, "UiPregame: login prefill while the select screen is up: IsStateLogin()");
            if (prefill)
                UiPregameGetSeams()->loginSubmitPassword(PgChild(scene, UI_PREGAME_CHILD_LOGIN), prefill);
            return 1;
        }
        case 80: {
            // An existing select screen is replaced by a fresh one. The login frame is disabled
            // first, so it takes no input during its quarter-second fade, and the fade then
            // destroys it.
            PgDestroyChild(scene, UI_PREGAME_CHILD_SELECT);
            if (const uint32_t login = PgChild(scene, UI_PREGAME_CHILD_LOGIN)) {
                FrameEnable(login, 0);
                FrameFadeOpacity(login, 1, 0, 0.25f, FRAME_FADE_DESTROY);
            }
            PgOpenSelect(scene);
            return 1;
        }
        case 81:
            UiPregameCamSetMode(scene, (uint32_t)(uintptr_t)msg);
            return 1;
        case 82:
            // Passed on as the select screen's own message 73; ignored when that screen is not
            // open.
            if (const uint32_t select = PgChild(scene, UI_PREGAME_CHILD_SELECT))
                FrameSendMessage(select, 73, nullptr, nullptr);
            return 1;
        case 83:
            PgShowScreen(scene, msg ? 1 : 0);
            return 1;
        default:
            return -1;
    }
}

} // namespace

// ---- the face -------------------------------------------------------------------------------------

int32_t UiPregameProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    if (!hdr->frameId) {
        // Class queries come without a frame id. The style bit is added to those already there,
        // and the mouse motion case below relies on it for its normalised points.
        if (hdr->msgId == FRAME_MSG_GET_CLASS) {
            const FrameMsgGetClass* query = (const FrameMsgGetClass*)msg;
            if (query && query->styles)
                *query->styles |= FRAME_STYLE_MOUSE_NORMALIZED;
        }
        return 0;
    }
    // Null unless the message is for the frame that owns the scene, so destroying another frame of
    // this class leaves the scene alone.
    UiPregameScene* scene = s_scene && s_scene->frame == hdr->frameId ? s_scene : nullptr;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            // The message points at the create parameter; a null at either level means no account,
            // which starts at the select screen.
            PgCreate(hdr, msg ? *(void**)msg : nullptr);
            break;
        case FRAME_MSG_DESTROY:
            if (scene)
                PgDestroy();
            break;
        case FRAME_MSG_ENABLE:
            // Enabling or disabling the scene is passed on to its direct children.
            for (uint32_t child = FrameGetRelative(hdr->frameId, FRAME_REL_FIRST, 0); child;
                 child = FrameGetRelative(hdr->frameId, FRAME_REL_NEXT, child))
                FrameEnable(child, msg ? 1 : 0);
            break;
        case FRAME_MSG_MOUSE_DOWN:
            if (scene)
                UiPregameCamMouseDown(scene, (const FrameMsgMouse*)msg);
            break;
        case FRAME_MSG_MOUSE_MOTION:
            if (scene && msg) {
                // The movement arrives as a share of the window; the turns count pixels.
                const FrameMsgMouse* motion = (const FrameMsgMouse*)msg;
                EventOsSize size = {0, 0};
                EventOsGetClientSize(&size);
                // In a window 1600 x 900, a motion of (0.01, 0.02) becomes 16 and -18 pixels; the
                // vertical sign is flipped for the camera.
                UiPregameCamDrag(scene, motion->point.x * (float)size.width, -motion->point.y * (float)size.height,
                                 motion->buttonState);
            }
            break;
        case FRAME_MSG_MOUSE_WHEEL:
            if (scene && msg)
                UiPregameCamWheel(scene, (int32_t)((const FrameMsgMouse*)msg)->button);
            break;
        case FRAME_MSG_NOTIFY:
            if (scene && msg)
                PgOnNotify(scene, (const FrameMsgNotify*)msg);
            break;
        case FRAME_MSG_VIEWPORT:
            // Without a message the elapsed time is 0, so the scene is drawn but its animations do
            // not advance.
            if (scene)
                PgRender(scene, msg ? ((const FrameMsgViewport*)msg)->elapsed : 0);
            break;
        case FRAME_MSG_SIZE:
            if (scene)
                UiPregameCamReframe(scene, false);
            break;
        case FRAME_MSG_TIMER:
            if (scene && msg) {
                const uint32_t code = ((const FrameMsgTimer*)msg)->code;
                if (code == PG_TIMER_DEFERRED)
                    UiPregameGetSeams()->slotTimer();
                else if (code == PG_TIMER_MUSIC)
                    PgMusicTimer(scene);
            }
            break;
        case FRAME_MSG_RENDERED:
            if (scene)
                PgUpdate(scene, msg ? ((const FrameMsgRendered*)msg)->renderElapsed : 0);
            break;
        // A logout is announced as a reset with flag 0. The reset case below ignores that flag, so
        // this scene does not go back to login on its own account; other subscribers still hear
        // it.
        case UI_MSG_PREGAME_LOGOUT: {
            const UiPregameResetMsg reset = {0, 0};
            FrameBroadcastMessage(UI_MSG_PREGAME_RESET, &reset, nullptr);
            return 1;
        }
        case UI_MSG_PREGAME_RESET: {
            const UiPregameResetMsg* reset = (const UiPregameResetMsg*)msg;
            if (!scene || !reset || !reset->flag)
                return 1;
            // PgReturnToLogin does not close the chooser, so it has to go here or it would stay
            // beside the new login frame.
            if (PgUiState(scene) == UI_STATE_PREGAME_CHAR_CREATE_PREPARE) {
                PgDestroyChild(scene, UI_PREGAME_CHILD_SELECT);
                PgDestroyChild(scene, UI_PREGAME_CHILD_CHOOSER);
            }
            PgReturnToLogin(scene);
            return 1;
        }
        default:
            // An answer of -1 falls through to FrameDefProc like any message not handled here.
            if (scene && hdr->msgId >= FRAME_MSG_EX && hdr->msgId <= 83) {
                const int32_t answer = PgOnMessage(scene, hdr->msgId, msg, result);
                if (answer >= 0)
                    return answer;
            }
            break;
    }
    return FrameDefProc(hdr, msg, result);
}

// Also true without a scene. It tests just for the select child, so a select screen hidden behind
// the chooser still makes this false.
bool IsStateLogin() {
    return !s_scene || !FrameGetChild(s_scene->frame, UI_PREGAME_CHILD_SELECT);
}

uint32_t UiPregameGetFrame() {
    return s_scene ? s_scene->frame : 0;
}

UiPregameScene* UiPregameScenePtr() {
    return s_scene;
}

// The shown slot wins, with the creation slot as fallback; the result is -1 when neither is set.
int32_t UiPregameWatchedSlot(const UiPregameScene* scene) {
    return scene->shownSlot >= 0 ? scene->shownSlot : scene->charCreation;
}

uint32_t UiPregameQueryUiState() {
    // This value is returned unchanged when no frame answers the broadcast.
    uint32_t state = 10;
    FrameBroadcastMessage(UI_MSG_GET_STATE, nullptr, &state);
    return state;
}

// The pointer goes into the scene and dangles once the frame is destroyed, so it should be fetched
// again instead of kept.
const UiPregameCamera* UiPregameGetCamera() {
    return s_scene ? &s_scene->cam : nullptr;
}

// Value and target are set together, so the camera has nothing left to ease towards and stays at
// the given pose.
void UiPregameSetCameraForTests(float pitch, float yaw, float distance) {
    if (!s_scene)
        return;
    UiPregameCamera* cam = &s_scene->cam;
    cam->pitch.value = cam->pitch.target = pitch;
    cam->yaw.value = cam->yaw.target = yaw;
    cam->distance.value = cam->distance.target = distance;
}

void UiPregameSetRenderHookForTests(UiPregameRenderHook hook) {
    s_renderHook = hook;
}

// The slot takes its own duplicate of the model handle, so the caller still owns and closes the
// one it passed. A null model is allowed and makes a slot that draws nothing; without a scene the
// answer is -1.
int32_t UiPregameSlotAppend(HModel model, const char16_t* name) {
    if (!s_scene)
        return -1;
    UiPregameSlot slot = {};
    if (model)
        slot.model = (HModel)HandleDuplicate(model);
    StrCopy(slot.name, name ? name : u"", 20);
    return (int32_t)ArrayAdd(&s_scene->charSlots, slot);
}

unsigned UiPregameSlotCount() {
    return s_scene ? s_scene->charSlots.Count() : 0;
}

// The pointer goes into the slot array, so appending or releasing slots can invalidate it.
const UiPregameSlot* UiPregameSlotGet(unsigned index) {
    return s_scene && index < s_scene->charSlots.Count() ? &s_scene->charSlots[index] : nullptr;
}

int32_t UiPregameGetShownSlot() {
    return s_scene ? s_scene->shownSlot : -1;
}

// The index is stored unchecked; PgSlotModel treats one out of range as no character.
void UiPregameSetShownSlot(int32_t slot) {
    if (s_scene)
        s_scene->shownSlot = slot;
}

int32_t UiPregameGetCreateSlot() {
    return s_scene ? s_scene->createSlot : -1;
}

int32_t UiPregameGetCreationSlot() {
    return s_scene ? s_scene->charCreation : -1;
}

// Changes just the index: a model in the previous creation slot is neither closed nor cleared.
void UiPregameSetCreationSlot(int32_t slot) {
    if (s_scene)
        s_scene->charCreation = slot;
}
