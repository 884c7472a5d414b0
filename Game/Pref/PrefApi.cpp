// PrefApi: the preference store.
//
// One store per process holds the current value of every pref, applies the setters,
// announces changes to the frames and decides when each location is written back:
// the first unsaved change of a location sets a deadline (3 s for values, 30 s for
// window records); later changes may bring the deadline forward but never push it
// back, whatever their kind. Nothing is marked dirty or written while an event record
// is replayed. All calls run on the game thread of the interactive context.
#include "Game/Pref/Pref.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/RtlMath.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Time.h"
#include "Engine/Event/Event.h"
#include "Engine/Frame/Frame.h"
#include "Game/Net/Cli/GcCli.h"
#include "Game/Param/Param.h"

namespace {

#define arrsize(a) (sizeof(a) / sizeof((a)[0]))

// Milliseconds to wait, indexed by the volatility argument of PrefMarkDirty, which rejects an
// index past the end. A new kind of change needs its delay added here.
constexpr uint32_t s_delay[] = {3000, 30000}; // by volatility: values, windows
constexpr unsigned PREF_VOLATILITY_WINDOW = 1;

// PrefInitialize sets this and PrefResetForTests clears it. The Store functions do not test it;
// most Set and Get functions do, through CheckInit.
bool s_initialized;
// Holds the position in the pref's value list, not the value; PrefGetEnum turns it back through
// the definition row.
uint32_t s_enumIndex[PREF_ENUMS];
uint32_t s_flags[PREF_FLAGS];
uint32_t s_keys[KEYS];
char16_t s_strings[PREF_STRINGS][PREF_STRING_CHARS];
uint32_t s_values[PREF_VALUES];
PrefWindow s_windows[PREF_WINDOWS];

// {id, stored value} pairs of the mapped value prefs whose stored form differs from
// their internal value, sorted by id. At most one pair per value pref.
struct MappingPair {
    // The id from the definition row, not the pref index: SkillListSortMethod is row 17, but its
    // pair carries 25.
    uint32_t id;
    uint32_t stored;
};
MappingPair s_mapping[PREF_VALUES];
unsigned s_mappingCount;

// A dirty location has its flush timer set: the bit goes with the timer.
uint32_t s_dirtyFlags;
// When the first unsaved change came. A value change that follows a window change counts its 3 s
// from here, not from itself.
uint32_t s_firstChange[PREF_LOCATION_COUNT];
// When the flush timer of a dirty location fires; the deadline a later change may
// bring forward but never push back.
uint32_t s_deadline[PREF_LOCATION_COUNT];

// The message struct lives on the stack, so a handler that needs it after the broadcast has to
// copy it.
void SendMsg(uint32_t id, uint32_t pref, uint32_t value) {
    PrefUiMsg msg = {pref, value};
    FrameBroadcastMessage(id, &msg, 0);
}

void SendWindowMsg(unsigned pref) {
    // Passes a pointer to the live record, so later changes of the window show through it.
    PrefUiWindowMsg msg = {pref, &s_windows[pref]};
    FrameBroadcastMessage(UI_MSG_PREF_WINDOW, &msg, 0);
}

void DefaultWindow(unsigned pref, PrefWindow* window) {
    *window = PrefWindow{};
    // Bit 0 is visibility and bit 1 is the FRAME_ANCHOR_FORM bit of s_anchorBits. A default record
    // therefore has a zero rectangle and flags 3 when visible, 2 when hidden.
    window->flags = (PrefGetWindowInfo(pref).flags & PREF_WINDOW_VISIBLE_BY_DEFAULT) ? 3u : 2u;
}

void TimerHandler(EventDispatch*, const void* data) {
    EventTimerData timer;
    // Copied out instead of cast, so nothing is assumed about the alignment of the event data. The
    // argument is the location that PrefMarkDirty gave to EventTimerAdd.
    MemCopy(&timer, data, sizeof(timer));
    PrefFlushTimer((unsigned)timer.argument);
}

// Drops the dirty state but leaves a running timer alone. A caller other than the timer's own path
// must remove the timer too, as PrefResetAccountChar does.
void ClearLocation(unsigned location, uint32_t now) {
    ASSERTMSG(location < arrsize(s_deadline), "location < arrsize(s_deadline)");
    s_firstChange[location] = now;
    s_deadline[location] = now;
    s_dirtyFlags &= ~(1u << location);
}

bool StringsEqual(unsigned pref, const char16_t* a, const char16_t* b) {
    const bool caseSensitive = PrefGetStringInfo(pref).flags & PREF_STRING_CASE_SENSITIVE;
    // The characters a slot can hold beside its terminator. Text beyond that could not be stored,
    // so a difference there does not count as a change.
    const unsigned limit = PREF_STRING_CHARS - 1;
    return (caseSensitive ? StrCmp(a, b, limit) : StrCmpI(a, b, limit)) == 0;
}

// The stored string after the pref's filter; false when it did not change.
bool StoreString(unsigned pref, const char16_t* string) {
    const PrefStringInfo& info = PrefGetStringInfo(pref);
    // The filter may return a pointer into this buffer, so its result has to be copied before the
    // function returns. The filter is told the character limit but not this size, so it must stay
    // within 512 bytes.
    uint8_t scratch[512];
    if (info.filterProc)
        string = info.filterProc(string, PREF_STRING_CHARS, scratch);
    // Compared after the filter because the slot holds filtered text. For a pref without
    // PREF_STRING_CASE_SENSITIVE, a change of case alone is not stored.
    if (StringsEqual(pref, s_strings[pref], string))
        return false;
    StrCopy(s_strings[pref], string, PREF_STRING_CHARS);
    return true;
}

// Binary search for the first pair whose id is not below the given one. When nothing matches, the
// result is the place to insert: with ids 24, 25 and 27, looking for 26 gives index 2 and found
// false.
unsigned MappingFind(uint32_t id, bool* found) {
    unsigned lo = 0, hi = s_mappingCount;
    while (lo < hi) {
        unsigned mid = (lo + hi) / 2;
        if (s_mapping[mid].id < id)
            lo = mid + 1;
        else
            hi = mid;
    }
    *found = lo < s_mappingCount && s_mapping[lo].id == id;
    return lo;
}

// Callers test the count, not the pointer: a missing procedure and a null table both leave it at
// 0, so their loops run zero times.
const PrefMapping* MappingTable(const PrefValueInfo& info, unsigned pref, unsigned* count) {
    ASSERTMSG(info.getMappingProc, "info.getMappingProc");
    *count = 0;
    if (!info.getMappingProc)
        return nullptr;
    const PrefMapping* table = info.getMappingProc(pref, count);
    ASSERTMSG(table, "mappingPtr");
    ASSERTMSG(*count, "tableSize");
    if (!table)
        *count = 0;
    return table;
}

// Keeps s_mapping in step with a new internal value. Pairs exist just for differing forms, which
// lets PrefGetStoredValue read a missing pair as "both are the same".
void MappingUpdate(unsigned pref, const PrefValueInfo& info, uint32_t value) {
    unsigned count;
    const PrefMapping* table = MappingTable(info, pref, &count);
    uint32_t stored = 0;
    unsigned i = 0;
    for (; i < count; ++i) {
        if (table[i].internalValue == value) {
            stored = table[i].storedValue;
            break;
        }
    }
    ASSERTMSG(i < count, "mappingPtr != mappingTerm");
    bool found;
    unsigned at = MappingFind(info.id, &found);
    // With a table pair of internal 2 and stored 7, setting 2 leaves {id, 7} in the list. If the
    // next value's stored form equals it, that pair is taken out again.
    if (stored != value) {
        if (found) {
            s_mapping[at].stored = stored;
        } else if (s_mappingCount < arrsize(s_mapping)) {
            // Moves pairs from the end so none is overwritten before it has been copied. Inserting
            // at the index from MappingFind keeps the ids sorted, which its search depends on.
            for (unsigned j = s_mappingCount; j > at; --j)
                s_mapping[j] = s_mapping[j - 1];
            s_mapping[at] = {info.id, stored};
            ++s_mappingCount;
        }
    } else if (found) {
        // Closes the gap from the front; the leftover last pair falls outside the reduced count.
        for (unsigned j = at; j + 1 < s_mappingCount; ++j)
            s_mapping[j] = s_mapping[j + 1];
        --s_mappingCount;
    }
}

bool CheckInit() {
    ASSERTMSG(s_initialized, "s_initialized");
    return s_initialized;
}

} // namespace

