// EvtOs: the platform's input as events of the interactive context, and the key and
// button state that the delivered events build.
//
// Two states are kept apart on purpose. The translation state (keys and buttons
// seen down, mouse-look buttons, last position, client size, gamepads) changes as
// records are turned into events, so that it can drop duplicates and fill in what
// the platform leaves out (key-ups on switching away, the down of Print Screen).
// The delivered state changes only as events are delivered, so a replay, which
// delivers recorded events without any platform input, ends in the same state.
// Everything runs on the interactive context's thread; no lock.
#include "Engine/Event/EvtLocal.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Os/Posix/OsInput.h"
#include "Base/Os/Posix/OsInputGamepad.h"
#include "Base/Rtl/Mem.h"

#include <limits>

namespace {

// Rounds up so a partly filled last word still gets storage: 33 keys would need (33 + 31) / 32 = 2
// words, 32 keys just 1.
constexpr unsigned KEY_WORDS = (KEYS + 31) / 32;
constexpr uint32_t MOVE_VALUE = 5; // the first word of a move event

struct PadState {
    bool connected;
    // The state last reported through events, which ComparePad uses as its baseline; it is not
    // necessarily what the device shows now.
    OsGamepadState state;
};

struct InputSide {
    uint32_t keys[KEY_WORDS];
    uint32_t modifiers;
    uint32_t buttons;
    // A subset of buttons: a button joins only while it is held and leaves when it goes up or the
    // capture is lost. Non-zero means mouse look is running.
    uint32_t lookButtons;
    // The position last sent. Mouse look leaves it alone, so it still holds the place where the
    // look began.
    float lastX, lastY;
    // Zero until the first size record; Normalise then yields 0 instead of dividing by zero.
    int32_t width, height;
    PadState pads[OS_INPUT_MAX_GAMEPADS];
};

struct DeliveredState {
    uint32_t keys[KEY_WORDS];
    float mouseX, mouseY;
    uint32_t buttonState;
    uint32_t modifiers;
    int32_t width, height;
    uint32_t imeValue;
    uint32_t imeFlags;
};

InputSide s_in;
DeliveredState s_asyncState;

// Key 37 is bit 5 of word 1. A key out of range reads as up, and the range test must come first
// because it guards the array access.
bool TestKey(const uint32_t* keys, unsigned key) {
    return key < KEYS && (keys[key / 32] >> (key % 32)) & 1;
}
void SetKey(uint32_t* keys, unsigned key, bool down) {
    if (key >= KEYS)
        return;
    if (down)
        keys[key / 32] |= 1u << (key % 32);
    else
        keys[key / 32] &= ~(1u << (key % 32));
}

// Keys 0 to OS_KEY_SHIFT are the modifiers, and the key code itself is the bit number; other keys
// give 0, so callers can apply the result without testing the key.
uint32_t ModifierBit(unsigned key) {
    return key <= OS_KEY_SHIFT ? 1u << key : 0;
}

void Append(EvtQueue* queue, unsigned id, uint32_t bytes, const void* data) {
    EvtQueueAppend(queue, id, bytes, data, 0, nullptr, true);
}

// Normalised position: x grows right, y grows up; 0 when the size is not known.
void Normalise(int32_t mx, int32_t my, float* x, float* y) {
    *x = s_in.width ? (float)mx / (float)s_in.width : 0.0f;
    *y = s_in.height ? 1.0f - (float)(my + 1) / (float)s_in.height : 0.0f;
}

// Takes buttons and modifiers from s_in at the moment of the call, so a caller must update
// s_in.buttons first: a down event then includes its own button and an up event does not.
void MouseEvent(EvtQueue* queue, unsigned id, uint32_t value, uint32_t flag, float x, float y) {
    EventMouse m = {value, flag, x, y, s_in.buttons, s_in.modifiers};
    Append(queue, id, sizeof(m), &m);
}

void KeyEvent(EvtQueue* queue, unsigned id, uint32_t key, uint32_t flags) {
    EventKey k = {key, flags, s_in.modifiers};
    Append(queue, id, sizeof(k), &k);
}

// The state changes before the event is built, so the down of a modifier key already carries its
// own bit. KeyUp mirrors this, and the up no longer carries it.
void KeyDown(EvtQueue* queue, uint32_t key, uint32_t flags) {
    SetKey(s_in.keys, key, true);
    s_in.modifiers |= ModifierBit(key);
    KeyEvent(queue, EVENT_KEY_DOWN, key, flags);
}

void KeyUp(EvtQueue* queue, uint32_t key, uint32_t flags) {
    SetKey(s_in.keys, key, false);
    s_in.modifiers &= ~ModifierBit(key);
    KeyEvent(queue, EVENT_KEY_UP, key, flags);
}

// Clears all look buttons at once. The payload 1 means ended; EvtOsBeginMouseLook sends 0 for
// began. Callers run this before queueing the button's up event, so a handler learns that the look
// is over first.
void EndMouseLook(EvtQueue* queue) {
    s_in.lookButtons = 0;
    OsInputEndMouseLook();
    uint32_t ended = 1;
    Append(queue, EVENT_MOUSE_LOOK, sizeof(ended), &ended);
}

// The input method's payload records: a fixed head of words, one of which gives the
// bytes that follow. The receiver copies and frees them.
uint32_t Word(const void* record, unsigned index) {
    // Copies the bytes instead of casting, so the record needs no alignment. The index counts
    // 32-bit words: index 7 reads bytes 28 to 31.
    uint32_t w;
    MemCopy(&w, (const uint8_t*)record + index * 4, 4);
    return w;
}

// The record's data field holds a pointer to a heap payload, or 0, in which case no event is made.
// From here on this function owns the payload and frees it whichever case is taken.
void ImePayloadEvent(EvtQueue* queue, unsigned id, const OsInputRecord* record) {
    const void* p = (const void*)record->data;
    if (!p)
        return;
    // The largest tail each record can carry (its fixed size less the head).
    constexpr uint32_t CANDIDATE_TAIL = 5152 - 32;
    // QueueHdr stores the size in 16 bits, so head and tail together must stay below 65536; this
    // leaves 65535 - 64 = 65471.
    constexpr uint32_t LIMIT = 0xFFFF - 64; // what one queued event can hold
    switch (record->kind) {
        case OS_INPUT_IME_CAND_CHANGE:
        case OS_INPUT_IME_CAND_OPEN: {
            // The last word of the 32-byte head gives the tail length. A longer tail is cut to
            // 5120 bytes, so the event is at most 5152 bytes.
            uint32_t tail = Word(p, 7);
            if (tail > CANDIDATE_TAIL)
                tail = CANDIDATE_TAIL;
            EvtQueueAppend(queue, id, 32, p, tail, (const uint8_t*)p + 32, true);
            break;
        }
        case OS_INPUT_IME_READING: {
            uint32_t tail = Word(p, 3);
            // Unlike the candidate tail, an oversized one is dropped whole, and the event then
            // carries just its 16-byte head.
            if (tail > LIMIT - 16)
                tail = 0;
            EvtQueueAppend(queue, id, 16, p, tail, (const uint8_t*)p + 16, true);
            break;
        }
        case OS_INPUT_IME_COMPOSITION: {
            // The payload has eight head words; the event gets a ninth, the byte count of the
            // tail. With words 6 and 7 at 10 and 6, head[8] is 16 and the event is 36 + 16 = 52
            // bytes. The tail is still read from offset 32, where the payload's own head ends.
            uint32_t head[9];
            MemCopy(head, p, 32);
            // Added in 64 bits, since two large 32-bit lengths could wrap to a small sum and pass
            // the limit test.
            uint64_t tail = (uint64_t)head[6] + head[7];
            head[8] = tail > LIMIT - 36 ? 0 : (uint32_t)tail;
            EvtQueueAppend(queue, id, sizeof(head), head, head[8], (const uint8_t*)p + 32, true);
            break;
        }
        default:
            break;
    }
    // Must stay after the switch: the appends above read from this block.
    MemFree((void*)record->data);
}

// Reports the difference between the stored state and now, then stores now. One axes event carries
// all six values if any of them changed; buttons get one event per changed bit, lowest first.
void ComparePad(EvtQueue* queue, unsigned pad, const OsGamepadState& now) {
    OsGamepadState& was = s_in.pads[pad].state;
    if (now.leftX != was.leftX || now.leftY != was.leftY || now.rightX != was.rightX || now.rightY != was.rightY ||
        now.leftTrigger != was.leftTrigger || now.rightTrigger != was.rightTrigger) {
        EventPadAxes axes = {pad, now.leftX, now.leftY, now.rightX, now.rightY, now.leftTrigger, now.rightTrigger};
        Append(queue, EVENT_PAD_AXES, sizeof(axes), &axes);
    }
    // XOR leaves just the bits that differ: from 0101 to 0110 it gives 0011, so bit 0 is sent as
    // an up and bit 1 as a down.
    uint32_t changed = now.buttons ^ was.buttons;
    for (uint32_t bit = 0; bit < 32; ++bit) {
        if (!(changed >> bit & 1))
            continue;
        EventPadButton button = {pad, bit};
        Append(queue, (now.buttons >> bit & 1) ? EVENT_PAD_BUTTON_DOWN : EVENT_PAD_BUTTON_UP, sizeof(button), &button);
    }
    was = now;
}

} // namespace

