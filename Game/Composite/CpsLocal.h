// CpsLocal: what the composite module's own files share: the logged checks of values
// that come from servers and data files, and the texture cache's entries (the
// monster-skin cache is filled by the composite models).
#pragma once

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Game/Composite/Composite.h"

#include <cstdint>
#include <unordered_map>

// Logs the failed check "Composite: check failed: <text>" and answers ok. Used where the
// value comes from outside (a server's appearance words and items, the data file).
bool CpsCheck(bool ok, const char* text);

struct CpsCacheEntry {
    uint32_t key;
    bool placeholder;
    HGrTexture texture;
};
using CpsCacheMap = std::unordered_map<uint32_t, CpsCacheEntry>;

// The hue-shifted monster skins by monster class; emptied by CpsCacheClear.
CpsCacheMap* CpsCacheMonsterSkins();
// How many textures the cache holds (tests).
unsigned CpsCacheCountForTests();

// The model's blit texture of a slot (a new reference), null when it has none. Kept in
// a file of its own: the model and constant headers both define the blit slot count.
HGrTexture CpsModelGetBlitTexture(HModel model, unsigned blitSlot);
