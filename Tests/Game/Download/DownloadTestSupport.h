// DownloadTestSupport: what the downloader's suites share.
//
// DownloadTestCli is a file client the tests drive by hand. Every call is recorded;
// tasks get sequences 1, 2, ... and keep the state the test gives them (a cancelled
// task is gone, which reads as done); the progress record and the overall state are
// the test's. DownloadInteractive makes an interactive property context current for a
// scope. DownloadCliFixture starts each test with a fresh downloader over that file
// client, downloading enabled, on a clock the test moves. DownloadTestWriteId and DownloadTestReadId go through the
// default archive.
#pragma once

#include "Base/Os/Posix/Exe/ExeTime.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Prop.h"
#include "Game/Download/Download.h"
#include "Game/Download/DownloadLocal.h"
#include "Net/FileCli/FileCli.h"
#include "Tests/Support/TestTickClock.h"

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

struct DownloadTestCli {
    struct Task {
        std::vector<uint32_t> ids;
        uint32_t word = 0;
        uint32_t state = FILECLI_STATE_CONNECTED;
        bool cancelled = false;
    };
    std::vector<Task> tasks; // sequence k + 1
    std::vector<uint32_t> modes;
    FileCliProgress progress = {};
    uint32_t state = FILECLI_STATE_CONNECTED;
    // The program file: the state of its id and the id once named; the state a new
    // task starts in; the program file's requests.
    uint32_t programState = FILECLI_STATE_DONE;
    uint32_t programId = 0x2002;
    uint32_t newTaskState = FILECLI_STATE_CONNECTED;
    unsigned programRequests = 0;
    unsigned starts = 0, shutdowns = 0, updates = 0;
    HArchive startedWith = nullptr;

    static inline DownloadTestCli* s_cli = nullptr;

    void Install() {
        s_cli = this;
        static const DownloadFileCliProcs procs = {
            [](HArchive archive, uint32_t) {
                ++s_cli->starts;
                s_cli->startedWith = archive;
            },
            [] { ++s_cli->shutdowns; },
            [](const uint32_t* ids, uint32_t count, uint32_t word) {
                Task task;
                task.ids.assign(ids, ids + count);
                task.word = word;
                task.state = s_cli->newTaskState;
                s_cli->tasks.push_back(task);
                return (uint32_t)s_cli->tasks.size();
            },
            [](uint32_t sequence) {
                if (sequence && sequence <= s_cli->tasks.size())
                    s_cli->tasks[sequence - 1].cancelled = true;
            },
            [](uint32_t sequence) -> uint32_t {
                if (!sequence || sequence > s_cli->tasks.size() || s_cli->tasks[sequence - 1].cancelled)
                    return FILECLI_STATE_DONE;
                return s_cli->tasks[sequence - 1].state;
            },
            [](FileCliProgress* progress) {
                *progress = s_cli->progress;
                return s_cli->state;
            },
            [] {
                ++s_cli->updates;
                return false;
            },
            [](uint32_t mode) { s_cli->modes.push_back(mode); },
            [](uint32_t* fileId) {
                *fileId = s_cli->programState == FILECLI_STATE_DONE ? s_cli->programId : 0;
                return s_cli->programState;
            },
            [] {
                ++s_cli->programRequests;
                Task task;
                task.state = s_cli->newTaskState;
                s_cli->tasks.push_back(task);
                return (uint32_t)s_cli->tasks.size();
            },
        };
        DownloadSetFileCliProcs(&procs);
    }
    std::vector<uint32_t> Cancelled() const {
        std::vector<uint32_t> out;
        for (size_t k = 0; k < tasks.size(); ++k)
            if (tasks[k].cancelled)
                out.push_back((uint32_t)k + 1);
        return out;
    }
};

// An interactive property context current on this thread for a test's scope.
class DownloadInteractive {
public:
    DownloadInteractive() : m_context(PropContextCreate(PROP_FLAG_INTERACTIVE | PROP_FLAG_NO_CREATE)) {
        PropContextSet(m_context);
    }
    ~DownloadInteractive() {
        PropContextSet(nullptr);
        PropContextDestroy(m_context);
    }
    DownloadInteractive(const DownloadInteractive&) = delete;
    DownloadInteractive& operator=(const DownloadInteractive&) = delete;

private:
    PropContext* m_context;
};

inline void DownloadTestWriteId(uint32_t fileId, const char* text) {
    char16_t path[8];
    FileIdToPath(path, fileId);
    uint32_t error = 0;
    HFile file = FileOpen(path, FILE_OPEN_WRITE, &error);
    ASSERT_TRUE(file) << error;
    FileWrite(file, text, (uint32_t)strlen(text));
    HandleClose(file);
}

// The file's bytes, or the text given for a file that is not there.
inline std::string DownloadTestReadId(uint32_t fileId, const char* absent = "<not found>") {
    uint32_t error = 0;
    HFile file = FileOpenId(fileId, FILE_OPEN_READ, &error);
    if (!file)
        return absent;
    uint32_t bytes = 0;
    const void* data = FileLock(file, &bytes);
    std::string out = data ? std::string((const char*)data, bytes) : "<no data>";
    if (data)
        FileUnlock(file, data);
    HandleClose(file);
    return out;
}

class DownloadCliFixture : public ::testing::Test {
protected:
    explicit DownloadCliFixture(uint32_t startMs) : m_startMs(startMs) {}
    void SetUp() override {
        DownloadResetForTests();
        m_cli.Install();
        DownloadSetEnabled(true);
        TestTickClock::s_tick = m_startMs;
        ExeTimeSetClockSource(&TestTickClock::kSource);
        ExeTimeResetOffset();
    }
    void TearDown() override {
        DownloadResetForTests();
        ExeTimeSetClockSource(nullptr);
        ExeTimeResetOffset();
    }
    static void Advance(uint32_t ms) { TestTickClock::s_tick += ms; }

    DownloadTestCli m_cli;

private:
    uint32_t m_startMs;
};
