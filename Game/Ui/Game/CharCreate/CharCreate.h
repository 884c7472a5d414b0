// CharCreate: character creation: the frame "CharCreate" (child 3 of the "Game" frame)
// that walks the player through six steps, and its creation context, the model every
// page of the steps reads and changes.
//
// The context keeps one appearance word for every race, sex and profession (switching
// back and forth keeps each look), the chosen chapter, profession and sex, the nine
// creation slots with their colours, and the requests to the game server that change
// the server's preview character: a profession change (game message 95) and a slot's
// colour (131). It throttles them (a profession waits 50 ms after the last request, a
// colour 500 ms after the last change), keeps at most one in flight, and once the
// server has created the character sends nothing more. Pages learn what changed from
// the window-family UI messages below, which the context broadcasts.
//
// The frame sends the creation (game message 138) with the current appearance word,
// and once the server has made the character asks the authentication server to play
// it, then hands the character's record to its parent (notification 8). Everything runs
// on the game thread inside frame messages. The records of the UI messages
// 0x10000094, 0x10000095 and of network notice 35 come from servers through the client
// modules: a summary size above 64 is refused and never copied, a notice shorter than
// its result word counts as a failure.
#pragma once

#include "Engine/Frame/Frame.h"

#include <cstdint>

// ---- states, slots and limits ----------------------------------------------------------------
constexpr uint32_t CREATE_STATES = 6;
enum : uint32_t {
    CR_STATE_CHAPTER = 0,
    CR_STATE_PROFESSION = 1,
    CR_STATE_SEX = 2,
    CR_STATE_APPEARANCE = 3,
    CR_STATE_BODY = 4,
    CR_STATE_NAME = 5,
    CR_STATE_NONE = 6,
};
constexpr uint32_t CR_RACES = 3; // the zero-based chapters 0..2 with appearance words
constexpr uint32_t CR_SEXES = 2;
constexpr uint32_t CR_PROFESSIONS = 11;     // 0..10; the appearance table keeps 0 as well
constexpr uint32_t CR_PROFESSION_NONE = 11; // no deferred profession
constexpr uint32_t EQUIPMENT_SLOTS = 9;     // creation slots
constexpr uint32_t CR_EQUIP_SLOT_NONE = 9;  // a creation slot without an equip slot
constexpr uint32_t CR_CHAPTER_LAST = 3;     // chapters 1..3 have appearance words
constexpr uint32_t CR_PROFESSION_WAIT_MS = 50;
constexpr uint32_t CR_SLOT_WAIT_MS = 500;
constexpr uint32_t CR_FLAG_SHOW_HEAD = 0x1; // context flags bit 0: the helm shows on the preview
constexpr uint32_t CR_FLAG_PVP = 0x2;       // context flags bit 1
constexpr uint32_t CR_SLOT_FLAG_CHANGED = 0x1;

// Appearance properties of the appearance word (the character client's fields).
enum : uint32_t {
    CR_APPEARANCE_FACE = 0,
    CR_APPEARANCE_HAIR_COLOR = 1,
    CR_APPEARANCE_HAIR_STYLE = 2,
    CR_APPEARANCE_PROFESSION = 3,
    CR_APPEARANCE_RACE = 4,
    CR_APPEARANCE_HEIGHT = 5,
    CR_APPEARANCE_SEX = 6,
    CR_APPEARANCE_SKIN_COLOR = 7,
    CR_APPEARANCE_PROPERTIES = 8,
};

// Window-family UI messages of character creation; a data word travels as the
// message's value (the msg pointer), none as null.
enum : uint32_t {
    UI_MSG_CR_PROPERTY = 0x20000000,   // the property
    UI_MSG_CR_SEX = 0x20000001,        // none
    UI_MSG_CR_CHAPTER = 0x20000002,    // the chapter
    UI_MSG_CR_READY = 0x20000003,      // none
    UI_MSG_CR_SLOT = 0x20000004,       // the slot
    UI_MSG_CR_FLAGS = 0x20000005,      // none
    UI_MSG_CR_PROFESSION = 0x20000006, // none
    UI_MSG_CR_STATE = 0x20000008,      // none
};

