// Writes the seed corpus of the model_load fuzz target with the model file writer:
// whole loose files, the same cut short and with counts patched. Disabled in normal
// runs; regenerate the corpus with
//   Tests_Engine_Model --gtest_also_run_disabled_tests --gtest_filter='*WriteLoadFuzzSeeds'
// (QV_SOURCE_DIR names the source tree, as CTest sets it).
#include "Engine/Model/MdlFileLocal.h"
#include "Tests/Fixtures/ModelFileWriter.h"
#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/stat.h>

namespace MdlLoadFuzzSeedTestLocal {

// All seeds grow from one sample description, so each damaged one differs from the whole file in a
// single respect. The expanded chunks g and k give the section offsets for cutting and patching,
// and every changed chunk is wrapped in a full file again, so that a reader gets past the
// container and meets the damage inside the chunk.
TEST(MdlFuzzSeeds, DISABLED_WriteLoadFuzzSeeds) {
    const char* root = getenv("QV_SOURCE_DIR");
    ASSERT_NE(nullptr, root);
    const std::string dir = std::string(root) + "/Fuzz/corpus/model_load/";
    // The result is not looked at: on a regeneration the folder is already there, and a folder
    // that could not be made shows as failed writes below. Only the last level is made, so its
    // parent has to exist.
    mkdir(dir.c_str(), 0755);
    // The assertion returns from the lambda alone, so a failed write is recorded and the remaining
    // seeds are still written.
    auto write = [&](const std::string& name, const std::string& bytes) {
        ASSERT_TRUE(TestWriteFile(dir + name, bytes)) << name;
    };
    const MdlDesc sample = MdlDescSample();
    const std::string whole = MdlWriteLooseFile(sample);
    write("whole", whole);
    MdlDesc plain = sample;
    MdlDescClearGeomSection(&plain.geometry, MDL_GS_SECTION9);
    write("without-section9", MdlWriteLooseFile(plain));
    // The file lists itself only when it is loaded under the name model.mdl.
    MdlDesc merged = sample;
    merged.mergedAnimFiles = {u"model.mdl"};
    write("lists-itself", MdlWriteLooseFile(merged));
    // Cut at each section's start and inside it.
    const MdlWrittenGeometry g = MdlWriteGeometryExpanded(sample);
    const MdlWrittenSkeleton k = MdlWriteSkeletonExpanded(sample);
    // The cut falls in the middle of a section: one at offset 100 with 40 bytes leaves the first
    // 120 bytes of the chunk. Empty sections are passed over, having no middle.
    for (unsigned s = 0; s < MDL_GEOM_SECTIONS; ++s)
        if (g.sections[s].bytes)
            write(std::string("geometry-cut-in-") + MdlGeomSectionName(s),
                  MdlWriteExpandedFileWith(sample, MDL_CHUNK_GEOMETRY,
                                           g.bytes.substr(0, g.sections[s].offset + g.sections[s].bytes / 2)));
    for (unsigned s = 0; s < MDL_SKEL_SECTIONS; ++s)
        if (k.sections[s].bytes)
            write(std::string("skeleton-cut-in-") + MdlSkelSectionName(s),
                  MdlWriteExpandedFileWith(sample, MDL_CHUNK_SKELETON,
                                           k.bytes.substr(0, k.sections[s].offset + k.sections[s].bytes / 2)));
    // Counts of the headers set to their limits.
    const struct {
        const char* name;
        uint32_t chunk;
        // Byte position in the expanded chunk and the number of bytes overwritten there.
        size_t at, width;
        uint32_t value;
    } patches[] = {
        {"layered-255", MDL_CHUNK_GEOMETRY, 24, 1, 255},    {"layers-128", MDL_CHUNK_GEOMETRY, 28, 1, 128},
        {"blit-8", MDL_CHUNK_GEOMETRY, 32, 4, 8},           {"geosets-255", MDL_CHUNK_GEOMETRY, 68, 4, 255},
        {"particles-plus-1", MDL_CHUNK_GEOMETRY, 52, 4, 0}, {"lights-5", MDL_CHUNK_GEOMETRY, 48, 1, 5},
        {"section9-2", MDL_CHUNK_GEOMETRY, 78, 2, 2},       {"bones-0", MDL_CHUNK_SKELETON, 44, 4, 0},
        {"vis-tracks-33", MDL_CHUNK_SKELETON, 56, 4, 33},   {"sequences-0", MDL_CHUNK_SKELETON, 24, 4, 0},
        {"events-0", MDL_CHUNK_SKELETON, 60, 2, 0},         {"tracks-255", MDL_CHUNK_SKELETON, 85, 1, 255},
    };
    for (const auto& p : patches) {
        std::string chunk = p.chunk == MDL_CHUNK_GEOMETRY ? g.bytes : k.bytes;
        uint32_t value = p.value;
        // This size depends on the sample, so it is worked out here: one byte more than the
        // particle section really has.
        if (std::string(p.name) == "particles-plus-1")
            value = g.sections[MDL_GS_PARTICLES].bytes + 1;
        // The low byte goes first: 255 in a width of 4 becomes FF 00 00 00. The chunk keeps its
        // length, so the count no longer agrees with the data behind it.
        for (size_t i = 0; i < p.width; ++i)
            chunk[p.at + i] = (char)(value >> (8 * i));
        write(p.name, MdlWriteExpandedFileWith(sample, p.chunk, chunk));
    }
    write("trailing-byte", MdlWriteExpandedFileWith(sample, MDL_CHUNK_GEOMETRY, g.bytes + '\0'));
    // Only the first five bytes are replaced; the length and all that follows stay those of the
    // whole file.
    write("not-a-container", "ffto\x09" + whole.substr(5));
    write("cut-container", whole.substr(0, whole.size() / 2));
}

} // namespace MdlLoadFuzzSeedTestLocal
