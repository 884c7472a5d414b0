// The back end's entry: the walk over a buffer, the dispatch rules, the context
// table and the thread binding, the light table, and malformed records. The handlers
// are the tests' own: each writes its type into a trace and answers as told.
#include "Base/Os/Posix/Exe/ExeThread.h"
#include "Base/Os/Posix/OsSettings.h"
#include "Base/Rtl/Log.h"
#include "Engine/Gr/Dx9/Dx9.h"
#include "Engine/Gr/Dx9/Dx9Local.h"
#include "Engine/Gr/GrLocal.h"
#include "Tests/Support/TestSupport.h"

#include <cmath>
#include <limits>
#include <string>
#include <thread>
#include <vector>

namespace Dx9EntryTestLocal {

namespace {

// TraceHandler and TraceFree both append here, so the string gives the order in which handlers
// ran. Each entry ends in a space, which the expected strings must carry too ("15 ", not "15").
// SetUp clears it, and a test that runs several cases clears it between them.
std::string s_trace;
// What TraceHandler returns, indexed by command type. SetUp zeroes it, so a test sets only the
// answers it cares about.
uint32_t s_answers[DDI_CMD_TYPES];
std::vector<std::string> s_log;

// One function serves each command type, so it reads the type back from the record: the size is at
// byte 0 and the type at byte 4. A null context adds "(no context)" to the entry, which lets a
// test check what the dispatch passed. The type indexes s_answers unchecked, which relies on SetUp
// installing this handler only for types below DDI_CMD_TYPES.
uint32_t TraceHandler(DxContext* context, const uint8_t* record) {
    uint32_t type = DdiGetU32(record, 4);
    s_trace += std::to_string(type) + (context ? "" : "(no context)") + " ";
    return s_answers[type];
}

void TraceFree(DxContext*, uint32_t id) {
    s_trace += "free(" + std::to_string(id) + ") ";
}

// Narrows by cutting each UTF-16 unit to a char, which keeps ASCII text intact; that is enough for
// the substring searched for below.
void LogSink(int, const char16_t* text) {
    std::string narrow;
    for (; *text; ++text)
        narrow += (char)*text;
    s_log.push_back(narrow);
}

// A buffer of records written one after the other.
class Buffer {
public:
    // Appends an 8-byte header and the payload words. With size 0 the header gets the true size:
    // two words give 8 + 4 * 2 = 16. Any other size is written as given, while the bytes appended
    // stay the same.
    Buffer& Record(uint32_t type, std::vector<uint32_t> payload = {}, uint32_t size = 0) {
        // An offset, not a pointer, because the resize below may move the bytes.
        size_t at = m_bytes.size();
        uint32_t bytes = DDI_HEADER + 4 * (uint32_t)payload.size();
        m_bytes.resize(at + bytes);
        DdiPutU32(&m_bytes[at], 0, size ? size : bytes);
        DdiPutU32(&m_bytes[at], 4, type);
        for (size_t i = 0; i < payload.size(); ++i)
            DdiPutU32(&m_bytes[at], DDI_HEADER + 4 * (unsigned)i, payload[i]);
        return *this;
    }
    // A record of its type's plain size, zero-filled past the given words.
    Buffer& Sized(uint32_t type, uint32_t size, std::vector<uint32_t> payload = {}) {
        // The size counts the header, so a 16-byte record has (16 - 8) / 4 = 2 payload words. A
        // payload longer than that would be cut to fit.
        payload.resize((size - DDI_HEADER) / 4, 0);
        return Record(type, payload);
    }
    Buffer& CreateContext(const DdiCallback* table) {
        // Taken before the record is appended, so the table pointer lands in this record even when
        // others precede it. Only the pointer goes into the buffer: the table must outlive the
        // call to Run.
        size_t at = m_bytes.size();
        Sized(DDI_CMD_CREATE_CONTEXT, DdiCreateContext::SIZE);
        DdiPutPtr(&m_bytes[at], DdiCreateContext::TABLE_PTR, table);
        return *this;
    }
    // Leaves the buffer unchanged, so a test can run the same one again under another device
    // state.
    uint32_t Run(uint32_t contextIndex) const {
        return Dx9DdiExecute(contextIndex, (uint32_t)m_bytes.size(), m_bytes.data());
    }
    std::vector<uint8_t> m_bytes;
};

// Two functions with the same signature, so that tables filled with one or the other can be told
// apart by comparing pointers.
void Empty() {}
void Other() {}

std::vector<DdiCallback> Table(DdiCallback fill) {
    return std::vector<DdiCallback>(DDI_CALLBACKS, fill);
}

// The contexts, handlers, trace and log sink all outlive a single test, so SetUp starts from an
// empty state and TearDown leaves one behind. A test that wants a context calls Make, which also
// binds the calling thread to the back end.
class Dx9EntryTest : public ::testing::Test {
protected:
    void SetUp() override {
        Dx9DropContexts();
        Dx9ClearHandlers();
        for (uint32_t type = 0; type < DDI_CMD_TYPES; ++type)
            Dx9SetCmdHandler(type, TraceHandler);
        for (uint32_t kind = 0; kind < DDI_IDS; ++kind)
            Dx9SetFreeHandler(kind, TraceFree);
        memset(s_answers, 0, sizeof(s_answers));
        s_trace.clear();
        s_log.clear();
        LogAddSink(LogSink);
    }
    void TearDown() override {
        LogRemoveSink(LogSink);
        Dx9DropContexts();
        Dx9ClearHandlers();
    }
    // A context at the index, made by command 12 through the entry.
    DxContext* Make(uint32_t index) {
        // Clears the trace afterwards, so the creation's own "12 " does not show up in what the
        // test expects. The handler's answer must still be 0 here, since a failed creation leaves
        // no context to return.
        Buffer().CreateContext(m_table.data()).Run(index);
        s_trace.clear();
        return Dx9GetContext(index);
    }
    std::vector<DdiCallback> m_table = Table(Empty);
    // Only the address of this byte is used, as a device pointer that is not null. There is no
    // object behind it, so no method may be called through it, and the tests that store it in a
    // context set the pointer back to null before TearDown drops the contexts.
    char m_deviceStandIn = 0;
    IDirect3DDevice9* FakeDevice() { return (IDirect3DDevice9*)(void*)&m_deviceStandIn; }
};

// Joins before returning, so the reference captures stay valid and the trace is never written by
// two threads at once.
uint32_t FromThread(const Buffer& buffer, uint32_t index) {
    uint32_t result = 0;
    std::thread([&] { result = buffer.Run(index); }).join();
    return result;
}

} // namespace

// ---- the walk and the results ------------------------------------------------------------------

TEST_F(Dx9EntryTest, TheLastRecordGivesTheResultWithLostAndRestoreCountedAsDone) {
    Make(1);
    struct Case {
        const char* what;
        uint32_t clearAnswer, presentAnswer;
        std::vector<uint32_t> types;
        uint32_t expected;
    };
    // The numbers are command types: 0 is a clear and 15 a present. In the second case the clear
    // answers lost and the present fails, so the last record's DDI_FAILED comes back; in the third
    // the present succeeds and the earlier loss leaves no mark. Type 19 gives DDI_UNKNOWN although
    // SetUp sets a handler for every type in the table.
    const Case cases[] = {
        {"a record without a handler", 0, 0, {19}, DDI_UNKNOWN},
        {"a lost clear, then a failing present", DDI_DEVICE_LOST, DDI_FAILED, {0, 15}, DDI_FAILED},
        {"a lost clear, then a present", DDI_DEVICE_LOST, DDI_OK, {0, 15}, DDI_OK},
        {"a present that must restore", 0, DDI_NEEDS_RESTORE, {15}, DDI_OK},
        {"an unknown type mid-buffer does not stop the walk", 0, 0, {31, 15}, DDI_OK},
        {"a type beyond the table", 0, 0, {15, 77}, DDI_UNKNOWN},
    };
    for (const Case& c : cases) {
        s_answers[DDI_CMD_CLEAR] = c.clearAnswer;
        s_answers[DDI_CMD_PRESENT] = c.presentAnswer;
        s_trace.clear();
        Buffer buffer;
        // Clears and presents get their full size because a record smaller than its fields is
        // refused as malformed; 8 is a bare header for the types that are not recognised.
        for (uint32_t type : c.types)
            buffer.Sized(type, type == 0 ? (uint32_t)DdiClear::SIZE : type == 15 ? (uint32_t)DdiPresent::SIZE : 8u);
        EXPECT_EQ(buffer.Run(1), c.expected) << c.what;
    }
    EXPECT_EQ(s_trace, "15 ") << "the last case ran its present before the unknown type";
    EXPECT_EQ(Buffer().Run(1), (uint32_t)DDI_OK) << "an empty buffer";
}

TEST_F(Dx9EntryTest, ThePrecisionIsSingleInsideAndRestoredAfter) {
    Make(1);
    // Static because the handler is a plain function pointer: a lambda converts to one only if it
    // captures nothing.
    static uint32_t inside;
    Dx9SetCmdHandler(DDI_CMD_PRESENT, [](DxContext*, const uint8_t*) -> uint32_t {
        inside = OsGetFpuControlWord() & OS_FPU_PRECISION_MASK;
        return 0;
    });
    // Starts from 53 bits so that reading 24 inside proves the entry changed the precision, and
    // reading 53 afterwards proves it put the caller's setting back. The setting found here is
    // restored at the end for the tests that follow.
    uint32_t before = OsSetFpuPrecision(OS_FPU_PRECISION_53);
    Buffer().Sized(DDI_CMD_PRESENT, DdiPresent::SIZE).Run(1);
    EXPECT_EQ(inside, (uint32_t)OS_FPU_PRECISION_24);
    EXPECT_EQ(OsGetFpuControlWord() & OS_FPU_PRECISION_MASK, (uint32_t)OS_FPU_PRECISION_53);
    OsSetFpuPrecision(before);
}

// ---- contexts and the thread binding -----------------------------------------------------------

TEST_F(Dx9EntryTest, TheTableShedsTrailingEmptyEntriesAndTheLastDestroyUnbindsTheThread) {
    ASSERT_NE(Make(1), nullptr);
    ASSERT_NE(Make(2), nullptr);
    EXPECT_EQ(Dx9GetContext(2)->ddiIndex, 2u);
    // Index 0 was never created but still takes a place, so contexts 1 and 2 make a table of 3.
    // Destroying 2 leaves 2 entries; destroying 1 leaves only the empty entry 0, which is shed as
    // well, giving 0.
    EXPECT_EQ(Dx9GetContextTableSize(), 3u);
    EXPECT_EQ(Buffer().Record(DDI_CMD_DESTROY_CONTEXT).Run(2), (uint32_t)DDI_OK);
    EXPECT_EQ(s_trace, "5 ") << "the destroy handler ran before the context went";
    EXPECT_EQ(Dx9GetContextTableSize(), 2u);
    EXPECT_EQ(Dx9GetBoundThread(), ExeThreadCurrentSystemId());
    EXPECT_EQ(Buffer().Record(DDI_CMD_DESTROY_CONTEXT).Run(1), (uint32_t)DDI_OK);
    EXPECT_EQ(Dx9GetContextTableSize(), 0u);
    EXPECT_EQ(Dx9GetBoundThread(), 0u);
    AssertCapture capture;
    EXPECT_EQ(FromThread(Buffer().Sized(DDI_CMD_MODE_QUERY, DdiModeQuery::SIZE), 0), (uint32_t)DDI_OK);
    EXPECT_TRUE(capture.Reports().empty()) << "another thread may call once nothing is bound";
}

TEST_F(Dx9EntryTest, AdapterQueriesBeforeAnyDeviceLeaveNoThreadBound) {
    AssertCapture capture;
    Buffer query;
    query.Sized(DDI_CMD_ADAPTER_QUERY, DdiAdapterQuery::SIZE);
    // Each call runs on a new thread. Had the first query left its thread bound, the second would
    // raise a report.
    EXPECT_EQ(FromThread(query, 0), (uint32_t)DDI_OK);
    EXPECT_EQ(Dx9GetBoundThread(), 0u);
    EXPECT_EQ(FromThread(query, 0), (uint32_t)DDI_OK) << "a third thread";
    EXPECT_EQ(Dx9GetBoundThread(), 0u);
    EXPECT_TRUE(capture.Reports().empty());
    EXPECT_EQ(s_trace, "26(no context) 26(no context) ");
    // A mode query does not release the binding.
    Buffer().Sized(DDI_CMD_MODE_QUERY, DdiModeQuery::SIZE).Run(0);
    EXPECT_EQ(Dx9GetBoundThread(), ExeThreadCurrentSystemId());
}

TEST_F(Dx9EntryTest, ACallFromAnotherThreadIsReportedAndStillRuns) {
    Make(1);
    AssertCapture capture;
    EXPECT_EQ(FromThread(Buffer().Sized(DDI_CMD_PRESENT, DdiPresent::SIZE), 1), (uint32_t)DDI_OK);
    // The report carries the text of the failed condition. It does not stop the call: the present
    // still reaches its handler.
    EXPECT_TRUE(capture.Saw("s_threadId == threadId"));
    EXPECT_EQ(s_trace, "15 ");
    EXPECT_EQ(Dx9GetBoundThread(), ExeThreadCurrentSystemId()) << "the binding stays with the first thread";
}

TEST_F(Dx9EntryTest, CreateContextCopiesTheCallbackTableThatALaterOneOverwrites) {
    std::vector<DdiCallback> first = Table(Empty), second = Table(Other);
    second[DDI_CALLBACKS - 1] = Empty;
    Buffer().CreateContext(first.data()).Run(3);
    ASSERT_NE(Dx9GetContext(3), nullptr);
    EXPECT_EQ(Dx9GetContext(3)->ddiIndex, 3u);
    EXPECT_EQ(s_trace, "12 ");
    // Dx9GetCallbacks takes no context: there is one table for all contexts, so creating context 4
    // also replaces the callbacks that context 3 was created with.
    EXPECT_TRUE(std::equal(first.begin(), first.end(), Dx9GetCallbacks()));
    Buffer().CreateContext(second.data()).Run(4);
    EXPECT_TRUE(std::equal(second.begin(), second.end(), Dx9GetCallbacks())) << "all 44 entries";
    EXPECT_NE(Dx9GetContext(3), Dx9GetContext(4));
}

TEST_F(Dx9EntryTest, ACreationAfterTheTableShrankInTheSameBufferIsKept) {
    Buffer buffer;
    // The query runs while no context exists and shrinks the table to nothing, so the creation
    // after it has to make room for index 2 again. The present's entry has no "(no context)",
    // which shows that records later in the same buffer get the new context.
    buffer.Sized(DDI_CMD_ADAPTER_QUERY, DdiAdapterQuery::SIZE).CreateContext(m_table.data());
    buffer.Sized(DDI_CMD_PRESENT, DdiPresent::SIZE);
    EXPECT_EQ(buffer.Run(2), (uint32_t)DDI_OK);
    ASSERT_EQ(Dx9GetContextTableSize(), 3u) << "the query shed the empty entries, the creation grew them back";
    EXPECT_NE(Dx9GetContext(2), nullptr);
    EXPECT_EQ(s_trace, "26(no context) 12 15 ");
}

TEST_F(Dx9EntryTest, AnIndexFarBeyondAnyDeviceIsRefused) {
    AssertCapture capture;
    // The index is refused before anything is done with it: the table does not grow, no thread is
    // bound and no handler runs.
    EXPECT_EQ(Buffer().CreateContext(m_table.data()).Run(DDI_INVALID_ID), (uint32_t)DDI_UNKNOWN);
    EXPECT_TRUE(capture.Saw("contextIndex < DX_MAX_CONTEXTS"));
    EXPECT_EQ(Dx9GetContextTableSize(), 0u);
    EXPECT_EQ(Dx9GetBoundThread(), 0u);
    EXPECT_EQ(s_trace, "");
}

TEST_F(Dx9EntryTest, AFailedCreationLeavesNoContextBehind) {
    // The handler runs and refuses; the entry passes its answer on and takes back both the table
    // entry and the thread binding.
    s_answers[DDI_CMD_CREATE_CONTEXT] = DDI_NO_DEVICE;
    EXPECT_EQ(Buffer().CreateContext(m_table.data()).Run(2), (uint32_t)DDI_NO_DEVICE);
    EXPECT_EQ(Dx9GetContextTableSize(), 0u);
    EXPECT_EQ(Dx9GetBoundThread(), 0u);
}

// ---- the dispatch rules ------------------------------------------------------------------------

TEST_F(Dx9EntryTest, FreesGoToTheirKindAndOtherKindsAreReported) {
    Make(1);
    AssertCapture capture;
    Buffer buffer;
    // The payload is the kind, then the id. The id is 100 + kind, so "free(104)" in the trace
    // names the record it came from. Kind 5 comes last, right before the present, to show that the
    // walk goes on after a kind it does not accept.
    for (uint32_t kind : {4u, 6u, 7u, 10u, 5u})
        buffer.Record(DDI_CMD_FREE, {kind, 100 + kind});
    buffer.Sized(DDI_CMD_PRESENT, DdiPresent::SIZE);
    // A failing present makes the result distinct: DDI_FAILED can only come from the record after
    // the bad kind.
    s_answers[DDI_CMD_PRESENT] = DDI_FAILED;
    EXPECT_EQ(buffer.Run(1), (uint32_t)DDI_FAILED) << "the record after the bad kind ran";
    EXPECT_EQ(s_trace, "free(104) free(106) free(107) free(110) 15 ");
    EXPECT_TRUE(capture.Saw("No valid case for switch variable 'cmd.type'"));
}

TEST_F(Dx9EntryTest, DrawItemsOutsideABatchAreLoggedAndDone) {
    Make(1);
    for (uint32_t type : {DDI_ITEM_SECOND_KEY, DDI_ITEM_DRAW_DYNASET, DDI_ITEM_DRAW_GEOSET}) {
        s_log.clear();
        Buffer buffer;
        buffer.Sized(type, type == DDI_ITEM_SECOND_KEY ? (uint32_t)DdiSecondKey::SIZE : (uint32_t)DdiDraw::SIZE);
        EXPECT_EQ(buffer.Run(1), (uint32_t)DDI_OK);
        ASSERT_EQ(s_log.size(), 1u);
        EXPECT_NE(s_log[0].find("Encountered draw command outside of draw batch"), std::string::npos);
    }
    // A state item is different: outside a batch it is an unknown command, not a logged draw. The
    // empty trace below shows that none of these items reached a handler.
    EXPECT_EQ(Buffer().Sized(DDI_ITEM_STATE, DdiState::SIZE).Run(1), (uint32_t)DDI_UNKNOWN);
    EXPECT_EQ(s_trace, "");
}

TEST_F(Dx9EntryTest, ABatchIsSkippedByItsLengthWhileTheDeviceCannotDraw) {
    DxContext* context = Make(1);
    struct Case {
        uint32_t inScene, lost, restore;
        const char* trace;
    };
    // The batch is skipped only when a scene is open and the device is lost or must be restored.
    // In the third case the device is lost but no scene is open, so the batch handler (21) still
    // runs.
    const Case cases[] = {
        {1, 1, 0, "15 "},
        {1, 0, 1, "15 "},
        {0, 1, 0, "21 15 "},
        {1, 0, 0, "21 15 "},
    };
    for (const Case& c : cases) {
        context->inScene = c.inScene;
        context->devLost = c.lost;
        context->needsRestore = c.restore;
        s_trace.clear();
        Buffer buffer;
        // The batch's second payload word is the length of the whole batch: its own record plus
        // the state and draw items. The walk moves on by that length, not by the record's size,
        // and so lands on the present whether or not the handler ran.
        buffer
            .Record(DDI_CMD_DRAW_BATCH,
                    {0, (uint32_t)DdiDrawBatch::SIZE + (uint32_t)DdiState::SIZE + (uint32_t)DdiDraw::SIZE})
            .Sized(DDI_ITEM_STATE, DdiState::SIZE)
            .Sized(DDI_ITEM_DRAW_GEOSET, DdiDraw::SIZE)
            .Sized(DDI_CMD_PRESENT, DdiPresent::SIZE);
        s_answers[DDI_CMD_DRAW_BATCH] = DDI_FAILED;
        EXPECT_EQ(buffer.Run(1), (uint32_t)DDI_OK);
        EXPECT_EQ(s_trace, c.trace) << "scene " << c.inScene << " lost " << c.lost << " restore " << c.restore;
    }
    // The log is not cleared between the cases, so this covers all of them.
    EXPECT_TRUE(s_log.empty()) << "the items inside the batch are never taken for stray ones";
}

TEST_F(Dx9EntryTest, ValidationNeedsALiveDevice) {
    DxContext* context = Make(1);
    Buffer validate;
    validate.Record(DDI_CMD_VALIDATE_SHADER, {9});
    s_answers[DDI_CMD_VALIDATE_SHADER] = DDI_FAILED;
    EXPECT_EQ(validate.Run(1), (uint32_t)DDI_NO_DEVICE);
    context->device = FakeDevice();
    context->devLost = 1;
    uint32_t consumed = 0;
    // Calls the dispatch directly because the entry turns DDI_DEVICE_LOST into DDI_OK and would
    // hide it. The 12 bytes are the header and one payload word.
    EXPECT_EQ(Dx9DdiDispatch(1, context, validate.m_bytes.data(), 12, &consumed), (uint32_t)DDI_DEVICE_LOST);
    EXPECT_EQ(validate.Run(1), (uint32_t)DDI_OK) << "the entry counts a lost device as done";
    context->devLost = 0;
    EXPECT_EQ(validate.Run(1), (uint32_t)DDI_FAILED);
    // Of the calls above only the last, with a device that is present and not lost, reached the
    // handler.
    EXPECT_EQ(s_trace, "32 ");
    context->device = nullptr;
}

TEST_F(Dx9EntryTest, ResidencyAndUpdatesFollowTheDeviceState) {
    DxContext* context = Make(1);
    Buffer buffer;
    buffer.Record(DDI_CMD_RESIDENCY, {1, 0x5}).Record(DDI_CMD_TEXTURE_UPDATE, {42, 0, 0, 4, 4});
    // Both handlers fail, yet each run is expected to give DDI_OK: the update is the last record,
    // and its handler's failure is not passed on.
    s_answers[DDI_CMD_RESIDENCY] = s_answers[DDI_CMD_TEXTURE_UPDATE] = DDI_FAILED;
    struct Case {
        IDirect3DDevice9* device;
        uint32_t lost;
        const char* trace;
    };
    // Residency (33) needs a device that is present and not lost. A texture update (34) runs even
    // without a device, but on a lost one it becomes a free of the texture, whose id is the first
    // payload word, 42.
    const Case cases[] = {
        {nullptr, 0, "34 "},
        {FakeDevice(), 0, "33 34 "},
        {FakeDevice(), 1, "free(42) "},
    };
    for (const Case& c : cases) {
        context->device = c.device;
        context->devLost = c.lost;
        s_trace.clear();
        EXPECT_EQ(buffer.Run(1), (uint32_t)DDI_OK);
        EXPECT_EQ(s_trace, c.trace);
    }
    context->device = nullptr;
}

TEST_F(Dx9EntryTest, TheLightTableHoldsRedGreenBlueAndTheCappedRange) {
    DxContext* context = Make(1);
    const float inf = std::numeric_limits<float>::infinity();
    for (float far : {64.0f, inf}) {
        Buffer buffer;
        // The first two words are the light's index, 31, and its kind, 2. The floats are written
        // over the zeroes that follow.
        buffer.Sized(DDI_CMD_LIGHT, DdiLight::SIZE, {31, 2});
        uint8_t* r = buffer.m_bytes.data();
        // Each colour arrives as blue, green, red and is stored reversed with a fourth component
        // of 0: 0.1, 0.2, 0.3 becomes {0.3, 0.2, 0.1, 0}. The last value is the far distance: 64
        // is kept as the range, while infinity gives an invFar of 0 and a range capped at 1e19.
        const float values[DdiLight::VALUE_COUNT] = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 1, 2, 3, 5, far};
        for (unsigned i = 0; i < DdiLight::VALUE_COUNT; ++i)
            DdiPutF32(r, DdiLight::VALUES + 4 * i, values[i]);
        EXPECT_EQ(buffer.Run(1), (uint32_t)DDI_OK);
        const DxLight& light = context->lights[31];
        EXPECT_EQ(light.kind, 2u);
        EXPECT_EQ(std::vector<float>(light.position, light.position + 3), (std::vector<float>{1, 2, 3}));
        EXPECT_EQ(std::vector<float>(light.color, light.color + 4), (std::vector<float>{0.3f, 0.2f, 0.1f, 0}));
        EXPECT_EQ(std::vector<float>(light.secondary, light.secondary + 4), (std::vector<float>{0.6f, 0.5f, 0.4f, 0}));
        EXPECT_EQ(light.invFar, far == inf ? 0.0f : 0.5f);
        EXPECT_EQ(light.range, far == inf ? 1e19f : 64.0f);
    }
}

