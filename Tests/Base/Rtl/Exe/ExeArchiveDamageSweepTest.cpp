// Damage sweep: an archive written through the file layer across several publications
// (writes, rewrites, links, deletes), then damaged one way at a time and opened writable
// twice on the simulated device. Whatever the damage, no open asserts or crashes, none
// re-creates over a file in which a complete MFT remains, a second open of the image the
// first left agrees with the first, and a repaired archive lists only valid streams.
// Each kind of damage then keeps what it may: the newest publication, the one before
// it, or the newest minus exactly the content whose stream was hit.
#include "Base/Os/Posix/Exe/ExeIo.h"
#include "Base/Rtl/Exe/ExeArchive.h"
#include "Base/Rtl/Exe/ExeFile.h"
#include "Tests/Base/Rtl/Exe/ArchiveTestLog.h"
#include "Tests/Base/Rtl/Exe/ArchiveTestUtil.h"
#include "Tests/Base/Rtl/Exe/ExeFileTestUtil.h"
#include "Tests/Support/TestSupport.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <set>

namespace ExeArchiveDamageSweepTestLocal {

namespace {

const char* const REPAIR = "Repairing corrupt archive";
constexpr uint32_t MAX_ID = 64;

struct Publication {
    ArchiveContents contents;
    uint64_t mftOffset;
    uint32_t mftSize;
    uint64_t dirOffset;
    uint64_t fileBytes; // the file's length once it was published
};

ArchiveBytes ReadImage(const std::string& posix) {
    std::string bytes;
    EXPECT_TRUE(TestReadFile(posix, &bytes));
    return ArchiveBytes(bytes.begin(), bytes.end());
}

// What a writable open made of an image.
struct Opened {
    bool ok = false;
    bool repaired = false;
    bool recreated = false;
    bool streamsValid = false; // every listed stream matches its CRC
    ArchiveContents contents;
    ArchiveBytes image; // the file it left, its publication completed
};

Opened OpenAndPublish(const ArchiveBytes& image) {
    Opened o;
    ArchiveLogCapture log;
    CArchiveSimDevice device(image);
    ExeArchive* a = device.Open(true);
    o.ok = a != nullptr;
    o.repaired = log.Saw(REPAIR) || !device.m_progress.empty();
    for (const std::string& line : ArchiveLogCapture::Lines())
        o.recreated |= line.rfind("Archive of ", 0) == 0;
    if (a) {
        device.RunAll();
        o.streamsValid = ArchiveReadOpened(a, &o.contents, nullptr, MAX_ID);
    }
    device.Close();
    o.image = device.m_image;
    return o;
}

// Whether one of the published MFTs is still complete in image: named by a valid header,
// it loads with its directory and needs no repair.
bool HoldsCompleteMft(const ArchiveBytes& image, const std::vector<Publication>& published) {
    if (image.size() < ARCHIVE_HEADER_BYTES)
        return false;
    for (const Publication& p : published) {
        ArchiveBytes probe = image;
        ArchiveWriteHeader(&probe, p.mftOffset, p.mftSize);
        ArchiveLogCapture log;
        CArchiveSimDevice device(probe);
        ExeArchive* a = device.Open(false);
        bool complete = a && !log.Saw(REPAIR);
        device.Close();
        if (complete)
            return true;
    }
    return false;
}

std::set<uint32_t> Ids(const ArchiveContents& c) {
    std::set<uint32_t> ids;
    for (const auto& [id, streams] : c)
        ids.insert(id);
    return ids;
}

enum Expect {
    EXPECT_NEWEST,           // every file of the newest publication
    EXPECT_NEWEST_UNCHANGED, // the newest publication, opened without repair
    EXPECT_BEFORE_NEWEST,    // exactly the publication before the newest, whole
    EXPECT_STREAM_HIT,       // the newest with one bad stream, dropped once a read reports it
    EXPECT_LAST_TWO,         // one of the last two publications, whole
    EXPECT_GENERAL,          // only the rules every damage keeps
};

struct Damage {
    Damage(std::string name_, ArchiveBytes image_, Expect expect_, uint32_t hitId_ = 0)
        : name(std::move(name_)), image(std::move(image_)), expect(expect_), hitId(hitId_) {}
    std::string name;
    ArchiveBytes image;
    Expect expect;
    uint32_t hitId;               // EXPECT_STREAM_HIT: the id whose stream 0 was changed
    std::vector<uint32_t> hitIds; // every id naming that content
};

class ExeArchiveDamageSweep : public ::testing::Test {
protected:
    void SetUp() override {
        ExeIoInitialize();
        m_posix = TestTempDir() + "/Sweep.dat";
        m_path = Wide(m_posix);
        remove(m_posix.c_str());
    }