// ---- the creation context --------------------------------------------------------------------
struct CrSlot {
    uint32_t color;
    uint32_t reserved[4]; // kept at 0 by character creation
    uint32_t flags;       // CR_SLOT_FLAG_CHANGED: changed since the last send
};
struct CrContext {
    uint32_t appearance[CR_RACES][CR_SEXES][CR_PROFESSIONS];
    uint32_t nameValid;
    uint32_t created;
    uint32_t m_netRequestPending;
    uint32_t flags;
    uint32_t chapterIndex; // race of the current appearance word
    uint32_t pregameFrame;
    uint32_t sex;
    uint32_t state;
    uint32_t slotItems[EQUIPMENT_SLOTS];
    CrSlot slots[EQUIPMENT_SLOTS];
    uint32_t slotsSet;
    uint32_t slotsInFlight;
    uint32_t slotsDeferred;
    uint32_t slotTime;
    uint32_t chapter; // 1-based, 0: none
    uint32_t profession;
    uint32_t professionTime;
    uint32_t deferredProfession;
};
static_assert(sizeof(CrContext) == 4 * (66 + 8 + 9 + 54 + 8), "the context keeps its words in order");

// A new context (initialised, its words drawn from the random generator); never null.
CrContext* CrContextCreate(uint32_t pregameFrame);
void CrContextDestroy(CrContext* context);

uint32_t CrContextGetState(const CrContext* context);
void CrContextSetState(CrContext* context, uint32_t state);
void CrContextSetPvp(CrContext* context);
void CrContextSetPvm(CrContext* context);
bool CrContextIsPvp(const CrContext* context);
uint32_t CrContextGetChapter(const CrContext* context);
uint32_t CrContextGetChapterIndex(const CrContext* context);
void CrContextSetChapter(CrContext* context, uint32_t chapter);
bool CrContextProfessionAllowed(const CrContext* context, uint32_t profession);
uint32_t CrContextGetProfession(const CrContext* context);
void CrContextRequestProfession(CrContext* context, uint32_t profession);
void CrContextSendProfession(CrContext* context, uint32_t profession);
void CrContextOnProfession(CrContext* context, uint32_t profession);
uint32_t CrContextGetSex(const CrContext* context);
void CrContextSetSex(CrContext* context, uint32_t sex);
uint32_t CrContextGetAppearance(const CrContext* context);
uint32_t CrContextGetAppearanceFor(const CrContext* context, uint32_t sex);
uint32_t CrContextGetProperty(const CrContext* context, uint32_t property);
void CrContextSetProperty(CrContext* context, uint32_t property, uint32_t index);
void CrContextSetNameValid(CrContext* context, uint32_t valid);
void CrContextSetCreated(CrContext* context);
bool CrContextIsReady(const CrContext* context);
uint32_t CrContextGetEquipSlot(uint32_t slot);
uint32_t CrContextGetSlotItem(const CrContext* context, uint32_t slot);
uint32_t CrContextGetSlotColor(const CrContext* context, uint32_t slot);
void CrContextSetSlotColor(CrContext* context, uint32_t slot, uint32_t color);
bool CrContextIsSlotBusy(const CrContext* context, uint32_t slot);
void CrContextSetFlags(CrContext* context, uint32_t bits);
void CrContextClearFlags(CrContext* context, uint32_t bits);
uint32_t CrContextTestFlags(const CrContext* context, uint32_t bits);
// Sends the message to the pre-game scene; 0 without one (creation can run without its
// scene while the Game frame changes screens).
int32_t CrContextSendToScene(const CrContext* context, uint32_t msgId, void* msg, void* result);
void CrContextOnItemAdded(CrContext* context, uint32_t item);
void CrContextOnItemRemoved(CrContext* context, uint32_t item);
void CrContextBeginRequest(CrContext* context);
void CrContextEndRequest(CrContext* context);
// The per-frame work: a deferred profession 50 ms after the last request, else the
// lowest deferred slot 500 ms after the last slot change or send; nothing while created
// or while a request is in flight.
void CrContextTick(CrContext* context);
// A random appearance word of (race, profession, sex); 0 when the tables give no face,
// hair style, hair colour or skin colour for it.
uint32_t CrContextRandomAppearance(uint32_t race, uint32_t profession, uint32_t sex);
// The music id the sound scripts play for a profession 1..10 (0 for others).
int32_t CrContextGetProfessionMusic(uint32_t profession);

