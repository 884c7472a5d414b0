// UiCardSelect: the card-select carousel (see UiCardSelect.h).
//
// The shared card-frame model is built with the first card of any carousel and closed
// with the last (s_cardCount); each card clones it. All the control's state lives in
// its controller, created on the frame's create message and freed on its destroy
// message together with every card, its models and its label models. The page passes
// constants and materials of its own; indices it passes out of range are reported and
// the message changes nothing.
#include "Game/Ui/UiCardSelectLocal.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Str.h"
#include "Engine/Gr/GrStage.h"
#include "Engine/Sound/Sound.h"
#include "Game/Ui/Ui.h"

#include <cfloat>
#include <cmath>

namespace {

// Runs a row of cards along a curved path in a small 3D scene inside a frame. Messages from the
// page add, label, enable and select cards; each rendered notice then drives Update, which eases
// scroll, fade and scale and stores the resulting transforms in the card models. The viewport
// message only draws what the last Update marked visible. Clicks and keys both end in Select,
// which notifies the page and must allow for the page destroying the control or emptying the row
// in that call.
constexpr float CS_PI = 3.14159265358979f;
// The face is 7/8 of the card in both directions: a card 1 wide has a face 0.875 wide.
constexpr float CS_FACE_SHRINK = 0.875f;
constexpr float CS_FACE_DEPTH = -0.005f;
// Smaller z is nearer the eye. The corner pieces lie at 0, then come the face at -0.005, the
// labels at -0.01 and the glow at -0.015, so the layers of one card don't fight in the depth test.
constexpr float CS_GLOW_DEPTH = -0.015f;
constexpr float CS_GLOW_WIDTH = 0.0234375f;
constexpr float CS_LABEL_DEPTH = -0.01f;
// A fraction of the face measured from its centre: 0.5 would be the edge, so a label's centre line
// sits 1/32 of the face inside it.
constexpr float CS_LABEL_OFFSET = 0.46875f;
constexpr float CS_PICK_TOLERANCE = 0.01f;
// Distance of the near plane. SetCamera sizes the frustum rectangle at this distance, so the two
// must use the same value.
constexpr float CS_NEAR = 100.0f;
constexpr uint32_t CS_KEY_FLAGS = 4;
constexpr uint32_t CS_LABEL_ENABLED = 0xFFFFFFFF;
constexpr uint32_t CS_LABEL_DISABLED = 0xFFA0A0A0;
constexpr int32_t CS_STACKED_LANGUAGE = 7;

// The shared card frame: four corner pieces, piece k drawn by world transform k and
// placed every frame at its corner of the face, inset by CS_CORNER_INSET. A piece
// reaches CS_CORNER_REACH out towards its corner (past the face's edges, which hide
// the rest of it) and CS_CORNER_ARM in along both edges, its outer corner rounded.
constexpr float CS_CORNER_INSET = 0.18036f;
// Measured from the piece's origin, which lies 0.18036 inside the face corner, so a piece sticks
// out 0.03 past the face.
constexpr float CS_CORNER_REACH = CS_CORNER_INSET + 0.03f;
constexpr float CS_CORNER_ARM = 0.12f;
constexpr float CS_CORNER_ROUND = 0.08f;
constexpr unsigned CS_CORNER_ARC = 8;
constexpr uint32_t CS_FRAME_FVF = GR_FVF_POSITION | GR_FVF_GROUP | GR_FVF_NORMAL | GR_FVF_TEXCOORD0; // 263
constexpr uint32_t CS_FRAME_COLOUR = 0xFFD8B458;
// Signs of x and y towards each corner, y up: piece 0 is top left, 1 top right, 2 bottom left, 3
// bottom right. PlaceCard relies on the same order.
const float CS_CORNER_SIGNS[4][2] = {{-1, 1}, {1, 1}, {-1, -1}, {1, -1}};

// Laid out as CS_FRAME_FVF describes it: position 12 bytes, group 4, normal 12 and texture
// coordinates 8. The group picks the world transform that moves the vertex.
struct CsFrameVertex {
    float position[3];
    uint32_t group;
    float normal[3];
    float uv[2];
};
static_assert(sizeof(CsFrameVertex) == 36);
struct CsQuadVertex {
    float position[3];
    float normal[3];
    float uv[2];
};
static_assert(sizeof(CsQuadVertex) == 32);

// Counts the cards of all carousels together, since the frame model is shared between them.
unsigned s_cardCount;
HGrModel s_cardFrameModel;
TArray<CUiCardSelect*> s_carousels; // live controllers, for the test hook

// Builds each piece as a triangle fan over a convex outline of 12 points, which makes 10 triangles
// a piece, or 48 vertices and 120 indices in all. Returns null if the geoset or material can't be
// made; otherwise the caller owns the model.
HGrModel CsBuildCardFrameModel() {
    TArray<CsFrameVertex> vertices;
    TArray<uint16_t> indices;
    for (uint32_t piece = 0; piece < 4; ++piece) {
        const float sx = CS_CORNER_SIGNS[piece][0], sy = CS_CORNER_SIGNS[piece][1];
        // The outline counter-clockwise in the piece's outward space (x and y towards
        // its corner), from the inner end of the arms.
        TArray<MathVec2> outline;
        ArrayAdd(&outline, MathVec2{-CS_CORNER_ARM, -CS_CORNER_ARM});
        ArrayAdd(&outline, MathVec2{CS_CORNER_REACH, -CS_CORNER_ARM});
        const float centre = CS_CORNER_REACH - CS_CORNER_ROUND;
        // Both ends are included, so the rounding has nine points from 0 to 90 degrees, 11.25
        // degrees apart.
        for (unsigned k = 0; k <= CS_CORNER_ARC; ++k) {
            const float angle = 0.5f * CS_PI * (float)k / (float)CS_CORNER_ARC;
            ArrayAdd(&outline,
                     MathVec2{centre + CS_CORNER_ROUND * cosf(angle), centre + CS_CORNER_ROUND * sinf(angle)});
        }
        ArrayAdd(&outline, MathVec2{-CS_CORNER_ARM, CS_CORNER_REACH});
        // Index of the piece's first vertex, the hub of its fan; the pieces share one vertex
        // array.
        const uint16_t first = (uint16_t)vertices.Count();
        for (const MathVec2& p : outline) {
            const float x = sx * p.x, y = sy * p.y;
            ArrayAdd(&vertices,
                     CsFrameVertex{{x, y, 0}, piece, {0, 0, -1}, {x / CS_CORNER_REACH, y / CS_CORNER_REACH}});
        }
        // Triangles face the camera (clockwise on the screen); a mirrored piece turns
        // its outline round.
        const bool mirrored = sx * sy < 0;
        for (uint16_t j = 1; j + 1 < (uint16_t)outline.Count(); ++j) {
            ArrayAdd(&indices, first);
            ArrayAdd(&indices, (uint16_t)(first + (mirrored ? j : j + 1)));
            ArrayAdd(&indices, (uint16_t)(first + (mirrored ? j + 1 : j)));
        }
    }
    // Transform k serves group k, which lets PlaceCard move the four pieces separately within one
    // model.
    const uint32_t transforms[4] = {0, 1, 2, 3};
    HGrGeoset geoset = GrGeosetCreateGroups(vertices.Count(), CS_FRAME_FVF, vertices.Data(), indices.Count(),
                                            indices.Data(), 4, nullptr, 4, transforms, 0);
    HGrMaterial material = GrBuildSolidMaterial(CS_FRAME_COLOUR, 0, 0);
    HGrModel model = nullptr;
    if (geoset && material) {
        const void* geometry = geoset;
        model = GrModelCreate(1, &geometry, &material, nullptr, nullptr);
    }
    // The local handles are closed on success and failure alike, so the model is all the caller
    // has to close.
    HandleCloseSafe(geoset);
    HandleCloseSafe(material);
    return model;
}

// Must run before the card clones the shared model, because only the step from 0 to 1 builds it.
// If that build fails, later cards find a null model until the count has gone back to zero.
void CsCardAdded() {
    if (s_cardCount++ == 0)
        s_cardFrameModel = CsBuildCardFrameModel();
}

// Pairs with one CsCardAdded for each card. The last release closes the shared model, and the
// early return keeps an unmatched call from wrapping the count below zero.
void CsCardReleased() {
    ASSERTMSG(s_cardCount, "s_cardCount");
    if (!s_cardCount)
        return;
    if (--s_cardCount == 0 && s_cardFrameModel) {
        HandleClose(s_cardFrameModel);
        s_cardFrameModel = nullptr;
    }
}

// A quad facing the camera over rect at depth z, its texture rectangle uv {u min,
// v min, u max, v max} with v min at the top.
HGrGeoset CsQuadGeoset(const float rect[4], float z, const float uv[4]) {
    // Rect is {left, bottom, right, top}. The corners come bottom left, top left, bottom right,
    // top right, and the bottom ones take v max because texture rows run down.
    const CsQuadVertex vertices[4] = {
        {{rect[0], rect[1], z}, {0, 0, -1}, {uv[0], uv[3]}},
        {{rect[0], rect[3], z}, {0, 0, -1}, {uv[0], uv[1]}},
        {{rect[2], rect[1], z}, {0, 0, -1}, {uv[2], uv[3]}},
        {{rect[2], rect[3], z}, {0, 0, -1}, {uv[2], uv[1]}},
    };
    static const uint16_t kIndices[6] = {0, 1, 2, 2, 1, 3};
    return GrGeosetCreate(4, GR_FVF_POSITION | GR_FVF_NORMAL | GR_FVF_TEXCOORD0, vertices, 6, kIndices, 0);
}

// Closes only the geoset it made; the material stays with the caller. Returns null when the geoset
// can't be created.
HGrModel CsFaceModel(const float rect[4], const float uv[4], HGrMaterial material) {
    HGrGeoset geoset = CsQuadGeoset(rect, CS_FACE_DEPTH, uv);
    if (!geoset)
        return nullptr;
    const void* geometry = geoset;
    HGrModel model = GrModelCreate(1, &geometry, &material, nullptr, nullptr);
    HandleClose(geoset);
    return model;
}

// The glow strip between the outer rect and the outer rect grown by CS_GLOW_WIDTH, u
// running once round the card, v from vLow (inside) to vHigh (outside).
HGrGeoset CsGlowGeoset(const float outer[4], float vLow, float vHigh) {
    const float g = CS_GLOW_WIDTH;
    // The first corner is repeated at the end so that u can reach 1 there; sharing the vertex
    // would run the last side back from 0.75 to 0.
    const float corners[5][2] = {
        {outer[0], outer[1]}, {outer[2], outer[1]}, {outer[2], outer[3]}, {outer[0], outer[3]}, {outer[0], outer[1]}};
    const float out[5][2] = {{-g, -g}, {g, -g}, {g, g}, {-g, g}, {-g, -g}};
    CsQuadVertex vertices[10];
    for (unsigned k = 0; k < 5; ++k) {
        // Each side takes a quarter of the texture whatever its length.
        const float u = 0.25f * (float)k;
        vertices[2 * k] = CsQuadVertex{{corners[k][0], corners[k][1], CS_GLOW_DEPTH}, {0, 0, -1}, {u, vLow}};
        vertices[2 * k + 1] =
            CsQuadVertex{{corners[k][0] + out[k][0], corners[k][1] + out[k][1], CS_GLOW_DEPTH}, {0, 0, -1}, {u, vHigh}};
    }
    uint16_t indices[24];
    for (uint16_t k = 0; k < 4; ++k) {
        // Even vertices lie on the inner edge and odd ones on the outer. Side 1 uses inner 2 and 4
        // and outer 3 and 5.
        const uint16_t i0 = (uint16_t)(2 * k), o0 = (uint16_t)(i0 + 1), i1 = (uint16_t)(i0 + 2),
                       o1 = (uint16_t)(i0 + 3);
        const uint16_t tri[6] = {i0, i1, o0, i1, o1, o0};
        for (unsigned j = 0; j < 6; ++j)
            indices[6 * k + j] = tri[j];
    }
    return GrGeosetCreate(10, GR_FVF_POSITION | GR_FVF_NORMAL | GR_FVF_TEXCOORD0, vertices, 24, indices, 0);
}

// Lays two additive strips over the same ring, one from each half of the texture's height. Only
// the second material takes a texture transform, so the glow phase set in Update slides that strip
// over the still one.
HGrModel CsGlowModel(const float outer[4]) {
    char16_t path[4];
    FileIdToPath(path, UI_CARD_SELECT_GLOW_FILE);
    HGrTexture texture = GrTextureCreateFromFile(path, GR_TEXTURE_NO_MIPS);
    const uint32_t op = GR_TEXOP_ADD;
    const uint32_t plainFlags = 0x300;
    const uint32_t scrollFlags = 0x300 | GR_TEXFLAG_TRANSFORM;
    const int32_t slot = 0;
    HGrMaterial materials[2] = {
        GrMaterialCreate(1, &texture, &op, &plainFlags, nullptr, &slot, 0, GR_SORT_DEFAULT),
        GrMaterialCreate(1, &texture, &op, &scrollFlags, nullptr, &slot, 0, GR_SORT_DEFAULT),
    };
    HGrGeoset geosets[2] = {CsGlowGeoset(outer, 0.5f, 1.0f), CsGlowGeoset(outer, 0.0f, 0.5f)};
    HGrModel model = nullptr;
    // A model needs all four parts; if one is missing the function returns null and the loop below
    // still closes the rest.
    if (geosets[0] && geosets[1] && materials[0] && materials[1]) {
        const void* geometry[2] = {geosets[0], geosets[1]};
        model = GrModelCreate(2, geometry, materials, nullptr, nullptr);
    }
    for (unsigned k = 0; k < 2; ++k) {
        HandleCloseSafe(geosets[k]);
        HandleCloseSafe(materials[k]);
    }
    HandleCloseSafe(texture);
    return model;
}

// 3 x 4 matrices on column vectors: out = a b.
void CsMul(float out[3][4], const float a[3][4], const float b[3][4]) {
    // The product is gathered here first because out may be one of the inputs, as in PlaceCard's
    // CsMul(m, m, scale).
    float r[3][4];
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 4; ++j)
            r[i][j] = a[i][0] * b[0][j] + a[i][1] * b[1][j] + a[i][2] * b[2][j];
        // The missing fourth row stands for 0, 0, 0, 1, so a's own translation is added to the
        // last column only.
        r[i][3] += a[i][3];
    }
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 4; ++j)
            out[i][j] = r[i][j];
}

