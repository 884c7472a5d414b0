// UiPregameLocal: the pre-game scene's record and its camera, shared by the scene's
// own files only.
#pragma once

#include "Game/Ui/UiPregame.h"

#include "Base/Rtl/Array.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Model/Model.h"

constexpr unsigned UI_PREGAME_MODELS = 9;
constexpr uint32_t UI_PREGAME_SPOT_KEY = 0x8EBF;  // the character spot on scene model 1
constexpr uint32_t UI_PREGAME_FLOOR_KEY = 0x9A20; // where scene model 2 goes on a character

struct UiPregameDeferred;

struct UiPregameScene {
    uint32_t frame = 0;
    HGrLight mainLight = nullptr;
    HGrTexture boundBlit = nullptr; // post-processing target 3 as last bound to model 5
    HModel models[UI_PREGAME_MODELS] = {};
    UiPregameCamera cam = {};
    int32_t charCreation = -1;
    int32_t shownSlot = -1;
    int32_t savedShownSlot = -1;
    TArray<UiPregameSlot> charSlots{5};
    TArray<UiPregameDeferred*> listDeferred{4}; // owned, in the order they were added
    int32_t createSlot = -1;
    HGrLight zoneLights[2] = {};
    HGrLightZone lightZone = nullptr;
    TArray<HGrModel> renderList{64};
    TArray<HGrModel> secondList{64};
    TArray<MathVec3> scratchPoints{21};
};

// The one scene, null when there is none.
UiPregameScene* UiPregameScenePtr();
// The slot whose character is watched for framing: the shown slot, else the creation
// slot; -1 for none.
int32_t UiPregameWatchedSlot(const UiPregameScene* scene);
// The UI state as the top frame answers it (UI_MSG_GET_STATE).
uint32_t UiPregameQueryUiState();

// ---- character slots (UiPregameSlots.cpp) ------------------------------------------------------
constexpr uint32_t UI_PREGAME_TIMER_DEFERRED = 1;
void PgSlotsAdd(const UiPregameSlotAddMsg* msg);
void PgSlotsRemoveAll();
void PgSlotsRemoveByName(const char16_t* name);
void PgSlotsRename(const UiPregameSlotRenameMsg* msg);
void PgSlotsShowByName(const char16_t* name);
void PgSlotsShow(uint32_t index); // (uint32_t)-1: none
void PgSlotsBeginCreation();
void PgSlotsSetCreationAppearance(uint32_t appearance);
void PgSlotsSetCreationItem(uint32_t itemId, uint32_t equipSlot);
void PgSlotsDeferredPass();
void PgSlotsDeferredRemove(int32_t slot);
void PgSlotsDeferredClear();
// Frees the scene's deferred entries (the scene's release).
void PgSlotsFreeDeferred(UiPregameScene* scene);
void PgSlotsRestartIdle(int32_t slot);
// The character model behind a slot's handle; null for an engine model.
UiChModel* PgSlotsCharOf(HModel model);
// The model seams' answers for a character model's handle; false for any other model.
bool UiPregameCharMeasure(HModel model, float* height, float* low, float* high);
void UiPregameCharUpdateVariant(HModel model);
bool UiPregameCharAppend(HModel model, float seconds, TArray<HGrModel>* list);
bool UiPregameCharAttachPoint(HModel model, uint32_t key, MathVec3* position, MathVec3* facing);
bool UiPregameCharScale(HModel model, float* scale);

// ---- camera (UiPregameCam.cpp) ----------------------------------------------------------------
// Which controls each mode allows.
enum : uint32_t {
    UI_PREGAME_CAM_PITCH = 0x1,
    UI_PREGAME_CAM_YAW = 0x2,
    UI_PREGAME_CAM_ZOOM = 0x4,
};
uint32_t UiPregameCamMask(uint32_t mode);
// Springs at 1.0 s, distance 100, field of view 75 degrees, look offset (-50, 75),
// heights 70.
void UiPregameCamInit(UiPregameCamera* cam);
// Eye and target from the springs' current (or target) values.
void UiPregameCamEyeTarget(const UiPregameCamera* cam, bool targets, MathVec3* eye, MathVec3* target);
void UiPregameCamSetMode(UiPregameScene* scene, uint32_t mode);
// The login values: pitch 0, distance 100, field of view 75 degrees, look offset (-50, 75),
// as targets.
void UiPregameCamLoginTargets(UiPregameCamera* cam);
// Opening or returning to the select screen: field of view 75 degrees and, coming from
// mode 0, the select pitch, distance and yaw; mode 3; re-frame with polling.
void UiPregameCamSelectTargets(UiPregameScene* scene);
void UiPregameCamZoom(UiPregameCamera* cam, float delta);
// Messages 34, 43 and 45.
void UiPregameCamMouseDown(UiPregameScene* scene, const FrameMsgMouse* msg);
void UiPregameCamDrag(UiPregameScene* scene, float dx, float dy, uint32_t held);
void UiPregameCamWheel(UiPregameScene* scene, int32_t delta);
void UiPregameCamReframe(UiPregameScene* scene, bool pollComposites);
// The look offset's vertical target for a character of the heights in a view of
// the span.
float UiPregameCamFrameOffset(uint32_t mode, float span, float height, float highHeight);
// Message 73.
UiPregameScreenSpan UiPregameCamScreenSpan(UiPregameScene* scene);
// The perspective of the scene's frame from a field of view.
void UiPregameCamPerspective(const UiPregameScene* scene, float fov);
// Advances the springs by seconds (mode 0 drifts the yaw first).
void UiPregameCamUpdate(UiPregameCamera* cam, float seconds);
