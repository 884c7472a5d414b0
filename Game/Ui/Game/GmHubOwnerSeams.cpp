// GmHubOwnerSeams: STAND-IN for the later windows' operations the game view's message
// hub calls (see GmOwnerSeams.h): each records itself with its first number; the
// start-menu button is a placeholder frame that passes every message on.
#include "Game/Ui/Game/GmOwnerSeams.h"

#include "Engine/Frame/Frame.h"

namespace {

int32_t StartMenuItemPlaceholderProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    return hdr->frameId ? FrameDefProc(hdr, msg, result) : 0;
}

} // namespace

void GmItemMoveToAgent(uint32_t itemId, uint32_t) {
    GmOwnerSeamRecord("GmItemMoveToAgent", itemId);
}
void GmItemMoveToBag(uint32_t itemId, uint32_t, uint32_t, uint32_t) {
    GmOwnerSeamRecord("GmItemMoveToBag", itemId);
}
void GmCtlSkImageRefresh(uint32_t skill, uint32_t) {
    GmOwnerSeamRecord("GmCtlSkImageRefresh", skill);
}
void GmCtlSkImageRefreshAgent(uint32_t agent) {
    GmOwnerSeamRecord("GmCtlSkImageRefreshAgent", agent);
}
void GmAgentCommanderLocate(uint32_t heroAgent) {
    GmOwnerSeamRecord("GmAgentCommanderLocate", heroAgent);
}
void GmAgentCommanderRemove(uint32_t heroAgent) {
    GmOwnerSeamRecord("GmAgentCommanderRemove", heroAgent);
}
uint32_t GmStartMenuItemCreate(uint32_t item, uint32_t parent, int32_t code) {
    GmOwnerSeamRecord("GmStartMenuItemCreate", item);
    if (const uint32_t old = FrameGetChild(parent, code))
        FrameDestroy(old);
    return FrameCreate(parent, 0, code, StartMenuItemPlaceholderProc, nullptr, nullptr);
}
