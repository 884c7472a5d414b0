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
