// UiMsgRecorder: a listener frame for the game-layer modules' UI messages. It
// subscribes to the ids a test names and records each broadcast's id with the first
// words of its payload record, or with the value itself for the messages that carry a
// plain value in the payload argument. One recorder at a time, inside a test whose
// frame system is up (FrameTest).
#pragma once

#include "Engine/Frame/Frame.h"

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <map>
#include <vector>

struct UiMsgRecord {
    uint32_t id;
    uint32_t words[4];
    bool operator==(const UiMsgRecord&) const = default;
};

// An id and how many 32-bit words of its payload record to keep (at most 4); 0 for a
// message whose payload argument is the value.
struct UiMsgShape {
    uint32_t id;
    unsigned words;
};

class UiMsgRecorder {
public:
    explicit UiMsgRecorder(std::initializer_list<UiMsgShape> shapes) {
        s_current = this;
        m_frame = FrameCreate(0, 0, 0, Proc, nullptr, nullptr);
        for (const UiMsgShape& shape : shapes) {
            m_words[shape.id] = shape.words > 4 ? 4 : shape.words;
            FrameSubscribe(m_frame, shape.id);
        }
    }
    ~UiMsgRecorder() {
        if (s_current == this)
            s_current = nullptr;
    }
    UiMsgRecorder(const UiMsgRecorder&) = delete;
    UiMsgRecorder& operator=(const UiMsgRecorder&) = delete;

    std::vector<UiMsgRecord>& Messages() { return m_messages; }

private:
    static int32_t Proc(const FrameMsgHdr* hdr, void* msg, void* result) {
        if (hdr->msgId < FRAME_MSG_EX || !s_current)
            return FrameDefProc(hdr, msg, result);
        UiMsgRecorder& self = *s_current;
        UiMsgRecord record = {hdr->msgId, {}};
        const auto shape = self.m_words.find(hdr->msgId);
        const unsigned words = shape == self.m_words.end() ? 0 : shape->second;
        if (!words)
            record.words[0] = (uint32_t)(uintptr_t)msg;
        else if (msg)
            memcpy(record.words, msg, 4 * words);
        self.m_messages.push_back(record);
        return 0;
    }

    static inline UiMsgRecorder* s_current = nullptr;
    uint32_t m_frame = 0;
    std::map<uint32_t, unsigned> m_words;
    std::vector<UiMsgRecord> m_messages;
};
