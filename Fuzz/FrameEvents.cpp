// Fuzz target for the frame system's event handlers: random sequences of event
// records (frame time 1, render 2, input mode 19, posted messages 35 with right and
// wrong byte counts, screen size 37) go through EventPostStream into a replaying
// context whose frame system has a few subscribed test frames and a small tree the
// layout pass places at every screen size that arrives; posted messages of
// any length and count are also handed straight to the handlers, past the replay's
// own check. No input may crash, read past a record or hand a subscriber a payload
// that is not inside its event.
//
// Key, character, input-method and pointer records reach frames whose handlers
// create, destroy, hide and disable frames as they are told. After the run every
// key and button is released, and then every live frame has had its release for
// each press it got (message 44 for each 34, one 32 for each first 30), no frame
// died holding a role (the destruction checks would stop the process), and the
// focus is a frame that can take keys, or none.
//
// Gamepad records (the pad's buttons, some past the last one, its sticks, its
// connection words) and the cursor event arrive too, and the handlers also give frames
// tooltips, a drag frame and gamepad flags; after the run no gamepad focus, tooltip
// owner or drag frame names a dead frame.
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
#include "Tests/Fixtures/EventRecordWriter.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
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

// What an input handler does next, set from the input's bytes; and the presses each
// frame is still owed a release for.
std::vector<uint8_t> s_reactions;
size_t s_nextReaction;
std::map<uint32_t, int> s_owedButtons;
std::map<uint32_t, int> s_owedKeys;
bool s_broken;

int32_t Reactor(const FrameMsgHdr* hdr, void* msg, void* result) {
    const uint32_t id = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_MOUSE_DOWN:
            ++s_owedButtons[id];
            break;
        case FRAME_MSG_MOUSE_UP:
            s_broken |= --s_owedButtons[id] < 0;
            break;
        case FRAME_MSG_KEY_COMMAND:
            if (!((const FrameMsgKey*)msg)->flags)
                ++s_owedKeys[id];
            break;
        case FRAME_MSG_KEY_RELEASE:
            s_broken |= --s_owedKeys[id] < 0;
            break;
        default:
            break;
    }
    const bool input = hdr->msgId == FRAME_MSG_MOUSE_DOWN || hdr->msgId == FRAME_MSG_KEY_COMMAND ||
                       hdr->msgId == FRAME_MSG_MOUSE_HOVER || hdr->msgId == FRAME_MSG_FOCUS ||
                       hdr->msgId == FRAME_MSG_KEY || hdr->msgId == FRAME_MSG_DRAG_OVER;
    const uint8_t what = input && s_nextReaction < s_reactions.size() ? s_reactions[s_nextReaction++] : 0;
    if (what) {
        switch (what & 7) {
            case 1:
                FrameDestroy(id);
                return 0;
            case 2:
                FrameShow(id, 0);
                break;
            case 3:
                FrameEnable(id, 0);
                break;
            case 4: {
                // The new frame's own creation may run handlers that destroy it.
                const uint32_t child = FrameCreate(id, what & 0x18, 9, Reactor, nullptr, nullptr);
                if (FrameIsValid(child))
                    FrameMove(child, FrameVec2{0, 0}, FrameVec2{50, 50});
                break;
            }
            case 5:
                FrameSetFocus(id);
                break;
            case 6:
                FrameDragStart(id, (what >> 3) & 3, what >> 7, 1, &what, 1);
                break;
            default:
                switch ((what >> 3) & 3) {
                    case 1: {
                        // Without a byte count the description keeps the caller's pointer.
                        static uint8_t s_tipData;
                        s_tipData = what;
                        FrameSetTooltip(id, 0, Reactor, &s_tipData, what >> 7);
                        FrameSetTooltipPlacement(id, what >> 2, what >> 4, FrameVec2{1, -1});
                        break;
                    }
                    case 2:
                        // One drag frame at a time (the drag frame's own code is -2).
                        if (!FrameGetChild(0, -2))
                            FrameCreateDragFrame(0, Reactor, nullptr, FrameVec2{40, 40}, FrameVec2{5, 5});
                        break;
                    case 3:
                        FrameSetGamepadFlags(id, what >> 4, 0);
                        FrameRaiseGamepadFrame(id);
                        break;
                    default:
                        FrameEnable(id, 1);
                        FrameShow(id, 1);
                        break;
                }
                break;
        }
        if (!FrameIsValid(id))
            return 0;
    }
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
    // Renders draw through the software rasteriser: a small back buffer keeps each
    // run short while every draw command still runs.
    GrDeviceSetModeMetric(s_frames.device, GR_MODE_HIDDEN, GR_METRIC_WIDTH, 64);
    GrDeviceSetModeMetric(s_frames.device, GR_MODE_HIDDEN, GR_METRIC_HEIGHT, 48);
    GrDeviceSetMode(s_frames.device, GR_MODE_HIDDEN);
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
    // Input takers: buttons side by side, a menu, a modal dialog with a field, all
    // taking every button, the wheel and drops, and registered for keys.
    for (int i = 0; i < 3; ++i) {
        const uint32_t button = FrameCreate(window, 0, 10 + i, Reactor, nullptr, nullptr);
        FrameMove(button, FrameVec2{100.0f + 150 * i, 100}, FrameVec2{120, 80});
        FrameSetMouseFlags(button, 0x3f, 0);
        FrameRegisterKey(button, 40 + (uint32_t)i, (uint32_t)i);
    }
    const uint32_t menu = FrameCreate(window, FRAME_STYLE_EPHEMERAL, 13, Reactor, nullptr, nullptr);
    FrameMove(menu, FrameVec2{300, 300}, FrameVec2{100, 200});
    FrameRegisterAllKeys(menu, 0x10);
    const uint32_t dialog = FrameCreate(0, FRAME_STYLE_MODAL | FRAME_STYLE_POPUP, 14, Reactor, nullptr, nullptr);
    FrameMove(dialog, FrameVec2{500, 400}, FrameVec2{300, 200});
    const uint32_t field = FrameCreate(dialog, 0, 15, Reactor, nullptr, nullptr);
    FrameMove(field, FrameVec2{10, 10}, FrameVec2{200, 40});
    FrameSetMouseFlags(field, 0x3f, 0);
    FrameSetFocus(field);
    FrameRegisterKey(field, 60, 0x4);
    PropContextSet(nullptr);
}