// ---- malformed records -------------------------------------------------------------------------

TEST_F(Dx9EntryTest, AMalformedRecordStopsTheBufferAfterTheRecordsBeforeIt) {
    Make(1);
    struct Case {
        const char* what;
        std::vector<uint32_t> words; // appended after one good present
    };
    // The words are raw: size, type, then payload. A free needs its kind and id, so 8 bytes are
    // too few. {16, 21, 0, 64} is a 16-byte batch claiming 64 bytes where only 16 are left, and
    // {16, 15, 0} claims 16 bytes but supplies 12. {12} is 4 bytes, not even a whole header.
    const Case cases[] = {
        {"a size of 0", {0, 15, 0}},
        {"a size of 4", {4, 15, 0}},
        {"a size below its fields (a free of 8 bytes)", {8, 28}},
        {"a batch length below its header", {16, 21, 0, 8}},
        {"a batch longer than the bytes left", {16, 21, 0, 64}},
        {"a last record beyond the bytes left", {16, 15, 0}},
        {"clip planes counting more planes than the record has", {16, 1, 0, 3}},
        {"a header cut short", {12}},
    };
    for (const Case& c : cases) {
        AssertCapture capture;
        s_trace.clear();
        Buffer buffer;
        buffer.Sized(DDI_CMD_PRESENT, DdiPresent::SIZE);
        for (uint32_t w : c.words) {
            size_t at = buffer.m_bytes.size();
            buffer.m_bytes.resize(at + 4);
            DdiPutU32(&buffer.m_bytes[at], 0, w);
        }
        // What follows the bad record must not run either.
        if (c.words.size() > 2 && c.words[0] < 16)
            buffer.Sized(DDI_CMD_PRESENT, DdiPresent::SIZE);
        // The good present in front has already answered DDI_OK, so DDI_UNKNOWN comes from the bad
        // record, and the single "15 " shows that nothing after it ran.
        EXPECT_EQ(buffer.Run(1), (uint32_t)DDI_UNKNOWN) << c.what;
        EXPECT_EQ(s_trace, "15 ") << c.what;
        EXPECT_FALSE(capture.Reports().empty()) << c.what;
    }
}

TEST_F(Dx9EntryTest, TheGraphicsStartUpInstallsTheEntryAsInterfaceOne) {
    // Nothing in this fixture installs the entry, so it must already be in place when the test
    // starts.
    EXPECT_EQ(GrDdiGetEntry(DDI_INTERFACE_DX9), &Dx9DdiExecute);
    // An answer other than the default 0, so that getting it back from GrDdiCall proves the call
    // went through the entry to the handler.
    s_answers[DDI_CMD_ADAPTER_QUERY] = DDI_NO_DEVICE;
    Buffer query;
    query.Sized(DDI_CMD_ADAPTER_QUERY, DdiAdapterQuery::SIZE);
    EXPECT_EQ(GrDdiCall(DDI_INTERFACE_DX9, 0, (uint32_t)query.m_bytes.size(), query.m_bytes.data()),
              (uint32_t)DDI_NO_DEVICE)
        << "the core's calls reach the handlers";
}

} // namespace Dx9EntryTestLocal
