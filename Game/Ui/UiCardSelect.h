// UiCardSelect: the card-select carousel: a row of illustrated 3-D cards on a curved
// path, picked with the mouse or the direction keys.
//
// The control draws its own small scene in its viewport message: each card is a face
// quad with the page's material, a frame of four corner pieces shared by every card
// of every carousel, a label laid out in the control's text style, and, on the
// selected card, a glowing edge. Cards fly in one after another on creation and after
// a restart; the row scrolls when the selection nears an end or the pointer rests
// near a side. Out-of-range card indices from the owning page are reported and
// ignored; labels are coded texts decoded for the current language.
//
// Notifications to the parent (FrameMsgNotify: notifyData, notifyParam):
//   6 {hit by the pointer 1 or not 0, card index}  a card's highlight changed
//   7 {activate, card index}                        a card was selected (activate 1: a double click)
//   8 {card index, 0}                               a disabled card was clicked
#pragma once

#include <cstdint>

struct FrameMsgHdr;
typedef struct HGrMaterialTag* HGrMaterial;

// The creation record (FrameCreate's createParam), copied by the control.
struct UiCardSelectParams {
    float cardWidth; // world units
    float cardHeight;
    float depthEnds;       // path depth at both ends
    float depthMiddle;     // path depth at the middle
    float labelScale;      // the labels' pixel scale is divided by it
    uint32_t visibleCards; // card positions the path spans; at least 3
};
static_assert(sizeof(UiCardSelectParams) == 24);

// The control's messages (FrameSendMessage).
enum : uint32_t {
    UI_CARD_SELECT_MSG_ADD = 70,          // const UiCardSelectAdd*
    UI_CARD_SELECT_MSG_CLEAR = 71,        // -
    UI_CARD_SELECT_MSG_DISABLE = 72,      // card index (the record pointer's value)
    UI_CARD_SELECT_MSG_ENABLE = 73,       // card index
    UI_CARD_SELECT_MSG_GET_SELECTED = 74, // result: int32_t* selected index (-1: none)
    UI_CARD_SELECT_MSG_IS_ON_PATH = 75,   // card index; result: uint32_t* 1 on the path, else 0
    UI_CARD_SELECT_MSG_RESTART = 76,      // -
    UI_CARD_SELECT_MSG_SET_SELECTED = 77, // card index; no notification
    UI_CARD_SELECT_MSG_SET_MATERIAL = 78, // const UiCardSelectMaterial*
    UI_CARD_SELECT_MSG_SET_LABEL = 79,    // const UiCardSelectLabel*
};
// Notification ids.
enum : uint32_t {
    UI_CARD_SELECT_NOTIFY_HIGHLIGHT = 6,
    UI_CARD_SELECT_NOTIFY_SELECT = 7,
    UI_CARD_SELECT_NOTIFY_DISABLED_CLICK = 8,
};

struct UiCardSelectAdd {
    uint32_t enabled;
    HGrMaterial material; // the face's material; the control takes a reference of its own
    float uMin, vMin, uMax, vMax;
};
struct UiCardSelectMaterial {
    uint32_t index;
    HGrMaterial material;
};
constexpr uint32_t UI_CARD_SELECT_LABEL_VERTICAL = 0x1;
struct UiCardSelectLabel {
    uint32_t index;
    uint32_t flags;            // UI_CARD_SELECT_LABEL_VERTICAL
    uint32_t frame;            // the page's frame the text belongs to (kept, not used)
    const char16_t* codedText; // copied
};

// Content files the control plays and draws.
constexpr uint32_t UI_CARD_SELECT_GLOW_FILE = 164397;
constexpr uint32_t UI_CARD_SELECT_SOUND_HIGHLIGHT = 175324;
constexpr uint32_t UI_CARD_SELECT_SOUND_APPEAR = 175326;
constexpr uint32_t UI_CARD_SELECT_SOUND_SELECT = 175330;

// The control's frame procedure (give the frame UiCardSelectParams as its createParam).
int32_t UiCardSelectProc(const FrameMsgHdr* hdr, void* msg, void* result);

// Short forms of the messages.
void UiCardSelectAddCard(uint32_t frameId, bool enabled, HGrMaterial material, float uMin, float vMin, float uMax,
                         float vMax);
void UiCardSelectSetLabel(uint32_t frameId, uint32_t index, uint32_t flags, const char16_t* codedText);
int32_t UiCardSelectGetSelected(uint32_t frameId);
// Live card records of every carousel in the process.
unsigned UiCardSelectGetCardCount();
