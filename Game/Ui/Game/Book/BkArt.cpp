// BkArt: the book's shared art (one material per art row, loaded for the open book's
// kind only) and the fold shading strips. Only the art of the current kind is resident:
// a kind frame's creation replaces the manager, the window's destruction frees it.
#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Gr/Gr.h"
#include "Game/Ui/Game/Book/BkLocal.h"

namespace {

constexpr uint32_t ART_TEXTURE_FLAGS = 0x30;
constexpr uint32_t ART_TEX_OP = 7;
constexpr uint32_t ART_LAYER_VALUE = 0x192;
constexpr uint32_t ART_MATERIAL_FLAGS = 0x3E0;
constexpr uint32_t ART_CORNER = 10;
constexpr uint32_t ART_CURL_FIRST = 8;
constexpr uint32_t ART_CURL_SECOND = 9;

// The row number is the art number used throughout the book code. The third value is a bit mask of
// the book kinds that need the art: mask 1 loads for kind 0, mask 3 for kinds 0 and 1, mask 8 for
// kind 3. The curl strips (8, 9) and the corner (10) have mask 1, so they exist for kind 0 alone.
const BkArtRow s_artFiles[ART_FILES] = {
    {256, 512, 2, 332762}, {128, 512, 2, 329763}, {64, 64, 2, 335309},   {256, 512, 1, 329742},
    {256, 512, 1, 329744}, {128, 128, 1, 329765}, {256, 512, 3, 329746}, {512, 512, 8, 329768},
    {128, 512, 1, 332766}, {128, 512, 1, 332768}, {64, 64, 1, 332770},
};

// Owns one material handle per art row. A null entry is a row of another kind or one whose texture
// did not load.
struct CBookArtManager {
    HGrMaterial m_materials[ART_FILES] = {};
};
CBookArtManager* s_artManager;

// One flag per side, index 1 being the right. The strips of both sheets share it, and it is read
// when a strip paints.
bool s_curlMirror[2];

// Closes every held handle before the manager goes. It does nothing when no manager exists, so
// load and free may both call it at any time.
void CloseManager() {
    if (!s_artManager)
        return;
    for (HGrMaterial& material : s_artManager->m_materials)
        if (material) {
            HandleClose(material);
            material = nullptr;
        }
    delete s_artManager;
    s_artManager = nullptr;
}

// Shared body of both strip procedures; the template argument picks the art row and the mirror
// flag.
template <bool Right>
int32_t CurlProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    if (!hdr->frameId)
        return 0;
    switch (hdr->msgId) {
        case FRAME_MSG_PAINT: {
            const FrameMsgPaint* paint = (const FrameMsgPaint*)msg;
            if (!paint || !(paint->layers & 1))
                break;
            // The getter hands out a duplicated handle, which is closed again below once the
            // content has been set.
            HGrMaterial material = BkArtGetMaterial(Right ? ART_CURL_SECOND : ART_CURL_FIRST);
            if (!material)
                break;
            const FrameRect& r = paint->frameRect;
            float rect[4] = {r.left, r.bottom, r.right, r.top};
            // Swapping the left and right coordinates makes the art run backwards; the strip still
            // covers the same area.
            if (s_curlMirror[Right]) {
                rect[0] = r.right;
                rect[2] = r.left;
            }
            FrameSetContentMaterial(hdr->frameId, rect, material, FrameVec2{1, 1}, FrameVec2{0, 0}, 0, nullptr);
            HandleClose(material);
            break;
        }
        case BK_MSG_OPEN: {
            // The message pointer itself is the flag: SheetLayout sends 0 or 1 cast to a pointer,
            // so it must not be dereferenced.
            const bool mirror = msg != nullptr;
            if (mirror != s_curlMirror[Right]) {
                FrameInvalidateContent(hdr->frameId);
                s_curlMirror[Right] = mirror;
            }
            return 0;
        }
        default:
            break;
    }
    return FrameDefProc(hdr, msg, result);
}

} // namespace

