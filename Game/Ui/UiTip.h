// UiTip: the game's tooltips: one markup text on the tip panel (UiCtlTipProc), made by
// the frame system when the pointer comes to a frame that FrameSetTooltip gave one of
// these classes. UiTipProc shows a fixed coded text; UiTipFactoryProc asks a factory for
// a content object that supplies the text, says which UI messages change it, and lives
// as long as the tooltip.
#pragma once

#include "Base/Rtl/Array.h"
#include "Engine/Frame/Frame.h"

#include <cstdint>

// What a factory tooltip shows, and when it must be built again.
class UiTipContent {
public:
    virtual ~UiTipContent() = default; // the tooltip deletes its content when it goes
    // The coded text to show; read at once, so it need live only until the next call.
    virtual const char16_t* GetCodedText() = 0;
    // Every message that reaches the tooltip passes here first; true when the text must
    // be built again.
    virtual bool FilterMessage(const FrameMsgHdr* hdr, void* msg, void* result) = 0;
    // The UI message ids the tooltip subscribes to: a new array (growth chunk 64) that the
    // caller frees, or null for none.
    virtual TArray<uint32_t>* GetMessageIds() = 0;
};

// The factory's create record starts with the factory, which is called with the record
// (the copy the frame system keeps when the tooltip was given a byte count).
typedef UiTipContent* (*UiTipFactory)(const void* record);
struct UiTipFactoryCreate {
    UiTipFactory factory;
};

// Styles of the tooltip frame (FrameSetTooltip's styles) that narrow or widen its text.
enum : uint32_t {
    UI_TIP_STYLE_NARROW = 0x1000, // at most 200 wide
    UI_TIP_STYLE_WIDE = 0x2000,   // at most 600 wide (else 400)
};

// createParam: the coded text.
int32_t UiTipProc(const FrameMsgHdr* hdr, void* msg, void* result);
// createParam: a record starting with a UiTipFactoryCreate.
int32_t UiTipFactoryProc(const FrameMsgHdr* hdr, void* msg, void* result);

// The widest the text is laid out for the tooltip frame's styles.
float UiTipWidthLimit(uint32_t styles);