    ExeArchiveMgr* OpenArchive() {
        uint32_t error = 0;
        ExeArchiveMgr* mgr = ExeFileArchiveOpen(m_path.c_str(), EXE_FILE_OPEN_WRITE, &error, nullptr);
        EXPECT_NE(nullptr, mgr) << error;
        return mgr;
    }
    void CloseArchive(ExeArchiveMgr* mgr) {
        ExeFileArchiveRelease(mgr);
        while (ExeFileIsPathOpen(m_path.c_str()))
            ExeSleep(1);
    }

    void Put(ExeArchiveMgr* mgr, uint32_t id, uint8_t stream, uint32_t bytes, uint32_t seed) {
        ArchiveBytes data = TestData(bytes, seed);
        if (seed % 3 == 0) // some contents compress and carry a trailer
            for (size_t i = 0; i < data.size(); ++i)
                data[i] = (uint8_t)('a' + (i / 5 + seed) % 7);
        uint32_t opened = 0;
        ExeFileWrite(mgr, id, stream, data.data(), (uint32_t)data.size(), 0, &opened);
        ExeFileClose(mgr, id, stream, &opened);
    }

    // Runs the changes as one publication and records what it published.
    void Publish(ExeArchiveMgr* mgr, const std::function<void()>& changes) {
        ExeFileSetAutoWriteBack(mgr, false);
        if (changes)
            changes();
        ExeFileSetAutoWriteBack(mgr, true);
        WaitPublished(mgr);
        ExeArchiveState state;
        ExeFileArchiveGetState(mgr, &state);
        Publication p;
        const ArchiveBytes image = ReadImage(m_posix);
        std::string why;
        ASSERT_TRUE(ArchiveReadAll(image, &p.contents, &why, MAX_ID)) << why;
        p.mftOffset = state.mftOffset;
        p.mftSize = state.mftSize;
        ExeArchiveEntry dir;
        ExeArchiveEntryRead(&image[state.mftOffset + INDEX_DIRECTORY * ARCHIVE_ENTRY_BYTES], &dir);
        p.dirOffset = dir.size ? dir.offset : 0;
        p.fileBytes = image.size();
        m_published.push_back(p);
    }

    // A few dozen contents over five publications; the last one gives up no space at the
    // end of the file (closing cuts released space there), so the publication before it
    // stays whole.
    void WriteArchive() {
        ExeArchiveMgr* mgr = OpenArchive();
        ASSERT_NE(nullptr, mgr);
        Publish(mgr, nullptr);
        Publish(mgr, [&] {
            for (uint32_t id = 1; id <= 24; ++id)
                Put(mgr, id, 0, 150 + 97 * id, id);
        });
        Publish(mgr, [&] {
            for (uint32_t id : {3u, 6u, 9u})
                Put(mgr, id, 0, 400 + id, 100 + id);
            EXPECT_TRUE(ExeFileDelete(mgr, 2));
            EXPECT_TRUE(ExeFileDelete(mgr, 4));
            for (uint32_t id = 25; id <= 30; ++id)
                Put(mgr, id, 0, 700 + 13 * id, id);
            EXPECT_TRUE(ExeFileLink(mgr, 50, 7));
        });
        Publish(mgr, [&] {
            for (uint32_t id : {1u, 12u, 25u})
                Put(mgr, id, 0, 3000 + id, 200 + id);
            for (uint32_t id : {13u, 14u, 15u})
                EXPECT_TRUE(ExeFileDelete(mgr, id));
            for (uint32_t id = 31; id <= 36; ++id)
                Put(mgr, id, 0, 90 * id, id);
            Put(mgr, 5, 1, 333, 305);
            Put(mgr, 8, 1, 444, 308);
        });
        Publish(mgr, [&] {
            for (uint32_t id = 37; id <= 40; ++id)
                Put(mgr, id, 0, 500 + id, id);
            Put(mgr, 10, 0, 2500, 410);
            Put(mgr, 11, 2, 100, 411);
            EXPECT_TRUE(ExeFileDelete(mgr, 16));
        });
        CloseArchive(mgr);
        m_final = ReadImage(m_posix);
    }

