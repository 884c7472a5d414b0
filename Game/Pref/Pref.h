// Pref: the player's settings ("prefs") and the store that holds them.
//
// Five kinds of prefs (enums, flags, strings, values, window records) plus the key
// binding table. Constant definition tables fix for every pref its key name, its blob
// id, where it is stored (account blob, character blob or the local prefs file) and
// the rules for its values; the store keeps the current values, announces changes to
// the frames, and writes a location back after a delay that depends on how volatile
// the change was. Guarantees: every stored value passed its clamp rule; a location
// with unsaved changes is written no later than the deadline its first change set;
// nothing is marked dirty or written while an event record is replayed.
#pragma once

#include "Engine/Event/Event.h" // KEYS: one key binding per key code

#include <cstdint>

struct FramePosition;
template <class T>
class TArray;

enum : unsigned {
    PREF_LOCATION_ACCT = 0,
    PREF_LOCATION_CHAR = 1,
    PREF_LOCATION_LOCAL = 2,
    PREF_LOCATION_COUNT = 3,
};

enum : unsigned {
    PREF_ENUMS = 8,
    PREF_FLAGS = 94,
    PREF_STRINGS = 3,
    PREF_VALUES = 41,
    PREF_WINDOWS = 102,
    PREF_STRING_CHARS = 256,
};

// Prefs that the program names in code.
enum : unsigned {
    PREF_ENUM_REFLECTIONS = 2,
    PREF_ENUM_SHADOW_QUALITY = 4,
    PREF_ENUM_TERRAIN_QUALITY = 5,
    PREF_ENUM_FPS_LIMIT = 7,
    PREF_FLAG_CHAT_FILTER_A = 2, // with B: the chat filter level
    PREF_FLAG_CHAT_FILTER_B = 3,
    PREF_FLAG_POST_PROCESS = 44,
    PREF_VALUE_AUTO_TOURN_PARTY_SORT = 0,
    PREF_VALUE_LANGUAGE = 10,
    PREF_VALUE_LANGUAGE_AUDIO = 11,
    PREF_VALUE_SKILL_LIST_FILTER_RARITY = 16,
    PREF_VALUE_SKILL_LIST_SORT_METHOD = 17,
    PREF_VALUE_SKILL_LIST_VIEW_MODE = 18,
    PREF_VALUE_TEXTURE_LOD = 22,
    PREF_VALUE_VOL_MUSIC = 27,
    PREF_VALUE_CLOCK_MODE = 40,
    PREF_WINDOW_LOCAL_ONLY = 70, // lasts while the program runs
};

// UI messages broadcast to the frames; payload two 32-bit words (the window message:
// pref, then a pointer-sized pointer to the stored record).
enum : uint32_t {
    UI_MSG_PREF_ENUM = 0x1000013e,
    UI_MSG_PREF_FLAG = 0x1000013f,
    UI_MSG_PREF_VALUE = 0x10000140,
    UI_MSG_PREF_WINDOW = 0x10000141,
};

struct PrefWindow;

struct PrefUiMsg {
    uint32_t pref;
    uint32_t value;
};
struct PrefUiWindowMsg {
    uint32_t pref;
    const PrefWindow* window;
};

// Procedures named by the definition tables.
typedef const char16_t* (*PrefStringFilterProc)(const char16_t* input, unsigned capacity, void* scratch512);
typedef uint32_t (*PrefClampProc)(unsigned pref, uint32_t value);
struct PrefMapping {
    uint32_t internalValue;
    uint32_t storedValue;
};
// The value pref's mapping table and its length (null when there is none).
typedef const PrefMapping* (*PrefMappingProc)(unsigned pref, unsigned* count);

// Definition records.
struct PrefEnumInfo {
    const char16_t* keyName;
    uint32_t valueCount;
    const int32_t* values;
    uint32_t id;
    uint32_t location;
};
struct PrefFlagInfo {
    const char16_t* keyName; // null for account and character flags
    uint32_t id;
    uint32_t location;
};
enum : uint32_t { PREF_STRING_CASE_SENSITIVE = 1 };
struct PrefStringInfo {
    const char16_t* keyName;
    uint32_t flags;
    PrefStringFilterProc filterProc;
    uint32_t id;
    uint32_t location;
};
enum : uint32_t { PREF_VALUE_STRICT = 1 }; // callers pass values already in range
struct PrefValueInfo {
    const char16_t* keyName;
    uint32_t flags;
    uint32_t id;
    uint32_t location;
    PrefClampProc clampProc;
    PrefMappingProc getMappingProc;
};
enum : uint32_t { PREF_WINDOW_VISIBLE_BY_DEFAULT = 1 };
struct PrefWindowInfo {
    uint32_t reserved; // always 0
    uint32_t id;
    uint32_t location;
    uint32_t flags;
};

