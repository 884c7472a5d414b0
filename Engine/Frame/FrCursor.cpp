// FrCursor: the pointer image and the drag frame.
//
// The pointer shows the cursor art of the hover frame, system art 0 when that frame
// has none of its own (never an ancestor's), and the current system cursor when no
// frame is under the pointer. On a device with a hardware cursor the chosen art is
// handed to the device at the next render after it changed; the device is never
// touched between renders, so several changes in one frame cost one update.
//
// A device without a hardware cursor gets a software one: a quad of 32 x 32 screen
// pixels with the active art, drawn after everything else in every render and placed
// so that the centre of the art's hot texel lies on the pointer. It is made on the
// first render that needs it and made again when the screen's pixel size changes.
//
// The drag frame is a popup under the root that follows the pointer during drag and
// drop. It takes no pointer input, so it never hides the drop target from hit tests.
#include "Engine/Frame/FrLocal.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Prop.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Gr/Img/Img.h"

#include <string>
#include <unordered_map>

struct FrCursorArt {
    GrPoint hotSpot = {0, 0};     // texels of the 32 x 32 image, from its top left
    HGrTexture texture = nullptr; // made on first use for the system arts
    bool dirty = true;            // the hardware cursor must be set from it again
};

namespace {

constexpr uint32_t HARDWARE_CURSOR_CAP = 0x40;
constexpr uint32_t CURSOR_TEXTURE_FLAGS = GR_TEXTURE_CURSOR | GR_TEXTURE_ENABLE_MODIFICATION;
constexpr uint32_t SOFTWARE_TEXOP = 7;
constexpr uint32_t SOFTWARE_LAYER_FLAGS = 0x12;
constexpr uint32_t SOFTWARE_MATERIAL_FLAGS = 0x3E0;
constexpr unsigned SOFTWARE_SORT = 11; // over every frame's content

unsigned s_cursorCount;
FrCursorArt s_sysArt[FRAME_CURSORS];
uint32_t s_current;
FrCursorArt* s_activeArt;
Frame* s_activeFrame;
int32_t s_showCount;
FrameVec2 s_pointer;
Frame* s_dragFrame;
FrameVec2 s_grabOffset;
std::unordered_map<std::u16string, HGrTexture> s_files;
HGrModel s_swCursorModel;
FrCursorArt* s_swArt;   // the art whose material the software model shows
HGrTexture s_swTexture; // the texture that material was made with

// The built-in arrow: a black outline around a white body, hot spot at the tip.
HGrTexture BuiltInTexture() {
    const ImgDims dims = {GR_CURSOR_DIM, GR_CURSOR_DIM};
    void** bits = GrImageAlloc(GR_FORMAT_ARGB1555, dims, 1, nullptr);
    if (!bits)
        return nullptr;
    uint16_t* texels = (uint16_t*)bits[0];
    constexpr uint16_t CLEAR = 0x0000, BLACK = 0x8000, WHITE = 0xFFFF;
    constexpr int HEIGHT = 19;
    for (int y = 0; y < (int)GR_CURSOR_DIM; ++y) {
        for (int x = 0; x < (int)GR_CURSOR_DIM; ++x) {
            // Row y of the arrow spans x = 0 .. y / 1.5 (the slanted edge), above the tail.
            uint16_t texel = CLEAR;
            const int edge = y * 2 / 3;
            if (y < HEIGHT && x <= edge)
                texel = (x == 0 || x == edge || y == HEIGHT - 1) ? BLACK : WHITE;
            texels[y * GR_CURSOR_DIM + x] = texel;
        }
    }
    HGrTexture texture = GrTextureCreate(bits, GR_FORMAT_ARGB1555, dims, 1, CURSOR_TEXTURE_FLAGS);
    GrImageFree(bits);
    return texture;
}

HGrTexture ArtTexture(FrCursorArt* art) {
    if (!art->texture)
        art->texture = BuiltInTexture();
    return art->texture;
}

// Files are loaded once and kept until the last frame dies.
HGrTexture FileTexture(const char16_t* filename) {
    auto found = s_files.find(filename);
    if (found != s_files.end())
        return found->second;
    HGrTexture texture = GrTextureCreateFromFile(filename, GR_TEXTURE_CURSOR);
    s_files.emplace(filename, texture);
    return texture;
}

void FreeArt(FrCursorArt* art) {
    HandleCloseSafe(art->texture);
    art->texture = nullptr;
}

bool HasHardwareCursor() {
    HGrDevice device = FrameGetDevice();
    return device && (GrDeviceGetMetric(device, GR_METRIC_CAPS) & HARDWARE_CURSOR_CAP);
}

bool Shown() {
    return s_showCount >= 0;
}

void SetActive(FrCursorArt* art, Frame* frame) {
    s_activeFrame = frame;
    if (art == s_activeArt)
        return;
    s_activeArt = art;
    art->dirty = true;
}

// The frame's own art; a frame without one first gets a copy of system art `from`.
FrCursorArt* OwnArt(Frame* frame, uint32_t from) {
    FrCursorArt*& own = frame->cursor.m_art;
    if (!own) {
        own = new FrCursorArt;
        FrCursorArt* source = &s_sysArt[from];
        own->hotSpot = source->hotSpot;
        if (HGrTexture texture = ArtTexture(source))
            own->texture = GrTextureRefCreate(texture);
    }
    return own;
}

// The hover frame's change of its own art shows at once.
void OwnArtChanged(Frame* frame) {
    if (s_activeFrame == frame) {
        s_activeArt = nullptr;
        SetActive(frame->cursor.m_art ? frame->cursor.m_art : &s_sysArt[0], frame);
    }
}

void PlaceDragFrame() {
    if (Frame* drag = s_dragFrame) {
        FrameSetPos(drag->msg.m_id, FrameVec2{s_pointer.x - s_grabOffset.x, s_pointer.y - s_grabOffset.y});
    }
}

// The frame's own art becomes a further handle of the texture with the hot spot.
void ReplaceOwnArt(Frame* frame, HGrTexture texture, GrPoint hotSpot) {
    FrCursorArt* own = frame->cursor.m_art;
    if (own)
        FreeArt(own);
    else
        own = frame->cursor.m_art = new FrCursorArt;
    if (texture)
        own->texture = GrTextureRefCreate(texture);
    own->hotSpot = hotSpot;
    own->dirty = true;
    OwnArtChanged(frame);
}

Frame* CursorFrame(uint32_t frameId) {
    return FrameRequire(frameId);
}

// ---- the software cursor ------------------------------------------------------------------------

void FreeSoftwareModel() {
    HandleCloseSafe(s_swCursorModel);
    s_swCursorModel = nullptr;
    s_swArt = nullptr;
    s_swTexture = nullptr;
}

float SoftwareSize() {
    return (float)GR_CURSOR_DIM * FramePixelSize();
}

// The model shows the art's texture; a missing texture leaves the model as it was.
void SoftwareTakeArt(FrCursorArt* art) {
    HGrTexture texture = ArtTexture(art);
    if (!texture)
        return;
    const uint32_t op = SOFTWARE_TEXOP, layerFlags = SOFTWARE_LAYER_FLAGS;
    HGrMaterial material =
        GrMaterialCreate(1, &texture, &op, &layerFlags, nullptr, nullptr, SOFTWARE_MATERIAL_FLAGS, SOFTWARE_SORT);
    if (!material)
        return;
    if (!s_swCursorModel) {
        const float s = SoftwareSize();
        s_swCursorModel = FrameModelQuad(FrameRect{0, 0, s, s}, material, FrameVec2{0, 0}, FrameVec2{1, 1});
    } else {
        GrModelSetMaterialAll(s_swCursorModel, material);
    }
    HandleClose(material);
    if (s_swCursorModel) {
        s_swArt = art;
        s_swTexture = texture;
    }
}

// The hot texel's centre on the pointer: the quad's top-left texel is at its top edge.
void SoftwarePlace() {
    ASSERTMSG(s_swCursorModel, "s_swCursorModel");
    if (!s_swCursorModel || !s_activeArt)
        return;
    const float s = SoftwareSize();
    const FrameVec2 offset = FrameCursorHotSpotOffset(s_activeArt->hotSpot, s);
    GrTransformPush(GR_TRANSFORM_WORLD);
    GrTransformIdentity(GR_TRANSFORM_WORLD);
    const float at[3] = {s_pointer.x + offset.x, s_pointer.y + offset.y, 0};
    GrTransformTranslate(GR_TRANSFORM_WORLD, at);
    GrModelSetTransform(s_swCursorModel, 0);
    GrTransformPop(GR_TRANSFORM_WORLD, 1);
}

} // namespace

