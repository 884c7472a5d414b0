// FrNonclient: what lies outside a frame's client rectangle: the title and the hotkey
// label (decoded from coded strings), the close element, the resize handles and the
// move bar.
//
// The mouse part tells this part which frame's nonclient area is under the pointer and
// hands it the presses, moves and releases with the element hit. The part keeps the
// element the left button went down on (the click element) and the one the pointer is
// over (the track element) and tells the frame of every change (message 41), so the
// frame can draw its nonclient elements from its paint message. Dragging the move bar
// moves the frame once the pointer went more than 4 units; dragging a handle resizes
// it by the layout's rule; releasing the close element over itself closes the frame.
//
// Guarantees: a title or hotkey set again before the older decode finished shows only
// the newer text; decodes never reach a destroyed frame; the decodes are this part's
// own, so a control's own decodes of its text never collide with them.
#include "Engine/Frame/FrLocal.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/Str.h"
#include "Engine/Event/Event.h"
#include "Engine/Text/Text.h"

#include <algorithm>
#include <vector>

namespace {

enum : uint32_t {
    ELEMENT_NONE = 0,
    ELEMENT_CLOSE = 2,
    ELEMENT_SIZE_FIRST = 4,
    ELEMENT_SIZE_LAST = 11,
    ELEMENT_MOVE = 12,
};
enum : uint32_t {
    SLOT_TITLE = 0,
    SLOT_HOTKEY = 1,
};
constexpr float MOVE_DEAD_ZONE_SQ = 16.0f;

// The system cursor of each element.
uint32_t ElementCursor(uint32_t element) {
    switch (element) {
        case 4:
        case 6:
            return 5;
        case 5:
        case 7:
            return 4;
        case 8:
        case 10:
            return 3;
        case 9:
        case 11:
            return 2;
        default:
            return 0;
    }
}

// Each text holds the coded string with its terminator, then, once decoded, the
// decoded text with its terminator.
struct TextRecord {
    uint32_t frameId;
    std::vector<char16_t> hotkey;
    std::vector<char16_t> title;
};
std::vector<TextRecord> s_texts; // sorted by frame id

Frame* s_focus; // the frame whose nonclient area is under the pointer
uint32_t s_click;
uint32_t s_track;
FrameVec2 s_pressPoint;
FrameVec2 s_pressPos;     // the frame's bottom-left corner in its parent at the press
FrameVec2 s_pressSize;    // its frame rectangle's size at the press
FrameVec2 s_pressTopLeft; // its left edge from the parent's left, its top edge down from the parent's top
bool s_moving;
int32_t s_savedCursor = -1; // the current system cursor before the elements changed it

std::vector<TextRecord>::iterator Find(uint32_t frameId) {
    return std::lower_bound(s_texts.begin(), s_texts.end(), frameId,
                            [](const TextRecord& r, uint32_t id) { return r.frameId < id; });
}

TextRecord* Lookup(uint32_t frameId) {
    auto it = Find(frameId);
    return it != s_texts.end() && it->frameId == frameId ? &*it : nullptr;
}

TextRecord* LookupOrAdd(uint32_t frameId) {
    auto it = Find(frameId);
    if (it == s_texts.end() || it->frameId != frameId)
        it = s_texts.insert(it, TextRecord{frameId, {}, {}});
    return &*it;
}

std::vector<char16_t>& TextOf(TextRecord* record, uint32_t slot) {
    return slot == SLOT_TITLE ? record->title : record->hotkey;
}

uintptr_t DecodeParam(uint32_t frameId, uint32_t slot) {
    return (uintptr_t)frameId | (uintptr_t)slot << 32;
}

void OnDecoded(uintptr_t param, const char16_t* text);

void Cancel(uint32_t frameId, uint32_t slot) {
    TextCancelDecode(OnDecoded, DecodeParam(frameId, slot));
}

// The coded string's length with its terminator (coded strings hold zero words of
// their own; the array starts with one the program made).
size_t CodedLength(const std::vector<char16_t>& text) {
    return text.empty() ? 0 : std::min((size_t)TextCodedLen(text.data()) + 1, text.size());
}

void StartDecode(uint32_t frameId, uint32_t slot) {
    TextRecord* record = Lookup(frameId);
    if (!record)
        return;
    std::vector<char16_t>& text = TextOf(record, slot);
    if (text.empty())
        return;
    // The request keeps its own copy; the array may move before it completes.
    const std::vector<char16_t> coded(text.begin(), text.begin() + CodedLength(text));
    TextDecodeAsync(coded.data(), OnDecoded, DecodeParam(frameId, slot));
}

void OnDecoded(uintptr_t param, const char16_t* text) {
    const uint32_t frameId = (uint32_t)(param & 0xFFFFFFFF);
    const uint32_t slot = (uint32_t)(param >> 32);
    TextRecord* record = Lookup(frameId);
    if (!record || !Frame::Validate(frameId))
        return;
    std::vector<char16_t>& array = TextOf(record, slot);
    array.resize(CodedLength(array));
    if (!text)
        text = u"";
    array.insert(array.end(), text, text + StrLen(text) + 1);
    FrameInvalidateContent(frameId);
}

void SetText(uint32_t frameId, const char16_t* coded, uint32_t slot, const char* argName) {
    ASSERTMSG(coded, argName);
    if (!coded || !FrameRequire(frameId))
        return;
    Cancel(frameId, slot);
    std::vector<char16_t>& array = TextOf(LookupOrAdd(frameId), slot);
    array.assign(coded, coded + TextCodedLen(coded) + 1);
    StartDecode(frameId, slot);
}

const char16_t* GetText(uint32_t frameId, uint32_t slot) {
    if (!FrameRequire(frameId))
        return u"";
    TextRecord* record = Lookup(frameId);
    if (!record)
        return u"";
    const std::vector<char16_t>& array = TextOf(record, slot);
    const size_t coded = CodedLength(array);
    return coded < array.size() ? array.data() + coded : u"";
}

// ---- elements --------------------------------------------------------------------------------------

uint32_t ElementBit(uint32_t element) {
    return element && element < 32 ? 1u << element : 0;
}

void SetElements(uint32_t click, uint32_t track, uint32_t modifiers, uint32_t flag = 0) {
    if (click == s_click && track == s_track)
        return;
    uint32_t mask = 0;
    if (click != s_click)
        mask |= ElementBit(click) | ElementBit(s_click);
    if (track != s_track)
        mask |= ElementBit(track) | ElementBit(s_track);
    s_click = click;
    s_track = track;
    if (Frame* frame = s_focus) {
        FrameMsgNonclient msg = {click, track, mask, modifiers, flag};
        FrameDispatch(frame, FRAME_MSG_NONCLIENT, &msg, nullptr);
    }
}

// The element's cursor becomes the current system cursor; the one the game chose comes
// back when the pointer leaves the nonclient area.
void FollowCursor(uint32_t element) {
    if (s_savedCursor < 0)
        s_savedCursor = (int32_t)FrameGetSystemCursor();
    FrameSelectSystemCursor(ElementCursor(element));
}

FrameVec2 EventPoint(const EventMouse& event) {
    const FrameVec2 dims = FrameGetScreenDims();
    return FrameVec2{std::clamp(event.x, 0.0f, 1.0f) * dims.x, std::clamp(event.y, 0.0f, 1.0f) * dims.y};
}

} // namespace