    const Publication& Newest() const { return m_published.back(); }
    const Publication& BeforeNewest() const { return m_published[m_published.size() - 2]; }

    // The blocks the newest publication owns: its streams, directory and MFT, and block 0.
    std::vector<std::pair<uint64_t, uint64_t>> NewestExtents() const {
        std::vector<std::pair<uint64_t, uint64_t>> extents = {{0, ARCHIVE_BLOCK_SIZE}};
        CArchiveSimDevice device(m_final);
        ExeArchive* a = device.Open(false);
        EXPECT_NE(nullptr, a);
        if (!a)
            return extents;
        TArray<ExeArchiveListRecord> list;
        ExeArchiveListFiles(a, &list);
        device.Close();
        auto add = [&](uint64_t offset, uint64_t size) {
            if (size)
                extents.emplace_back(offset, (offset + size + ARCHIVE_BLOCK_SIZE - 1) / ARCHIVE_BLOCK_SIZE *
                                                 ARCHIVE_BLOCK_SIZE);
        };
        for (const ExeArchiveListRecord& r : list)
            add(r.offset, r.size);
        ExeArchiveEntry dir;
        ExeArchiveEntryRead(&m_final[Newest().mftOffset + INDEX_DIRECTORY * ARCHIVE_ENTRY_BYTES], &dir);
        add(dir.offset, dir.size);
        add(Newest().mftOffset, Newest().mftSize);
        std::sort(extents.begin(), extents.end());
        return extents;
    }

    // The offset of stream 0 of id in the final image, and its stored size.
    std::pair<uint64_t, uint32_t> StreamOf(uint32_t id) const {
        CArchiveSimDevice device(m_final);
        ExeArchive* a = device.Open(false);
        EXPECT_NE(nullptr, a);
        std::pair<uint64_t, uint32_t> where = {0, 0};
        uint32_t index, size, extra;
        if (a && ExeArchiveGetStreamInfo(a, id, 0, &index, &size, &extra)) {
            TArray<ExeArchiveListRecord> list;
            ExeArchiveListFiles(a, &list);
            uint32_t lowest, highest;
            ExeArchiveGetIdRange(a, id, &lowest, &highest);
            for (const ExeArchiveListRecord& r : list)
                if (r.highestId == highest && r.stream == 0)
                    where = {r.offset, size};
        }
        device.Close();
        return where;
    }