// One record can make no event, one or several, and the translation state moves along with it.
// Records must therefore be passed in the order they arrived.
void EvtOsTranslate(EvtQueue* queue, const OsInputRecord* record) {
    const OsInputRecord& r = *record;
    switch (r.kind) {
        case OS_INPUT_CHAR:
        case OS_INPUT_IME_CHAR: {
            // Keeps the low 16 bits, so a value of 0x10041 is sent as 0x41.
            EventChar c = {(uint32_t)r.value & 0xFFFF, r.flags, s_in.modifiers};
            Append(queue, r.kind == OS_INPUT_CHAR ? (unsigned)EVENT_CHAR : (unsigned)EVENT_IME_CHAR, sizeof(c), &c);
            break;
        }
        case OS_INPUT_PRIVATE_0:
            Append(queue, EVENT_PRIVATE_0, 0, nullptr);
            break;
        case OS_INPUT_PRIVATE_1:
            Append(queue, EVENT_PRIVATE_1, 0, nullptr);
            break;
        case OS_INPUT_IME_CAND_CHANGE:
            ImePayloadEvent(queue, EVENT_IME_CAND_CHANGE, record);
            break;
        case OS_INPUT_IME_CAND_OPEN:
            ImePayloadEvent(queue, EVENT_IME_CAND_OPEN, record);
            break;
        case OS_INPUT_IME_CAND_CLOSE:
            Append(queue, EVENT_IME_CAND_CLOSE, 0, nullptr);
            break;
        case OS_INPUT_IME_STATE:
        case OS_INPUT_IME_SELECTION: {
            EventImeValue v = {r.x, r.value, r.flags};
            if (r.kind == OS_INPUT_IME_STATE) {
                s_asyncState.imeValue = (uint32_t)r.value;
                s_asyncState.imeFlags = r.flags;
            }
            Append(queue, r.kind == OS_INPUT_IME_STATE ? EVENT_IME_STATE : EVENT_IME_SELECTION, sizeof(v), &v);
            break;
        }
        case OS_INPUT_IME_READING:
            ImePayloadEvent(queue, EVENT_IME_READING, record);
            break;
        case OS_INPUT_IME_READING_CLOSE:
            Append(queue, EVENT_IME_READING_CLOSE, 0, nullptr);
            break;
        case OS_INPUT_IME_COMPOSITION:
            ImePayloadEvent(queue, EVENT_IME_COMPOSITION, record);
            break;
        case OS_INPUT_KEY_DOWN:
            // Repeated downs of a held key are not filtered; they all become events, with the
            // record's flags passed on.
            KeyDown(queue, (uint32_t)r.value, r.flags);
            break;
        case OS_INPUT_KEY_UP: {
            uint32_t key = (uint32_t)r.value;
            // An up without a known down is dropped. This also swallows a late up for a key that
            // the deactivation below has already released.
            if (!TestKey(s_in.keys, key)) {
                if (key != OS_KEY_PRINT_SCREEN)
                    break;
                KeyDown(queue, key, 0); // Print Screen sends only its up message
            }
            KeyUp(queue, key, r.flags);
            break;
        }
        case OS_INPUT_KILL_FOCUS:
            Append(queue, EVENT_FOCUS_LOST, 0, nullptr);
            break;
        case OS_INPUT_WINDOW_ACTIVATE:
            // Only deactivation acts. Keys are released in ascending order, so the modifiers,
            // which have the lowest codes, go first and the ups of the other keys carry no
            // modifier bits.
            if (r.value == 0) {
                // The keys still held will send their up messages to another window.
                for (unsigned key = 0; key < KEYS; ++key)
                    if (TestKey(s_in.keys, key))
                        KeyUp(queue, key, 0);
                for (uint32_t& word : s_in.keys)
                    word = 0;
                s_in.modifiers = 0;
            }
            break;
        case OS_INPUT_MOUSE_DOWN: {
            // The range tests come first because shifting by a negative or too large count is
            // undefined. A down for a button already held is dropped.
            if (r.value < 0 || r.value >= (int32_t)BUTTONS || (s_in.buttons >> r.value & 1))
                break;
            s_in.buttons |= 1u << r.value;
            float x, y;
            if (s_in.lookButtons) {
                // There is no pointer position during mouse look, so x is sent as infinity. lastX
                // and lastY are left as they were for the up events that follow.
                x = std::numeric_limits<float>::infinity();
                y = s_in.lastY;
            } else {
                Normalise(r.x, r.y, &x, &y);
                s_in.lastX = x;
                s_in.lastY = y;
            }
            MouseEvent(queue, EVENT_MOUSE_DOWN, (uint32_t)r.value, r.flags & 1, x, y);
            break;
        }
        case OS_INPUT_MOUSE_LEAVE:
            Append(queue, EVENT_MOUSE_LEAVE, 0, nullptr);
            break;
        case OS_INPUT_MOUSE_MOVE: {
            if (s_in.lookButtons) {
                // During mouse look r.x and r.y are taken as movement, so there is no offset from
                // the window's edge and only the sign of y is turned. In an 800 by 600 window, a
                // movement of (8, 6) gives (0.01, -0.01).
                float x = s_in.width ? (float)r.x / (float)s_in.width : 0.0f;
                float y = s_in.height ? -(float)r.y / (float)s_in.height : 0.0f;
                MouseEvent(queue, EVENT_MOUSE_LOOK_MOVE, MOVE_VALUE, 0, x, y);
                break;
            }
            float x, y;
            // In an 800 by 600 window, pixel (400, 299) gives x = 0.5 and y = 1 - 300 / 600 = 0.5;
            // the bottom row, 599, gives exactly 0.
            Normalise(r.x, r.y, &x, &y);
            // Exact comparison works because the same pixel and window size give the same floats.
            // Button and wheel events store their position too, so a move to the same place after
            // them is dropped as well.
            if (x == s_in.lastX && y == s_in.lastY)
                break;
            s_in.lastX = x;
            s_in.lastY = y;
            MouseEvent(queue, EVENT_MOUSE_MOVE, MOVE_VALUE, 0, x, y);
            break;
        }
        case OS_INPUT_MOUSE_UP: {
            if (r.value < 0 || r.value >= (int32_t)BUTTONS || !(s_in.buttons >> r.value & 1))
                break;
            uint32_t bit = 1u << r.value;
            // Releasing a look button keeps the position from before the look. The look ends with
            // its last button: with buttons 0 and 1 looking, releasing 0 leaves it running.
            if (s_in.lookButtons & bit) {
                s_in.lookButtons &= ~bit;
                if (!s_in.lookButtons)
                    EndMouseLook(queue);
            } else {
                Normalise(r.x, r.y, &s_in.lastX, &s_in.lastY);
            }
            s_in.buttons &= ~bit;
            MouseEvent(queue, EVENT_MOUSE_UP, (uint32_t)r.value, 0, s_in.lastX, s_in.lastY);
            break;
        }
        case OS_INPUT_CAPTURE_LOST:
            if (s_in.lookButtons)
                EndMouseLook(queue);
            // Releases what is held, one button at a time. With buttons 0 and 2 down, the first up
            // still reports button 2 as held and the second reports none.
            for (unsigned button = 0; button < BUTTONS; ++button) {
                if (!(s_in.buttons >> button & 1))
                    continue;
                s_in.buttons &= ~(1u << button);
                MouseEvent(queue, EVENT_MOUSE_UP, button, 0, s_in.lastX, s_in.lastY);
            }
            break;
        case OS_INPUT_MOUSE_WHEEL: {
            if (s_in.lookButtons)
                break;
            Normalise(r.x, r.y, &s_in.lastX, &s_in.lastY);
            // The cast keeps the sign bits, so -120 travels as 0xFFFFFF88 and a receiver has to
            // convert the value back to a signed integer.
            MouseEvent(queue, EVENT_MOUSE_WHEEL, (uint32_t)r.value, 0, s_in.lastX, s_in.lastY);
            break;
        }
        case OS_INPUT_WINDOW_MOVE: {
            int32_t pos[2] = {r.x, r.y};
            Append(queue, EVENT_WINDOW_MOVE, sizeof(pos), pos);
            break;
        }
        case OS_INPUT_APP_ACTIVATE: {
            uint32_t active = r.value ? 1 : 0;
            Append(queue, EVENT_ACTIVATE, sizeof(active), &active);
            break;
        }
        case OS_INPUT_SET_FOCUS:
            Append(queue, EVENT_FOCUS_GAINED, 0, nullptr);
            break;
        case OS_INPUT_SIZE: {
            // Positions in the records that follow are scaled by the new size at once, while
            // EventOsGetClientSize changes only when the event is delivered.
            s_in.width = r.x;
            s_in.height = r.y;
            int32_t size[2] = {r.x, r.y};
            Append(queue, EVENT_SIZE, sizeof(size), size);
            break;
        }
        default:
            break; // device changes and timers make no event
    }
}