// ---- lifecycle -----------------------------------------------------------------------------

bool PrefIsInitialized() {
    return s_initialized;
}

void PrefInitialize() {
    if (s_initialized)
        return;
    // Set before the defaults are stored, because those calls broadcast: a PrefGetValue made in
    // answer would otherwise assert and return 0.
    s_initialized = true;
    const uint32_t now = TimeGetMs();
    for (unsigned location = 0; location < PREF_LOCATION_COUNT; ++location)
        ClearLocation(location, now);
    // Defaults go in first and the local prefs are read last, so what was read replaces the
    // default. The defaults are stored unmarked, so they cause no write by themselves.
    PrefResetWindows();
    PrefSetAccountDefaults();
    PrefSetCharacterDefaults();
    PrefSetLocalDefaults();
    if (!ParamGetFlag(PARAM_FLAG_PREFRESETLOCAL))
        PrefReadLocal();
}

void PrefResetAccountChar() {
    if (!CheckInit())
        return;
    const uint32_t now = TimeGetMs();
    // Relies on the account and character locations being neighbours in this order. Unsaved
    // changes of both are dropped, not written, and the timer goes with the dirty bit so that
    // PrefFlushTimer does not fire for a location with nothing to save.
    for (unsigned location = PREF_LOCATION_ACCT; location <= PREF_LOCATION_CHAR; ++location) {
        ClearLocation(location, now);
        EventTimerRemove(TimerHandler, location);
    }
    PrefResetWindows();
    PrefSetAccountDefaults();
    PrefSetCharacterDefaults();
}

