// PrefTestFixture: a fresh preference store on fake clocks, with an event context of
// its own so that setters, dirty marks and flush timers run as on the game thread,
// and a frame system whose listener frame subscribes to the preference messages.
#pragma once

#include "Base/Os/Posix/Exe/ExeIo.h"
#include "Base/Rtl/Exe/ExeFile.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Path.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Time.h"
#include "Engine/Event/EvtLocal.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Gr/Gr.h"
#include "Tests/Fixtures/GrTestDevice.h"
#include "Game/Char/Cli/CharCli.h"
#include "Game/Lang/LangApi.h"
#include "Game/Net/Cli/GcCli.h"
#include "Game/Param/Param.h"
#include "Game/Pref/Pref.h"
#include "Tests/Engine/Event/EvtTestClock.h"
#include "Tests/Support/TestSupport.h"

#include <cstdlib>
#include <unistd.h>
#include <string>
#include <vector>

// What the listener frame received of one preference broadcast.
struct PrefFrameMessage {
    uint32_t messageId;
    uint32_t words[2];       // the first two 32-bit words of the record
    const void* pointerWord; // UI_MSG_PREF_WINDOW: the pointer after the first word
};

class PrefTest : public EvtTest {
protected:
    void SetUp() override {
        EvtTest::SetUp();
        setenv("LC_ALL", "fr_FR.UTF-8", 1); // the user's language: French (2)
        LangReset();
        ParamResetForTests();
        PrefResetForTests();
        PrefResetWriterCalls();
        CharCliStandInReset();
        FrameKeyResetRemapTable();
        GrTestReset();
        GcStandInReset();
        GcAccountResetForTests();
        GcAccountLoginForTests(0); // the account blob has come: a packed blob is sent
        // The data archive is open before the prefs start: the local file lives in it.
        ExeIoInitialize();
        ASSERT_TRUE(OpenArchive());
        PrefInitialize();
        FrameKeyResetRemapTable(); // forget the key table the defaults announced
        HGrDevice device = GrTestCreateDevice(GR_MODE_WINDOWED, nullptr, 0); // graphics objects: outside contexts
        EvtCreateRecord record = {};
        m_context = EvtContextCreate(&record);
        ASSERT_TRUE(m_context);
        EventPump(EvtTest::Now(), 1); // delivers the start: the context's clock runs
        Enter();
        m_context->contextTime = TimeGetMs();
        // What the defaults announced went out before the frames existed: to nobody.
        FrameInit(device);
        const uint32_t listener = FrameCreate(0, 0, 0, Listener, nullptr, nullptr);
        for (uint32_t id : {UI_MSG_PREF_ENUM, UI_MSG_PREF_FLAG, UI_MSG_PREF_VALUE, UI_MSG_PREF_WINDOW})
            FrameSubscribe(listener, id);
        ClearMessages();
    }
    void TearDown() override {
        m_context->flags &= ~(uint32_t)EVENT_FLAG_PLAYBACK;
        FrameShutdown();
        Leave();
        // The context ends as the game's interactive one does, so the event layer lets
        // go of the device the frame system handed it.
        m_context->flags |= EVENT_FLAG_INTERACTIVE;
        EventQuit();
        PumpToEnd();
        PrefResetForTests();
        CloseArchive();
        unsetenv("LC_ALL");
        LangReset();
        EvtTest::TearDown();
        GrTestReset();
    }
    // The data archive of this process (a death test's child runs the test again
    // while its parent holds the parent's archive) made the default archive.
    static std::u16string ArchivePath() {
        char16_t path[260];
        PathGetProgramDir(path, 260);
        char16_t name[32];
        StrPrintf(name, 32, u"Prefs%u.dat", (unsigned)getpid());
        StrCat(path, name, 260);
        return path;
    }
    bool OpenArchive() {
        uint32_t error = 0;
        m_archive = ArchiveOpen(ArchivePath().c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, &error, nullptr);
        if (m_archive)
            ArchiveSetDefault(m_archive);
        return m_archive != nullptr;
    }
    // Closes the data archive and waits until its queued writes are on the disk.
    void CloseArchive() {
        if (m_archive)
            HandleClose(m_archive);
        m_archive = nullptr;
        const std::u16string path = ArchivePath();
        while (ExeFileIsPathOpen(path.c_str()))
            ExeSleep(1);
    }
    void Enter() { PropContextSet(m_context->property); }
    void Leave() { PropContextSet(nullptr); }
    // Moves the context's clock on and fires the timers that are due, as a step does.
    void Advance(uint32_t ms) {
        const uint32_t t = TimeAdvance(ms);
        m_context->contextTime = t;
        EvtTimerFire(&m_context->timers, t);
    }
    uint32_t Now() { return TimeGetMs(); }
    static std::vector<PrefWriterCall> Writes() {
        const PrefWriterCall* calls;
        unsigned count = PrefGetWriterCalls(&calls);
        std::vector<PrefWriterCall> out;
        for (unsigned i = 0; i < count; ++i)
            if (calls[i].kind != PREF_WRITER_READ_LOCAL) // the local read at start-up is not a write
                out.push_back(calls[i]);
        return out;
    }
    static std::vector<PrefFrameMessage>& Received() {
        static std::vector<PrefFrameMessage> s_received;
        return s_received;
    }
    static std::vector<PrefFrameMessage> Messages() { return Received(); }
    static void ClearMessages() { Received().clear(); }
    static int32_t Listener(const FrameMsgHdr* hdr, void* msg, void* result) {
        if (hdr->msgId < FRAME_MSG_EX || !msg)
            return FrameDefProc(hdr, msg, result);
        PrefFrameMessage record = {};
        record.messageId = hdr->msgId;
        MemCopy(&record.words[0], msg, 4);
        if (hdr->msgId == UI_MSG_PREF_WINDOW) // {word, pointer}: the pointer sits at pointer alignment
            MemCopy(&record.pointerWord, (const uint8_t*)msg + sizeof(void*), sizeof(void*));
        else
            MemCopy(&record.words[1], (const uint8_t*)msg + 4, 4);
        Received().push_back(record);
        return 0;
    }

    EventContext* m_context = nullptr;
    HArchive m_archive = nullptr;
};