// The model takes its matrix from the current world transform, so the matrix is loaded on a pushed
// level and popped again, which leaves the caller's transform as it was. The index is 0 for
// one-piece models and 0 to 3 for the corner pieces.
void CsSetModelTransform(HGrModel model, unsigned index, const float m[3][4]) {
    GrMatrix matrix;
    GrMatrixFromAxes(&matrix, m[0], m[1], m[2]);
    GrTransformPush(GR_TRANSFORM_WORLD);
    GrTransformLoad(GR_TRANSFORM_WORLD, matrix);
    GrModelSetTransform(model, index);
    GrTransformPop(GR_TRANSFORM_WORLD, 1);
}

// Works like CsSetModelTransform, on the texture stack.
void CsSetTextureTransform(HGrModel model, const float m[3][4]) {
    GrMatrix matrix;
    GrMatrixFromAxes(&matrix, m[0], m[1], m[2]);
    GrTransformPush(GR_TRANSFORM_TEXTURE);
    GrTransformLoad(GR_TRANSFORM_TEXTURE, matrix);
    GrModelSetTextureTransform(model, 0);
    GrTransformPop(GR_TRANSFORM_TEXTURE, 1);
}

// Plays a one-shot sound. Nothing here steers it after the start, so the handle is closed at once.
void CsPlay(uint32_t fileId) {
    char16_t path[4];
    FileIdToPath(path, fileId);
    if (HSound sound = UiPlaySound(path, 0))
        HandleClose(sound);
}

