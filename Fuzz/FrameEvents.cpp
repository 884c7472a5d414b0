// Fuzz target for the frame system's event handlers: random sequences of event
// records (frame time 1, render 2, input mode 19, posted messages 35 with right and
// wrong byte counts, screen size 37) go through EventPostStream into a replaying
// context whose frame system has a few subscribed test frames and a small tree the
// layout pass places at every screen size that arrives; posted messages of
// any length and count are also handed straight to the handlers, past the replay's
// own check. No input may crash, read past a record or hand a subscriber a payload
// that is not inside its event.
//
// Input: a list of operations. Each starts with a byte whose low 3 bits pick the
// operation; the bytes after it are its values.
#include "Base/Os/Posix/Exe/ExeTime.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Prop.h"
#include "Engine/Event/EvtLocal.h"
#include "Engine/Event/EvtRec.h"
#include "Engine/Frame/FrLocal.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Gr/Gr.h"
#include "Fuzz/FuzzFrames.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

FuzzFrames s_frames;

// Subscribers read every byte they are given, so a payload outside its event shows
// under ASan.
int32_t Subscriber(const FrameMsgHdr* hdr, void* msg, void* result) {
    volatile uint8_t sum = 0;
    if (hdr->msgId == FRAME_MSG_SERVER) {
        const FrameMsgServer* server = (const FrameMsgServer*)msg;
        for (uint32_t i = 0; i < server->bytes; ++i)
            sum = (uint8_t)(sum + ((const uint8_t*)server->payload)[i]);
        // A subscriber that reacts by destroying and creating frames.
        if (server->bytes && (((const uint8_t*)server->payload)[0] & 1))
            FrameDestroy(hdr->frameId);
    }
    if (hdr->msgId == FRAME_MSG_UPDATE && ((const FrameMsgUpdate*)msg)->param)
        sum = (uint8_t)(sum + *((const FrameMsgUpdate*)msg)->param);
    return FrameDefProc(hdr, msg, result);
}

void Subscribe(uint32_t frame) {
    for (uint32_t id : {FRAME_MSG_UPDATE, FRAME_MSG_TICK, FRAME_MSG_INPUT_MODE, FRAME_MSG_SERVER, FRAME_MSG_RENDERED,
                        FRAME_MSG_FRAME_END})
        FrameSubscribe(frame, id);
}

bool s_ready;

void Ready() {
    if (s_ready)
        return;
    FuzzFramesStartup();
    s_ready = true;
}

// The frame system with a few subscribed test frames and a small tree.
void Begin() {
    FuzzFramesBegin(&s_frames);
    for (int i = 0; i < 3; ++i)
        Subscribe(FrameCreate(0, 0, i, Subscriber, nullptr, nullptr));
    // A small tree for the layout pass to place at whatever screen sizes arrive: a
    // window anchored on every side, a popup kept on the screen, a scrolled view
    // clipping a child that sticks out.
    const uint32_t window = FrameCreate(0, 0, 3, Subscriber, nullptr, nullptr);
    const FramePosition all = {FRAME_ANCHOR_LEFT | FRAME_ANCHOR_RIGHT | FRAME_ANCHOR_BOTTOM | FRAME_ANCHOR_TOP, 20, 20,
                               20, 20};
    FrameSetPosition(window, &all);
    FrameMove(FrameCreate(0, FRAME_STYLE_POPUP, 4, Subscriber, nullptr, nullptr), FrameVec2{900, 700},
              FrameVec2{200, 100});
    const uint32_t view = FrameCreate(window, FRAME_STYLE_MOUSE_NORMALIZED, 5, Subscriber, nullptr, nullptr);
    FrameMoveAnchored(view, FrameVec2{30, 30}, FrameVec2{200, 150}, FRAME_ANCHOR_RIGHT | FRAME_ANCHOR_TOP);
    FrameSetScrollOffset(view, FrameVec2{-10, 25});
    FrameMove(FrameCreate(view, 0, 6, Subscriber, nullptr, nullptr), FrameVec2{150, 100}, FrameVec2{100, 100});
    PropContextSet(nullptr);
}

void End() {
    FuzzFramesEnd(&s_frames);
}

