// FuzzFrames: the frame system for fuzz targets: started on a device of its own (made
// outside contexts, as graphics objects are) in a context that never waits for
// frames, and torn down again after each input, so no input sees another's frames.
#pragma once

#include "Base/Os/Posix/Exe/ExeTime.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Startup.h"
#include "Engine/Event/EvtLocal.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Gr/Img/Img.h"
#include "Engine/Startup/EngineStartup.h"

#include <cstdlib>

struct FuzzFrames {
    EventContext* context = nullptr;
    HGrDevice device = nullptr;
};

// The start-up tables the frame system and its device need; each runs once. Under
// libFuzzer no replay main has run them, nor shuts them down: the exit does, before the
// statics go that list what the tables made (else the leak check at exit reports it).
inline void FuzzFramesStartup() {
    static const bool s_shutdownAtExit = atexit(StartupShutdown) == 0;
    (void)s_shutdownAtExit;
    StartupRun(g_startupBase, g_startupBaseCount);
    StartupRun(g_startupEngine, g_startupEngineCount);
    StartupRun(g_startupImg, g_startupImgCount);
    StartupRun(g_startupGr, g_startupGrCount);
}

inline void FuzzFramesNoSleep(uint32_t) {}
inline void FuzzFramesNoExit() {}
inline void FuzzFramesNoRegister(bool) {}

// Leaves the new context current, with the root frame made.
inline void FuzzFramesBegin(FuzzFrames* frames) {
    static const EventHooks hooks = {FuzzFramesNoSleep, FuzzFramesNoExit, FuzzFramesNoRegister};
    EventSetHooks(&hooks);
    frames->device = GrDeviceCreate(1, 0, nullptr);
    if (!frames->device)
        __builtin_trap();
    GrDeviceMakeDefault(frames->device);
    EvtCreateRecord record = {};
    record.flags = EVENT_FLAG_NO_FRAME_WAIT;
    frames->context = EvtContextCreate(&record);
    if (!frames->context)
        __builtin_trap();
    // Renders build content layers, and graphics objects are made only in the game's
    // interactive context.
    frames->context->property->flags = 0;
    EventPump(ExeTimeGetMs(), 1);
    PropContextSet(frames->context->property);
    FrameInit(frames->device);
}

// The frames, the context and the device go; the context ends as the interactive one
// does, so the event layer lets go of the device handle it was given.
inline void FuzzFramesEnd(FuzzFrames* frames) {
    PropContextSet(frames->context->property);
    FrameShutdown();
    PropContextSet(nullptr);
    frames->context->flags |= EVENT_FLAG_INTERACTIVE;
    EventQuit();
    for (uint32_t step = 0; step < 1000 && EvtContextCount(); ++step)
        EventPump(ExeTimeGetMs() + step, 1);
    if (EvtContextCount())
        __builtin_trap();
    HandleClose(frames->device);
    *frames = FuzzFrames{};
    EventResetForTests();
    EventSetHooks(nullptr);
}
