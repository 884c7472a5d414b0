// CtlNotifyRecorder: test class 0 as a parent that records what one child notifies it.
#pragma once

#include "Tests/Engine/Frame/FrTestFixture.h"

#include <functional>
#include <vector>

struct CtlTestNote {
    uint32_t id;
    intptr_t data;
    bool operator==(const CtlTestNote&) const = default;
};

// From now on, test class 0 appends each notification of *child (read at each call) to
// notes and then hands it to onNote, which may be empty.
inline void CtlTestRecordNotes(const uint32_t* child, std::vector<CtlTestNote>* notes,
                               std::function<void(const FrameMsgNotify*)> onNote = {}) {
    FrTestState::s_classes[0].on = [child, notes, onNote](const FrameMsgHdr* hdr, void* msg, void* result) {
        if (hdr->msgId == FRAME_MSG_NOTIFY) {
            const FrameMsgNotify* n = (const FrameMsgNotify*)msg;
            if (n->childId == *child) {
                notes->push_back({n->notifyId, (intptr_t)n->notifyData});
                if (onNote)
                    onNote(n);
            }
        }
        return FrameDefProc(hdr, msg, result);
    };
}
