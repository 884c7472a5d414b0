// GmCtlSkIconCache: the skill icons' shared texture cache (null while no game frame holds
// it). The game-view context makes, deletes, preloads and trims it through the calls
// SkillIconCacheCreate, SkillIconCacheDelete, SkillIconCachePreload and
// SkillIconCacheUpdate (GmOwnerSeams.h).
#pragma once

#include "Game/Ui/Game/Controls/GmCtlTextureCache.h"

GmCtlTextureCache* GmCtlSkIconCache();
// The texture calls of the cache (null: the graphics core's).
void GmCtlSkIconCacheSetOpsForTests(const GmCtlTextureOps* ops);
