// The model effects file: which files are refused (short, cut, offsets outside, huge
// counts: each with one log line and an empty table), the lookups of effects and
// replacements in both reference modes, the conversion of effect layers, the art
// root, and the tables' life across the material shutdown.
#include "Engine/Model/MdlTexLocal.h"
#include "Tests/Engine/Model/MdlApiTestUtil.h"
#include "Tests/Fixtures/KmetWriter.h"

#include <cstdlib>

namespace KmetTestLocal {

namespace {

constexpr uint32_t kGlowKey = 0x0102;

// One effect of each layer type with a texture and a colour, two replacement keys.
KmetFile ByIdFile() {
    KmetFile f;
    f.byFileId = true;
    f.textureIds = {0x9001};
    f.colors = {0xFF102030, 0x80FFFFFF};
    f.replaceIds = {0x5000, 0x7000};
    f.settingNames = {"mdlGlowColor", "mdlGlowAnim"};
    f.values = {{0.25f, 0.5f, 0.75f, 1}, {1, 2, 3, 4}};
    KmetEffect plain;
    plain.key = 1;
    KmetEffect glow;
    glow.key = kGlowKey;
    glow.flags = 0x3;
    glow.layers = {KmetLayer{4, 0, 1, 0, 0}, KmetLayer{1, 1, 0, 0, -1}, KmetLayer{12, 2, 0, 0, 0}};
    KmetReplacement first;
    first.fileId = 0x5100;
    first.textures = {{1, 0}, {2, 0}};
    first.settings = {KmetSetting{0, 3, 1}, KmetSetting{1, 4, 2}};
    glow.replacements = {first, KmetReplacement{}};
    KmetEffect high;
    high.key = 0x80000000;
    f.effects = {plain, glow, high};
    return f;
}

KmetFile ByPathFile() {
    KmetFile f = ByIdFile();
    f.byFileId = false;
    f.texturePaths = {u"fx\\glow.dds"};
    f.replacePaths = {u"mat\\a.kmat", u"mat\\b.kmat"};
    f.effects[1].replacements[0].path = u"fx\\glow.kmat";
    return f;
}

class KmetTest : public MdlApiFixture {
protected:
    void TearDown() override {
        unsetenv("ArtRoot");
        ModelEffectsStartup(0, nullptr);
        MdlApiFixture::TearDown();
    }
    ModelEffectTable* Load(const std::vector<uint8_t>& bytes, const std::string& name = "fx.kmet") {
        ModelEffectTable* table = ModelEffectsGetTable(1);
        ModelEffectsClear(table);
        ModelEffectsInitialize(table, PlainFile(name, bytes).c_str());
        return table;
    }
    // A refused file leaves the table empty with exactly one log line.
    void ExpectRefused(const std::vector<uint8_t>& bytes, const std::string& why) {
        s_log.clear();
        ModelEffectTable* table = Load(bytes);
        EXPECT_FALSE(ModelEffectsValid(table)) << why;
        EXPECT_EQ(table->bytes.Count(), 0u) << why;
        EXPECT_EQ(table->textures.Count() + table->colors.Count(), 0u) << why;
        EXPECT_EQ(LogCount("ModelEffectsInitialize() failed on file"), 1u) << why;
    }
};

void Put32(std::vector<uint8_t>* bytes, size_t at, uint32_t value) {
    for (unsigned k = 0; k < 4; ++k)
        (*bytes)[at + k] = (uint8_t)(value >> (8 * k));
}

uint32_t Get32(const std::vector<uint8_t>& bytes, size_t at) {
    uint32_t value = 0;
    for (unsigned k = 0; k < 4; ++k)
        value |= (uint32_t)bytes[at + k] << (8 * k);
    return value;
}
size_t FollowAt(const std::vector<uint8_t>& bytes, size_t field) {
    return field + (int32_t)Get32(bytes, field);
}

// Files whose layout holds when checked, but whose conversion rewrites words the check
// read: a layer array of the glow effect laid over other records' offsets. Each
// converted offset leads outside the file.
struct OverlapCase {
    const char* why;
    std::vector<uint8_t> bytes;
};
std::vector<OverlapCase> OverlappedFiles() {
    const std::vector<uint8_t> whole = KmetWrite(ByIdFile());
    const size_t effectTable = FollowAt(whole, 28);
    const size_t glow = FollowAt(whole, effectTable + 4);
    const size_t glowReplacements = FollowAt(whole, FollowAt(whole, 40) + 4);
    std::vector<OverlapCase> cases;
    // The layer flags over the first replacement record's texture and setting arrays:
    // the readers would follow the converted offsets.
    std::vector<uint8_t> overRecord = whole;
    Put32(&overRecord, glow + 20, (uint32_t)(glowReplacements + 8 - (glow + 20)));
    cases.push_back({"layer flags over a replacement record's offsets", overRecord});
    // The layer flags over the table of effect offsets: the conversion itself would
    // follow the third effect's converted offset.
    std::vector<uint8_t> overTable = whole;
    Put32(&overTable, glow + 20, (uint32_t)(effectTable + 8 - (glow + 20)));
    cases.push_back({"layer flags over the effect offsets", overTable});
    return cases;
}

} // namespace

// Each offset a layer array overlaps changes with the conversion and would lead outside
// the file, so the file is refused whole, as a file with that offset outside would be.
TEST_F(KmetTest, LayerArraysOverTheFilesOwnOffsetsAreRefused) {
    const std::vector<OverlapCase> cases = OverlappedFiles();
    for (const OverlapCase& c : cases)
        ExpectRefused(c.bytes, c.why);
    // The conversion alone stays inside the bytes it is given (the vector holds exactly
    // the file, so the sanitizer sees a step past it) and says where it stopped.
    std::vector<uint8_t> converted = cases[1].bytes;
    EXPECT_FALSE(ModelEffectsConvertLayers(converted.data(), (uint32_t)converted.size()));
}

TEST_F(KmetTest, HeadersThatDoNotHoldAreRefused) {
    std::vector<uint8_t> twelve = {'K', 'M', 'E', 'T', 1, 0, 0, 0, 4, 0, 0, 0};
    std::vector<uint8_t> whole = KmetWrite(ByIdFile());
    struct Case {
        const char* why;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"12 bytes of magic, version and offset", twelve},
        {"75 bytes", std::vector<uint8_t>(whole.begin(), whole.begin() + 75)},
        {"offset at 8 equal to the size", whole},
        {"magic", whole},
        {"version 2", whole},
        {"empty", {}},
    };
    Put32(&cases[2].bytes, 8, (uint32_t)whole.size());
    cases[3].bytes[0] = 'X';
    Put32(&cases[4].bytes, 4, 2);
    for (const Case& c : cases)
        ExpectRefused(c.bytes, c.why);
    s_log.clear();
    EXPECT_TRUE(ModelEffectsValid(Load(whole))) << "the file itself loads";
    EXPECT_EQ(LogCount("ModelEffectsInitialize() failed"), 0u);
    EXPECT_EQ(SeverityOf("ModelEffectsInitialize() failed"), 2);
}

