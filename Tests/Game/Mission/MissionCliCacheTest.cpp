// The map manifests and the mission data cache: the delta decoder on whole and cut
// bytes, the manifest download's ranks, cancellation and completion over a file client
// the test drives, the composites' files, the stamps and the requests they cause, and
// the cache file in the data archive with its 24-hour rule.
#include "Tests/Game/Mission/MissionCliTestSupport.h"

#include "Base/Rtl/Time.h"
#include "Game/Composite/Composite.h"
#include "Game/Const/ConstSkill.h"
#include "Tests/Fixtures/CompositeDataWriter.h"
#include "Tests/Game/Download/DownloadTestSupport.h"

#include <gtest/gtest.h>

namespace MissionCliCacheTestLocal {

using namespace MissionCliTestSupportLocal;

// One phase's manifest bytes: the count, the first id, the delta codes.
std::vector<uint8_t> Manifest(uint16_t count, uint32_t first, std::vector<uint8_t> deltas) {
    // The count takes two bytes and the first id four, both low byte first. The first id needs no
    // delta, so a count of 5 goes with four codes and a count of 1 with none.
    std::vector<uint8_t> out = {(uint8_t)count, (uint8_t)(count >> 8), (uint8_t)first, (uint8_t)(first >> 8),
                                (uint8_t)(first >> 16), (uint8_t)(first >> 24)};
    out.insert(out.end(), deltas.begin(), deltas.end());
    return out;
}

// A chunk container image, field by field.
struct CacheImage {
    uint8_t type = 4;
    std::vector<std::pair<uint32_t, std::vector<uint8_t>>> chunks;
    std::vector<uint8_t> Bytes() const {
        std::vector<uint8_t> out = {'f', 'f', 't', 'o', type};
        // Each chunk is its id and its data size, four bytes each, followed by the data without
        // padding. The five bytes in front end with the container type.
        for (const auto& [id, data] : chunks) {
            uint8_t head[8];
            StoreLe32(head, id);
            StoreLe32(head + 4, (uint32_t)data.size());
            out.insert(out.end(), head, head + 8);
            out.insert(out.end(), data.begin(), data.end());
        }
        return out;
    }
};

CacheImage CacheFile(uint64_t time, const std::vector<uint32_t>& knownMissions, uint32_t stamp) {
    CacheImage image;
    // Chunk 0 is the 64-bit time, low half first, and the number of missions. Chunk 1 is the mask,
    // whose 112 bytes have 896 bits and so cover 877 missions; mission 5 is bit 5 of byte 0. Chunk
    // 2 has one four-byte stamp for each mission, 0 where it is not known.
    std::vector<uint8_t> head(12), mask(112), stamps(4 * MISSIONS);
    StoreLe32(head.data(), (uint32_t)time);
    StoreLe32(head.data() + 4, (uint32_t)(time >> 32));
    StoreLe32(head.data() + 8, MISSIONS);
    for (uint32_t m : knownMissions) {
        mask[m / 8] |= (uint8_t)(1u << (m % 8));
        StoreLe32(stamps.data() + 4 * m, stamp);
    }
    image.chunks = {{0, head}, {1, mask}, {2, stamps}};
    return image;
}

CpsWriterFile CompositeData() {
    CpsWriterFile f;
    f.tables = {CpsWriterTable{}, CpsWriterTable{}};
    // A composite's id is its position in this list, so the empty record keeps place 0 and the
    // last one is composite 2, which the manifest test asks for by that number.
    f.records.push_back(CpsWriterRecord{});
    f.records.push_back(CpsWriterPart(1, 0, {{0, 0x1000}, {5, 0x1001}}));
    f.records.push_back(CpsWriterPart(15, 3, {{0, 0x2000}, {1, 0x2010}})); // an item composite
    return f;
}

class MissionCliCacheTest : public MissionCliTest {
protected:
    void SetUp() override {
        MissionCliTest::SetUp();
        // A failed ASSERT in the base SetUp returns only from that function, so this one has to
        // stop by itself before it uses a context that may not exist.
        if (HasFatalFailure())
            return;
        DownloadResetForTests();
        m_cli.Install();
        DownloadSetEnabled(true);
        // This frame stands in for the user interface and notes each announcement of new
        // composites. The lambda captures nothing and cannot reach the fixture's members, so the
        // lists are kept in a static.
        m_composites = FrameCreate(0, 0, 0,
                                   [](const FrameMsgHdr* hdr, void* msg, void* result) -> int32_t {
                                       if (hdr->msgId != UI_MSG_MISSION_NEW_COMPOSITES)
                                           return FrameDefProc(hdr, msg, result);
                                       const struct P {
                                           uint32_t count;
                                           const uint32_t* ids;
                                       }& p = *(const P*)msg;
                                       // The message carries only a pointer and a count, so the
                                       // ids are copied to be compared after the handler has
                                       // returned.
                                       s_newComposites.emplace_back(p.ids, p.ids + p.count);
                                       return 1;
                                   },
                                   nullptr, nullptr);
        FrameSubscribe(m_composites, UI_MSG_MISSION_NEW_COMPOSITES);
        // The static list outlives each fixture, so what an earlier test announced is dropped
        // here.
        s_newComposites.clear();
    }
    void TearDown() override {
        CpsDataLoad(0xFFFFFF); // empties the composite tables
        DownloadResetForTests();
        MissionCliTest::TearDown();
    }
    static void Phase(uint32_t phase, const std::vector<uint8_t>& bytes) {
        // Message 407 opens the phase and 405 brings its bytes in blocks of at most 1024, so 2500
        // bytes arrive as 1024, 1024 and 452. Nothing is requested until Complete sends 406.
        const MissionRecWord begin = {407, phase};
        Deliver(&begin);
        for (size_t at = 0; at < bytes.size(); at += 1024) {
            MissionRecBytes m = {405, (uint32_t)std::min<size_t>(1024, bytes.size() - at), {}};
            memcpy(m.bytes, bytes.data() + at, m.count);
            Deliver(&m);
        }
    }
    static void Complete(uint32_t type, uint32_t mission, uint32_t stamp) {
        const MissionRecThree m = {406, type, mission, stamp};
        Deliver(&m);
    }
    static void Stamps(std::vector<std::pair<uint32_t, uint32_t>> pairs) {
        MissionRecStamps m = {414, (uint32_t)pairs.size(), {}};
        for (size_t i = 0; i < pairs.size(); ++i)
            m.pairs[i] = {pairs[i].first, pairs[i].second};
        Deliver(&m);
    }
    // The file client finishes everything and the downloader polls.
    void FinishDownloads() {
        // The tasks and the client must read as done before the last call, because it is that
        // progress query which makes the downloader poll and run what follows a finished download.
        for (DownloadTestCli::Task& t : m_cli.tasks)
            t.state = FILECLI_STATE_DONE;
        m_cli.progress.downloadIndex = m_cli.progress.totalFileCount = 1;
        m_cli.progress.countUnknown = 0;
        m_cli.state = FILECLI_STATE_DONE;
        DownloadGetProgress(nullptr);
    }
    void Busy() {
        // Leaves the client connected with 0 of 1 files done, so requests made after this stay
        // running until FinishDownloads. The tests on ranks need such a download in progress.
        m_cli.progress.downloadIndex = 0;
        m_cli.progress.totalFileCount = 1;
        m_cli.state = FILECLI_STATE_CONNECTED;
    }
    std::vector<std::vector<uint32_t>> Requests() const {
        std::vector<std::vector<uint32_t>> out;
        for (const DownloadTestCli::Task& t : m_cli.tasks)
            out.push_back(t.ids);
        return out;
    }
    static std::vector<uint8_t> SentMask() {
        // Searches from the newest message back, so the mask is the one last sent. An empty result
        // means no 145 was sent, and MaskBit answers false for it instead of indexing into
        // nothing.
        for (auto it = s_sent.rbegin(); it != s_sent.rend(); ++it)
            if (it->id == 145)
                return std::vector<uint8_t>(it->bytes.begin() + 8, it->bytes.end());
        return {};
    }
    static bool MaskBit(const std::vector<uint8_t>& mask, uint32_t mission) {
        return mask.size() == 112 && ((mask[mission / 8] >> (mission % 8)) & 1);
    }

