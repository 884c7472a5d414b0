// Download: the downloader's services to the application core: enabling downloads,
// the start-up on the main thread (the data archive), the content download on the
// interactive context, the start-up splash and the shutdown.
//
// STAND-IN: until the downloader exists, DownloadStandIn.cpp serves these calls. The
// data archive is real: DownloadInitialize opens or creates "<prefix>.dat" in the
// program's folder (the archive repairs itself when damaged) and makes it the default
// archive, and DownloadShutdown closes it. Everything else is recorded and succeeds;
// the splash's answer is scripted by tests. The real module replaces
// DownloadStandIn.cpp and the seam section.
#pragma once

#include <cstdint>

#include "Base/Rtl/File.h"

void DownloadSetEnabled(bool enabled);
// 0 when the program must not go on.
int DownloadInitialize();
int DownloadStart(uint32_t notInstalled, uint32_t imageFlag, uint32_t updateOrRepair, uint32_t zero, uint32_t fqdnFlag);
// The splash's result, closing it; 0 when none is open.
int DownloadCloseSplash();
// The start-up update dialog: 0 run the installed executable, 1 go on not installed,
// 2 uninstall, 3 stop.
int DownloadRunSplash(const char16_t* installPath, uint32_t uninstallFlag, uint32_t param);
void DownloadShutdown();

// ---- stand-in seam (tests) --------------------------------------------------------------
struct DownloadStandInState {
    bool enabled;
    unsigned initializes;
    unsigned starts;
    bool started;
    unsigned shutdowns;
    unsigned splashRuns;
    uint32_t archiveError; // of the last open (0 when it opened)
    HArchive archive;      // the open data archive, or null
    char16_t archivePath[260];
};
const DownloadStandInState* DownloadStandInGetState();
void DownloadStandInSetSplashAnswer(int answer); // DownloadRunSplash's result (default 1)
void DownloadStandInReset();                     // closes the archive
