// The map object: creating a map from the archive (the stored form, the one re-bloat
// from the fetched form, the default map), writing a conversion back, the id, the
// preferences applied once per change, and pause and resume in their order.
#include "Engine/Map/Map.h"
#include "Engine/Map/MapLocal.h"
#include "Engine/Map/Props/PropsLocal.h"
#include "Engine/Map/Environment/EnvLocal.h"
#include "Engine/Map/Zones/Zones.h"

#include "Base/Os/Posix/Exe/ExeIo.h"
#include "Base/Os/Posix/OsPath.h"
#include "Base/Rtl/Exe/ExeFile.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Prop.h"
#include "Base/Services/Riff.h"
#include "Base/Os/Posix/Exe/ExeTime.h"
#include "Base/Os/Posix/Exe/ExeTimer.h"
#include "Engine/Event/EvtLocal.h"
#include "Engine/Map/Path/PathLocal.h"
#include "Engine/Map/Terrain/TerrainLocal.h"
#include "Engine/Model/Model.h"
#include "Tests/Fixtures/ArchiveBuilder.h"
#include "Tests/Fixtures/MapFileWriter.h"
#include "Tests/Fixtures/PathChunkWriter.h"
#include "Tests/Fixtures/TerrainChunkWriter.h"
#include "Tests/Support/TestSupport.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace MapObjectTestLocal {

namespace {

struct Line {
    int severity;
    std::string text;
};
std::vector<Line> s_lines;
void Sink(int severity, const char16_t* text) {
    std::string narrow;
    for (const char16_t* c = text; *c; ++c)
        narrow.push_back((char)*c);
    s_lines.push_back({severity, narrow});
}
// The severity of the first line holding text (and not `unless`), or -1.
int SeverityOf(const std::string& text, const char* unless = nullptr) {
    for (const Line& line : s_lines)
        if (line.text.find(text) != std::string::npos && (!unless || line.text.find(unless) == std::string::npos))
            return line.severity;
    return -1;
}

std::vector<std::string> SeamCalls() {
    std::vector<std::string> out;
    for (unsigned i = 0; i < MapSeamCallCount(); ++i)
        out.push_back(MapSeamCall(i));
    return out;
}

MapContext* Current() {
    return (MapContext*)PropContextGetSlot(PROP_SLOT_MAP);
}

std::string Le32(uint32_t v) {
    return MapFileWriter::Le32(v);
}

// A Mission body whose view eye has the given height (so a test sees which file loaded).
std::string Mission(float eyeZ) {
    std::string body = Le32(0x40010020) + std::string(1, '\x0A');
    for (float f : {0.0f, 0.0f, eyeZ, 0.0f, 1.0f, 0.0f}) {
        uint32_t bits;
        memcpy(&bits, &f, 4);
        body += Le32(bits);
    }
    return body + std::string(6, '\0');
}

constexpr uint32_t kMapId = 0x4321;

class MapObjectTest : public ::testing::Test {
protected:
    void SetUp() override {
        ExeIoInitialize();
        // The visibility levels are the process's and keep the last map's sweep until a
        // map's first update; these tests read them before any update.
        MapVisSetAllVisible();
        s_lines.clear();
        LogAddSink(Sink);
        MapSeamClearCalls();
        MapSeamResetAnswers();
    }
    void TearDown() override {
        MapDestroy();
        LogRemoveSink(Sink);
        MapSeamClearCalls();
        MapSeamResetAnswers();
        CloseArchive();
    }
    // An archive holding the map id's stream 0 (as fetched) and stream 1 (as stored).
    void UseArchive(const std::string& fetched, const std::string& stored, uint32_t flags) {
        CArchiveBuilder builder;
        std::vector<ArchiveBuilderStream> streams;
        if (!fetched.empty())
            streams.push_back({0, ArchiveBytes(fetched.begin(), fetched.end())});
        if (!stored.empty())
            streams.push_back({1, ArchiveBytes(stored.begin(), stored.end())});
        builder.Add({kMapId}, streams);
        const ArchiveBytes image = builder.Build();
        const std::string posix = TestTempDir() + "/Qv.dat";
        ASSERT_TRUE(TestWriteFile(posix, std::string(image.begin(), image.end())));
        char16_t wide[MAX_PATH];
        ASSERT_TRUE(OsPathFromPosix(posix.c_str(), wide, MAX_PATH));
        m_path = wide;
        uint32_t error = 0;
        m_archive = ArchiveOpen(m_path.c_str(), flags, &error, nullptr);
        ASSERT_TRUE(m_archive) << error;
        ArchiveSetDefault(m_archive);
    }
    void CloseArchive() {
        if (!m_archive)
            return;
        HandleClose(m_archive);
        m_archive = nullptr;
        while (ExeFileIsPathOpen(m_path.c_str()))
            ExeSleep(1);
    }
    std::string Stream(uint8_t stream) {
        HFile file = FileOpenInArchive(nullptr, kMapId, stream, FILE_OPEN_READ, nullptr);
        if (!file)
            return {};
        uint32_t bytes = 0;
        const void* data = FileLock(file, &bytes);
        std::string out = data ? std::string((const char*)data, bytes) : std::string();
        if (data)
            FileUnlock(file, data);
        HandleClose(file);
        return out;
    }
    static std::u16string Name() {
        char16_t name[4];
        FileIdToPath(name, kMapId);
        return name;
    }

