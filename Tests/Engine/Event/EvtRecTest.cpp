// Event recording and playback: the record format and its parser, the recorders'
// limit and save, and whole runs recorded and replayed on fake clocks.
#include "Base/Os/Posix/OsPath.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Prop.h"
#include "Engine/Event/EvtLocal.h"
#include "Tests/Engine/Event/EvtTestClock.h"
#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

namespace EvtRecTestLocal {

namespace {

// ---- record bytes, written here by hand from the format ----------------------------------

std::string Le32(uint32_t v) {
    // Byte i holds bits 8i to 8i + 7, lowest first, whatever the host's byte order: Le32(16) is 10
    // 00 00 00 in hex.
    std::string s(4, '\0');
    for (unsigned i = 0; i < 4; ++i)
        s[i] = (char)(v >> (8 * i));
    return s;
}

std::string Header(uint32_t build = RtlGetBuildId()) {
    // Eight bytes in all: the magic, then the build id. The default is the running build's id;
    // tests pass another one to get a file that must be refused.
    return "rtve" + Le32(build);
}

std::string Fixed(unsigned id, const std::string& payload, bool live = true) {
    // The low seven bits hold the id and the top bit the live flag. No length follows, because the
    // parser knows the payload size from the id; a frame record is therefore 1 + 4 = 5 bytes.
    return std::string(1, (char)(id | (live ? 0x80 : 0))) + payload;
}

std::string Variable(unsigned id, const std::string& payload, bool live = true) {
    // After the id byte come two length bytes, low byte first, so a payload can have at most
    // 0xFFFF bytes. A payload of 9,000 (0x2328) is written with the length bytes 28 23.
    std::string s(1, (char)(id | (live ? 0x80 : 0)));
    s += (char)(payload.size() & 0xFF);
    s += (char)(payload.size() >> 8);
    return s + payload;
}

// Event 4: {real time, context time 0, create bytes} and the create data.
constexpr uint64_t START_REAL_TIME = 132000000000000000ull;
std::string StartPayload(const std::string& createData = "") {
    std::string payload(16, '\0');
    // The real time must not be zero: a replayed start with a zero time is rejected, as a later
    // test shows.
    uint64_t realTime = START_REAL_TIME;
    uint32_t bytes = (uint32_t)createData.size();
    MemCopy(&payload[0], &realTime, 8);
    // The create size sits at offset 12, behind 8 bytes of real time and 4 of context time. With
    // "create" the payload is 16 + 6 = 22 bytes.
    MemCopy(&payload[12], &bytes, 4);
    return payload + createData;
}
std::string Start(const std::string& createData = "") {
    return Variable(EVENT_START, StartPayload(createData));
}

std::string Frame(unsigned id, uint32_t ms) {
    // Serves any event with a single 32-bit payload, not just times: the gate test passes a
    // completion number here.
    return Fixed(id, Le32(ms));
}

std::string Check(uint32_t a, uint32_t b) {
    return Fixed(EVENT_CHECK, Le32(a) + Le32(b));
}

std::string Post(uintptr_t target, uint32_t messageId, const std::string& data) {
    EventPostMsg msg;
    // The whole struct is copied into the record, so any padding in it is zeroed first to make the
    // bytes the same on every run.
    MemZero(&msg, sizeof(msg));
    msg.messageId = messageId;
    msg.target = target;
    msg.bytes = (uint32_t)data.size();
    return Variable(EVENT_POST, std::string((const char*)&msg, sizeof(msg)) + data);
}

std::string TempPath(const std::string& name) {
    return TestTempDir() + "/" + name;
}

// The engine calls take UTF-16 paths while the test file helpers take POSIX ones, so tests keep
// the POSIX name and convert it at the call.
std::u16string Win(const std::string& posix) {
    char16_t path[1024];
    EXPECT_TRUE(OsPathFromPosix(posix.c_str(), path, 1024));
    return path;
}

// ---- log capture ------------------------------------------------------------------------------
std::mutex s_logLock;
std::vector<std::u16string> s_log;
void LogSink(int, const char16_t* text) {
    std::lock_guard<std::mutex> guard(s_logLock);
    s_log.emplace_back(text);
}
// Collects log lines while it exists. The list is one global that the constructor clears before
// adding the sink, so lines from an earlier capture don't count, and two captures must not
// overlap.
struct LogCapture {
    LogCapture() {
        s_log.clear();
        EXPECT_TRUE(LogAddSink(LogSink));
    }
    ~LogCapture() { LogRemoveSink(LogSink); }
    bool Saw(const char16_t* text) const {
        std::lock_guard<std::mutex> guard(s_logLock);
        for (const std::u16string& line : s_log)
            if (line == text)
                return true;
        return false;
    }
};

// ---- format ------------------------------------------------------------------------------------

struct Parsed {
    unsigned id;
    bool live;
    std::string payload;
    bool operator==(const Parsed&) const = default;
};

// Parses until the first record that cannot be used. The parser moves the position past complete
// records alone, so the consumed count tells where the first incomplete or invalid one begins. A
// record without payload still has to return a non-null pointer, or the loop would stop at it.
std::vector<Parsed> ParseAll(const std::string& bytes, size_t* consumed = nullptr) {
    std::vector<Parsed> out;
    const uint8_t* pos = (const uint8_t*)bytes.data();
    const uint8_t* end = pos + bytes.size();
    unsigned id;
    uint32_t size;
    bool live;
    while (const void* p = EvtRecParseRecord(&pos, end, &id, &size, &live))
        out.push_back({id, live, std::string((const char*)p, size)});
    if (consumed)
        *consumed = (size_t)(pos - (const uint8_t*)bytes.data());
    return out;
}

class EvtRecFormatTest : public ::testing::Test {
protected:
    // A limit of 0 sets none: the first test records over 74,000 bytes with it. The limit test
    // replaces this recorder with a limited one.
    void SetUp() override { EvtRecInit(&m_rec, 0); }
    void TearDown() override { EvtRecDestroy(&m_rec); }
    EvtRec m_rec;
};

TEST_F(EvtRecFormatTest, SavedRecordsParseBackAsRecordedWithTheirLiveBits) {
    // Mixes fixed and variable sizes, empty and largest payloads, and both live states, so a wrong
    // size for one record would shift and spoil all that follow.
    const std::vector<Parsed> records = {
        {EVENT_START, true, std::string(16, 'a') + "create"},
        {EVENT_FRAME_TIME, true, Le32(16)},
        {EVENT_KEY_DOWN, false, std::string(12, 'k')},
        {EVENT_END, true, ""},
        {EVENT_POST, true, std::string(9000, 'p')}, // larger than a buffer: a buffer of its own
        {EVENT_PAD_AXES, false, std::string(28, 'x')},
        {EVENT_CHECK, true, Le32(1) + Le32(2)},
        {EVENT_POST, false, std::string(0xFFFF, 'q')}, // the largest variable payload
        {EVENT_GATE, true, Le32(7)},
    };
    for (const Parsed& r : records)
        ASSERT_EQ(EvtRecRecord(&m_rec, r.id, (uint32_t)r.payload.size(), r.payload.data(), r.live), 1);
    std::string posix = TempPath("saved.rec");
    ASSERT_EQ(EvtRecSave(&m_rec, Win(posix).c_str()), 1);
    std::string file;
    ASSERT_TRUE(TestReadFile(posix, &file));
    ASSERT_GE(file.size(), 8u);
    EXPECT_EQ(file.substr(0, 8), Header());
    size_t consumed = 0;
    EXPECT_EQ(ParseAll(file.substr(8), &consumed), records);
    // Nothing may be left behind the last record, not even part of one.
    EXPECT_EQ(consumed, file.size() - 8);
}

TEST_F(EvtRecFormatTest, IncompleteOrForeignRecordsStopTheParseWhereTheyBegin) {
    struct Case {
        const char* name;
        std::string bytes;
        size_t consumed; // bytes of the complete records in front
        bool logged;     // "Event log file invalid"
    };
    // This record is 5 bytes long, so a count of 5 means that the position stayed at the start of
    // the bad record behind it.
    const std::string good = Frame(EVENT_FRAME, 16);
    // Data that merely stops too early is not an error, since more may follow, and it is not
    // logged; an unknown id is. The bytes \x84\x10 are a live start with one of its two length
    // bytes, and \xFF is id 127 with the live bit. The cut post has 30 of its 43 bytes.
    const Case cases[] = {
        {"empty", "", 0, false},
        {"fixed payload cut short", good + Fixed(EVENT_KEY_DOWN, "12345678901"), 5, false},
        {"id byte only", good + std::string(1, (char)(EVENT_CHECK | 0x80)), 5, false},
        {"length field cut short", good + std::string("\x84\x10", 2), 5, false},
        {"variable length runs past the data", good + Variable(EVENT_POST, std::string(40, 'x')).substr(0, 30), 5,
         false},
        {"id 42", good + Fixed(42, "") + good, 5, true},
        {"id 127 live", good + std::string(1, '\xFF') + good, 5, true},
    };
    for (const Case& c : cases) {
        LogCapture log;
        size_t consumed = 99;
        ParseAll(c.bytes, &consumed);
        EXPECT_EQ(consumed, c.consumed) << c.name;
        EXPECT_EQ(log.Saw(u"Event log file invalid"), c.logged) << c.name;
    }
}

TEST_F(EvtRecFormatTest, HeaderIsAcceptedOnlyWithOurMagicAndBuild) {
    struct Case {
        std::string bytes;
        int valid;
        uint32_t buildRead;
    };
    // With fewer than 8 bytes the build reads as 0. With a full header it is read out even when
    // the magic or the build is wrong, which lets a report name the build found.
    const Case cases[] = {
        {"", 0, 0},
        {"rtve", 0, 0},
        {Header().substr(0, 7), 0, 0},
        {"evtr" + Le32(RtlGetBuildId()), 0, RtlGetBuildId()},
        {Header(RtlGetBuildId() + 1), 0, RtlGetBuildId() + 1},
        {Header(), 1, RtlGetBuildId()},
        {Header() + Frame(EVENT_FRAME, 1), 1, RtlGetBuildId()},
    };
    for (const Case& c : cases) {
        const uint8_t* pos = (const uint8_t*)c.bytes.data();
        // No case expects this value, so it would show a parser that returns without setting the
        // build.
        uint32_t build = 12345;
        EXPECT_EQ(EvtRecParseHeader(&pos, pos + c.bytes.size(), &build), c.valid) << c.bytes.size();
        EXPECT_EQ(build, c.buildRead) << c.bytes.size();
    }
}

TEST_F(EvtRecFormatTest, RecordPassingTheLimitIsRefusedAndTheHeldBytesStay) {
    // SetUp's recorder has no limit, so it is replaced. TearDown destroys the new one.
    EvtRecDestroy(&m_rec);
    EvtRecInit(&m_rec, EVT_REC_FILE_LIMIT);
    std::string big(60000, 'b');
    uint32_t before = 0;
    int result = 1;
    while (result) {
        // Taken before each attempt, so after the loop it holds the total just before the refused
        // record.
        before = m_rec.total;
        result = EvtRecRecord(&m_rec, EVENT_POST, (uint32_t)big.size(), big.data(), true);
    }
    EXPECT_EQ(m_rec.total, before);
    EXPECT_LE(m_rec.total, EVT_REC_FILE_LIMIT);
    // A record of 60,000 payload bytes takes 60,003 with its id and length. This shows that the
    // refusal was due and did not come early.
    EXPECT_GT(m_rec.total + 60003, EVT_REC_FILE_LIMIT);
    // What still fits is taken.
    EXPECT_EQ(EvtRecRecord(&m_rec, EVENT_END, 0, nullptr, true), 1);
}

TEST_F(EvtRecFormatTest, SaveToAPathThatCannotBeCreatedFailsAndKeepsTheBytes) {
    // The temporary string lives until the end of the full expression, so its data stays valid
    // throughout the call.
    ASSERT_EQ(EvtRecRecord(&m_rec, EVENT_FRAME_TIME, 4, Le32(16).data(), true), 1);
    ASSERT_EQ(EvtRecRecord(&m_rec, EVENT_FRAME, 4, Le32(16).data(), true), 1);
    uint32_t total = m_rec.total;
    EXPECT_EQ(EvtRecSave(&m_rec, Win(TempPath("no-such-folder/x.rec")).c_str()), 0);
    EXPECT_EQ(m_rec.total, total);
    std::string posix = TempPath("later.rec");
    // The second save must write both records, which proves that the failed one left the content
    // and not just the total intact.
    ASSERT_EQ(EvtRecSave(&m_rec, Win(posix).c_str()), 1);
    std::string file;
    ASSERT_TRUE(TestReadFile(posix, &file));
    EXPECT_EQ(file, Header() + Frame(EVENT_FRAME_TIME, 16) + Frame(EVENT_FRAME, 16));
}

// Appends whatever the recorder hands over to a string owned by the test, which must outlive the
// writer. Appending makes it independent of how the output is split into calls.
class StringWriter final : public CEvtStreamWriter {
public:
    explicit StringWriter(std::string* out) : m_out(out) {}
    void Attach(EventContext* context) override { m_context = context; }
    void Write(uint32_t bytes, const void* data) override { m_out->append((const char*)data, bytes); }
    std::string* m_out;
    EventContext* m_context = nullptr;
};

TEST_F(EvtRecFormatTest, FlushHandsTheHeaderOnceAndEachRecordOnce) {
    std::string out;
    StringWriter writer(&out);
    EvtRecRecord(&m_rec, EVENT_FRAME, 4, Le32(1).data(), true);
    EvtRecFlush(&m_rec, &writer);
    // A flush empties the recorder, so the same record cannot be handed over twice.
    EXPECT_EQ(m_rec.total, 0u);
    EvtRecFlush(&m_rec, &writer); // nothing new
    EvtRecRecord(&m_rec, EVENT_FRAME, 4, Le32(2).data(), false);
    EvtRecFlush(&m_rec, &writer);
    // 8 header bytes and two records of 5. A second header or a repeated record would make the
    // string longer.
    EXPECT_EQ(out, Header() + Frame(EVENT_FRAME, 1) + Fixed(EVENT_FRAME, Le32(2), false));
}

// ---- whole runs ------------------------------------------------------------------------------

struct Seen {
    std::vector<std::string> calls; // "id:payload" of every handler call but event 7
    std::vector<uint32_t> modes;    // the dispatch mode of each call
    std::vector<EventCheckDiff> diffs;
    uint32_t frames = 0;
    uint32_t divergeFrame = 0; // the frame whose check pair is changed (0: none)
    bool started = false;
};
// Handlers are plain functions, so they share what they saw through this global. Each run has to
// reset it first, or the counts in the check pairs would continue from the run before.
Seen s_seen;

void Log(EventDispatch* d, const void* data) {
    // An event without data is logged as its id and a colon, such as "6:" for the end.
    s_seen.calls.push_back(std::to_string(d->id) + ":" + std::string((const char*)data, data ? d->bytes : 0));
    s_seen.modes.push_back(d->mode);
}
void OnFrame(EventDispatch* d, const void* data) {
    // Logged before the pair is filled, so the second word counts this call too. After a start and
    // a frame time, the first frame gives {1, 3} and the next, with its own frame time, {2, 5};
    // the hand-written Check records rely on these numbers.
    Log(d, data);
    ++s_seen.frames;
    d->out[0] = s_seen.frames;
    d->out[1] = (uint32_t)s_seen.calls.size();
    // Flipping one bit changes the first word alone: frame 3 reports 3 ^ 0x100 = 259.
    if (s_seen.frames == s_seen.divergeFrame)
        d->out[0] ^= 0x100;
}
// Kept out of the call list on purpose of the counts: a logged difference would raise the second
// word of later check pairs and make those frames differ too.
void OnDiff(EventDispatch* d, const void* data) {
    ASSERT_EQ(d->bytes, sizeof(EventCheckDiff));
    EventCheckDiff diff;
    MemCopy(&diff, data, sizeof(diff));
    s_seen.diffs.push_back(diff);
}
void OnStart(EventDispatch* d, const void* data) {
    s_seen.started = true;
    Log(d, data);
    // The create and resume events are registered although a replay must not deliver them; without
    // a handler, a wrong delivery would go unnoticed.
    for (unsigned id :
         {EVENT_FRAME_TIME, EVENT_KEY_DOWN, EVENT_POST, EVENT_END, EVENT_CREATE, EVENT_REPLAY_RESUMED, EVENT_ACTIVATE})
        EventRegisterHandler(id, Log, 0);
    EventRegisterHandler(EVENT_FRAME, OnFrame, 0);
    EventRegisterHandler(EVENT_CHECK_DIFFERS, OnDiff, 0);
}
void OnStartNoWait(EventDispatch* d, const void* data) {
    // Called from the start handler, while the context is current, so it applies before any later
    // frame time is reached.
    EventSetReplayNoWait();
    OnStart(d, data);
}

// A reader that hands the context scripted pieces of a record stream, one per feed,
// keeping what a feed could not post for the next one.
class ScriptReader final : public CEvtStreamReader {
public:
    explicit ScriptReader(std::vector<std::string> feeds) : m_feeds(std::move(feeds)) {}
    void Attach(EventContext*) override {}
    bool Feed(EventContext* context, uint32_t) override {
        // Each feed adds one scripted piece to whatever the last feed left over.
        if (m_next < m_feeds.size())
            m_pending += m_feeds[m_next++];
        uint32_t bytes = (uint32_t)m_pending.size();
        // The size goes in as the bytes available and comes back as the bytes consumed. An
        // incomplete record at the end stays pending until a later piece completes it.
        if (bytes)
            EventPostStream(context, m_pending.data(), &bytes);
        m_pending.erase(0, bytes);
        // Reports more to come while something was consumed or pieces remain. A leftover that no
        // piece can complete consumes nothing, so the reader runs dry instead of repeating
        // forever.
        return bytes != 0 || m_next < m_feeds.size();
    }

private:
    std::vector<std::string> m_feeds;
    size_t m_next = 0;
    std::string m_pending;
};

class EvtRecRunTest : public EvtTest {
protected:
    void SetUp() override {
        EvtTest::SetUp();
        s_seen = Seen();
    }
    void TearDown() override {
        // Ends whatever context a failed check left behind, before the base fixture takes down the
        // clock and state.
        EventQuit();
        PumpToEnd();
        EvtTest::TearDown();
    }
    template <class F>
    static void Inside(EventContext* context, F f) {
        // Makes the context current for calls that take no context argument, such as
        // EventContextEnd, and leaves none current afterwards.
        PropContextSet(context->property);
        f();
        PropContextSet(nullptr);
    }
    // A non-interactive playback context fed by a script reader.
    static EventContext* CreateScripted(std::vector<std::string> feeds, EventHandler start = OnStart) {
        EvtCreateRecord record = {};
        // With the end-on-dry flag the context ends by itself once the reader has no more, so
        // PumpAll can finish. The pieces hold records without the file header.
        record.flags = EVENT_FLAG_PLAYBACK | EVENT_FLAG_END_ON_DRY;
        record.startHandler = start;
        record.streamReader = new ScriptReader(std::move(feeds));
        return EvtContextCreate(&record);
    }
    // Pumps until no context is left; the number of pumps it took.
    static unsigned PumpAll(unsigned maxPumps = 1000) {
        unsigned pumps = 0;
        // The bound makes a context that does not end fail the test's checks instead of hanging
        // it. At 16 ms a round, 1,000 pumps cover 16 seconds of fake time.
        while (EvtContextCount() && pumps < maxPumps) {
            EventPump(Now(), 1);
            AdvanceMs(16);
            ++pumps;
        }
        return pumps;
    }
    // A scripted interactive run recorded to file: a start, frames of several lengths,
    // a posted message, a key press, then the end. Returns what the handlers saw.
    static Seen RecordRun(const std::u16string& file) {
        s_seen = Seen();
        EventContext* context = EventRecordingPlaybackStart(OnStart, 6, "create", file.c_str(), nullptr);
        EXPECT_TRUE(context);
        if (!context)
            return s_seen;
        // The clock moves by these amounts after each pump, so the recorded frame times are uneven
        // and a replay that assumed a fixed step would log different payloads.
        const uint32_t steps[] = {16, 17, 33, 16, 1, 40};
        for (unsigned i = 0; i < sizeof(steps) / sizeof(steps[0]); ++i) {
            if (i == 2) {
                EXPECT_EQ(EventPost(context, 5, 9, "hello", 5), 1);
            }
            if (i == 3) {
                EventKey key = {12, 0, EVENT_MOD_SHIFT};
                // Goes straight into the context's input queue, so the run needs no real input
                // source.
                EvtQueueAppend(&context->input, EVENT_KEY_DOWN, sizeof(key), &key, 0, nullptr, true);
            }
            EventPump(Now(), 1);
            AdvanceMs(steps[i]);
        }
        Inside(context, [] { EventContextEnd(); });
        PumpAll();
        // Copied before the global is reset, since the caller compares a replay against it.
        Seen seen = s_seen;
        EventResetForTests(); // the end of the interactive context set the quit flag
        s_seen = Seen();
        return seen;
    }
    static std::string Path(const char* name) { return TempPath(name); }
};

TEST_F(EvtRecRunTest, RecordedRunReplaysTheSameHandlerCallsWithoutDivergence) {
    std::string posix = Path("run.rec");
    Seen recorded = RecordRun(Win(posix));
    ASSERT_TRUE(TestFileExists(posix));
    ASSERT_GE(recorded.frames, 5u);
    EXPECT_TRUE(recorded.diffs.empty());

    // No create data is given here. The start call can match the recorded one, "create" included,
    // only if its payload comes from the file.
    EventContext* replay = EventRecordingPlaybackStart(OnStart, 0, nullptr, nullptr, Win(posix).c_str());
    ASSERT_TRUE(replay);
    PumpAll();
    EXPECT_EQ(s_seen.calls, recorded.calls);
    EXPECT_TRUE(s_seen.diffs.empty());
    // Everything but the replay's own end came from the record, live when recorded.
    ASSERT_EQ(s_seen.modes.size(), s_seen.calls.size());
    // Stops one short because the last call is the replay's own end, which does not carry the live
    // bit.
    for (size_t i = 0; i + 1 < s_seen.modes.size(); ++i)
        EXPECT_EQ(s_seen.modes[i], (uint32_t)(EVENT_MODE_REPLAYED | EVENT_MODE_LIVE)) << s_seen.calls[i];
    EXPECT_EQ(s_seen.calls.back(), "6:");
}

TEST_F(EvtRecRunTest, DifferingCheckPairRaisesEvent7ForThatFrameOnly) {
    std::string posix = Path("diverge.rec");
    Seen recorded = RecordRun(Win(posix));
    ASSERT_GE(recorded.frames, 4u);

    // Set after RecordRun, which resets the global, so the change affects the replay and not the
    // recording.
    s_seen.divergeFrame = 3;
    ASSERT_TRUE(EventContextCreatePlayback(OnStart, Win(posix).c_str()));
    PumpAll();
    ASSERT_EQ(s_seen.diffs.size(), 1u);
    const EventCheckDiff& diff = s_seen.diffs[0];
    // The file holds 3 for the third frame and the replay reports 259. The second words agree, and
    // a single difference shows that the frames around it still match.
    EXPECT_EQ(diff.recorded[0], 3u);
    EXPECT_EQ(diff.current[0], 3u ^ 0x100);
    EXPECT_EQ(diff.recorded[1], diff.current[1]);
}

TEST_F(EvtRecRunTest, HeaderOnlyFileReplaysNothingAndItsContextEnds) {
    std::string posix = Path("empty.rec");
    ASSERT_TRUE(TestWriteFile(posix, Header()));
    ASSERT_TRUE(EventContextCreatePlayback(OnStart, Win(posix).c_str()));
    EventPump(Now(), 1); // finds nothing to replay
    AdvanceMs(16);
    EventPump(Now(), 1);
    // The first pump finds the file dry and the second sees the context gone, without a start ever
    // reaching the handlers.
    EXPECT_EQ(EvtContextCount(), 0u);
    EXPECT_FALSE(s_seen.started);
}

TEST_F(EvtRecRunTest, EndCreateAndResumeEventsOfARecordNeverReachHandlers) {
    std::string posix = Path("skipped.rec");
    // The recorded end is live: delivered, it would reach the handler with mode 3.
    std::string bytes = Header() + Start() + Frame(EVENT_CREATE, 3) + Fixed(EVENT_REPLAY_RESUMED, "") +
                        Frame(EVENT_FRAME_TIME, 16) + Frame(EVENT_FRAME, 16) + Check(1, 3) +
                        Frame(EVENT_FRAME_TIME, 16) + Frame(EVENT_FRAME, 16) + Check(2, 5) + Fixed(EVENT_END, "");
    ASSERT_TRUE(TestWriteFile(posix, bytes));
    EventContext* replay = EventContextCreatePlayback(OnStart, Win(posix).c_str());
    ASSERT_TRUE(replay);
    bool resumedFlag = false;
    // The count is checked again after the pump because the context may be gone by then, and its
    // flags must not be read any more.
    for (int i = 0; i < 100 && EvtContextCount(); ++i) {
        EventPump(Now(), 1);
        if (EvtContextCount())
            resumedFlag |= (replay->flags & EVENT_FLAG_RESUMED) != 0;
        AdvanceMs(16);
    }
    EXPECT_FALSE(resumedFlag);
    const std::string frame = "2:" + Le32(16);
    const std::vector<std::string> expected = {"4:" + StartPayload(), "1:" + Le32(16), frame,
                                               "1:" + Le32(16),       frame,           "6:"};
    EXPECT_EQ(s_seen.calls, expected);
    EXPECT_EQ(s_seen.modes.back(), (uint32_t)EVENT_MODE_REPLAYED); // the replay's own end, not the record's
    EXPECT_TRUE(s_seen.diffs.empty());
}

TEST_F(EvtRecRunTest, VariableRecordRunningPastTheDataWaitsForTheNextFeed) {
    std::string post = Post(5, 9, "payload");
    // The first 10 bytes of the post are its 3 bytes of id and length and 7 of its payload, so the
    // length is known but the data is not all there.
    std::string first = Start() + Frame(EVENT_FRAME_TIME, 1) + Frame(EVENT_FRAME, 1) + post.substr(0, 10);
    std::string second = post.substr(10) + Frame(EVENT_FRAME_TIME, 1) + Frame(EVENT_FRAME, 1);
    ASSERT_TRUE(CreateScripted({first, second}, OnStartNoWait));
    PumpAll();
    std::vector<std::string> posts;
    for (const std::string& call : s_seen.calls)
        if (call.rfind("35:", 0) == 0)
            posts.push_back(call);
    ASSERT_EQ(posts.size(), 1u);
    // Dropping the 3 bytes of id and length leaves the payload the handler must see, joined across
    // the two feeds and delivered once.
    EXPECT_EQ(posts[0], "35:" + post.substr(3));
    EXPECT_EQ(s_seen.calls.back(), "6:");
}

TEST_F(EvtRecRunTest, ReplayedEventsThatCannotHappenAreSkippedWithALog) {
    const std::string frame = Frame(EVENT_FRAME_TIME, 16) + Frame(EVENT_FRAME, 16);
    const std::vector<std::string> started = {"4:" + StartPayload(), "1:" + Le32(16), "2:" + Le32(16), "6:"};
    std::string noRealTime = StartPayload();
    MemZero(&noRealTime[0], 8);
    std::string overlong = StartPayload();
    // The low byte of the create size now claims 5 bytes, although none follow the 16 fixed ones.
    overlong[12] = 5; // create bytes it does not hold
    std::string lyingPost = Post(1, 2, "abc");
    // Skips the id and length to reach the size in the message head, which now says 100 while 3
    // bytes follow.
    lyingPost[3 + offsetof(EventPostMsg, bytes)] = 100;
    struct Case {
        const char* name;
        std::string stream;
        std::vector<std::string> calls;
    };
    // A bad event is dropped and the rest goes on, so most cases still see the full run. If the
    // start itself is bad, no handler is ever registered and nothing at all is seen, not even the
    // end.
    const Case cases[] = {
        {"frame time before the start", Frame(EVENT_FRAME_TIME, 16) + Start() + frame, started},
        {"a second start", Start() + Start("x") + frame, started},
        {"start without a real time", Variable(EVENT_START, noRealTime) + frame, {}},
        {"start with create data it does not hold", Variable(EVENT_START, overlong) + frame, {}},
        {"post whose head claims more data", Start() + lyingPost + frame, started},
        {"post shorter than its head", Start() + Variable(EVENT_POST, "abc") + frame, started},
    };
    for (const Case& c : cases) {
        s_seen = Seen();
        LogCapture log;
        ASSERT_TRUE(CreateScripted({c.stream}, OnStartNoWait));
        PumpAll();
        EXPECT_EQ(s_seen.calls, c.calls) << c.name;
        EXPECT_TRUE(log.Saw(u"Event log file invalid")) << c.name;
    }
}

TEST_F(EvtRecRunTest, PostStreamTakesCompleteRecordsAndReportsWhatItConsumed) {
    EventContext* context = CreateScripted({});
    ASSERT_TRUE(context);
    // One complete record of 5 bytes, then the first 5 bytes of a post.
    std::string bytes = Frame(EVENT_FRAME_TIME, 1) + Post(1, 2, "xyz").substr(0, 5);
    uint32_t size = (uint32_t)bytes.size();
    EXPECT_EQ(EventPostStream(context, bytes.data(), &size), 1);
    EXPECT_EQ(size, 5u);
    // The queue counts the 4-byte header along with the payload, so 4 + 4 = 8. The cut post has
    // added nothing.
    EXPECT_EQ(EvtQueueByteCount(&context->stream), 8u); // one queued event of 4 bytes
    {
        // Holds the assertions so that the calls return 0 and the arguments they name can be
        // checked.
        AssertCapture capture;
        uint32_t none = 0;
        EXPECT_EQ(EventPostStream(nullptr, bytes.data(), &none), 0);
        EXPECT_EQ(EventPostStream(context, nullptr, &none), 0);
        EXPECT_EQ(EventPostStream(context, bytes.data(), nullptr), 0);
        EXPECT_TRUE(capture.Saw("context"));
        EXPECT_TRUE(capture.Saw("streamData"));
        EXPECT_TRUE(capture.Saw("streamBytes"));
    }
}

TEST_F(EvtRecRunTest, InvalidIdLogsAndEndsTheReplayThere) {
    std::string posix = Path("invalid.rec");
    std::string bytes = Header() + Start() + Frame(EVENT_FRAME_TIME, 16) + Frame(EVENT_FRAME, 16) + Check(1, 3) +
                        Fixed(42, "") + Frame(EVENT_FRAME_TIME, 16) + Frame(EVENT_FRAME, 16);
    ASSERT_TRUE(TestWriteFile(posix, bytes));
    LogCapture log;
    ASSERT_TRUE(EventContextCreatePlayback(OnStart, Win(posix).c_str()));
    PumpAll();
    EXPECT_TRUE(log.Saw(u"Event log file invalid"));
    // Unlike an event with a bad payload, an unknown id has no known length, so the parser cannot
    // step over it. The second frame is lost, yet the end still arrives.
    EXPECT_EQ(s_seen.frames, 1u);
    EXPECT_EQ(s_seen.calls.back(), "6:");
}

TEST_F(EvtRecRunTest, UnusablePlaybackFilesAreFatalReportsNamingTheFile) {
    struct Case {
        const char* name;
        const char* contents; // null: no file
        std::string bytes;
        std::string report; // after the file name
    };
    const uint32_t build = RtlGetBuildId();
    // The % stands for the path, filled in below. The contents field just tells a missing file
    // from an existing one, so "" still creates the file.
    const Case cases[] = {
        {"missing.rec", nullptr, "", "Failed to open playback file '%'"},
        {"short.rec", "", "rtv", "Invalid playback file '%'"},
        {"empty.rec", "", "", "Invalid playback file '%'"},
        {"magic.rec", "", "evtr" + Le32(build) + Start(), "Invalid playback file '%'"},
        {"build.rec", "", Header(build + 1) + Start(),
         "Incorrect build id for playback file '%': found " + std::to_string(build + 1) + ", expected " +
             std::to_string(build)},
    };
    for (const Case& c : cases) {
        std::string posix = Path(c.name);
        if (c.contents) {
            ASSERT_TRUE(TestWriteFile(posix, c.bytes));
        }
        std::u16string path = Win(posix);
        std::string utf8(path.begin(), path.end()); // the test folder's name is ASCII
        std::string report = c.report;
        report.replace(report.find('%'), 1, utf8);
        s_seen = Seen();
        {
            AssertCapture capture;
            // With the fatal report captured, creation still returns a context. It has to be
            // pumped until it ends, and must not replay anything on the way.
            EXPECT_TRUE(EventContextCreatePlayback(OnStart, path.c_str())) << c.name;
            PumpAll();
            EXPECT_TRUE(capture.Saw(report.c_str())) << c.name << ": " << report;
        }
        EXPECT_FALSE(s_seen.started) << c.name; // nothing of a refused file is replayed
        EventResetForTests();
    }
}

TEST_F(EvtRecRunTest, PlaybackOfAnotherBuildsRecordEndsTheProcess) {
    std::string posix = Path("other-build.rec");
    ASSERT_TRUE(TestWriteFile(posix, Header(RtlGetBuildId() + 2) + Start()));
    // The death test runs in a child with a test folder of its own: the name is matched, not the folder.
    std::string expected = "Assertion: Incorrect build id for playback file '.*other-build\\.rec': found " +
                           std::to_string(RtlGetBuildId() + 2) + ", expected " + std::to_string(RtlGetBuildId());
    // The path is built inside the statement, so the child process works it out for its own test
    // folder.
    EXPECT_EXIT(EventContextCreatePlayback(OnStart, Win(Path("other-build.rec")).c_str()), ::testing::ExitedWithCode(1),
                expected);
}

TEST_F(EvtRecRunTest, PlaybackCreatedAfterQuitIsDestroyedAtOnce) {
    std::string posix = Path("late.rec");
    ASSERT_TRUE(TestWriteFile(posix, Header() + Start() + Frame(EVENT_FRAME_TIME, 16) + Frame(EVENT_FRAME, 16)));
    EventQuit();
    // The context is refused because the quit flag is already set, so the null return leaves
    // nothing to pump.
    EXPECT_EQ(EventContextCreatePlayback(OnStart, Win(posix).c_str()), nullptr);
    EXPECT_EQ(EvtContextCount(), 0u);
    EXPECT_FALSE(s_seen.started);
}

TEST_F(EvtRecRunTest, RecordingThatPassesFiveMebibytesIsDroppedWhole) {
    struct Case {
        unsigned posts;
        bool saved;
    };
    // The larger case holds 5,400,000 bytes of data against a limit of 5,242,880.
    const Case cases[] = {{2, true}, {90, false}}; // 90 x 60,000 bytes pass 5 MiB
    std::string big(60000, 'm');
    for (const Case& c : cases) {
        std::string posix = Path(("limit" + std::to_string(c.posts) + ".rec").c_str());
        s_seen = Seen();
        EventContext* context = EventContextCreate(OnStart, 0, nullptr, Win(posix).c_str());
        ASSERT_TRUE(context);
        EventPump(Now(), 1);
        for (unsigned i = 0; i < c.posts; ++i) {
            EXPECT_EQ(EventPost(context, 1, i, big.data(), (uint32_t)big.size()), 1);
            if (i % 10 == 9) {
                EventPump(Now(), 1);
                AdvanceMs(16);
            }
        }
        // Delivers the posts still queued; the case with two never reaches the pump inside the
        // loop.
        EventPump(Now(), 1);
        Inside(context, [] { EventContextEnd(); });
        PumpAll();
        // Past the limit no file appears at all, rather than one that stops in the middle of the
        // run.
        EXPECT_EQ(TestFileExists(posix), c.saved) << c.posts;
        EventResetForTests();
    }
}

TEST_F(EvtRecRunTest, ReplayWaitsForRecordedFrameTimesUnlessToldNotTo) {
    struct Case {
        EventHandler start;
        bool waits;
    };
    const Case cases[] = {{OnStart, true}, {OnStartNoWait, false}};
    for (const Case& c : cases) {
        s_seen = Seen();
        EventContext* context =
            CreateScripted({Start() + Frame(EVENT_FRAME_TIME, 500) + Frame(EVENT_FRAME, 500) + Check(1, 3)}, c.start);
        ASSERT_TRUE(context);
        EventPump(Now(), 1); // feeds
        EventPump(Now(), 1); // start; then the frame time 500 ms ahead of the real time
        EXPECT_EQ(s_seen.frames, c.waits ? 0u : 1u);
        if (c.waits) {
            uint32_t due = EvtContextGetDue(context);
            // The due time is on the same clock as Now, so the difference is the wait that
            // remains. Steps of 499 and 1 ms then show that the frame runs exactly when due and
            // not one millisecond early.
            EXPECT_EQ(due - Now(), 500u);
            AdvanceMs(499);
            EventPump(Now(), 1);
            EXPECT_EQ(s_seen.frames, 0u);
            AdvanceMs(1);
            EventPump(Now(), 1);
            EXPECT_EQ(s_seen.frames, 1u);
        }
        PumpAll();
        EXPECT_TRUE(s_seen.diffs.empty());
    }
}

TEST_F(EvtRecRunTest, ReplayStopsAtAGateUntilItsCompletionHappens) {
    EventContext* context = CreateScripted(
        {Start() + Frame(EVENT_GATE, 7) + Frame(EVENT_FRAME_TIME, 1) + Frame(EVENT_FRAME, 1) + Check(1, 3)},
        OnStartNoWait);
    ASSERT_TRUE(context);
    for (int i = 0; i < 5; ++i)
        EventPump(Now(), 1);
    EXPECT_TRUE(s_seen.started);
    EXPECT_EQ(s_seen.frames, 0u);
    // While the gate is closed the context asks for no pump for ten minutes, so it does not spin
    // on the replay.
    EXPECT_EQ(EvtContextGetDue(context) - Now(), 600000u); // asleep until the completion
    EventPostGate(context, 3);                             // another completion: still closed
    EXPECT_EQ(EvtContextGetDue(context) - Now(), 600000u);
    EventPostGate(context, 7);
    // The matching completion makes the context due at once, and the next pump runs the frame
    // behind the gate.
    EXPECT_EQ(EvtContextGetDue(context), Now());
    EventPump(Now(), 1);
    EXPECT_EQ(s_seen.frames, 1u);
    PumpAll();
}

TEST_F(EvtRecRunTest, StreamRecorderReceivesARecordThatReplaysTheSameRun) {
    std::string stream;
    EvtCreateRecord record = {};
    // Neither playback nor interactive: the context runs normally and its record goes to the
    // writer instead of a file.
    record.flags = 0;
    record.startHandler = OnStart;
    record.createBytes = 3;
    record.createData = "abc";
    record.streamRecorder = new StringWriter(&stream);
    EventContext* context = EvtContextCreate(&record);
    ASSERT_TRUE(context);
    EventPump(Now(), 1);
    EXPECT_EQ(EventPost(context, 4, 1, "zz", 2), 1);
    EventPump(Now(), 1);
    Inside(context, [] { EventContextEnd(); });
    PumpAll();
    Seen recorded = s_seen;
    ASSERT_GE(stream.size(), 8u);
    EXPECT_EQ(stream.substr(0, 8), Header());

    s_seen = Seen();
    // The 8 header bytes are cut off because EventPostStream takes records alone, while the
    // recorder puts a header in front of its stream.
    ASSERT_TRUE(CreateScripted({stream.substr(8)}, OnStartNoWait));
    PumpAll();
    // Compares ids and payloads, including the created "abc" and the final end. The modes are left
    // out, since a replayed call carries a different one.
    EXPECT_EQ(s_seen.calls, recorded.calls);
}

} // namespace

} // namespace EvtRecTestLocal
