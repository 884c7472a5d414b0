// UiChSelector: the row of character cards on the select screen ("Selector", its child
// 21): a card-select carousel with one card per list entry, each showing a background
// picture chosen by the region of the character's map and, on devices that can render
// into textures, a small live portrait of the character drawn into one of eight shared
// textures. The card the player picks goes up to the select screen as its name.
//
// Records are the server's: the summary length is checked before the codec reads it,
// an unreadable summary or a map or region outside the tables takes the plain
// background, and a name given to message 72 that no card holds selects nothing.
// When a portrait target cannot be set, all eight targets are closed and the cards
// keep their background pictures. Everything runs on the game thread.
#include "Game/Ui/Char/UiChar.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/Endian.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Gr/GrStage.h"
#include "Engine/Gr/Img/Img.h"
#include "Engine/Model/Model.h"
#include "Game/Const/ConstMission.h"
#include "Game/Ui/Controls/UiCtlInstance.h"
#include "Game/Ui/UiCardSelect.h"
#include "Game/Ui/UiPregame.h"

#include <cmath>

namespace {

constexpr unsigned kSelPortraits = UI_CH_SELECTOR_PORTRAITS;
constexpr uint32_t kSelPortraitDim = 128;
constexpr uint32_t kSelCapsRenderTexture = 0x80000;
constexpr uint32_t kSelAttachHead = 0x9A20;
constexpr uint32_t kSelBackgroundTexFlags = 0, kSelBackgroundMtlFlags = 448;
constexpr uint32_t kSelEmptyTexFlags = 32, kSelEmptyMtlFlags = 384;
constexpr uint32_t kSelPortraitMtlFlags = 384;
constexpr uint32_t kSelBandTexFlags = 48, kSelBandMtlFlags = 992;
constexpr float kSelBandHeight = 256, kSelBandCap = 502;
// Byte offsets into a card's record: a little-endian 32-bit summary length at 4, the name from 24
// as two-byte units with the low byte first, and the summary bytes from 64.
constexpr unsigned kSelNameOffset = 24, kSelLengthOffset = 4, kSelSummaryOffset = 64;
constexpr int32_t kSelCarousel = 0;
constexpr uint32_t kSelCarouselStyles = FRAME_STYLE_FILL_PARENT;
const UiCardSelectParams kSelCarouselParams = {0.4f, 0.4f, 0, 1.0f, 1.0f, 8};

// The backgrounds by map region.
const uint32_t s_selBackground[UI_CH_SELECTOR_REGIONS] = {
    164400, 164406, 164414, 164418, 164410, 164402, 164422, 164404, 164420, 164408, 164416, 164412, 256676, 256674,
    256670, 256672, 256678, 283980, 283986, 283982, 283984, 293931, 256674, 283984, 164412, 164400, 164400,
};

// The selector's messages from the select screen.
enum : uint32_t {
    // OnClassMessage uses this first id as the lower bound of the range it claims and
    // UI_CH_SELECTOR_MSG_PORTRAITS as the upper, so an id outside those two never reaches the
    // switch.
    SEL_MSG_ADD = 70,
    SEL_MSG_CLEAR = 71,
    SEL_MSG_SELECT = 72,
    SEL_MSG_INDEX = 73,
    SEL_MSG_REMOVE = 74,
    SEL_MSG_RENAME = 75,
};

// Returns a material the caller must close, or null when the texture cannot be created. The
// texture handle is closed here whether or not the material was made.
HGrMaterial SelMaterialFromFile(uint32_t fileId, uint32_t texFlags, uint32_t mtlFlags) {
    char16_t path[8];
    FileIdToPath(path, fileId);
    HGrTexture texture = GrTextureCreateFromFile(path, texFlags);
    if (!texture)
        return nullptr;
    const uint32_t op = GR_TEXOP_LOAD;
    HGrMaterial material = GrMaterialCreate(1, &texture, &op, nullptr, nullptr, nullptr, mtlFlags, GR_SORT_DEFAULT);
    HandleClose(texture);
    return material;
}

// A card owns its quad handle and one reference on the model, so it must be freed through
// SelCardRelease and not by a bare delete.
struct SelCard {
    HGrModel quad = nullptr; // the background picture over the whole portrait texture
    UiChModel* model = nullptr;
    uint8_t record[UI_CH_RECORD_BYTES] = {};
    // The extra element stays zero, so a name that fills all UI_CH_NAME_CHARS is still terminated.
    char16_t name[UI_CH_NAME_CHARS + 1] = {};
};

// Null is accepted because the card list can hold empty places. The caller's pointer dangles
// afterwards: Remove overwrites it with null and Clear empties the list.
void SelCardRelease(SelCard* card) {
    if (!card)
        return;
    HandleCloseSafe(card->quad);
    if (card->model)
        HandleObjectRelease(card->model);
    delete card;
}

// Needs a non-null message with a non-null record, which Add checks. The background is chosen
// once, from the copied record, and a failed picture load leaves quad null.
SelCard* SelCardCreate(const UiPregameSlotAddMsg* add) {
    SelCard* card = new SelCard;
    MemCopy(card->record, add->record, UI_CH_RECORD_BYTES);
    // Joining the bytes by hand keeps the result independent of host byte order and alignment:
    // bytes 0x42, 0x01 become 0x0142.
    for (unsigned i = 0; i < UI_CH_NAME_CHARS; ++i)
        card->name[i] = (char16_t)(card->record[kSelNameOffset + 2 * i] | card->record[kSelNameOffset + 2 * i + 1] << 8);
    card->model = add->model;
    if (card->model)
        HandleObjectAddRef(card->model);
    HGrMaterial background = SelMaterialFromFile(UiChSelectorBackground(card->record), kSelBackgroundTexFlags,
                                                 kSelBackgroundMtlFlags);
    if (background) {
        card->quad = GrBuildTargetPictureModel(background);
        HandleClose(background);
    }
    return card;
}

// Requests come in through OnClassMessage, which changes the card list and the carousel child
// together. Picks travel the other way: the carousel reports an index, and OnNotify turns it into
// a name for the parent. OnRendered draws the portraits and hands their materials to the carousel.
class CUiChSelector final : public CUiFrame {
public:
    static bool OnClassMessage(const FrameMsgHdr* hdr, void* msg, void* result, int32_t* answer);

