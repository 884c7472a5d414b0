// The map's placed sound sources: the rules of the two channels as a table of scenes, the
// exclusive channel's zones, the chunk's import with its damaged forms, and a whole map
// whose listener walks past the sources, pauses and resumes, against a golden text of the
// sound calls (read once by a person; QV_UPDATE_GOLDEN=1 with QV_SOURCE_DIR rewrites it).
// Sound runs on the mute device with the play-request observer recording plays, stops,
// fades and volumes in call order.
#include "Engine/Map/Sound/MapSound.h"

#include "Base/Os/Posix/Exe/ExeIo.h"
#include "Base/Rtl/Prop.h"
#include "Engine/Map/MapLocal.h"
#include "Tests/Engine/Gr/GrTestFixture.h"
#include "Tests/Engine/Map/MapTestFiles.h"
#include "Tests/Fixtures/EnvChunkWriter.h"
#include "Tests/Fixtures/MapFileWriter.h"
#include "Tests/Fixtures/SoundChunkWriter.h"
#include "Tests/Support/GoldenFile.h"
#include "Tests/Support/LogCapture.h"
#include "Tests/Support/TestSupport.h"

#include <cmath>
#include <map>
#include <string>
#include <vector>

namespace MapSoundTestLocal {

using Writer = SoundChunkWriter;
using Source = SoundChunkWriter::Source;

// Makes names printable for the logs: units outside ASCII become '?', and null gives an empty
// string.
std::string Narrow(const char16_t* text) {
    std::string out;
    for (; text && *text; ++text)
        out.push_back(*text < 128 ? (char)*text : '?');
    return out;
}

// What the observer saw, one line a call; handles are named by the play that made them.
class SoundLog {
public:
    // Returns the calls since the last Take and empties the observer, so each step of a test sees
    // only its own. The numbering carries on: a sound started as #1 keeps that name in later
    // texts.
    std::string Take() {
        std::string text;
        for (unsigned i = 0; i < SndObserverCount(); ++i) {
            const SndObservedCall* c = SndObserverGet(i);
            switch (c->kind) {
            case SND_OBSERVED_PLAY: {
                const std::string name = Narrow(c->name);
                std::string id = "-";
                // A play without a handle is written as "-" and uses up no number, so the sounds
                // that did start stay numbered 1, 2, 3.
                if (c->handle) {
                    id = "#" + std::to_string(++m_plays);
                    // A handle value that comes back for a later play takes the newer number.
                    m_ids[c->handle] = id;
                }
                text += GoldenLine("play %s flags %u -> %s", name.c_str(), c->flags, id.c_str());
                break;
            }
            case SND_OBSERVED_STOP:
                text += GoldenLine("stop %s fade %u", Id(c->handle).c_str(), c->fadeMs);
                break;
            case SND_OBSERVED_STOP_ALL:
                text += GoldenLine("stop all fade %u", c->fadeMs);
                break;
            case SND_OBSERVED_SET_SOUND_VOLUME:
                text += GoldenLine("volume %s %.4f", Id(c->handle).c_str(), c->volume);
                break;
            default:
                break;
            }
        }
        // Only after the loop, since the loop reads records that belong to the observer.
        SndObserverClear();
        return text;
    }
    // "?" marks a call on a handle whose play this log never saw, for instance one cleared before
    // it was taken.
    std::string Id(HSound handle) const {
        auto it = m_ids.find(handle);
        return it == m_ids.end() ? "?" : it->second;
    }

private:
    unsigned m_plays = 0;
    std::map<HSound, std::string> m_ids;
};

class MapSoundTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The name table is shared by the whole process, so tests compare with the count at their
        // start and not with zero.
        m_namesBefore = MapSoundNameTableCount();
        SndUseQuietDeviceForTests(true);
        SndObserverStart();
        SndObserverWatchControls(true);
        SndObserverClear();
    }
    void TearDown() override {
        // The sound must go first: it holds references to names, and the count below would
        // otherwise include them.
        MapSoundDestroy(m_sound);
        m_sound = nullptr;
        SndObserverStop();
        SndResetForTests();
        SndUseQuietDeviceForTests(false);
        EXPECT_EQ(MapSoundNameTableCount(), m_namesBefore) << "a name outlived its sources";
    }
    // Replaces the fixture's sound and returns it, or null if the import fails. The fixture keeps
    // ownership, so tests must not destroy the result. The chunk bytes and the name block are
    // locals that die on return, so the loaded sound can't lean on them.
    MapSound* Load(const Writer& writer, const std::vector<std::u16string>& names) {
        MapSoundDestroy(m_sound);
        const std::string bytes = writer.Bytes();
        const std::u16string block = Writer::Names(names);
        m_sound = MapSoundCreateFromData((uint32_t)bytes.size(), bytes.data(), block.c_str());
        return m_sound;
    }
    void At(float x, float y) {
        // The height is far from the sources on purpose, as distance counts in x and y only. With
        // z included, a listener at (100, 0) would be some 510 units from a source at the origin
        // and outside its outer radius of 300.
        const float point[3] = {x, y, -500};
        MapSoundUpdate(m_sound, point);
    }

    MapSound* m_sound = nullptr;
    unsigned m_namesBefore = 0;
    SoundLog m_log;
};

