// AvFlag: the eight map flags the interface plants (party flags, the flag of the
// commander): ghosts of the flag's model standing on the ground under a map point for
// as long as the flag is placed.
//
// Guarantees: a flag has at most one ghost; placing it again replaces it; a flag number
// past the eight is logged and changes nothing. Game thread only.
#include "Game/AgentView/AvGadgetLocal.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/File.h"

#include <vector>



namespace {

constexpr uint32_t kFlagFiles[AV_FLAGS] = {254690, 254695, 254696, 254697, 254695, 254695, 254695, 254695};

std::vector<Ghost*>* s_flagGhostArray;

bool Refused(uint32_t flag, const char* row) {
    if (flag < AV_FLAGS)
        return false;
    AvRefuse(row, "flag < AV_FLAGS", 0);
    return true;
}

// The flag's slot once it exists.
Ghost** Slot(uint32_t flag) {
    return s_flagGhostArray && flag < s_flagGhostArray->size() ? &(*s_flagGhostArray)[flag] : nullptr;
}

void Remove(uint32_t flag) {
    Ghost** slot = Slot(flag);
    if (!slot || !*slot)
        return;
    GhostDestroy(*slot);
    *slot = nullptr;
}

} // namespace

uint32_t AvFlagModelFile(uint32_t flag) {
    return flag < AV_FLAGS ? kFlagFiles[flag] : 0;
}

void AvFlagPlace(uint32_t flag, const MapPoint& point) {
    if (Refused(flag, "AvFlagPlace"))
        return;
    Remove(flag);
    if (!ManagerSelectIsEnabled())
        return;
    if (!s_flagGhostArray)
        s_flagGhostArray = new std::vector<Ghost*>();
    if (s_flagGhostArray->size() <= flag)
        s_flagGhostArray->resize(flag + 1, nullptr);
    const float xy[2] = {point.x, point.y};
    float ground[3];
    AvGetGroundPoint(ground, xy, point.plane);
    char16_t path[16];
    FileIdToPath(path, kFlagFiles[flag]);
    Ghost* ghost = GhostCreateFromFile(path, 0, __builtin_inff(), MathVec3{ground[0], ground[1], ground[2]},
                                       GHOST_FLAG_NO_PRELOAD_TEST);
    ASSERTMSG(ghost, "s_flagGhostArray[flag]");
    (*s_flagGhostArray)[flag] = ghost;
}

void AvFlagRemove(uint32_t flag) {
    if (!Refused(flag, "AvFlagRemove"))
        Remove(flag);
}

Ghost* AvFlagGetGhost(uint32_t flag) {
    Ghost** slot = Slot(flag);
    return slot ? *slot : nullptr;
}

// Runs before the ghosts' shutdown, while the flags' ghosts are still theirs to end.
void AvFlagsShutdown() {
    if (s_flagGhostArray)
        for (uint32_t flag = 0; flag < s_flagGhostArray->size(); ++flag)
            Remove(flag);
    delete s_flagGhostArray;
    s_flagGhostArray = nullptr;
}