// Stores the terminator too, so the count tells the cases apart: 0 for no text, 1 for an empty
// string, and 3 for two characters.
void CsCopyText(TArray<char16_t>* out, const char16_t* text) {
    ArrayClear(out);
    if (text)
        ArrayAssign(out, text, StrLen(text) + 1);
}

} // namespace

// ---- the controller ---------------------------------------------------------------------

UiCard* CUiCardSelect::Card(uint32_t index, const char* text) {
    // Reports the caller's own condition text and returns null, so each message handler can simply
    // skip its work on a bad index.
    if (index >= m_cards.Count()) {
        ErrAssertFailed(text, __FILE__, __LINE__);
        return nullptr;
    }
    return m_cards[index];
}

// Gives the card's place on the path, where 0 to 1 is on it. It depends on the card count and the
// scroll, so a value kept across a change of either is stale.
float CUiCardSelect::CardPosition(unsigned i) const {
    return UiCardSelectPosition(i, m_cards.Count(), m_params.visibleCards, m_scroll.value);
}

// Takes the field of view and the path width from the aspect ratio, then builds the points from
// them. The shape must come first because the path needs its width.
void CUiCardSelect::BuildPath(float aspect) {
    UiCardSelectPathShape(aspect, m_params.cardHeight, &m_fov, &m_pathWidth);
    UiCardSelectBuildPath(&m_path, m_params, m_pathWidth);
}

// Pushes a projection and a view matrix and leaves them in place; every caller must pop one of
// each when done.
void CUiCardSelect::SetCamera() const {
    const float aspect = m_frameSize.x > 0 && m_frameSize.y > 0 ? m_frameSize.x / m_frameSize.y : 1.0f;
    // The field of view is horizontal, so the height follows from the aspect: a frame of 1600 x
    // 800 gets half as much height as width.
    const float halfWidth = CS_NEAR * tanf(m_fov / 2);
    const float rect[4] = {-halfWidth, -halfWidth / aspect, halfWidth, halfWidth / aspect};
    static const float kEye[3] = {0, 0, UI_CARD_SELECT_EYE_Z};
    static const float kTarget[3] = {0, 0, 0};
    static const float kUp[3] = {0, 1, 0};
    GrTransformPush(GR_TRANSFORM_PROJECTION);
    GrTransformPush(GR_TRANSFORM_VIEW);
    GrTransformIdentity(GR_TRANSFORM_PROJECTION);
    GrTransformIdentity(GR_TRANSFORM_VIEW);
    GrTransformFrustum(GR_TRANSFORM_PROJECTION, rect, CS_NEAR);
    GrTransformLookAt(GR_TRANSFORM_VIEW, kEye, kTarget, kUp);
}

void CUiCardSelect::OnCreate(void* record) {
    // The create record holds the frame's createParam.
    const UiCardSelectParams* params = record ? *(const UiCardSelectParams* const*)record : nullptr;
    ASSERTMSG(params, "params");
    if (params)
        m_params = *params;
    // A path of one point has no angle step, so two positions are refused like one.
    ASSERT(m_params.visibleCards >= 3);
    // Rectangles are centred on the card's origin as {left, bottom, right, top}. A card of 1 x 2
    // gets outer {-0.5, -1, 0.5, 1} and inner {-0.4375, -0.875, 0.4375, 0.875}.
    const float w = m_params.cardWidth, h = m_params.cardHeight;
    const float outer[4] = {-w / 2, -h / 2, w / 2, h / 2};
    for (int k = 0; k < 4; ++k) {
        m_outerRect[k] = outer[k];
        m_innerRect[k] = outer[k] * CS_FACE_SHRINK;
    }
    // Written as a negated test so that zero, negative and NaN scales all become 1; OnSize divides
    // by this value.
    if (!(m_params.labelScale > 0))
        m_params.labelScale = 1;
    // A square view serves until the first size message rebuilds the path with the real aspect.
    BuildPath(1.0f);
    ArrayAdd(&s_carousels, this);
    // Update runs from this notice alone, so without it the cards would neither move nor become
    // visible.
    FrameSubscribe(m_frameId, FRAME_MSG_RENDERED);
    FrameSubscribe(m_frameId, FRAME_MSG_LANGUAGE);
    // The same four keys that OnKeyCommand handles.
    for (uint32_t key = 28; key <= 31; ++key)
        FrameRegisterKey(m_frameId, key, CS_KEY_FLAGS);
}

// Clears models and placements together, because PlaceCard reads the placement of label j by the
// index of model j.
void CUiCardSelect::ReleaseLabelModels(UiCard* card) {
    for (HGrModel model : card->labelModels)
        HandleCloseSafe(model);
    ArrayClear(&card->labelModels);
    ArrayClear(&card->labelPlacement);
}