// ---- appearance choices (the appearance pickers' conversions) -------------------------------
// How many choices a property has for the combination (faces and hair styles from the
// composite parts, colours from the colour tables); 0 for other properties.
uint32_t CrAppearanceChoiceCount(uint32_t race, uint32_t sex, uint32_t profession, uint32_t property);
// A choice index to the value the appearance word stores: race 0 keeps the index; faces
// run across the races; the colours and hair styles of races 1 and 2 come from the
// character tables' value lists.
uint32_t CrAppearanceIndexToValue(uint32_t property, uint32_t index, uint32_t race, uint32_t sex, uint32_t profession);
// The inverse; a value that matches nothing maps to itself.
uint32_t CrAppearanceValueToIndex(uint32_t property, uint32_t value, uint32_t race, uint32_t sex, uint32_t profession);

// ---- the creation frame -----------------------------------------------------------------------
enum : int32_t {
    CR_CHILD_APPEARANCE = 0,
    CR_CHILD_BODY_SCALE = 1,
    CR_CHILD_CAMERA_HELP = 2,
    CR_CHILD_CHAPTER = 3,
    CR_CHILD_DOLL = 4,
    CR_CHILD_ITEM_COLOR = 5,
    CR_CHILD_NAME = 6,
    CR_CHILD_PROFESSION = 7,
    CR_CHILD_SEX = 8,
    CR_CHILD_STATE = 9,
    CR_CHILD_STATE_CANCEL = 10,
    CR_CHILD_STATE_CREATE = 11,
    CR_CHILD_STATE_NEXT = 12,
    CR_CHILD_STATE_PREV = 13,
    CR_CHILD_STATE_TITLE = 14,
    CR_CHILDREN = 15,
    CR_CHILD_NET_CANCEL = 16,
    CR_CHILD_NAME_ERROR = 17,
    CR_CHILD_PLAY_ERROR = 18,
    UI_GAME_CHILD_CHAR_CREATE = 3, // the "Game" frame's child code for the frame
};
// The creation argument: {PvP flag, the pre-game scene's frame}.
struct CharCreateArg {
    uint32_t pvp;
    uint32_t pregameFrame;
};
// Notification 8's record: the created character as the Game frame enters the world
// with it; summaryBytes of the summary are meaningful.
struct CharCreateRecord {
    uint32_t characterId[4];
    char16_t name[20];
    uint32_t serverValue;
    uint32_t summaryBytes;
    uint8_t summary[64];
};
static_assert(sizeof(CharCreateRecord) == 128, "the created character's record keeps its 128 bytes");
constexpr uint32_t NET_CHARACTER_SUMMARY_MAX = 64;

// UI messages the frame follows, with their records.
enum : uint32_t {
    UI_MSG_CR_PROFESSIONS_CHANGED = 0x1000004E, // {agent, primary, secondary}
    UI_MSG_CHARACTER_CREATED = 0x10000094,      // CrMsgCharacterCreated
    UI_MSG_CHARACTER_NAME_REFUSED = 0x10000095, // {error code}
    UI_MSG_CR_ITEM_CHANGED = 0x100000F5,        // {item id}
    UI_MSG_CR_ITEM_ADDED = 0x100000F6,          // {item id}
    UI_MSG_CR_ITEM_REMOVED = 0x100000F7,        // {item id}
    UI_MSG_CR_ITEM_SAME = 0x100000F9,           // {item id}
    UI_MSG_CR_QUERY_CANCELLED = 0x10000167,     // result: flags bit 0
    UI_MSG_CR_QUERY_PLAYING = 0x10000168,       // result: flags bit 1
    UI_MSG_CR_PLAY_STARTED = 0x10000050,        // {0, 0}
};
struct CrMsgCharacterCreated {
    uint32_t characterId[4];
    const char16_t* name; // 20 units, not always terminated
    uint32_t serverValue;
    uint32_t summaryBytes;
    const uint8_t* summary;
};
// The name page's message 70: the name into a buffer of count units.
struct CrNameQuery {
    uint32_t count;
    char16_t* buffer;
};
// Notifications to the parent.
enum : uint32_t {
    CR_NOTIFY_LEAVE = 6,
    CR_NOTIFY_CANCELLED = 7,
    CR_NOTIFY_PLAY = 8, // CharCreateRecord
};
// Frame flags.
enum : uint32_t {
    CR_FRAME_CANCELLED = 0x1,
    CR_FRAME_PLAYING = 0x2,
};
// The pre-game scene's messages the frame and its step bar send.
enum : uint32_t {
    CR_SCENE_MSG_CREATION_SLOT = 77,
    CR_SCENE_MSG_CAMERA = 81,
};