// Every key and button comes up; then the releases owed and the focus are checked.
void ReleaseAllAndCheck() {
    PropContextSet(s_frames.context->property);
    s_nextReaction = s_reactions.size();
    uint32_t check[2] = {};
    for (uint32_t key = 0; key < 128; ++key) {
        const EventKey up = {key, 0, 0};
        EvtDispatchCall(&s_frames.context->handlers, EVENT_MODE_REPLAYED, EVENT_KEY_UP, sizeof(up), &up, check);
    }
    for (uint32_t button = 0; button < BUTTONS; ++button) {
        const EventMouse up = {button, 0, 0.5f, 0.5f, 0, 0};
        EvtDispatchCall(&s_frames.context->handlers, EVENT_MODE_REPLAYED, EVENT_MOUSE_UP, sizeof(up), &up, check);
    }
    if (s_broken)
        __builtin_trap();
    for (const auto& owed : s_owedButtons)
        if (owed.second && FrameIsValid(owed.first))
            __builtin_trap();
    for (const auto& owed : s_owedKeys)
        if (owed.second && FrameIsValid(owed.first))
            __builtin_trap();
    const uint32_t focus = FrameGetFocus();
    if (focus && !FrameKeyIsEligible(Frame::FromId(focus)))
        __builtin_trap();
    // Roles of the tooltip, the gamepad and the drag frame name live frames only.
    for (uint32_t id : {FrameTipActive(), FrameGamepadFocus()})
        if (id && !FrameIsValid(id))
            __builtin_trap();
    if (const uint32_t drag = FrameGetChild(0, -2); drag && !FrameIsDragFrame(drag))
        __builtin_trap();
    PropContextSet(nullptr);
}