// Closes everything each card owns and drops its share of the frame model. The render list holds
// borrowed handles of these models, so it's emptied too, and the selection goes back to none.
void CUiCardSelect::FreeCards() {
    for (UiCard* card : m_cards) {
        HandleCloseSafe(card->frameModel);
        HandleCloseSafe(card->faceModel);
        HandleCloseSafe(card->glowModel);
        HandleCloseSafe(card->material);
        ReleaseLabelModels(card);
        delete card;
        // Comes after the card's own clone is closed, so the shared model outlasts the clones made
        // from it.
        CsCardReleased();
    }
    ArrayClear(&m_cards);
    ArrayClear(&m_fadeIn);
    ArrayClear(&m_renderList);
    m_selected = -1;
}

void CUiCardSelect::OnDestroy() {
    for (unsigned i = 0; i < s_carousels.Count(); ++i)
        if (s_carousels[i] == this) {
            // The last entry fills the gap, so the list keeps no order.
            s_carousels[i] = s_carousels[s_carousels.Count() - 1];
            ArraySetCount(&s_carousels, s_carousels.Count() - 1);
            break;
        }
    FreeCards();
    ArrayClear(&m_path);
}

// ---- labels -----------------------------------------------------------------------------

void CUiCardSelect::LayoutLabel(UiCard* card) {
    // Released before the size and text checks, so a label that has become empty also loses its
    // old models.
    ReleaseLabelModels(card);
    if (m_frameSize.x <= 0 || m_frameSize.y <= 0 || card->label.Count() <= 1)
        return;
    // The colour goes into the laid-out text, so enabling or disabling a card has to lay its label
    // out again.
    const uint32_t colour = card->flags & UI_CARD_ENABLED ? CS_LABEL_ENABLED : CS_LABEL_DISABLED;
    card->labelColor = colour;
    // The face's width and height in label pixels, as OnSize worked them out.
    const float pw = m_pixelScale.x, ph = m_pixelScale.y;
    const float line = FrameGetFontHeight(m_frameId);
    const uint32_t layout = FRAME_TEXT_CENTER_H | FRAME_TEXT_CENTER_V | FRAME_TEXT_SINGLE_LINE;
    const char16_t* text = card->label.Data();
    // Each laid-out run keeps its own placement on the card (label pixels about the
    // card's centre).
    auto add = [&](const char16_t* run, uint32_t chars, const FrameRect& rect, const float place[3][4]) {
        // One run may add several models. Each new one gets a copy of the run's placement, which
        // keeps the two arrays the same length.
        const unsigned before = card->labelModels.Count();
        FrameLayoutText(m_frameId, run, chars, rect, layout, 0, colour, nullptr, &card->labelModels);
        for (unsigned k = before; k < card->labelModels.Count(); ++k) {
            GrMatrix matrix;
            GrMatrixFromAxes(&matrix, place[0], place[1], place[2]);
            ArrayAdd(&card->labelPlacement, matrix);
        }
    };
    if (!(card->flags & UI_CARD_VERTICAL_LABEL)) {
        // Centres the text line near the bottom edge of the face, 0.46875 of its height below the
        // middle.
        const float place[3][4] = {{1, 0, 0, 0}, {0, 1, 0, -CS_LABEL_OFFSET * ph}, {0, 0, 1, 0}};
        add(text, card->label.Count() - 1, FrameRect{-pw / 2, -line, pw / 2, line}, place);
    } else if (UiLanguageGet(0) == CS_STACKED_LANGUAGE) {
        // One character a line, stacked down the card's side and centred on it.
        const uint32_t chars = card->label.Count() - 1;
        for (uint32_t j = 0; j < chars; ++j) {
            // Three characters land at one line height above the centre, at the centre and one
            // below it.
            const float y = line * ((float)(chars - 1) / 2 - (float)j);
            const float place[3][4] = {{1, 0, 0, -CS_LABEL_OFFSET * pw}, {0, 1, 0, y}, {0, 0, 1, 0}};
            add(text + j, 1, FrameRect{-line, -line / 2, line, line / 2}, place);
        }
    } else {
        // Read from the bottom up along the card's side.
        const float place[3][4] = {{0, -1, 0, -CS_LABEL_OFFSET * pw}, {1, 0, 0, 0}, {0, 0, 1, 0}};
        add(text, card->label.Count() - 1, FrameRect{-ph / 2, -line, ph / 2, line}, place);
    }
}

// The slot is the card index that was passed with the decode request. A result counts only while
// the card still waits for that slot.
void CUiCardSelect::OnTextDecoded(void* record) {
    const FrameMsgTextDecoded* decoded = (const FrameMsgTextDecoded*)record;
    if (!decoded || decoded->slot >= m_cards.Count())
        return;
    UiCard* card = m_cards[decoded->slot];
    if (card->decodeId != (int32_t)decoded->slot)
        return; // a decode for a card the row no longer holds
    // Marks the request as answered, so a second result for the same slot is ignored.
    card->decodeId = -1;
    CsCopyText(&card->label, decoded->text);
    LayoutLabel(card);
}

// Asks for each coded label to be decoded again. The old text stays on the card until
// OnTextDecoded brings the new one.
void CUiCardSelect::OnLanguage(void* record) {
    for (unsigned i = 0; i < m_cards.Count(); ++i) {
        UiCard* card = m_cards[i];
        if (card->codedLabel.Count()) {
            card->decodeId = (int32_t)i;
            FrameTextDecode(m_frameId, card->codedLabel.Data(), i);
        }
    }
}

// ---- size and the camera ------------------------------------------------------------------

void CUiCardSelect::OnSize(void* record) {
    const FrameMsgSize* size = (const FrameMsgSize*)record;
    if (!size)
        return;
    m_frameSize = FrameVec2{size->width, size->height};
    // A frame without width or height uses aspect 1, which avoids dividing by zero.
    const float aspect = size->width > 0 && size->height > 0 ? size->width / size->height : 1.0f;
    BuildPath(aspect);
    // The face at the origin seen through the camera: its extent in the frame's units.
    const float innerWidth = m_innerRect[2] - m_innerRect[0];
    const float innerHeight = m_innerRect[3] - m_innerRect[1];
    // Half the view's width at the distance of the origin. The eye's z is negative, hence the
    // minus sign.
    const float halfView = -UI_CARD_SELECT_EYE_Z * tanf(m_fov / 2);
    // A face 0.875 wide in a half view of 2, a frame 800 wide and label scale 1 gives 0.875 / 2 *
    // 400 = 175 label pixels. Label scale 2 gives 87.5, so the same font covers twice as much of
    // the face.
    m_pixelScale.x = innerWidth / halfView * size->width / 2 / m_params.labelScale;
    m_pixelScale.y = innerHeight / (halfView / aspect) * size->height / 2 / m_params.labelScale;
    // The way back from label pixels to card units; 0 for an empty frame instead of a division by
    // zero.
    m_textScale[0] = m_pixelScale.x > 0 ? innerWidth / m_pixelScale.x : 0;
    m_textScale[1] = m_pixelScale.y > 0 ? innerHeight / m_pixelScale.y : 0;
    m_textScale[2] = 1;
    // Label rectangles and offsets are built from the pixel scale, so text laid out for the old
    // size no longer fits.
    for (UiCard* card : m_cards)
        if (card->label.Count())
            LayoutLabel(card);
}