void EvtOsPollGamepads(EvtQueue* queue) {
    for (unsigned pad = 0; pad < OS_INPUT_MAX_GAMEPADS; ++pad) {
        OsGamepadState now = {};
        PadState& known = s_in.pads[pad];
        if (OsInputGamepadGetState(pad, &now)) {
            if (!known.connected) {
                // Starting from a neutral state makes ComparePad report whatever is already held
                // or tilted, right after the connected event.
                known.state = OsGamepadState{};
                uint32_t index = pad;
                Append(queue, EVENT_PAD_CONNECTED, sizeof(index), &index);
                known.connected = true;
            }
            ComparePad(queue, pad, now);
        } else {
            // Comparing with a neutral state sends the ups and the centred axes before the
            // disconnected event, so nothing stays held. For a slot already neutral it makes no
            // event.
            ComparePad(queue, pad, OsGamepadState{});
            if (known.connected) {
                uint32_t index = pad;
                Append(queue, EVENT_PAD_DISCONNECTED, sizeof(index), &index);
                known.connected = false;
            }
        }
    }
}

void EvtOsPump(EventContext* context) {
    int quit = 0;
    // The loop body is empty because the call itself does the work. It stops at the quit message,
    // but input records already waiting are still translated below.
    while (!quit && OsInputPumpMessage(&quit)) {
    }
    OsInputRecord record;
    while (OsInputGetInput(&record))
        EvtOsTranslate(&context->input, &record);
    EvtOsPollGamepads(&context->input);
    // Appended last, so that the input gathered in this pump comes before the end event.
    if (quit)
        Append(&context->input, EVENT_END, 0, nullptr);
}

