// Archive publication: failures at every step of a publication, and a crash at every
// request of a long script, with unflushed writes kept or dropped.
#include "Base/Rtl/Exe/ExeArchive.h"
#include "Tests/Base/Rtl/Exe/ArchiveTestLog.h"
#include "Tests/Base/Rtl/Exe/ArchiveTestUtil.h"
#include "Tests/Support/TestSupport.h"

#include <set>

namespace ExeArchivePublishTestLocal {

namespace {

// A half-open byte range: the first byte past it is offset + size and may belong to another
// extent.
struct Extent {
    uint64_t offset;
    uint64_t size;
};

// Every extent the MFT named by the image's header owns: streams, directory, MFT.
std::vector<Extent> PublishedExtents(const ArchiveBytes& image) {
    std::vector<Extent> out;
    ArchiveTail tail = ArchiveReadTail(image);
    // Starts at 1 because entry 0 is the descriptor, which owns no space.
    for (uint32_t i = 1; i < tail.mftSize / 24; ++i) {
        ExeArchiveEntry e;
        ExeArchiveEntryRead(&image[tail.mftOffset + i * 24], &e);
        // The header's entry is left out, as its tail is rewritten in place by design. Sizes are
        // rounded up to whole 512-byte blocks, so 800 bytes count as 1024 and a write into the
        // unused end of a block is noticed too.
        if (e.size && i != INDEX_HEADER && (i < 4 || i >= INDEX_FIRST_FILE))
            out.push_back({e.offset, (e.size + 511) / 512 * 512});
    }
    return out;
}

// Both comparisons are strict, so ranges that merely touch do not overlap: 512 to 1024 and a write
// at 1024 are apart.
bool Overlaps(const std::vector<Extent>& extents, uint64_t offset, uint64_t size) {
    for (const Extent& e : extents)
        if (offset < e.offset + e.size && e.offset < offset + size)
            return true;
    return false;
}

} // namespace

TEST(ExeArchivePublish, AFailedWriteOrFlushNeverSwitchesTheHeader) {
    // Listed in the order a publication goes through them. The strings double as the tags compared
    // in m_failRequest, so both places have to use the same words.
    const char* const points[] = {"directory write", "MFT write", "first flush", "header-tail write", "second flush"};
    for (const char* point : points) {
        CArchiveSimDevice device;
        ExeArchive* a = OpenFresh(&device);
        Write(a, 1, 0, TestData(800, 1));
        Write(a, 3, 0, TestData(100, 3));
        device.RunAll();
        // The state that must survive the failure. Its contents, tail and owned extents are the
        // reference for the checks below.
        const ArchiveBytes previous = device.m_image;
        const ArchiveTail prevTail = ArchiveReadTail(previous);
        const std::vector<Extent> owned = PublishedExtents(previous);

        // Tag the requests of the next publication as they are queued.
        std::map<size_t, std::string> tag;
        size_t lastWrite = 0;
        int flushes = 0;
        bool sawMft = false;
        uint64_t newMft = 0;
        device.m_onQueue = [&](const ArchiveRequest& r) {
            if (IsMftWrite(r)) {
                // A directory write has no mark of its own. It is known afterwards as the write
                // queued just before the MFT write, so its tag is set from here.
                tag[lastWrite] = "directory write";
                tag[r.serial] = "MFT write";
                sawMft = true;
                newMft = r.offset;
            } else if (IsTailWrite(r) && sawMft && TailOffset(r) == newMft) {
                // A tail write counts only if it names the new MFT. One that still names the old
                // MFT merely changes the flags and does not switch publications.
                tag[r.serial] = "header-tail write";
            } else if (r.kind == REQUEST_FLUSH && sawMft && flushes < 2) {
                // The first two flushes after the MFT write lie on either side of the switching
                // tail write; later ones get no tag.
                tag[r.serial] = ++flushes == 1 ? "first flush" : "second flush";
            }
            // Updated after the tagging, so that at an MFT write lastWrite still refers to the
            // write before it.
            if (r.kind == REQUEST_WRITE && !IsTailWrite(r))
                lastWrite = r.serial;
        };
        bool failed = false;
        device.m_failRequest = [&](const ArchiveRequest& r) {
            // Fails a single request per run, so the later publication can succeed. Testing count
            // first keeps the lookup from adding empty tags.
            bool fail = !failed && tag.count(r.serial) && tag[r.serial] == point;
            failed |= fail;
            return fail;
        };
        std::vector<uint64_t> tailsAfterFailure;
        device.m_onRun = [&](const ArchiveRequest& r, bool ok) {
            if (failed && ok && IsTailWrite(r))
                tailsAfterFailure.push_back(TailOffset(r));
            // Nothing the previous publication owns is written over.
            if (ok && r.kind == REQUEST_WRITE && !IsTailWrite(r)) {
                EXPECT_FALSE(Overlaps(owned, r.offset, r.data.size())) << point << " at " << r.offset;
            }
        };
        // One addition and one deletion, so that the failed publication differs from the previous
        // one in both directions.
        Write(a, 2, 0, TestData(2000, 2)); // a new content
        EXPECT_TRUE(ExeArchiveDeleteFile(a, 3));
        device.RunAll();
        // Without this, a point that was never reached would let the checks below pass for no
        // reason.
        ASSERT_TRUE(failed) << point;
        for (uint64_t named : tailsAfterFailure)
            EXPECT_NE(newMft, named) << point << ": a tail named the new MFT after the failure";
        const ArchiveTail tail = ArchiveReadTail(device.m_image);
        // For the second flush, the tail naming the new MFT has already been written, so finding
        // the old offset here means that a further tail write put it back.
        EXPECT_EQ(prevTail.mftOffset, tail.mftOffset) << point;
        EXPECT_EQ(prevTail.mftSize, tail.mftSize) << point;
        EXPECT_TRUE(tail.flags & HEADER_FLAG_CORRUPT) << point;
        EXPECT_TRUE(tail.flags & HEADER_FLAG_MODIFYING) << point;

        // The next open repairs and shows exactly the previous publication.
        {
            ArchiveLogCapture log;
            ArchiveContents now, before;
            EXPECT_TRUE(ArchiveReadAll(device.m_image, &now)) << point;
            EXPECT_TRUE(log.Saw("Repairing corrupt archive")) << point;
            ArchiveReadAll(previous, &before);
            EXPECT_EQ(before, now) << point;
        }

        // The changes wait; the next change publishes them all, and still nothing the
        // previous publication owns is written before that.
        Write(a, 4, 0, TestData(300, 4));
        device.RunAll();
        device.Close();
        ArchiveContents after;
        std::string why;
        EXPECT_TRUE(ArchiveReadAll(device.m_image, &after, &why)) << point << ": " << why;
        // File 3 is absent: its deletion was held over from the failed publication together with
        // the write of file 2.
        ArchiveContents expect;
        expect[1][0] = TestData(800, 1);
        expect[2][0] = TestData(2000, 2);
        expect[4][0] = TestData(300, 4);
        EXPECT_EQ(expect, after) << point;
    }
}

namespace {

// The script's model: ids name contents, contents hold streams.
struct Model {
    // Linked ids share a content number, so a write through one of them shows under all of them.
    std::map<uint32_t, uint32_t> ids; // id -> content
    std::map<uint32_t, std::map<uint8_t, ArchiveBytes>> contents;
    uint32_t nextContent = 1;

