// MdlDump: prints what a model file holds (container, chunks, and the sections of the
// expanded geometry and skeleton chunks with offset, count and size), for people
// inspecting files. Damaged files are described, never trusted: every chunk goes
// through the same walkers and readers as the loader's.
#include "Base/Rtl/Handle.h"
#include "Base/Services/Riff.h"
#include "Engine/Model/MdlFileLocal.h"

#include <cstdio>

namespace {

// One row of the table that drives the dump: MdlDumpFile looks a chunk up by id, and DumpChunk
// prints the name and uses kind to choose how much of the content to decode.
struct ChunkName {
    uint32_t id;
    const char* name;
    // 'p' and 'n' share one branch in DumpChunk and differ only in the compressed flag handed to
    // DumpNames. '-' matches no case there, so such a chunk gets its heading line with id, name
    // and size and nothing more.
    char kind; // 'g' geometry, 's' skeleton, 'p' packed name list, 'n' name list, 'i' picture, '-' other
};
// Row order is output order, whatever the order of chunks in the file. A chunk whose id has no row
// here is not reported at all.
const ChunkName s_chunks[] = {
    {MDL_CHUNK_PACKED_GEOMETRY, "geometry (compressed)", '-'},
    {MDL_CHUNK_PACKED_SKELETON, "skeleton (compressed)", '-'},
    {MDL_CHUNK_PACKED_COLLISION, "collision records (compressed)", '-'},
    {MDL_CHUNK_PACKED_TEXTURES, "texture names (compressed)", 'p'},
    {MDL_CHUNK_PACKED_SOUNDS, "sound names (compressed)", 'p'},
    {MDL_CHUNK_PACKED_ANIM_FILES, "animation files to merge", '-'},
    {MDL_CHUNK_PACKED_OPAQUE, "opaque block (compressed)", '-'},
    {MDL_CHUNK_PACKED_PLANES, "collision plane sets (compressed)", '-'},
    {MDL_CHUNK_PACKED_MATERIALS, "material names (compressed)", 'p'},
    {MDL_CHUNK_PACKED_SPAWNS, "spawn names (compressed)", 'p'},
    {MDL_CHUNK_GEOMETRY, "geometry", 'g'},
    {MDL_CHUNK_SKELETON, "skeleton", 's'},
    {MDL_CHUNK_PICTURE, "picture", 'i'},
    {MDL_CHUNK_COLLISION, "collision records", '-'},
    {MDL_CHUNK_TEXTURES, "texture names", 'n'},
    {MDL_CHUNK_SOUNDS, "sound names", 'n'},
    {MDL_CHUNK_CYLINDERS, "bounding cylinders", '-'},
    {MDL_CHUNK_ANIM_FILES, "merged animation files", 'n'},
    {MDL_CHUNK_OPAQUE, "opaque block", '-'},
    {MDL_CHUNK_PICTURE2, "second picture", 'i'},
    {MDL_CHUNK_PLANES, "collision plane sets", '-'},
    {MDL_CHUNK_COLLISION_HEADER, "collision header", '-'},
    {MDL_CHUNK_MATERIALS, "material names", 'n'},
    {MDL_CHUNK_SPAWNS, "spawn names", 'n'},
};

// Serves both geometry and skeleton: the caller supplies the function that turns a section index
// into its name. Sections not marked present are skipped, so the indexes printed may have gaps.
// The caller must pass a count that covers only entries the walker has filled in.
void PrintSections(FILE* out, const MdlSection* sections, unsigned count, const char* (*name)(unsigned)) {
    fprintf(out, "    %-20s %10s %10s %10s\n", "section", "offset", "count", "bytes");
    for (unsigned s = 0; s < count; ++s)
        if (sections[s].present)
            fprintf(out, "    %-20s %10u %10u %10u\n", name(s), sections[s].offset, sections[s].count,
                    sections[s].bytes);
}

void DumpNames(FILE* out, const uint8_t* data, uint32_t bytes, bool compressed) {
    MdlNameList list;
    if (!MdlReadNameList(data, bytes, compressed, &list)) {
        fprintf(out, "    invalid name list\n");
        return;
    }
    // MdlNameListNext moves this cursor from name to name, so the calls must run in sequence, once
    // per entry, and list.count is what ends the loop.
    const uint8_t* cursor = list.first;
    for (uint32_t i = 0; i < list.count; ++i) {
        // The size passed to MdlNameListNext below must stay equal to this array's length.
        char16_t name[260];
        MdlNameListNext(&cursor, name, 260);
        fprintf(out, "    name %u: ", i);
        for (const char16_t* c = name; *c; ++c)
            if (*c < 0x80)
                fputc((char)*c, out);
            else
                fprintf(out, "\\u%04x", (unsigned)*c);
        fputc('\n', out);
    }
}

// Prints the heading line first, so even a chunk that turns out damaged or empty is listed with
// its size. Damage is only written to the output and not returned, which lets the caller go on to
// the next chunk.
void DumpChunk(FILE* out, const ChunkName& c, const uint8_t* data, uint32_t bytes) {
    fprintf(out, "  chunk %u %s: %u bytes\n", c.id, c.name, bytes);
    switch (c.kind) {
        case 'g': {
            MdlGeomWalk walk;
            const bool ok = MdlWalkGeometry(data, bytes, &walk);
            // Tested before the walk result, so an empty chunk is reported as empty and never as
            // damaged.
            if (walk.empty) {
                fprintf(out, "    empty geometry\n");
                return;
            }
            // The header fields are printed only if the walk got past the header.
            if (walk.failed != MDL_GS_HEADER)
                fprintf(out, "    version %u, section flags %#x\n", walk.header.version, walk.header.sections);
            // The index of the failed section doubles as the count to print: a walk that failed at
            // section 3 lists sections 0 to 2, and section 3 is named in the damage line instead.
            // The cap keeps the count within MDL_GEOM_SECTIONS when failed holds a larger value.
            if (ok || walk.failed != MDL_GS_HEADER)
                PrintSections(out, walk.sections,
                              walk.failed < MDL_GEOM_SECTIONS ? walk.failed : (unsigned)MDL_GEOM_SECTIONS,
                              MdlGeomSectionName);
            if (!ok)
                fprintf(out, "    damaged at: %s\n", MdlGeomSectionName(walk.failed));
            return;
        }
        case 's': {
            MdlSkelWalk walk;
            const bool ok = MdlWalkSkeleton(data, bytes, &walk);
            if (walk.empty) {
                fprintf(out, "    empty skeleton\n");
                return;
            }
            if (walk.failed != MDL_SS_HEADER)
                fprintf(out, "    version %u, flags %#x\n", walk.header.version, walk.header.flags);
            if (walk.failed != MDL_SS_HEADER)
                PrintSections(out, walk.sections,
                              walk.failed < MDL_SKEL_SECTIONS ? walk.failed : (unsigned)MDL_SKEL_SECTIONS,
                              MdlSkelSectionName);
            // Leftover bytes are mentioned only after a successful walk, since a walk that broke
            // off has no meaningful end to measure from.
            if (!ok)
                fprintf(out, "    damaged at: %s\n", MdlSkelSectionName(walk.failed));
            else if (!walk.endsExactly)
                fprintf(out, "    %u bytes after the last section\n", walk.extraBytes);
            return;
        }
        case 'p':
        case 'n':
            DumpNames(out, data, bytes, c.kind == 'p');
            return;
        case 'i': {
            const uint8_t* image;
            uint32_t imageBytes;
            // Both outputs start uninitialised, so imageBytes may be read only in the success
            // branch.
            if (MdlPictureGetImage(data, bytes, &image, &imageBytes))
                fprintf(out, "    image of %u bytes\n", imageBytes);
            else
                fprintf(out, "    invalid picture\n");
            return;
        }
    }
}

} // namespace