int32_t CharCreateProc(const FrameMsgHdr* hdr, void* msg, void* result);
// The frame's context (null for another frame).
CrContext* CharCreateGetContext(uint32_t frameId);
// The step bar (child 9), its step items and the camera help (child 2).
int32_t CrStateProc(const FrameMsgHdr* hdr, void* msg, void* result);
int32_t CrStateItemProc(const FrameMsgHdr* hdr, void* msg, void* result);
int32_t CrCameraHelpProc(const FrameMsgHdr* hdr, void* msg, void* result);
int32_t CrCreateBtnProc(const FrameMsgHdr* hdr, void* msg, void* result);
int32_t CrTitleProc(const FrameMsgHdr* hdr, void* msg, void* result);
// The step bar's doll-seen flag (camera stage 3 instead of 0 in states 0 to 2).
bool CrStateGetDollSeen(uint32_t stateFrame);

// ---- seams ----------------------------------------------------------------------------------------
// Where the context reads the player's equipment (default: the item client's) and the
// frame sends the play request (default: the network client's). Tests put their own.
struct CrContextItemProcs {
    bool (*inventoryReady)();
    uint32_t (*equipped)(uint32_t equipSlot);  // 0 when none
    uint32_t (*equippedSlot)(uint32_t itemId); // the item's equip slot, 9 when it is not equipped
};
void CrContextSetItemProcs(const CrContextItemProcs* procs);    // null: the item client's
void CharCreateSetPlayProc(void (*play)(const char16_t* name)); // null: GcPlayCharacter

// ---- the card pages -------------------------------------------------------------------------------
// The PvP/PvM page "CharCreate-PvpPvm", the pre-game scene's child 2 (no creation
// argument): notification 6 is Back (the page disables itself first), 7 the choice
// (notifyData 0 PvM, 1 PvP), from Next or a double click on a card.
int32_t CrPvpPvmProc(const FrameMsgHdr* hdr, void* msg, void* result);
// Makes it the pre-game scene's new-character chooser (start-up table).
void CrPvpPvmStartup();
// The pages of states 0 to 2; each takes the context as its creation argument and
// notifies 6 (next state) for a double-clicked card. The chapter page starts on chapter
// 3; the profession page offers the chapter's professions; the sex page renders both
// sexes into two shared 256 x 512 targets (null materials without render-to-texture).
int32_t CrChapterProc(const FrameMsgHdr* hdr, void* msg, void* result);
int32_t CrProfessionProc(const FrameMsgHdr* hdr, void* msg, void* result);
int32_t CrSexProc(const FrameMsgHdr* hdr, void* msg, void* result);
bool CrProfessionNameShown(unsigned language); // "Name" in the text languages 1, 6, 7 and 8
typedef struct HGrMaterialTag* HGrMaterial;
HGrMaterial CrSexGetTargetMaterial(uint32_t sex);

