// UiRoot: the root frame of the interface and its per-frame update.
//
// STAND-IN: until the root frame exists, UiRootSeams.cpp serves these calls: the root
// frame's procedure only passes messages to FrameDefProc, and the per-frame update is
// an event-2 handler of the interactive context that runs the network client's flush
// tick, the downloader's and the sound system's steps and, with "stress", the hardware
// self-test once a frame. The real module replaces UiRootSeams.cpp and the seam section
// of this header.
#pragma once

#include "Engine/Frame/Frame.h"

#include <cstdint>

int32_t UiRootProc(const FrameMsgHdr* hdr, void* msg, void* result);
// Starts and stops the per-frame update (the start registers once; a start outside an
// event context has no frames and registers nothing).
void UiRootFrameUpdateStart();
void UiRootFrameUpdateStop();

// ---- stand-in seam (tests) --------------------------------------------------------------
// The self-test the "stress" option runs once a frame (null: the platform's HwTestRun
// and HwTestFail).
typedef int (*UiHwTestRunProc)(uint32_t budgetMs);
typedef void (*UiHwTestFailProc)();
void UiRootSeamSetHwTestProcs(UiHwTestRunProc run, UiHwTestFailProc fail);
void UiRootSeamReset();