// ---- the part ---------------------------------------------------------------------------------------

void FrNonclientPart::Destroy() {
    Frame* frame = Owner();
    ASSERTMSG(frame != s_focus, "this != s_focus");
    if (frame == s_focus) {
        s_focus = nullptr;
        s_click = s_track = ELEMENT_NONE;
    }
    const uint32_t id = frame->msg.m_id;
    auto it = Find(id);
    if (it == s_texts.end() || it->frameId != id)
        return;
    Cancel(id, SLOT_TITLE);
    Cancel(id, SLOT_HOTKEY);
    s_texts.erase(it);
}

// ---- the mouse part's calls --------------------------------------------------------------------------

void FrameNonclientEnter(Frame* frame) {
    if (s_focus == frame)
        return;
    if (s_focus)
        FrameNonclientLeave(s_focus);
    s_focus = frame;
    s_click = s_track = ELEMENT_NONE;
    s_moving = false;
}

void FrameNonclientLeave(Frame* frame) {
    if (!frame || frame != s_focus)
        return;
    SetElements(ELEMENT_NONE, ELEMENT_NONE, 0);
    s_focus = nullptr;
    s_moving = false;
    if (s_savedCursor >= 0)
        FrameSelectSystemCursor((uint32_t)s_savedCursor);
    s_savedCursor = -1;
}

void FrameNonclientPress(Frame* frame, const EventMouse& event, uint32_t element) {
    if (frame != s_focus || event.value != 0 || event.buttons != 1)
        return;
    s_pressPoint = EventPoint(event);
    FrameVec2 pos = {0, 0}, dims = {0, 0}, parentDims = {0, 0};
    FrameGetRectInfo(frame->msg.m_id, &pos, &dims, &parentDims, nullptr);
    s_pressPos = pos;
    s_pressSize = dims;
    s_pressTopLeft = FrameVec2{pos.x, parentDims.y - (pos.y + dims.y)};
    s_moving = false;
    FollowCursor(element);
    SetElements(element, element, event.modifiers, event.flag & 1);
}

