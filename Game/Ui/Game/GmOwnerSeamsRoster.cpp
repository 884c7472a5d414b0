// GmOwnerSeamsRoster: STAND-IN for the roster line of the party windows (see
// GmOwnerSeams.h): a frame that records the messages a status panel sends its name line
// and passes everything on.
#include "Game/Ui/Game/GmOwnerSeams.h"

#include "Engine/Frame/Frame.h"

#include <cstdio>

int32_t GmPosseRosterProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    if (hdr->frameId && hdr->msgId >= 70 && hdr->msgId <= 76) {
        char name[32];
        snprintf(name, sizeof(name), "GmPosseRoster.%u", hdr->msgId);
        GmOwnerSeamRecord(name, msg && hdr->msgId <= 74 ? *(const uint32_t*)msg : 0);
    }
    return hdr->frameId ? FrameDefProc(hdr, msg, result) : 0;
}
