// UiChar: the characters of the pre-game screens: the 3-D character model, the
// character summary unpacked from the login reply, and the information panel that
// shows a summary as text.
//
// A summary arrives from the authentication server and is outside data: parsing
// checks its length against the record's 64-byte summary field before the codec reads
// a byte, a failure leaves the defaults, and items the screens could not draw are
// dropped with a log line. A character model owns a player composite and the engine
// model it builds; one model at a time may be the player's own. Everything runs on
// the game thread.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/RtlMath.h"
#include "Engine/Frame/Frame.h"
#include "Game/Friend/Friend.h"

#include <cstdint>

typedef struct HModelTag* HModel;
typedef struct HGrModelTag* HGrModel;
typedef struct HCompositePlayerTag* HCompositePlayer;

// ---- the character summary ----------------------------------------------------------------
constexpr unsigned UI_CH_SUMMARY_MAX_BYTES = 64;      // the summary field of the character record
constexpr uint32_t UI_CH_LOCATION_CODE = 0x6E657762; // the location code's default
constexpr unsigned UI_CH_MAPS = 877;                 // map ids below this are the map table's

struct UiChSummaryItem {
    uint32_t compositeId;
    uint32_t color;
    uint32_t extra;
};

struct UiChSummary {
    UiChSummary();
    uint32_t appearance;
    uint32_t chapter;
    uint32_t location[4]; // a location outside the map table; all 0 on a listed map
    TArray<UiChSummaryItem> items;
    uint32_t level;
    uint32_t mapId;
    uint32_t locationCode;
    uint32_t pvp;       // meaningful after a successful parse only
    uint32_t secondary; // secondary profession, 0 when none
    uint32_t display;   // 0: items of types 17 and 19 are not drawn; after a successful parse only
};

// The defaults; the item list is emptied only by the constructor.
void UiChSummaryReset(UiChSummary* summary);
// Unpacks length bytes: 8 bytes carry only the appearance word, 1 zero byte means
// appearance 0, anything else goes to the summary codec. A length above 64 or a codec
// failure resets the summary and answers false (*error, when given, is set to 1).
bool UiChSummaryParse(UiChSummary* summary, uint32_t length, const void* data, uint32_t* error);
// Appends the summary's codec blob.
void UiChSummaryPack(const UiChSummary* summary, TArray<uint8_t>* blob);
// Item index -> id, colour, extra; zeros past the end.
UiChSummaryItem UiChSummaryGetItem(const UiChSummary* summary, unsigned index);
uint32_t UiChSummaryGetProfession(const UiChSummary* summary);
bool UiChSummaryHasLocation(const UiChSummary* summary);

// A map's row of the map table as the screens read it: its flag word (0x400: the map
// keeps a character's stored location) and its name's string id. False for map ids of
// 877 and above. Tests give rows of their own (null: the constant table).
struct UiChMapRow {
    uint32_t flags;
    uint32_t name;
};
typedef bool (*UiChMapRowProc)(uint32_t mapId, UiChMapRow* row);
bool UiChGetMapRow(uint32_t mapId, UiChMapRow* row);
void UiChSetMapRowSource(UiChMapRowProc proc);

// The game's current values of the playing character, as the shell gathers them.
struct UiChLiveData {
    uint32_t pvp;
    uint32_t appearance;
    uint32_t chapter;
    uint32_t level;
    uint32_t locationCode;
    uint32_t display;
    uint32_t location[4];
    uint32_t mapId;
    const UiChSummaryItem* items;
    unsigned itemCount;
};
// Takes the live values; the location record and map id only with takeLocation and
// when the live map lies outside the table or its row lacks flag 0x400. True when
// anything changed (the items compared in order).
bool UiChSummaryUpdateFromLive(UiChSummary* summary, const UiChLiveData* live, bool takeLocation);

// ---- the character model ------------------------------------------------------------------
constexpr unsigned UI_CH_SEQUENCE_LISTS = 7;
constexpr unsigned UI_CH_EQUIP_SLOTS = 9;
constexpr uint32_t UI_CH_MODEL_IDLE_RESTART = 0x1; // flags: restart the idle at a random time
constexpr uint32_t UI_CH_MATERIAL_VARIANT = 4;

class UiChModel : public CHandleObject {
public:
    UiChModel();
    ~UiChModel() override;