// ---- enums -----------------------------------------------------------------------------------

unsigned PrefGetEnumIndex(unsigned pref) {
    ASSERTMSG(pref < PREF_ENUMS, "pref < PREF_ENUMS");
    return pref < PREF_ENUMS ? s_enumIndex[pref] : 0;
}

int32_t PrefGetEnum(unsigned pref) {
    if (!CheckInit())
        return 0;
    const PrefEnumInfo& info = PrefGetEnumInfo(pref);
    // For an index out of range PrefGetEnumInfo falls back to row 0, so the stored index is taken
    // from row 0 too; mixing rows could index past the end of the value list.
    return info.values[s_enumIndex[pref < PREF_ENUMS ? pref : 0]];
}

// A value that is not in the list maps to index 0, the first listed value. For UiScale, whose list
// starts at -1, setting 5 therefore selects -1.
static unsigned EnumIndexOf(const PrefEnumInfo& info, int32_t value) {
    ASSERTMSG(info.valueCount, "tableCount");
    for (unsigned i = 0; i < info.valueCount; ++i)
        if (info.values[i] == value)
            return i;
    return 0;
}

void PrefSetEnum(unsigned pref, int32_t value) {
    if (!CheckInit())
        return;
    const PrefEnumInfo& info = PrefGetEnumInfo(pref);
    if (pref >= PREF_ENUMS)
        return;
    const unsigned index = EnumIndexOf(info, value);
    if (index == s_enumIndex[pref])
        return;
    s_enumIndex[pref] = index;
    PrefMarkDirty(info.location, 0);
    // The message carries the index in the value list, not the enum value.
    SendMsg(UI_MSG_PREF_ENUM, pref, index);
}

void PrefStoreEnumIndex(unsigned pref, unsigned index, bool mark) {
    const PrefEnumInfo& info = PrefGetEnumInfo(pref);
    ASSERTMSG(index < info.valueCount, "index < info.valueCount");
    // Unlike an unknown value, which becomes the first one, an index past the list is ignored and
    // the current choice stays.
    if (pref >= PREF_ENUMS || index >= info.valueCount || index == s_enumIndex[pref])
        return;
    s_enumIndex[pref] = index;
    if (mark)
        PrefMarkDirty(info.location, 0);
    SendMsg(UI_MSG_PREF_ENUM, pref, index);
}

void PrefStoreEnum(unsigned pref, int32_t value, bool mark) {
    PrefStoreEnumIndex(pref, EnumIndexOf(PrefGetEnumInfo(pref), value), mark);
}

// ---- flags -----------------------------------------------------------------------------------

uint32_t PrefGetFlag(unsigned pref) {
    if (!CheckInit())
        return 0;
    ASSERTMSG(pref < PREF_FLAGS, "pref < PREF_FLAGS");
    return pref < PREF_FLAGS ? s_flags[pref] : 0;
}

void PrefSetFlag(unsigned pref, uint32_t value) {
    if (!CheckInit())
        return;
    PrefStoreFlag(pref, value, true);
}