// Every cut, every offset led one byte past the end or one byte before the start, and
// every count of 0xFFFFFFFF is refused whole before anything is read through it.
TEST_F(KmetTest, CutFilesOffsetsOutsideAndHugeCountsAreRefusedWhole) {
    for (const KmetFile& file : {ByIdFile(), ByPathFile()}) {
        KmetLayout layout;
        const std::vector<uint8_t> whole = KmetWrite(file, &layout);
        ASSERT_FALSE(layout.arrayEnds.empty());
        for (size_t cut = 0; cut < 76; cut += 4)
            ExpectRefused(std::vector<uint8_t>(whole.begin(), whole.begin() + cut), "cut at " + std::to_string(cut));
        for (size_t end : layout.arrayEnds)
            ExpectRefused(std::vector<uint8_t>(whole.begin(), whole.begin() + (end - 1)),
                          "cut before the end " + std::to_string(end));
        for (size_t field : layout.offsetFields) {
            std::vector<uint8_t> past = whole, before = whole;
            Put32(&past, field, (uint32_t)(whole.size() + 1 - field));
            Put32(&before, field, (uint32_t)(-1 - (int64_t)field));
            ExpectRefused(past, "offset at " + std::to_string(field) + " past the end");
            ExpectRefused(before, "offset at " + std::to_string(field) + " before the start");
        }
        for (size_t field : layout.countFields) {
            std::vector<uint8_t> huge = whole;
            Put32(&huge, field, 0xFFFFFFFF);
            ExpectRefused(huge, "count at " + std::to_string(field));
        }
    }
}

TEST_F(KmetTest, EffectsAreFoundByTheirExactKeyInUnsignedOrder) {
    const ModelEffectTable* table = Load(KmetWrite(ByIdFile()));
    ASSERT_TRUE(ModelEffectsValid(table));
    struct Case {
        uint32_t key;
        bool found;
        uint32_t index;
    } cases[] = {{1, true, 0},       {kGlowKey, true, 1}, {0x80000000, true, 2}, {0, false, 0},
                 {0x0101, false, 0}, {0x0103, false, 0},  {0xFFFFFFFF, false, 0}};
    for (const Case& c : cases) {
        ModelEffect effect{};
        EXPECT_EQ(ModelEffectsFind(table, c.key, &effect), c.found) << std::hex << c.key;
        if (c.found) {
            EXPECT_EQ(effect.index, c.index) << std::hex << c.key;
        }
    }
}

