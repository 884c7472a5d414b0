// PtSearch: the rows of the party search lists: a category (a collapsible section of
// one search type holding the advertised parties of that type, filtered and sorted), the
// party entry (one advertised party, also its own detailed tooltip), and the hero and
// henchman rows.
//
// Guarantees: an advertisement is outside data (the server's message 476, kept by the
// party client). An id the party client does not hold adds nothing (logged); a second
// add of an id already listed is logged and changes nothing; a removal of an id the
// category does not hold answers 0 and keeps the counts. The advertisement's texts are
// read within their fields, whether or not the server ended them. The counts of a
// category always equal what its list holds and shows.
#pragma once

#include <cstdint>

struct FrameMsgHdr;
struct PartySearchEntry;
struct CharCliHeroData;

// ---- an advertisement, as the rows read it ------------------------------------------------------
// The party client keeps message 476's fields as they came; these are their meanings.
struct PtSearchAd {
    uint32_t id;
    uint32_t type;     // 0 to 4: the category
    uint32_t flags;    // bit 0 changes how the description is framed
    uint32_t district; // the district number
    uint32_t language; // the district's language
    uint32_t size;     // the party's size
    uint32_t heroes;   // its heroes
    uint32_t primary, secondary, level;
    uint32_t sequence; // the order of the advertisements
    char16_t text[33]; // the description, ended
    char16_t name[21]; // the advertiser, ended
};
void PtSearchReadAd(const PartySearchEntry* entry, PtSearchAd* ad);
constexpr uint32_t PT_SEARCH_AD_FLAG_ALT = 0x1;

// ---- what the rows read of the game (tests put their own) -------------------------------------
struct PtSearchSources {
    const PartySearchEntry* (*entry)(uint32_t id); // null when none
    uint32_t (*ownId)();                           // the own advertisement, 0 when none
    bool (*invite)(uint32_t id);                   // it asked to join the own party
    bool (*request)(uint32_t id);                  // the own party asked to join it
    int32_t (*district)();
    uint32_t (*districtLanguage)();
    uint32_t (*prefFlag)(unsigned pref);
    void (*setPrefFlag)(unsigned pref, uint32_t value);
    unsigned (*chatFilterLevel)();
    void (*chatFilter)(char16_t* text, unsigned level); // in place
    bool (*altMode)();
    uint32_t (*languageName)(uint32_t language, bool full); // a string id
    const CharCliHeroData* (*heroData)(uint32_t hero);      // null when none
    uint32_t (*heroNameId)(uint32_t hero);                  // 0 for a hero without a row
    const char16_t* (*agentName)(uint32_t agent);           // coded; null when none
};
void PtSearchSetSources(const PtSearchSources* sources); // null: the game's
const PtSearchSources* PtSearchGetSources();

// ---- the category ---------------------------------------------------------------------------------
// createParam: the search type as a value. Messages ({id}: a pointer to the word):
enum : uint32_t {
    PT_SEARCH_CATEGORY_MSG_ADD = 70,          // {id}, then the header's counts
    PT_SEARCH_CATEGORY_MSG_ADD_SILENT = 71,   // {id}
    PT_SEARCH_CATEGORY_MSG_RESET = 72,        // {own id}: every entry rebuilt
    PT_SEARCH_CATEGORY_MSG_SIZES = 73,        // every entry's size text
    PT_SEARCH_CATEGORY_MSG_SORT = 74,         //
    PT_SEARCH_CATEGORY_MSG_COUNT_SHOWN = 75,  // result: uint32_t
    PT_SEARCH_CATEGORY_MSG_REMOVE = 76,       // {id}; result: uint32_t removed
    PT_SEARCH_CATEGORY_MSG_SELECT_FIRST = 77, // result: uint32_t id (0: none shown)
    PT_SEARCH_CATEGORY_MSG_STATE = 78,        // const PtSearchState*
    PT_SEARCH_CATEGORY_MSG_SELECT = 79,       // {id}, 0 clears
    PT_SEARCH_CATEGORY_MSG_REFRESH = 80,      // {bits} to every entry
    PT_SEARCH_CATEGORY_MSG_REFILTER = 81,     //
    PT_SEARCH_CATEGORY_MSG_REFRESH_ONE = 82,  // const PtSearchRefresh*; result: uint32_t found
};
struct PtSearchState {
    uint32_t id;
    uint32_t bits, mask; // the entry's state becomes (state & ~mask) | bits
};
struct PtSearchRefresh {
    uint32_t id, bits;
};
// Notifications to the parent: 6 {id} an entry activated; 7 {id} the selection (0: none).
enum : uint32_t { PT_SEARCH_NOTIFY_ACTIVATED = 6, PT_SEARCH_NOTIFY_SELECTED = 7 };
enum : int32_t { PT_SEARCH_CATEGORY_CHILD_HEADER = 0, PT_SEARCH_CATEGORY_CHILD_LIST = 1 };
constexpr uint32_t PT_SEARCH_PREF_NO_LANGUAGE_FILTER = 43;
constexpr unsigned PT_SEARCH_CATEGORY_PREF_NONE = 94; // a type without a collapse pref
// The collapse pref of a search type (set: collapsed).
unsigned PtSearchCategoryPref(uint32_t type);
int32_t PtSearchPartyCategoryProc(const FrameMsgHdr* hdr, void* msg, void* result);
// Whether the category's filter hides the advertisement.
bool PtSearchIsFiltered(uint32_t id);
// Nonzero when entry A belongs after entry B (frame ids of entries): both relations
// first, then a request only, an invitation only, neither; by sequence within a group;
// equal ones in the order they were made.
int32_t PtSearchCompareEntries(uint32_t entryA, uint32_t entryB);
struct PtSearchCategoryCounts {
    uint32_t total, unfiltered;
};
bool PtSearchCategoryGetCounts(uint32_t frameId, PtSearchCategoryCounts* counts); // false: no category