void PrefStoreFlag(unsigned pref, uint32_t value, bool mark) {
    ASSERTMSG(pref < arrsize(s_flags), "pref < arrsize(s_flags)");
    if (pref >= PREF_FLAGS)
        return;
    // Only the truth value counts: a set flag keeps the value it was set with.
    if ((s_flags[pref] != 0) == (value != 0))
        return;
    s_flags[pref] = value;
    if (mark)
        PrefMarkDirty(PrefGetFlagInfo(pref).location, 0);
    // Sent for unmarked changes as well, so frames also follow defaults as they are applied.
    SendMsg(UI_MSG_PREF_FLAG, pref, value);
}

// ---- values ----------------------------------------------------------------------------------

uint32_t PrefGetValue(unsigned pref) {
    ASSERTMSG(pref < PREF_VALUES, "pref < PREF_VALUES");
    if (!CheckInit() || pref >= PREF_VALUES)
        return 0;
    return s_values[pref];
}

void PrefSetValue(unsigned pref, uint32_t value) {
    if (!CheckInit())
        return;
    const PrefValueInfo& info = PrefGetValueInfo(pref);
    if (pref >= PREF_VALUES)
        return;
    if (info.flags & PREF_VALUE_STRICT) {
        ASSERTMSG(info.clampProc, "info.clampProc");
        const uint32_t clientValue = value;
        const uint32_t clampedValue = info.clampProc ? info.clampProc(pref, value) : value;
        // The range check reports a bad value from the client, but the call still goes on and
        // stores the clamped result.
        if (clampedValue != clientValue) {
            LogMsg(LOG_ERROR, u"Pref: Client value out of range (pref: %u, value: %u, clamped: %u)", pref, clientValue,
                   clampedValue);
            ASSERTMSG(clampedValue == clientValue, "clampedValue == clientValue");
        }
    }
    PrefStoreValue(pref, value, true);
    // PrefStoreValue sends no message, so it is sent here, even when the value did not change. It
    // reads the store again because clamping may have altered the argument.
    SendMsg(UI_MSG_PREF_VALUE, pref, s_values[pref]);
}

void PrefStoreValue(unsigned pref, uint32_t value, bool mark) {
    const PrefValueInfo& info = PrefGetValueInfo(pref);
    if (pref >= PREF_VALUES)
        return;
    // Clamping comes before the comparison and the mapping, so both work on the value that is
    // kept. Setting CameraFov to 120 while it holds 50 clamps to 50 and changes nothing.
    if (info.clampProc)
        value = info.clampProc(pref, value);
    if (value == s_values[pref])
        return;
    s_values[pref] = value;
    if (info.getMappingProc)
        MappingUpdate(pref, info, value);
    if (mark)
        PrefMarkDirty(info.location, 0);
}

uint32_t PrefGetStoredValue(unsigned pref) {
    const PrefValueInfo& info = PrefGetValueInfo(pref);
    if (pref >= PREF_VALUES)
        return 0;
    if (info.getMappingProc) {
        bool found;
        unsigned at = MappingFind(info.id, &found);
        if (found)
            return s_mapping[at].stored;
    }
    return s_values[pref];
}

void PrefSetStoredValue(unsigned pref, uint32_t stored, bool mark) {
    const PrefValueInfo& info = PrefGetValueInfo(pref);
    if (pref >= PREF_VALUES)
        return;
    uint32_t value = stored;
    // Translates the stored form back. With pairs of stored 10 for internal 1 and stored 20 for
    // internal 2, reading 20 gives 2 and reading 99 gives 1. With an empty table the stored number
    // is used as it is.
    if (info.getMappingProc) {
        unsigned count;
        const PrefMapping* table = MappingTable(info, pref, &count);
        if (count) {
            value = table[0].internalValue; // a stored form no pair knows
            for (unsigned i = 0; i < count; ++i) {
                if (table[i].storedValue == stored) {
                    value = table[i].internalValue;
                    break;
                }
            }
        }
    }
    PrefStoreValue(pref, value, mark);
}

void PrefSetValueFirstMapped(unsigned pref, bool mark) {
    unsigned count;
    const PrefMapping* table = MappingTable(PrefGetValueInfo(pref), pref, &count);
    if (count)
        PrefStoreValue(pref, table[0].internalValue, mark);
}

unsigned PrefGetMappingCount() {
    return s_mappingCount;
}