Source Circle(int32_t x, int32_t y, uint32_t inner, uint32_t middle, uint32_t outer, uint16_t a, uint16_t b) {
    return Writer::Circle(x, y, inner, middle, outer, a, b);
}
// Stands in place of a name index where a source or default has no sound for that channel.
constexpr uint16_t N = Writer::kNoName;

// ---- the channels' rules ---------------------------------------------------------------------
// Each scene: a chunk, the listener's steps (with a pause or a refused play before a step),
// and the calls the observer must see, step by step.
struct Step {
    float x, y;
    const char* before; // "pause", "resume", "refuse" or null
    // The calls made by the update of this step. The fade that a pause itself causes isn't listed
    // here; the test puts it in front.
    const char* calls;
};
struct Scene {
    const char* rule;
    Writer chunk;
    std::vector<std::u16string> names;
    std::vector<Step> steps;
};

// Wraps sources and the two default name indices in an otherwise ordinary chunk. Without the last
// two arguments the chunk has no default sounds.
Writer Sources(std::vector<Source> sources, uint16_t defaultA = N, uint16_t defaultB = N) {
    Writer w;
    w.sources = std::move(sources);
    w.defaultA = defaultA;
    w.defaultB = defaultB;
    return w;
}

// An ambient weight is 1 up to the inner radius and then (outer² - d²) / (outer² - inner²), down
// to 0 at the outer radius; the middle radius plays no part. Radii 100 and 300 at distance 200
// give (90000 - 40000) / 80000 = 0.625. Volumes are listed heaviest first.
const std::vector<Scene>& Scenes() {
    // In the five-source scene the lightest request is removed before the scaling. At x 1000 the
    // four that stay weigh 0.7500, 0.6598, 0.5556 and 0.4375, 2.4029 in all, so the first gets
    // 0.7500 / 2.4029 = 0.3121. With the fifth one's 0.3056 still in the total it would get
    // 0.2769.
    static const std::vector<Scene> scenes = {
        {"a listener exactly on the inner radius weighs 1",
         Sources({Circle(0, 0, 100, 200, 300, 0, N)}, 1),
         {u"Brook.wav", u"Wind.wav"},
         {{100, 0, nullptr, "play Brook.wav flags 0 -> #1\nvolume #1 1.0000\n"}}},
        {"two sources with equal names A play two sounds",
         Sources({Circle(0, 0, 100, 200, 300, 0, N), Circle(50, 0, 100, 200, 300, 0, N)}),
         {u"Brook.wav"},
         {{25, 0, nullptr,
           "play Brook.wav flags 0 -> #1\nplay Brook.wav flags 0 -> #2\nvolume #1 0.5000\nvolume #2 0.5000\n"}}},
        {"the fifth-heaviest ambient request is stopped with a one-second fade and removed",
         Sources({Circle(0, 0, 10, 10, 1200, 0, N), Circle(100, 0, 10, 10, 1200, 1, N),
                  Circle(200, 0, 10, 10, 1200, 2, N), Circle(300, 0, 10, 10, 1200, 3, N),
                  Circle(400, 0, 10, 10, 1200, 4, N)}),
         {u"S0.wav", u"S1.wav", u"S2.wav", u"S3.wav", u"S4.wav"},
         // Weights (1440000 - d²) / 1439900. At x 1000 source 0 is the lightest and never
         // starts; at x -600 source 4 is, and its sound fades out as source 0's starts.
         {{1000, 0, nullptr,
           "play S4.wav flags 0 -> #1\nplay S3.wav flags 0 -> #2\nplay S2.wav flags 0 -> #3\n"
           "play S1.wav flags 0 -> #4\nvolume #1 0.3121\nvolume #2 0.2746\nvolume #3 0.2312\nvolume #4 0.1821\n"},
          {-600, 0, nullptr,
           "play S0.wav flags 0 -> #5\nstop #1 fade 1000\n"
           "volume #5 0.3121\nvolume #4 0.2746\nvolume #3 0.2312\nvolume #2 0.1821\n"}}},
        {"totals above 1 are scaled to sum 1 and no default A is requested",
         Sources({Circle(0, 0, 100, 200, 300, 0, N), Circle(0, 0, 100, 200, 1000, 1, N)}, 2),
         {u"Brook.wav", u"Sea.wav", u"Wind.wav"},
         // Weights (90000 - 40000) / 80000 and (1000000 - 40000) / 990000, 1.5947 in all.
         {{200, 0, nullptr,
           "play Sea.wav flags 0 -> #1\nplay Brook.wav flags 0 -> #2\nvolume #1 0.6081\nvolume #2 0.3919\n"},
          // Out of the small circle: the sea's weight alone, 0.8485; the default fills the
          // rest and the brook fades out.
          {0, 400, nullptr, "stop #2 fade 1000\nplay Wind.wav flags 0 -> #3\nvolume #1 0.8485\nvolume #3 0.1515\n"}}},
        {"pausing fades the ambient channel in 500 ms and keeps the exclusive one",
         Sources({Circle(0, 0, 100, 200, 300, 0, 1)}),
         {u"Brook.wav", u"Bells.wav"},
         {{0, 0, nullptr,
           "play Brook.wav flags 0 -> #1\nvolume #1 1.0000\nplay Bells.wav flags 3 -> #2\nvolume #2 1.0000\n"},
          {0, 0, "pause", "volume #2 1.0000\n"},
          {0, 0, "resume", "play Brook.wav flags 0 -> #3\nvolume #3 1.0000\nvolume #2 1.0000\n"}}},
        {"a play that fails is never retried while its entry lives and still counts in the total",
         Sources({Circle(0, 0, 100, 200, 300, 0, N), Circle(0, 0, 100, 200, 300, 1, N)}),
         {u"Missing.wav", u"Brook.wav"},
         // A refused play reaches no cache, so the observer lists none: a retry would.
         {{0, 0, "refuse", "play Brook.wav flags 0 -> #1\nvolume #1 0.5000\n"},
          {10, 0, nullptr, "volume #1 0.5000\n"}}},
        {"equal inner and outer radii weigh 1 up to the radius",
         Sources({Circle(0, 0, 100, 100, 100, 0, N)}),
         {u"Brook.wav"},
         {{100, 0, nullptr, "play Brook.wav flags 0 -> #1\nvolume #1 1.0000\n"},
          {60, 80, nullptr, "volume #1 1.0000\n"},
          {100.5f, 0, nullptr, "stop #1 fade 1000\n"}}},
    };
    return scenes;
}

