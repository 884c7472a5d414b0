// GmPlaceholderFrames: stand-ins for the game view's heads-up windows that later modules
// build (skill bar, chat, compass, clock and the rest): one frame class that records,
// per child, the name it was asked for, its code, styles, as much of its create record
// as the test asks for and the application messages it received (with each record's
// first word).
#pragma once

#include "Engine/Frame/Frame.h"

#include <cstdint>
#include <string>
#include <vector>

struct GmPlaceholderChild {
    std::u16string name; // as the view asked for it
    int32_t code;
    uint32_t frame;
    uint32_t styles;
    std::vector<uint32_t> createWords; // the create record's first s_createWords words
    std::vector<uint32_t> messages;    // application messages (70 and up), in order
    std::vector<uint32_t> values;      // each message's first word, 0 without a record
};

struct GmPlaceholderFrames {
    static inline std::vector<GmPlaceholderChild> s_children;
    static inline std::u16string s_pendingName;
    static inline unsigned s_createWords = 0; // how much of each create record to keep

    static void Reset() {
        s_children.clear();
        s_pendingName.clear();
        s_createWords = 0;
    }
    // The seam table's child source: every child is a placeholder named for the view.
    static FrameProc ChildProc(const char16_t* name, int32_t) {
        s_pendingName = name ? name : u"";
        return Proc;
    }
    static GmPlaceholderChild* Find(uint32_t frame) {
        for (GmPlaceholderChild& child : s_children)
            if (child.frame == frame)
                return &child;
        return nullptr;
    }
    static const GmPlaceholderChild* FindCode(int32_t code) {
        for (const GmPlaceholderChild& child : s_children)
            if (child.code == code && FrameIsValid(child.frame))
                return &child;
        return nullptr;
    }
    // The names of the children created, in order.
    static std::vector<std::u16string> Names() {
        std::vector<std::u16string> names;
        for (const GmPlaceholderChild& child : s_children)
            names.push_back(child.name);
        return names;
    }

    static int32_t Proc(const FrameMsgHdr* hdr, void* msg, void* result) {
        if (!hdr->frameId)
            return 0;
        if (hdr->msgId == FRAME_MSG_CREATE) {
            // The real windows cover their own rectangles only; a placeholder, laid over the
            // whole view, must not take the pointer from it.
            FrameSetMouseFlags(hdr->frameId, 0, 0xFFFFFFFF);
            std::vector<uint32_t> words;
            const uint32_t* record = msg ? *(const uint32_t* const*)msg : nullptr;
            for (unsigned i = 0; record && i < s_createWords; ++i)
                words.push_back(record[i]);
            s_children.push_back({s_pendingName, FrameGetCode(hdr->frameId), hdr->frameId, hdr->styles, words, {}, {}});
            s_pendingName.clear();
        } else if (hdr->msgId >= FRAME_MSG_EX) {
            if (GmPlaceholderChild* child = Find(hdr->frameId)) {
                child->messages.push_back(hdr->msgId);
                child->values.push_back(msg ? *(const uint32_t*)msg : 0);
            }
        }
        return FrameDefProc(hdr, msg, result);
    }
};
