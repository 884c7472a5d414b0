// DlgCustomizeWindows: the game view's heads-up windows the customisation tests move, and
// how they give a window preference a place. "Chat" and "Compass" are listed; "Bundle",
// always shown, is not; beside each its place in a player's customisation list and its
// window preference (account preferences, so the account blob carries them).
#pragma once

#include "Engine/Frame/Frame.h"
#include "Game/Pref/Pref.h"

#include <cstdint>

namespace DlgCustomizeWindows {

inline const char16_t* const s_names[3] = {u"Chat", u"Compass", u"Bundle"};
inline const int32_t s_codes[3] = {12, 13, 11};
inline const int32_t s_listIndex[3] = {1, 2, 0};
inline const uint32_t s_prefs[3] = {4, 7, 3};
constexpr int32_t FIRST_FREE = 135; // the game view's first free child code

inline int32_t ProbeProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    return hdr->frameId ? FrameDefProc(hdr, msg, result) : 0;
}

// Stores a visible placement at r (left and bottom anchors); the game view follows it.
inline void StorePlace(uint32_t pref, const FrameRect& r) {
    const uint32_t probe = FrameCreate(0, 0, 0, ProbeProc, nullptr, nullptr);
    FrameMove(probe, FrameVec2{r.left, r.bottom}, FrameVec2{r.right - r.left, r.top - r.bottom});
    FramePosition position;
    FrameGetPosition(probe, &position);
    FrameDestroy(probe);
    PrefWindow record;
    PrefGetWindowMerged(pref, &position, &record);
    record.flags |= 1;
    PrefSetWindow(pref, &record);
}

} // namespace DlgCustomizeWindows
