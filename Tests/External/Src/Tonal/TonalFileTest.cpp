// The file layer read by one thread: windows, reads, seeks and tell; byte
// swapping and the key; direct reads; sources that cannot seek; the memory,
// empty, user-callback and disk kinds, and bad input from disk (missing,
// unreadable, truncated, short and failing reads).
#include "Tests/External/Src/Tonal/TonalFileFixture.h"
#include "Tests/Support/TestSupport.h"

#include <string>
#include <sys/stat.h>

namespace TonalFileTestLocal {

using namespace Tonal;

namespace {

constexpr unsigned int kSize = 10000;

// Uses EXPECT_TRUE because gtest's ASSERT macros need a function that returns void; a failed write
// is recorded and the test goes on to its own open check.
std::string writePattern(const char* name, size_t n) {
    const std::vector<uint8_t> bytes = patternBytes(n);
    std::string path = TestTempDir() + "/" + name;
    EXPECT_TRUE(TestWriteFile(path, std::string(bytes.begin(), bytes.end())));
    return path;
}

// Collects bytes until the first result that is not OK and hands that result back. The count is
// used before the result is looked at, because the last read may bring data together with the end
// or an error.
std::vector<uint8_t> readAll(File& f, unsigned int chunk, int* lastResult) {
    std::vector<uint8_t> got;
    std::vector<uint8_t> buf(chunk);
    for (;;) {
        unsigned int n = 0;
        int r = f.read(buf.data(), 1, chunk, &n);
        got.insert(got.end(), buf.begin(), buf.begin() + n);
        if (r != TONAL_OK) {
            *lastResult = r;
            return got;
        }
    }
}

} // namespace

// A limit of 0 means up to the end of the file, and a limit that reaches too far is cut: offset
// 9000 with limit 5000 leaves 1000 of the 10000 bytes.
TEST_F(TonalFileTest, ReadSeekAndTellOverWindows) {
    const std::string path = writePattern("window.bin", kSize);
    const struct {
        unsigned int offset;
        unsigned int limit;
        unsigned int length; // what the window holds
    } windows[] = {{0, 0, kSize},     {0, 5000, 5000}, {100, 0, kSize - 100},
                   {100, 3000, 3000}, {9000, 0, 1000}, {9000, 5000, 1000}};
    for (const auto& w : windows) {
        SCOPED_TRACE(testing::Message() << "offset " << w.offset << " limit " << w.limit);
        DiskFile f;
        ASSERT_EQ(TONAL_OK, f.open(path.c_str(), false, w.limit, nullptr));
        // The limit is given to open but the offset only here, so the size is asked for after both
        // are known.
        ASSERT_EQ(TONAL_OK, f.setStartOffset(w.offset));
        EXPECT_EQ(TONAL_OK, f.seek(0, 0));
        unsigned int size = 0;
        f.getSize(&size);
        EXPECT_EQ(w.length, size);

        // The whole window, in uneven pieces, then 22 at its end.
        int last = 0;
        // 777 divides none of the window lengths. For 10000 bytes, twelve full reads give 9324 and
        // the thirteenth gives the last 676 together with the end result.
        std::vector<uint8_t> all = readAll(f, 777, &last);
        EXPECT_EQ(TONAL_ERR_FILE_EOF, last);
        ASSERT_EQ(w.length, all.size());
        for (unsigned int i = 0; i < w.length; i += 97)
            ASSERT_EQ(patternByte(w.offset + i), all[i]) << i;

        // The rows depend on their order, since origin 1 counts from where the row before stopped.
        // Seeking to 10 and reading a byte leaves 11, plus 5 is 16; the next read leaves 17, minus
        // 10 is 7.
        const struct {
            int origin;
            int offset;
            unsigned int expect; // tell afterwards
        } seeks[] = {
            {0, 10, 10},
            {1, 5, 16}, // each step reads one byte after its seek
            {1, -10, 7},
            {1, -100, 0}, // before the start: 0
            {2, -1, w.length - 1},
            {2, 0, w.length},
            {2, 50, w.length},      // past the end: the end
            {0, 1 << 30, w.length}, // far past it
            {0, -5, 0},
        };
        for (const auto& s : seeks) {
            EXPECT_EQ(TONAL_OK, f.seek(s.offset, s.origin)) << s.origin << " " << s.offset;
            // No row expects 12345, so a tell that writes nothing would show.
            unsigned int at = 12345;
            f.tell(&at);
            EXPECT_EQ(s.expect, at) << s.origin << " " << s.offset;
            uint8_t b = 0;
            unsigned int n = 0;
            // Reading one byte proves that the seek moved the data as well as the number tell
            // answers. At the window's end the same read must give the end result and a count of
            // 0.
            int r = f.read(&b, 1, 1, &n);
            if (s.expect < w.length) {
                EXPECT_EQ(TONAL_OK, r);
                EXPECT_EQ(patternByte(w.offset + s.expect), b);
            } else {
                EXPECT_EQ(TONAL_ERR_FILE_EOF, r);
                EXPECT_EQ(0u, n);
            }
        }
        // The origins are 0 for the start, 1 for the current position and 2 for the end; other
        // values are refused.
        EXPECT_EQ(TONAL_ERR_INVALID_PARAM, f.seek(0, 3));
        f.close();
    }
}

TEST_F(TonalFileTest, AReadStraddlingTheEndStopsThereAndOnePastItIsRefused) {
    const std::string path = writePattern("straddle.bin", 1000);
    DiskFile f;
    ASSERT_EQ(TONAL_OK, f.open(path.c_str(), false, 500, nullptr));
    // The limit makes the window 500 bytes long, so 8 before its end is position 492 and a read of
    // 32 gets the bytes 492 to 499.
    ASSERT_EQ(TONAL_OK, f.seek(-8, 2));
    uint8_t buf[32];
    unsigned int n = 0;
    EXPECT_EQ(TONAL_ERR_FILE_EOF, f.read(buf, 1, sizeof(buf), &n));
    EXPECT_EQ(8u, n);
    EXPECT_EQ(patternByte(492), buf[0]);
    EXPECT_EQ(patternByte(499), buf[7]);

    // Elements: only whole ones count.
    f.seek(-7, 2);
    // Seven bytes are left and 16 are asked for. The count is in elements, so it is 7 / 4 = 1, and
    // the three odd bytes are not reported.
    EXPECT_EQ(TONAL_ERR_FILE_EOF, f.read(buf, 4, 4, &n));
    EXPECT_EQ(1u, n);

    // Moving the window below a position at its end leaves the position past it.
    f.setStartOffset(400); // window [400, 900)
    f.seek(0, 2);
    f.setStartOffset(100); // window [100, 600), position 900
    // A position past the window's end is an error of its own kind, unlike one exactly at the end,
    // which gives the ordinary end result.
    EXPECT_EQ(TONAL_ERR_FILE_BAD, f.read(buf, 1, 1, &n));
    EXPECT_EQ(0u, n);
    EXPECT_EQ(TONAL_ERR_INVALID_PARAM, f.read(nullptr, 1, 1, &n));
    // 0x10000 times 0x10000 is 2 to the 32nd, which wraps to 0 in 32 bits. Without a check on the
    // full product this would pass as a read of nothing.
    EXPECT_EQ(TONAL_ERR_INVALID_PARAM, f.read(buf, 0x10000, 0x10000, &n)) << "a byte count past 31 bits";
    f.close();
}

// The swap reverses the bytes within each element, so the element size passed to read decides the
// outcome: size 2 turns 1 2 3 4 into 2 1 4 3, size 4 into 4 3 2 1, and size 1 changes nothing even
// with the flag set.
TEST_F(TonalFileTest, ElementsAreByteSwappedWithFlagBit3) {
    const std::vector<uint8_t> bytes = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    const struct {
        unsigned int size;
        bool swap;
        std::vector<uint8_t> expect;
    } cases[] = {
        {2, true, {2, 1, 4, 3, 6, 5, 8, 7}},
        {4, true, {4, 3, 2, 1, 8, 7, 6, 5}},
        {2, false, {1, 2, 3, 4, 5, 6, 7, 8}},
        {1, true, {1, 2, 3, 4, 5, 6, 7, 8}},
    };
    for (const auto& c : cases) {
        MemoryFile f;
        ASSERT_EQ(TONAL_OK, f.open(bytes.data(), false, (unsigned int)bytes.size(), nullptr));
        if (c.swap)
            f.setFlag(TONAL_FILE_SWAPENDIAN);
        std::vector<uint8_t> out(8);
        unsigned int n = 0;
        // 8 / size elements make eight bytes whatever the element size, so one output vector fits
        // every case and the ninth source byte stays unread.
        EXPECT_EQ(TONAL_OK, f.read(out.data(), c.size, 8 / c.size, &n));
        EXPECT_EQ(8 / c.size, n);
        EXPECT_EQ(c.expect, out) << c.size << " " << c.swap;
        f.close();
    }
}

// Decoding XORs a byte with the key byte and then mirrors its bits. With key 0x01, stored 0x01
// becomes 0, and stored 0x00 becomes 0x01, mirrored to 0x80.
TEST_F(TonalFileTest, TheKeyDecodesEachByteAndFollowsSeeks) {
    const std::vector<uint8_t> stored = {0x01, 0x00, 0x01, 0x00};
    MemoryFile f;
    ASSERT_EQ(TONAL_OK, f.open(stored.data(), false, 4, "\x01"));
    uint8_t out[4];
    unsigned int n = 0;
    ASSERT_EQ(TONAL_OK, f.read(out, 1, 4, &n));
    EXPECT_EQ(0x00, out[0]);
    EXPECT_EQ(0x80, out[1]);
    f.close();

    // A two-byte key: which key byte applies follows the position.
    std::vector<uint8_t> data = patternBytes(64);
    // A separate bit-by-bit model of the decoding, so the expected values do not come from the
    // code under test. Bit i of the XORed byte moves to bit 7 - i.
    auto decode = [](uint8_t b, uint8_t k) {
        uint8_t x = (uint8_t)(b ^ k), r = 0;
        for (int i = 0; i < 8; ++i)
            if (x & (1 << i))
                r |= (uint8_t)(0x80 >> i);
        return r;
    };
    const char key[] = "\x5A\xC3";
    ASSERT_EQ(TONAL_OK, f.open(data.data(), false, 64, key));
    // The targets go forward, back to the start and forward again, and mix odd and even positions.
    // Position 5 takes the second key byte and 10 the first, whatever was read before.
    for (int target : {5, 10, 0, 33}) {
        ASSERT_EQ(TONAL_OK, f.seek(target, 0));
        uint8_t b = 0;
        f.read(&b, 1, 1, &n);
        EXPECT_EQ(decode(data[target], (uint8_t)key[target % 2]), b) << target;
    }
    f.close();
}

// The source counts its reads and remembers the last destination, which tells a direct read from
// one that went through the file's own buffer.
TEST_F(TonalFileTest, ReadsLargerThanABlockGoStraightToTheCaller) {
    const std::vector<uint8_t> bytes = patternBytes(kSize);
    ScriptedFile f(&bytes);
    ASSERT_EQ(TONAL_OK, f.open("scripted", false, 0, nullptr));
    std::vector<uint8_t> out(5000);
    unsigned int n = 0;
    // Taking a block as 2,048 bytes, 5000 is two blocks and 904 bytes more. The first 4096 arrive
    // in one source read, and a whole block is then fetched to supply the 904.
    ASSERT_EQ(TONAL_OK, f.read(out.data(), 1, 5000, &n));
    EXPECT_EQ(out, std::vector<uint8_t>(bytes.begin(), bytes.begin() + 5000));
    // Two whole blocks read into the caller's buffer, then one block buffered.
    EXPECT_EQ(2, f.reads.load());
    EXPECT_EQ(TONAL_FILE_BLOCKSIZE, f.lastAsked);
    // The last source read filled a buffer other than the caller's, since a full block would not
    // fit in the space left there.
    EXPECT_NE((void*)out.data(), f.lastDest);

    // From an unaligned position everything goes through the buffer.
    f.reads = 0;
    // Reading goes on at 5000, inside the buffered block. With 2,048-byte blocks that block lasts
    // to 6144, and two more source reads carry on past 9000.
    ASSERT_EQ(TONAL_OK, f.read(out.data(), 1, 4000, &n));
    EXPECT_EQ(0, memcmp(out.data(), bytes.data() + 5000, 4000));
    EXPECT_EQ(2, f.reads.load());
    f.close();
}

// Without seeking, a file can use the block it has buffered or read on into the next one. Targets
// further on, or before the buffered block, have to be refused when seek is called, not at the
// later read.
TEST_F(TonalFileTest, ASourceThatCannotSeekRefusesTargetsItCannotReach) {
    const std::vector<uint8_t> bytes = patternBytes(kSize);
    const unsigned int B = TONAL_FILE_BLOCKSIZE;
    ScriptedFile f(&bytes);
    f.seekable = false;
    ASSERT_EQ(TONAL_OK, f.open("scripted", false, 0, nullptr));
    // Before any buffering: the first block only.
    EXPECT_EQ(TONAL_ERR_FILE_COULD_NOT_SEEK, f.seek((int)B + 10, 0));
    EXPECT_EQ(TONAL_OK, f.seek(100, 0));
    uint8_t b = 0;
    unsigned int n = 0;
    ASSERT_EQ(TONAL_OK, f.read(&b, 1, 1, &n));
    EXPECT_EQ(bytes[100], b);

    // Buffered block 0: itself and block 1 are reachable, block 2 is not.
    const struct {
        int target;
        int result;
    } cases[] = {{0, TONAL_OK},
                 {(int)B - 1, TONAL_OK},
                 {(int)B + 5, TONAL_OK},
                 {2 * (int)B - 1, TONAL_OK},
                 {2 * (int)B, TONAL_ERR_FILE_COULD_NOT_SEEK},
                 {3 * (int)B, TONAL_ERR_FILE_COULD_NOT_SEEK}};
    // No bytes are read in this loop, so block 0 stays the buffered one for all rows. An accepted
    // seek is undone so that each row starts from position 0.
    for (const auto& c : cases) {
        EXPECT_EQ(c.result, f.seek(c.target, 0)) << c.target;
        if (c.result == TONAL_OK)
            f.seek(0, 0);
    }
    // Into the next block and reading on: the source never seeks.
    ASSERT_EQ(TONAL_OK, f.seek((int)B + 5, 0));
    ASSERT_EQ(TONAL_OK, f.read(&b, 1, 1, &n));
    EXPECT_EQ(bytes[B + 5], b);
    EXPECT_EQ(TONAL_ERR_FILE_COULD_NOT_SEEK, f.seek(0, 0)) << "block 0 is gone";
    // The refusals have to come from the file layer itself: seekSource would have counted even an
    // attempt that it turned down.
    EXPECT_EQ(0, f.seeks.load());
    f.close();
}

// Positions past the end are clamped, not refused: 500 becomes 100. A read of 20 from position 90
// then gives the 10 bytes left and the end result in the same call.
TEST_F(TonalFileTest, MemoryFileClampsSeeksAndEndsWith22) {
    const std::vector<uint8_t> bytes = patternBytes(100);
    MemoryFile f;
    ASSERT_EQ(TONAL_OK, f.open(bytes.data(), false, 100, nullptr));
    EXPECT_EQ(0, f.m_name[0]) << "a memory file keeps no name";
    EXPECT_EQ(TONAL_OK, f.seek(500, 0));
    unsigned int at = 0;
    f.tell(&at);
    EXPECT_EQ(100u, at);
    EXPECT_EQ(TONAL_OK, f.seek(90, 0));
    uint8_t out[20];
    unsigned int n = 0;
    EXPECT_EQ(TONAL_ERR_FILE_EOF, f.read(out, 1, 20, &n));
    EXPECT_EQ(10u, n);
    EXPECT_EQ(0, memcmp(out, bytes.data() + 90, 10));
    // Its source alone clamps too.
    EXPECT_EQ(TONAL_OK, f.seekSource(1000));
    EXPECT_EQ(TONAL_ERR_FILE_EOF, f.readSource(out, 1, &n));
    EXPECT_EQ(0u, n);
    f.close();
}

TEST_F(TonalFileTest, EmptyFileMovesThePositionWithoutData) {
    EmptyFile f;
    ASSERT_EQ(TONAL_OK, f.open(nullptr, false, 100, nullptr));
    uint8_t out[64];
    // The fill value makes a write to the buffer visible. An empty file reports the full count but
    // leaves the caller's memory as it was.
    memset(out, 0xEE, sizeof(out));
    unsigned int n = 0;
    EXPECT_EQ(TONAL_OK, f.read(out, 1, 64, &n));
    EXPECT_EQ(64u, n);
    EXPECT_EQ(0xEE, out[0]) << "nothing is copied";
    unsigned int at = 0;
    f.tell(&at);
    EXPECT_EQ(64u, at);
    // Asked past its length, its source gives what is left and 37.
    EXPECT_EQ(TONAL_ERR_INVALID_PARAM, f.readSource(out, 64, &n));
    EXPECT_EQ(36u, n);
    f.close();
}

namespace {

struct CallLog {
    std::vector<std::string> calls;
};
// The callbacks are plain function pointers and cannot capture, so they reach the log through this
// pointer. It must be set before a callback can run and stay valid until the file is closed.
CallLog* s_calls = nullptr;

// The handle is a made-up value that nothing here dereferences. It and the user pointer are there
// for ownRead to check that both come back unchanged.
int ownOpen(const void*, int, unsigned int* size, void** handle, void** user) {
    s_calls->calls.push_back("own open");
    *size = 10;
    *handle = (void*)0x1234;
    *user = s_calls;
    return TONAL_OK;
}
int ownRead(void* handle, void* buffer, unsigned int bytes, unsigned int* read, void* user) {
    EXPECT_EQ((void*)0x1234, handle);
    EXPECT_EQ((void*)s_calls, user);
    s_calls->calls.push_back("own read");
    memset(buffer, 'o', bytes);
    *read = bytes;
    return TONAL_OK;
}
int defaultOpen(const void*, int, unsigned int* size, void**, void**) {
    s_calls->calls.push_back("default open");
    *size = 10;
    return TONAL_OK;
}
int defaultRead(void*, void* buffer, unsigned int bytes, unsigned int* read, void*) {
    s_calls->calls.push_back("default read");
    memset(buffer, 'd', bytes);
    *read = bytes;
    return TONAL_OK;
}
int defaultClose(void*, void*) {
    s_calls->calls.push_back("default close");
    return TONAL_OK;
}

// A stream of unknown length: 5000 bytes, then its end.
int streamRead(void* handle, void* buffer, unsigned int bytes, unsigned int* read, void*) {
    // The handle points to the count of bytes already given out. It cannot pass 5000 because n is
    // limited to what is left: at 4096 a request for 2048 gives 904 bytes and the end result.
    unsigned int* at = (unsigned int*)handle;
    unsigned int left = 5000 - *at;
    unsigned int n = bytes < left ? bytes : left;
    for (unsigned int i = 0; i < n; ++i)
        ((uint8_t*)buffer)[i] = patternByte(*at + i);
    *at += n;
    *read = n;
    return n < bytes ? TONAL_ERR_FILE_EOF : TONAL_OK;
}

} // namespace

TEST_F(TonalFileTest, UserFilesUseTheirOwnCallbackElseTheDefaultElseNothing) {
    CallLog log;
    s_calls = &log;
    // The last entry, seek, is left null so that the own file has no seek callback from either
    // source.
    const FileCallbacks defaults = {defaultOpen, defaultClose, defaultRead, nullptr};
    fileSetDefaultCallbacks(&defaults);

    // The choice is made for each callback by itself: open and read are the file's own, while
    // close falls back to the default. The log must therefore hold neither a default open nor a
    // default read.
    UserFile own;
    own.m_callbacks.open = ownOpen;
    own.m_callbacks.read = ownRead;
    ASSERT_EQ(TONAL_OK, own.open("x", false, 0, nullptr));
    char c = 0;
    unsigned int n = 0;
    EXPECT_EQ(TONAL_OK, own.read(&c, 1, 1, &n));
    EXPECT_EQ('o', c);
    EXPECT_EQ(TONAL_OK, own.seek(3, 0)) << "no seek callback at all: nothing done";
    own.close();
    EXPECT_EQ((std::vector<std::string>{"own open", "own read", "default close"}), log.calls);

    fileSetDefaultCallbacks(nullptr);
    log.calls.clear();
    UserFile none;
    // With no callbacks at all, open and close still succeed and the file acts as one without
    // data, although a limit of 4 was given.
    EXPECT_EQ(TONAL_OK, none.open("x", false, 4, nullptr));
    EXPECT_EQ(TONAL_ERR_FILE_EOF, none.read(&c, 1, 1, &n)) << "reads nothing";
    EXPECT_EQ(TONAL_OK, none.close());
    EXPECT_TRUE(log.calls.empty());
    s_calls = nullptr;
}

TEST_F(TonalFileTest, AStreamOfUnknownLengthLearnsItAtItsEnd) {
    unsigned int at = 0;
    UserFile f;
    // The enum result is cast to int so that the lambda's return type matches the callback's and
    // it converts to a function pointer.
    f.m_callbacks.open = [](const void*, int, unsigned int* size, void**, void**) {
        *size = TONAL_FILE_SIZE_UNKNOWN;
        return (int)TONAL_OK;
    };
    f.m_callbacks.read = streamRead;
    ASSERT_EQ(TONAL_OK, f.open("stream", false, 0, nullptr));
    // The open callback sets no handle, so it is put in place here, before the first read makes
    // streamRead dereference it.
    f.m_handle = &at;
    unsigned int size = 0;
    f.getSize(&size);
    EXPECT_EQ(TONAL_FILE_SIZE_UNKNOWN, size);
    int last = 0;
    std::vector<uint8_t> all = readAll(f, 1000, &last);
    EXPECT_EQ(TONAL_ERR_FILE_EOF, last);
    EXPECT_EQ(5000u, all.size());
    // Once the source has reported its end, the size is the number of bytes that came before it,
    // and the unknown marker is gone.
    f.getSize(&size);
    EXPECT_EQ(5000u, size);
    EXPECT_EQ(5000u, f.m_realSize);
    EXPECT_EQ(patternByte(4999), all.back());
    f.close();
}

// ---- disk files and bad input ------------------------------------------------------------

TEST_F(TonalFileTest, DiskNamesMissingEmptyTooLongOrUnreadable) {
    // One object serves all the failing opens, so each of them also has to leave it fit for
    // another try.
    DiskFile f;
    EXPECT_EQ(TONAL_ERR_FILE_NOT_FOUND, f.open("", false, 0, nullptr));
    EXPECT_EQ(TONAL_ERR_FILE_NOT_FOUND, f.open(u"", true, 0, nullptr));
    EXPECT_EQ(TONAL_ERR_FILE_NOT_FOUND, f.open((TestTempDir() + "/missing.wav").c_str(), false, 0, nullptr));
    EXPECT_EQ(TONAL_ERR_FILE_BAD, f.open(TestTempDir().c_str(), false, 0, nullptr)) << "a directory";
    // 2100 characters pass the limit by themselves, however short the directory put in front of
    // them is.
    std::string tooLong(2100, 'a');
    EXPECT_EQ(TONAL_ERR_INVALID_PARAM, f.open(tooLong.c_str(), false, 0, nullptr)) << "full path over 2,047";
    EXPECT_EQ(nullptr, f.m_buffer) << "a failed open keeps no buffer";
}

TEST_F(TonalFileTest, RelativeAndWideNamesAreMadeFullAndKept) {
    const std::string path = writePattern("relative.bin", 300);
    char cwd[4096];
    ASSERT_NE(nullptr, getcwd(cwd, sizeof(cwd)));
    // The working directory belongs to the whole process. It is restored before the open result is
    // asserted, so a failing assertion cannot leave later tests in the wrong place.
    ASSERT_EQ(0, chdir(TestTempDir().c_str()));
    DiskFile f;
    int opened = f.open("relative.bin", false, 0, nullptr);
    EXPECT_EQ(0, chdir(cwd));
    ASSERT_EQ(TONAL_OK, opened);
    EXPECT_EQ(path, std::string(f.m_name));
    f.close();

    // Each byte becomes one UTF-16 unit, which gives the right name only while the path is plain
    // ASCII.
    std::u16string wide(path.begin(), path.end());
    ASSERT_EQ(TONAL_OK, f.open(wide.c_str(), true, 0, nullptr));
    uint8_t b = 0;
    unsigned int n = 0;
    EXPECT_EQ(TONAL_OK, f.read(&b, 1, 1, &n));
    EXPECT_EQ(patternByte(0), b);
    f.close();
}

namespace {

// Stands in for the disk read and cuts each request to piece bytes. The state is static because
// the hook is a plain function pointer, so each test sets the fields it relies on before it reads.
struct ShortReads {
    static int piece;
    static int failAfter; // calls before a failure; -1 never
    static int calls;
    static int read(intptr_t handle, void* buffer, uint32_t bytes, uint32_t* got) {
        // calls advances only while failAfter is zero or more. With failAfter 6, calls 0 to 5 go
        // through and the seventh and later ones fail with no bytes.
        if (failAfter >= 0 && calls++ >= failAfter) {
            *got = 0;
            return TONAL_ERR_FILE_BAD;
        }
        uint32_t n = bytes < (uint32_t)piece ? bytes : (uint32_t)piece;
        int r = fileRead(handle, buffer, n, got);
        // Judges the result against the trimmed request. If 2048 were asked and piece is 7,
        // getting all 7 is OK and getting 3 is the end; only an untrimmed, complete read passes on
        // the result of fileRead.
        return r == TONAL_ERR_FILE_EOF || *got < bytes ? (*got < n ? TONAL_ERR_FILE_EOF : TONAL_OK) : r;
    }
};
int ShortReads::piece = 1;
int ShortReads::failAfter = -1;
int ShortReads::calls = 0;

} // namespace

// The pieces run from single bytes to 3000, more than a 2,048-byte block, so a block may need many
// disk reads or just one. A short read that answers OK must not be taken for the end of the file.
TEST_F(TonalFileTest, ShortDiskReadsStillDeliverEveryByte) {
    const std::string path = writePattern("short.bin", kSize);
    for (int piece : {1, 7, 1000, 3000}) {
        ShortReads::piece = piece;
        ShortReads::failAfter = -1;
        fileTestSetDiskRead(ShortReads::read);
        DiskFile f;
        ASSERT_EQ(TONAL_OK, f.open(path.c_str(), false, 0, nullptr));
        int last = 0;
        std::vector<uint8_t> all = readAll(f, 1500, &last);
        EXPECT_EQ(TONAL_ERR_FILE_EOF, last);
        EXPECT_EQ(patternBytes(kSize), all) << piece;
        f.close();
    }
}

TEST_F(TonalFileTest, AFailingDiskReadIsReportedAndDataBeforeItKept) {
    const std::string path = writePattern("failing.bin", kSize);
    ShortReads::piece = 512;
    // The six calls that succeed give at most 512 bytes each, 3072 in all, before the error.
    ShortReads::failAfter = 6; // the fourth block fails
    ShortReads::calls = 0;
    fileTestSetDiskRead(ShortReads::read);
    DiskFile f;
    ASSERT_EQ(TONAL_OK, f.open(path.c_str(), false, 0, nullptr));
    int last = 0;
    std::vector<uint8_t> all = readAll(f, 100, &last);
    EXPECT_EQ(TONAL_ERR_FILE_BAD, last);
    // Four pieces of 512 make 2048 bytes, and at least these have to reach the caller ahead of the
    // error. Whatever else arrived is compared too.
    ASSERT_GE(all.size(), 2048u);
    EXPECT_EQ(0, memcmp(all.data(), patternBytes(all.size()).data(), all.size()));
    f.close();
}

TEST_F(TonalFileTest, ATruncatedFileEndsEarlyWith22) {
    // The caller expects 4,000 bytes; the file holds 1,500.
    const std::string path = writePattern("truncated.bin", 1500);
    DiskFile f;
    ASSERT_EQ(TONAL_OK, f.open(path.c_str(), false, 4000, nullptr));
    std::vector<uint8_t> out(4000);
    unsigned int n = 0;
    EXPECT_EQ(TONAL_ERR_FILE_EOF, f.read(out.data(), 1, 4000, &n));
    EXPECT_EQ(1500u, n);
    EXPECT_EQ(0, memcmp(out.data(), patternBytes(1500).data(), 1500));
    // The end result is lasting: asking again gives it once more with a count of 0, not old bytes
    // from the buffer.
    EXPECT_EQ(TONAL_ERR_FILE_EOF, f.read(out.data(), 1, 10, &n));
    EXPECT_EQ(0u, n);
    f.close();
}

namespace {
struct Observed {
    std::vector<std::string> calls;
    unsigned int bytesRead = 0;
};
// Reached from lambdas that cannot capture, since they have to convert to plain function pointers.
Observed* s_observed = nullptr;
} // namespace

TEST_F(TonalFileTest, TheSystemsObserversSeeOpenReadSeekAndClose) {
    Observed seen;
    s_observed = &seen;
    FileCallbacks observers = {
        [](const void*, int, unsigned int*, void** handle, void**) {
            s_observed->calls.push_back("open");
            *handle = (void*)7;
            return (int)TONAL_OK;
        },
        [](void* handle, void*) {
            EXPECT_EQ((void*)7, handle);
            s_observed->calls.push_back("close");
            return (int)TONAL_OK;
        },
        [](void*, void*, unsigned int bytes, unsigned int*, void*) {
            s_observed->bytesRead += bytes;
            return (int)TONAL_OK;
        },
        [](void*, unsigned int, void*) {
            s_observed->calls.push_back("seek");
            return (int)TONAL_OK;
        },
    };
    SystemI system;
    // The system keeps a pointer to the local table, so observers must stay alive until the file
    // has been closed.
    system.m_fileAttached = &observers;
    const std::vector<uint8_t> bytes = patternBytes(3000);
    ScriptedFile f(&bytes);
    f.m_system = &system;
    ASSERT_EQ(TONAL_OK, f.open("observed", false, 0, nullptr));
    uint8_t b[10];
    unsigned int n = 0;
    f.read(b, 1, 10, &n);
    f.seek(2500, 0);
    f.read(b, 1, 10, &n);
    f.close();
    // The single seek call leaves two seek entries, so the observer does not see one entry for
    // each call made on the file.
    EXPECT_EQ((std::vector<std::string>{"open", "seek", "seek", "close"}), seen.calls);
    // The observer is told what was delivered, not what was asked: with 2,048-byte blocks the two
    // reads bring 2048 and 952 bytes, while the requests would add up to 4096.
    EXPECT_EQ(3000u, seen.bytesRead);
    s_observed = nullptr;
}

} // namespace TonalFileTestLocal