// ---- the part's hooks -----------------------------------------------------------------------------

void FrCursorPart::Init() {
    m_art = nullptr;
    if (s_cursorCount++)
        return;
    for (FrCursorArt& art : s_sysArt)
        art = FrCursorArt{};
    s_current = 0;
    s_activeArt = &s_sysArt[0];
    s_activeFrame = nullptr;
    s_showCount = 0;
    s_pointer = {0, 0};
    s_dragFrame = nullptr;
}

void FrCursorPart::Destroy() {
    Frame* frame = Owner();
    if (s_dragFrame == frame)
        s_dragFrame = nullptr;
    if (m_art) {
        if (s_activeArt == m_art)
            s_activeArt = nullptr;
        FreeArt(m_art);
        delete m_art;
        m_art = nullptr;
    }
    if (s_activeFrame == frame || !s_activeArt) {
        s_activeArt = nullptr;
        SetActive(&s_sysArt[s_current], nullptr);
    }
    ASSERTMSG(s_cursorCount, "s_cursorCount");
    if (!s_cursorCount || --s_cursorCount)
        return;
    FreeSoftwareModel();
    for (FrCursorArt& art : s_sysArt)
        FreeArt(&art);
    for (auto& file : s_files)
        HandleCloseSafe(file.second);
    s_files.clear();
    s_activeArt = nullptr;
    s_activeFrame = nullptr;
}