// Prints a model container (any stream of a model file id, or a loose file). False
// when the bytes are no model container.
bool MdlDumpFile(const void* data, uint32_t bytes, FILE* out) {
    const uint32_t type = RiffGetType(bytes, data);
    if (type != MDL_RIFF_TYPE && type != MDL_RIFF_TYPE_PICTURES) {
        fprintf(out, "not a model file (container type %u)\n", type);
        return false;
    }
    fprintf(out, "container type %u, %u bytes\n", type, bytes);
    // A failed open also returns false, though by then the container line has already been
    // printed.
    HRiff riff = RiffOpen(RIFF_CREATE_NOCOPY, bytes, data);
    if (!riff)
        return false;
    for (const ChunkName& c : s_chunks) {
        uint32_t chunkBytes = 0;
        // Null means there is nothing to dump for this id, and the loop moves on without an
        // unlock.
        const void* chunk = RiffChunkLock(riff, c.id, &chunkBytes);
        if (!chunk)
            continue;
        DumpChunk(out, c, (const uint8_t*)chunk, chunkBytes);
        // DumpChunk reads directly from the locked bytes, so the unlock has to come after it. Its
        // early returns all lead back here, which keeps locks and unlocks paired.
        RiffChunkUnlock(riff, c.id);
    }
    HandleClose(riff);
    // True says the container was recognised and opened; damaged chunks inside it do not change
    // the result.
    return true;
}