// ---- the per-frame update -------------------------------------------------------------------

void CUiCardSelect::PlaceCard(UiCard* card, float t, float fade) {
    MathVec3 origin, tangent;
    UiCardSelectSamplePath(m_path, t, &origin, &tangent);
    MathVec3 x = tangent;
    MathNormalize(&x);
    // A tangent of almost no length can't give a direction, so the card faces straight ahead.
    if (x.x * x.x + x.y * x.y + x.z * x.z < 1e-8f)
        x = MathVec3{1, 0, 0};
    MathVec3 z;
    // Builds the other axes from the tangent and the world's up. A tangent of (1, 0, 0) gives z
    // (0, 0, 1) and y (0, 1, 0), an unturned card.
    MathVec3Cross(&z, x, MathVec3{0, 1, 0});
    MathNormalize(&z);
    MathVec3 y;
    MathVec3Cross(&y, z, x);
    // The axes are columns, with the path point as the translation.
    const float basis[3][4] = {{x.x, y.x, z.x, origin.x}, {x.y, y.y, z.y, origin.y}, {x.z, y.z, z.z, origin.z}};
    // Lying flat at fade 0, upright at fade 1.
    const float angle = fade * CS_PI / 2 - CS_PI / 2;
    const float c = cosf(angle), s = sinf(angle);
    const float rotate[3][4] = {{1, 0, 0, 0}, {0, c, -s, 0}, {0, s, c, 0}};
    const float k = card->scale.value;
    const float scale[3][4] = {{k, 0, 0, 0}, {0, k, 0, 0}, {0, 0, k, 0}};
    float m[3][4];
    CsMul(m, basis, rotate);
    // Being the rightmost factor, the scale acts on the vertices first, then the tilt, then the
    // path's basis, so a card grows about its own centre.
    CsMul(m, m, scale);
    CsSetModelTransform(card->faceModel, 0, m);
    CsSetModelTransform(card->glowModel, 0, m);
    for (unsigned piece = 0; piece < 4; ++piece) {
        // The pieces are placed by the face's corners and aren't stretched, so they keep their
        // shape on faces of other proportions.
        const float px =
            CS_CORNER_SIGNS[piece][0] < 0 ? card->faceRect[0] + CS_CORNER_INSET : card->faceRect[2] - CS_CORNER_INSET;
        const float py =
            CS_CORNER_SIGNS[piece][1] > 0 ? card->faceRect[3] - CS_CORNER_INSET : card->faceRect[1] + CS_CORNER_INSET;
        const float at[3][4] = {{1, 0, 0, px}, {0, 1, 0, py}, {0, 0, 1, 0}};
        float pm[3][4];
        CsMul(pm, m, at);
        CsSetModelTransform(card->frameModel, piece, pm);
    }
    // Turns label pixels into card units and lifts the text just in front of the face.
    const float labelAt[3][4] = {{m_textScale[0], 0, 0, 0}, {0, m_textScale[1], 0, 0}, {0, 0, 1, CS_LABEL_DEPTH}};
    float lm[3][4];
    CsMul(lm, m, labelAt);
    for (unsigned j = 0; j < card->labelModels.Count(); ++j) {
        float full[3][4];
        // The run's own placement acts first because it's given in label pixels.
        CsMul(full, lm, card->labelPlacement[j].m);
        CsSetModelTransform(card->labelModels[j], 0, full);
    }
}

void CUiCardSelect::Update(float dt) {
    const unsigned n = m_cards.Count();
    const unsigned v = m_params.visibleCards;
    // Nothing moves or becomes visible with fewer than three positions on the path.
    if (v < 3)
        return;
    // 1. the start stage
    if (m_startStage < 2)
        ++m_startStage;
    else
        m_runningTime += dt;
    // 2. the fly-in, one card after another (a single card at once)
    for (unsigned i = 0; i < n; ++i) {
        // Spreads the starts over half a second: five cards begin at 0, 0.125, 0.25, 0.375 and
        // 0.5. The first two updates leave the running time alone, so after a restart not even
        // card 0 passes the test below until the third.
        const float start = n > 1 ? 0.5f * (float)i / (float)(n - 1) : 0.0f;
        if (!(m_runningTime > start))
            continue;
        MathSmoothDamp(&m_fadeIn[i], dt);
        // The flag limits the appear sound to once per card until a restart clears it.
        if (!(m_cards[i]->flags & UI_CARD_FADE_STARTED)) {
            m_cards[i]->flags |= UI_CARD_FADE_STARTED;
            CsPlay(UI_CARD_SELECT_SOUND_APPEAR);
        }
    }
    // 3. the pointer ray and the scroll
    const bool mouseFocus = FrameHasMouseFocus(m_frameId);
    const float eye[3] = {0, 0, UI_CARD_SELECT_EYE_Z};
    float ray[3];
    // The ray is computed from the current transforms, so the camera must be set for this call and
    // popped straight after.
    SetCamera();
    GrTransformScreenToRay(ray, m_pointer.x, m_pointer.y);
    GrTransformPop(GR_TRANSFORM_PROJECTION, 1);
    GrTransformPop(GR_TRANSFORM_VIEW, 1);
    MathSmoothDamp(&m_scroll, dt);
    // 4. edge scrolling while the pointer rests near a side
    if (mouseFocus && fabsf(m_scroll.value - m_scroll.target) < 0.001f) {
        const float x = m_pointer.x;
        if (x < -0.75f) {
            // The speed grows with the square of the depth into the margin. At x = -1 g is 1, and
            // with five visible cards the row moves 1.6 a second; at -0.875 g is 0.5 and the speed
            // a quarter of that.
            const float g = (-0.75f - x) * 4;
            // Value and target move together, so the row still counts as settled next time and
            // stops when the pointer leaves the margin.
            m_scroll.value = m_scroll.target = m_scroll.value + g * g * 8 / (float)v * dt;
        } else if (x > 0.75f) {
            const float g = (x - 0.75f) * 4;
            m_scroll.value = m_scroll.target = m_scroll.value - g * g * 8 / (float)v * dt;
        }
    }
    // 5. the scroll stays within what the row needs
    const float lim = UiCardSelectScrollLimit(n, v);
    // With five visible positions, three cards or fewer stay centred at scroll 0, and four or more
    // may move within the limit.
    if (lim >= 0 && n + 2 > v) {
        if (m_scroll.value > lim)
            m_scroll.value = lim;
        if (m_scroll.value < -lim)
            m_scroll.value = -lim;
        // The target is held as well, or the easing would keep pulling the value past the limit.
        if (m_scroll.target > lim)
            m_scroll.target = lim;
        if (m_scroll.target < -lim)
            m_scroll.target = -lim;
    } else {
        m_scroll.value = m_scroll.target = 0;
    }
    // 6. the cards
    for (unsigned i = 0; i < n; ++i) {
        UiCard* card = m_cards[i];
        const float t = CardPosition(i);
        const bool onPath = t >= 0 && t <= 1;
        // Worked out afresh each time: a card shows only while it's on the path and its fade has
        // begun.
        card->flags &= ~UI_CARD_VISIBLE;
        if (onPath && m_fadeIn[i].value > 0)
            card->flags |= UI_CARD_VISIBLE;
        // Selected outranks highlighted, so a selected card under the pointer stays at 1.2.
        card->scale.target = (card->flags & UI_CARD_SELECTED)      ? 1.2f
                             : (card->flags & UI_CARD_HIGHLIGHTED) ? 1.1f
                                                                   : 1.0f;
        MathSmoothDamp(&card->scale, dt);
        // Half a turn a second, so the glow goes round in two seconds; the remainder keeps the
        // phase below 1.
        card->glowPhase = fmodf(card->glowPhase + 0.5f * dt, 1.0f);
        const float glow[3][4] = {{1, 0, 0, -card->glowPhase}, {0, 1, 0, 0}, {0, 0, 1, 0}};
        CsSetTextureTransform(card->glowModel, glow);
        // Cards off the path keep their old transforms, which does no harm because they aren't
        // drawn or picked.
        if (onPath)
            PlaceCard(card, t, m_fadeIn[i].value);
    }
    // 7. the highlight: under the pointer, or selected
    for (unsigned i = 0; i < n && i < m_cards.Count(); ++i) {
        UiCard* card = m_cards[i];
        bool hit = false;
        if (mouseFocus && (card->flags & UI_CARD_VISIBLE)) {
            float dist = FLT_MAX;
            hit = GrModelIntersectRay(card->faceModel, eye, ray, CS_PICK_TOLERANCE, &dist, 0) != 0;
        }
        // The selected card stays highlighted without the pointer, so leaving it causes no change.
        const bool highlighted = hit || (int32_t)i == m_selected;
        if (highlighted == ((card->flags & UI_CARD_HIGHLIGHTED) != 0))
            continue;
        card->flags ^= UI_CARD_HIGHLIGHTED;
        // True only in the first update after creation or a restart, so highlights found then make
        // no sound.
        const bool quiet = m_startStage == 1;
        // Copied because the notification may destroy this object; until the check below nothing
        // may read a member.
        const uint32_t frame = m_frameId;
        // Sent for gaining and losing the highlight alike. The first value is 1 only when the
        // pointer is on the card, so a highlight due to selection alone sends 0.
        FrameNotifyParent(frame, UI_CARD_SELECT_NOTIFY_HIGHLIGHT, (void*)(uintptr_t)(hit ? 1 : 0), (void*)(uintptr_t)i);
        if (!quiet)
            CsPlay(UI_CARD_SELECT_SOUND_HIGHLIGHT);
        if (!FrameIsValid(frame) || FrameIsDestroying(frame))
            return; // the page tore the control down: this object is gone
    }
}

