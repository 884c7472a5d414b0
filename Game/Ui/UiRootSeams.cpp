// UiRootSeams: STAND-IN for the root frame and its per-frame update (see UiRoot.h).
#include "Game/Ui/UiRoot.h"

#include "Base/Os/Posix/HwTest.h"
#include "Base/Rtl/Prop.h"
#include "Engine/Event/Event.h"
#include "Engine/Map/Map.h"
#include "Engine/Sound/Sound.h"
#include "Game/Download/Download.h"
#include "Game/Mission/Cli/MissionCli.h"
#include "Game/Net/Cli/GcCli.h"
#include "Game/Param/Param.h"

namespace {

constexpr uint32_t UI_NET_FLUSH_MS = 16; // when the game server names no interval

bool s_stressRegistered;
bool s_flushRegistered;
UiHwTestRunProc s_hwTestRun = HwTestRun;
UiHwTestFailProc s_hwTestFail = HwTestFail;

// Once a frame with "stress": the self-test gets the option's value as its budget in
// milliseconds (bounded by the self-test); a failed test ends the program with the
// malfunction message.
void OnFrameStress(EventDispatch*, const void*) {
    if (!s_hwTestRun(ParamGetValue(PARAM_VALUE_STRESS)))
        s_hwTestFail();
}

// Once a frame: the network client's send queue flushes at the interval the game
// server names ("MsgQueueFlushMs"), and on the
// interactive context the downloader sends its batch and runs the archive work and
// the sound system runs its frame while no map is loaded (a map's update runs it, and
// sound must step once a frame).
void OnFrameFlush(EventDispatch*, const void*) {
    GcFlushTick(MissionCliGetNamedValue("MsgQueueFlushMs", UI_NET_FLUSH_MS));
    if (PropIsInteractive()) {
        DownloadUpdate();
        if (!MapIsCreated())
            SndUpdate();
    }
}

} // namespace

int32_t UiRootProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    return hdr->frameId ? FrameDefProc(hdr, msg, result) : 0;
}

void UiRootFrameUpdateStart() {
    if (ParamGetValue(PARAM_VALUE_STRESS) && !s_stressRegistered) {
        EventRegisterHandler(EVENT_FRAME, OnFrameStress, 0);
        // A quit (a signal, the window closed) must not wait for a frame's slice.
        HwTestSetStopProc(EventQuitPending);
        s_stressRegistered = true;
    }
    // The flush tick belongs to the game context; a start outside one has no frames.
    if (!s_flushRegistered && PropContextGet()) {
        EventRegisterHandler(EVENT_FRAME, OnFrameFlush, 0);
        s_flushRegistered = true;
    }
}

void UiRootFrameUpdateStop() {
    if (s_stressRegistered) {
        EventUnregisterHandler(EVENT_FRAME, OnFrameStress);
        HwTestSetStopProc(nullptr);
        s_stressRegistered = false;
    }
    if (s_flushRegistered) {
        EventUnregisterHandler(EVENT_FRAME, OnFrameFlush);
        s_flushRegistered = false;
    }
}

void UiRootSeamSetHwTestProcs(UiHwTestRunProc run, UiHwTestFailProc fail) {
    s_hwTestRun = run ? run : HwTestRun;
    s_hwTestFail = fail ? fail : HwTestFail;
}

void UiRootSeamReset() {
    s_stressRegistered = false;
    s_flushRegistered = false;
}