// ---- the party entry ------------------------------------------------------------------------------
// createParam: a pointer to the search id. Style 0x1000: the tooltip.
enum : uint32_t {
    PT_SEARCH_PARTY_STYLE_TOOLTIP = 0x1000,
    PT_SEARCH_PARTY_MSG_DESELECT = 70,
    PT_SEARCH_PARTY_MSG_SELECT = 71,
    PT_SEARCH_PARTY_MSG_SIZE_TEXT = 72,
    PT_SEARCH_PARTY_MSG_OWN = 73,     // {flag}: the own advertisement
    PT_SEARCH_PARTY_MSG_REBUILD = 74, // everything, and the tooltip
    PT_SEARCH_PARTY_MSG_STATE = 75,   // {bits, mask}
    PT_SEARCH_PARTY_MSG_REFRESH = 76, // {bits}: 1 size, 2 description; 0 everything but the tooltip
    PT_SEARCH_UI_MSG_CHAT_FILTER = 0x1000013d,
};
enum : int32_t {
    PT_SEARCH_PARTY_CHILD_ICON = 0,
    PT_SEARCH_PARTY_CHILD_NAME = 1,
    PT_SEARCH_PARTY_CHILD_RELATION = 2,
    PT_SEARCH_PARTY_CHILD_SIZE = 3,
    PT_SEARCH_PARTY_CHILD_DISTRICT = 4,
    PT_SEARCH_PARTY_CHILD_DESCRIPTION = 5,
    PT_SEARCH_PARTY_CHILD_SELECTION = 6,
};
// State bits: 0 it asked to join the own party, 1 the own party asked to join it.
enum : uint32_t { PT_SEARCH_STATE_INVITE = 0x1, PT_SEARCH_STATE_REQUEST = 0x2, PT_SEARCH_STATE_ALL = 0x3 };
enum : uint32_t { PT_SEARCH_PARTY_FLAG_SELECTED = 0x1, PT_SEARCH_PARTY_FLAG_OWN = 0x2 };
constexpr uint32_t PT_SEARCH_ICON_ART = 265576;
constexpr uint32_t PT_SEARCH_COLOR_OWN_SELECTED = 0xFFB4B4B4, PT_SEARCH_COLOR_SELECTED = 0xFFFFEAB8,
                   PT_SEARCH_COLOR_OWN = 0xFFA0A0A0, PT_SEARCH_COLOR = 0xFFF0F0F0;
// The row's columns, matching the search list's column header.
constexpr float PT_SEARCH_COLUMN_ICON = 32, PT_SEARCH_COLUMN_NAME = 200, PT_SEARCH_COLUMN_SIZE = 50,
                PT_SEARCH_COLUMN_DISTRICT = 60, PT_SEARCH_COLUMN_GAP = 2;
int32_t PtSearchPartyProc(const FrameMsgHdr* hdr, void* msg, void* result);
struct PtSearchPartyInfo {
    uint32_t searchId, flags, state;
    int32_t iconImage; // -1: hidden
    uint32_t serial;   // the order entries were made in
};
bool PtSearchPartyGetInfo(uint32_t frameId, PtSearchPartyInfo* info); // false: no entry

// ---- hero and henchman rows -------------------------------------------------------------------------
// createParam: the hero id (heroes) or the agent (henchmen), as a value.
enum : uint32_t {
    PT_SEARCH_ROW_MSG_DESELECT = 70,
    PT_SEARCH_ROW_MSG_SELECT = 71,
    PT_SEARCH_ROW_MSG_IN_PARTY = 73, // {flag}
};
enum : int32_t { PT_SEARCH_ROW_CHILD_NAME = 0, PT_SEARCH_ROW_CHILD_MARK = 1, PT_SEARCH_ROW_CHILD_SELECTION = 2 };
enum : uint32_t { PT_SEARCH_ROW_FLAG_IN_PARTY = 0x1, PT_SEARCH_ROW_FLAG_SELECTED = 0x2 };
constexpr float PT_SEARCH_ROW_HEIGHT = 24;
int32_t PtSearchHeroProc(const FrameMsgHdr* hdr, void* msg, void* result);
int32_t PtSearchHenchmanProc(const FrameMsgHdr* hdr, void* msg, void* result);
uint32_t PtSearchRowGetFlags(uint32_t frameId); // 0 for a frame that is no row