// A window record: flags, then the rectangle with bottom before right and top.
// Flag bit 0 visible; bits 1 to 5 the frame's anchor flags 0x1, 0x2, 0x10, 0x8, 0x4.
struct PrefWindow {
    uint32_t flags;
    float left;
    float bottom;
    float right;
    float top;
};
static_assert(sizeof(PrefWindow) == 20, "PrefWindow keeps its five words");

// Recommended graphics settings.
struct PrefGraphicsDefaults {
    uint32_t postProcessCapable;
    uint32_t reflections;
    uint32_t terrainQuality;
    uint32_t shadowQuality;
    uint32_t postProcess;
    uint32_t textureDetail;
};

// ---- definitions -------------------------------------------------------------------------
const PrefEnumInfo& PrefGetEnumInfo(unsigned pref);
const PrefFlagInfo& PrefGetFlagInfo(unsigned pref);
const PrefStringInfo& PrefGetStringInfo(unsigned pref);
const PrefValueInfo& PrefGetValueInfo(unsigned pref);
const PrefWindowInfo& PrefGetWindowInfo(unsigned pref);
// By id, a linear search in table order; index = the count when absent.
bool PrefFindFlagInfo(uint32_t id, unsigned* index, PrefFlagInfo* info);
bool PrefFindValueInfo(uint32_t id, unsigned* index, PrefValueInfo* info);
bool PrefFindWindowInfo(uint32_t id, unsigned* index, PrefWindowInfo* info);
// The first row of the location from *index on; false with *index at the count.
bool PrefNextEnumInfo(unsigned location, unsigned* index, PrefEnumInfo* info);
bool PrefNextFlagInfo(unsigned location, unsigned* index, PrefFlagInfo* info);
bool PrefNextStringInfo(unsigned location, unsigned* index, PrefStringInfo* info);
bool PrefNextValueInfo(unsigned location, unsigned* index, PrefValueInfo* info);
bool PrefNextWindowInfo(unsigned location, unsigned* index, PrefWindowInfo* info);
// The default key bindings, KEYS entries.
const uint32_t* ConstKeyGetDefaultBindings();

// Clamp procedures.
uint32_t PrefClampValue(unsigned pref, uint32_t value); // out of range: the minimum
uint32_t PrefClampLanguage(unsigned pref, uint32_t value);
uint32_t PrefClampLanguageAudio(unsigned pref, uint32_t value);

// Defaults (announce what changes, mark nothing dirty).
void PrefSetAccountDefaults();
void PrefSetCharacterDefaults();
void PrefSetLocalDefaults();
// fromDevice: the current device's metrics; else the default adapter's caps.
void PrefGetGraphicsDefaults(bool fromDevice, PrefGraphicsDefaults* out);

// The user interface's mapping procedure of the mapped value prefs, registered at
// start-up (the store is below the user interface).
void PrefRegisterUiMappingProc(PrefMappingProc proc);

// ---- store -------------------------------------------------------------------------------
void PrefInitialize();
// True between PrefInitialize and the preferences' shutdown; callers that may run
// without preferences (test programs of lower modules) ask before reading one.
bool PrefIsInitialized();
void PrefResetAccountChar();

unsigned PrefGetEnumIndex(unsigned pref);
int32_t PrefGetEnum(unsigned pref);
void PrefSetEnum(unsigned pref, int32_t value);
uint32_t PrefGetFlag(unsigned pref);
void PrefSetFlag(unsigned pref, uint32_t value);
uint32_t PrefGetValue(unsigned pref);
void PrefSetValue(unsigned pref, uint32_t value);
const char16_t* PrefGetString(unsigned pref);
void PrefSetString(unsigned pref, const char16_t* string);
void PrefGetWindow(unsigned pref, PrefWindow* window);
void PrefSetWindow(unsigned pref, const PrefWindow* window);
uint32_t PrefGetWindowVisible(unsigned pref);
void PrefSetWindowVisible(unsigned pref, uint32_t visible);
bool PrefIsWindowDefault(unsigned pref);
void PrefResetWindow(unsigned pref);
void PrefGetWindowMerged(unsigned pref, const FramePosition* position, PrefWindow* window);
void PrefWindowToPosition(const PrefWindow* window, FramePosition* position);
bool PrefWindowEqual(const PrefWindow* a, const PrefWindow* b);
const uint32_t* PrefGetKeyBindings();
int PrefSetKeyBindings(unsigned count, const uint32_t* table);
unsigned PrefGetChatFilterLevel();
void PrefSetChatFilterLevel(unsigned level);
void PrefFlushLocal();

