// The expansion of received files: the file type from the container's type or a magic,
// the expander each type reaches (the graphics core's texture completion and the map's
// conversion and the terrain's tile texture bloating for real), what only a server
// could send (logged, never asserted), the mismatch check of an expander's new form,
// failures, expansions over several calls, a model file fetched by the file client end
// to end, and a map file expanded into the archive and loaded from it.
#include "Game/Download/Download.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Services/Riff.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Gr/Img/Img.h"
#include "Engine/Map/Map.h"
#include "Engine/Model/Model.h"
#include "Tests/Fixtures/MapFileWriter.h"
#include "Tests/Fixtures/TileTextureWriter.h"
#include "Tests/Net/FileCli/FcApiTestSupport.h"

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace DownloadBloatTestLocal {

namespace {

struct LogLine {
    int severity;
    std::string text;
};
std::mutex s_logLock;
std::vector<LogLine> s_log;
void Sink(int severity, const char16_t* text) {
    std::lock_guard<std::mutex> guard(s_logLock);
    std::string narrow;
    for (const char16_t* p = text; *p; ++p)
        narrow.push_back(*p < 0x80 ? (char)*p : '?');
    s_log.push_back({severity, narrow});
}
// Lines holding text, and whether all of them were at severity Error.
size_t Logged(const std::string& text, bool* allErrors = nullptr) {
    std::lock_guard<std::mutex> guard(s_logLock);
    size_t n = 0;
    bool errors = true;
    for (const LogLine& line : s_log)
        if (line.text.find(text) != std::string::npos) {
            ++n;
            errors = errors && line.severity == LOG_ERROR;
        }
    if (allErrors)
        *allErrors = errors;
    return n;
}

FileBytes Container(uint32_t type, size_t extra = 40) {
    HRiff riff = RiffCreate(type);
    EXPECT_TRUE(riff) << type;
    TArray<uint8_t> image;
    RiffSave(riff, &image);
    HandleClose(riff);
    FileBytes out(image.Data(), image.Data() + image.Count());
    for (size_t k = 0; k < extra; ++k)
        out.push_back((uint8_t)(k * 7));
    return out;
}
FileBytes Magic(const char* magic, size_t bytes) {
    FileBytes out(bytes, 0x5A);
    memcpy(out.data(), magic, bytes < 4 ? bytes : 4);
    return out;
}

// A "KTEX" file of a 32 x 16 DXT1 texture of noise (stored verbatim) with its first
// `levels` levels, and `trailing` bytes after them.
FileBytes Texture(unsigned levels, size_t trailing = 0) {
    std::vector<std::vector<uint8_t>> data;
    std::vector<void*> table;
    uint32_t seed = 1;
    for (unsigned n = 0; n < levels; ++n) {
        const uint32_t w = 32 >> n ? 32 >> n : 1, h = 16 >> n ? 16 >> n : 1;
        data.emplace_back(((w + 3) / 4) * ((h + 3) / 4) * 8);
        for (uint8_t& b : data.back())
            b = (uint8_t)((seed = seed * 1103515245 + 12345) >> 16);
    }
    for (auto& level : data)
        table.push_back(level.data());
    TArray<uint8_t> file;
    EXPECT_EQ(ImgKtexEncode(table.data(), GR_FORMAT_DXT1, ImgDims{32, 16}, levels, "KTEX", &file), 1);
    FileBytes out(file.Data(), file.Data() + file.Count());
    out.insert(out.end(), trailing, 0x3C);
    return out;
}

class DownloadBloatTest : public ::testing::Test {
protected:
    void SetUp() override {
        s_log.clear();
        LogAddSink(Sink);
        MapSeamClearCalls();
        MapSeamResetAnswers();
    }
    void TearDown() override {
        LogRemoveSink(Sink);
        MapSeamClearCalls();
        MapSeamResetAnswers();
    }
    // One expansion as the archive writer makes it, with a context.
    static bool Bloat(uint32_t fileId, const FileBytes& file, TArray<uint8_t>* newData, uintptr_t* context) {
        bool failed = true;
        DownloadBloatFile(fileId, (uint32_t)file.size(), file.data(), &failed, newData, context);
        return failed;
    }
};

TEST_F(DownloadBloatTest, EachTypeReachesItsExpander) {
    enum Expander { NONE, TEXTURE, MODEL, MAP, MAP_TEXTURE };
    struct Case {
        const char* what;
        FileBytes file;
        uint32_t type;
        Expander expander;
        const char* logged; // a line at severity Error, or null
        bool fails = false;
    };
    const Case cases[] = {
        {"KTEX texture of one level", Texture(1), DOWNLOAD_FILE_KTEX, TEXTURE, nullptr},
        {"KTEX of 3 bytes", Magic("KTEX", 3), DOWNLOAD_FILE_OTHER, NONE, nullptr},
        {"container type 1", Container(1), DOWNLOAD_FILE_SERVER_MAP, NONE, "Server map 0x7001"},
        {"container type 2", Container(2), DOWNLOAD_FILE_MODEL, MODEL, nullptr},
        // A map container without a Header chunk: the conversion refuses it.
        {"container type 3", Container(3), DOWNLOAD_FILE_MAP, MAP, "missing chunk 'Header Stripped Data'", true},
        {"container type 5", Container(5), DOWNLOAD_FILE_MODEL5, MODEL, nullptr},
        {"KTTX", Magic("KTTX", 64), DOWNLOAD_FILE_KTTX, MAP_TEXTURE, nullptr},
        {"container type 8", Container(8), DOWNLOAD_FILE_FINAL, NONE, nullptr},
        {"container type 4", Container(4), DOWNLOAD_FILE_OTHER, NONE, "Invalid riff type 4"},
        {"container type 6", Container(6), DOWNLOAD_FILE_OTHER, NONE, "Invalid riff type 6"},
        {"container type 7", Container(7), DOWNLOAD_FILE_OTHER, NONE, "Invalid riff type 7"},
        {"other bytes", Magic("QQQQ", 64), DOWNLOAD_FILE_OTHER, NONE, nullptr},
        {"nothing", FileBytes(), DOWNLOAD_FILE_OTHER, NONE, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        s_log.clear();
        MapSeamClearCalls();
        MapSeamResetAnswers();
        const uint32_t bytes = (uint32_t)c.file.size();
        const void* data = c.file.empty() ? nullptr : c.file.data();
        EXPECT_EQ(DownloadGetFileType(bytes, data), c.type);
        EXPECT_EQ(DownloadIsMap(bytes, data), c.type == DOWNLOAD_FILE_MAP ? 3u : 0u);
        TArray<uint8_t> newData(256);
        uintptr_t context = 0;
        bool failed = true;
        s_log.clear(); // what the expansion alone logs
        // The texture completion takes one call per step; the rest one call (with no
        // archive to write to, a model's expansion ends at once).
        unsigned calls = 0;
        do {
            DownloadBloatFile(0x7001, bytes, data, &failed, &newData, &context);
        } while (context && ++calls < 100);
        EXPECT_EQ(calls > 1, c.expander == TEXTURE);
        EXPECT_EQ(failed, c.fails);
        EXPECT_EQ(context, 0u);
        // Only the texture completion makes a new form: the whole chain.
        if (c.expander == TEXTURE) {
            unsigned format = 0, levels = 0;
            ImgDims dims = {0, 0};
            EXPECT_EQ(ImgKtexIdentify(newData.Data(), newData.Count(), &format, &dims, &levels), 1);
            EXPECT_EQ(levels, 6u);
        } else {
            EXPECT_EQ(newData.Count(), 0u);
        }
        // The terrain's bloating refuses bytes that are not an image, in a line of its own.
        EXPECT_EQ(Logged("tile texture file of 64 bytes is not an image"), c.expander == MAP_TEXTURE ? 1u : 0u);
        if (c.logged) {
            bool errors = false;
            EXPECT_EQ(Logged(c.logged, &errors), 1u);
            EXPECT_TRUE(errors);
        } else {
            EXPECT_EQ(Logged("Download:"), 0u);
        }
    }
}

TEST_F(DownloadBloatTest, ANewFormMustBeginWithTheFile) {
    // A texture stored verbatim that the writer would code: every block solid black
    // (endpoint and index words 0), so its new form differs in the level's flags.
    FileBytes coded = Texture(1);
    ASSERT_EQ(coded.size(), 12u + 8 + 32 * 8);
    memset(&coded[20], 0, 32 * 8);
    struct Case {
        const char* what;
        FileBytes file;
        bool mismatch;
    };
    const Case cases[] = {
        {"one level: the file and more", Texture(1), false},
        {"the whole chain: the file alone", Texture(6), false},
        {"bytes after the chain: shorter than the file", Texture(6, 8), true},
        {"a level the writer codes otherwise: a byte changed", coded, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        s_log.clear();
        TArray<uint8_t> newData(256);
        uintptr_t context = 0;
        do {
            EXPECT_FALSE(Bloat(0x7002, c.file, &newData, &context));
        } while (context);
        ASSERT_GT(newData.Count(), 0u);
        EXPECT_EQ(newData.Count() >= c.file.size() && !memcmp(newData.Data(), c.file.data(), c.file.size()),
                  !c.mismatch);
        bool errors = false;
        EXPECT_EQ(Logged("Bloating mismatch 0x7002 type 1", &errors), c.mismatch ? 1u : 0u);
        EXPECT_TRUE(errors);
    }
}

TEST_F(DownloadBloatTest, FailuresAndExpansionsOverSeveralCalls) {
    // With no archive to write to, a model's expansion ends in one call, unfailed.
    TArray<uint8_t> newData(256);
    for (uint32_t type : {5u, 2u}) {
        SCOPED_TRACE(type);
        uintptr_t context = 0;
        EXPECT_FALSE(Bloat(0x7003, Container(type), &newData, &context));
        EXPECT_EQ(context, 0u);
    }
    // A failed map or texture expansion fails the file; the map-side texture counts as
    // expanded whatever it answers.
    EXPECT_TRUE(Bloat(0x7005, Container(3), &newData, nullptr));
    // A "KTEX" magic on bytes that do not load, and on 4 bytes.
    EXPECT_TRUE(Bloat(0x7006, Magic("KTEX", 16), &newData, nullptr));
    uintptr_t context = 0;
    EXPECT_TRUE(Bloat(0x7006, Magic("KTEX", 4), &newData, &context));
    EXPECT_EQ(context, 0u);
    EXPECT_FALSE(Bloat(0x7007, Magic("KTTX", 16), &newData, nullptr));
    EXPECT_EQ(newData.Count(), 0u);
}

// A fetched tile texture comes back from the map's bloating as its bloated file: the
// same bytes the map world makes of it, ending in the trailer that marks it bloated, and
// beginning with the fetched file itself when that was stored with the levels the
// bloating makes.
TEST_F(DownloadBloatTest, AFetchedTileTextureComesBackBloated) {
    const TileQuadrant quadrants[4] = {{0x07E0, 15}, {0xF800, 15}, {0x001F, 15}, {0xFFE0, 15}};
    const std::vector<uint8_t> tile = TileTextureFile(quadrants, u"kttx");
    ASSERT_GE(tile.size(), 4u);
    const FileBytes file(tile.begin(), tile.end());
    EXPECT_EQ(DownloadGetFileType((uint32_t)file.size(), file.data()), DOWNLOAD_FILE_KTTX);
    TArray<uint8_t> newData(256);
    EXPECT_FALSE(Bloat(0x7008, file, &newData, nullptr));
    TArray<uint8_t> direct;
    ASSERT_TRUE(MapBloatTexture((uint32_t)file.size(), file.data(), &direct));
    ASSERT_EQ(newData.Count(), direct.Count());
    EXPECT_EQ(0, memcmp(newData.Data(), direct.Data(), direct.Count()));
    ASSERT_GT(newData.Count(), file.size() + 12);
    EXPECT_EQ(0, memcmp(newData.Data() + newData.Count() - 8, "\0\0\0\0XTTK", 8));
    EXPECT_EQ(0, memcmp(newData.Data(), file.data(), file.size()));
    EXPECT_EQ(Logged("Bloating mismatch"), 0u);
}

// A model file fetched from the file peer: the writer hands it to the model layer, whose
// expansion writes the expanded and collision streams, and the archive holds the file
// itself as stream 0. A map file is held for the game thread.
TEST_F(FcApiTest, AFetchedModelFileReachesTheModelLayerOnce) {
    DownloadRegisterExpander();
    FileBytes model = Container(2, 20000);
    m_versions = {{0x6E00, model}};
    StartPeers({Catalogue({{0x6E00, 0x5E00, {}}})});
    StartClient();
    const uint32_t base = 0x5E00;
    const uint32_t sequence = FileCliRequestFiles(&base, 1, 1);
    ASSERT_TRUE(WaitTask(sequence)) << m_log.Text();
    EXPECT_TRUE(ExeFileExists(Mgr(), 0x6E00, 2)) << "expanded";
    EXPECT_TRUE(ExeFileExists(Mgr(), 0x6E00, 11));
    EXPECT_EQ(Content(0x6E00), model);
    EXPECT_EQ(Range(0x5E00), std::make_pair(0x5E00u, 0x6E00u));
    FileCliShutdown();
    m_started = false;
    FcArchiveSetExpander(nullptr);
}

// A one-level texture served by the file peer lands in the archive with its whole
// chain, which the texture reader identifies with every level present.
TEST_F(FcApiTest, AFetchedTextureLandsWithItsWholeChain) {
    DownloadRegisterExpander();
    const FileBytes texture = Texture(1);
    m_versions = {{0x6E10, texture}};
    StartPeers({Catalogue({{0x6E10, 0x5E10, {}}})});
    StartClient();
    const uint32_t base = 0x5E10;
    const uint32_t sequence = FileCliRequestFiles(&base, 1, 1);
    ASSERT_TRUE(WaitTask(sequence)) << m_log.Text();
    const FileBytes stored = Content(0x6E10);
    unsigned format = 0, levels = 0;
    ImgDims dims = {0, 0};
    ASSERT_EQ(ImgKtexIdentify(stored.data(), stored.size(), &format, &dims, &levels), 1);
    EXPECT_EQ(0, memcmp(stored.data(), "KTEX", 4));
    EXPECT_EQ(levels, 6u);
    ASSERT_GE(stored.size(), texture.size());
    EXPECT_EQ(FileBytes(stored.begin(), stored.begin() + (long)texture.size()), texture);
    FileCliShutdown();
    m_started = false;
    FcArchiveSetExpander(nullptr);
}

// A client map as fetched (Stripped) is expanded by the downloader into stream 1 of its
// file, and a map made from that file is the one written, not the default map; a
// damaged map fails its expansion and writes nothing.
TEST_F(FcApiTest, AFetchedMapIsExpandedIntoStreamOneAndLoadsFromIt) {
    auto le32 = [](uint32_t v) { return MapFileWriter::Le32(v); };
    auto f32 = [&](float f) {
        uint32_t bits;
        memcpy(&bits, &f, 4);
        return le32(bits);
    };
    std::string mission = le32(0x40010020) + std::string(1, '\x0A');
    for (float f : {11.0f, 22.0f, -3300.0f, 44.0f, 55.0f, 66.0f})
        mission += f32(f);
    mission += std::string(6, '\0'); // three empty start lists
    const std::vector<uint8_t> good = MapFileWriter(1).Header().Params().Body(7, mission).Bytes();
    const std::vector<uint8_t> damaged =
        MapFileWriter(1).Header().Body(12, MapFileWriter::ParamsBody(-3072, -3072, 3072, 3072, 0).substr(0, 16)).Bytes();
    const uint32_t goodId = 0x6E20, damagedId = 0x6E21;
    Store(goodId, good);
    Store(damagedId, damaged);

    bool failed = true;
    DownloadBloatFile(goodId, (uint32_t)good.size(), good.data(), &failed, nullptr, nullptr);
    EXPECT_FALSE(failed);
    EXPECT_TRUE(ExeFileExists(Mgr(), goodId, 1));
    DownloadBloatFile(damagedId, (uint32_t)damaged.size(), damaged.data(), &failed, nullptr, nullptr);
    EXPECT_TRUE(failed);
    EXPECT_FALSE(ExeFileExists(Mgr(), damagedId, 1));

    char16_t name[4];
    FileIdToPath(name, goodId);
    ASSERT_EQ(MapCreate(name, nullptr, nullptr), 1);
    float eye[3], target[3];
    MapGetMissionView(eye, target);
    EXPECT_EQ(eye[2], -3300.0f) << "the written map, not the default one";
    EXPECT_EQ(target[0], 44.0f);
    EXPECT_EQ(m_log.Count("Creating default map"), 0u) << m_log.Text();
    MapDestroy();
}

} // namespace

} // namespace DownloadBloatTestLocal
