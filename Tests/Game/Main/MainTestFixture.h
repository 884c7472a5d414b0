// MainTestFixture: the program's main context under the event loop's fake clocks,
// with every stand-in below it reset, for the tests that run the main context (its
// own and the window presenter's).
#pragma once

#include "Base/Os/Posix/Exe/ExeAddr.h"
#include "Base/Os/Posix/Install/InInstall.h"
#include "Base/Os/Posix/OsInput.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Agent/Agent.h"
#include "Engine/Frame/FrLocal.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Map/Map.h"
#include "Engine/Model/Model.h"
#include "Engine/Services/PostProc/PostProc.h"
#include "Engine/Sound/Sound.h"
#include "Game/AgentView/AgentView.h"
#include "Game/Composite/Composite.h"
#include "Game/Download/Download.h"
#include "Game/Main/Main.h"
#include "Game/Main/MainLocal.h"
#include "Game/Net/Cli/GcCli.h"
#include "Game/Param/Param.h"
#include "Game/Pref/Pref.h"
#include "Game/Ui/Ui.h"
#include "Platform/Window/PlatWindow.h"
#include "Tests/Engine/Event/EvtTestClock.h"
#include "Tests/Fixtures/GrTestDevice.h"
#include "Tests/Support/TestSupport.h"

#include <string>

class MainTest : public EvtTest {
protected:
    void SetUp() override {
        // The program's data archive, as start-up opens it before the main context: the
        // user interface reads its content files from it.
        const std::string path = TestTempDir() + "/Qv.dat";
        const std::u16string wide(path.begin(), path.end());
        uint32_t error = 0;
        m_archive = ArchiveOpen(wide.c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, &error, nullptr);
        ASSERT_TRUE(m_archive) << error;
        ArchiveSetDefault(m_archive);
        EvtTest::SetUp();
        // The network client starts with the context: its lookups stay on this machine.
        ExeAddrSetHosts("", 0, true);
        ParamResetForTests();
        PrefResetForTests();
        GrTestReset();
        GcStandInReset();
        DownloadResetForTests();
        // The contexts here download nothing: DownloadStart goes on at once.
        DownloadSetEnabled(false);
        UiTestReset();
        // The fonts and forms an earlier start registered live as long as the process.
        FrameFontResetRegistry();
        FrameFormTestReset();
        ModelResetForTests();
        SndResetForTests();
        MainResetForTests();
        InstallResetForTests();
        PlatWindowResetModel();
        OsInputResetForTests();
        m_shadows = AvGetPref(0);
    }
    void TearDown() override {
        if (EvtContextCount()) {
            EventQuit();
            PumpToEnd();
        }
        // The start handed the map and the agents' shadows the profile's preferences, and the
        // options window may have switched post-processing on: they outlive the context as
        // they outlive a map, so a later test draws with the ones it had.
        MapResetPrefsForTests();
        AvSetPref(0, m_shadows);
        PostProcDisable();
        DownloadResetForTests();
        PrefResetForTests();
        MainResetForTests();
        InstallSetMachineFoldersReadOnly(false);
        InstallResetForTests();
        ExeAddrResetHosts();
        OsInputResetForTests();
        PlatWindowResetModel();
        GrTestReset();
        ParamResetForTests();
        EvtTest::TearDown();
        if (m_archive)
            HandleClose(m_archive); // no longer the default either
        m_archive = nullptr;
    }
    // The last steps of start-up: the command line, the installer's strings, the
    // preferences and the start record, then the main context and its first step.
    void StartContext(const char16_t* commandLine) {
        ParamParseCommandLine(commandLine);
        MainSetInstallStrings();
        PrefInitialize();
        MainStartRecord record;
        MainCliGetLoginDefaults(&record);
        ASSERT_NE(EventContextCreate(MainContextCreate, sizeof(record), &record, nullptr), nullptr);
        EventPump(Now(), 1);
    }
    static void Step() {
        AdvanceMs(20);
        EventPump(Now(), 1);
    }
    HArchive m_archive = nullptr;
    uint32_t m_shadows = 0;
    // Ends the context and clears the quit flag, so a table's next case can start.
    static void End() {
        EventQuit();
        PumpToEnd();
        EventResetForTests();
        // The fonts and forms live as long as the process: the next start registers them.
        FrameFontResetRegistry();
        FrameFormTestReset();
        // The game window's end posted the quit message the program ends on: the next
        // start must not take it for its own.
        PlatMsg msg;
        while (PlatWindowPeekMessage(&msg) && msg.message == PLAT_WM_QUIT)
            PlatWindowGetMessage(&msg);
    }
};
