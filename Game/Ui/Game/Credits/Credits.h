// Credits: the categories of the credits window. A category shows an optional title, an
// optional subtitle, a single-column list of names and a two-column list of names; each
// list is one localised text whose entries are separated by ";" (an entry in double
// quotes is kept whole). The category decodes its texts, keeps one text child per entry
// and rebuilds them when the language changes. Entries beyond a list's code range are
// reported and dropped, so a text of any length never creates a child outside its range.
#pragma once

#include "Engine/Frame/Frame.h"
#include "Game/Const/ConstCredits.h"

#include <cstdint>

// Child codes of a category.
enum : int32_t {
    CREDITS_CODE_TITLE = 0,
    CREDITS_CODE_SUBTITLE = 1,
    CREDITS_CODE_LIST = 2,               // list entries 2, 3, ...
    CREDITS_CODE_LIST_END = 0x1000002,   // first code past the list entries
    CREDITS_CODE_COLUMN = 0x1000003,     // column entries: odd codes left, even codes right
    CREDITS_CODE_COLUMN_END = 0x11000003 // first code past the column entries
};
// The decode slots (message 54's user values): the first code each text fills.
constexpr uint32_t CREDITS_DECODE_LIST = CREDITS_CODE_LIST;
constexpr uint32_t CREDITS_DECODE_COLUMN = CREDITS_CODE_COLUMN;

// The category; create value: the CreditsCategory row (kept by reference, so a row of the
// constant table). A missing row is reported and leaves an empty category.
int32_t CreditsCategoryProc(const FrameMsgHdr* hdr, void* msg, void* result);
// The text classes of the title (style 9), the subtitle (style 8) and the entries (style 0).
int32_t CreditsTitleProc(const FrameMsgHdr* hdr, void* msg, void* result);
int32_t CreditsSubtitleProc(const FrameMsgHdr* hdr, void* msg, void* result);
int32_t CreditsEntryProc(const FrameMsgHdr* hdr, void* msg, void* result);

