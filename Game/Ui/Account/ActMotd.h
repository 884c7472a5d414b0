// ActMotd: the message-of-the-day panel "Motd", child 4 of the login frame.
//
// Short news entries, each a header that expands to its body: first the sections of
// the file the authentication server sends (archive file 10, a profile text) that the
// player's region and language select, then the dated seasonal entries of the current
// time, then one entry for each of the two weekly rotations. The panel fills again on a
// language change, when the server reports the region (notice 10) and when a new file
// is stored (notice 51); without entries it stays invisible.
#pragma once

#include "Engine/Frame/Frame.h"

#include <cstdint>

// A text id that means "show the literal" (as the argument of string 8).
constexpr uint32_t MOTD_TEXT_LITERAL = 100298;
constexpr unsigned ACT_MOTD_SEASONS = 14;

// The create record of an entry; only the first entry of a fill is created expanded.
struct ActMotdItem {
    const char16_t* headerLiteral;
    const char16_t* bodyLiteral;
    uint32_t headerTextId;
    uint32_t bodyTextId;
    bool expanded;
};

// The panel (create it as the login frame's child 4) and its entries.
int32_t ActMotdProc(const FrameMsgHdr* hdr, void* msg, void* result);
int32_t ActMotdEntryProc(const FrameMsgHdr* hdr, void* msg, void* result);
// Fills the panel again (nothing for another frame).
void ActMotdFill(uint32_t panel);
// The player's flag word: bit 16 + region (-1 counts as 0) and bit language.
uint32_t ActMotdPlayerFlags(int32_t region, unsigned language);
// The tokens of an "exact" or "partial" key (blank- or tab-separated, any letter case)
// as flag bits; false, with the error logged, when a token is not in the table.
bool ActMotdParseFlags(const char16_t* text, uint32_t* flags);
// Whether dated entry row shows at the time (start < now < end, UTC calendar).
bool ActMotdSeasonShows(unsigned row, uint64_t fileTime);
uint32_t ActMotdSeasonHeader(unsigned row); // 0 past the table
// The header text of a weekly rotation's value (rotation 0: A, 1: B); 0 without a row.
uint32_t ActMotdRotationHeader(unsigned rotation, uint32_t value);
// Whether an entry frame shows its body.
bool ActMotdEntryIsExpanded(uint32_t entry);
// Where the panel learns the region the server reported: true with the region once it
// is known. The default asks the network client; null restores it.
void ActMotdSetRegionSource(bool (*source)(int32_t* region));