class Reader {
public:
    Reader(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    uint8_t Byte() { return m_at < m_size ? m_data[m_at++] : 0; }
    uint32_t Word() {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i)
            v |= (uint32_t)Byte() << (8 * i);
        return v;
    }
    int16_t Half() {
        const uint8_t low = Byte();
        return (int16_t)(low | Byte() << 8);
    }
    bool More() const { return m_at < m_size; }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_at = 0;
};

void Record(std::vector<uint8_t>* out, unsigned id, const void* data, uint32_t bytes) {
    out->push_back((uint8_t)id);
    if (g_evtRecSize[id] == EVT_REC_VARIABLE) {
        out->push_back((uint8_t)bytes);
        out->push_back((uint8_t)(bytes >> 8));
    }
    out->insert(out->end(), (const uint8_t*)data, (const uint8_t*)data + bytes);
}

// Event 35: the head, then payload bytes; the head's count is right, or off by delta.
std::vector<uint8_t> Posted(Reader* in, int delta) {
    const uint32_t length = in->Byte() % 48;
    EventPostMsg head = {in->Word(), (uintptr_t)in->Word(), (uint32_t)((int32_t)length + delta)};
    std::vector<uint8_t> bytes(sizeof(head) + length);
    MemCopy(bytes.data(), &head, sizeof(head));
    for (uint32_t i = 0; i < length; ++i)
        bytes[sizeof(head) + i] = in->Byte();
    return bytes;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Ready();
    if (size > 4096)
        return 0;
    Begin();

    Reader in(data, size);
    std::vector<uint8_t> stream;
    while (in.More()) {
        const uint8_t op = in.Byte();
        switch (op & 7) {
            case 0: {
                const uint32_t ms = op & 0x80 ? in.Word() : in.Byte();
                Record(&stream, EVENT_FRAME_TIME, &ms, 4);
                break;
            }
            case 1: {
                const uint32_t ms = in.Byte();
                Record(&stream, EVENT_FRAME, &ms, 4);
                break;
            }
            case 2: {
                const uint32_t words[3] = {in.Byte(), in.Word(), in.Byte() % 5u};
                Record(&stream, EVENT_IME_STATE, words, 12);
                break;
            }
            case 3:
            case 4: {
                const std::vector<uint8_t> posted = Posted(&in, (op & 7) == 3 ? 0 : (int8_t)in.Byte());
                Record(&stream, EVENT_POST, posted.data(), (uint32_t)posted.size());
                break;
            }
            case 5: {
                const int32_t dims[2] = {in.Half(), in.Half()};
                Record(&stream, EVENT_SIZE, dims, 8);
                break;
            }
            default: {
                // Straight to the handlers: a posted message cut anywhere, or a size
                // or frame time of the wrong length, in a buffer of exactly its bytes.
                const unsigned ids[] = {EVENT_POST, EVENT_POST, EVENT_SIZE, EVENT_FRAME_TIME};
                const unsigned id = ids[in.Byte() & 3];
                std::vector<uint8_t> posted = Posted(&in, (int8_t)in.Byte());
                posted.resize(in.Byte() % (posted.size() + 1));
                uint8_t* exact = posted.empty() ? nullptr : (uint8_t*)MemAlloc(posted.size(), 0, __FILE__, __LINE__);
                if (exact)
                    MemCopy(exact, posted.data(), posted.size());
                PropContextSet(s_frames.context->property);
                uint32_t check[2] = {};
                EvtDispatchCall(&s_frames.context->handlers, EVENT_MODE_REPLAYED, id, (uint32_t)posted.size(), exact,
                                check);
                PropContextSet(nullptr);
                MemFree(exact);
                break;
            }
        }
    }
    uint32_t bytes = (uint32_t)stream.size();
    if (bytes && !EventPostStream(s_frames.context, stream.data(), &bytes))
        __builtin_trap();
    // One recorded frame per step: the records bound the steps.
    for (size_t step = 0; step < stream.size() + 2 && !EvtQueueIsEmpty(&s_frames.context->stream); ++step)
        EventPump(ExeTimeGetMs(), 1);
    End();
    return 0;
}
