// CtlTextMlLocal: the markup text control's layout routine and value parsers, open to
// the module, its tests and its fuzz target. Everything here takes outside text (string
// files, servers) and never reads past its terminator, whatever the tags look like.
#pragma once

#include "Engine/Controls/CtlLocal.h"

namespace CtlTextMl {

// Tag ids; open tags carry TAG_OPEN, close tags TAG_CLOSE (which includes TAG_OPEN).
enum : uint32_t {
    TAG_BRX = 1,
    TAG_BR = 0,
    TAG_IMG = 2,
    TAG_P = 3,
    TAG_QUOTE = 4,
    TAG_A = 5,
    TAG_B = 6,
    TAG_C = 7,
    TAG_FONT = 8,
    TAG_INDENT = 9,
    TAG_LI = 10,
    TAG_U = 11,
    TAG_S = 12,
    TAG_NONE = 13,
    TAG_OPEN = 0x40000000,
    TAG_CLOSE = 0xC0000000,
};

// Parameter bits of TagParams::specified.
enum : uint32_t {
    PARAM_HALIGN = 1u << 0,
    PARAM_ART_SIZE = 1u << 1,
    PARAM_CONSUME_V = 1u << 2,
    PARAM_FILE_ID = 1u << 3,
    PARAM_COLOR = 1u << 4,
    PARAM_SIZE = 1u << 5,
    PARAM_HOVER_COLOR = 1u << 6,
    PARAM_TEXT_FLOW = 1u << 7,
    PARAM_VIEW_POS = 1u << 8,
    PARAM_VIEW_SIZE = 1u << 9,
    PARAM_VALUE = 1u << 10,
    PARAM_TEXT = 1u << 11,
};
enum : uint32_t { HALIGN_CENTER = 1, HALIGN_LEFT = 2, HALIGN_RIGHT = 3 };

struct TagParams {
    uint32_t specified;
    FrameVec2 artSize;
    uint32_t halign;
    uint32_t consumeV;
    uint32_t fileId;
    uint32_t textFlow;
    uint32_t color;
    FrameVec2 size;
    uint32_t hoverColor;
    FrameVec2 viewPos;
    FrameVec2 viewSize;
    uint32_t value;
    char16_t text[CTL_TEXTML_ANCHOR_CHARS];
};

// The anchor behind one anchor-text child (its user word leads to it).
struct AnchorParam {
    uint32_t anchorId;
    char16_t text[CTL_TEXTML_ANCHOR_CHARS]; // the anchor's "text=" value
};

// The tag at text (which starts at '<'): its id (TAG_NONE when unknown); *cursor moves
// past the name.
uint32_t TagFind(const char16_t** cursor);
// The value parsers: true on success; *cursor moves past what they read. checkSeparators
// asks for the digit-separator warning. context is the text the messages quote.
bool ConvertParamUnsigned(const char16_t** cursor, uint32_t* value, bool checkSeparators);
bool ConvertParamCoordinateFloat(const char16_t** cursor, FrameVec2* value);
// Reads the parameters from *cursor to the '>' or the terminator and returns that
// position; context (the tag's start) is quoted in the messages.
const char16_t* ConvertParamSeries(const char16_t* cursor, TagParams* params, const char16_t* context);

// Callbacks of the layout. pen: {x from the area's left edge, y offset of the line's
// upper edge (0 or below)}; count: in, the characters offered; out, those used.
typedef void (*SnippetProc)(const CtlTextMlStyle& style, const FrameRect& rect, float* pen, FrameRect* snippetBounds,
                            uint32_t* count, const char16_t* text, void* user);
typedef void (*ImageProc)(const CtlTextMlStyle& style, HGrMaterial material, FrameVec2 position, FrameVec2 size,
                          FrameVec2 artSize, FrameVec2 viewPos, FrameVec2 viewSize, void* user);

// Lays the text out in area (y upwards). bounds, when given, receives the union of
// everything placed (inverted when nothing was). imageProc null: images and bullets
// take no part.
void Markup(const CtlTextMlStyle& style, float fontHeight, const FrameRect& area, FrameRect* bounds,
            const char16_t* text, const HGrMaterial* images, uint32_t imageCount, ImageProc imageProc,
            SnippetProc snippetProc, void* user);

// The anchor colour's hover companion: red, green and blue raised by 30, capped.
uint32_t HoverColor(uint32_t color);

} // namespace CtlTextMl

// The shared bullet as CtlTextMlSetBulletImage left it (loaded: its material exists).
struct CtlTextMlBulletView {
    bool loaded;
    FrameVec2 artSize, viewPos, viewSize, offset;
};
CtlTextMlBulletView CtlTextMlGetBullet();