// ---- the appearance group and its pickers (state 3) -----------------------------------------
// The group "Appearance" (child 0; the context as creation argument) holds four pickers:
// codes 0 "HairStyle", 1 "HairColor", 2 "FaceType", 3 "SkinColor"; exactly one is
// active (message 70 with 1), HairStyle after creation, later the one the pointer is in.
int32_t CrAppearanceProc(const FrameMsgHdr* hdr, void* msg, void* result);
enum : int32_t {
    CR_PICK_HAIR_STYLE = 0,
    CR_PICK_HAIR_COLOR = 1,
    CR_PICK_FACE = 2,
    CR_PICK_SKIN_COLOR = 3,
    CR_PICKS = 4,
};
// A picker: a grid of up to 16 cells (codes 3..18, rows from the top, 4 a row), each a
// character doll showing the current look with one choice of the property; a click or a
// direction key (28 down, 29 left, 30 right, 31 up) writes the choice to the context.
// Children: 0 the background, 1 the label, 2 the selection frame.
struct CrAppearancePickArg {
    CrContext* context;
    uint32_t property;
    uint32_t dollPreset;
};
int32_t CrAppearancePickProc(const FrameMsgHdr* hdr, void* msg, void* result);
int32_t CrAppearanceCellProc(const FrameMsgHdr* hdr, void* msg, void* result);
enum : int32_t {
    CR_PICK_CHILD_BACKGROUND = 0,
    CR_PICK_CHILD_LABEL = 1,
    CR_PICK_CHILD_SELECTION = 2,
    CR_PICK_CHILD_FIRST_CELL = 3,
    CR_PICK_CELLS = 16,
};
enum : uint32_t {
    CR_PICK_MSG_ACTIVE = 70,   // value: 1 active, 0 inactive
    CR_CELL_MSG_SELECTED = 84, // value: 1 selected
    CR_CELL_MSG_FADE = 85,     // CrCellFade
};
struct CrCellFade {
    float from, to, duration;
};
// The pages' art in the data archive: the label bar behind a picker's or a colour slot's
// label (256 x 64), a picker's panel (128 x 128, sliced in thirds), the frame around a
// cell (64 x 64, its middle clear), the body-scale slider's track (64 x 64, a strip that
// runs up the art), its marker (32 x 32) and the body-scale page's own backdrop
// (256 x 256, stretched over the page).
enum : uint32_t {
    CR_ART_LABEL_BAR = 176201,
    CR_ART_PICK_PANEL = 176202,
    CR_ART_CELL_FRAME = 176203,
    CR_ART_SLIDER_TRACK = 176204,
    CR_ART_SLIDER_MARKER = 176205,
    CR_ART_BODY_PAGE = 176206,
};
// Subclass of a label whose painting gains the label bar: the art 5 units left of and 8
// below the label's rectangle, 8 units larger, under the text.
int32_t CrLabelBarProc(const FrameMsgHdr* hdr, void* msg, void* result);
// The cells' choices: min(choice count, 16); the current choice's index.
uint32_t CrAppearancePickCellCount(uint32_t picker);
uint32_t CrAppearancePickCurrent(uint32_t picker);
// The appearance word a cell of the choice shows: the current word with the property's
// field set to the choice's value and the height field all ones.
uint32_t CrAppearanceCellWord(const CrContext* context, uint32_t property, uint32_t index);
// A cell's fade: its opacity now, and whether it runs.
float CrAppearanceCellOpacity(uint32_t cell);


