// DownloadCtl: the download dialogs' control kinds and how each draws itself into
// the window's 24-bit pixels (blue, green, red; rows top-down).
//
// Images are the program's artwork: expanded once, when the control is made, into
// DXT1 blocks and decoded block by block while drawing; a record whose data does not
// expand to its stated size is logged and draws nothing. Everything is clipped to the
// control's rectangle and the window.
#include "Game/Download/DownloadLocal.h"

#include "Base/Compress/Compress.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Engine/Gr/Img/Img.h"

#include <cstring>

namespace {

constexpr uint32_t BAR_MAX = 4096;
constexpr uint32_t PERCENT_MAX = 100;
constexpr int32_t FRAME_BAND = 2;
constexpr unsigned GLOW_STEPS = 64;

uint32_t Value(const DownloadCtl& ctl) {
    uint32_t value = 0;
    if (ctl.data && ctl.dataBytes >= sizeof(value))
        memcpy(&value, ctl.data, sizeof(value));
    return value;
}

const char* Text(const DownloadCtl& ctl) {
    return ctl.data && ctl.dataBytes && ctl.data[ctl.dataBytes - 1] == 0 ? (const char*)ctl.data : "";
}

// The part of rect inside the surface; false when nothing is.
bool Clip(const AlertSurface& surface, AlertRect rect, AlertRect* out) {
    out->left = rect.left < 0 ? 0 : rect.left;
    out->top = rect.top < 0 ? 0 : rect.top;
    out->right = rect.right > (int32_t)surface.width ? (int32_t)surface.width : rect.right;
    out->bottom = rect.bottom > (int32_t)surface.height ? (int32_t)surface.height : rect.bottom;
    return surface.pixels && out->left < out->right && out->top < out->bottom;
}

uint8_t* PixelAt(const AlertSurface& surface, int32_t x, int32_t y) {
    return surface.pixels + ((size_t)y * surface.width + (size_t)x) * 3;
}

void PaintPattern(const DownloadCtl& ctl, const AlertSurface& surface) {
    const unsigned count = ctl.dataBytes / 4;
    AlertRect clip;
    if (!count || !Clip(surface, ctl.rect, &clip))
        return;
    const uint32_t* colours = (const uint32_t*)ctl.data;
    // Row by row from the rectangle's corner, the colours repeated across.
    for (int32_t y = clip.top; y < clip.bottom; ++y)
        for (int32_t x = clip.left; x < clip.right; ++x) {
            const uint64_t index = (uint64_t)(y - ctl.rect.top) * (uint64_t)ctl.width + (uint64_t)(x - ctl.rect.left);
            AlertBlendPixel(PixelAt(surface, x, y), colours[index % count]);
        }
}

void PaintFill(const DownloadCtl& ctl, const AlertSurface& surface) {
    AlertBlendRect(surface, ctl.colour1, ctl.rect);
}

void PaintFrame(const DownloadCtl& ctl, const AlertSurface& surface) {
    AlertBlendFrame(surface, ctl.colour1, ctl.rect, FRAME_BAND);
}

// Calls texel(pixel, argb) for every opaque texel of the image inside the control.
template <class F>
void ForEachTexel(const DownloadCtl& ctl, const AlertSurface& surface, F texel) {
    AlertRect clip;
    if (!ctl.blocks || !Clip(surface, ctl.rect, &clip))
        return;
    const DownloadImage& image = *ctl.image;
    const uint32_t blocksAcross = (image.width + 3) / 4, blocksDown = (image.height + 3) / 4;
    for (uint32_t by = 0; by < blocksDown; ++by)
        for (uint32_t bx = 0; bx < blocksAcross; ++bx) {
            const int32_t x0 = ctl.rect.left + (int32_t)bx * 4, y0 = ctl.rect.top + (int32_t)by * 4;
            if (x0 >= clip.right || y0 >= clip.bottom || x0 + 4 <= clip.left || y0 + 4 <= clip.top)
                continue;
            uint32_t texels[IMG_DXT_TEXELS];
            ImgDxtDecodeBlock(texels, ctl.blocks + ((size_t)by * blocksAcross + bx) * 8, IMG_DXT_ALPHA_1BIT,
                              IMG_DXT_MODE_STRAIGHT);
            for (unsigned i = 0; i < IMG_DXT_TEXELS; ++i) {
                const int32_t x = x0 + (int32_t)(i % 4), y = y0 + (int32_t)(i / 4);
                if ((uint32_t)(x - ctl.rect.left) >= image.width || (uint32_t)(y - ctl.rect.top) >= image.height)
                    continue; // past the picture's edge
                if (x < clip.left || x >= clip.right || y < clip.top || y >= clip.bottom)
                    continue;
                if (texels[i] >> 24) // the colour key: transparent texels leave the pixel
                    texel(PixelAt(surface, x, y), texels[i]);
            }
        }
}

void PaintImage(const DownloadCtl& ctl, const AlertSurface& surface) {
    ForEachTexel(ctl, surface, [](uint8_t* pixel, uint32_t argb) { AlertBlendPixel(pixel, argb | 0xFF000000u); });
}

void PaintShade(const DownloadCtl& ctl, const AlertSurface& surface) {
    ForEachTexel(ctl, surface, [](uint8_t* pixel, uint32_t argb) {
        for (unsigned k = 0; k < 3; ++k)
            pixel[k] = (uint8_t)((pixel[k] * ((argb >> (8 * k)) & 0xFF) + 128) / 255);
    });
}

// A band of light that runs across the pixels whose every channel lies between the
// two keys, one step of its 64-step gradient per 8 ms of the glow's clock.
void PaintGlow(const DownloadCtl& ctl, const AlertSurface& surface) {
    AlertRect clip;
    if (!Clip(surface, ctl.rect, &clip))
        return;
    const uint32_t now = ctl.time ? *ctl.time : 0;
    for (int32_t y = clip.top; y < clip.bottom; ++y)
        for (int32_t x = clip.left; x < clip.right; ++x) {
            uint8_t* pixel = PixelAt(surface, x, y);
            bool inside = true;
            for (unsigned k = 0; k < 3 && inside; ++k) {
                const uint32_t lo = (ctl.colour2 >> (8 * k)) & 0xFF, hi = (ctl.colour3 >> (8 * k)) & 0xFF;
                inside = pixel[k] >= (lo < hi ? lo : hi) && pixel[k] <= (lo < hi ? hi : lo);
            }
            if (!inside)
                continue;
            const uint32_t step = ((uint32_t)(x - ctl.rect.left + y - ctl.rect.top) + now / 8) % GLOW_STEPS;
            const uint32_t alpha = step < GLOW_STEPS / 2 ? step * 8 : (GLOW_STEPS - 1 - step) * 8;
            AlertBlendPixel(pixel, alpha << 24 | (ctl.colour1 & 0xFFFFFF));
        }
}

void PaintBar(const DownloadCtl& ctl, const AlertSurface& surface) {
    uint32_t value = Value(ctl);
    value = value < BAR_MAX ? value : BAR_MAX;
    const int32_t filled = (int32_t)((uint64_t)(uint32_t)ctl.width * value / BAR_MAX);
    AlertBlendRect(surface, ctl.colour1, {ctl.rect.left, ctl.rect.top, ctl.rect.left + filled, ctl.rect.bottom});
}

void PaintPercent(const DownloadCtl& ctl, const AlertSurface& surface) {
    uint32_t value = Value(ctl);
    value = value < PERCENT_MAX ? value : PERCENT_MAX;
    AlertBlendFrame(surface, ctl.colour1, ctl.rect, FRAME_BAND);
    const int32_t inner = ctl.width - 2 * FRAME_BAND;
    if (inner > 0) {
        const int32_t filled = (int32_t)((value * (uint32_t)inner + 50) / 100);
        AlertBlendRect(surface, ctl.colour1,
                       {ctl.rect.left + FRAME_BAND, ctl.rect.top + FRAME_BAND, ctl.rect.left + FRAME_BAND + filled,
                        ctl.rect.bottom - FRAME_BAND});
    }
    char text[16];
    StrPrintfAnsi(text, sizeof(text), "%u%%", value);
    AlertDrawText(ctl.dlg, ctl.dlg->Fonts(), ctl.colour2, ctl.rect, OS_TEXT_CENTER | OS_TEXT_VCENTER, text);
}

void PaintText(const DownloadCtl& ctl, const AlertSurface& surface) {
    AlertDrawText(ctl.dlg, ctl.dlg->Fonts(), ctl.colour1, ctl.rect, ctl.style, Text(ctl));
}

uint32_t Shift(uint32_t argb, int delta) {
    uint32_t out = argb & 0xFF000000u;
    for (unsigned k = 0; k < 24; k += 8) {
        int c = (int)((argb >> k) & 0xFF) + delta;
        c = c < 0 ? 0 : c > 255 ? 255 : c;
        out |= (uint32_t)c << k;
    }
    return out;
}

// A push button: a bevel lit from the top left (pushed in while pressed), a black
// border when it is the default, the label centred and moved by a pixel while pressed,
// and a dotted rectangle while it has the focus.
void PaintButton(const DownloadCtl& ctl, const AlertSurface& surface) {
    if (ctl.width < 2 || ctl.height < 2)
        return;
    const bool pressed = ctl.flags & ALERT_CTL_PRESSED, defaultLook = ctl.flags & ALERT_CTL_DEFAULT_LOOK;
    AlertRect rect = ctl.rect;
    if (defaultLook) {
        AlertBlendFrame(surface, 0xFF000000u, rect, 1);
        rect = {rect.left + 1, rect.top + 1, rect.right - 1, rect.bottom - 1};
    }
    const int32_t lightWidth = !pressed ? 1 : defaultLook ? 1 : 2;
    const int32_t darkWidth = !pressed ? 2 : defaultLook ? 1 : 2;
    AlertDrawBevel(surface, rect, ctl.colour1, Shift(ctl.colour1, pressed ? -64 : 64), Shift(ctl.colour1, -64),
                   lightWidth, darkWidth);
    AlertRect label = rect;
    if (pressed)
        label = {label.left + 1, label.top + 1, label.right + 1, label.bottom + 1};
    AlertDrawText(ctl.dlg, ctl.dlg->Fonts(), ctl.colour2, label, ctl.style | OS_TEXT_CENTER | OS_TEXT_VCENTER,
                  Text(ctl));
    if ((ctl.flags & ALERT_CTL_FOCUSED) && ctl.width > 8 && ctl.height > 8)
        AlertDrawFocusRect(surface, 0xFF000000u, {rect.left + 4, rect.top + 4, rect.right - 4, rect.bottom - 4});
}

// A text button: the hovered colour under the mouse, a dotted rectangle around the
// text's extent while it has the focus.
void PaintLink(const DownloadCtl& ctl, const AlertSurface& surface) {
    const uint32_t colour = (ctl.flags & ALERT_CTL_HOVERED) ? ctl.colour2 : ctl.colour1;
    AlertDrawText(ctl.dlg, ctl.dlg->Fonts(), colour, ctl.rect, ctl.style, Text(ctl));
    if (ctl.flags & ALERT_CTL_FOCUSED) {
        const unsigned font = ctl.dlg->Font(ctl.style);
        const int32_t width = OsWindowGetTextWidth(ctl.dlg, font, Text(ctl));
        const int32_t height = (int32_t)OsWindowGetFontHeight(ctl.dlg, font);
        AlertDrawFocusRect(surface, 0xFF000000u,
                           {ctl.rect.left, ctl.rect.top, ctl.rect.left + width, ctl.rect.top + height});
    }
}

typedef void (*PaintProc)(const DownloadCtl& ctl, const AlertSurface& surface);
const PaintProc kPaint[DOWNLOAD_CTL_KINDS] = {
    PaintPattern, PaintFill,    PaintFrame, PaintImage,  PaintShade, PaintGlow,
    PaintBar,     PaintPercent, PaintText,  PaintButton, PaintLink,
};

// The image's blocks, or null (logged) when its data do not expand to its size.
uint8_t* Expand(const DownloadImage* image) {
    if (!image)
        return nullptr;
    const uint64_t need = (uint64_t)((image->width + 3) / 4) * ((image->height + 3) / 4) * 8;
    if (!need || need != image->expandedBytes) {
        LogMsgAnsi(LOG_ERROR, "Download: image of %ux%u holds %u bytes of blocks", image->width, image->height,
                   image->expandedBytes);
        return nullptr;
    }
    uint8_t* blocks = (uint8_t*)MEM_ALLOC(image->expandedBytes, 0);
    if (!CmpDecompress(blocks, image->expandedBytes, image->data, image->bytes, nullptr, 0)) {
        LogMsgAnsi(LOG_ERROR, "Download: image of %ux%u cannot be expanded", image->width, image->height);
        MemFree(blocks);
        return nullptr;
    }
    return blocks;
}

} // namespace

DownloadCtl::~DownloadCtl() {
    MemFree(data);
    MemFree(blocks);
}

void DownloadCtl::Paint(const AlertSurface& surface) {
    if (kind < DOWNLOAD_CTL_KINDS)
        kPaint[kind](*this, surface);
}

DownloadCtl* CDownloadDlg::AddImage(int32_t id, const AlertRect& rect, const DownloadImage* image) {
    DownloadCtl* ctl = Add(DOWNLOAD_CTL_IMAGE, id, rect, 0);
    ctl->image = image;
    ctl->blocks = Expand(image);
    return ctl;
}

DownloadCtl* CDownloadDlg::AddShadeImage(int32_t id, const AlertRect& rect, const DownloadImage* image) {
    DownloadCtl* ctl = AddImage(id, rect, image);
    ctl->kind = DOWNLOAD_CTL_SHADE;
    return ctl;
}