    uint32_t m_appearance = 0;
    HCompositePlayer m_composite = nullptr;
    uint32_t m_flags = 0;
    MathVec3 m_facing = {0, 1, 0};
    TArray<HGrModel> m_gathered{64}; // duplicated handles of the last update's models
    uint32_t m_variant = 0;
    uint32_t m_equipment[UI_CH_EQUIP_SLOTS] = {};
    HModel m_linked = nullptr;
    HModel m_model = nullptr;
    float m_fadeTarget = 1.0f, m_fadeCurrent = 1.0f;
    MathVec3 m_position = {0, 0, 0};
    TArray<uint32_t> m_sequence[UI_CH_SEQUENCE_LISTS];
    float m_animTime = 0;
    float m_sequenceLength = 0;
    uint32_t m_currentSequence = 0;
    // The time the model itself has been stepped to: the model layer steps by a
    // difference, and the animation time can jump back (an idle restart).
    float m_posedTime = 0;
};

// A new model (reference count 0); take a reference with HandleObjectAddRef and let the
// last HandleObjectRelease destroy it.
UiChModel* UiChModelCreate();
// The model whose composite is the player's own, or null.
UiChModel* UiChModelGetPlayer();
void UiChModelSetAppearance(UiChModel* model, uint32_t appearance);
void UiChModelMakePlayerComposite(UiChModel* model);
void UiChModelPlace(UiChModel* model, const MathVec3& position, const MathVec3& facing);
void UiChModelSetSequenceList(UiChModel* model, unsigned list, unsigned count, const uint32_t* ids);
void UiChModelMarkIdleRestart(UiChModel* model);
void UiChModelPlaySequence(UiChModel* model, unsigned list, uint32_t playFlags);
void UiChModelClearItems(UiChModel* model);
void UiChModelAddItem(UiChModel* model, uint32_t compositeId, uint32_t color, uint32_t extra);
void UiChModelLinkItem(UiChModel* model, uint32_t itemFileId);
// Clears the items and puts on the chapter's four starter parts for the profession, in
// the colour when it is a starter colour, else in a random one.
void UiChModelDressStarter(UiChModel* model, uint32_t chapter, uint32_t color);
void UiChModelSetEquipmentItem(UiChModel* model, uint32_t itemId, unsigned slot);
// Fades, animates and gathers the engine models to draw (appended to list when given).
void UiChModelUpdate(UiChModel* model, float seconds, TArray<HGrModel>* list);
void UiChModelAppendModels(UiChModel* model, TArray<HGrModel>* list);
// The model's attach points of the key (nothing while the model is not loaded).
void UiChModelGetAttachPoints(UiChModel* model, uint32_t key, TArray<MathVec3>* positions,
                              TArray<MathVec3>* orientations);
// Height and the heights at the smallest and the largest body scale; 0, 0, 0 while
// the composite's model is not loaded.
void UiChModelMeasure(UiChModel* model, float* height, float* low, float* high);
float UiChModelGetScale(UiChModel* model);
void UiChModelUpdateVariant(UiChModel* model);

// The initial idle sequence lists (0 and 2 empty).
constexpr uint32_t UI_CH_SEQ_LIST1 = 0x8985FC38, UI_CH_SEQ_LIST3 = 0x7F6FAA22, UI_CH_SEQ_LIST4 = 0xC2420D5A,
                   UI_CH_SEQ_LIST5 = 0xD0EB63A4, UI_CH_SEQ_LIST6 = 0x372E7A83;

// ---- the information panel ----------------------------------------------------------------
// Frame messages: 70 chapter (-1 when the summary is invalid), 71 PvP, 72 primary and 73
// secondary profession (11: none), 74 summary valid, each into an int32_t result; 75
// shows another character (msg: its name). The create parameter is the first name.
enum : uint32_t {
    UI_CH_INFO_MSG_CHAPTER = 70,
    UI_CH_INFO_MSG_IS_PVP = 71,
    UI_CH_INFO_MSG_PROF_PRIMARY = 72,
    UI_CH_INFO_MSG_PROF_SECONDARY = 73,
    UI_CH_INFO_MSG_IS_VALID = 74,
    UI_CH_INFO_MSG_SHOW = 75,
};
constexpr unsigned UI_CH_INFO_CHILDREN = 7;
constexpr unsigned UI_CH_NAME_CHARS = 20;
constexpr uint32_t UI_CH_PROFESSION_NONE = 11;
int32_t UiChInfoProc(const FrameMsgHdr* hdr, void* msg, void* result);