TEST_F(MapSoundTest, ChannelRulesTable) {
    for (const Scene& scene : Scenes()) {
        SCOPED_TRACE(scene.rule);
        ASSERT_TRUE(Load(scene.chunk, scene.names));
        // Each scene's texts count from #1, so the numbering has to start again.
        m_log = SoundLog();
        // Load destroyed the sound of the previous scene, and calls from that must not appear in
        // this scene's first step.
        SndObserverClear();
        for (const Step& step : scene.steps) {
            // The two switches are the ambient and the exclusive channel. A pause turns off only
            // the first, so the exclusive sound goes on getting its volume.
            if (step.before && std::string(step.before) == "pause")
                MapSoundSetChannels(m_sound, 0, 1);
            if (step.before && std::string(step.before) == "resume")
                MapSoundSetChannels(m_sound, 1, 1);
            // Set before the update, so that the first play the update asks for is the one
            // refused.
            if (step.before && std::string(step.before) == "refuse")
                SndObserverRefusePlay(0);
            std::string paused;
            // Takes the calls that the switch itself makes, before the update adds its own.
            if (step.before && std::string(step.before) != "refuse")
                paused = m_log.Take();
            At(step.x, step.y);
            // The expected fade names #1, so a scene with a pause needs its ambient sound to be
            // the first one played, and still playing at that point.
            EXPECT_EQ(paused + m_log.Take(), std::string(step.before && std::string(step.before) == "pause"
                                                             ? "stop #1 fade 500\n"
                                                             : "") +
                                                 step.calls)
                << "at (" << step.x << ", " << step.y << ")";
        }
    }
}