// ---- the preview control, its download indicator and the name page ---------------------------
// The preview control "Doll" (child 4, states 3 to 5; the context as creation argument)
// keeps the pre-game scene's creation model in step with the context: the appearance
// (scene message 74), the item of every equip slot (75 {item or 0, equip slot}) and its
// own visibility (76). An item waits, showing nothing and an icon on the indicator,
// until every content file it needs is in the archive; weapons show only in state 4,
// the helm only in state 4 while context flag CR_FLAG_SHOW_HEAD is set. While a control
// exists the graphics core adjusts textures without its per-frame limit.
int32_t CrAppearanceDollProc(const FrameMsgHdr* hdr, void* msg, void* result);
// Whether every content file of the item is in the archive (false while the play request
// is in flight); each file is asked of the downloader once (flag 16).
struct ItemData;
bool CrAppearanceDollItemReady(uint32_t item);
bool CrAppearanceDollFileReady(uint32_t fileId);
// Forgets every file the controls asked about (the class release does the same).
void CrAppearanceDollReleaseFiles();
// Where the preview reads items (default: the item client's).
struct CrDollItemProcs {
    const ItemData* (*getData)(uint32_t itemId); // never null for a known item
    bool (*validate)(uint32_t itemId);
};
void CrAppearanceDollSetItemProcs(const CrDollItemProcs* procs); // null: the item client's
// The download indicator "Download" (the preview's child 0): message 70 with an equip
// slot as value lists the slot as waiting, 71 takes it off. Its caption is child 0, the
// icon of equip slot s child s + 1 (24 x 24), placed 28 units apart after the caption.
enum : uint32_t {
    CR_DOWNLOAD_MSG_WAIT = 70,
    CR_DOWNLOAD_MSG_DONE = 71,
    CR_DOWNLOAD_EQUIP_SLOTS = 9,
};
int32_t CrDownloadProc(const FrameMsgHdr* hdr, void* msg, void* result);
// The name page "Name" (child 6, state 5): a caption over the shell's name entry (child
// 1). Every change of the entry's text tells the context whether the name is valid;
// message 70 (CrNameQuery) gives the entered name.
int32_t CrNameProc(const FrameMsgHdr* hdr, void* msg, void* result);

// ---- body scale and item colours (state 4) ---------------------------------------------------
// The body-scale page "BodyScale" (child 1): a vertical slider from -8 to 7 laid along the
// preview character (the pre-game scene's message 73) that writes the height property.
constexpr int32_t CR_HEIGHT_LOWEST = -8, CR_HEIGHT_HIGHEST = 7;
int32_t CrBodyScaleProc(const FrameMsgHdr* hdr, void* msg, void* result);
int32_t CrScaleSliderProc(const FrameMsgHdr* hdr, void* msg, void* result); // the engine slider, vertical
int32_t CrSliderMarkerProc(const FrameMsgHdr* hdr, void* msg, void* result);
enum : int32_t { CR_SCALE_CHILD_LABEL = 0, CR_SCALE_CHILD_SLIDER = 1, CR_SCALE_CHILD_MARKER = 2 };
// The item-colour page "ItemColor" (child 5): slot frames 0..4 (head, torso, legs, hands,
// feet; labels 5..9). A slot frame's children: 0 "ShowHead" (head only), 1 the item
// icon, 2 the colours. A slot tells the page 6 {show the helm} and 7 (CrColorPick).
constexpr uint32_t CR_COLOR_SLOTS = 5;
enum : uint32_t { CR_COLOR_NOTIFY_SHOW_HEAD = 6, CR_COLOR_NOTIFY_COLOR = 7 };
struct CrColorPick {
    uint32_t slot;
    uint32_t index; // among the eight starter colours
};
int32_t CrItemColorProc(const FrameMsgHdr* hdr, void* msg, void* result);
int32_t CrItemColorSlotProc(const FrameMsgHdr* hdr, void* msg, void* result);
// Where the page reads an item's type (default: the item client's type word).
struct CrItemColorProcs {
    uint32_t (*itemType)(uint32_t itemId);
};
void CrItemColorSetProcs(const CrItemColorProcs* procs); // null: the item client's

// STAND-IN controls of the item windows (a later part of the game view): the item image
// control keeps the item of its message 75 {0, item, 0}; the colour pick control (creation
// record CrColorPickArg) keeps the index of its message 71 and notifies 6 with a picked
// index when a test picks one. The real controls replace them.
struct CrColorPickArg {
    const uint32_t* colors;
    uint32_t count;
    uint32_t reserved[2];
    uint32_t columns;
    int32_t selected;
};
int32_t CrSeamItemImageProc(const FrameMsgHdr* hdr, void* msg, void* result);
int32_t CrSeamColorPickProc(const FrameMsgHdr* hdr, void* msg, void* result);
struct CrItemSeamState {
    uint32_t value; // the item shown, or the colour index selected
};
const CrItemSeamState* CrItemSeamGet(uint32_t frameId);
void CrItemSeamPick(uint32_t colorPick, uint32_t index);