void CUiCardSelect::OnRendered(void* record) {
    const FrameMsgRendered* rendered = (const FrameMsgRendered*)record;
    // Without a record the update still runs, with no time passed.
    Update(rendered ? rendered->renderElapsed : 0);
}

// Collects the models of the visible cards and draws them in one call. The list borrows the
// handles, so it's rebuilt each time and never closed.
void CUiCardSelect::OnViewport(void* record) {
    ArrayClear(&m_renderList);
    for (unsigned i = 0; i < m_cards.Count(); ++i) {
        UiCard* card = m_cards[i];
        if (!(card->flags & UI_CARD_VISIBLE))
            continue;
        if (card->faceModel)
            ArrayAdd(&m_renderList, card->faceModel);
        for (HGrModel model : card->labelModels)
            ArrayAdd(&m_renderList, model);
        // Follows m_selected, not the selected flag, so a card chosen by an activating click glows
        // as well.
        if ((int32_t)i == m_selected && card->glowModel)
            ArrayAdd(&m_renderList, card->glowModel);
        if (card->frameModel)
            ArrayAdd(&m_renderList, card->frameModel);
    }
    if (!m_renderList.Count())
        return;
    SetCamera();
    GrModelsSetView(m_renderList.Count(), m_renderList.Data());
    const uint32_t none = 0;
    // Clears depth only, so the cards are drawn over what is already there and tested against each
    // other alone.
    GrDeviceClear(nullptr, GR_CLEAR_DEPTH, none);
    GrDeviceRender(nullptr, m_renderList.Count(), m_renderList.Data(), 0);
    // Takes back the two matrices SetCamera pushed.
    GrTransformPop(GR_TRANSFORM_PROJECTION, 1);
    GrTransformPop(GR_TRANSFORM_VIEW, 1);
}

// ---- picking, selecting, scrolling, keys -----------------------------------------------------

int32_t CUiCardSelect::PickCard(FrameVec2 point) {
    const float eye[3] = {0, 0, UI_CARD_SELECT_EYE_Z};
    float ray[3];
    SetCamera();
    GrTransformScreenToRay(ray, point.x, point.y);
    GrTransformPop(GR_TRANSFORM_PROJECTION, 1);
    GrTransformPop(GR_TRANSFORM_VIEW, 1);
    for (unsigned i = 0; i < m_cards.Count(); ++i) {
        const float t = CardPosition(i);
        // Uses the visible flag of the last Update, so a card just added can't be picked before it
        // has been through one.
        if (!(t >= 0 && t <= 1) || !(m_cards[i]->flags & UI_CARD_VISIBLE))
            continue;
        float dist = FLT_MAX;
        // Returns the first hit in row order; the distance isn't compared.
        if (GrModelIntersectRay(m_cards[i]->faceModel, eye, ray, CS_PICK_TOLERANCE, &dist, 0))
            return (int32_t)i;
    }
    return -1;
}

void CUiCardSelect::OnMouseMove(void* record) {
    const FrameMsgMouse* mouse = (const FrameMsgMouse*)record;
    // Only stores the point; the next Update derives highlight and edge scrolling from it.
    if (mouse)
        m_pointer = mouse->point;
}

void CUiCardSelect::OnMouseDown(void* record) {
    const FrameMsgMouse* mouse = (const FrameMsgMouse*)record;
    if (!mouse)
        return;
    // Stored here too, so the next Update works from the clicked point even if no move came
    // before.
    m_pointer = mouse->point;
    const int32_t index = PickCard(mouse->point);
    if (index < 0)
        return;
    // Bit 0 of the mouse flag becomes Select's activate argument.
    if (m_cards[(unsigned)index]->flags & UI_CARD_ENABLED)
        Select(index, mouse->flag & 1);
    else
        FrameNotifyParent(m_frameId, UI_CARD_SELECT_NOTIFY_DISABLED_CLICK, (void*)(uintptr_t)index, nullptr);
}

