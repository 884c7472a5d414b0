// What the frame benchmarks on the tests' recording entry share: a scratch folder as the
// program's root with a data archive of its own (the art the frames look up is found
// missing there unless the benchmark stores it), the frame system begun on the fuzz
// frames' device with the recording entry installed, and all of it undone at the end.
#pragma once

#include "Base/Os/Posix/Exe/ExeIo.h"
#include "Base/Rtl/Startup.h"
#include "Bench/BenchArchive.h"
#include "Engine/Startup/WorldStartup.h"
#include "Fuzz/FuzzFrames.h"
#include "Game/Startup/GameStartup.h"
#include "Tests/Fixtures/GrRecordingEntry.h"

#include <cstdlib>
#include <filesystem>
#include <string>

class BenchRecordedFrames {
public:
    explicit BenchRecordedFrames(FuzzFrames* frames) : m_frames(frames) {}
    BenchRecordedFrames(const BenchRecordedFrames&) = delete;
    BenchRecordedFrames& operator=(const BenchRecordedFrames&) = delete;
    // False (after a report) when the folder or the archive could not be made. With
    // `gameModules` the world's and the game's start-up tables run first.
    bool Start(const char* name, bool gameModules) {
        m_folder = BenchMakeScratchDir(name);
        if (m_folder.empty())
            return false;
        setenv("QV_ROOT", m_folder.c_str(), 1);
        FuzzFramesStartup();
        if (gameModules) {
            StartupRun(g_startupWorld, g_startupWorldCount);
            StartupRun(g_startupGame, g_startupGameCount);
        }
        ExeIoInitialize();
        m_archive = BenchOpenDefaultArchive(m_folder);
        if (!m_archive)
            return false;
        GrRecordingInstall();
        FuzzFramesBegin(m_frames);
        m_begun = true;
        return true;
    }
    const std::string& Folder() const { return m_folder; }
    ~BenchRecordedFrames() {
        if (m_begun) {
            FuzzFramesEnd(m_frames);
            GrRecordingUninstall();
        }
        if (m_archive)
            HandleClose(m_archive);
        if (!m_folder.empty()) {
            std::error_code error;
            std::filesystem::remove_all(m_folder, error);
        }
    }

private:
    FuzzFrames* m_frames;
    std::string m_folder;
    HArchive m_archive = nullptr;
    bool m_begun = false;
};