    HArchive m_archive = nullptr;
    std::u16string m_path;
};

const std::string kStripped = MapFileWriter(MAP_STAGE_STRIP).Header().Params().Body(MAP_KIND_MISSION, Mission(-1234)).String();
const std::string kBloated = MapFileWriter().Header().Params().Body(MAP_KIND_MISSION, Mission(-5678)).String();
const std::string kCorrupt = MapFileWriter(MAP_STAGE_STRIP).Header(MapFileWriter::kHeaderMagic, 2).String();
// A fetched form that does not convert (no Header chunk).
const std::string kUnconvertible = MapFileWriter(MAP_STAGE_STRIP).Params().String();

TEST_F(MapObjectTest, CreateFromTheArchive) {
    struct Case {
        const char* what;
        std::string fetched, stored;
        uint32_t archiveFlags;
        float eyeZ;         // the loaded map's view height (-7000: the default map)
        bool rebloat;       // the severity-1 re-bloat line
        bool defaultMap;    // "Creating default map"
        std::string stream1; // stream 1 afterwards, when it must be checked
    } cases[] = {
        {"stored form loads", kStripped, kBloated, FILE_OPEN_READ | FILE_OPEN_WRITE, -5678, false, false, kBloated},
        {"corrupt stored form: re-bloated and loaded", kStripped, kCorrupt, FILE_OPEN_READ | FILE_OPEN_WRITE, -1234, true,
         false, ""},
        {"both corrupt: the default map", kUnconvertible, kCorrupt, FILE_OPEN_READ | FILE_OPEN_WRITE, -7000, true,
         true, kCorrupt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MapDestroy();
        CloseArchive();
        s_lines.clear();
        UseArchive(c.fetched, c.stored, c.archiveFlags);
        ASSERT_EQ(MapCreate(Name().c_str(), nullptr, nullptr), 1);
        ASSERT_TRUE(MapIsCreated());
        float eye[3], target[3];
        MapGetMissionView(eye, target);
        EXPECT_EQ(eye[2], c.eyeZ);
        EXPECT_EQ(SeverityOf("failed to load.  Attempting to re-bloat."), c.rebloat ? LOG_PERF : -1);
        EXPECT_EQ(SeverityOf("Creating default map"), c.defaultMap ? LOG_ERROR : -1);
        EXPECT_EQ(SeverityOf("' failed to load", "re-bloat"), c.defaultMap ? LOG_ERROR : -1);
        if (!c.stream1.empty()) {
            EXPECT_EQ(Stream(1), c.stream1);
        } else {
            // Rewritten: the converted form of stream 0, which loads as the stored form.
            std::string converted = Stream(1);
            EXPECT_NE(converted, c.stored);
            MsProgress progress;
            MsProgressInit(&progress, nullptr, nullptr);
            MapContext* map = MapDataLoad(MAP_TYPE_CLIENT, Name().c_str(), (uint32_t)converted.size(),
                                          converted.data(), &progress);
            EXPECT_TRUE(map);
            if (map)
                MapDataDestroy(map);
        }
    }
}

TEST_F(MapObjectTest, TheNullMapOpensNoFileAndANullNameKeepsTheCurrentMap) {
    // No archive at all: "(null)" must not try one.
    ASSERT_EQ(MapCreate(u"(null)", nullptr, nullptr), 1);
    MapContext* map = Current();
    ASSERT_TRUE(map);
    EXPECT_EQ(map->params.x0, -3072.0f);
    EXPECT_EQ(map->params.y0, -3072.0f);
    EXPECT_EQ(map->params.x1, 3072.0f);
    EXPECT_EQ(map->params.y1, 3072.0f);
    EXPECT_EQ(map->params.flags, 0x03000020u);
    EXPECT_EQ(map->viewFlags, 0xFFFFFFFFu);
    EXPECT_TRUE(s_lines.empty() || SeverityOf("Map") != LOG_ERROR);
    MapSetId(77);
    {
        AssertCapture asserts;
        EXPECT_EQ(MapCreate(nullptr, nullptr, nullptr), 0);
        EXPECT_TRUE(asserts.Saw("filename"));
    }
    EXPECT_EQ(Current(), map);
    EXPECT_EQ(MapGetId(), 77u);
    // A new map replaces the old one; its id starts at 0.
    ASSERT_EQ(MapCreate(u"(null)", nullptr, nullptr), 1);
    EXPECT_EQ(MapGetId(), 0u);
    MapDestroy();
    EXPECT_EQ(MapIsCreated(), 0);
}

TEST_F(MapObjectTest, BloatFileWritesStreamOneWholeOrReportsWhyNot) {
    UseArchive(kStripped, "", FILE_OPEN_READ | FILE_OPEN_WRITE);
    TArray<uint8_t> out(256);
    EXPECT_EQ(MapBloatFile(kMapId, (uint32_t)kStripped.size(), kStripped.data(), &out, nullptr, nullptr), 1);
    ASSERT_GT(out.Count(), 0u);
    EXPECT_EQ(Stream(1), std::string((const char*)out.Data(), out.Count()));
    // A file that does not convert: 0, nothing written and no message of its own.
    s_lines.clear();
    EXPECT_EQ(MapBloatFile(kMapId, (uint32_t)kUnconvertible.size(), kUnconvertible.data(), nullptr, nullptr, nullptr),
              0);
    EXPECT_EQ(Stream(1), std::string((const char*)out.Data(), out.Count()));
    EXPECT_EQ(SeverityOf("could not be opened"), -1);

    // No archive to write to.
    CloseArchive();
    EXPECT_EQ(MapBloatFile(kMapId, (uint32_t)kStripped.size(), kStripped.data(), &out, nullptr, nullptr), 0);
    EXPECT_EQ(SeverityOf("could not be opened for writing"), LOG_ERROR);
}

TEST_F(MapObjectTest, HighDetailAppliesOncePerChangeAndUndoesItself) {
    ModelTestState before;
    ModelGetTestState(&before);
    MapSetPref(MAP_PREF_HIGH_DETAIL, 1);
    MapSetPref(MAP_PREF_HIGH_DETAIL, 5);
    EXPECT_EQ(SeamCalls(), (std::vector<std::string>{}));
    EXPECT_EQ(PropsGetDetail(), 2u);
    EXPECT_EQ(ZnGetDensity(), 2u);
    EXPECT_EQ(TrnGetWindowScale(), 2u);
    EXPECT_NEAR(TrnGetLodScale(), 0.1f, 0.001f) << "an approximate reciprocal";
    EXPECT_FLOAT_EQ(EnvGetHazeScale(), 1.55f);
    ModelTestState on;
    ModelGetTestState(&on);
    EXPECT_EQ(on.fullDetail, before.fullDetail + 1);
    EXPECT_EQ(on.staticMaterials, before.staticMaterials + 1);

    MapSeamClearCalls();
    ASSERT_EQ(MapCreate(u"(null)", nullptr, nullptr), 1);
    MapSeamClearCalls();
    MapSetPref(MAP_PREF_HIGH_DETAIL, 0);
    EXPECT_EQ(SeamCalls(), (std::vector<std::string>{}));
    EXPECT_EQ(PropsGetDetail(), 1u);
    EXPECT_EQ(ZnGetDensity(), 1u);
    EXPECT_EQ(TrnGetWindowScale(), 1u);
    EXPECT_NEAR(TrnGetLodScale(), 1.0f, 0.01f) << "an approximate reciprocal";
    EXPECT_NE(((const TrnTerrain*)Current()->terrain)->update.flags & TRN_UPDATE_REEVALUATE, 0u)
        << "the empty map's terrain re-evaluates its chunks";
    EXPECT_FLOAT_EQ(EnvGetHazeScale(), 1.0f);
    ModelTestState off;
    ModelGetTestState(&off);
    EXPECT_EQ(off.fullDetail, before.fullDetail);
    EXPECT_EQ(off.staticMaterials, before.staticMaterials);
}

TEST_F(MapObjectTest, PreferencesStoreForwardAndIgnoreUnknownOnes) {
    EXPECT_EQ(MapGetPref(MAP_PREF_REFLECTIONS), 2u);
    EXPECT_EQ(MapGetPref(MAP_PREF_DISPLAY_MODE), 0u);
    MapSetPref(MAP_PREF_REFLECTIONS, 3);
    MapSetPref(MAP_PREF_TEXTURE_QUALITY, 1);
    MapSetPref(7, 9);
    EXPECT_EQ(MapGetPref(MAP_PREF_REFLECTIONS), 3u);
    EXPECT_EQ(TrnPrefsGet(TRN_PREF_REFLECTIONS), 3u) << "the terrain's copy";
    EXPECT_EQ(MapGetPref(MAP_PREF_TEXTURE_QUALITY), 1u) << "kept by the terrain";
    MapSetPref(MAP_PREF_REFLECTIONS, 2);
    MapSetPref(MAP_PREF_TEXTURE_QUALITY, 2);
    TrnPrefsSet(TRN_PREF_REFLECTIONS, 1);
    MapSeamClearCalls();
    MapApplyTerrainPrefs(); // no map: nothing
    MapSetTerrainBudget(2); // no map, no terrain to take it
    EXPECT_TRUE(SeamCalls().empty());
    EXPECT_ASSERT_DEATH(MapGetPref(7), "No valid case for switch variable 'pref'");
}

TEST_F(MapObjectTest, PauseAndResumeInOrder) {
    MapResume(); // without a map: nothing
    EXPECT_TRUE(SeamCalls().empty());
    ASSERT_EQ(MapCreate(u"(null)", nullptr, nullptr), 1);
    MapSeamClearCalls();
    const TrnTerrain* terrain = (const TrnTerrain*)Current()->terrain;
    ASSERT_NE(terrain, nullptr);
    MapSetTerrainBudget(2);
    EXPECT_EQ(terrain->update.budget, 5000000u);
    MapPause();
    EXPECT_EQ(Current()->paused, 1u);
    const MapSound* sound = (const MapSound*)Current()->sound;
    ASSERT_NE(sound, nullptr);
    EXPECT_EQ(sound->channelA.enabled, 0u) << "the ambient sounds stop";
    EXPECT_EQ(sound->channelB.enabled, 1u) << "the exclusive one goes on";
    EXPECT_EQ(Current()->props->fadeDisabled, 1u);
    EXPECT_EQ(ZnGetActive((const ZoneSet*)Current()->zones), 0u);
    EXPECT_EQ(terrain->update.budget, 5000u);
    MapSetTerrainUpdates(0);
    EXPECT_NE(terrain->update.flags & TRN_UPDATE_SUSPENDED, 0u);
    MapSeamClearCalls();
    MapResume();
    EXPECT_EQ(Current()->paused, 0u);
    EXPECT_EQ(sound->channelA.enabled, 1u);
    EXPECT_EQ(sound->channelB.enabled, 1u);
    EXPECT_EQ(Current()->props->fadeDisabled, 0u);
    EXPECT_EQ(ZnGetActive((const ZoneSet*)Current()->zones), 1u);
    EXPECT_EQ(terrain->update.budget, 3000u);
    EXPECT_EQ(terrain->update.flags & TRN_UPDATE_SUSPENDED, 0u) << "resuming enables the terrain's work";
}

// A game master's switches: the props' fading held and let go, the draw distance kept
// across maps, and the report's one line saying where the map and its preferences stand.
TEST_F(MapObjectTest, TheDebugSwitchesHoldThePropsKeepTheDistanceAndReportTheMap) {
    EXPECT_EQ(MapGetDrawDistance(), MAP_DRAW_DISTANCE_NONE) << "no limit at start";
    MapDebugReport();
    EXPECT_EQ(SeverityOf("Map: no map (display mode 0, reflections 2, draw distance 1.46997e+20)"), LOG_DEBUG);
    MapDebugPropAction(0); // no map: nothing to hold
    MapSetDrawDistance(2500.0f);
    ASSERT_EQ(MapCreate(u"(null)", nullptr, nullptr), 1);
    MapSetId(77);
    Props* props = Current()->props;
    ASSERT_NE(props, nullptr);
    PropRecord record{};
    record.scale = 1;
    PropsAddProp(props, PropsCreateProp(props, 0, u"crate.mdl", record));
    MapDebugPropAction(0);
    EXPECT_EQ(props->fadeDisabled, 1u) << "every prop stays as it is";
    MapPause();
    MapDebugReport();
    EXPECT_EQ(SeverityOf("Map: id 77, 1 props, display mode 0, reflections 2, draw distance 2500, paused"), LOG_DEBUG);
    MapResume();
    MapDebugPropAction(0);
    MapDebugPropAction(1);
    EXPECT_EQ(props->fadeDisabled, 0u);
    EXPECT_EQ(MapGetDrawDistance(), 2500.0f) << "the distance outlives the map it was set in";
    MapSetDrawDistance(MAP_DRAW_DISTANCE_NONE);
    EXPECT_EQ(MapGetDrawDistance(), MAP_DRAW_DISTANCE_NONE);
}

// The thin forwards: each reaches its part with its arguments and answers that part's
// failure value (null, 0, an empty cursor) until the part lands; a prop id that names no
// prop stops at the lookup, and a prop's layer without a path plane changes no plane.
TEST_F(MapObjectTest, TheAccessForwardsReachTheirPartsWithTheirArguments) {
    ASSERT_EQ(MapCreate(u"(null)", nullptr, nullptr), 1);
    const float color[5] = {1, 0.5f, 0.25f, 0, 1};
    const float at[3] = {1, 2, 3};
    const uint32_t sample[2] = {4, 5};
    const uint32_t rect[4] = {1, 2, 3, 4};
    const HGrTexture someTexture = (HGrTexture)(uintptr_t)0x10; // never opened: only passed on
    struct Case {
        const char* what;
        void (*run)(const float* color, const float* at, const uint32_t* sample, const uint32_t* rect,
                    HGrTexture texture);
        std::vector<std::string> calls;
    } cases[] = {
        {"light texture of a chunk without a record",
         [](auto, auto, const uint32_t* s, auto, auto) { EXPECT_EQ(MapGetTerrainLightTexture(s), nullptr); },
         {}},
        {"tile colours of the empty terrain",
         [](auto, auto, auto, auto, auto) {
             uint32_t count = 99;
             MapGetTerrainTileColors(&count);
             EXPECT_EQ(count, 0u);
         },
         {}},
        {"terrain updates and debug",
         [](auto, auto, auto, auto, auto) {
             MapSetTerrainUpdates(0);
             MapToggleTerrainDebug();
         },
         {"TrnToggleChunkBorders"}},
        {"visibility",
         [](auto, auto, auto, auto, auto) {
             const uint32_t* end = nullptr;
             const uint32_t* words = MapVisGetLevel(1, 2, &end);
             ASSERT_NE(words, nullptr);
             EXPECT_EQ(end - words, 100 * 4) << "level 2: 100 rows of 4 words";
             EXPECT_EQ(words[3], 0xFu) << "the columns past 100 are clear";
             MapVisToggleVisData();
             MapVisToggleVisData();
         },
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MapSeamResetAnswers();
        MapSeamClearCalls();
        c.run(color, at, sample, rect, someTexture);
        EXPECT_EQ(SeamCalls(), c.calls);
    }
    // The props by id: three props of the empty map, ids 5, 6 and 77 naming props 0, 1
    // and 2; an id that names none changes nothing.
    Props* props = Current()->props;
    ASSERT_NE(props, nullptr);
    for (uint32_t i = 0; i < 3; ++i) {
        PropRecord record{};
        record.position[0] = 100.0f * (float)i;
        record.scale = 1;
        PropsAddProp(props, PropsCreateProp(props, i, u"crate.mdl", record));
    }
    const uint16_t ids[3][2] = {{5, 0}, {6, 1}, {77, 2}};
    PropsSetIdTable(props, 3, ids);
    MapPlayPropAnimation(5, 9, 0x30);
    EXPECT_EQ(props->propArray[0]->sequenceId, 9u);
    EXPECT_EQ(props->propArray[0]->sequenceFlags, 0x30u);
    MapSetPropColor(6, color);
    EXPECT_EQ(props->propArray[1]->colorIndex, 1u);
    EXPECT_EQ(props->colors[1].value[2], 0.25f);
    MapSetPropTextureFunction(6, 0xAB, [](HGrTexture, uint32_t, uint32_t) {});
    EXPECT_EQ(props->propArray[1]->textureFnIndex, 1u);
    MapSetPropColor(78, color);
    MapPlayPropAnimation(78, 3, 0);
    for (const IProps::Prop* prop : props->propArray)
        EXPECT_NE(prop->sequenceId, 3u) << "no prop has id 78";
    MapUpdatePropTextureBlit(77, 2); // no model yet: nothing to blit
    EXPECT_EQ(MapGetPropModelName(2), nullptr) << "no model yet";
    MapCyclePropVisMode();
    EXPECT_EQ(props->visMode, 0u);
    // A layer with a path plane: disabling closes it, enabling opens it again.
    {
        PcwChunk chunk;
        chunk.planes = {PcwSquarePlane(0, 0, 100, 100), PcwSquarePlane(0, 0, 10, 10), PcwSquarePlane(0, 0, 10, 10)};
        chunk.propList = {0, 1, 1};
        const std::vector<uint8_t> bytes = PcwBloated(chunk);
        Path* withProps = PathCreateFromData(nullptr, (uint32_t)bytes.size(), bytes.data(), nullptr);
        ASSERT_TRUE(withProps);
        void* own = Current()->path;
        Current()->path = withProps;
        MapSetPropPlaneEnabled(6, 1, 0);
        EXPECT_EQ(withProps->planeFlags[2], PATH_PLANE_CLOSED);
        EXPECT_EQ(withProps->planeFlags[1], 0u);
        MapSetPropPlaneEnabled(6, 1, 1);
        EXPECT_EQ(withProps->planeFlags[2], 0u);
        Current()->path = own;
        PathDestroy(withProps);
    }
    // The occluders' display belongs to developer builds: said once, nothing else.
    MapShowOccluders();
    EXPECT_EQ(SeverityOf("Occlusion plane rendering is only enabled for Dev. build versions."), LOG_DEBUG);
}

// A replayed session must not report its map's failures again: a map whose stored and
// fetched forms both fail, and a conversion with no archive to write to, log three errors
// in a live session (no loading, the default map, no writing) and none in a replay,
// though both end on the default map and both say that the re-bloat was tried.
TEST_F(MapObjectTest, UnderPlaybackTheMapsErrorsAreNotLogged) {
    const char* errors[] = {"could not be opened for writing", "' failed to load", "Creating default map"};
    for (bool playback : {false, true}) {
        SCOPED_TRACE(playback ? "playback" : "live");
        CloseArchive();
        UseArchive(kUnconvertible, kCorrupt, FILE_OPEN_READ | FILE_OPEN_WRITE);
        s_lines.clear();
        PropContext* caller = PropContextGet();
        EventContext* replay = nullptr;
        if (playback) {
            EventResetForTests();
            // This test alone steps the context: a registered pump would run it on an I/O
            // worker, which could end the dry playback before the test has used it.
            static const EventHooks s_ownPump = {nullptr, nullptr, [](bool) {}};
            EventSetHooks(&s_ownPump);
            EvtCreateRecord record = {};
            record.flags = EVENT_FLAG_PLAYBACK | EVENT_FLAG_END_ON_DRY;
            replay = EvtContextCreate(&record);
            ASSERT_TRUE(replay);
            PropContextSet(replay->property);
            ASSERT_TRUE(EventContextIsPlayback());
        }
        ASSERT_EQ(MapCreate(Name().c_str(), nullptr, nullptr), 1);
        float eye[3], target[3];
        MapGetMissionView(eye, target);
        EXPECT_EQ(eye[2], -7000.0f) << "the default map";
        EXPECT_EQ(SeverityOf("failed to load.  Attempting to re-bloat."), LOG_PERF);
        PropContextSet(caller); // the archive belongs to the default context
        CloseArchive();
        if (replay)
            PropContextSet(replay->property);
        EXPECT_EQ(MapBloatFile(kMapId, (uint32_t)kStripped.size(), kStripped.data(), nullptr, nullptr, nullptr), 0);
        for (const char* error : errors)
            EXPECT_EQ(SeverityOf(error, "re-bloat"), playback ? -1 : LOG_ERROR) << error;
        // "(null)" is never a failure.
        s_lines.clear();
        ASSERT_EQ(MapCreate(u"(null)", nullptr, nullptr), 1);
        for (const char* error : errors)
            EXPECT_EQ(SeverityOf(error), -1) << error;
        MapDestroy();
        if (replay) {
            PropContextSet(caller);
            EventQuit();
            for (int i = 0; i < 100000 && EvtContextCount(); ++i)
                EventPump(ExeTimeGetMs(), 1);
            EXPECT_EQ(EvtContextCount(), 0u);
            EventSetHooks(nullptr);
            EventResetForTests();
        }
    }
}

} // namespace

// A client map without a Terrain chunk gets an empty terrain of its rectangle, handed to
// the zones; the facade reads it (heights -100, the last row and column 0, one tile of
// flags 0), and ending the map ends the terrain (the leak check sees the rest).
TEST_F(MapObjectTest, AMapWithoutATerrainChunkGetsAnEmptyTerrainOfItsRectangle) {
    const std::string file =
        MapFileWriter()
            .Header()
            .Body(MAP_KIND_PARAMS, MapFileWriter::ParamsBody(-3000, -1500, 3000, 1500, 0x03000000))
            .String();
    UseArchive(file, file, FILE_OPEN_READ | FILE_OPEN_WRITE);
    ASSERT_EQ(MapCreate(Name().c_str(), nullptr, nullptr), 1);
    EXPECT_EQ(SeverityOf("Creating default map"), -1);
    ASSERT_NE(Current()->zones, nullptr);
    EXPECT_EQ(ZnGetTerrain((const ZoneSet*)Current()->zones), (TrnTerrain*)Current()->terrain)
        << "the terrain is handed to the zones";

    uint32_t count = 0;
    const uint32_t* flags = MapGetTerrainTileTable(&count);
    ASSERT_EQ(count, 1u);
    ASSERT_NE(flags, nullptr);
    EXPECT_EQ(flags[0], 0u);

    // 6,000 x 3,000 units: 64 x 32 samples, so 65 x 33 with the far edge.
    const uint32_t all[4] = {0, 0, 65, 33};
    BlockGridCursor<float> heights;
    MapGetTerrainHeightCursor(&heights, all);
    ASSERT_NE(heights.cell, nullptr);
    for (uint32_t y = 0; y < 33; ++y)
        for (uint32_t x = 0; x < 65; ++x, TrnGridCursorNext(&heights))
            ASSERT_EQ(*heights.cell, x == 64 || y == 32 ? 0.0f : -100.0f) << x << ", " << y;
    BlockGridCursor<uint8_t> tiles;
    MapGetTerrainTileCursor(&tiles, all);
    ASSERT_NE(tiles.cell, nullptr);
    for (uint32_t i = 0; i < 65 * 33; ++i, TrnGridByteCursorNext(&tiles))
        ASSERT_EQ(*tiles.cell, 0u) << i;
    MapDestroy();
    EXPECT_FALSE(MapIsCreated());
}

// A stored map whose Terrain chunk is still in its compact form: the load converts it,
// writes the converted map to stream 1 and imports the terrain, whose heights the facade
// reads as authored; the next load reads stream 1 as it stands.
TEST_F(MapObjectTest, AStrippedTerrainIsConvertedStoredAndImported) {
    using W = TerrainChunkWriter;
    std::vector<TrnFixtureChunk> chunks(4);
    for (unsigned c = 0; c < 4; ++c) {
        TrnFixtureChunk& chunk = chunks[c];
        for (unsigned s = 508; s <= 516; ++s)
            chunk.lengths[s] = 4;
        chunk.lengths[1023] = 4;
        chunk.base0 = -2000;
        chunk.width0 = 12;
        for (unsigned b = 0; b < 64; ++b) {
            // Rolling ground with a basin below z = 0 in chunk 3.
            const float x = (float)(32 * (c % 2) + 4 * (b % 8)), y = (float)(32 * (c / 2) + 4 * (b / 8));
            int dc = (int)(300 * std::sin(x / 9.0f) + 200 * std::cos(y / 7.0f));
            if (c == 3)
                dc = -1500 + (int)(x + y);
            chunk.blocks[b][0] = dc;
            for (unsigned i = 1; i < 16; ++i)
                chunk.blocks[b][i] = (int)((b * 7 + i * 3 + c) % 9) - 4;
            chunk.blocks[b][5] = b % 5 ? chunk.blocks[b][5] : 300; // an escape now and then
        }
    }
    TerrainStripped terrain;
    terrain.header = W::Header(4, 64, 64, 113, 0x0841, 140, 179);
    terrain.heights = W::HeightStream(chunks);
    for (unsigned i = 0; i < 64 * 64; ++i)
        terrain.tileIds.push_back((char)(i * 7 % 4));
    terrain.types = W::List({0, 1, 1, 2}, 2);
    terrain.flags = W::List({0x04, 0x08, 0x0C, 0x10}, 5);
    for (unsigned i = 0; i < 1024; ++i)
        terrain.cellBits.push_back((char)(i * 37 % 251));
    std::vector<std::vector<uint8_t>> bitmaps(4, std::vector<uint8_t>(34 * 272, 0));
    for (unsigned y = 20; y < 90; ++y)
        for (unsigned x = 30; x < 140; ++x)
            bitmaps[1][y * 34 + x / 8] |= (uint8_t)(0x80 >> (x % 8));
    for (unsigned y = 150; y < 272; ++y)
        bitmaps[2][y * 34] = 0xFF;
    terrain.shadows = W::ShadowField(bitmaps, std::vector<std::vector<uint8_t>>(4, std::vector<uint8_t>(128, 0)));
    terrain.shiny = std::string(1, '\0') + W::LeFloat(0.5f) + W::LeFloat(-20) + W::LeFloat(2) + W::LeFloat(0.75f);
    const std::string stripped =
        MapFileWriter(MAP_STAGE_STRIP).Header().Params().Body(MAP_KIND_TERRAIN, terrain.Body()).String();

    UseArchive(stripped, kCorrupt, FILE_OPEN_READ | FILE_OPEN_WRITE);
    ASSERT_EQ(MapCreate(Name().c_str(), nullptr, nullptr), 1);
    EXPECT_EQ(SeverityOf("Creating default map"), -1);
    const std::string stored = Stream(1);
    EXPECT_NE(stored, kCorrupt) << "the converted map was written";
    {
        // Its Terrain chunk against the golden bytes (QV_UPDATE_GOLDEN=1 rewrites them).
        HRiff riff = RiffOpen(0, (uint32_t)stored.size(), stored.data());
        ASSERT_TRUE(riff);
        const uint32_t id = MapFileWriter::Id(MAP_KIND_TERRAIN, 0, MAP_STAGE_BLOAT);
        uint32_t bytes = 0;
        const void* body = RiffChunkLock(riff, id, &bytes);
        ASSERT_TRUE(body);
        const std::string chunk((const char*)body, bytes);
        RiffChunkUnlock(riff, id);
        HandleClose(riff);
        const char* source = getenv("QV_SOURCE_DIR");
        ASSERT_NE(source, nullptr);
        const std::string path = std::string(source) + "/Tests/Engine/Map/Golden/StrippedTerrainBloated.bin";
        const char* update = getenv("QV_UPDATE_GOLDEN");
        if (update && *update == '1') {
            ASSERT_TRUE(TestWriteFile(path, chunk));
        }
        std::string golden;
        ASSERT_TRUE(TestReadFile(path, &golden)) << path;
        EXPECT_TRUE(golden == chunk) << "differs from " << path;
    }

    const uint32_t all[4] = {0, 0, 65, 65};
    BlockGridCursor<float> heights;
    MapGetTerrainHeightCursor(&heights, all);
    ASSERT_NE(heights.cell, nullptr);
    std::vector<std::vector<float>> authored;
    for (const TrnFixtureChunk& chunk : chunks)
        authored.push_back(W::ChunkHeights(chunk));
    for (uint32_t y = 0; y <= 64; ++y)
        for (uint32_t x = 0; x <= 64; ++x, TrnGridCursorNext(&heights)) {
            const uint32_t sx = x < 64 ? x : 63, sy = y < 64 ? y : 63; // the far edge repeats
            ASSERT_EQ(*heights.cell, authored[(sy / 32) * 2 + sx / 32][(sy % 32) * 32 + sx % 32]) << x << ", " << y;
        }
    uint32_t count = 0;
    const uint32_t* flags = MapGetTerrainTileTable(&count);
    ASSERT_EQ(count, 4u);
    EXPECT_EQ(flags[3], 0x10u);

    // The second load takes stream 1 as it is.
    MapDestroy();
    s_lines.clear();
    ASSERT_EQ(MapCreate(Name().c_str(), nullptr, nullptr), 1);
    EXPECT_EQ(SeverityOf("Attempting to re-bloat"), -1);
    EXPECT_EQ(Stream(1), stored);
}

} // namespace MapObjectTestLocal