const PrefMapping* PrefGetMappingPairs() {
    // Only the size is checked here, so the field order of the two structs must be kept in step by
    // hand. The result points at the live list, and PrefGetMappingCount tells how much of it is
    // valid.
    static_assert(sizeof(MappingPair) == sizeof(PrefMapping), "pair layout");
    return reinterpret_cast<const PrefMapping*>(s_mapping);
}

// ---- strings ---------------------------------------------------------------------------------

const char16_t* PrefGetString(unsigned pref) {
    ASSERTMSG(pref < PREF_STRINGS, "pref < PREF_STRINGS");
    if (!CheckInit() || pref >= PREF_STRINGS)
        return nullptr;
    // Points into the store, so the text changes under the caller at the next set of this pref.
    return s_strings[pref];
}

void PrefSetString(unsigned pref, const char16_t* string) {
    if (!CheckInit())
        return;
    ASSERTMSG(string, "string");
    PrefStoreString(pref, string, true);
}

void PrefStoreString(unsigned pref, const char16_t* string, bool mark) {
    const PrefStringInfo& info = PrefGetStringInfo(pref);
    if (pref >= PREF_STRINGS || !string)
        return;
    // A string change marks the location but is not broadcast, unlike a flag or window change.
    if (StoreString(pref, string) && mark)
        PrefMarkDirty(info.location, 0);
}

// ---- windows ---------------------------------------------------------------------------------

bool PrefWindowEqual(const PrefWindow* a, const PrefWindow* b) {
    // Edges are compared as whole numbers, so moving one from 10.2 to 10.4 is no change and starts
    // no write. The stored record stays at 10.2, so slow drift still counts once it rounds
    // differently.
    return a->flags == b->flags && MathRoundToInt(a->left) == MathRoundToInt(b->left) &&
           MathRoundToInt(a->bottom) == MathRoundToInt(b->bottom) &&
           MathRoundToInt(a->right) == MathRoundToInt(b->right) && MathRoundToInt(a->top) == MathRoundToInt(b->top);
}

void PrefGetWindow(unsigned pref, PrefWindow* window) {
    if (!CheckInit())
        return;
    ASSERTMSG(pref < PREF_WINDOWS, "pref < PREF_WINDOWS");
    if (pref < PREF_WINDOWS)
        *window = s_windows[pref];
}

void PrefSetWindow(unsigned pref, const PrefWindow* window) {
    if (!CheckInit())
        return;
    PrefStoreWindow(pref, window, true);
}

void PrefStoreWindow(unsigned pref, const PrefWindow* window, bool mark) {
    ASSERTMSG(pref < arrsize(s_windows), "pref < arrsize(s_windows)");
    if (pref >= PREF_WINDOWS)
        return;
    if (PrefWindowEqual(&s_windows[pref], window))
        return;
    s_windows[pref] = *window;
    if (mark)
        PrefMarkDirty(PrefGetWindowInfo(pref).location, PREF_VOLATILITY_WINDOW);
    SendWindowMsg(pref);
}

uint32_t PrefGetWindowVisible(unsigned pref) {
    if (!CheckInit())
        return 0;
    ASSERTMSG(pref < PREF_WINDOWS, "pref < PREF_WINDOWS");
    return pref < PREF_WINDOWS ? (s_windows[pref].flags & 1) : 0;
}

void PrefSetWindowVisible(unsigned pref, uint32_t visible) {
    ASSERTMSG(pref < PREF_WINDOWS, "pref < PREF_WINDOWS");
    if (pref >= PREF_WINDOWS)
        return;
    if ((s_windows[pref].flags & 1) == (visible != 0 ? 1u : 0u))
        return;
    // The test above has shown that bit 0 differs, so flipping it gives the wanted state and
    // leaves the anchor bits alone.
    s_windows[pref].flags ^= 1;
    PrefMarkDirty(PrefGetWindowInfo(pref).location, PREF_VOLATILITY_WINDOW);
    SendWindowMsg(pref);
}

bool PrefIsWindowDefault(unsigned pref) {
    if (!CheckInit() || pref >= PREF_WINDOWS)
        return false;
    PrefWindow def;
    DefaultWindow(pref, &def);
    return PrefWindowEqual(&s_windows[pref], &def);
}

void PrefResetWindow(unsigned pref) {
    if (!CheckInit())
        return;
    PrefSetWindowDefault(pref, true);
}