// For the blob and file code and the defaults: touch nothing but what they say.
void PrefStoreEnumIndex(unsigned pref, unsigned index, bool mark);
void PrefStoreEnum(unsigned pref, int32_t value, bool mark);
void PrefStoreFlag(unsigned pref, uint32_t value, bool mark);
void PrefStoreString(unsigned pref, const char16_t* string, bool mark);
void PrefStoreValue(unsigned pref, uint32_t value, bool mark);
void PrefSetStoredValue(unsigned pref, uint32_t stored, bool mark);
uint32_t PrefGetStoredValue(unsigned pref);
void PrefSetValueFirstMapped(unsigned pref, bool mark);
void PrefStoreWindow(unsigned pref, const PrefWindow* window, bool mark);
void PrefSetWindowDefault(unsigned pref, bool mark);
void PrefResetWindows();
void PrefStoreKeyBindings(unsigned count, const uint32_t* table, bool mark);
void PrefMarkDirty(unsigned location, unsigned volatility);
void PrefFlushTimer(unsigned location);

// The mapping array: {id, stored value} pairs sorted by id (tests and the blob code).
unsigned PrefGetMappingCount();
const PrefMapping* PrefGetMappingPairs(); // internalValue holds the id here
// Whether a location has unsaved changes.
bool PrefIsDirty(unsigned location);

// ---- stored forms ------------------------------------------------------------------------
// The account blob (kept by the authentication server), the character blob (kept by
// the game server) and the local prefs file (archive file id 3).
enum : unsigned {
    PREF_BLOB_VERSION_ACCT = 8,
    PREF_BLOB_VERSION_CHAR = 5,
    PREF_BLOB_ACCT_MAX_BYTES = 2048,
    PREF_BLOB_CHAR_MAX_BYTES = 256,
    PREF_LOCAL_FILE_ID = 3,
};

// Builds the location's blob and hands it to its carrier (GcStoreAuthData for the
// account, CharCliPrefStore for the character); false when the carrier could not take
// it yet (the account's previous blob is still being stored).
bool PrefPackBlob(unsigned location);
// Builds the location's blob into *blob without sending it; false for a location
// that has none.
bool PrefBuildBlob(unsigned location, TArray<uint8_t>* blob);
// A blob received from a server: applies it to the prefs of its location, upgrading
// old versions; true when every section was read (blobs too short, too new or not
// upgradable change nothing and give false).
bool PrefLoadBlob(unsigned location, unsigned bytes, const void* data);
// After a login: the account blob, then the key bindings go to the frames.
void PrefLoadAccount(unsigned bytes, const void* data);
// The character's blob; window 93 is hidden first.
void PrefLoadCharacter(unsigned bytes, const void* data);
// Upgrade runners: *out receives the blob of the version returned (the target when
// the upgrade succeeded); 0 and an empty *out for a blob without a version.
unsigned PrefUpgradeAccount(unsigned bytes, const void* data, TArray<uint8_t>* out);
unsigned PrefUpgradeCharacter(unsigned bytes, const void* data, TArray<uint8_t>* out);
// Writes the local prefs file ("Failed to write preferences file to archive." when
// it cannot).
void PrefWriteLocal();
// Reads the local prefs file over the current values (the last step of
// PrefInitialize unless "prefresetlocal" is given).
void PrefReadLocal();
// The default of an enum (recommended graphics settings included).
int32_t PrefGetEnumDefault(unsigned pref);

// The writer calls made (the first 64 since the last reset), for tests of the flush
// timing.
enum : uint32_t { PREF_WRITER_PACK_BLOB = 0, PREF_WRITER_WRITE_LOCAL = 1, PREF_WRITER_READ_LOCAL = 2 };
struct PrefWriterCall {
    uint32_t kind;
    uint32_t location; // PrefPackBlob's
    uint32_t timeMs;   // TimeGetMs at the call
};
void PrefRecordWriterCall(uint32_t kind, uint32_t location);
unsigned PrefGetWriterCalls(const PrefWriterCall** calls);
void PrefResetWriterCalls();

// Tests: forgets every value and the initialisation (no timers may be pending).
void PrefResetForTests();
