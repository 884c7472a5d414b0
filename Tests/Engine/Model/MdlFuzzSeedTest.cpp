// Writes the seed corpus of the model_walk fuzz target with the model file writer.
// Disabled in normal runs; regenerate the corpus with
//   Tests_Engine_Model --gtest_also_run_disabled_tests --gtest_filter='*WriteFuzzSeeds'
// (QV_SOURCE_DIR names the source tree, as CTest sets it). The first byte of a seed
// picks the reader: 0 geometry, 1 skeleton, 2 expanded names, 3 compressed names,
// 4 picture, 5 all of them.
#include "Engine/Model/MdlFileLocal.h"
#include "Tests/Fixtures/ModelFileWriter.h"
#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/stat.h>

namespace MdlFuzzSeedTestLocal {

namespace {

// Builds valid model data from one sample description, then derives damaged variants and saves
// each as a small file led by its reader byte. The whole geometry and skeleton come first, next
// copies cut short around their sections, then copies with one header count overwritten, and last
// short name lists and picture chunks. A CountField drives the overwriting: its name goes into the
// file name, while offset and width say which bytes of the header to replace.
struct CountField {
    const char* name;
    size_t offset, width;
};

} // namespace

// Fails only when the variable is unset or a file can't be written; no reader runs here. Files
// already in the directory under names no longer written stay there.
TEST(MdlFuzzSeeds, DISABLED_WriteFuzzSeeds) {
    const char* root = getenv("QV_SOURCE_DIR");
    // Has to stop the test here, because building a std::string from a null pointer is undefined.
    ASSERT_NE(nullptr, root);
    const std::string dir = std::string(root) + "/Fuzz/corpus/model_walk/";
    // The result is ignored since the directory usually exists already. Parent directories are not
    // created; if they are absent, the writes below report it.
    mkdir(dir.c_str(), 0755);
    // The assertion returns from the lambda alone, so one failed write is reported and the
    // remaining seeds are still tried.
    auto write = [&](std::string name, char which, const std::string& bytes) {
        for (char& c : name)
            c = c == ' ' ? '-' : c;
        ASSERT_TRUE(TestWriteFile(dir + name, std::string(1, which) + bytes)) << name;
    };
    const MdlDesc desc = MdlDescSample();
    const MdlWrittenGeometry g = MdlWriteGeometryExpanded(desc);
    const MdlWrittenSkeleton k = MdlWriteSkeletonExpanded(desc);
    write("geometry-whole", 0, g.bytes);
    write("skeleton-whole", 1, k.bytes);
    write("all-geometry", 5, g.bytes);
    // The explicit length keeps the zero bytes, at which a plain literal would end. With the
    // reader byte the file is five bytes long.
    write("geometry-empty", 0, std::string("\x26\0\0\0", 4));
    // Cut at each section's start and one byte before its end.
    for (unsigned s = 0; s < MDL_GEOM_SECTIONS; ++s)
        if (g.sections[s].bytes) {
            // For a section at offset 10 with 4 bytes, this cut keeps 10 bytes and the next keeps
            // 13, losing just the last one. Empty sections are skipped, as their second cut would
            // fall inside the data before them.
            write(std::string("geometry-cut-before-") + MdlGeomSectionName(s), 0,
                  g.bytes.substr(0, g.sections[s].offset));
            write(std::string("geometry-cut-in-") + MdlGeomSectionName(s), 0,
                  g.bytes.substr(0, g.sections[s].offset + g.sections[s].bytes - 1));
        }
    for (unsigned s = 0; s < MDL_SKEL_SECTIONS; ++s)
        if (k.sections[s].bytes) {
            write(std::string("skeleton-cut-before-") + MdlSkelSectionName(s), 1,
                  k.bytes.substr(0, k.sections[s].offset));
            write(std::string("skeleton-cut-in-") + MdlSkelSectionName(s), 1,
                  k.bytes.substr(0, k.sections[s].offset + k.sections[s].bytes - 1));
        }

    // Offsets are applied from byte 0 of the written data, for both header types. Each width must
    // equal its field's size: a larger one would overwrite the neighbouring field too.
    const CountField geometryFields[] = {
        {"lights", MdlFieldOffset(&MdlGeomHeaderEx::lights), 1},
        {"streaks", MdlFieldOffset(&MdlGeomHeaderEx::streaks), 1},
        {"streak-emitters", MdlFieldOffset(&MdlGeomHeaderEx::streakEmitters), 1},
        {"particle-bytes", MdlFieldOffset(&MdlGeomHeaderEx::particleBytes), 4},
        {"clouds", MdlFieldOffset(&MdlGeomHeaderEx::clouds), 4},
        {"cloud-emitters", MdlFieldOffset(&MdlGeomHeaderEx::cloudEmitters), 4},
        {"particle-items", MdlFieldOffset(&MdlGeomHeaderEx::particleItems), 4},
        {"geosets", MdlFieldOffset(&MdlGeomHeaderEx::geosets), 4},
        {"vis-lists", MdlFieldOffset(&MdlGeomHeaderEx::visLists), 4},
        {"collision-meshes", MdlFieldOffset(&MdlGeomHeaderEx::collisionMeshes), 2},
        {"section9", MdlFieldOffset(&MdlGeomHeaderEx::section9), 2},
        {"light-anims", MdlFieldOffset(&MdlGeomHeaderEx::lightAnims), 2},
        {"lightnings", MdlFieldOffset(&MdlGeomHeaderEx::lightnings), 2},
        {"layered", MdlFieldOffset(&MdlGeomHeader::layeredMtls), 1},
        {"layered-layers", MdlFieldOffset(&MdlGeomHeader::layeredLayers), 1},
        {"binary", MdlFieldOffset(&MdlGeomHeader::binaryMtls), 1},
        {"binary-consts", MdlFieldOffset(&MdlGeomHeader::binaryConsts), 2},
        {"sections", MdlFieldOffset(&MdlGeomHeader::sections), 4},
    };
    const CountField skeletonFields[] = {
        {"cylinders", MdlFieldOffset(&MdlSkelHeader::cylinders), 4},
        {"sequences", MdlFieldOffset(&MdlSkelHeader::sequences), 4},
        {"bones", MdlFieldOffset(&MdlSkelHeaderEx::bones), 4},
        {"action-points", MdlFieldOffset(&MdlSkelHeaderEx::actionPoints), 4},
        {"vis-tracks", MdlFieldOffset(&MdlSkelHeaderEx::visTracks), 4},
        {"seq-events", MdlFieldOffset(&MdlSkelHeaderEx::seqEvents), 2},
        {"spawn-events", MdlFieldOffset(&MdlSkelHeaderEx::spawnEvents), 2},
        {"sound-events", MdlFieldOffset(&MdlSkelHeaderEx::soundEvents), 4},
        {"triples", MdlFieldOffset(&MdlSkelHeaderEx::triples), 4},
        {"tex-anims", MdlFieldOffset(&MdlSkelHeaderEx::texAnims), 4},
        {"colour-tracks", MdlFieldOffset(&MdlSkelHeaderEx::colorTracks), 2},
        {"deformers", MdlFieldOffset(&MdlSkelHeaderEx::deformerSets), 2},
        {"cloud-scale-tracks", MdlFieldOffset(&MdlSkelHeaderEx::cloudScaleTracks), 1},
        {"float-tracks", MdlFieldOffset(&MdlSkelHeaderEx::floatTracks), 1},
        {"alpha-tracks", MdlFieldOffset(&MdlSkelHeaderEx::alphaTracks), 1},
        {"vector-tracks", MdlFieldOffset(&MdlSkelHeaderEx::vectorTracks), 1},
    };
    // Takes the bytes by value, so every variant starts from the undamaged data and differs in one
    // field.
    auto patched = [](std::string bytes, const CountField& f, uint32_t value) {
        // Stores the low byte first and drops what doesn't fit: 0xFFFFFFFF becomes 255 in a
        // one-byte field and 65535 in a two-byte one. Width must not exceed 4, the size of the
        // value.
        for (size_t i = 0; i < f.width; ++i)
            bytes[f.offset + i] = (char)(value >> (8 * i));
        return bytes;
    };
    const std::pair<const char*, uint32_t> values[] = {{"0", 0}, {"1", 1}, {"max", 0xFFFFFFFF}};
    // Three values for each of 18 fields give 54 files.
    for (const CountField& f : geometryFields)
        for (const auto& v : values)
            write(std::string("geometry-") + f.name + "-" + v.first, 0, patched(g.bytes, f, v.second));
    for (const CountField& f : skeletonFields)
        for (const auto& v : values)
            write(std::string("skeleton-") + f.name + "-" + v.first, 1, patched(k.bytes, f, v.second));

    write("names-expanded", 2, MdlWriteNameList(desc.textures, false));
    write("names-compressed", 3, MdlWriteNameList(desc.textures, true));
    write("names-version-2", 3, std::string("\x02\0\0\0\x01\0\0\0\x41\0\0\0", 12));
    // A word of 1, then the 16-bit units 0x41 and 0x42, and the data ends with no zero unit after
    // them.
    write("names-unterminated", 2, std::string("\x01\0\0\0\x41\0\x42\0", 8));
    write("picture", 4, MdlWritePictureChunk("IMAGE-BYTES"));
    std::string offset20 = MdlWritePictureChunk("IMAGE-BYTES");
    // Replaces a single byte; the chunk's length and its other bytes stay as written.
    offset20[12] = 20;
    write("picture-offset-20", 4, offset20);
}

} // namespace MdlFuzzSeedTestLocal