// Builds the delivered state from event payloads alone, which is what lets a replay reach it
// without platform input. A payload shorter than its structure is ignored, and the rest are copied
// out, so data needs no alignment.
void EvtOsTrack(unsigned id, uint32_t bytes, const void* data) {
    switch (id) {
        case EVENT_KEY_DOWN:
        case EVENT_KEY_UP: {
            EventKey k;
            if (bytes < sizeof(k))
                return;
            MemCopy(&k, data, sizeof(k));
            SetKey(s_asyncState.keys, k.key, id == EVENT_KEY_DOWN);
            // Taken from the event as it was when queued, not worked out again from the keys.
            s_asyncState.modifiers = k.modifiers;
            break;
        }
        case EVENT_MOUSE_DOWN:
        case EVENT_MOUSE_MOVE:
        case EVENT_MOUSE_UP:
        // EVENT_MOUSE_LOOK_MOVE is left out on purpose of its payload: its x and y are movement
        // and would overwrite the position.
        case EVENT_MOUSE_WHEEL: {
            EventMouse m;
            if (bytes < sizeof(m))
                return;
            MemCopy(&m, data, sizeof(m));
            s_asyncState.mouseX = m.x;
            s_asyncState.mouseY = m.y;
            s_asyncState.buttonState = m.buttons;
            break;
        }
        case EVENT_SIZE: {
            int32_t size[2];
            if (bytes < sizeof(size))
                return;
            MemCopy(size, data, sizeof(size));
            s_asyncState.width = size[0];
            s_asyncState.height = size[1];
            break;
        }
        default:
            break;
    }
}