// The default A fills the rest of the total and is dropped when the sources fill it.
TEST_F(MapSoundTest, DefaultAFillsTheAmbientTotalUpToOne) {
    ASSERT_TRUE(Load(Sources({Circle(0, 0, 100, 200, 300, 0, N)}, 1), {u"Brook.wav", u"Wind.wav"}));
    // 1000 units away is beyond the outer radius of 300, so the default has the whole total to
    // itself.
    At(1000, 0);
    EXPECT_EQ(m_log.Take(), "play Wind.wav flags 0 -> #1\nvolume #1 1.0000\n") << "no source in range";
    At(200, 0); // weight (90000 - 40000) / 80000
    // The default gets what the source leaves, 1 - 0.6250 = 0.3750. It keeps its handle #1 and
    // only changes volume.
    EXPECT_EQ(m_log.Take(), "play Brook.wav flags 0 -> #2\nvolume #2 0.6250\nvolume #1 0.3750\n");
    // At the centre the source weighs 1 and leaves nothing over. The default's request is removed
    // and its sound fades out; it isn't kept playing at volume 0.
    At(0, 0);
    EXPECT_EQ(m_log.Take(), "stop #1 fade 1000\nvolume #2 1.0000\n");
}

// The exclusive channel: the best source by zone, then by distance; zone 2 silences the
// best's B and lets the default B in by how far out the listener stands.
TEST_F(MapSoundTest, ExclusiveChannelZones) {
    // Zone 0 reaches to the inner radius, zone 1 to the middle and zone 2 to the outer. In zone 1
    // the source's weight is (middle² - d²) / (middle² - inner²), at distance 150 17500 / 30000 =
    // 0.5833. In zone 2 the default weighs (d² - middle²) / (outer² - middle²), at distance 250
    // 22500 / 50000 = 0.45.
    const struct {
        float x;
        const char* who; // the one request of channel B: source index or -1
        float weight;
    } cases[] = {
        {-50, "0", 1.0f},                                  // inside source 0's inner circle
        {-150, "0", (40000.0f - 22500) / (40000 - 10000)}, // zone 1 of source 0
        {-250, "-1", (62500.0f - 40000) / (90000 - 40000)}, // zone 2: the default B
        {-400, "-1", 1.0f},                                 // no source: the default B whole
        {600, "1", 1.0f},                                   // source 1's zone 0 beats nothing
        // Zone 1 of both at equal distance from (300, 0) and (900, 0): the later source wins.
        {750, "2", (40000.0f - 22500) / (40000 - 10000)},
    };
    // The circles at 600 and 900 overlap: at x 600 the third source is exactly its outer radius of
    // 300 away, and at x 750 both are 150 away. Left of 0 only the first source is in reach.
    ASSERT_TRUE(Load(Sources({Circle(0, 0, 100, 200, 300, N, 0), Circle(600, 0, 100, 200, 300, N, 1),
                              Circle(900, 0, 100, 200, 300, N, 0)},
                             N, 2),
                     {u"Bells.wav", u"Horn.wav", u"Night.wav"}));
    // One sound object goes through all positions, so each case also checks that the request of
    // the one before has left the channel.
    for (const auto& c : cases) {
        At(c.x, 0);
        // The channel is exclusive: even with two sources in range there is a single entry. The
        // assert also protects the access to entry 0 below.
        ASSERT_EQ(m_sound->channelB.entries.Count(), 1u) << c.x;
        const MapSoundEntry& entry = m_sound->channelB.entries[0];
        // The index is compared as text; "-1" is the default's entry, which belongs to no source.
        EXPECT_EQ(std::to_string(entry.sourceIndex), c.who) << c.x;
        EXPECT_FLOAT_EQ(entry.weight, c.weight) << c.x;
        // The calls don't matter here; taking them just empties the observer.
        m_log.Take();
    }
}