void PrefSetWindowDefault(unsigned pref, bool mark) {
    PrefWindow def;
    DefaultWindow(pref, &def);
    PrefStoreWindow(pref, &def, mark);
}

void PrefResetWindows() {
    // Writes the records directly, with no message and no dirty mark, unlike PrefSetWindowDefault.
    for (unsigned pref = 0; pref < PREF_WINDOWS; ++pref)
        DefaultWindow(pref, &s_windows[pref]);
}

// Anchor flags of a frame position and the window record's bits 1 to 5.
static const struct {
    uint32_t anchor;
    uint32_t bit;
} s_anchorBits[] = {
    {FRAME_ANCHOR_FORM, 1u << 1},  {FRAME_ANCHOR_LEFT, 1u << 2},   {FRAME_ANCHOR_TOP, 1u << 3},
    {FRAME_ANCHOR_RIGHT, 1u << 4}, {FRAME_ANCHOR_BOTTOM, 1u << 5},
};
// Bits 1 to 5, the union of the table's bits (2 + 4 + 8 + 16 + 32 = 62). A new row above has to be
// added to this mask as well.
constexpr uint32_t PREF_WINDOW_ANCHOR_BITS = 0x3Eu;

void PrefGetWindowMerged(unsigned pref, const FramePosition* position, PrefWindow* window) {
    ASSERTMSG(window, "window");
    if (!window)
        return;
    PrefGetWindow(pref, window);
    // Old anchors are cleared first, or they would mix with those of the position. Stored flags
    // 0x03 with a left and top anchored position give 0x01, then 0x0D.
    uint32_t flags = window->flags & ~PREF_WINDOW_ANCHOR_BITS;
    for (const auto& map : s_anchorBits)
        if (position->anchorFlags & map.anchor)
            flags |= map.bit;
    window->flags = flags;
    window->left = position->left;
    window->top = position->top;
    window->right = position->right;
    window->bottom = position->bottom;
}

// The reverse of the merge: flags 0x0D give the left and top anchors. The visibility bit has no
// place in a position and is left behind.
void PrefWindowToPosition(const PrefWindow* window, FramePosition* position) {
    ASSERTMSG(position, "position");
    if (!position)
        return;
    *position = FramePosition{};
    for (const auto& map : s_anchorBits)
        if (window->flags & map.bit)
            position->anchorFlags |= map.anchor;
    position->left = window->left;
    position->top = window->top;
    position->right = window->right;
    position->bottom = window->bottom;
}

// ---- key bindings ----------------------------------------------------------------------------

const uint32_t* PrefGetKeyBindings() {
    if (!CheckInit())
        return nullptr;
    return s_keys;
}

int PrefSetKeyBindings(unsigned count, const uint32_t* table) {
    if (!CheckInit())
        return 0;
    ASSERTMSG(count == KEYS, "count == KEYS");
    if (count != KEYS || !table)
        return 0;
    // An unchanged table returns 0 without touching the frame's remap table; otherwise the result
    // is that of FrameSetKeyRemapTable.
    if (MemCmp(s_keys, table, sizeof(s_keys)) == 0)
        return 0;
    MemCopy(s_keys, table, sizeof(s_keys));
    PrefMarkDirty(PREF_LOCATION_ACCT, 0);
    return FrameSetKeyRemapTable(KEYS, s_keys);
}

void PrefStoreKeyBindings(unsigned count, const uint32_t* table, bool mark) {
    ASSERTMSG(count == KEYS, "count == KEYS");
    if (count != KEYS || !table)
        return;
    if (MemCmp(s_keys, table, sizeof(s_keys)) == 0)
        return;
    MemCopy(s_keys, table, sizeof(s_keys));
    if (mark)
        PrefMarkDirty(PREF_LOCATION_ACCT, 0);
    FrameSetKeyRemapTable(KEYS, s_keys);
}

// ---- chat filter -----------------------------------------------------------------------------

unsigned PrefGetChatFilterLevel() {
    if (!CheckInit())
        return 0;
    const int territory = GcGetAccountTerritory();
    // These territories override both flags with level 3, which PrefSetChatFilterLevel does not
    // accept as a setting.
    if (territory == 5 || territory == 6)
        return 3;
    if (s_flags[PREF_FLAG_CHAT_FILTER_A])
        return 2;
    if (s_flags[PREF_FLAG_CHAT_FILTER_B])
        return 0;
    return 1;
}

