// AvSelectionListener: a frame that records the selection messages (0x10000020) the
// views broadcast, for the selection suites.
#pragma once

#include "Engine/Frame/Frame.h"
#include "Game/AgentView/AgentView.h"

#include <vector>

namespace {

inline std::vector<AvSelectionMsg>& AvSelections() {
    static std::vector<AvSelectionMsg> s_selections;
    return s_selections;
}

inline int32_t AvSelectionListenerProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    if (hdr->msgId != AV_MSG_SELECTION || !msg)
        return FrameDefProc(hdr, msg, result);
    AvSelections().push_back(*(const AvSelectionMsg*)msg);
    return 0;
}

// Makes the listening frame (it lives as long as the frame system) and empties the record.
inline void AvSelectionListen() {
    const uint32_t listener = FrameCreate(0, 0, 0, AvSelectionListenerProc, nullptr, nullptr);
    FrameSubscribe(listener, AV_MSG_SELECTION);
    AvSelections().clear();
}

} // namespace