    std::vector<Damage> Damages() const {
        std::vector<Damage> damages;
        auto flip = [&](const std::string& name, uint64_t at, Expect expect) {
            if (at >= m_final.size())
                return;
            Damage d{name + " @" + std::to_string(at), m_final, expect};
            d.image[at] ^= 0xFF;
            damages.push_back(d);
        };
        const auto extents = NewestExtents();
        auto ownedByNewest = [&](uint64_t at) {
            for (const auto& [begin, end] : extents)
                if (at >= begin && at < end)
                    return true;
            return false;
        };

        for (uint64_t at : {0, 3, 5, 8, 10, 12, 15})
            flip("header front", at, EXPECT_NEWEST);
        for (uint64_t at : {16, 17, 19, 22, 24, 26, 28, 31})
            flip("header tail", at, EXPECT_NEWEST);

        const Publication& n = Newest();
        for (uint64_t at : {0u, 5u, 24u + 9, 3 * 24u + 20, n.mftSize / 2, n.mftSize - 1})
            flip("newest MFT", n.mftOffset + at, EXPECT_BEFORE_NEWEST);
        ExeArchiveEntry dir;
        ExeArchiveEntryRead(&m_final[n.mftOffset + INDEX_DIRECTORY * ARCHIVE_ENTRY_BYTES], &dir);
        for (uint64_t at : {0u, 4u, dir.size / 2, dir.size - 1})
            flip("newest directory", dir.offset + at, EXPECT_BEFORE_NEWEST);
        for (uint64_t block = 0; block * ARCHIVE_BLOCK_SIZE < n.mftSize; ++block) {
            Damage d{"newest MFT block " + std::to_string(block) + " zeroed", m_final, EXPECT_BEFORE_NEWEST};
            uint64_t begin = n.mftOffset + block * ARCHIVE_BLOCK_SIZE;
            uint64_t end = std::min<uint64_t>(begin + ARCHIVE_BLOCK_SIZE, m_final.size());
            std::fill(d.image.begin() + begin, d.image.begin() + end, 0);
            if (!std::equal(d.image.begin() + n.mftOffset, d.image.begin() + n.mftOffset + n.mftSize,
                            m_final.begin() + n.mftOffset))
                damages.push_back(d);
        }

        for (size_t k = 0; k + 1 < m_published.size(); ++k) {
            const Publication& p = m_published[k];
            for (uint64_t at : {p.mftOffset + 1, p.mftOffset + p.mftSize - 3, p.dirOffset ? p.dirOffset + 2 : 0})
                if (at && !ownedByNewest(at))
                    flip("publication " + std::to_string(k) + " MFT or directory", at, EXPECT_NEWEST_UNCHANGED);
        }
        uint64_t end = 0;
        for (const auto& [begin, stop] : extents) {
            if (begin > end)
                flip("free space", (end + begin) / 2, EXPECT_NEWEST_UNCHANGED);
            end = std::max(end, stop);
        }

        for (uint32_t id : {7u, 24u}) {
            auto [offset, size] = StreamOf(id);
            if (!size)
                continue;
            Damage d{"stream of " + std::to_string(id), m_final, EXPECT_STREAM_HIT, id};
            d.image[offset + size / 2] ^= 0xFF;
            d.hitIds = id == 7 ? std::vector<uint32_t>{7, 50} : std::vector<uint32_t>{id};
            damages.push_back(d);
        }

        for (size_t k = 0; k + 1 < m_published.size(); ++k) {
            const Publication& p = m_published[k];
            if (p.fileBytes >= m_final.size())
                continue;
            Damage d{"cut after publication " + std::to_string(k), m_final,
                     k + 2 == m_published.size() ? EXPECT_LAST_TWO : EXPECT_GENERAL};
            d.image.resize(p.fileBytes);
            damages.push_back(d);
        }
        return damages;
    }

