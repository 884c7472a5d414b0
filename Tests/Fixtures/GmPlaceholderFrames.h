// GmPlaceholderFrames: stand-ins for the game view's heads-up windows that later modules
// build (skill bar, chat, compass, clock and the rest): one frame class that records,
// per child, the name it was asked for, its code, styles, as much of its create record
// as the test asks for and the application messages it received (with each record's
// first word).
//
// A placeholder of a heads-up window (a directly mapped code from 2 up) draws where the
// view places it: a dark, half-transparent box framed in a colour of its code, with the
// code in seven-segment digits of that colour in its top left corner, so that a picture
// shows which window stands where. The view places its windows by the form "GmView" (the
// window preferences' defaults leave them to it); a test without that form sees boxes of
// no size, which draw nothing. Code 1 (the cinematic effects, laid over the whole view)
// and the codes of agents' texts and marks draw nothing, as their windows show nothing
// outside their moments.
#pragma once

#include "Base/Rtl/Handle.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Gr/Gr.h"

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

    // The box's look: stroke of the digits and their inset, in interface units.
    static constexpr float kStroke = 8, kInset = 6, kEdge = 4;
    static constexpr uint32_t kFill = 0x80101820;
    static uint32_t ColourOf(int32_t code) {
        static const uint32_t s_colours[] = {0xFFFFD040, 0xFF40E0FF, 0xFFFF60C0, 0xFF80FF60,
                                             0xFFFFFFFF, 0xFFFF8040, 0xFFA080FF, 0xFF40FFB0};
        return s_colours[(uint32_t)code % (sizeof(s_colours) / sizeof(s_colours[0]))];
    }
    static bool Draws(int32_t code) { return code >= 2 && code < 134; }
    // A quad of one colour in a layer of the frame's content (the box in layer 0, its
    // frame and digits above it in layer 1).
    static void Quad(uint32_t frame, float left, float bottom, float right, float top, HGrMaterial material,
                     uint32_t layer = 1) {
        const float rect[4] = {left, bottom, right, top};
        FrameSetContentMaterial(frame, rect, material, FrameVec2{1, 1}, FrameVec2{0, 0}, layer, nullptr);
    }
    // One digit of three strokes by five, its top left corner at (x, top).
    static void Digit(uint32_t frame, unsigned digit, float x, float top, HGrMaterial material) {
        // Segments a (top), b (upper right), c (lower right), d (bottom), e (lower left),
        // f (upper left), g (middle), as bits 0 to 6.
        static const uint8_t s_segments[10] = {0x3F, 0x06, 0x5B, 0x4F, 0x66, 0x6D, 0x7D, 0x07, 0x7F, 0x6F};
        const uint8_t on = s_segments[digit % 10];
        const float s = kStroke, bottom = top - 5 * s, middle = bottom + 2 * s;
        if (on & 0x01)
            Quad(frame, x, top - s, x + 3 * s, top, material);
        if (on & 0x02)
            Quad(frame, x + 2 * s, middle, x + 3 * s, top, material);
        if (on & 0x04)
            Quad(frame, x + 2 * s, bottom, x + 3 * s, middle + s, material);
        if (on & 0x08)
            Quad(frame, x, bottom, x + 3 * s, bottom + s, material);
        if (on & 0x10)
            Quad(frame, x, bottom, x + s, middle + s, material);
        if (on & 0x20)
            Quad(frame, x, middle, x + s, top, material);
        if (on & 0x40)
            Quad(frame, x, middle, x + 3 * s, middle + s, material);
    }
    static void Paint(uint32_t frame, const FrameMsgPaint* paint) {
        const int32_t code = FrameGetCode(frame);
        const FrameRect& r = paint->frameRect;
        if (!Draws(code) || r.right <= r.left || r.top <= r.bottom)
            return;
        if (paint->layers & 1) {
            if (HGrMaterial fill = GrBuildSolidMaterial(kFill, 0x3E0, 0)) {
                Quad(frame, r.left, r.bottom, r.right, r.top, fill, 0);
                HandleClose(fill);
            }
        }
        if (!(paint->layers & 2))
            return;
        const uint32_t colour = ColourOf(code);
        // The outline's right and bottom lines a pixel inside the box, where they are drawn.
        const FrameRect edge = {r.left, r.bottom + kEdge, r.right - kEdge, r.top};
        FrameSetContentOutline(FrameContentOutline{frame, edge, colour, 0xFFFFFFFF, 1, nullptr});
        HGrMaterial ink = GrBuildSolidMaterial(colour, 0x3E0, 0);
        if (!ink)
            return;
        const std::string digits = std::to_string(code);
        float x = r.left + kInset;
        for (char c : digits) {
            if (x + 3 * kStroke > r.right || r.top - kInset - 5 * kStroke < r.bottom)
                break; // the box is too small for the rest
            Digit(frame, (unsigned)(c - '0'), x, r.top - kInset, ink);
            x += 4 * kStroke;
        }
        HandleClose(ink);
    }

    static int32_t Proc(const FrameMsgHdr* hdr, void* msg, void* result) {
        if (!hdr->frameId)
            return 0;
        if (hdr->msgId == FRAME_MSG_PAINT && msg)
            Paint(hdr->frameId, (const FrameMsgPaint*)msg);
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