// Where the panel reads a character's 132-byte record (the network client's by
// default; tests and the fuzz target give their own).
typedef void (*UiChRecordProc)(const char16_t* name, uint8_t out[132]);
void UiChInfoSetRecordSource(UiChRecordProc proc); // null: the network client's

// ---- the character select screen ----------------------------------------------------------
// "UiCharSelect", the pre-game scene's child 1 after login: the account's characters
// from the login reply, ordered by the sort mode, fed to the scene's slots and the
// selector; play, create, delete, rename, account and logout buttons. Records read
// from the network client are the server's: names within their 20 characters, a summary
// length above the record's 64-byte field counts as an invalid summary and is never
// copied, notices are read within the bytes they carry.
enum : int32_t {
    UI_CHSEL_LOGOUT = 6,
    UI_CHSEL_PLAY = 7,
    UI_CHSEL_PLAY_NO_CHAR = 8,
    UI_CHSEL_PURCHASE = 9,
    UI_CHSEL_CREATE = 10,
    UI_CHSEL_CREATE_NO_CHAR = 11,
    UI_CHSEL_DELETE = 12,
    UI_CHSEL_EDIT_ACCT = 13,
    UI_CHSEL_INFO = 14,
    UI_CHSEL_DELETE_DLG = 15,
    UI_CHSEL_RENAME = 16,
    UI_CHSEL_STATUS = 17,
    UI_CHSEL_RENAME_PAID_DLG = 19,
    UI_CHSEL_RENAME_REQUIRED_DLG = 20,
    UI_CHSEL_SELECTOR = 21,
    UI_CHSEL_SLOT_COUNT = 22,
    UI_CHSEL_SORT = 23,
    UI_CHSEL_DELETE_WAIT = 24,
    UI_CHSEL_PLAY_WAIT = 25,
    UI_CHSEL_ERROR = 26, // the screen's error texts
};
// Sort modes (enum preference 0); the saved order is string preference 1.
enum : uint32_t {
    UI_CHSEL_SORT_SAVED = 0,
    UI_CHSEL_SORT_SERVER = 1,
    UI_CHSEL_SORT_DATA = 2,
    UI_CHSEL_SORT_MODES = 3,
};
constexpr unsigned UI_CH_RECORD_BYTES = 132;
// The list never grows past what the saved order string holds, one unit per entry.
constexpr unsigned UI_CHSEL_MAX_ENTRIES = 255;
constexpr uint32_t UI_CHSEL_PLAY_RENAME_REQUIRED = 107;

// The record the screen hands the scene (notification 14) when the character enters
// the world; laid out field by field.
struct UiChPlayRecord {
    uint8_t characterId[16]; // words 2 to 5 of the character record
    char16_t name[UI_CH_NAME_CHARS];
    uint32_t summaryBytes; // 0 when the record's length was above 64
    uint8_t summary[UI_CH_SUMMARY_MAX_BYTES];
    uint32_t statusOverride;
};
static_assert(sizeof(UiChPlayRecord) == 128, "the play record keeps its 128 bytes");
// The play record of a character record and a status (the length rule above).
void UiChPlayRecordMake(const uint8_t record[UI_CH_RECORD_BYTES], uint32_t statusOverride, UiChPlayRecord* out);

// One list entry: its position (-1 until ordered) and the character record (an empty
// name: an empty slot).
struct UiChListEntry {
    int32_t position;
    uint8_t record[UI_CH_RECORD_BYTES];
};
// Rebuild step 1: the listed records (flag word 0, a name) of recordAt (1 while an
// index holds a record) sorted by name (StrCmp), then empty slots up to slotTotal;
// never more than UI_CHSEL_MAX_ENTRIES entries. Returns the number of characters.
typedef int (*UiChRecordAtProc)(unsigned index, uint8_t out[132]);
unsigned UiChSelectBuildList(TArray<UiChListEntry>* list, unsigned slotTotal, UiChRecordAtProc recordAt);
// Orders the entries (characters by name, then empty slots, as the rebuild makes them)
// by the mode: positions are set and the entries sorted by them. Mode 0 reads the saved
// order (one unit per entry: its position + 1); a missing, out of range or taken unit
// gives the lowest free position, in list order, and *repaired then holds the string to
// save (terminated; empty when the saved one fitted).
void UiChSelectOrder(TArray<UiChListEntry>* entries, uint32_t mode, const char16_t* saved,
                     TArray<char16_t>* repaired);
