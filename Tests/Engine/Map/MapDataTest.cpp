// The map file: which kinds a load creates, loads and destroys and in what order, what
// each failure logs and leaves, and what a conversion writes.
#include "Tests/Engine/Map/MapRecordingRows.h"

#include "Base/Rtl/File.h"
#include "Base/Services/Riff.h"
#include "Tests/Fixtures/CubeMapChunkWriter.h"
#include "Tests/Fixtures/MapFileWriter.h"
#include "Tests/Fixtures/SoundChunkWriter.h"
#include "Tests/Support/LogCapture.h"
#include "Tests/Support/TestSupport.h"

#include <algorithm>
#include <string>
#include <vector>

namespace MapDataTestLocal {

namespace {

// Messages show this id as '0x0012ab', padded to six digits; the expected log lines below spell it
// that way and must change with it.
constexpr uint32_t kFileId = 0x12ab;

// Holds the id in its path form, as the loader takes it. Used as a temporary in a call, it lives
// until the whole expression ends, so the text pointer stays valid while the loader runs.
struct MapFileName {
    char16_t text[4];
    MapFileName() { FileIdToPath(text, kFileId); }
};

// The file's bytes and the progress object are gone once this returns, while the map lives on
// until the caller destroys it. The result is null when the load fails.
MapContext* Load(const MapFileWriter& file, unsigned type = MAP_TYPE_CLIENT) {
    std::vector<uint8_t> bytes = file.Bytes();
    MsProgress progress;
    MsProgressInit(&progress, nullptr, nullptr);
    return MapDataLoad(type, MapFileName().text, (uint32_t)bytes.size(), bytes.data(), &progress);
}

// Compares whole lines, so the expected text must be the complete message.
bool Logged(const std::string& text) {
    return std::find(g_logged.begin(), g_logged.end(), text) != g_logged.end();
}

bool LoggedPrefix(const std::string& prefix) {
    // rfind with position 0 can match only at the start of the line, which makes it a prefix test
    // without searching the rest.
    for (const std::string& line : g_logged)
        if (line.rfind(prefix, 0) == 0)
            return true;
    return false;
}

// Keeps the calls in the order they were recorded, so the tests can compare order as well as
// content.
std::vector<std::string> CallsStartingWith(const char* prefix) {
    std::vector<std::string> out;
    for (const std::string& call : g_mapRecorder.calls)
        if (call.rfind(prefix, 0) == 0)
            out.push_back(call);
    return out;
}

// A kind whose chunk is in the file is loaded and the others are created empty, all in the one
// fixed order of kinds. In a recorded line the number before the names is the body's length, and
// "-" stands for a chunk without a name list.
TEST(MapDataLoad, AClientMapWithHeaderAndParametersCreatesEveryOtherKind) {
    MapRecordingRows rows;
    MapContext* map = Load(MapFileWriter().Header().Params());
    ASSERT_NE(nullptr, map);
    EXPECT_EQ(MAP_TYPE_CLIENT, map->type);
    EXPECT_EQ((std::vector<std::string>{
                  "load Map Parameters 2 41 -", "create Props", "create Zones", "create Collision", "create CubeMap",
                  "create Terrain", "create Mission", "create Water", "create Path", "create Environment",
                  "create Locations", "create Light", "create Shore", "create Sight", "create Sound",
                  "create VisData", "create Occluders", "create PathEngine"}),
              g_mapRecorder.calls);

    // Cleared so that the second comparison sees the destroy calls alone. Mission is created above
    // but has no destroy line, being one of the kinds without that handler.
    g_mapRecorder.calls.clear();
    MapDataDestroy(map);
    EXPECT_EQ((std::vector<std::string>{"destroy PathEngine", "destroy Occluders", "destroy VisData",
                                        "destroy Sound", "destroy Sight", "destroy Shore", "destroy Light",
                                        "destroy Locations", "destroy Environment", "destroy Path", "destroy Water",
                                        "destroy Terrain", "destroy CubeMap", "destroy Collision", "destroy Zones",
                                        "destroy Props"}),
              g_mapRecorder.calls)
        << "reverse order, kinds without a destroy handler skipped";
}

// Water has a body of 5 bytes and two names; Light has a list but no body. The list alone is
// enough for Light to be loaded and not created, and its empty list is recorded as "(none)",
// unlike the "-" of a chunk with no list.
TEST(MapDataLoad, DependencyNamesReachTheLoadHandler) {
    MapRecordingRows rows;
    MapContext* map = Load(MapFileWriter()
                               .Header()
                               .Params()
                               .Body(MAP_KIND_WATER, "water")
                               .Dependencies(MAP_KIND_WATER, {u"a", u"bb"})
                               .Dependencies(MAP_KIND_LIGHT, {}));
    ASSERT_NE(nullptr, map);
    const std::vector<std::string> loads = CallsStartingWith("load ");
    EXPECT_EQ((std::vector<std::string>{"load Map Parameters 2 41 -", "load Water 2 5 a,bb",
                                        "load Light 2 0 (none)"}),
              loads)
        << "a list without a body is loaded with no bytes; an empty list is one empty name";
    MapDataDestroy(map);
}

// One task is left after every load or conversion checked in these tests, failed or not. A kind
// that began a task without ending it would raise the count.
TEST(MapDataLoad, AnEmptyMapEndsEveryKindsTask) {
    MsProgress progress;
    MsProgressInit(&progress, nullptr, nullptr);
    MapContext* empty = MapDataCreate(MAP_TYPE_CLIENT, {6144, 6144}, &progress);
    ASSERT_NE(nullptr, empty);
    EXPECT_EQ(1u, progress.m_tasks.Count()) << "every kind's task ended";
    MapDataDestroy(empty);
}

struct FailCase {
    const char* name;
    std::string file;
    std::vector<std::string> logged; // exactly these error lines, in order
};

// Placeholder notices are dropped, so that the damaged files can be compared with an exact list of
// messages.
std::vector<std::string> Errors() {
    std::vector<std::string> errors;
    for (const std::string& line : g_logged)
        if (line.rfind("Map: placeholder", 0) != 0)
            errors.push_back(line);
    return errors;
}

// The real handlers run here, without recording rows, so a kind's own message comes first and the
// loader's "corrupt chunk" line after it. The list of five x's reads its first four bytes as the
// signature, hence "found 78787878".
TEST(MapDataLoad, DamagedFilesFailWithTheirMessage) {
    const std::string corruptHeader = "Map '0x0012ab' corrupt chunk 'Header Bloated Data'";
    const FailCase cases[] = {
        {"no Header", MapFileWriter().Params().String(), {"Map '0x0012ab' missing chunk 'Header Bloated Data'"}},
        {"Header shorter than 8 bytes", MapFileWriter().Body(0, MapFileWriter::Le32(0x39871124)).String(),
         {corruptHeader}},
        {"Header with another magic", MapFileWriter().Header(0x39871125).String(), {corruptHeader}},
        {"Header version 2", MapFileWriter().Header(0x39871124, 2).String(),
         {"Map incorrect header version (found 2, expected 3)", corruptHeader}},
        {"a corrupt dependency list", MapFileWriter().Header().DependencyBytes(MAP_KIND_PROPS, "xxxxx").String(),
         {"MapPath: Invalid signature (expected 29939830, found 78787878)",
          "Map '0x0012ab' corrupt chunk 'Props Bloated Dependencies'"}},
        {"a CubeMap body of another chunk", MapFileWriter().Header().Params().Body(MAP_KIND_CUBEMAP, "l").String(),
         {"MapCubeMap: corrupt CubeMap chunk (header)", "Map '0x0012ab' corrupt chunk 'CubeMap Bloated Data'"}},
        {"an Occluders body of another chunk",
         MapFileWriter().Header().Params().Body(MAP_KIND_OCCLUDERS, "occl").String(),
         {"Occluders: corrupt Occluders chunk (header)", "Map '0x0012ab' corrupt chunk 'Occluders Bloated Data'"}},
        {"container type 2", MapFileWriter(2, 2).Header().String(), {"Map '0x0012ab' is not a valid riff type"}},
        {"not a container", "ffxo\3" + MapFileWriter().Header().String().substr(5),
         {"Map '0x0012ab' is not a valid riff type"}},
    };
    for (const FailCase& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        std::vector<uint8_t> bytes(c.file.begin(), c.file.end());
        MsProgress progress;
        MsProgressInit(&progress, nullptr, nullptr);
        EXPECT_EQ(nullptr,
                  MapDataLoad(MAP_TYPE_CLIENT, MapFileName().text, (uint32_t)bytes.size(), bytes.data(), &progress));
        // The full list is compared, so an extra message fails the case just as a missing one
        // does.
        EXPECT_EQ(c.logged, Errors());
        EXPECT_EQ(1u, progress.m_tasks.Count());
    }
}

// Ties the two handlers together: the eight bytes that save writes, magic and version 3, must pass
// load's checks. The file holds nothing but this Header, which also shows that a map loads without
// a Parameters chunk.
TEST(MapDataLoad, TheSavedHeaderIsTheOneTheLoaderAccepts) {
    const MapChunkInfo* header = MapDataGetChunkInfo(MAP_KIND_HEADER);
    ASSERT_TRUE(header->save && header->load);
    TArray<uint8_t> body;
    header->save(MAP_STAGE_BLOAT, MAP_TYPE_CLIENT, nullptr, &body);
    EXPECT_EQ(MapFileWriter::Le32(0x39871124) + MapFileWriter::Le32(3), std::string((const char*)body.Data(), body.Count()));
    MapContext* map = Load(MapFileWriter().Body(MAP_KIND_HEADER, std::string((const char*)body.Data(), body.Count())));
    EXPECT_NE(nullptr, map);
    if (map)
        MapDataDestroy(map);
}

// A name that is a path and not an id is printed unchanged, where the id form is turned into hex.
// Container type 5 is there to make the load fail and log the name.
TEST(MapDataLoad, ADiskPathIsShownAsWritten) {
    LogCapture log;
    const std::string file = MapFileWriter(2, 5).Header().String();
    MsProgress progress;
    MsProgressInit(&progress, nullptr, nullptr);
    EXPECT_EQ(nullptr, MapDataLoad(MAP_TYPE_CLIENT, u"maps\\test.map", (uint32_t)file.size(), file.data(), &progress));
    EXPECT_TRUE(Logged("Map 'maps\\test.map' is not a valid riff type"));
}

// Path comes right before Environment in the order of kinds, so the clean-up starts with it and
// runs back to Props. No later kind appears, since the load stops at the first failure.
TEST(MapDataLoad, ACorruptKindDestroysTheKindsBeforeItInReverse) {
    MapRecordingRows rows;
    g_mapRecorder.failLoad = {MAP_KIND_ENVIRONMENT};
    LogCapture log;
    EXPECT_EQ(nullptr, Load(MapFileWriter().Header().Params().Body(MAP_KIND_ENVIRONMENT, "env")));
    EXPECT_TRUE(Logged("Map '0x0012ab' corrupt chunk 'Environment Bloated Data'"));
    EXPECT_EQ((std::vector<std::string>{"destroy Path", "destroy Water", "destroy Terrain", "destroy CubeMap",
                                        "destroy Collision", "destroy Zones", "destroy Props"}),
              CallsStartingWith("destroy "));
}

// The recorder's Light load reports failure yet leaves its object behind. The loader has to notice
// this, log it and destroy that object itself before it undoes the earlier kinds.
TEST(MapDataLoad, AFailedLoadThatKeptItsObjectIsReleased) {
    MapRecordingRows rows;
    g_mapRecorder.leakyLoad = MAP_KIND_LIGHT;
    LogCapture log;
    EXPECT_EQ(nullptr, Load(MapFileWriter().Header().Params().Body(MAP_KIND_LIGHT, "light")));
    EXPECT_EQ(0, g_mapRecorder.liveObjects) << "the object made before the failure is gone";
    EXPECT_TRUE(LoggedPrefix("Map: the Light chunk's load failed but kept its object"));
    EXPECT_TRUE(Logged("Map '0x0012ab' corrupt chunk 'Light Bloated Data'"));
    const std::vector<std::string> destroys = CallsStartingWith("destroy ");
    // An ASSERT, because front() on an empty vector is undefined.
    ASSERT_FALSE(destroys.empty());
    EXPECT_EQ("destroy Light", destroys.front()) << "the failing kind's own object first, then the earlier kinds";
    // Exactly one destroy: the object must not be released again when the earlier kinds are taken
    // down.
    EXPECT_EQ(1, std::count(destroys.begin(), destroys.end(), "destroy Light"));
}

// ---- conversion --------------------------------------------------------------------------------

std::string ChunkOf(const TArray<uint8_t>& image, uint32_t id) {
    // The body is copied out before the unlock and the close. The two texts in angle brackets tell
    // a container that did not open from a chunk that is not in it.
    HRiff riff = RiffOpen(0, image.Count(), image.Data());
    if (!riff)
        return "<no container>";
    uint32_t bytes = 0;
    const void* data = RiffChunkLock(riff, id, &bytes);
    std::string body = data ? std::string((const char*)data, bytes) : "<absent>";
    if (data)
        RiffChunkUnlock(riff, id);
    HandleClose(riff);
    return body;
}

// Progress callback: value is the pointer given to MsProgressInit, here the vector that collects
// each reported fraction in order.
void Fraction(void* value, float fraction) {
    ((std::vector<float>*)value)->push_back(fraction);
}

// The 32 noise texture names a Water chunk must list to load.
std::vector<std::u16string> MapDataWaterNoiseNames() {
    // The suffix runs on from 'A' by character code, past 'Z' into punctuation, so the 32 names
    // all differ.
    std::vector<std::u16string> names;
    for (char16_t i = 0; i < 32; ++i)
        names.push_back(std::u16string(u"Noise") + (char16_t)(u'A' + i));
    return names;
}

// A Sound body that loads: the second name as default A, no sources.
std::string SoundBody() {
    SoundChunkWriter sound;
    sound.defaultA = 1;
    return sound.Bytes();
}

// With the real rows no handler rewrites these chunks, so each body must come out byte for byte
// under its Bloated id. In the Id calls the second argument picks the body (0) or the name list
// (1), and the third the stage, 1 for Stripped and 2 for Bloated.
TEST(MapDataConvert, StrippedBecomesBloatedWithBodiesPassedThrough) {
    const std::string header = MapFileWriter::Le32(0x39871124) + MapFileWriter::Le32(3);
    // The same bytes that Params() writes when it is given no arguments; the two must stay equal
    // for the comparison below to hold.
    const std::string params = MapFileWriter::ParamsBody(-3072, -3072, 3072, 3072, 0x03000000);
    const std::string file = MapFileWriter(MAP_STAGE_STRIP)
                                 .Header()
                                 .Params()
                                 .Body(MAP_KIND_SOUND, SoundBody())
                                 .Dependencies(MAP_KIND_SOUND, {u"\u0101\u0100", u"b"})
                                 .Body(MAP_KIND_CUBEMAP, CubeMapChunkWriter().Bytes())
                                 .Body(MAP_KIND_WATER, "water-body")
                                 .Dependencies(MAP_KIND_WATER, MapDataWaterNoiseNames())
                                 .Dependencies(MAP_KIND_OCCLUDERS, {})
                                 .String();
    std::vector<float> fractions;
    MsProgress progress;
    MsProgressInit(&progress, Fraction, &fractions);
    TArray<uint8_t> out;
    ASSERT_EQ(1, MapDataConvert(MapFileName().text, (uint32_t)file.size(), file.data(), MAP_TYPE_CLIENT,
                                MAP_STAGE_BLOAT, &progress, &out));

    // A client map is written as container type 3; the server conversion further down gives type
    // 1.
    EXPECT_EQ(3u, RiffGetType(out.Count(), out.Data()));
    EXPECT_EQ(header, ChunkOf(out, MapFileWriter::Id(MAP_KIND_HEADER, 0, 2)));
    EXPECT_EQ(params, ChunkOf(out, MapFileWriter::Id(MAP_KIND_PARAMS, 0, 2)));
    EXPECT_EQ(SoundBody(), ChunkOf(out, MapFileWriter::Id(MAP_KIND_SOUND, 0, 2)));
    EXPECT_EQ(MapFileWriter::ListBody({u"\u0101\u0100", u"b"}), ChunkOf(out, MapFileWriter::Id(MAP_KIND_SOUND, 1, 2)));
    EXPECT_EQ(CubeMapChunkWriter().Bytes(), ChunkOf(out, MapFileWriter::Id(MAP_KIND_CUBEMAP, 0, 2)));
    EXPECT_EQ("water-body", ChunkOf(out, MapFileWriter::Id(MAP_KIND_WATER, 0, 2)));
    EXPECT_EQ(MapFileWriter::ListBody({}), ChunkOf(out, MapFileWriter::Id(MAP_KIND_OCCLUDERS, 1, 2)))
        << "an empty list is still written, header only";
    EXPECT_EQ("<absent>", ChunkOf(out, MapFileWriter::Id(MAP_KIND_ZONES, 0, 2))) << "absent kinds are skipped";
    EXPECT_EQ("<absent>", ChunkOf(out, MapFileWriter::Id(MAP_KIND_SOUND, 0, 1))) << "nothing of the old stage";

    // Absent kinds report progress too, so the count is that of the client's whole list of kinds
    // and not of the chunks in the file. It is an ASSERT because back() below needs a vector that
    // is not empty.
    ASSERT_EQ((size_t)MapDataGetTypeInfo(MAP_TYPE_CLIENT)->count, fractions.size()) << "one span per kind";
    EXPECT_NEAR(1.0f, fractions.back(), 1e-5f);
    EXPECT_TRUE(std::is_sorted(fractions.begin(), fractions.end()));

    // The converted map loads.
    MapContext* map = MapDataLoad(MAP_TYPE_CLIENT, MapFileName().text, out.Count(), out.Data(), &progress);
    EXPECT_NE(nullptr, map);
    if (map)
        MapDataDestroy(map);
}

// The recorder's Terrain handler writes its own body, "converted", and that replaces the 12
// original bytes in the output. The name list is carried over separately and stays as it was. The
// two recorded calls also show that no bloat handler runs for an absent kind.
TEST(MapDataConvert, BloatHandlersSeeTheNamesAndMayRewrite) {
    MapRecordingRows rows;
    g_mapRecorder.rewriteBloat = {MAP_KIND_TERRAIN};
    const std::string file = MapFileWriter(MAP_STAGE_STRIP)
                                 .Header()
                                 .Params()
                                 .Body(MAP_KIND_TERRAIN, "terrain-body")
                                 .Dependencies(MAP_KIND_TERRAIN, {u"t"})
                                 .String();
    MsProgress progress;
    MsProgressInit(&progress, nullptr, nullptr);
    TArray<uint8_t> out;
    ASSERT_EQ(1, MapDataConvert(MapFileName().text, (uint32_t)file.size(), file.data(), MAP_TYPE_CLIENT,
                                MAP_STAGE_BLOAT, &progress, &out));
    EXPECT_EQ((std::vector<std::string>{"bloat Map Parameters 2 41 -", "bloat Terrain 2 12 t"}),
              CallsStartingWith("bloat "));
    EXPECT_EQ("converted", ChunkOf(out, MapFileWriter::Id(MAP_KIND_TERRAIN, 0, 2)));
    EXPECT_EQ(MapFileWriter::ListBody({u"t"}), ChunkOf(out, MapFileWriter::Id(MAP_KIND_TERRAIN, 1, 2)));
}

// The bodies of Props and Terrain are kept and only their name lists go. The handler sees the same
// thing: Props is recorded with "-" although the file lists a name for it, while Path still gets
// its "q". The source container is type 1 to match the server type asked for.
TEST(MapDataConvert, AServerListDropsTheDependenciesOfPropsAndTerrain) {
    MapRecordingRows rows;
    const std::string file = MapFileWriter(MAP_STAGE_STRIP, 1)
                                 .Header()
                                 .Params()
                                 .Body(MAP_KIND_PROPS, "props")
                                 .Dependencies(MAP_KIND_PROPS, {u"p"})
                                 .Body(MAP_KIND_TERRAIN, "terrain")
                                 .Dependencies(MAP_KIND_TERRAIN, {u"t"})
                                 .Body(MAP_KIND_PATH, "path")
                                 .Dependencies(MAP_KIND_PATH, {u"q"})
                                 .String();
    MsProgress progress;
    MsProgressInit(&progress, nullptr, nullptr);
    TArray<uint8_t> out;
    ASSERT_EQ(1, MapDataConvert(MapFileName().text, (uint32_t)file.size(), file.data(), MAP_TYPE_SERVER,
                                MAP_STAGE_BLOAT, &progress, &out));
    EXPECT_EQ(1u, RiffGetType(out.Count(), out.Data()));
    EXPECT_EQ("<absent>", ChunkOf(out, MapFileWriter::Id(MAP_KIND_PROPS, 1, 2)));
    EXPECT_EQ("<absent>", ChunkOf(out, MapFileWriter::Id(MAP_KIND_TERRAIN, 1, 2)));
    EXPECT_EQ(MapFileWriter::ListBody({u"q"}), ChunkOf(out, MapFileWriter::Id(MAP_KIND_PATH, 1, 2)));
    EXPECT_EQ("props", ChunkOf(out, MapFileWriter::Id(MAP_KIND_PROPS, 0, 2)));
    const std::vector<std::string> bloats = CallsStartingWith("bloat ");
    EXPECT_NE(bloats.end(), std::find(bloats.begin(), bloats.end(), "bloat Props 2 5 -"));
    EXPECT_NE(bloats.end(), std::find(bloats.begin(), bloats.end(), "bloat Path 2 4 q"));
}

// The output must stay empty even when the failure comes late: with a failing Props handler,
// Header and Parameters have already been converted by then.
TEST(MapDataConvert, AFailedConversionWritesNothing) {
    struct Case {
        const char* name;
        std::string file;
        unsigned failBloat;
        const char* logged;
    };
    // MAP_CHUNK_KINDS, one past the last kind, means that no handler is told to fail; the file
    // itself is at fault in those cases.
    const Case cases[] = {
        {"no Header", MapFileWriter(MAP_STAGE_STRIP).Params().String(), MAP_CHUNK_KINDS,
         "Map '0x0012ab' missing chunk 'Header Stripped Data'"},
        {"a bloat handler fails", MapFileWriter(MAP_STAGE_STRIP).Header().Params().Body(MAP_KIND_PROPS, "p").String(),
         MAP_KIND_PROPS, "Map '0x0012ab' corrupt chunk 'Props Stripped Data'"},
        {"a corrupt list",
         MapFileWriter(MAP_STAGE_STRIP).Header().Params().DependencyBytes(MAP_KIND_ZONES, "abc").String(),
         MAP_CHUNK_KINDS, "Map '0x0012ab' corrupt chunk 'Zones Stripped Dependencies'"},
        {"container type 4", MapFileWriter(MAP_STAGE_STRIP, 4).Header().String(), MAP_CHUNK_KINDS,
         "Map '0x0012ab' is not a valid riff type"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MapRecordingRows rows;
        if (c.failBloat < MAP_CHUNK_KINDS)
            g_mapRecorder.failBloat = {c.failBloat};
        LogCapture log;
        MsProgress progress;
        MsProgressInit(&progress, nullptr, nullptr);
        TArray<uint8_t> out;
        EXPECT_EQ(0, MapDataConvert(MapFileName().text, (uint32_t)c.file.size(), c.file.data(), MAP_TYPE_CLIENT,
                                    MAP_STAGE_BLOAT, &progress, &out));
        EXPECT_EQ(0u, out.Count());
        // The last logged line is added to the failure text, so a changed message can be read from
        // the test's output.
        EXPECT_TRUE(Logged(c.logged)) << (g_logged.empty() ? "nothing logged" : g_logged.back());
        EXPECT_EQ(1u, progress.m_tasks.Count());
    }
}

// GoogleTest runs suites whose names end in DeathTest before the others. MAP_TYPES is the count of
// types and so the first value that is not one.
TEST(MapDataDeathTest, CallerErrorsAreReported) {
    EXPECT_ASSERT_DEATH(
        {
            MsProgress progress;
            MsProgressInit(&progress, nullptr, nullptr);
            MapDataCreate(MAP_TYPES, {6144, 6144}, &progress);
        },
        "type < MAP_TYPES");
    // A stage beyond the table of stage texts has to stop at the bounds check, as its text would
    // otherwise be read from outside the array.
    EXPECT_ASSERT_DEATH(MapDataLogChunk(2, u"x", "missing", u"Header", 3, 0), "mapStage < arrsize(s_stageText)");
}

} // namespace

} // namespace MapDataTestLocal