// ---- the frame system's calls -----------------------------------------------------------------------

void FrameCursorHoverChanged(Frame* hover) {
    if (!s_cursorCount)
        return;
    if (!hover)
        SetActive(&s_sysArt[s_current], nullptr);
    else
        SetActive(hover->cursor.m_art ? hover->cursor.m_art : &s_sysArt[0], hover);
}

void FrameCursorPointerMoved(FrameVec2 point) {
    s_pointer = point;
    PlaceDragFrame();
}

void FrameCursorUpdate() {
    // Only the interactive context has a pointer on screen (and may make its images).
    if (!s_cursorCount || !Shown() || !PropIsInteractive() || !HasHardwareCursor())
        return;
    FrCursorArt* art = s_activeArt;
    ASSERTMSG(art, "s_activeArt");
    if (!art || !art->dirty)
        return;
    GrDeviceSetCursor(FrameGetDevice(), ArtTexture(art), art->hotSpot);
    art->dirty = false;
}

FrameVec2 FrameCursorHotSpotOffset(GrPoint hotSpot, float size) {
    const float dim = (float)GR_CURSOR_DIM;
    return FrameVec2{-((float)hotSpot.x / dim + 1.0f / 64) * size, -(1 - (float)hotSpot.y / dim - 1.0f / 64) * size};
}

void FrameCursorDraw() {
    if (!s_cursorCount || !Shown() || !PropIsInteractive() || HasHardwareCursor()) {
        // A device that gained a hardware cursor no longer needs the model.
        if (s_swCursorModel && s_cursorCount && PropIsInteractive() && HasHardwareCursor())
            FreeSoftwareModel();
        return;
    }
    FrCursorArt* art = s_activeArt;
    ASSERTMSG(art, "s_activeArt");
    if (!art)
        return;
    // A system art's new image is copied into its texture, which the material shows
    // as it is; a new texture (a frame's own art replaced) needs a new material. The
    // dirty flag stays the hardware cursor's, should the device gain one.
    if (!s_swCursorModel || s_swArt != art || s_swTexture != art->texture)
        SoftwareTakeArt(art);
    if (!s_swCursorModel)
        return;
    SoftwarePlace();
    HGrDevice device = FrameGetDevice();
    const FrameVec2 screen = FrameGetScreenDims();
    const float rect[4] = {0, 0, screen.x, screen.y};
    // The tree's draw leaves the whole screen as the viewport.
    GrTransformIdentity(GR_TRANSFORM_PROJECTION);
    GrTransformOrtho(GR_TRANSFORM_PROJECTION, rect, 1);
    GrTransformIdentity(GR_TRANSFORM_VIEW);
    GrModelsSetView(1, &s_swCursorModel);
    GrDeviceRender(device, 1, &s_swCursorModel, 0);
}

void FrameCursorScreenSize(uint32_t, uint32_t) {
    // The next draw makes the model anew for the new pixel size, with the active art.
    FreeSoftwareModel();
}

HGrModel FrameCursorSoftwareModel() {
    return s_swCursorModel;
}

void FrameCursorShowHardware(int show) {
    FrameShowCursor(show);
}

void FrameCursorInput(uint32_t bytes, const void* data) {
    uint32_t word;
    if (bytes < sizeof(word)) {
        LogMsgAnsi(LOG_ERROR, "Frame: cursor event of %u bytes is too short", bytes);
        return;
    }
    MemCopy(&word, data, sizeof(word));
    FrameGetHooks()->cursorShowHardware(word ? 1 : 0);
}

bool FrameCursorIsDragFrame(const Frame* frame) {
    return frame && frame == s_dragFrame;
}

// ---- interface ---------------------------------------------------------------------------------------

void FrameSetCursor(uint32_t frameId, uint32_t cursor) {
    ASSERTMSG(cursor < FRAME_CURSORS, "cursor < arrsize(s_sysArt)");
    Frame* frame = CursorFrame(frameId);
    if (!frame || cursor >= FRAME_CURSORS)
        return;
    FrCursorArt* source = &s_sysArt[cursor];
    ReplaceOwnArt(frame, ArtTexture(source), source->hotSpot);
}

