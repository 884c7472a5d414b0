// GmCtlSkIconCache: the one texture cache every skill icon shares, alive while the game
// frame holds it (the game-view context's acquire and release count its holders):
// created, deleted, preloaded with the icons the server announces, and trimmed to 100
// textures when the game view is torn down.
#include "Game/Ui/Game/Controls/GmCtlSkIconCache.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Game/Ui/Game/GmOwnerSeams.h"

namespace {

GmCtlTextureCache* s_iconTextureCache;
// The cache reads its texture calls here at every load, so tests may swap them while it lives.
GmCtlTextureOps s_iconOps = GmCtlTextureRealOps();

} // namespace

GmCtlTextureCache* GmCtlSkIconCache() {
    return s_iconTextureCache;
}

void GmCtlSkIconCacheSetOpsForTests(const GmCtlTextureOps* ops) {
    s_iconOps = ops ? *ops : GmCtlTextureRealOps();
}

void SkillIconCacheCreate() {
    ASSERTMSG(!s_iconTextureCache, "!s_iconTextureCache");
    if (!s_iconTextureCache)
        s_iconTextureCache = GmCtlTextureCache::Create(&s_iconOps);
}

void SkillIconCacheDelete() {
    ASSERTMSG(s_iconTextureCache, "s_iconTextureCache");
    if (s_iconTextureCache)
        s_iconTextureCache->Destroy();
    s_iconTextureCache = nullptr;
}

void SkillIconCachePreload(uint32_t count, const uint32_t* iconFileIds) {
    if (!s_iconTextureCache)
        return;
    for (uint32_t i = 0; i < count; ++i)
        if (iconFileIds[i])
            s_iconTextureCache->Preload(iconFileIds[i]);
}

void SkillIconCacheUpdate(uint32_t value) {
    if (s_iconTextureCache)
        s_iconTextureCache->Trim(value);
}
