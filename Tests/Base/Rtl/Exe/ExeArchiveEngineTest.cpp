// Archive engine: streams, ids and links, space reuse and the logical end, automatic
// publication and the spare nodes.
#include "Base/Rtl/Exe/ExeArchive.h"
#include "Tests/Base/Rtl/Exe/ArchiveTestLog.h"
#include "Tests/Base/Rtl/Exe/ArchiveTestUtil.h"
#include "Tests/Support/TestSupport.h"

namespace ExeArchiveEngineTestLocal {

namespace {

// Drives the archive engine on a simulated device whose request queue the tests step with RunOne
// or drain with RunAll. That makes the states between a change and its publication visible. The
// helpers here query the live engine for its state, free ranges and stream offsets. Tests that
// check the stored result close the device first and then open the image it left, so they see what
// was really published.
ExeArchiveState State(ExeArchive* a) {
    ExeArchiveState s;
    ExeArchiveGetState(a, &s);
    return s;
}

// True only if a single free range covers the whole extent. Space at or past the logical end is
// not listed as free, so a caller whose extent may have been cut off there has to check logicalEnd
// as well.
bool RangeIsFree(ExeArchive* a, uint64_t offset, uint64_t size) {
    TArray<uint64_t> ranges;
    ExeArchiveGetFreeRanges(a, &ranges);
    // The array is flat: an offset followed by its size, hence the step of two.
    for (unsigned i = 0; i + 1 < ranges.Count(); i += 2)
        if (ranges[i] <= offset && offset + size <= ranges[i] + ranges[i + 1])
            return true;
    return false;
}

// List records carry only the lowest and highest id of a content, so a linked id is looked up
// through its highest one: with 2, 5 and 9 sharing a content, asking for 5 matches highestId 9.
// Returns ~0 if nothing matches.
uint64_t OffsetOf(ExeArchive* a, uint32_t id, uint8_t stream) {
    TArray<ExeArchiveListRecord> list;
    ExeArchiveListFiles(a, &list);
    uint32_t lo, hi;
    ExeArchiveGetIdRange(a, id, &lo, &hi);
    for (const ExeArchiveListRecord& r : list)
        if (r.highestId == hi && r.stream == stream)
            return r.offset;
    return ~0ull;
}

} // namespace

TEST(ExeArchiveEngine, StreamOneOfANewIdStartsItsChainAndStreamZeroFollows) {
    CArchiveSimDevice device;
    ExeArchive* a = OpenFresh(&device);
    Write(a, 5, 1, TestData(100, 1));
    uint32_t first = ExeArchiveFindStream(a, 5, 1);
    EXPECT_GE(first, (uint32_t)INDEX_FIRST_FILE);
    // File entries start at INDEX_FIRST_FILE, which leaves 0 to mean that the stream does not
    // exist.
    EXPECT_EQ(0u, ExeArchiveFindStream(a, 5, 0));
    Write(a, 5, 0, TestData(200, 2));
    uint32_t second = ExeArchiveFindStream(a, 5, 0);
    EXPECT_NE(0u, second);
    EXPECT_NE(first, second);
    TArray<ExeArchiveListRecord> list;
    ExeArchiveListFiles(a, &list);
    ASSERT_EQ(2u, list.Count());
    EXPECT_EQ(1u, list[0].stream); // chain order: the first entry, then the one linked after it
    EXPECT_EQ(0u, list[1].stream);
    EXPECT_EQ(100u, list[0].size);
    device.RunAll();
    device.Close();
    ArchiveContents contents;
    EXPECT_TRUE(ArchiveReadAll(device.m_image, &contents));
    EXPECT_EQ(TestData(100, 1), contents[5][1]);
    EXPECT_EQ(TestData(200, 2), contents[5][0]);
}

TEST(ExeArchiveEngine, ARewrittenStreamMovesAndItsOldExtentWaitsForTheMarker) {
    CArchiveSimDevice device;
    ExeArchive* a = OpenFresh(&device);
    Write(a, 1, 0, TestData(512, 1));
    device.RunAll();
    const uint64_t old = OffsetOf(a, 1, 0);
    // Even at equal size the data must not go over the old extent, because the last published MFT
    // still points there until a newer publication is complete.
    Write(a, 1, 0, TestData(512, 2)); // same size
    const uint64_t moved = OffsetOf(a, 1, 0);
    EXPECT_NE(old, moved);
    // Until the marker of the publication that follows the change, the old extent is
    // not free; right after it, it is.
    bool sawMarker = false;
    // The kind is read and the range checked before RunOne, so the last pass still finds the old
    // extent in use with the marker at the front of the queue.
    while (!sawMarker && device.Queued()) {
        sawMarker = device.m_queue.front().kind == REQUEST_MARKER;
        EXPECT_FALSE(RangeIsFree(a, old, 512));
        device.RunOne();
    }
    ASSERT_TRUE(sawMarker);
    EXPECT_TRUE(RangeIsFree(a, old, 512));
    device.RunAll();
    device.Close();
}

TEST(ExeArchiveEngine, DeletingTheLastContentMovesTheLogicalEndBackAcrossAFreeRange) {
    // Header, directory and MFT first, a two-block gap for the next metadata, then
    // contents A, B and C (two blocks) at the end.
    CArchiveBuilder b;
    b.AddFile(1, 0, TestData(512, 1));
    b.AddFile(2, 0, TestData(512, 2));
    b.AddFile(3, 0, TestData(1024, 3));
    b.m_dirOffset = 512;
    b.m_mftOffset = 1024;
    // Puts A at 2560, B at 3072 and C at 3584; C's 1024 bytes then end at 4608, the first logical
    // end expected below.
    b.m_dataStart = 2560;
    CArchiveSimDevice device(b.Build());
    ExeArchive* a = device.Open(true);
    ASSERT_NE(nullptr, a);
    EXPECT_EQ(4608u, State(a).logicalEnd);
    // Holding publication back puts both deletions into one publication.
    ExeArchiveSetAutoWriteBack(a, false);
    EXPECT_TRUE(ExeArchiveDeleteFile(a, 2));
    EXPECT_TRUE(ExeArchiveDeleteFile(a, 3));
    ExeArchiveSetAutoWriteBack(a, true);
    EXPECT_EQ(4608u, State(a).logicalEnd); // not before the extents are released
    // The new directory and MFT are written while B and C are still held. The gap from 1536 to
    // 2560 takes them; placed after C they would keep the logical end from falling.
    device.RunAll();
    EXPECT_EQ(3072u, State(a).logicalEnd); // C's start, then back over B's free range
    // B's old place now starts at the logical end, so it is no longer kept as a free range.
    EXPECT_FALSE(RangeIsFree(a, 3072, 512));
    uint64_t end = 0;
    device.Close();
    (void)end;
    ArchiveContents contents;
    EXPECT_TRUE(ArchiveReadAll(device.m_image, &contents));
    EXPECT_EQ(1u, contents.size());
}

TEST(ExeArchiveEngine, WithAutomaticPublicationOffChangesWaitForTheSwitch) {
    // Calling the switch publishes pending changes whichever value it is given, so setting false
    // again must also give one publication.
    for (bool on : {true, false}) {
        CArchiveSimDevice device;
        ExeArchive* a = OpenFresh(&device);
        int publications = 0;
        // Installed after OpenFresh, so the MFT write of the first publication is not counted.
        device.m_onQueue = [&](const ArchiveRequest& r) { publications += IsMftWrite(r); };
        ExeArchiveSetAutoWriteBack(a, false);
        for (uint32_t id = 1; id <= 10; ++id) {
            Write(a, id, 0, TestData(300, id));
            device.RunAll();
        }
        EXPECT_EQ(0, publications);
        // The header still names the MFT from OpenFresh, generation 1, although the data of ten
        // streams has been written.
        EXPECT_EQ(1u, ArchiveReadGeneration(device.m_image, ArchiveReadTail(device.m_image).mftOffset));
        EXPECT_TRUE(ArchiveReadTail(device.m_image).flags & HEADER_FLAG_MODIFYING);
        ExeArchiveSetAutoWriteBack(a, on);
        device.RunAll();
        EXPECT_EQ(1, publications) << on;
        EXPECT_EQ(0u, ArchiveReadTail(device.m_image).flags);
        device.Close();
        ArchiveContents contents;
        EXPECT_TRUE(ArchiveReadAll(device.m_image, &contents));
        EXPECT_EQ(10u, contents.size());
    }
}

TEST(ExeArchiveEngine, LinksShareOneContentThatLivesWhileAnIdNamesIt) {
    CArchiveSimDevice device;
    ExeArchive* a = OpenFresh(&device);
    Write(a, 5, 0, TestData(3000, 5));
    device.RunAll();
    const ExeArchiveState before = State(a);
    EXPECT_TRUE(ExeArchiveLinkFile(a, 5, 5)); // to itself: nothing changes
    EXPECT_FALSE(State(a).dirty);
    EXPECT_EQ(0u, device.Queued());
    EXPECT_FALSE(ExeArchiveLinkFile(a, 6, 99)); // unknown existing id
    EXPECT_FALSE(ExeArchiveDeleteFile(a, 99));
    EXPECT_EQ(0u, device.Queued());

    EXPECT_TRUE(ExeArchiveLinkFile(a, 9, 5));
    EXPECT_TRUE(ExeArchiveLinkFile(a, 2, 5));
    uint32_t lo, hi;
    // Ids 2, 5 and 9 now name the content, so each reports the range 2 to 9. Id 3 lies inside that
    // range but names nothing, and gets zeros.
    EXPECT_TRUE(ExeArchiveGetIdRange(a, 9, &lo, &hi));
    EXPECT_EQ(2u, lo);
    EXPECT_EQ(9u, hi);
    EXPECT_FALSE(ExeArchiveGetIdRange(a, 3, &lo, &hi));
    EXPECT_EQ(0u, lo + hi);
    TArray<ExeArchiveListRecord> list;
    ExeArchiveListFiles(a, &list);
    ASSERT_EQ(1u, list.Count()); // one content, reached once
    EXPECT_EQ(2u, list[0].lowestId);
    EXPECT_EQ(9u, list[0].highestId);

    const uint64_t offset = OffsetOf(a, 5, 0);
    // Removes the id the content was first written under, which has no special standing among the
    // links.
    EXPECT_TRUE(ExeArchiveDeleteFile(a, 5));
    EXPECT_TRUE(ExeArchiveDeleteFile(a, 2));
    device.RunAll();
    EXPECT_EQ(offset, OffsetOf(a, 9, 0)); // still there through 9
    EXPECT_TRUE(ExeArchiveDeleteFile(a, 9));
    device.RunAll();
    EXPECT_EQ(0u, ExeArchiveFindStream(a, 9, 0));
    // The released extent either joins the free ranges or, if it lay at the end, is cut off by the
    // logical end moving back.
    EXPECT_TRUE(RangeIsFree(a, offset, 3000) || State(a).logicalEnd <= offset);
    (void)before;
    device.Close();
}

TEST(ExeArchiveEngine, RelinkingAnIdFreesItsOldContent) {
    CArchiveSimDevice device;
    ExeArchive* a = OpenFresh(&device);
    Write(a, 1, 0, TestData(100, 1));
    Write(a, 2, 0, TestData(100, 2));
    device.RunAll();
    EXPECT_TRUE(ExeArchiveLinkFile(a, 2, 1));
    device.RunAll();
    device.Close();
    ArchiveContents contents;
    EXPECT_TRUE(ArchiveReadAll(device.m_image, &contents));
    EXPECT_EQ(TestData(100, 1), contents[2][0]);
    TArray<ExeArchiveListRecord> list;
    // Equal bytes under id 2 could also come from a copy; a single listed record shows that both
    // ids share one content and that the old one is gone.
    CArchiveSimDevice reread(device.m_image);
    ExeArchive* b = reread.Open(false);
    ExeArchiveListFiles(b, &list);
    EXPECT_EQ(1u, list.Count());
    reread.Close();
}

TEST(ExeArchiveEngine, ReleasingTwentyExtentsKeepsSixteenSpareNodes) {
    CArchiveSimDevice device;
    ExeArchive* a = OpenFresh(&device);
    ExeArchiveSetAutoWriteBack(a, false);
    for (uint32_t id = 1; id <= 20; ++id)
        Write(a, id, 0, TestData(100, id));
    ExeArchiveSetAutoWriteBack(a, true);
    device.RunAll();
    // The streams are already published, so these deletions release twenty extents together in one
    // publication, more than the sixteen nodes that may be kept.
    ExeArchiveSetAutoWriteBack(a, false);
    for (uint32_t id = 1; id <= 20; ++id)
        EXPECT_TRUE(ExeArchiveDeleteFile(a, id));
    ExeArchiveSetAutoWriteBack(a, true);
    device.RunAll();
    EXPECT_EQ(16u, State(a).spareCount);
    device.Close();
}

TEST(ExeArchiveEngine, MarkCorruptWritesTheFlagAndTheNextOpenRepairs) {
    CArchiveSimDevice device;
    ExeArchive* a = OpenFresh(&device);
    Write(a, 1, 0, TestData(100, 1));
    device.RunAll();
    ExeArchiveMarkCorrupt(a);
    device.RunAll();
    EXPECT_TRUE(ArchiveReadTail(device.m_image).flags & HEADER_FLAG_CORRUPT);
    device.Close();
    // Created just before the reopening, so the repair line can only come from that open.
    ArchiveLogCapture log;
    ArchiveContents contents;
    EXPECT_TRUE(ArchiveReadAll(device.m_image, &contents));
    EXPECT_TRUE(log.Saw("Repairing corrupt archive"));
    // Only the flag was set and no stream was damaged, so the repair has to keep the content.
    EXPECT_EQ(1u, contents.size());
}

TEST(ExeArchiveEngineDeathTest, AReadOnlyArchiveRefusesChanges) {
    CArchiveSimDevice maker;
    OpenFresh(&maker);
    maker.Close();
    // Opening and writing both happen inside the death statement; the image is made beforehand so
    // that the read-only open finds a complete archive and the write is what asserts.
    auto change = [&] {
        CArchiveSimDevice device(maker.m_image);
        ExeArchive* a = device.Open(false);
        Write(a, 1, 0, TestData(10, 1));
    };
    EXPECT_ASSERT_DEATH(change(), "a->m_writable");
}

} // namespace ExeArchiveEngineTestLocal