// Records the card, tells the page, and marks and scrolls to the card only when activate is 0. An
// activating call leaves the marks and the scroll to the page.
void CUiCardSelect::Select(int32_t index, uint32_t activate) {
    if (index < 0 || (unsigned)index >= m_cards.Count()) {
        ErrAssertFailed("cardIndex < m_cards.Count()", __FILE__, __LINE__);
        return;
    }
    CsPlay(UI_CARD_SELECT_SOUND_SELECT);
    // Set before the notice, so a page that asks for the selection while handling it gets the new
    // card.
    m_selected = index;
    const uint32_t frame = m_frameId;
    FrameNotifyParent(frame, UI_CARD_SELECT_NOTIFY_SELECT, (void*)(uintptr_t)activate, (void*)(uintptr_t)index);
    if (!FrameIsValid(frame) || FrameIsDestroying(frame))
        return; // the page tore the control down: this object is gone
    // The control lives on but the row may have shrunk, so the index must be checked again before
    // use.
    if ((unsigned)index >= m_cards.Count())
        return; // the page emptied the row
    if (activate == 0) {
        for (unsigned i = 0; i < m_cards.Count(); ++i)
            m_cards[i]->flags &= ~UI_CARD_SELECTED;
        m_cards[(unsigned)index]->flags |= UI_CARD_SELECTED;
        ScrollToSelection();
    }
}

void CUiCardSelect::ScrollToSelection() {
    if (m_selected < 0 || (unsigned)m_selected >= m_cards.Count())
        return;
    // Finds the first card on the path, the base for choosing the reference card below.
    int32_t first = -1;
    for (unsigned i = 0; i < m_cards.Count(); ++i) {
        const float t = CardPosition(i);
        if (t >= 0 && t <= 1) {
            first = (int32_t)i;
            break;
        }
    }
    const float ts = CardPosition((unsigned)m_selected);
    int32_t reference;
    // Only cards near or past the ends move the row. With seven cards, five visible and no scroll,
    // card 1 is first; choosing card 5 at 1.0 takes card 3 as reference, whose tr is 0.5, so the
    // target becomes -0.5.
    if (ts > 0.9f)
        reference = (int32_t)m_params.visibleCards + first - 3;
    else if (ts < 0.1f)
        reference = first + 1;
    else
        return;
    // t of the reference card, which may lie beyond the row's ends.
    const float span = (float)(m_params.visibleCards - 1);
    const float tr = 0.5f - 0.5f * (float)(m_cards.Count() - 1) / span + (float)reference / span + m_scroll.value;
    // Moves the chosen card to where the reference card is now. Only the target is set; Update
    // eases towards it and holds it within the limit.
    m_scroll.target = m_scroll.value - (ts - tr);
}

void CUiCardSelect::StepKey(bool forward) {
    const unsigned n = m_cards.Count();
    if (!n)
        return;
    // Without a selection the walk starts one step outside the row, so forward reaches card 0
    // first and backward the last card.
    int32_t at = m_selected >= 0 && (unsigned)m_selected < n ? m_selected : forward ? (int32_t)n - 1 : 0;
    // At most one full round, so a row with every card disabled ends without a selection.
    for (unsigned tries = 0; tries < n; ++tries) {
        // Adding n before the remainder keeps a backward step from 0 positive: with four cards, (0
        // + 3) % 4 is 3.
        at = forward ? (at + 1) % (int32_t)n : (at + (int32_t)n - 1) % (int32_t)n;
        if (m_cards[(unsigned)at]->flags & UI_CARD_ENABLED) {
            Select(at, 0);
            return;
        }
    }
}

void CUiCardSelect::OnKeyCommand(void* record) {
    const FrameMsgKey* key = (const FrameMsgKey*)record;
    if (!key)
        return;
    switch (key->key) {
        case 30:
        case 31:
            StepKey(true);
            break;
        case 28:
        case 29:
            StepKey(false);
            break;
        default:
            break;
    }
}

// ---- the control's own messages -----------------------------------------------------------------

