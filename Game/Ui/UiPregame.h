// UiPregame: the pre-game scene, the 3-D backdrop behind the login frame, the
// character-select screen and the new-character chooser, with its orbit camera.
//
// The scene is one frame (child 5 of the "Game" frame) driven by UiPregameProc; at
// most one exists, and its record lives from the frame's create message to its
// destroy message. It draws nine environment models under three lights and a haze,
// shows the character of one slot on the marked spot, turns and zooms the camera by
// the mouse, hosts the pre-game screens as its children and answers the top frame's
// question which of them is up. Everything runs on the game thread inside frame
// messages.
//
// The screens it hosts (the login frame, the select screen, the chooser) register
// themselves in the seam table at the end of this header; until one does, its default
// stands for a missing child. Each slot holds a character model, dressed from the
// character's summary (UiPregameSlots.cpp).
#pragma once

#include "Base/Rtl/RtlMath.h"
#include "Engine/Frame/Frame.h"

#include <cstdint>

typedef struct HModelTag* HModel;
typedef struct HGrModelTag* HGrModel;
class UiChModel;
template <class T>
class TArray;

// The scene's answer to message 78 (the pre-game UI state).
enum : uint32_t {
    UI_STATE_PREGAME_LOGIN = 1,
    UI_STATE_PREGAME_CHAR_SELECT = 2,
    UI_STATE_PREGAME_CHAR_CREATE_PREPARE = 3,
    UI_STATE_PREGAME_IDLE = 5,
};
// The top frame's answer while its store screen is open: no camera input then.
constexpr uint32_t UI_STATE_STORE = 6;

// UI messages the scene sends and follows.
enum : uint32_t {
    UI_MSG_GET_STATE = 0x10000170,      // record: the state word to fill
    UI_MSG_PREGAME_LOGOUT = 0x10000171, // the scene answers with UI_MSG_PREGAME_RESET {0, 0}
    UI_MSG_PREGAME_RESET = 0x1000009B,  // UiPregameResetMsg
    UI_MSG_PREGAME_SELECT_OPENED = 0x10000142,
    UI_MSG_PREGAME_LOGIN_OPENED = 0x10000143,
};
struct UiPregameResetMsg {
    uint32_t flag; // nonzero: back to the login frame
    uint32_t word;
};

// The scene's child codes and the top frame's child code for it.
enum : int32_t {
    UI_PREGAME_CHILD_LOGIN = 0,
    UI_PREGAME_CHILD_SELECT = 1,
    UI_PREGAME_CHILD_CHOOSER = 2,
    UI_PREGAME_CHILD_DOWNLOAD = 3,
    UI_GAME_CHILD_PREGAME = 5,
};

// Camera modes (message 81).
enum : uint32_t {
    UI_PREGAME_CAM_LOGIN = 0,
    UI_PREGAME_CAM_CREATE = 1,
    UI_PREGAME_CAM_CREATE_CLOSE = 2,
    UI_PREGAME_CAM_SELECT = 3,
    UI_PREGAME_CAM_MODES = 4,
};

// Message 79's record: the texts the top frame holds; the login frame reads only the
// password.
struct UiPregameLoginPrefill {
    const char16_t* account;
    const char16_t* password;
    const char16_t* character;
};
// Message 75's record.
struct UiPregameItemMsg {
    uint32_t itemId; // 0: nothing in that slot
    uint32_t equipSlot;
};
// Message 73's answer: the creation model's low and high heights on the screen
// (projected y over w), smaller first.
struct UiPregameScreenSpan {
    float low, high;
};

// The scene's frame procedure. Create it with FrameCreate under the "Game" frame; a
// non-null create parameter (the account text) starts on the login frame, none on the
// select screen.
int32_t UiPregameProc(const FrameMsgHdr* hdr, void* msg, void* result);
// True when no select screen exists (also when there is no scene).
bool IsStateLogin();
// The scene's frame, 0 when there is none.
uint32_t UiPregameGetFrame();

// ---- the camera, as the scene keeps it (tests and the benchmark read it) ----------------
struct UiPregameCamera {
    MathSmoothDampState pitch;
    MathSmoothDampState2 lookOffset;
    MathSmoothDampState distance;
    MathSmoothDampState fov;
    MathSmoothDampState yaw;
    float modelHeight, lowHeight, highHeight;
    uint32_t mode;
    MathVec3 eye, target; // as computed at the last render
    MathVec3 anchor, facing;
    float windClock;
};
// Null without a scene.
const UiPregameCamera* UiPregameGetCamera();
// Camera setters for tests: current and target at once.
void UiPregameSetCameraForTests(float pitch, float yaw, float distance);
// Holds the login camera's slow turn (for pictures of the whole program); scenes made
// later keep it held too.
void UiPregameHoldLoginDriftForTests(bool held);