// ---- import ------------------------------------------------------------------------------------
TEST_F(MapSoundTest, ImportKeepsSquaredRadiiAndDropsMisorderedSources) {
    // Only the first and the last source are in order. The last has three equal radii, so equality
    // is allowed; what gets a source dropped is an inner radius of 0 or a radius larger than the
    // next one out.
    Writer w = Sources({Circle(-5, 7, 100, 200, 300, 0, 1), Circle(0, 0, 100, 400, 300, 0, N),
                        Circle(0, 0, 0, 10, 20, 0, N), Circle(0, 0, 300, 200, 400, 0, N),
                        Circle(9, 9, 50, 50, 50, N, 0)},
                       1, N);
    // The two names differ only in case, so indices 0 and 1 must lead to one shared record.
    ASSERT_TRUE(Load(w, {u"Brook.wav", u"BROOK.WAV"}));
    ASSERT_EQ(m_sound->sources.Count(), 2u) << "middle above outer, inner 0 and inner above middle are dropped";
    const MapSoundSource& s = m_sound->sources[0];
    EXPECT_EQ(s.x, -5.0f);
    EXPECT_EQ(s.y, 7.0f);
    // Radii are kept squared, so they can be compared with a squared distance.
    EXPECT_EQ(s.inner2, 10000.0f);
    EXPECT_EQ(s.middle2, 40000.0f);
    EXPECT_EQ(s.outer2, 90000.0f);
    // Compares pointers, not text: equal pointers prove that the record is shared.
    EXPECT_EQ(s.nameA, s.nameB) << "names equal but for case share one record";
    EXPECT_EQ(m_sound->defaults.nameA, s.nameA);
    // Two references from the first source, one from the last source's B and one from the default
    // A. The three dropped sources must not hold any.
    EXPECT_EQ(MapSoundNameRefCount(u"brook.wav"), 4u);
    EXPECT_EQ(m_sound->channelA.enabled, 1u);
    EXPECT_EQ(m_sound->channelB.enabled, 1u);
}