const BkArtRow* BkArtGetRow(uint32_t art) {
    return art < ART_FILES ? &s_artFiles[art] : nullptr;
}

// Frees the previous kind's art first, so the materials of two kinds are never held together. The
// new manager exists even when no row matches, which keeps BkArtGetMaterial's check for a manager
// satisfied.
void BkArtLoad(uint32_t kind) {
    CloseManager();
    s_artManager = new CBookArtManager();
    // The mask test shifts a 32-bit one by the kind, which is undefined from 32 upwards; such a
    // kind gets an empty manager.
    if (kind >= 32)
        return;
    for (uint32_t art = 0; art < ART_FILES; ++art) {
        if (!(s_artFiles[art].kindMask & (1u << kind)))
            continue;
        char16_t path[8];
        FileIdToPath(path, s_artFiles[art].fileId);
        HGrTexture texture = GrTextureCreateFromFile(path, ART_TEXTURE_FLAGS);
        // A texture that fails to load leaves its entry null and the other rows still load;
        // BkArtIsLoaded then answers false for it.
        if (!texture)
            continue;
        const uint32_t op = ART_TEX_OP, layer = ART_LAYER_VALUE;
        s_artManager->m_materials[art] =
            GrMaterialCreate(1, &texture, &op, &layer, nullptr, nullptr, ART_MATERIAL_FLAGS, 0);
        HandleClose(texture);
    }
}

void BkArtFree() {
    CloseManager();
}

// Asks without asserting, for art that may not be resident. BkArtGetMaterial asserts in that case.
bool BkArtIsLoaded(uint32_t art) {
    return s_artManager && art < ART_FILES && s_artManager->m_materials[art];
}

// The caller owns the returned duplicate and must close it. Art that is out of range or not loaded
// asserts, then gives null, so callers test the result as well.
HGrMaterial BkArtGetMaterial(uint32_t art) {
    ASSERTMSG(s_artManager, "s_artManager");
    ASSERTMSG(art < ART_FILES, "file < arrsize(m_materials)");
    if (!s_artManager || art >= ART_FILES)
        return nullptr;
    HGrMaterial material = s_artManager->m_materials[art];
    ASSERTMSG(material, "m_materials[file]");
    return material ? (HGrMaterial)HandleDuplicate(material) : nullptr;
}

// Reads the table, so the size is known whether or not the art is loaded.
FrameVec2 BkArtGetDims(uint32_t art) {
    ASSERTMSG(art < ART_FILES, "file < ART_FILES");
    if (art >= ART_FILES)
        return FrameVec2{0, 0};
    return FrameVec2{(float)s_artFiles[art].width, (float)s_artFiles[art].height};
}

// Rectangles are left, bottom, right, top with y growing upwards. For {0, 0, 512, 450} the corner
// spans y 384 to 448 and x 448 to 512; mirrored, x runs from 60 down to -4.
void BkArtCornerRect(bool mirrored, const float rect[4], float out[4]) {
    // The corner hangs 2 units below the top edge, 64 units tall; mirrored, x runs
    // backwards and the art reaches 4 units past the left edge.
    const float l = rect[0], r = rect[2], t = rect[3];
    out[1] = t - 66;
    out[3] = t - 2;
    if (mirrored) {
        out[0] = l + 60;
        out[2] = l - 4;
    } else {
        out[0] = r - 64;
        out[2] = r;
    }
}

void BkArtDrawCorner(uint32_t frameId, bool mirrored, const float rect[4]) {
    HGrMaterial material = BkArtGetMaterial(ART_CORNER);
    if (!material)
        return;
    float corner[4];
    BkArtCornerRect(mirrored, rect, corner);
    FrameSetContentMaterial(frameId, corner, material, FrameVec2{1, 1}, FrameVec2{0, 0}, 1, nullptr);
    HandleClose(material);
}

int32_t BkArtCurlLeftProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    return CurlProc<false>(hdr, msg, result);
}

int32_t BkArtCurlRightProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    return CurlProc<true>(hdr, msg, result);
}

bool BkArtCurlMirrored(bool right) {
    return s_curlMirror[right];
}