// Test hook: sees the render list and the second list (null while nothing binds the
// scene copy) just before post-processing draws them, with the sky's view current.
typedef void (*UiPregameRenderHook)(const TArray<HGrModel>* list, const TArray<HGrModel>* second);
void UiPregameSetRenderHookForTests(UiPregameRenderHook hook);

// ---- character slots --------------------------------------------------------------------
struct UiPregameSlot {
    HModel model; // null while the slot's character has no model
    char16_t name[20];
};
// Appends a slot with the model (a reference of the scene's own is taken) -> its index;
// -1 without a scene.
int32_t UiPregameSlotAppend(HModel model, const char16_t* name);
unsigned UiPregameSlotCount();
const UiPregameSlot* UiPregameSlotGet(unsigned index); // null past the end
int32_t UiPregameGetShownSlot();
void UiPregameSetShownSlot(int32_t slot);
int32_t UiPregameGetCreateSlot();
int32_t UiPregameGetCreationSlot();
// Makes a slot the creation slot (what placing the creation model ends in).
void UiPregameSetCreationSlot(int32_t slot);

// The select screen's slot requests (its notifications 7 and 13). A null record or model
// adds an empty slot; the scene takes a reference of its own on the model.
struct UiPregameSlotAddMsg {
    const uint8_t* record; // the character's 132-byte record
    UiChModel* model;
};
struct UiPregameSlotRenameMsg {
    char16_t oldName[20];
    char16_t newName[20]; // at byte 40
};
static_assert(sizeof(UiPregameSlotRenameMsg) == 80, "the rename record keeps its 80 bytes");
// The character model of a slot (null for an empty slot or an engine model put there
// with UiPregameSlotAppend).
UiChModel* UiPregameSlotCharModel(unsigned index);
// A slot's character model as the handle the slot keeps (one reference of its own);
// the model seams below resolve it to the character model.
HModel UiPregameCharModelHandle(UiChModel* model);
// Slots whose equipment files are awaited, in list order.
unsigned UiPregameDeferredCount();
int32_t UiPregameDeferredSlot(unsigned index); // -1 past the end

// ---- seams ------------------------------------------------------------------------------------
// What the scene asks of its screens, its slots and the character model. Each default
// records its call (UiPregameSeamCalls). The screens' defaults stand for a missing child
// (frames that pass every message on; the select screen has no selection, -1) until
// their modules register their own; the slot and model entries are the scene's own
// operations over character models (an engine model put in a slot with
// UiPregameSlotAppend is animated as it is and never measurable).
struct UiPregameSeams {
    // The login frame (child 0) and its prefill.
    FrameProc loginProc;
    void (*loginSubmitPassword)(uint32_t loginFrame, const UiPregameLoginPrefill* prefill);
    // The select screen (child 1): its message 70 answers the selected index.
    FrameProc selectProc;
    // The new-character chooser (child 2).
    FrameProc chooserProc;
    // Slot operations of the select screen's notifications and of character creation.
    void (*slotAdd)(void* data);
    void (*slotRemoveAll)();
    void (*slotRemoveByName)(const char16_t* name);
    void (*slotRename)(void* data);
    void (*slotShow)(const char16_t* name);
    void (*slotBeginCreation)();                                  // message 71
    void (*slotSetCreationAppearance)(uint32_t appearance);       // message 74
    void (*slotSetCreationItem)(uint32_t itemId, uint32_t equip); // message 75
    void (*slotTimer)();                                          // timer 1
    void (*slotRestartIdle)(int32_t slot);
    void (*slotDeferredRemove)(int32_t slot);
    void (*slotDeferredClear)();
    // The character model: its heights (false while not measurable), material
    // variant, models for the frame, an attach point and its scale.
    bool (*modelMeasure)(HModel model, float* height, float* low, float* high);
    void (*modelUpdateVariant)(HModel model);
    void (*modelAppend)(HModel model, float seconds, TArray<HGrModel>* list);
    bool (*modelAttachPoint)(HModel model, uint32_t key, MathVec3* position, MathVec3* facing);
    float (*modelScale)(HModel model);
};
// The table in use; tests replace entries and put the defaults back with
// UiPregameSeamsReset.
UiPregameSeams* UiPregameGetSeams();
void UiPregameSeamsReset();
struct UiPregameSeamCalls {
    unsigned submitPasswords;
    char16_t lastPassword[64];
    unsigned slotAdds, slotRemoveAlls, slotRemoveByNames, slotRenames, slotShows;
    unsigned beginCreations, appearances, items, slotTimers, idleRestarts;
    unsigned deferredRemoves, deferredClears;
    uint32_t lastAppearance, lastItem, lastEquip;
    int32_t lastIdleSlot;
};
const UiPregameSeamCalls* UiPregameGetSeamCalls();