    void OnCreate(void* record) override;
    void OnDestroy() override;
    void OnPaint(void* record) override;
    void OnNotify(void* record) override;
    void OnRendered(void* record) override;
    void OnShow(void* record) override;

    // A card's index here is also its entry number in the carousel, and messages in both
    // directions rely on that. Entries may be null, so every walk has to test them.
    TArray<SelCard*> m_cards{64};
    HGrMaterial m_emptyMaterial = nullptr;
    HGrMaterial m_bandMaterial = nullptr;
    // The portrait slot used last. It is advanced before use, so the first portrait goes to slot 1
    // and slot 0 comes after slot 7.
    unsigned m_cursor = 0;
    // Material i samples texture i, so drawing into a texture changes what its material shows.
    HGrMaterial m_portraitMaterials[kSelPortraits] = {};
    HGrTexture m_portraitTextures[kSelPortraits] = {};
    bool m_portraits = false;

    uint32_t Carousel() const { return FrameGetChild(m_frameId, kSelCarousel); }
    void CreatePortraits();
    void ClosePortraits();
    void Add(const UiPregameSlotAddMsg* add);
    void Clear();
    int32_t Find(const char16_t* name) const;
    void Remove(const char16_t* name);
    void Rename(const UiChRenameRecord* rename);
    void RenderPortrait(SelCard* card, unsigned slot);
};

CUiChSelector* SelOf(const FrameMsgHdr* hdr) {
    return static_cast<CUiChSelector*>(UiCtlInstanceFromHdr(hdr));
}

// This also runs on half-filled arrays after a failure in CreatePortraits, and again from
// OnDestroy. Nulling each slot keeps a closed handle from being closed twice.
void CUiChSelector::ClosePortraits() {
    for (unsigned i = 0; i < kSelPortraits; ++i) {
        HandleCloseSafe(m_portraitMaterials[i]);
        HandleCloseSafe(m_portraitTextures[i]);
        m_portraitMaterials[i] = nullptr;
        m_portraitTextures[i] = nullptr;
    }
    m_portraits = false;
}

// All or nothing: one slot that fails closes the whole set and clears m_portraits, so later code
// needs to test only that flag.
void CUiChSelector::CreatePortraits() {
    m_portraits = (GrDeviceGetMetric(nullptr, GR_METRIC_CAPS) & kSelCapsRenderTexture) != 0;
    if (!m_portraits)
        return;
    bool ok = true;
    for (unsigned i = 0; i < kSelPortraits && ok; ++i) {
        m_portraitTextures[i] = GrTextureCreateRenderTarget(ImgDims{kSelPortraitDim, kSelPortraitDim}, 0);
        if (!m_portraitTextures[i]) {
            ok = false;
            break;
        }
        // Each target is tried out by binding it and flushing; a zero from the flush counts as
        // failure even though the texture was created.
        GrDeviceSetRenderTarget(nullptr, m_portraitTextures[i], 1);
        ok = GrDeviceFlush(nullptr) != 0;
        if (ok) {
            const uint32_t op = GR_TEXOP_LOAD;
            m_portraitMaterials[i] = GrMaterialCreate(1, &m_portraitTextures[i], &op, nullptr, nullptr, nullptr,
                                                      kSelPortraitMtlFlags, GR_SORT_DEFAULT);
            ok = m_portraitMaterials[i] != nullptr;
        }
        // Reached whether or not the trial passed. The only break out of the loop comes before the
        // bind, so no portrait texture stays bound.
        GrDeviceSetRenderTarget(nullptr, nullptr, 1);
        GrDeviceFlush(nullptr);
    }
    if (!ok) {
        LogMsgAnsi(LOG_ERROR, "UiChSelector: the portrait targets cannot be rendered into; backgrounds only");
        ClosePortraits();
    }
}

void CUiChSelector::OnCreate(void*) {
    CreatePortraits();
    m_emptyMaterial = SelMaterialFromFile(UI_CH_SELECTOR_EMPTY_FILE, kSelEmptyTexFlags, kSelEmptyMtlFlags);
    m_bandMaterial = SelMaterialFromFile(UI_CH_SELECTOR_BAND_FILE, kSelBandTexFlags, kSelBandMtlFlags);
    UiCardSelectParams params = kSelCarouselParams;
    FrameCreate(m_frameId, kSelCarouselStyles, kSelCarousel, UiCardSelectProc, &params, nullptr);
    // Portrait drawing depends on this message, since OnRendered is the only caller of
    // RenderPortrait.
    FrameSubscribe(m_frameId, FRAME_MSG_RENDERED);
}

void CUiChSelector::Clear() {
    for (SelCard* card : m_cards)
        SelCardRelease(card);
    ArrayClear(&m_cards);
}

void CUiChSelector::OnDestroy() {
    Clear();
    ClosePortraits();
    HandleCloseSafe(m_emptyMaterial);
    HandleCloseSafe(m_bandMaterial);
    m_emptyMaterial = m_bandMaterial = nullptr;
}

void CUiChSelector::OnPaint(void* record) {
    const FrameMsgPaint* paint = (const FrameMsgPaint*)record;
    if (!paint || !(paint->layers & 1) || !m_bandMaterial)
        return;
    const float w = paint->width;
    // The caps shrink when the band is narrower than 1004. At width 800 each cap is 400 and the
    // middle is skipped; at 1200 the caps are 502 and the middle spans 502 to 698.
    const float cap = w < 2 * kSelBandCap ? w / 2 : kSelBandCap;
    const float h = kSelBandHeight;
    // Left cap, the stretched middle and the right cap from the art's left half, middle
    // column and right half.
    const float left[4] = {0, 0, cap, h}, middle[4] = {cap, 0, w - cap, h}, right[4] = {w - cap, 0, w, h};
    FrameSetContentMaterial(m_frameId, left, m_bandMaterial, FrameVec2{0.5f, 1}, FrameVec2{0, 0}, 0, nullptr);
    if (w > 2 * cap)
        FrameSetContentMaterial(m_frameId, middle, m_bandMaterial, FrameVec2{0, 1}, FrameVec2{0.5f, 0}, 0, nullptr);
    FrameSetContentMaterial(m_frameId, right, m_bandMaterial, FrameVec2{0.5f, 1}, FrameVec2{0.5f, 0}, 0, nullptr);
}

// A missing record still appends a null card and a carousel entry, because skipping either would
// shift the later indices apart. The entry starts with the empty picture until OnRendered gives it
// a portrait.
void CUiChSelector::Add(const UiPregameSlotAddMsg* add) {
    SelCard* card = add && add->record ? SelCardCreate(add) : nullptr;
    ArrayAdd(&m_cards, card);
    UiCardSelectAdd picture = {1, m_emptyMaterial, 0, 0, 1.0f, 1.0f};
    FrameSendMessage(Carousel(), UI_CARD_SELECT_MSG_ADD, &picture, nullptr);
}

// Returns the lowest matching index, or -1. A null or empty name is refused at once, so a card
// with an empty name cannot be found.
int32_t CUiChSelector::Find(const char16_t* name) const {
    if (!name || !name[0])
        return -1;
    for (unsigned i = 0; i < m_cards.Count(); ++i)
        if (m_cards[i] && !StrCmp(m_cards[i]->name, name, UI_CH_NAME_CHARS))
            return (int32_t)i;
    return -1;
}

// The place is kept as null instead of being closed up: removing B from A, B, C leaves C at index
// 2, matching the carousel, which keeps its entry too.
void CUiChSelector::Remove(const char16_t* name) {
    const int32_t index = Find(name);
    if (index < 0)
        return;
    SelCardRelease(m_cards[(unsigned)index]);
    m_cards[(unsigned)index] = nullptr;
    // The entry may still show a shared portrait material whose texture will be redrawn for
    // another card, so the empty one is put back.
    UiCardSelectMaterial change = {(uint32_t)index, m_emptyMaterial};
    FrameSendMessage(Carousel(), UI_CARD_SELECT_MSG_SET_MATERIAL, &change, nullptr);
}

void CUiChSelector::Rename(const UiChRenameRecord* rename) {
    char16_t oldName[UI_CH_NAME_CHARS + 1] = {};
    MemCopy(oldName, rename->oldName, sizeof(rename->oldName));
    const int32_t index = Find(oldName);
    if (index < 0)
        return;
    SelCard* card = m_cards[(unsigned)index];
    MemZero(card->name, sizeof(card->name));
    MemCopy(card->name, rename->newName, sizeof(rename->newName));
    // The record's copy of the name is kept in step, in the byte order SelCardCreate reads: 0x0142
    // is stored as 0x42, 0x01.
    for (unsigned i = 0; i < UI_CH_NAME_CHARS; ++i) {
        card->record[kSelNameOffset + 2 * i] = (uint8_t)card->name[i];
        card->record[kSelNameOffset + 2 * i + 1] = (uint8_t)(card->name[i] >> 8);
    }
}

// Returning true claims the message. With no instance behind the frame it is still claimed, but
// result is left untouched.
bool CUiChSelector::OnClassMessage(const FrameMsgHdr* hdr, void* msg, void* result, int32_t* answer) {
    if (!hdr->frameId || hdr->msgId < SEL_MSG_ADD || hdr->msgId > UI_CH_SELECTOR_MSG_PORTRAITS)
        return false;
    *answer = 1;
    CUiChSelector* sel = SelOf(hdr);
    if (!sel)
        return true;
    switch (hdr->msgId) {
        case SEL_MSG_ADD:
            sel->Add((const UiPregameSlotAddMsg*)msg);
            break;
        case SEL_MSG_CLEAR:
            // Both lists are emptied under one message, so the next add gets index 0 in each.
            FrameSendMessage(sel->Carousel(), UI_CARD_SELECT_MSG_CLEAR, nullptr, nullptr);
            sel->Clear();
            break;
        case SEL_MSG_SELECT: {
            // A name no card holds (a server's list that changed under us) selects nothing:
            // the carousel keeps what it shows.
            const int32_t index = sel->Find((const char16_t*)msg);
            if (result)
                *(int32_t*)result = index;
            if (index >= 0)
                FrameSendMessage(sel->Carousel(), UI_CARD_SELECT_MSG_SET_SELECTED, (void*)(intptr_t)index, nullptr);
            break;
        }
        case SEL_MSG_INDEX: {
            // This value stands as the answer if the carousel writes nothing.
            int32_t index = -1;
            FrameSendMessage(sel->Carousel(), UI_CARD_SELECT_MSG_GET_SELECTED, nullptr, &index);
            if (result)
                *(int32_t*)result = index;
            break;
        }
        case SEL_MSG_REMOVE:
            sel->Remove((const char16_t*)msg);
            break;
        case SEL_MSG_RENAME:
            if (msg)
                sel->Rename((const UiChRenameRecord*)msg);
            break;
        case UI_CH_SELECTOR_MSG_PORTRAITS:
            if (result)
                *(int32_t*)result = sel->m_portraits ? 1 : 0;
            break;
        default:
            break;
    }
    return true;
}

void CUiChSelector::OnNotify(void* record) {
    const FrameMsgNotify* notify = (const FrameMsgNotify*)record;
    if (!notify || notify->childCode != kSelCarousel || notify->notifyId != UI_CARD_SELECT_NOTIFY_SELECT)
        return;
    const int32_t index = (int32_t)(intptr_t)notify->notifyParam;
    ASSERTMSG(index >= 0 && (unsigned)index < m_cards.Count(), "index < m_cards.Count()");
    if (index < 0 || (unsigned)index >= m_cards.Count())
        return;
    const SelCard* card = m_cards[(unsigned)index];
    // The name points into the card and the pick lives on the stack, so a receiver must copy what
    // it wants to keep. An empty place still reports its index, with a null name.
    UiChSelectorPick pick = {card ? card->name : nullptr, (uint32_t)(uintptr_t)notify->notifyData, index};
    FrameNotifyParent(m_frameId, UI_CARD_SELECT_NOTIFY_SELECT, &pick, nullptr);
}

void CUiChSelector::OnShow(void*) {
    if (FrameIsShown(m_frameId))
        FrameSendMessage(Carousel(), UI_CARD_SELECT_MSG_RESTART, nullptr, nullptr);
}

// Draws the card's model and background quad into one shared texture, seen from a camera aimed at
// the head. The slot must be below kSelPortraits and its texture must exist.
void CUiChSelector::RenderPortrait(SelCard* card, unsigned slot) {
    // Stands in when there is no model or no attach point. Up is negative z here, so -60 lies
    // above the origin.
    MathVec3 p = {0, 0, -60};
    TArray<MathVec3> positions, orientations;
    if (card->model)
        UiChModelGetAttachPoints(card->model, kSelAttachHead, &positions, &orientations);
    if (positions.Count())
        p = positions[0];
    // The camera sits about 81.9 units from the head and a little below it, looking up. With the
    // fallback point the eye is at (0, 77.08, -32.27).
    const float eye[3] = {p.x, p.y + 77.07708f, p.z + 27.727728f};
    const float target[3] = {p.x, p.y, p.z};
    const float up[3] = {0, 0, -1};
    // Half the view's extent at distance 1000 for an angle of 0.21055 radians, about 105.7. At the
    // head's distance that frames roughly 17 units.
    const float half = tanf(0.21055f / 2) * 1000.0f;
    const float rect[4] = {-half, -half, half, half};

    GrTransformPush(GR_TRANSFORM_PROJECTION);
    GrTransformPush(GR_TRANSFORM_VIEW);
    GrTransformIdentity(GR_TRANSFORM_PROJECTION);
    GrTransformFrustum(GR_TRANSFORM_PROJECTION, rect, 1000.0f);
    GrTransformIdentity(GR_TRANSFORM_VIEW);
    GrTransformLookAt(GR_TRANSFORM_VIEW, eye, target, up);
    ModelViewPush();
    // The last three values are a direction, not a point, hence the subtraction of the eye.
    ModelViewSet(eye[0], eye[1], eye[2], target[0] - eye[0], target[1] - eye[1], target[2] - eye[2]);
    TArray<HGrModel> list;
    if (card->model)
        UiChModelUpdate(card->model, 0, &list);
    // Must come before the quad is appended, so that the view is set on the character's models
    // alone.
    if (list.Count())
        GrModelsSetView(list.Count(), list.Data());
    if (card->quad)
        ArrayAdd(&list, card->quad);
    ModelViewPop();

    GrDeviceSetRenderTarget(nullptr, m_portraitTextures[slot], 1);
    const uint32_t clear = 0;
    // The slot still holds the picture and depth of the card that used it before.
    GrDeviceClear(nullptr, GR_CLEAR_COLOR | GR_CLEAR_DEPTH, clear);
    if (list.Count())
        GrDeviceRender(nullptr, list.Count(), list.Data(), 0);
    GrDeviceSetRenderTarget(nullptr, nullptr, 1);
    GrDeviceFlush(nullptr);
    GrTransformPop(GR_TRANSFORM_VIEW, 1);
    GrTransformPop(GR_TRANSFORM_PROJECTION, 1);
}

// Slots are handed out in rotation, so three cards on the path take 1, 2, 3, then 4, 5, 6, then 7,
// 0, 1. Sharing works while at most eight cards are on the path in one pass; a ninth would draw
// over the first.
void CUiChSelector::OnRendered(void*) {
    if (!m_portraits || !FrameIsVisible(m_frameId))
        return;
    const uint32_t carousel = Carousel();
    for (unsigned i = 0; i < m_cards.Count(); ++i) {
        SelCard* card = m_cards[i];
        if (!card)
            continue;
        uint32_t onPath = 0;
        FrameSendMessage(carousel, UI_CARD_SELECT_MSG_IS_ON_PATH, (void*)(uintptr_t)i, &onPath);
        if (!onPath)
            continue;
        m_cursor = (m_cursor + 1) % kSelPortraits;
        RenderPortrait(card, m_cursor);
        // The slot usually differs from the card's previous one, so the material is sent again on
        // every pass.
        UiCardSelectMaterial change = {i, m_portraitMaterials[m_cursor]};
        FrameSendMessage(carousel, UI_CARD_SELECT_MSG_SET_MATERIAL, &change, nullptr);
    }
}

} // namespace

uint32_t UiChSelectorRegionBackground(uint32_t region) {
    return region < UI_CH_SELECTOR_REGIONS ? s_selBackground[region] : UI_CH_SELECTOR_DEFAULT_FILE;
}

// Works from the record alone, going from summary to map to region to picture file; a failure at
// any step gives the default file.
uint32_t UiChSelectorBackground(const uint8_t record[UI_CH_RECORD_BYTES]) {
    UiChSummary summary;
    uint32_t error = 0;
    if (!UiChSummaryParse(&summary, LoadLe32(record + kSelLengthOffset), record + kSelSummaryOffset, &error) || error)
        return UI_CH_SELECTOR_DEFAULT_FILE;
    // The map id comes out of the record, so it is bounded before it is used for the lookup.
    if (summary.mapId >= UI_CH_MAPS)
        return UI_CH_SELECTOR_DEFAULT_FILE;
    const ConstMissionClientData* row = ConstMissionGetClientData(summary.mapId);
    return row ? UiChSelectorRegionBackground(row->region) : UI_CH_SELECTOR_DEFAULT_FILE;
}

int32_t UiChSelectorProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    return UiCtlInstance<CUiChSelector>(hdr, msg, result);
}