bool CUiCardSelect::OnClassMessage(const FrameMsgHdr* hdr, void* msg, void* result, int32_t* answer) {
    // Answered before the controller is looked up, because it concerns the class and not one
    // instance.
    if (hdr->msgId == FRAME_MSG_GET_CLASS) {
        const FrameMsgGetClass* query = (const FrameMsgGetClass*)msg;
        if (query && query->styles)
            *query->styles |= FRAME_STYLE_MOUSE_NORMALIZED;
        return true;
    }
    // Messages outside the control's own range are left to the caller by returning false.
    if (hdr->msgId < FRAME_MSG_EX || hdr->msgId > UI_CARD_SELECT_MSG_SET_LABEL)
        return false;
    *answer = 0;
    CUiCardSelect* self = static_cast<CUiCardSelect*>(UiCtlInstanceFromHdr(hdr));
    // The message is claimed with answer 0 even when the frame has no controller.
    if (!self)
        return true;
    // Some messages carry the index in the pointer itself and others point to a record; this value
    // means something only for the first sort.
    const uint32_t index = (uint32_t)(uintptr_t)msg;
    switch (hdr->msgId) {
        case UI_CARD_SELECT_MSG_ADD: {
            const UiCardSelectAdd* add = (const UiCardSelectAdd*)msg;
            ASSERTMSG(add, "msg");
            if (!add)
                break;
            UiCard* card = new UiCard;
            // Comes before the clone below, since the first card's count is what builds the shared
            // frame model.
            CsCardAdded();
            card->flags = add->enabled ? (uint32_t)UI_CARD_ENABLED : 0u;
            for (int k = 0; k < 4; ++k)
                card->faceRect[k] = self->m_innerRect[k];
            const float uv[4] = {add->uMin, add->vMin, add->uMax, add->vMax};
            for (int k = 0; k < 4; ++k)
                card->uv[k] = uv[k];
            // The card holds a handle of its own, which FreeCards closes, so the page keeps and
            // closes its own.
            card->material = add->material ? (HGrMaterial)HandleDuplicate(add->material) : nullptr;
            card->faceModel = CsFaceModel(card->faceRect, card->uv, card->material);
            card->glowModel = CsGlowModel(self->m_outerRect);
            if (s_cardFrameModel) {
                card->frameModel = GrModelClone(s_cardFrameModel);
                // Maps the pieces' coordinates from -1..1 to 0..1 and turns v over: y = 1 at the
                // top gives v 0, y = -1 gives 1.
                const float frameTex[3][4] = {{0.5f, 0, 0, 0.5f}, {0, -0.5f, 0, 0.5f}, {0, 0, 1, 0}};
                CsSetTextureTransform(card->frameModel, frameTex);
            }
            ArrayAdd(&self->m_cards, card);
            // Added together with the card, because Update and the restart use one index for both
            // arrays. Once the running time has passed 0.5, a new card starts fading in at the
            // next Update.
            ArrayAdd(&self->m_fadeIn, MathSmoothDampState{0.2f, 0, 1, 0});
            break;
        }
        case UI_CARD_SELECT_MSG_CLEAR:
            self->FreeCards();
            break;
        case UI_CARD_SELECT_MSG_DISABLE:
            if (UiCard* card = self->Card(index, "cardIndex < m_cards.Count()")) {
                card->flags &= ~UI_CARD_ENABLED;
                // Lays the label out again for the disabled colour.
                self->LayoutLabel(card);
                if ((int32_t)index == self->m_selected) {
                    const unsigned n = self->m_cards.Count();
                    // Looks for the next enabled card and wraps round: with four cards and index 2
                    // it tries 3, 0 and 1. If none is enabled, the selection stays.
                    for (unsigned step = 1; step < n; ++step) {
                        const unsigned at = (index + step) % n;
                        if (self->m_cards[at]->flags & UI_CARD_ENABLED) {
                            // The page may destroy the control in this call, so nothing after it
                            // may touch self.
                            self->Select((int32_t)at, 0);
                            break;
                        }
                    }
                }
            }
            break;
        case UI_CARD_SELECT_MSG_ENABLE:
            if (UiCard* card = self->Card(index, "cardIndex < m_cards.Count()")) {
                card->flags |= UI_CARD_ENABLED;
                self->LayoutLabel(card);
            }
            break;
        case UI_CARD_SELECT_MSG_GET_SELECTED:
            // -1 when no card is selected.
            if (result)
                *(int32_t*)result = self->m_selected;
            break;
        case UI_CARD_SELECT_MSG_IS_ON_PATH:
            // On a bad index the result is left unwritten.
            if (self->Card(index, "cardIndex < m_cards.Count()") && result) {
                const float t = self->CardPosition(index);
                *(uint32_t*)result = t >= 0 && t <= 1 ? 1 : 0;
            }
            break;
        case UI_CARD_SELECT_MSG_RESTART:
            ASSERTMSG(self->m_fadeIn.Count() == self->m_cards.Count(), "m_fadeIn.Count() == m_cards.Count()");
            for (unsigned i = 0; i < self->m_fadeIn.Count() && i < self->m_cards.Count(); ++i) {
                self->m_fadeIn[i] = MathSmoothDampState{0.2f, 0, 1, 0};
                // Lets the appear sound play again with the new fade-in.
                self->m_cards[i]->flags &= ~UI_CARD_FADE_STARTED;
            }
            self->m_runningTime = 0;
            // Back to stage 0, so two updates pass before time runs and the first highlights are
            // quiet again. Selection and scroll stay as they are.
            self->m_startStage = 0;
            break;
        case UI_CARD_SELECT_MSG_SET_SELECTED:
            if (self->Card(index, "cardIndex < m_cards.Count()")) {
                // Unlike Select, this sends no notice, plays no sound and doesn't ask whether the
                // card is enabled, so the page can call it without hearing back.
                self->m_selected = (int32_t)index;
                for (unsigned i = 0; i < self->m_cards.Count(); ++i)
                    self->m_cards[i]->flags &= ~UI_CARD_SELECTED;
                self->m_cards[index]->flags |= UI_CARD_SELECTED;
                self->ScrollToSelection();
            }
            break;
        case UI_CARD_SELECT_MSG_SET_MATERIAL: {
            const UiCardSelectMaterial* record = (const UiCardSelectMaterial*)msg;
            ASSERTMSG(record, "msg");
            if (!record)
                break;
            if (UiCard* card = self->Card(record->index, "msg.index < m_cards.Count()")) {
                // Closes the card's own handle before taking a new one, which keeps one handle per
                // card.
                HandleCloseSafe(card->material);
                card->material = record->material ? (HGrMaterial)HandleDuplicate(record->material) : nullptr;
                if (card->faceModel)
                    GrModelSetMaterial(card->faceModel, 0, card->material);
            }
            break;
        }
        case UI_CARD_SELECT_MSG_SET_LABEL: {
            const UiCardSelectLabel* record = (const UiCardSelectLabel*)msg;
            ASSERTMSG(record, "msg");
            if (!record)
                break;
            if (UiCard* card = self->Card(record->index, "msg.index < m_cards.Count()")) {
                // The coded text is kept so that OnLanguage can decode it again.
                CsCopyText(&card->codedLabel, record->codedText);
                if (record->flags & UI_CARD_SELECT_LABEL_VERTICAL)
                    card->flags |= UI_CARD_VERTICAL_LABEL;
                else
                    card->flags &= ~UI_CARD_VERTICAL_LABEL;
                if (card->codedLabel.Count()) {
                    // Set before the request, so OnTextDecoded accepts the answer even if it
                    // arrives within the call.
                    card->decodeId = (int32_t)record->index;
                    FrameTextDecode(self->m_frameId, card->codedLabel.Data(), record->index);
                }
            }
            break;
        }
        default:
            return false;
    }
    return true;
}

// ---- the face --------------------------------------------------------------------------------

int32_t UiCardSelectProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    return UiCtlInstance<CUiCardSelect>(hdr, msg, result);
}

// The record lives on the stack for the length of the send. The handler copies the values and
// duplicates the material, so nothing points back here.
void UiCardSelectAddCard(uint32_t frameId, bool enabled, HGrMaterial material, float uMin, float vMin, float uMax,
                         float vMax) {
    UiCardSelectAdd record = {enabled ? 1u : 0u, material, uMin, vMin, uMax, vMax};
    FrameSendMessage(frameId, UI_CARD_SELECT_MSG_ADD, &record, nullptr);
}

// The handler copies the coded text, so the caller's buffer need not outlive the call.
void UiCardSelectSetLabel(uint32_t frameId, uint32_t index, uint32_t flags, const char16_t* codedText) {
    UiCardSelectLabel record = {index, flags, frameId, codedText};
    FrameSendMessage(frameId, UI_CARD_SELECT_MSG_SET_LABEL, &record, nullptr);
}

int32_t UiCardSelectGetSelected(uint32_t frameId) {
    // Starts at -1, so a frame without a controller reads as having no selection.
    int32_t selected = -1;
    FrameSendMessage(frameId, UI_CARD_SELECT_MSG_GET_SELECTED, nullptr, &selected);
    return selected;
}

unsigned UiCardSelectGetCardCount() {
    return s_cardCount;
}

// Null while no card exists in any carousel. The handle is lent and must not be closed by the
// caller.
HGrModel UiCardSelectGetSharedModel() {
    return s_cardFrameModel;
}

// Searches the live controllers; the pointer holds only until that frame is destroyed.
CUiCardSelect* UiCardSelectFind(uint32_t frameId) {
    for (CUiCardSelect* carousel : s_carousels)
        if (carousel->m_frameId == frameId)
            return carousel;
    return nullptr;
}

// Drops one count without freeing a card, so it takes the count out of step with the cards that
// remain.
void UiCardSelectReleaseCardRecord() {
    CsCardReleased();
}