void EvtOsResetForTests() {
    s_in = InputSide{};
    s_asyncState = DeliveredState{};
}

bool EventOsIsKeyDown(unsigned key) {
    ASSERTMSG(key < KEYS, "key < KEYS");
    return TestKey(s_asyncState.keys, key);
}

bool EventOsIsKeyToggled(unsigned key) {
    ASSERTMSG(key < KEYS, "key < KEYS");
    if (key >= KEYS)
        return false;
    // The toggle state is not kept in the delivered state; the platform is asked at the time of
    // the call.
    return OsInputIsKeyToggled(key);
}

bool EventOsIsButtonDown(unsigned button) {
    ASSERTMSG(button < BUTTONS, "button < BUTTONS");
    return button < BUTTONS && (s_asyncState.buttonState >> button & 1);
}

// Gives 0 by 0 until the first EVENT_SIZE has been delivered.
void EventOsGetClientSize(EventOsSize* size) {
    size->width = s_asyncState.width;
    size->height = s_asyncState.height;
}

void EventOsGetMousePos(float* x, float* y) {
    *x = s_asyncState.mouseX;
    *y = s_asyncState.mouseY;
}

uint32_t EventOsGetModifiers() {
    return s_asyncState.modifiers;
}

uint32_t EventOsGetImeValue() {
    return s_asyncState.imeValue;
}