void FrameSetCursorArt(uint32_t frameId, const char16_t* artFilename, const GrPoint& hotSpot) {
    ASSERTMSG(artFilename, "filename");
    Frame* frame = CursorFrame(frameId);
    if (!frame || !artFilename)
        return;
    ReplaceOwnArt(frame, FileTexture(artFilename), hotSpot);
}

void FrameSetCursorTexture(uint32_t frameId, HGrTexture texture) {
    ASSERTMSG(texture, "texture");
    Frame* frame = CursorFrame(frameId);
    if (!frame || !texture)
        return;
    FrCursorArt* own = OwnArt(frame, 0);
    ASSERTMSG(own->texture, "m_texture");
    if (own->texture)
        GrTextureBltAll(own->texture, ImgDims{0, 0}, texture, 0);
    own->dirty = true;
    OwnArtChanged(frame);
}

void FrameSetCursorFile(uint32_t frameId, const char16_t* filename) {
    ASSERTMSG(filename, "filename");
    if (!filename || !CursorFrame(frameId))
        return;
    if (HGrTexture texture = FileTexture(filename))
        FrameSetCursorTexture(frameId, texture);
}

void FrameClearCursor(uint32_t frameId) {
    Frame* frame = CursorFrame(frameId);
    if (!frame || !frame->cursor.m_art)
        return;
    FrCursorArt* own = frame->cursor.m_art;
    frame->cursor.m_art = nullptr;
    if (s_activeArt == own)
        s_activeArt = nullptr;
    FreeArt(own);
    delete own;
    OwnArtChanged(frame);
    if (!s_activeArt)
        SetActive(&s_sysArt[s_current], nullptr);
}

void FrameSetSystemCursorArt(uint32_t cursor, const char16_t* filename, const GrPoint& hotSpot) {
    ASSERTMSG(cursor < FRAME_CURSORS, "cursor < FRAME_CURSORS");
    ASSERTMSG(filename, "filename");
    if (cursor >= FRAME_CURSORS || !filename || !s_cursorCount)
        return;
    FrCursorArt* art = &s_sysArt[cursor];
    HGrTexture source = FileTexture(filename);
    HGrTexture texture = ArtTexture(art);
    ASSERTMSG(texture, "m_texture");
    if (source && texture)
        GrTextureBltAll(texture, ImgDims{0, 0}, source, 0);
    art->hotSpot = hotSpot;
    art->dirty = true;
}

void FrameSelectSystemCursor(uint32_t cursor) {
    ASSERTMSG(cursor < FRAME_CURSORS, "cursor < arrsize(s_sysArt)");
    if (cursor >= FRAME_CURSORS)
        return;
    s_current = cursor;
    if (s_cursorCount && !s_activeFrame) {
        s_activeArt = nullptr;
        SetActive(&s_sysArt[cursor], nullptr);
    }
}

uint32_t FrameGetSystemCursor() {
    return s_current;
}

void FrameShowCursor(int show) {
    const bool was = Shown();
    s_showCount += show ? 1 : -1;
    if (!s_cursorCount || was == Shown() || !PropIsInteractive() || !HasHardwareCursor())
        return;
    if (!Shown())
        GrDeviceSetCursor(FrameGetDevice(), nullptr, GrPoint{0, 0});
    else if (s_activeArt)
        s_activeArt->dirty = true;
}

uint32_t FrameCreateDragFrame(uint32_t styles, FrameProc frameProc, void* createParam, FrameVec2 dims,
                              FrameVec2 grabOffset) {
    ASSERTMSG(frameProc && !s_dragFrame, "frameProc && !s_dragFrame");
    if (!frameProc || s_dragFrame)
        return 0;
    const uint32_t id = FrameCreate(0, styles | FRAME_STYLE_POPUP, -2, frameProc, createParam, nullptr);
    Frame* frame = Frame::FromId(id);
    if (!frame)
        return 0;
    frame->mouse.m_flags = 0;
    s_dragFrame = frame;
    s_grabOffset = grabOffset;
    FrameMove(id, FrameVec2{s_pointer.x - grabOffset.x, s_pointer.y - grabOffset.y}, dims);
    return id;
}

void FrameDestroyDragFrame() {
    if (Frame* frame = s_dragFrame) {
        s_dragFrame = nullptr;
        FrameDestroyInternal(frame);
    }
}

bool FrameIsDragFrame(uint32_t frameId) {
    return frameId && s_dragFrame && s_dragFrame->msg.m_id == frameId;
}
