// UiCtlEditBox: the hook every game edit box carries (UiCtlEditProc and
// UiCtlEditAutoCompleteProc attach it with FrameSubclass when they are created). It gives
// the edit box its field, caret, selection and input-method indicator, and names the game's
// skins of the input method's candidate and reading windows.
//
// The indicator's image comes from the platform's input-method language and conversion
// state; a state beyond the indicator images draws none (logged once per value) rather
// than reading past the image list.
#pragma once

#include "Engine/Frame/Frame.h"

#include <cstdint>

// Archive files of the hook's art.
enum : uint32_t {
    UI_EDIT_ART_FIELD = 134716,       // no focus, or read-only (32 x 16, sliced)
    UI_EDIT_ART_FIELD_FOCUS = 134717, // focused and accepting input
    UI_EDIT_ART_IME = 8959,           // 128 x 128: 24 images of 17 x 17
    UI_IME_PAGE_ART_PUSHED = 134698,  // 32 x 32, sliced
    UI_IME_PAGE_ART_HOVER = 134696,
    UI_IME_PAGE_ART_CHECK = 157942, // 64 x 64; the check is the 32 x 32 part at (32, 0)
};
constexpr uint32_t UI_EDIT_IME_IMAGES = 24;
constexpr uint32_t UI_EDIT_IME_NONE = 0xFFFFFFFF;

int32_t UiCtlEditBoxProc(const FrameMsgHdr* hdr, void* msg, void* result);
// The candidate window (base CtlImeCandProc) and its parts, and the reading window (base
// CtlImeReadingProc), both on the border panel.
int32_t UiCtlImeCandProc(const FrameMsgHdr* hdr, void* msg, void* result);
int32_t UiCtlImeReadingProc(const FrameMsgHdr* hdr, void* msg, void* result);
int32_t UiCtlImePageBtnProc(const FrameMsgHdr* hdr, void* msg, void* result);
int32_t UiCtlImeCandSlotProc(const FrameMsgHdr* hdr, void* msg, void* result);
int32_t UiCtlImeCandTextProc(const FrameMsgHdr* hdr, void* msg, void* result);

// ---- the rules the hook draws by ----
// The field art for the focus and read-only state.
uint32_t UiCtlEditFieldArt(bool focused, bool readOnly);
// The indicator image for an input-method language and conversion state; UI_EDIT_IME_NONE
// when none is drawn (languages 0 and 5, or an index past the images).
uint32_t UiCtlEditImeIndex(uint32_t imeLanguage, uint32_t conversion);
// The page buttons' border, moved while pushed.
FrameRect UiCtlImePageBtnBorder(bool pushed);
// The page buttons' background art (0: none).
uint32_t UiCtlImePageBtnArt(bool pushed, bool hovered);
