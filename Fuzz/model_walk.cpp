// Fuzz target for the readers of model bytes: the walkers of the expanded geometry and
// skeleton chunks, the name-list reader of both forms and the picture rule. The first
// byte picks the reader (or all of them); the rest is the chunk, copied to an exactly
// sized buffer so a read past it is caught. Every input must end in a result or a
// named failing section, and a result must be consistent: sections in order, inside
// the chunk, and adding up to it.
#include "Base/Rtl/Startup.h"
#include "Engine/Model/MdlFileLocal.h"

#include <cstdint>
#include <vector>

namespace {

void CheckSections(const MdlSection* sections, unsigned count, uint32_t header, uint32_t bytes, uint32_t end) {
    uint64_t at = header;
    for (unsigned s = 0; s < count; ++s) {
        if (sections[s].offset != at || (uint64_t)sections[s].offset + sections[s].bytes > bytes)
            __builtin_trap();
        at += sections[s].bytes;
    }
    if (at != end)
        __builtin_trap();
}

void Geometry(const std::vector<uint8_t>& chunk) {
    MdlGeomWalk walk;
    const uint32_t bytes = (uint32_t)chunk.size();
    if (MdlWalkGeometry(chunk.data(), bytes, &walk)) {
        if (walk.failed != MDL_GS_NONE)
            __builtin_trap();
        if (!walk.empty)
            CheckSections(walk.sections, MDL_GEOM_SECTIONS, 84, bytes, bytes);
    } else if (walk.failed > MDL_GS_END) {
        __builtin_trap();
    }
}

void Skeleton(const std::vector<uint8_t>& chunk) {
    MdlSkelWalk walk;
    const uint32_t bytes = (uint32_t)chunk.size();
    if (MdlWalkSkeleton(chunk.data(), bytes, &walk)) {
        if (walk.failed != MDL_SS_NONE || walk.endsExactly != (walk.extraBytes == 0))
            __builtin_trap();
        if (!walk.empty)
            CheckSections(walk.sections, MDL_SKEL_SECTIONS, 88, bytes, bytes - walk.extraBytes);
    } else if (walk.failed > MDL_SS_HEADER) {
        __builtin_trap();
    }
}

void Names(const std::vector<uint8_t>& chunk, bool compressed) {
    MdlNameList list;
    if (!MdlReadNameList(chunk.data(), (uint32_t)chunk.size(), compressed, &list) || !list.present)
        return;
    const uint8_t* cursor = list.first;
    for (uint32_t i = 0; i < list.count; ++i) {
        char16_t name[8];
        MdlNameListNext(&cursor, name, 8);
    }
    if (list.count && cursor != list.first + list.bytes)
        __builtin_trap();
}

void Picture(const std::vector<uint8_t>& chunk) {
    const uint8_t* image;
    uint32_t imageBytes;
    if (MdlPictureGetImage(chunk.data(), (uint32_t)chunk.size(), &image, &imageBytes) &&
        (image != chunk.data() + 16 || imageBytes > chunk.size() - 16))
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    StartupRun(g_startupBase, g_startupBaseCount);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!size || size > (1u << 20))
        return 0;
    const uint8_t which = data[0];
    const std::vector<uint8_t> chunk(data + 1, data + size);
    if (which == 0 || which > 4)
        Geometry(chunk);
    if (which == 1 || which > 4)
        Skeleton(chunk);
    if (which == 2 || which > 4)
        Names(chunk, false);
    if (which == 3 || which > 4)
        Names(chunk, true);
    if (which == 4 || which > 4)
        Picture(chunk);
    return 0;
}
