// FrTestFixture: a frame system started on the recording device inside an event
// context of its own, with test classes whose procedures write a trace.
//
// Test class N answers the class query with the base set for it, runs the behaviour
// set for it (or passes the message down), and writes "<name>.C<N>:<msg>" for every
// message it gets, where name is the label the test gave the frame (its id when it
// gave none, "-" for messages without a frame).
#pragma once

#include "Base/Os/Posix/Exe/ExeIo.h"
#include "Base/Os/Posix/OsPath.h"
#include "Base/Rtl/Exe/ExeFile.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Prop.h"
#include "Engine/Event/EvtLocal.h"
#include "Engine/Frame/FrLocal.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Gr/Gr.h"
#include "Tests/Engine/Event/EvtTestClock.h"
#include "Tests/Fixtures/GrTestDevice.h"
#include "Tests/Support/TestSupport.h"

#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

// The log's lines for the scope of a test.
class FrLogCapture {
public:
    FrLogCapture() {
        Lines().clear();
        LogAddSink(&FrLogCapture::Record);
    }
    ~FrLogCapture() { LogRemoveSink(&FrLogCapture::Record); }
    FrLogCapture(const FrLogCapture&) = delete;
    FrLogCapture& operator=(const FrLogCapture&) = delete;
    static std::vector<std::string>& Lines() {
        static std::vector<std::string> s_lines;
        return s_lines;
    }
    bool Saw(const std::string& part) const {
        for (const std::string& line : Lines())
            if (line.find(part) != std::string::npos)
                return true;
        return false;
    }

private:
    static void Record(int, const char16_t* text) {
        std::string narrow;
        for (; *text; ++text)
            narrow += *text < 0x80 ? (char)*text : '?';
        Lines().push_back(narrow);
    }
};

// A fresh data archive in the test's folder, the default archive while it lives (set
// outside any property context, as the file layer asks).
class FrTestArchive {
public:
    FrTestArchive() {
        ExeIoInitialize();
        char16_t path[MAX_PATH] = {};
        EXPECT_TRUE(OsPathFromPosix((TestTempDir() + "/Qv.dat").c_str(), path, MAX_PATH));
        m_path = path;
        PropContext* context = PropContextGet();
        PropContextSet(nullptr);
        uint32_t error = 0;
        m_archive = ArchiveOpen(m_path.c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, &error, nullptr);
        EXPECT_TRUE(m_archive) << error;
        if (m_archive)
            ArchiveSetDefault(m_archive);
        PropContextSet(context);
    }
    ~FrTestArchive() {
        PropContext* context = PropContextGet();
        PropContextSet(nullptr);
        if (m_archive)
            HandleClose(m_archive);
        PropContextSet(context);
        while (ExeFileIsPathOpen(m_path.c_str()))
            ExeSleep(1);
    }
    FrTestArchive(const FrTestArchive&) = delete;
    FrTestArchive& operator=(const FrTestArchive&) = delete;
    // Stores the bytes as the file id; its path names it to the file layer.
    std::u16string Write(uint32_t fileId, const std::string& bytes) {
        char16_t idPath[8];
        FileIdToPath(idPath, fileId);
        uint32_t error = 0;
        HFile file = FileOpen(idPath, FILE_OPEN_WRITE, &error);
        EXPECT_TRUE(file) << error;
        if (file) {
            FileWrite(file, bytes.data(), (uint32_t)bytes.size());
            HandleClose(file);
        }
        return idPath;
    }
    HArchive Handle() const { return m_archive; }

private:
    std::u16string m_path;
    HArchive m_archive = nullptr;
};

using FrBehaviour = std::function<int32_t(const FrameMsgHdr* hdr, void* msg, void* result)>;

struct FrTestClass {
    FrameProc base = nullptr;
    uint32_t baseFlags = 0;
    FrBehaviour on;
};

struct FrTestState {
    static inline FrTestClass s_classes[8];
    static inline std::vector<std::string> s_trace;
    static inline std::map<uint32_t, std::string> s_names;
    static inline std::vector<uint32_t> s_ignored = {FRAME_MSG_CLASS_REGISTER, FRAME_MSG_GET_CLASS};

    static std::string Name(uint32_t frameId) {
        if (!frameId)
            return "-";
        auto it = s_names.find(frameId);
        return it != s_names.end() ? it->second : std::to_string(frameId);
    }
    static void Reset() {
        for (FrTestClass& c : s_classes)
            c = FrTestClass{};
        s_trace.clear();
        s_names.clear();
        s_ignored = {FRAME_MSG_CLASS_REGISTER, FRAME_MSG_GET_CLASS};
    }
};