void FrameNonclientMove(Frame* frame, const EventMouse& event, uint32_t element) {
    if (!frame || frame != s_focus)
        return;
    const FrameVec2 point = EventPoint(event);
    const FrameVec2 delta = {point.x - s_pressPoint.x, point.y - s_pressPoint.y};
    const uint32_t id = frame->msg.m_id;
    if (s_click >= ELEMENT_SIZE_FIRST && s_click <= ELEMENT_SIZE_LAST) {
        FrameNonclientResize(frame, s_click, delta, s_pressSize, s_pressTopLeft);
        return;
    }
    if (s_click == ELEMENT_MOVE) {
        if (!s_moving) {
            if (delta.x * delta.x + delta.y * delta.y <= MOVE_DEAD_ZONE_SQ)
                return;
            s_moving = true;
            FrameStateChange(frame, FRAME_STATE_NC_MOVING, 0, 0);
            if (!Frame::Validate(id))
                return;
            FrameDispatch(frame, FRAME_MSG_NC_MOVE_BEGIN, nullptr, nullptr);
            if (!Frame::Validate(id) || s_focus != frame)
                return;
        }
        FrameSetPos(id, FrameVec2{s_pressPos.x + delta.x, s_pressPos.y + delta.y});
        return;
    }
    if (s_click == ELEMENT_NONE || s_click == ELEMENT_CLOSE) {
        FollowCursor(element);
        SetElements(s_click, element, event.modifiers);
    }
}

void FrameNonclientRelease(Frame* frame, const EventMouse& event, uint32_t element) {
    if (!frame || frame != s_focus || event.value != 0)
        return;
    const uint32_t id = frame->msg.m_id;
    const uint32_t click = s_click;
    if (click == ELEMENT_CLOSE && element == ELEMENT_CLOSE) {
        SetElements(ELEMENT_NONE, element, event.modifiers);
        FrameCloseInternal(frame);
        return;
    }
    if (click == ELEMENT_MOVE && s_moving) {
        s_moving = false;
        FrameStateChange(frame, 0, FRAME_STATE_NC_MOVING, 0);
        if (Frame::Validate(id))
            FrameDispatch(frame, FRAME_MSG_NC_MOVE_END, nullptr, nullptr);
    } else if (click >= ELEMENT_SIZE_FIRST && click <= ELEMENT_SIZE_LAST && frame->state.Test(FRAME_STATE_NC_SIZING)) {
        FrameStateChange(frame, 0, FRAME_STATE_NC_SIZING, 0);
        if (Frame::Validate(id))
            FrameDispatch(frame, FRAME_MSG_NC_SIZE_END, nullptr, nullptr);
    }
    if (!Frame::Validate(id) || s_focus != frame)
        return;
    FollowCursor(element);
    SetElements(ELEMENT_NONE, element, event.modifiers);
}

void FrameNonclientElements(const Frame* frame, uint32_t* clickElement, uint32_t* trackElement) {
    ASSERTMSG(clickElement, "clickElement");
    ASSERTMSG(trackElement, "trackElement");
    if (!clickElement || !trackElement)
        return;
    const bool focus = frame && frame == s_focus;
    *clickElement = focus ? s_click : ELEMENT_NONE;
    *trackElement = focus ? s_track : ELEMENT_NONE;
}

void FrameNonclientRetitle() {
    for (TextRecord& record : s_texts) {
        if (record.title.empty())
            continue;
        Cancel(record.frameId, SLOT_TITLE);
        record.title.resize(CodedLength(record.title));
    }
    // Decodes may complete at once and must find the array as it now stands.
    std::vector<uint32_t> ids;
    for (const TextRecord& record : s_texts)
        if (!record.title.empty())
            ids.push_back(record.frameId);
    for (uint32_t id : ids)
        StartDecode(id, SLOT_TITLE);
}

// ---- interface ---------------------------------------------------------------------------------------

void FrameSetTitle(uint32_t frameId, const char16_t* encodedTitle) {
    SetText(frameId, encodedTitle, SLOT_TITLE, "encodedTitle");
}

void FrameSetHotkey(uint32_t frameId, const char16_t* encodedHotkey) {
    SetText(frameId, encodedHotkey, SLOT_HOTKEY, "encodedHotkey");
}

const char16_t* FrameGetTitle(uint32_t frameId) {
    return GetText(frameId, SLOT_TITLE);
}

const char16_t* FrameGetHotkey(uint32_t frameId) {
    return GetText(frameId, SLOT_HOTKEY);
}