// The layers come converted (file op 4 is the graphics core's 7, 12 is 6), each type
// takes its texture, and an index beyond the colours ends the layers with a log line.
TEST_F(KmetTest, EffectLayersAreConvertedAndTakeTheirTextures) {
    KmetFile file = ByIdFile();
    file.effects[1].layers.push_back(KmetLayer{0, 0, 2, 0, 0}); // colour 2 of 2
    const ModelEffectTable* table = Load(KmetWrite(file));
    ModelEffect glow{};
    ASSERT_TRUE(ModelEffectsFind(table, kGlowKey, &glow));
    EXPECT_EQ(glow.flags, 0x3u);
    EXPECT_EQ(glow.layerCount, 4u);
    struct Case {
        uint32_t op, type;
        int32_t texSet;
        HGrTexture texture;
    } cases[] = {{7, 0, 0, table->colors.Data()[1]}, {3, 1, -1, table->textures.Data()[0]}, {6, 2, 0, nullptr}};
    for (unsigned i = 0; i < 3; ++i) {
        ModelEffectLayer layer;
        ModelEffectsGetLayer(table, glow, i, &layer);
        EXPECT_EQ(layer.op, cases[i].op) << i;
        EXPECT_EQ(layer.texType, cases[i].type) << i;
        EXPECT_EQ(layer.texSet, cases[i].texSet) << i;
        HGrTexture texture = (HGrTexture)1;
        EXPECT_TRUE(ModelEffectsLayerTexture(table, layer, &texture)) << i;
        EXPECT_EQ(texture, cases[i].texture) << i;
    }
    ModelEffectLayer beyond;
    ModelEffectsGetLayer(table, glow, 3, &beyond);
    HGrTexture texture = nullptr;
    s_log.clear();
    EXPECT_FALSE(ModelEffectsLayerTexture(table, beyond, &texture));
    EXPECT_EQ(LogCount("effect->texIndex[layerIndex]<effectData->colorCount"), 1u);
}