void PrefSetChatFilterLevel(unsigned level) {
    ASSERTMSG(level <= 2, "level <= 2");
    // The level is spread over two flags: 2 sets A, 0 sets B, and 1 clears both. When both are
    // set, PrefGetChatFilterLevel tests A first and returns 2.
    PrefStoreFlag(PREF_FLAG_CHAT_FILTER_A, level == 2, true);
    PrefStoreFlag(PREF_FLAG_CHAT_FILTER_B, level == 0, true);
}

// ---- writing back ----------------------------------------------------------------------------

void PrefMarkDirty(unsigned location, unsigned volatility) {
    ASSERTMSG(location < PREF_LOCATION_COUNT, "location < PREF_LOCATION_COUNT");
    ASSERTMSG(volatility < arrsize(s_delay), "volatility < arrsize(s_delay)");
    if (location >= PREF_LOCATION_COUNT || volatility >= arrsize(s_delay))
        return;
    if (EventContextIsPlayback())
        return;
    const uint32_t now = TimeGetMs();
    const uint32_t bit = 1u << location;
    const bool wasDirty = s_dirtyFlags & bit;
    if (!wasDirty)
        s_firstChange[location] = now;
    // A value change at 1000 sets the deadline to 4000; another at 2000 has 3000 - 1000 = 2000
    // left, again 4000. A value change 4 s after a window change gives -1000, so 0, and is written
    // at once. The unsigned subtraction stays correct when the millisecond clock wraps.
    int64_t remaining = (int64_t)s_delay[volatility] - (int32_t)(now - s_firstChange[location]);
    if (remaining < 0)
        remaining = 0;
    // The deadline already set is kept as a time: a change of a calmer kind after a
    // busier one never moves it later, and the first change of a location sets it.
    uint32_t delay = (uint32_t)remaining;
    if (wasDirty) {
        const int32_t untilDeadline = (int32_t)(s_deadline[location] - now);
        const uint32_t pending = untilDeadline > 0 ? (uint32_t)untilDeadline : 0;
        if (pending < delay)
            delay = pending;
    }
    // Removed before it is added again, so a location has one timer, which matches its dirty bit
    // and deadline.
    EventTimerRemove(TimerHandler, location);
    EventTimerAdd((float)delay / 1000.0f, TimerHandler, location);
    s_deadline[location] = now + delay;
    s_dirtyFlags |= bit;
}

void PrefFlushTimer(unsigned location) {
    ASSERTMSG(s_dirtyFlags != 0, "s_dirtyFlags != 0");
    if (location >= PREF_LOCATION_COUNT) {
        ASSERTMSG(false, "No valid case for switch variable 'location'");
        return;
    }
    if (!(s_dirtyFlags & (1u << location)))
        return;
    bool handed = true;
    switch (location) {
        case PREF_LOCATION_ACCT:
        case PREF_LOCATION_CHAR:
            handed = PrefPackBlob(location);
            break;
        case PREF_LOCATION_LOCAL:
            PrefWriteLocal();
            break;
    }
    // Cleared before the retry mark below, which would otherwise be wiped out. The retry then
    // counts as a first change and gets a full 3 s.
    ClearLocation(location, TimeGetMs());
    // Changes the carrier could not take yet stay unsaved and are offered again, or they
    // would wait for the next change (and be lost when none came).
    if (!handed)
        PrefMarkDirty(location, 0);
}

void PrefFlushLocal() {
    if (!s_initialized || !(s_dirtyFlags & (1u << PREF_LOCATION_LOCAL)) || EventContextIsPlayback())
        return;
    PrefWriteLocal();
}

bool PrefIsDirty(unsigned location) {
    return location < PREF_LOCATION_COUNT && (s_dirtyFlags & (1u << location));
}

// Puts the store back to its state before PrefInitialize, without messages or writes; the next
// PrefInitialize runs in full.
void PrefResetForTests() {
    s_initialized = false;
    MemZero(s_enumIndex, sizeof(s_enumIndex));
    MemZero(s_flags, sizeof(s_flags));
    MemZero(s_keys, sizeof(s_keys));
    MemZero(s_strings, sizeof(s_strings));
    MemZero(s_values, sizeof(s_values));
    MemZero(s_windows, sizeof(s_windows));
    s_mappingCount = 0;
    s_dirtyFlags = 0;
    for (unsigned location = 0; location < PREF_LOCATION_COUNT; ++location)
        ClearLocation(location, 0);
}