    ArchiveContents Expand() const {
        ArchiveContents out;
        // Copies the streams out for each id, which gives the per-id form that ArchiveReadAll
        // fills in and keeps later model changes out of the snapshot.
        for (const auto& [id, content] : ids)
            out[id] = contents.at(content);
        return out;
    }
    void Drop(uint32_t id) {
        // The id must be known, as at throws otherwise; callers check first. The id is erased
        // before the search, so a content disappears when no other id still names it.
        uint32_t content = ids.at(id);
        ids.erase(id);
        for (const auto& [other, c] : ids)
            if (c == content)
                return;
        contents.erase(content);
    }
};

} // namespace

TEST(ExeArchivePublish, ACrashAtAnyRequestLeavesACompletePublication) {
    for (uint32_t seed : {1u}) {
        std::mt19937 rng(seed);
        CArchiveSimDevice device;
        ExeArchive* a = OpenFresh(&device);
        Model model;
        std::map<uint32_t, ArchiveContents> published; // generation -> contents
        // A new archive is already a publication, generation 1 with no files, and a crash early in
        // the script may fall back to it.
        published[1] = {};
        // They differ from the queueing of an MFT write until its marker runs; in that time a
        // crash may show either generation.
        uint32_t completed = 1, inFlight = 1;
        device.m_onQueue = [&](const ArchiveRequest& r) {
            if (IsMftWrite(r)) {
                // The generation is the little-endian word at bytes 4 to 7 of the MFT's
                // descriptor.
                inFlight = (uint32_t)r.data[4] | r.data[5] << 8 | r.data[6] << 16 | (uint32_t)r.data[7] << 24;
                // The snapshot is taken while the MFT write is queued, which can happen inside an
                // archive call. The script therefore updates the model before it calls the
                // archive; the other order could record a state that lacks the change.
                published[inFlight] = model.Expand();
            }
        };
        device.m_onRun = [&](const ArchiveRequest& r, bool) {
            if (r.kind == REQUEST_MARKER)
                completed = inFlight;
        };

        int ops = 0, stops = 0;
        // A separate generator for the crash images, so their draws do not alter the script.
        std::mt19937 coin(seed * 77);
        while (ops < 300 || device.Queued()) {
            // With requests waiting, about one turn in three adds an operation and the others run
            // a request, so changes also arrive in the middle of a publication. After 300
            // operations the queue just drains.
            if (ops < 300 && (!device.Queued() || rng() % 3 == 0)) {
                ++ops;
                uint32_t id = 1 + rng() % 40;
                unsigned kind = rng() % 10;
                // Of ten values, 0 to 5 write, 6 and 7 delete, 8 links and 9 sets automatic
                // write-back.
                if (kind < 6) {
                    uint8_t stream = (uint8_t)(rng() % 3);
                    ArchiveBytes data = TestData(rng() % 1500, rng());
                    if (!model.ids.count(id))
                        model.ids[id] = model.nextContent++;
                    model.contents[model.ids[id]][stream] = data;
                    Write(a, id, stream, data);
                } else if (kind < 8) {
                    bool known = model.ids.count(id) != 0;
                    if (known)
                        model.Drop(id);
                    EXPECT_EQ(known, ExeArchiveDeleteFile(a, id));
                } else if (kind < 9) {
                    uint32_t existing = 1 + rng() % 40;
                    bool known = model.ids.count(existing) != 0;
                    // Linking an id to itself is expected to succeed but changes nothing, so the
                    // model is left alone; dropping the id first could erase its only content.
                    if (known && existing != id) {
                        uint32_t content = model.ids[existing];
                        if (model.ids.count(id))
                            model.Drop(id);
                        model.ids[id] = content;
                    }
                    EXPECT_EQ(known, ExeArchiveLinkFile(a, id, existing));
                } else {
                    ExeArchiveSetAutoWriteBack(a, rng() % 4 != 0);
                }
                continue;
            }
            device.RunOne();
            ++stops;
            // A crash here: every write no completed flush covers kept, dropped, or
            // kept at random.
            for (double keep : {1.0, 0.0, 0.5}) {
                // Works on a copy of the image, so the script goes on afterwards as if no crash
                // had happened.
                ArchiveBytes image = device.CrashImage(keep, &coin);
                ArchiveTail tail = ArchiveReadTail(image);
                uint32_t generation = ArchiveReadGeneration(image, tail.mftOffset);
                // Anything else would be a lost publication or a header naming an MFT that had not
                // reached the disk.
                ASSERT_TRUE(generation == completed || generation == inFlight)
                    << "stop " << stops << ": generation " << generation << ", completed " << completed
                    << ", in flight " << inFlight;
                ArchiveContents contents;
                std::string why;
                ASSERT_TRUE(ArchiveReadAll(image, &contents, &why, 48, 3)) << "stop " << stops << ": " << why;
                ASSERT_EQ(published[generation], contents) << "stop " << stops << " keep " << keep;
            }
        }
        // The script may have ended with write-back off; turning it on lets the last changes be
        // published before the final comparison.
        ExeArchiveSetAutoWriteBack(a, true);
        device.RunAll();
        device.Close();
        ArchiveContents final;
        EXPECT_TRUE(ArchiveReadAll(device.m_image, &final, nullptr, 48, 3));
        EXPECT_EQ(model.Expand(), final);
        // Makes sure that crashes were tried at a good number of points and not just a few.
        EXPECT_GT(stops, 300);
    }
}

} // namespace ExeArchivePublishTestLocal