template <int N>
int32_t FrClassProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    const FrTestClass& c = FrTestState::s_classes[N];
    if (hdr->msgId == FRAME_MSG_GET_CLASS) {
        FrameMsgGetClass* query = (FrameMsgGetClass*)msg;
        *query->baseProc = c.base;
        *query->baseFlags = c.baseFlags;
    }
    bool ignored = false;
    for (uint32_t id : FrTestState::s_ignored)
        ignored |= id == hdr->msgId;
    if (!ignored)
        FrTestState::s_trace.push_back(FrTestState::Name(hdr->frameId) + ".C" + std::to_string(N) + ":" +
                                       std::to_string(hdr->msgId));
    if (c.on)
        return c.on(hdr, msg, result);
    return FrameDefProc(hdr, msg, result);
}

// A rectangle as "{left, bottom, right, top}", for messages that show it whole.
inline std::string FrameRectText(const FrameRect& r) {
    char text[96];
    snprintf(text, sizeof(text), "{%g, %g, %g, %g}", r.left, r.bottom, r.right, r.top);
    return text;
}

class FrameTest : public EvtTest {
protected:
    void SetUp() override {
        EvtTest::SetUp();
        GrTestReset();
        FrTestState::Reset();
        FrameResetHooks();
        FrameFontResetRegistry(); // fonts, styles and the selection of an earlier test
        // Graphics objects are made outside event contexts.
        if (m_realDevice) {
            m_device = GrDeviceCreate(1, 0, nullptr); // the stand-in's entry, no recording
            GrDeviceMakeDefault(m_device);
        } else {
            m_device = GrTestCreateDevice(GR_MODE_WINDOWED, nullptr, 0);
        }
        ASSERT_TRUE(m_device);
        EvtCreateRecord record = {};
        m_context = EvtContextCreate(&record);
        ASSERT_TRUE(m_context);
        EventPump(Now(), 1);                // delivers the start
        m_context->flags |= m_contextFlags; // kind bits the test wants the handlers to see
        PropContextSet(m_context->property);
        if (m_startFrames)
            FrameInit(m_device);
    }
    void TearDown() override {
        FrTestState::Reset(); // behaviours may hold the test body's locals
        FrameShutdown();
        FrameFormTestReset();
        FrameResetHooks();
        FrameFontResetRegistry();
        PropContextSet(nullptr);
        // The context ends as the game's interactive one does, so the event layer lets
        // go of the device the frame system handed it.
        // A set-up that failed before the context existed is reported by its own failure.
        if (m_context)
            m_context->flags |= EVENT_FLAG_INTERACTIVE;
        EventQuit();
        PumpToEnd();
        EvtTest::TearDown();
        if (m_realDevice && m_device)
            HandleClose(m_device);
        GrTestReset();
        FrTestState::Reset();
    }

    // Hands an event straight to the context's handlers, as a step does.
    void Dispatch(unsigned id, const void* data, uint32_t bytes, uint32_t* out = nullptr) {
        EvtDispatchCall(&m_context->handlers, EVENT_MODE_LIVE, id, bytes, data, out);
    }
    // Delivers every event waiting in the queue, as the loop does: the key and button
    // state follow each one before the handlers see it.
    void DeliverQueued(EvtQueue* queue) {
        EvtQueueIter iter;
        EvtQueueTakeAll(queue, &iter);
        unsigned id;
        uint32_t bytes;
        bool live;
        while (const void* data = EvtQueueNext(&iter, &id, &bytes, &live)) {
            EvtOsTrack(id, bytes, data);
            Dispatch(id, data, bytes);
        }
        EvtQueueEnd(&iter);
    }
    void Tick(uint32_t ms) { Dispatch(EVENT_FRAME_TIME, &ms, sizeof(ms)); }
    // One layout pass, then every frame's content advanced (and painted) by seconds.
    static void Pass(float seconds = 0.1f) {
        FrameLayoutPass();
        FrameContentAdvance(seconds);
    }
    void Render() {
        const uint32_t ms = 16;
        Dispatch(EVENT_FRAME, &ms, sizeof(ms), m_check);
    }
    void Size(int32_t width, int32_t height) {
        const EventOsSize size = {width, height};
        Dispatch(EVENT_SIZE, &size, sizeof(size));
    }

    // A frame of test class N (its bases as set), labelled for the trace.
    template <int N>
    uint32_t Make(const char* name, uint32_t parent = 0, uint32_t styles = 0, void* createParam = nullptr,
                  int32_t code = 0) {
        const uint32_t id = FrameCreate(parent, styles, code, FrClassProc<N>, createParam, nullptr);
        FrTestState::s_names[id] = name;
        return id;
    }
    static std::vector<std::string>& Trace() { return FrTestState::s_trace; }
    static FrTestClass& Class(int n) { return FrTestState::s_classes[n]; }

    bool m_startFrames = true;
    bool m_realDevice = false;
    uint32_t m_contextFlags = 0;
    HGrDevice m_device = nullptr;
    EventContext* m_context = nullptr;
    uint32_t m_check[2] = {};
};