TEST_F(KmetTest, ReplacementsAreFoundByFileIdOrByExactLowerCasePath) {
    const ModelEffectTable* byId = Load(KmetWrite(ByIdFile()));
    uint32_t index = 9;
    EXPECT_TRUE(ModelEffectsFindReplacementById(byId, 0x7000, &index));
    EXPECT_EQ(index, 1u);
    EXPECT_FALSE(ModelEffectsFindReplacementById(byId, 0x6000, &index));
    EXPECT_FALSE(ModelEffectsFindReplacementByPath(byId, u"mat\\a.kmat", &index)) << "ids are no names";

    ModelEffectTable* byPath = Load(KmetWrite(ByPathFile()), "paths.kmet");
    EXPECT_FALSE(ModelEffectsFindReplacementById(byPath, 0x7000, &index)) << "names are no ids";
    struct Case {
        const char16_t* path;
        bool found;
        uint32_t index;
    } cases[] = {{u"mat\\a.kmat", true, 0},
                 {u"mat\\b.kmat", true, 1},
                 {u"MAT\\B.kmat", false, 0},
                 {u"mat\\c.kmat", false, 0},
                 {u"mat\\", false, 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(ModelEffectsFindReplacementByPath(byPath, c.path, &index), c.found);
        if (c.found) {
            EXPECT_EQ(index, c.index);
        }
    }
    ModelEffect glow{};
    ASSERT_TRUE(ModelEffectsFind(byPath, kGlowKey, &glow));
    ModelReplacement r;
    ModelEffectsGetReplacement(byPath, glow, 0, &r);
    char16_t path[MAX_PATH];
    ASSERT_TRUE(ModelEffectsReadPath(byPath, r.path, path, MAX_PATH));
    EXPECT_EQ(std::u16string(path), u"fx\\glow.kmat");
    EXPECT_EQ(r.settingCount, 2u);
    ModelReplacementSetting setting;
    ModelEffectsGetReplacementSetting(byPath, r, 0, &setting);
    EXPECT_STREQ(ModelEffectsSettingName(byPath, setting.nameIndex), "mdlGlowColor");
    float value[4];
    ASSERT_TRUE(ModelEffectsSettingValue(byPath, setting.value, value));
    EXPECT_EQ(value[2], 3.0f);
    s_log.clear();
    EXPECT_EQ(ModelEffectsSettingName(byPath, 2), nullptr) << "no third name";
    EXPECT_FALSE(ModelEffectsSettingValue(byPath, 1000, value));
    EXPECT_EQ(LogCount("Model: setting"), 2u);
}

// Paths of the effect file name textures under the art root: "ArtRoot" in Windows or
// POSIX form, else the folder art under the machine root.
TEST_F(KmetTest, TexturePathsAreJoinedToTheArtRoot) {
    struct Case {
        const char* env;
        std::u16string root;
    } cases[] = {
        {"D:\\work\\art", u"D:\\work\\art\\"},
        {nullptr, u""},
    };
    for (const Case& c : cases) {
        if (c.env)
            setenv("ArtRoot", c.env, 1);
        else
            unsetenv("ArtRoot");
        Load(KmetWrite(ByPathFile()));
        const std::u16string root = ModelEffectsArtRoot();
        if (c.env) {
            EXPECT_EQ(root, c.root);
        } else {
            char16_t expected[MAX_PATH];
            ASSERT_TRUE(OsPathFromPosix((TestTempDir() + "/art/").c_str(), expected, MAX_PATH));
            EXPECT_EQ(root, std::u16string(expected));
        }
    }
    setenv("ArtRoot", (TestTempDir() + "/posix-art").c_str(), 1);
    Load(KmetWrite(ByPathFile()));
    char16_t expected[MAX_PATH];
    ASSERT_TRUE(OsPathFromPosix((TestTempDir() + "/posix-art").c_str(), expected, MAX_PATH));
    EXPECT_EQ(std::u16string(ModelEffectsArtRoot()), std::u16string(expected) + u"\\");
}

// Kept as the effects file's design has it: the material shutdown (the last model
// going) clears both tables, and they stay empty until the start-up loads them again.
TEST_F(KmetTest, TablesClearedByTheMaterialShutdownStayEmptyUntilStartup) {
    CArchiveBuilder builder;
    const std::vector<uint8_t> bytes = KmetWrite(ByIdFile());
    builder.AddFile(MODEL_EFFECTS_FILE_ID, 0, ArchiveBytes(bytes.begin(), bytes.end()));
    UseArchive(builder);
    ModelEffectsStartup(MODEL_EFFECTS_FILE_ID, nullptr);
    ASSERT_TRUE(ModelEffectsValid(ModelEffectsGetTable(0)));
    EXPECT_FALSE(ModelEffectsValid(ModelEffectsGetTable(1))) << "no file name, no secondary table";
    HModel model = Create("one.mdl", MdlTestDesc());
    Close(model); // the last model: the material layer shuts down
    EXPECT_FALSE(ModelEffectsValid(ModelEffectsGetTable(0)));
    HModel again = Create("one.mdl", MdlTestDesc());
    EXPECT_FALSE(ModelEffectsValid(ModelEffectsGetTable(0))) << "a new model does not load the file again";
    ModelEffectsStartup(MODEL_EFFECTS_FILE_ID, nullptr);
    EXPECT_TRUE(ModelEffectsValid(ModelEffectsGetTable(0)));
    Close(again);
}

// Writes the seed corpus of the kmet fuzz target with the effects-file writer: both
// reference modes whole, cut inside their arrays and with an offset led outside, and
// the files whose layer arrays overlap their own offsets.
// Disabled in normal runs; regenerate with
//   Tests_Engine_Model --gtest_also_run_disabled_tests --gtest_filter='*WriteKmetFuzzSeeds'
TEST(KmetFuzzSeeds, DISABLED_WriteKmetFuzzSeeds) {
    const char* root = getenv("QV_SOURCE_DIR");
    ASSERT_NE(nullptr, root);
    const std::string dir = std::string(root) + "/Fuzz/corpus/kmet/";
    auto write = [&](const std::string& name, const std::vector<uint8_t>& bytes) {
        ASSERT_TRUE(TestWriteFile(dir + name, std::string(bytes.begin(), bytes.end()))) << name;
    };
    const std::pair<const char*, KmetFile> files[] = {{"ids", ByIdFile()}, {"paths", ByPathFile()}};
    for (const auto& [name, file] : files) {
        KmetLayout layout;
        const std::vector<uint8_t> whole = KmetWrite(file, &layout);
        write(std::string(name) + "-whole", whole);
        const size_t middle = layout.arrayEnds[layout.arrayEnds.size() / 2];
        write(std::string(name) + "-cut", std::vector<uint8_t>(whole.begin(), whole.begin() + (middle - 2)));
        std::vector<uint8_t> outside = whole;
        const size_t field = layout.offsetFields[layout.offsetFields.size() / 2];
        Put32(&outside, field, (uint32_t)(whole.size() - field));
        write(std::string(name) + "-offset-at-end", outside);
    }
    const std::vector<OverlapCase> overlaps = OverlappedFiles();
    write("ids-layers-over-record", overlaps[0].bytes);
    write("ids-layers-over-effect-offsets", overlaps[1].bytes);
}

} // namespace KmetTestLocal