// The saved order string of entries as ordered (each entry's unit in the rebuild's
// order, positions renumbered from 0).
void UiChSelectOrderString(const TArray<UiChListEntry>& entries, TArray<char16_t>* out);

int32_t UiCharSelectProc(const FrameMsgHdr* hdr, void* msg, void* result);
// Makes this screen the pre-game scene's select screen (start-up table).
void UiCharSelectStartup();

// The selector's pick (its notification 7).
struct UiChSelectorPick {
    const char16_t* name; // null or empty: an empty slot
    uint32_t activate;
    int32_t index;
};
// The renames' record (notifications 6 of the rename dialogs, scene notification 13,
// selector message 75).
struct UiChRenameRecord {
    char16_t oldName[UI_CH_NAME_CHARS];
    char16_t newName[UI_CH_NAME_CHARS];
};
static_assert(sizeof(UiChRenameRecord) == 80, "the rename record keeps its 80 bytes");

// ---- the selector ---------------------------------------------------------------------------
// "Selector", the select screen's child 21: the character cards on a card-select carousel
// (its child 0). Messages from the screen: 70 {UiPregameSlotAddMsg} appends a card ({0, 0}
// an empty one), 71 clears, 72 {name or null} selects the card of that name (result: its
// index, -1 for a name no card holds), 73 answers the carousel's selection, 74 {name} empties
// that card and keeps the other indices, 75 {UiChRenameRecord} renames a card, 80 answers 1
// while portraits are rendered. The carousel's pick goes up as notification 7
// {UiChSelectorPick}.
constexpr unsigned UI_CH_SELECTOR_PORTRAITS = 8;   // shared 128 x 128 portrait textures
constexpr unsigned UI_CH_SELECTOR_REGIONS = 27;    // regions with a background of their own
constexpr uint32_t UI_CH_SELECTOR_DEFAULT_FILE = 164404;
constexpr uint32_t UI_CH_SELECTOR_EMPTY_FILE = 164398;
constexpr uint32_t UI_CH_SELECTOR_BAND_FILE = 200570;
constexpr uint32_t UI_CH_SELECTOR_MSG_PORTRAITS = 80;
int32_t UiChSelectorProc(const FrameMsgHdr* hdr, void* msg, void* result);
// The background picture of a region (164404 for 27 and above) and of a character record
// (164404 for an unreadable summary or a map id of 877 or more).
uint32_t UiChSelectorRegionBackground(uint32_t region);
uint32_t UiChSelectorBackground(const uint8_t record[132]);

// ---- seams ------------------------------------------------------------------------------------
// The screen's requests to the authentication server (defaults: the network client's)
// and its children: the selector (UiChSelectorProc), the delete and rename dialogs and
// the purchase box. The dialogs' defaults record what reaches them (UiChSelectSeamLog)
// and notify only when a test makes them. UiChSelectSeamSelectorProc is a recording
// selector for the screen's own tests: it keeps the names it is given, logs each message
// and answers message 73 with the index of the name it was last told to select (-1 when
// none).
struct UiChSelectSeams {
    void (*playCharacter)(const char16_t* name);
    void (*deleteCharacter)(const char16_t* name);
    void (*territoryRequest)();
    void (*cancelRequests)(uint16_t requestClass);
    FrameProc selectorProc;
    FrameProc deleteDlgProc;
    FrameProc renamePaidDlgProc;
    FrameProc renameRequiredDlgProc;
    FrameProc purchaseProc;
    uint32_t infoArtFile; // the information panel's background art; 0: none drawn
};
UiChSelectSeams* UiChSelectGetSeams();
int32_t UiChSelectSeamSelectorProc(const FrameMsgHdr* hdr, void* msg, void* result);
void UiChSelectSeamsReset();
// One line per call or message that reached a seam, as "selector 72 Aldra\n".
const char* UiChSelectSeamLog();
void UiChSelectSeamLogClear();