    // Reads the hit stream through the file layer, which reports it corrupt and marks the
    // archive; the open after that drops exactly that content.
    void ReadHitStreamAndReopen(const Damage& d, const ArchiveBytes& image) {
        ASSERT_TRUE(TestWriteFile(m_posix, std::string(image.begin(), image.end())));
        ExeArchiveMgr* mgr = OpenArchive();
        ASSERT_NE(nullptr, mgr);
        uint32_t opened = 0;
        ASSERT_TRUE(ExeFileOpen(mgr, d.hitId, 0, 1, &opened)) << d.name;
        uint32_t bytes = 1;
        void* data = ExeFileLock(mgr, d.hitId, 0, &bytes);
        EXPECT_EQ(0u, bytes) << d.name;
        EXPECT_TRUE(ExeFileIsCorrupt(mgr, d.hitId, 0)) << d.name;
        ExeFileUnlock(data);
        ExeFileClose(mgr, d.hitId, 0, &opened);
        CloseArchive(mgr);

        Opened after = OpenAndPublish(ReadImage(m_posix));
        ASSERT_TRUE(after.ok) << d.name;
        EXPECT_TRUE(after.repaired) << d.name;
        EXPECT_TRUE(after.streamsValid) << d.name;
        ArchiveContents expected = Newest().contents;
        for (uint32_t id : d.hitIds)
            expected.erase(id);
        EXPECT_EQ("", ArchiveContentsDiff(expected, after.contents)) << d.name;
    }

    std::string m_posix;
    std::u16string m_path;
    std::vector<Publication> m_published;
    ArchiveBytes m_final;
};

} // namespace

TEST_F(ExeArchiveDamageSweep, EveryDamageKeepsWhatAnIntactPublicationHeld) {
    WriteArchive();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_GE(m_published.size(), 3u);
    // The fixture itself: the last two publications are complete in the closed file.
    for (const Publication* p : {&BeforeNewest(), &Newest()}) {
        ArchiveBytes probe = m_final;
        ArchiveWriteHeader(&probe, p->mftOffset, p->mftSize);
        ArchiveContents contents;
        std::string why;
        ASSERT_TRUE(ArchiveReadAll(probe, &contents, &why, MAX_ID)) << why;
        ASSERT_EQ("", ArchiveContentsDiff(p->contents, contents));
    }

    for (const Damage& d : Damages()) {
        SCOPED_TRACE(d.name);
        const bool completeRemains = HoldsCompleteMft(d.image, m_published);
        const Opened first = OpenAndPublish(d.image);
        ASSERT_TRUE(first.ok);
        if (completeRemains) {
            EXPECT_FALSE(first.recreated);
        }
        if (first.repaired) {
            EXPECT_TRUE(first.streamsValid);
        }
        const Opened second = OpenAndPublish(first.image);
        ASSERT_TRUE(second.ok);
        EXPECT_EQ("", ArchiveContentsDiff(first.contents, second.contents))
            << "the second open disagrees with the first";

        switch (d.expect) {
            case EXPECT_NEWEST:
                EXPECT_EQ("", ArchiveContentsDiff(Newest().contents, first.contents));
                EXPECT_TRUE(first.streamsValid);
                break;
            case EXPECT_NEWEST_UNCHANGED:
                EXPECT_FALSE(first.repaired);
                EXPECT_EQ("", ArchiveContentsDiff(Newest().contents, first.contents));
                EXPECT_TRUE(first.streamsValid);
                break;
            case EXPECT_BEFORE_NEWEST:
                EXPECT_TRUE(first.repaired);
                EXPECT_EQ("", ArchiveContentsDiff(BeforeNewest().contents, first.contents));
                EXPECT_TRUE(first.streamsValid);
                break;
            case EXPECT_STREAM_HIT: {
                EXPECT_FALSE(first.repaired);
                EXPECT_FALSE(first.streamsValid);
                EXPECT_EQ(Ids(Newest().contents), Ids(first.contents));
                ArchiveContents others = first.contents, expected = Newest().contents;
                for (uint32_t id : d.hitIds) {
                    others.erase(id);
                    expected.erase(id);
                }
                EXPECT_EQ("", ArchiveContentsDiff(expected, others));
                ReadHitStreamAndReopen(d, first.image);
                break;
            }
            case EXPECT_LAST_TWO:
                EXPECT_TRUE(first.contents == Newest().contents || first.contents == BeforeNewest().contents);
                EXPECT_TRUE(first.streamsValid);
                break;
            case EXPECT_GENERAL:
                EXPECT_TRUE(first.streamsValid);
                break;
        }
    }
}

} // namespace ExeArchiveDamageSweepTestLocal