    DownloadTestCli m_cli;
    uint32_t m_composites = 0;
    static inline std::vector<std::vector<uint32_t>> s_newComposites;
};

// ---- the decoder ----------------------------------------------------------------------------------------------
TEST_F(MissionCliCacheTest, DeltaCodesAndCutInputs) {
    // From 100, code 00 adds 1 (101) and FD adds 254 (355). FE takes a word and adds it plus 255:
    // 0x0100 gives 511 (866). FF takes a dword and adds it as it is: 16 (882). A single-byte code
    // thus adds its value plus one.
    const std::vector<uint8_t> fixture = {0x00, 0xFD, 0xFE, 0x00, 0x01, 0xFF, 0x10, 0x00, 0x00, 0x00};
    const std::vector<uint8_t> whole = Manifest(5, 100, fixture);
    std::vector<uint32_t> ids;
    EXPECT_TRUE(MissionCliDecodeManifest(whole.data(), (uint32_t)whole.size(), &ids));
    EXPECT_EQ(ids, (std::vector<uint32_t>{100, 101, 355, 866, 882}));

    struct Cut {
        size_t keep;
        std::vector<uint32_t> ids;
        const char* report;
    };
    // The whole input has 16 bytes: the head up to 5, then codes at 6, 7, 8 to 10 and 11 to 15. A
    // cut inside a code keeps the ids before it, logs a report and returns false. A cut between
    // codes, as after 6 bytes, counts as complete although the count promises five ids.
    const Cut cuts[] = {
        {1, {}, "bytes >= sizeof(word)"},
        {5, {}, "ptr + sizeof(dword) <= term"},
        {6, {100}, nullptr},
        {9, {100, 101, 355}, "ptr + sizeof(word) <= term"},      // inside FE 00 01
        {13, {100, 101, 355, 866}, "ptr + sizeof(dword) <= term"}, // inside FF 10 00 00 00
        {15, {100, 101, 355, 866}, "ptr + sizeof(dword) <= term"},
    };
    for (const Cut& c : cuts) {
        // The log is emptied for each cut, since two cuts expect the same text and an earlier
        // report would otherwise pass for the later one.
        g_logged.clear();
        ids.clear();
        const bool complete = MissionCliDecodeManifest(whole.data(), (uint32_t)c.keep, &ids);
        EXPECT_EQ(ids, c.ids) << c.keep;
        EXPECT_EQ(complete, c.report == nullptr) << c.keep;
        if (c.report) {
            EXPECT_TRUE(Logged(c.report)) << c.keep;
        }
    }
    ids.clear();
    const std::vector<uint8_t> empty = Manifest(0, 100, {0, 0});
    EXPECT_TRUE(MissionCliDecodeManifest(empty.data(), (uint32_t)empty.size(), &ids));
    EXPECT_TRUE(ids.empty()) << "a count of 0 is an empty manifest";
}

// ---- manifest downloads ----------------------------------------------------------------------------------------
TEST_F(MissionCliCacheTest, RanksDropOrCancelManifestDownloads) {
    // A map has to be set first, as a completion without one is only logged. Busy then keeps the
    // type-0 request running while the other types arrive.
    Ctx().map = MISSION_MAP_GAME;
    Busy();
    Phase(0, Manifest(2, 500, {0}));
    Complete(0, 7, 70);
    ASSERT_EQ(Requests(), (std::vector<std::vector<uint32_t>>{{500, 501}}));
    EXPECT_EQ(m_cli.tasks[0].word, 1u) << "flags 3: normal priority";

    // Type 1 (rank 2) during the type-0 download (rank 3): dropped.
    Phase(0, Manifest(1, 600, {}));
    Complete(1, 7, 70);
    EXPECT_EQ(Requests().size(), 1u);
    EXPECT_EQ(Ctx().manifest.phases[0].size(), 0u) << "its bytes are freed";
    // Type 3 (rank 1): dropped as well.
    Phase(0, Manifest(1, 601, {}));
    Complete(3, 7, 70);
    EXPECT_EQ(Requests().size(), 1u);
    // Type 2 (rank 3, equal): both proceed.
    Phase(0, Manifest(1, 700, {}));
    Complete(2, 7, 70);
    EXPECT_EQ(Requests().size(), 2u);

    // The type-0 download finishes in a game map: marked, 135 sent.
    s_sent.clear();
    FinishDownloads();
    EXPECT_EQ(SentIds(), std::vector<uint32_t>{135});
    EXPECT_TRUE(MissionCliCacheIsKnown(7)) << "type 2 ran no procedure; type 0's mission";
    // Once its procedure has run, the manifest state is back at its idle values; MISSIONS, one
    // past the last mission, stands for none.
    EXPECT_EQ(Ctx().manifest.type, MANIFEST_TYPE_NONE);
    EXPECT_EQ(Ctx().manifest.mission, MISSIONS);

    // A higher rank cancels a running download of a lower one.
    Busy();
    // Forgets the earlier tasks so that Requests counts from here.
    m_cli.tasks.clear();
    Phase(0, Manifest(1, 800, {}));
    Complete(3, 8, 80); // rank 1, cancelable
    ASSERT_EQ(Requests().size(), 1u);
    Phase(0, Manifest(1, 900, {}));
    Complete(0, 9, 90);
    // Rank 3 displaces rank 1, the reverse of the drops above. The cancelled download must leave
    // no trace either: mission 8 stays unknown and only one 135 is sent.
    EXPECT_EQ(m_cli.Cancelled(), std::vector<uint32_t>{1}) << "the type-3 request was cancelled";
    s_sent.clear();
    FinishDownloads();
    EXPECT_EQ(SentIds(), std::vector<uint32_t>{135}) << "only the type-0 procedure ran";
    EXPECT_FALSE(MissionCliCacheIsKnown(8));

    // While a loading screen is tracked a type-3 manifest is dropped.
    m_cli.tasks.clear();
    DownloadTrackStart(false, true);
    Phase(0, Manifest(1, 1000, {}));
    Complete(3, 10, 100);
    EXPECT_TRUE(Requests().empty());
    DownloadTrackStop();
}

TEST_F(MissionCliCacheTest, CompositeFilesJoinTheManifest) {
    CpsWriterFile data = CompositeData();
    ArchivePut(CPS_DATA_FILE_ID, data.Bytes());
    CpsDataLoad(CPS_DATA_FILE_ID);
    TArray<uint32_t> base;
    CpsCollectAllFiles(&base);
    ASSERT_GT(base.Count(), 0u) << "the composite data loaded";
    // Kept as a plain vector because the expected request lists these files in exactly the order
    // the collection gives them.
    const std::vector<uint32_t> baseFiles(base.begin(), base.end());
    ArrayClear(&base);

    struct Case {
        uint32_t map, type;
        bool baseFirst;
    };
    // Only a type-0 manifest in an outpost brings the base files along. Type 1 in an outpost and
    // type 0 in a game map request just the manifest's own files and those of its composites.
    for (const Case& c : {Case{MISSION_MAP_OUTPOST, 0, true}, Case{MISSION_MAP_OUTPOST, 1, false},
                          Case{MISSION_MAP_GAME, 0, false}}) {
        // Each case needs a fresh downloader, file client and mission context: the request of the
        // case before is still running and its rank could drop or cancel the new one.
        DownloadResetForTests();
        m_cli.tasks.clear();
        m_cli.Install();
        DownloadSetEnabled(true);
        Busy();
        MissionCliContextDestroy(PropContextGetSlot(PROP_SLOT_MISSION));
        PropContextSetSlot(PROP_SLOT_MISSION, MissionCliContextCreate());
        Ctx().map = c.map;
        // Phase 0 lists file ids and phase 1 composite ids, which are expanded into files. The
        // order is phase 0, then the base files if they apply, then the composites' files: 50,
        // 0x2000, 0x2010 for the last two cases.
        Phase(0, Manifest(1, 50, {}));
        Phase(1, Manifest(1, 2, {})); // composite 2: files 0x2000 and 0x2010
        Complete(c.type, 3, 30);
        std::vector<uint32_t> want = {50};
        if (c.baseFirst)
            want.insert(want.end(), baseFiles.begin(), baseFiles.end());
        want.push_back(0x2000);
        want.push_back(0x2010);
        ASSERT_EQ(Requests().size(), 1u);
        EXPECT_EQ(Requests()[0], want) << "map " << c.map << " type " << c.type;
    }
}

TEST_F(MissionCliCacheTest, NewlyAvailableSkillCompositesAreAnnouncedInAGameMap) {
    const ConstSkillData* skill = ConstSkillGet(0);
    // The composite id is read from byte 140 of the skill's data. It must not be 0, or the first
    // id of the manifest below, one less, would wrap around.
    uint32_t words[2];
    memcpy(words, (const uint8_t*)skill + 35 * 4, 8);
    ASSERT_NE(words[0], 0u) << "the skill table's composite id";
    // Has to run before the manifest completes, since the announcement picks out the ids that
    // belong to skills.
    MissionCliBuildSkillComposites();
    Ctx().map = MISSION_MAP_GAME;
    Busy();
    // The manifest holds the id before the skill's composite and, by delta code 0, the composite
    // itself. Only the second may be announced.
    Phase(0, Manifest(2, words[0] - 1, {0}));
    Complete(0, 4, 40);
    FinishDownloads();
    ASSERT_EQ(s_newComposites.size(), 1u);
    EXPECT_EQ(s_newComposites[0], std::vector<uint32_t>{words[0]});
    EXPECT_TRUE(Ctx().manifest.newlyAvailable.empty());
}

TEST_F(MissionCliCacheTest, BadManifestMessagesAreLoggedAndDropNothingElse) {
    const MissionRecWord badPhase = {407, 2};
    Deliver(&badPhase);
    EXPECT_TRUE(Logged("Invalid manifest phase"));
    // Sets the state by hand so that the bytes which follow arrive with no phase open.
    Ctx().manifest.phase = MANIFEST_PHASE_NONE;
    MissionRecBytes bytes = {405, 3, {1, 2, 3}};
    Deliver(&bytes);
    EXPECT_TRUE(Logged("context->download.phase != MANIFEST_PHASE_NONE"));
    // No map has been set yet in this test, so the completion is refused for that reason before
    // its type or mission matters.
    Complete(0, 1, 1);
    EXPECT_TRUE(Logged("context->map != MISSION_MAPS"));
    Ctx().map = MISSION_MAP_GAME;
    // Types run from 0 to 3, which makes 4 the first one refused.
    Complete(4, 1, 1);
    EXPECT_TRUE(Logged("type < MANIFEST_TYPES"));
    // Mission 900 (beyond the table) is skipped: nothing requested, marked or queued.
    Phase(0, Manifest(1, 77, {}));
    Complete(3, 900, 1);
    EXPECT_TRUE(Logged("mission 900): not a mission; skipped"));
    EXPECT_TRUE(Requests().empty());
    // A phase grows no further than its count can describe.
    Phase(0, std::vector<uint8_t>(MANIFEST_PHASE_LIMIT, 0));
    EXPECT_EQ(Ctx().manifest.phases[0].size(), (size_t)MANIFEST_PHASE_LIMIT);
    MissionRecBytes more = {405, 1, {0}};
    Deliver(&more);
    EXPECT_TRUE(Logged("passes 327681 bytes; dropped"));
    EXPECT_TRUE(Ctx().manifest.phases[0].empty());
}

// ---- stamps and the cache -----------------------------------------------------------------------------------------
TEST_F(MissionCliCacheTest, StampsMarkOrQueueAndTheMaskFollows) {
    ArchivePut(MISSION_CACHE_FILE, CacheFile(TimeGetFileTime(), {5}, 77).Bytes());
    Ctx().map = MISSION_MAP_OUTPOST;
    // Mission 5 matches the stamp in the cache and stays known, while 6 and 7 are queued. They are
    // asked for one at a time, so a single 146 goes out for 6 and 7 waits for that download to
    // end.
    Stamps({{5, 77}, {6, 88}, {900, 1}, {7, 99}});
    EXPECT_TRUE(Logged("mission 900): mission < MISSIONS; skipped"));
    ASSERT_EQ(SentIds(), std::vector<uint32_t>{146});
    EXPECT_EQ(s_sent[0].Word(1), 6u);

    // The server answers with a type-3 manifest; its end marks 6 and asks for 7.
    Busy();
    Phase(0, Manifest(1, 4000, {}));
    Complete(3, 6, 88);
    FinishDownloads();
    ASSERT_EQ(SentIds(), (std::vector<uint32_t>{146, 146}));
    EXPECT_EQ(s_sent[1].Word(1), 7u);
    Busy();
    Phase(0, Manifest(1, 4001, {}));
    Complete(3, 7, 99);
    FinishDownloads();
    // With the queue empty the client sends 145, which carries the mask of what it now holds.
    ASSERT_EQ(SentIds(), (std::vector<uint32_t>{146, 146, 145}));
    const std::vector<uint8_t> mask = SentMask();
    ASSERT_EQ(mask.size(), 112u);
    for (uint32_t m : {5u, 6u, 7u})
        EXPECT_TRUE(MaskBit(mask, m)) << m;
    // 900 % 877 is 23: the skipped mission must not have wrapped round onto the bit of another
    // one.
    EXPECT_FALSE(MaskBit(mask, 900 % 877));

    // The file holds them now: a new context asks for nothing it holds.
    MissionCliContextDestroy(PropContextGetSlot(PROP_SLOT_MISSION));
    PropContextSetSlot(PROP_SLOT_MISSION, MissionCliContextCreate());
    s_sent.clear();
    Stamps({{6, 88}, {7, 99}});
    EXPECT_EQ(SentIds(), std::vector<uint32_t>{145});
    EXPECT_TRUE(MaskBit(SentMask(), 7));

    // 397 in an outpost runs the same request step.
    s_sent.clear();
    const uint32_t id397 = 397;
    Ctx().map = MISSION_MAP_OUTPOST;
    Deliver(&id397);
    EXPECT_EQ(SentIds(), std::vector<uint32_t>{145});
}

TEST_F(MissionCliCacheTest, TheCacheFileIsUsedFor24HoursAndOnlyWhenWellFormed) {
    const uint64_t now = TimeGetFileTime();
    struct Case {
        const char* name;
        CacheImage image;
        bool known;
    };
    // Each refused image is a valid one with a single thing changed, so its row shows which check
    // turns it down.
    CacheImage otherType = CacheFile(now, {3}, 1);
    otherType.type = 3;
    CacheImage not877 = CacheFile(now, {3}, 1);
    // Offset 8 of chunk 0 is the number of missions; a file made for another number does not fit
    // the mask and stamps.
    StoreLe32(not877.chunks[0].second.data() + 8, 876);
    CacheImage shortMask = CacheFile(now, {3}, 1);
    shortMask.chunks[1].second.pop_back();
    CacheImage longStamps = CacheFile(now, {3}, 1);
    longStamps.chunks[2].second.push_back(0);
    CacheImage noStamps = CacheFile(now, {3}, 1);
    noStamps.chunks.pop_back();
    const Case cases[] = {
        {"written now", CacheFile(now, {3}, 1), true},
        {"24 hours ago to the unit", CacheFile(now - MISSION_CACHE_MAX_AGE, {3}, 1), true},
        {"one unit older", CacheFile(now - MISSION_CACHE_MAX_AGE - 1, {3}, 1), false},
        {"another container type", otherType, false},
        {"chunk 0 without 877", not877, false},
        {"a short mask", shortMask, false},
        {"stamps of the wrong size", longStamps, false},
        {"no stamps", noStamps, false},
    };
    for (const Case& c : cases) {
        ArchivePut(MISSION_CACHE_FILE, c.image.Bytes());
        MissionCliContextDestroy(PropContextGetSlot(PROP_SLOT_MISSION));
        PropContextSetSlot(PROP_SLOT_MISSION, MissionCliContextCreate());
        EXPECT_EQ(MissionCliCacheIsKnown(3), c.known) << c.name;
        // A file that is merely too old loses its mask but keeps its stamps, so the stamp is still
        // 1 there. A malformed file gives neither. The conditional takes the whole || expression
        // as its test.
        EXPECT_EQ(Ctx().cache.stamps[3], c.known || !strcmp(c.name, "one unit older") ? 1u : 0u) << c.name;
        // The cache is written back at the next save when it changed (or was refused).
        MissionCliCacheSave();
        const std::vector<uint8_t> saved = ArchiveGet(MISSION_CACHE_FILE);
        // With 877 missions this is 5 + 24 + 12 + 112 + 3508 = 3661 bytes. A refused file is thus
        // replaced by a well-formed one, with type 4 even where type 3 was read, and saving does
        // not change what is known.
        ASSERT_EQ(saved.size(), 5u + 3 * 8 + 12 + 112 + 4 * MISSIONS) << c.name;
        EXPECT_EQ(saved[4], 4u);
        EXPECT_EQ(MissionCliCacheIsKnown(3), c.known) << c.name;
    }
}

TEST_F(MissionCliCacheTest, ALanguageChangeClearsTheMaskAndTheResetSaves) {
    ArchivePut(MISSION_CACHE_FILE, CacheFile(TimeGetFileTime(), {12}, 5).Bytes());
    EXPECT_TRUE(MissionCliCacheIsKnown(12));
    MissionCliSetLanguageA(2);
    EXPECT_FALSE(MissionCliCacheIsKnown(12));
    // Marked after the language change, so the reset writes a file in which 13 is known and 12 is
    // not; both checks below depend on that order.
    MissionCliCacheMark(13, 6);
    MissionCliManifestReset(); // saves, then forgets the cache in memory
    EXPECT_TRUE(MissionCliCacheIsKnown(13)) << "read again from the file";
    EXPECT_FALSE(MissionCliCacheIsKnown(12));
    // A mission beyond the table is logged and skipped, as it has no bit or stamp of its own.
    MissionCliCacheMark(900, 1);
    EXPECT_TRUE(Logged("cache mark (mission 900)"));
}

// The first run has no file: the mask it builds starts then, so the next start (within
// 24 hours) still holds it instead of taking it for one of time 0.
TEST_F(MissionCliCacheTest, AMaskBegunWithoutAFileIsKeptAtTheNextStart) {
    ASSERT_FALSE(ArchiveHas(MISSION_CACHE_FILE));
    MissionCliCacheMark(7, 70);
    MissionCliCacheSave();
    // Dropping the context after the save makes the checks below rest on the file alone, for the
    // mask bit as well as the stamp.
    MissionCliContextDestroy(PropContextGetSlot(PROP_SLOT_MISSION));
    PropContextSetSlot(PROP_SLOT_MISSION, MissionCliContextCreate());
    EXPECT_TRUE(MissionCliCacheIsKnown(7));
    EXPECT_EQ(Ctx().cache.stamps[7], 70u);
}

} // namespace MissionCliCacheTestLocal