uint32_t EventOsGetImeFlags() {
    return s_asyncState.imeFlags;
}

// Queues no event; the values hold until the next OS_INPUT_IME_STATE record replaces them.
void EventOsSetImeState(uint32_t value, uint32_t flags) {
    s_asyncState.imeValue = value;
    s_asyncState.imeFlags = flags;
}

void EventBeginMouseLook(unsigned button) {
    EvtOsBeginMouseLook(EventContextGetActive(), button);
}

void EvtOsBeginMouseLook(EventContext* context, unsigned button) {
    // In a replay the look events come from the record, so the live window is left alone.
    if (!context || (context->flags & EVENT_FLAG_PLAYBACK))
        return;
    ASSERTMSG(s_asyncState.buttonState, "s_asyncState.buttonState");
    // Checks the translation state, not the delivered one: the up may already have been translated
    // while its down is just being handled. A look begun then would have no button left to end it.
    if (button >= BUTTONS || !(s_in.buttons >> button & 1))
        return;
    if (!OsInputBeginMouseLook())
        return;
    // Set only once the platform has agreed, since from here on EvtOsTranslate reads moves as
    // movement and drops the wheel.
    s_in.lookButtons |= 1u << button;
    uint32_t began = 0;
    Append(&context->input, EVENT_MOUSE_LOOK, sizeof(began), &began);
}

void EventReleaseButtonCapture(unsigned button) {
    EvtOsReleaseButtonCapture(EventContextGetActive(), button);
}

void EvtOsReleaseButtonCapture(EventContext* context, unsigned /*button*/) {
    // A replay delivers the releases its record holds; the live window's capture is
    // not its own to give up.
    if (!context || (context->flags & EVENT_FLAG_PLAYBACK))
        return;
    ASSERTMSG(s_asyncState.buttonState, "s_asyncState.buttonState");
    if (!s_asyncState.buttonState)
        return;
    // The capture belongs to the window, not to one button: every button still down
    // ends with its release event in the next pump.
    OsInputReleaseCapture();
}