TEST_F(MapSoundTest, MalformedChunksFailWithNothingKept) {
    // The base for every damaged form: two sources, two names, valid defaults. It is loaded whole
    // at the end, which shows that the failures come from the damage and not from the base.
    const Writer good = Sources({Circle(0, 0, 100, 200, 300, 0, 1), Circle(5, 5, 10, 20, 30, 1, 0)}, 0, 1);
    struct Bad {
        const char* what;
        std::string bytes;
    };
    std::vector<Bad> cases;
    Writer w = good;
    w.signature = 0x646E736D;
    cases.push_back({"signature", w.Bytes()});
    // Starts again from the good chunk, so each case has a single fault.
    w = good;
    w.version = 3;
    cases.push_back({"version", w.Bytes()});
    w = good;
    // With two names the valid indices are 0 and 1, so 2 is the first one out of range.
    w.defaultB = 2;
    cases.push_back({"default name index", w.Bytes()});
    w = good;
    w.sources[1].nameB = 7;
    cases.push_back({"source name index", w.Bytes()});
    w = good;
    // The header claims three sources while only two are written.
    w.countOverride = 3;
    cases.push_back({"count past the end", w.Bytes()});
    w = good;
    w.endTag = false;
    cases.push_back({"no end tag", w.Bytes()});
    std::string swapped = good.Bytes();
    swapped[8] = 1; // the sources' tag where the defaults' belongs
    cases.push_back({"tags out of order", swapped});
    const std::string whole = good.Bytes();
    // Every proper prefix, from no bytes at all to one byte short. The full length is left out
    // because it must load.
    for (size_t cut = 0; cut < whole.size(); ++cut)
        cases.push_back({"cut", whole.substr(0, cut)});

    const std::u16string names = Writer::Names({u"Brook.wav", u"Bells.wav"});
    LogCapture logs;
    for (const Bad& bad : cases) {
        // Emptied for each case, so the last line checked below can't come from an earlier one.
        g_logged.clear();
        EXPECT_EQ(MapSoundCreateFromData((uint32_t)bad.bytes.size(), bad.bytes.data(), names.c_str()), nullptr)
            << bad.what << " " << bad.bytes.size();
        // The chunk may fail after some names have been taken, as with a bad index in the second
        // source. Those references must be given back too.
        EXPECT_EQ(MapSoundNameTableCount(), m_namesBefore) << bad.what << " " << bad.bytes.size();
        // Stops the test here if nothing was logged, because back() on an empty list is undefined.
        ASSERT_FALSE(g_logged.empty()) << bad.what;
        EXPECT_NE(g_logged.back().find("corrupt Sound chunk"), std::string::npos) << g_logged.back();
    }
    // The chunk itself is good, but its indices have nothing to refer to.
    EXPECT_EQ(MapSoundCreateFromData((uint32_t)whole.size(), whole.data(), nullptr), nullptr) << "no names at all";
    MapSound* ok = MapSoundCreateFromData((uint32_t)whole.size(), whole.data(), names.c_str());
    EXPECT_NE(ok, nullptr);
    // Released here because the fixture doesn't own it; otherwise TearDown would count its names
    // as left over.
    MapSoundDestroy(ok);
}

// Two spellings give the same pointer with a count of 2, and each AddRef needs its own Release.
TEST_F(MapSoundTest, NamesAreSharedCaseBlind) {
    const char16_t* name = MapSoundNameAddRef(u"Once.wav");
    EXPECT_EQ(MapSoundNameAddRef(u"ONCE.wav"), name);
    EXPECT_EQ(MapSoundNameRefCount(name), 2u);
    MapSoundNameRelease(name);
    MapSoundNameRelease(name);
    // Asks with a literal, not with `name`: after the second release that pointer may no longer be
    // valid.
    EXPECT_EQ(MapSoundNameRefCount(u"Once.wav"), 0u);
    // Null passes through both calls, so a caller with an optional name needs no test of its own.
    EXPECT_EQ(MapSoundNameAddRef(nullptr), nullptr);
    MapSoundNameRelease(nullptr);
}

// GoogleTest runs suites whose names end in DeathTest ahead of the others, which is why this one
// isn't part of the MapSoundTest fixture's suite.
TEST(MapSoundNameDeathTest, ReleasingANameNeverInternedIsReported) {
    EXPECT_ASSERT_DEATH(MapSoundNameRelease(u"Never.wav"), "obj");
}