void End() {
    ReleaseAllAndCheck();
    FuzzFramesEnd(&s_frames);
    s_owedButtons.clear();
    s_owedKeys.clear();
    s_broken = false;
    s_reactions.clear();
    s_nextReaction = 0;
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

// A record of the input event's fixed size (or, for the variable ones, of the length
// the input gives), filled from the input.
void InputRecord(Reader* in, std::vector<uint8_t>* stream) {
    static const unsigned s_ids[] = {
        EVENT_CHAR,        EVENT_IME_CAND_CHANGE,   EVENT_IME_CAND_CLOSE, EVENT_IME_CAND_OPEN,   EVENT_IME_CHAR,
        EVENT_IME_READING, EVENT_IME_READING_CLOSE, EVENT_IME_SELECTION,  EVENT_IME_COMPOSITION, EVENT_KEY_DOWN,
        EVENT_KEY_UP,      EVENT_MOUSE_LOOK_MOVE,   EVENT_MOUSE_DOWN,     EVENT_MOUSE_LEAVE,     EVENT_MOUSE_MOVE,
        EVENT_MOUSE_UP,    EVENT_MOUSE_WHEEL,       EVENT_KEY_DOWN,       EVENT_PAD_BUTTON_DOWN, EVENT_PAD_BUTTON_UP,
        EVENT_PAD_AXES,    EVENT_PAD_CONNECTED,     EVENT_MOUSE_LOOK,     EVENT_PAD_BUTTON_DOWN};
    const uint8_t pick = in->Byte();
    const unsigned id = s_ids[pick % (sizeof(s_ids) / sizeof(s_ids[0]))];
    s_reactions.push_back(in->Byte());
    std::vector<uint8_t> bytes;
    if (id == EVENT_PAD_BUTTON_DOWN || id == EVENT_PAD_BUTTON_UP) {
        // Mostly the pad's buttons, sometimes one past them (a replayed file's).
        const EventPadButton button = {in->Byte() & 3u, in->Byte() % 20u};
        bytes.assign((const uint8_t*)&button, (const uint8_t*)&button + sizeof(button));
    } else if (id == EVENT_KEY_DOWN || id == EVENT_KEY_UP) {
        const EventKey key = {in->Byte() & 0x7fu, in->Byte() & 1u, in->Byte() & 7u};
        bytes.assign((const uint8_t*)&key, (const uint8_t*)&key + sizeof(key));
    } else if (id >= EVENT_MOUSE_LOOK_MOVE && id <= EVENT_MOUSE_WHEEL && id != EVENT_MOUSE_LEAVE) {
        const uint8_t b = in->Byte();
        const EventMouse mouse = {id == EVENT_MOUSE_MOVE ? 5u : b % 12u,
                                  (uint32_t)(b >> 7),
                                  in->Byte() / 255.0f,
                                  in->Byte() / 255.0f,
                                  in->Byte() & 0x1fu,
                                  in->Byte() & 7u};
        bytes.assign((const uint8_t*)&mouse, (const uint8_t*)&mouse + sizeof(mouse));
    } else if (g_evtRecSize[id] == EVT_REC_VARIABLE) {
        bytes.resize(in->Byte() % 80);
        for (uint8_t& byte : bytes)
            byte = in->Byte() % 24; // small words, so lengths inside the record come up
    } else {
        bytes.resize(g_evtRecSize[id]);
        for (uint8_t& byte : bytes)
            byte = in->Byte();
    }
    EventRecordAppend(stream, id, bytes.data(), (uint32_t)bytes.size());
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
                EventRecordAppend(&stream, EVENT_FRAME_TIME, &ms, 4);
                break;
            }
            case 1: {
                const uint32_t ms = in.Byte();
                EventRecordAppend(&stream, EVENT_FRAME, &ms, 4);
                break;
            }
            case 2: {
                const uint32_t words[3] = {in.Byte(), in.Word(), in.Byte() % 5u};
                EventRecordAppend(&stream, EVENT_IME_STATE, words, 12);
                break;
            }
            case 3:
            case 4: {
                const std::vector<uint8_t> posted = Posted(&in, (op & 7) == 3 ? 0 : (int8_t)in.Byte());
                EventRecordAppend(&stream, EVENT_POST, posted.data(), (uint32_t)posted.size());
                break;
            }
            case 5: {
                const int32_t dims[2] = {in.Half(), in.Half()};
                EventRecordAppend(&stream, EVENT_SIZE, dims, 8);
                break;
            }
            case 6:
                InputRecord(&in, &stream);
                break;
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
