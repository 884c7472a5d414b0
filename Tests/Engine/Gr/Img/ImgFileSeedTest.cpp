// The seed corpora of the image file fuzz targets (ImgDds, ImgTga, ImgBmp, ImgPcx,
// ImgDcx, ImgPsd): files of
// the fixture writer and of the savers. Every seed must be accepted by its reader; the
// disabled test writes them, regenerate with
//   Tests_Engine_Gr_Img --gtest_also_run_disabled_tests --gtest_filter='*WriteImgFileSeeds'
// (QV_SOURCE_DIR names the source tree, as CTest sets it).
#include "Tests/Engine/Gr/Img/ImgFileTestUtil.h"
#include "Tests/Support/TestSupport.h"

#include <cstdlib>

namespace ImgFileSeedTestLocal {

namespace {

using Seeds = std::vector<std::pair<std::string, ImgFileBytes>>;

// One fuzz target's corpus. `target` becomes the directory under Fuzz/corpus, the first member of
// each seed pair becomes the file name in it, and `identify` is the reader that must answer 1 for
// every seed.
struct SeedSet {
    const char* target;
    ImgIdentifyProc identify;
    Seeds seeds;
};

// ImgDdsIdentify has one more out parameter than ImgIdentifyProc allows, so this adapter takes the
// kind and drops it.
int DdsIdentify2d(const void* data, size_t bytes, unsigned* format, ImgDims* dims, unsigned* levels) {
    unsigned kind;
    return ImgDdsIdentify(data, bytes, format, dims, levels, &kind);
}

// Saved files of a few formats each, from a small patterned image.
void AddSaved(Seeds* seeds, const char* prefix, ImgSaveProc save, std::initializer_list<unsigned> formats,
              unsigned levels) {
    const ImgDims dims{8, 4};
    std::vector<uint32_t> palette(256);
    // Entry 5 alone is translucent: 5 * 0x030507 gives 0x400F1923. For high indices the product
    // runs past 24 bits, but the 0xFF alpha it is or-ed with absorbs the excess.
    for (unsigned i = 0; i < 256; ++i)
        palette[i] = (i == 5 ? 0x40000000 : 0xFF000000) | i * 0x030507;
    for (const unsigned format : formats) {
        std::vector<ImgFileBytes> bits;
        for (unsigned n = 0; n < levels; ++n) {
            ImgFileBytes level = ImgFileNoise(ImgCalcFormatLevelSize(format, dims, n), format + n);
            // The first half of each level becomes one repeated byte, which gives run-length
            // savers long runs, while the rest keeps the noise. In P 8 the byte 5 also picks the
            // translucent palette entry.
            for (size_t i = 0; i < level.size() / 2; ++i)
                level[i] = 5;
            bits.push_back(level);
        }
        // ImgFileSave answers an empty file when the saver refuses, and such a format adds no
        // seed.
        const ImgFileBytes file = ImgFileSave(save, bits, palette.data(), format, dims, levels);
        if (!file.empty())
            seeds->emplace_back(std::string(prefix) + "-" + std::to_string(format), file);
    }
}

std::vector<SeedSet> AllSeeds() {
    // The AddSaved calls below reach the sets by position, so a reordered or inserted entry here
    // needs their indices changed too.
    std::vector<SeedSet> sets = {
        {"ImgDds", DdsIdentify2d, DdsSeedFiles()},  {"ImgTga", ImgTgaIdentify, TgaSeedFiles()},
        {"ImgBmp", ImgBmpIdentify, BmpSeedFiles()}, {"ImgPcx", ImgPcxIdentify, PcxSeedFiles()},
        {"ImgDcx", ImgDcxIdentify, DcxSeedFiles()}, {"ImgPsd", ImgPsdIdentify, PsdSeedFiles()},
    };
    AddSaved(&sets[0].seeds, "saved", ImgDdsSave, {GR_FORMAT_ARGB4444, GR_FORMAT_AL88, GR_FORMAT_DXT3}, 3);
    AddSaved(&sets[1].seeds, "saved", ImgTgaSave, {GR_FORMAT_ARGB1555, GR_FORMAT_RGB888, GR_FORMAT_P8}, 1);
    AddSaved(&sets[2].seeds, "saved", ImgBmpSave, {GR_FORMAT_XRGB8888, GR_FORMAT_RGB565, GR_FORMAT_P8}, 1);
    // This prefix keeps the run-length P 8 file apart from "saved-" P 8 in the same set; equal
    // names would write to the same corpus file.
    AddSaved(&sets[2].seeds, "saved-rle", ImgBmpSaveRle, {GR_FORMAT_P8}, 1);
    AddSaved(&sets[3].seeds, "saved", ImgPcxSave, {GR_FORMAT_RGB888, GR_FORMAT_L8, GR_FORMAT_P8}, 1);
    AddSaved(&sets[4].seeds, "saved", ImgDcxSave, {GR_FORMAT_L8, GR_FORMAT_P8}, 3);
    AddSaved(&sets[5].seeds, "saved", ImgPsdSave, {GR_FORMAT_ARGB8888, GR_FORMAT_L8, GR_FORMAT_P8}, 1);
    return sets;
}

} // namespace

TEST(ImgFileFuzzSeeds, EverySeedIsAccepted) {
    for (const SeedSet& set : AllSeeds()) {
        for (const auto& seed : set.seeds) {
            SCOPED_TRACE(std::string(set.target) + "/" + seed.first);
            unsigned format, levels;
            ImgDims dims;
            EXPECT_EQ(1, set.identify(seed.second.data(), seed.second.size(), &format, &dims, &levels));
        }
    }
}

TEST(ImgFileFuzzSeeds, DISABLED_WriteImgFileSeeds) {
    // A null root has to stop the test here, before a std::string is built from it.
    const char* root = getenv("QV_SOURCE_DIR");
    ASSERT_NE(nullptr, root);
    for (const SeedSet& set : AllSeeds())
        for (const auto& seed : set.seeds)
            ASSERT_TRUE(TestWriteFile(std::string(root) + "/Fuzz/corpus/" + set.target + "/" + seed.first,
                                      std::string(seed.second.begin(), seed.second.end())));
}

} // namespace ImgFileSeedTestLocal