// ---- a whole map -------------------------------------------------------------------------------
class MapSoundWholeMap : public GrViewTestBase {
protected:
    void SetUp() override {
        // The base comes first here and last in TearDown, so that the map and the sound are gone
        // before what they were built on.
        GrViewTestBase::SetUp();
        ExeIoInitialize();
        m_namesBefore = MapSoundNameTableCount();
        SndUseQuietDeviceForTests(true);
        SndObserverStart();
        SndObserverWatchControls(true);
    }
    void TearDown() override {
        // The map owns the sound object and so its names; it must go before the names are counted.
        // The golden test has already destroyed its map by then, so this call also runs with no
        // map.
        MapDestroy();
        SndObserverStop();
        SndResetForTests();
        SndUseQuietDeviceForTests(false);
        EXPECT_EQ(MapSoundNameTableCount(), m_namesBefore);
        GrViewTestBase::TearDown();
    }
    // The sound still belongs to the map: don't destroy it or keep it past MapDestroy. Null means
    // that there is no current map.
    static MapSound* Current() {
        MapContext* map = (MapContext*)PropContextGetSlot(PROP_SLOT_MAP);
        return map ? (MapSound*)map->sound : nullptr;
    }
    unsigned m_namesBefore = 0;
};

// The scene's map sounds (SoundChunkWriter::Scene): two brooks of one name, a market with
// bells, a sea with a horn and a misordered source that the load drops.
Writer WholeMapChunk() {
    return Writer::Scene();
}
// The chunk refers to names by position, so this order must stay in step with the indices in
// Writer::Scene.
const std::vector<std::u16string> kWholeMapNames = Writer::SceneNames();

TEST_F(MapSoundWholeMap, AListenerPathGivesTheGoldenSoundCalls) {
    // The sound chunk holds only indices. The names travel in the dependencies of the same kind,
    // so both entries are needed for the load to work.
    const std::string file = MapFileWriter()
                                 .Header()
                                 .Params(6144)
                                 .Body(MAP_KIND_ENVIRONMENT, EnvChunkWriter().Bytes())
                                 .Body(MAP_KIND_SOUND, WholeMapChunk().Bytes())
                                 .Dependencies(MAP_KIND_SOUND, kWholeMapNames)
                                 .String();
    ASSERT_EQ(MapTestCreate("SoundPath.map", file), 1);
    ASSERT_TRUE(Current());
    EXPECT_EQ(Current()->sources.Count(), 4u) << "the misordered source is dropped";
    // Whatever the load itself did with sounds stays out of the golden text.
    SndObserverClear();
    SoundLog log;
    std::string text;
    const float up[3] = {0, 0, -1};
    // From x -3000 to 3000 along y 0 in 40 steps of about 154 units; paused over steps 21
    // to 25.
    for (unsigned step = 1; step <= 40; ++step) {
        // The pause comes before the update of step 21 and the resume before that of step 26, so
        // updates 21 to 25 run while paused. Calls made by the switch go under their own heading,
        // apart from the step's.
        if (step == 21) {
            MapPause();
            text += GoldenLine("-- pause") + log.Take();
        }
        if (step == 26) {
            MapResume();
            text += GoldenLine("-- resume") + log.Take();
        }
        // Divides by 39, not 40, so that step 1 is at exactly -3000 and step 40 at 3000.
        const float x = -3000.0f + 6000.0f * (float)(step - 1) / 39.0f;
        // The eye keeps the same offset from the target at every step, so only the movement along
        // x changes what is heard.
        const float target[3] = {x, 0, 0}, eye[3] = {x, -300, -200};
        MapUpdate(1.0f / 30, eye, target, up, nullptr);
        // The heading is written even when nothing was called, so silent steps show in the golden
        // text too.
        text += GoldenLine("-- step %u at x %.1f", step, x) + log.Take();
    }
    // Destroyed before the last Take, so that the calls made on the way out become part of the
    // golden text.
    MapDestroy();
    text += GoldenLine("-- destroy") + log.Take();
    ExpectSourceFile("Tests/Engine/Map/Sound/Golden/ListenerPath.txt", text);
}

TEST_F(MapSoundWholeMap, ACorruptChunkFailsTheMapAndReleasesItsNames) {
    Writer bad = WholeMapChunk();
    // A single bad index must fail the whole chunk. This differs from a misordered source, which
    // is dropped while the rest loads.
    bad.sources[2].nameA = 40;
    const std::string file = MapFileWriter()
                                 .Header()
                                 .Params(6144)
                                 .Body(MAP_KIND_SOUND, bad.Bytes())
                                 .Dependencies(MAP_KIND_SOUND, kWholeMapNames)
                                 .String();
    LogCapture logs;
    // The result isn't checked: after the failure a default map takes the place of this one, and
    // the checks below look at that.
    MapTestCreate("SoundBad.map", file);
    // Searches all lines, since others may be logged before or after the one wanted.
    bool reported = false;
    for (const std::string& line : g_logged)
        reported = reported || line.find("corrupt chunk 'Sound Bloated Data'") != std::string::npos;
    EXPECT_TRUE(reported);
    ASSERT_TRUE(Current()) << "the default map has an empty sound object";
    EXPECT_EQ(Current()->sources.Count(), 0u);
    // Checked while the default map is still there, so the names were released by the failed load
    // and not by the teardown.
    EXPECT_EQ(MapSoundNameTableCount(), m_namesBefore);
}

} // namespace MapSoundTestLocal

// Writes the seed corpus of the MapSoundChunk fuzz target. Disabled in normal runs;
// regenerate with
//   Tests_Engine_Map_Sound --gtest_also_run_disabled_tests --gtest_filter='*WriteFuzzSeeds'
// (QV_SOURCE_DIR names the source tree, as CTest sets it).
namespace MapSoundTestLocal {

// Layout: one byte for the number of names, then for each a length byte and its UTF-16 units, low
// byte first. Counts and lengths must fit in a byte. "Brook.wav" takes 1 + 2 * 9 = 19 bytes, so
// the two-name block used below has 39.
std::string SeedNames(const std::vector<std::u16string>& names) {
    std::string out(1, (char)names.size());
    for (const std::u16string& n : names) {
        out.push_back((char)n.size());
        for (char16_t c : n) {
            out.push_back((char)(c & 0xFF));
            out.push_back((char)(c >> 8));
        }
    }
    return out;
}

TEST(MapSoundFuzzSeeds, DISABLED_WriteFuzzSeeds) {
    const char* root = getenv("QV_SOURCE_DIR");
    // Must come before the path is built, because a std::string made from a null pointer is
    // undefined.
    ASSERT_NE(nullptr, root);
    const std::string dir = std::string(root) + "/Fuzz/corpus/MapSoundChunk/";
    const std::string two = SeedNames({u"Brook.wav", u"Bells.wav"});
    Writer whole = WholeMapChunk();
    // One valid source with two names, the base for the small seeds. Its damaged copies below each
    // change one thing: a name index of 9 where there are two names, and a count of 5 where one
    // source is written.
    Writer cut = Sources({Circle(0, 0, 100, 200, 300, 0, 1)}, 0, 1);
    Writer bad = cut;
    bad.sources[0].nameA = 9;
    Writer over = cut;
    over.countOverride = 5;
    // Each seed is a name block followed by a chunk. The cut seed keeps its names whole and
    // shortens only the chunk, to 20 bytes. The last seed's block is a single zero byte, built by
    // count because a literal "\0" would convert to an empty string.
    const std::pair<const char*, std::string> seeds[] = {
        {"whole-map", SeedNames(kWholeMapNames) + whole.Bytes()},
        {"one-source", two + cut.Bytes()},
        {"cut-record", two + cut.Bytes().substr(0, 20)},
        {"bad-index", two + bad.Bytes()},
        {"count-overclaim", two + over.Bytes()},
        {"no-names", std::string(1, '\0') + Sources({}).Bytes()},
    };
    // Stops at the first file that can't be written and names it, so seeds after that one aren't
    // refreshed.
    for (const auto& seed : seeds)
        ASSERT_TRUE(TestWriteFile(dir + seed.first, seed.second)) << seed.first;
}

} // namespace MapSoundTestLocal
