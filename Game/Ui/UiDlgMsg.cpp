// UiDlgMsg: the game-skinned message dialog and the purchase box (see UiDlgMsg.h).
#include "Game/Ui/UiDlgMsg.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Text/Text.h"
#include "Game/Net/Cli/GcCli.h"
#include "Game/Ui/Controls/UiSkinCtl.h"

// ---- the game-skinned message dialog -------------------------------------------------------

namespace {

// Both procedures are null until UiDlgMsgSetSkin is called, and a dialog asking before that is
// given nulls.
DlgMsgChildProcs s_skin = {nullptr, nullptr};

} // namespace

void UiDlgMsgSetSkin(FrameProc buttonProc, FrameProc textProc) {
    s_skin.buttonProc = buttonProc;
    s_skin.textProc = textProc;
}

int32_t UiDlgMsgProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    // Answered before the frame id is tested, so the base procedure can be named without a frame.
    if (hdr->msgId == FRAME_MSG_GET_CLASS) {
        if (msg)
            *((FrameMsgGetClass*)msg)->baseProc = DlgMsgProc;
        return 0;
    }
    if (!hdr->frameId)
        return 0;
    // Message 70 is answered by copying both child procedures into the caller's DlgMsgChildProcs.
    // Without a result pointer it goes on to the default handling.
    if (hdr->msgId == 70 && result) {
        *(DlgMsgChildProcs*)result = s_skin;
        return 1;
    }
    return FrameDefProc(hdr, msg, result);
}

// ---- the purchase box --------------------------------------------------------------------------

namespace {

constexpr uint32_t kPbOkStyles = 0x220100, kPbOkText = 60, kPbOkSkinFlags = 2;
// PbLayout and PbNaturalSize both build on these, so a change moves the parts and the wanted size
// together. Heights are measured upward from the box's lower edge.
constexpr float kPbMargin = 15, kPbPictureHeight = 256, kPbGap = 8, kPbButtonWidth = 110, kPbButtonHeight = 28;
constexpr float kPbSideInsetX = 20, kPbSideInsetY = 15, kPbSideColumn = 110;

struct PbFlagRow {
    // May hold several bits, and any one of them selects the row.
    uint32_t bit;
    // Such a row is passed over while the account has UI_PURCHASE_ACCOUNT_FLAG. With flags 0x180,
    // 0x100 wins on an account without it; with it, the row for 0x80 is reached first.
    bool needsAccountFlagClear;
    uint32_t title;
    uint32_t text;
};
// First match wins: the rare combined offers come before the plain ones.
constexpr PbFlagRow kPbFlagRows[] = {
    {0x4, false, 78771, 78769},     {0x20, false, 90032, 1},        {0x8, false, 88095, 1},
    {0x40, false, 92292, 1},        {0x40000, false, 97696, 1},     {0x100, true, 92305, 1},
    {0x80, false, 92301, 1},        {0x80000, false, 97847, 1},     {0x100, false, 92305, 1},
    {0x200, false, 93070, 1},       {0x800, false, 94065, 88094},   {0x1000, false, 1, 88094},
    {0x2000, false, 88093, 88094},  {0x4000 | 0x8000 | 0x10000, false, 94707, 94706},
    {0x20000, false, 96311, 1},
};

// Built from the rows so that it cannot drift from the table; for the present rows it is 0xFFBEC.
uint32_t PbTableMask() {
    uint32_t mask = 0;
    for (const PbFlagRow& row : kPbFlagRows)
        mask |= row.bit;
    return mask;
}

// Points at the caller's rows without copying them, so they must outlive every pick and every use
// of a returned row.
const UiOfferRow* s_offers;
unsigned s_offerCount;

struct PbBox {
    uint32_t frameId = 0;
    uint32_t picture = UI_PURCHASE_DEFAULT_PICTURE;
    // Wider than the flags so that -1 cannot be mistaken for a real value: 0xFFFFFFFF is stored as
    // a positive number.
    int64_t flags = -1; // -1 until the select screen sets them
};

void PbLayout(uint32_t box, const PbBox& pb, float width, float height) {
    // Until flags arrive the box is laid out as if none were set, with the picture above the
    // texts.
    const uint32_t flags = pb.flags < 0 ? 0 : (uint32_t)pb.flags;
    const uint32_t picture = FrameGetChild(box, UI_PURCHASE_CHILD_PICTURE);
    const uint32_t title = FrameGetChild(box, UI_PURCHASE_CHILD_TITLE);
    const uint32_t text = FrameGetChild(box, UI_PURCHASE_CHILD_TEXT);
    const uint32_t ok = FrameGetChild(box, UI_PURCHASE_CHILD_OK);
    const float top = height - kPbMargin;
    if (ok)
        FrameMove(ok, FrameVec2{(width - kPbButtonWidth) / 2, kPbMargin}, FrameVec2{kPbButtonWidth, kPbButtonHeight});
    if (flags & UI_PURCHASE_FLAG_SIDE_PICTURE) {
        // The picture keeps its art's size; the texts stand in a column beside it.
        const float side = kPbPictureHeight;
        if (picture)
            FrameMove(picture, FrameVec2{kPbMargin, top - side}, FrameVec2{side, side});
        // 15 + 256 + 20 = 291. At the natural width of 416 the column is 416 - 291 - 15 = 110, and
        // a narrower box keeps 110.
        const float left = kPbMargin + side + kPbSideInsetX;
        const float column = width - left - kPbMargin > kPbSideColumn ? width - left - kPbMargin : kPbSideColumn;
        // Each text gets (256 - 15) / 2 = 120.5, which leaves the 15 between them when one hangs
        // from the picture's top and the other stands on its bottom.
        const float half = (side - kPbSideInsetY) / 2;
        if (title)
            FrameMove(title, FrameVec2{left, top - half}, FrameVec2{column, half});
        if (text)
            FrameMove(text, FrameVec2{left, top - side}, FrameVec2{column, half});
        return;
    }
    const float pictureWidth = UiPurchasePictureWidth(flags, pb.picture);
    if (picture)
        FrameMove(picture, FrameVec2{(width - pictureWidth) / 2, top - kPbPictureHeight},
                  FrameVec2{pictureWidth, kPbPictureHeight});
    const float inner = width - 2 * kPbMargin;
    const float below = top - kPbPictureHeight - kPbGap;
    // The title is measured first because the text below gets what height is left.
    const float titleHeight = title ? FrameCalcFitDims(title, FrameVec2{inner, 4096}).y : 0;
    if (title)
        FrameMove(title, FrameVec2{kPbMargin, below - titleHeight}, FrameVec2{inner, titleHeight});
    const float textTop = below - titleHeight - kPbGap;
    const float textBottom = kPbMargin + kPbButtonHeight + kPbGap;
    // In a box too low for everything the height stops at 0 and does not go negative.
    if (text)
        FrameMove(text, FrameVec2{kPbMargin, textBottom},
                  FrameVec2{inner, textTop > textBottom ? textTop - textBottom : 0});
}

// Must add up the same parts as PbLayout. With a title 20 high and a text 60 high, the height is
// 322 + 28 + 68 = 418, and PbLayout then leaves 418 - 338 - 20 = 60 for the text.
FrameVec2 PbNaturalSize(uint32_t box, const PbBox& pb) {
    const uint32_t flags = pb.flags < 0 ? 0 : (uint32_t)pb.flags;
    if (flags & UI_PURCHASE_FLAG_SIDE_PICTURE)
        return FrameVec2{2 * kPbMargin + kPbPictureHeight + kPbSideInsetX + kPbSideColumn,
                         2 * kPbMargin + kPbPictureHeight + kPbGap + kPbButtonHeight};
    const float pictureWidth = UiPurchasePictureWidth(flags, pb.picture);
    // The picture widths in use are at most 244, so the floor of 256 decides and the width is 286.
    const float width = 2 * kPbMargin + (pictureWidth > 256 ? pictureWidth : 256);
    float texts = 0;
    for (int32_t code : {UI_PURCHASE_CHILD_TITLE, UI_PURCHASE_CHILD_TEXT})
        if (const uint32_t child = FrameGetChild(box, code))
            texts += FrameCalcFitDims(child, FrameVec2{width - 2 * kPbMargin, 4096}).y + kPbGap;
    return FrameVec2{width, 2 * kPbMargin + kPbPictureHeight + kPbGap + texts + kPbButtonHeight};
}

void PbSetTexts(uint32_t box, uint32_t titleId, uint32_t textId) {
    if (const uint32_t title = FrameGetChild(box, UI_PURCHASE_CHILD_TITLE))
        CtlTextSetCodedText(title, TextMakeCoded(titleId));
    if (const uint32_t text = FrameGetChild(box, UI_PURCHASE_CHILD_TEXT))
        CtlTextSetCodedText(text, TextMakeCoded(textId));
}

void PbCreate(uint32_t box, PbBox* pb) {
    const UiOfferRow* row = UiPurchasePickOffer(GcGetAccountFeatureBits(1), GcGetAccountUnlockCount);
    // Kept in the box because both the layout and the size depend on the picture's number.
    pb->picture = row ? row->picture : UI_PURCHASE_DEFAULT_PICTURE;
    const uint32_t ok =
        FrameCreate(box, kPbOkStyles, UI_PURCHASE_CHILD_OK, CtlBtnProc, (void*)TextMakeCoded(kPbOkText), u"BtnOk");
    FrameSubclass(ok, UiCtlBtnProc, kPbOkSkinFlags);
    FrameCreate(box, 0, UI_PURCHASE_CHILD_TITLE, CtlTextProc,
                (void*)TextMakeCoded(row ? row->title : UI_PURCHASE_DEFAULT_TITLE), u"TxtTitle");
    // An offer with text id 0 gets a child with no text, which UI_PURCHASE_MSG_FLAGS can fill
    // later through PbSetTexts.
    FrameCreate(box, 0, UI_PURCHASE_CHILD_TEXT, CtlTextProc, row && row->text ? (void*)TextMakeCoded(row->text) : nullptr,
                u"TxtText");
    const uint32_t picture = FrameCreate(box, 0, UI_PURCHASE_CHILD_PICTURE, CtlImgProc, nullptr, u"ImgOffer");
    FrameSetUserValue(picture, pb->picture);
}

} // namespace

void UiPurchaseSetOfferTable(const UiOfferRow* rows, unsigned count) {
    s_offers = rows;
    // Null rows force the count to 0, so the pick loop never reads through a null table.
    s_offerCount = rows ? count : 0;
}

const UiOfferRow* UiPurchasePickOffer(uint64_t featureBits, UiUnlockCountProc unlockCount) {
    // The first row that passes is taken, so the table's order is the offers' priority.
    for (unsigned i = 0; i < s_offerCount; ++i) {
        const UiOfferRow& row = s_offers[i];
        // All required bits must be present: required 0x6 against features 0x2 fails. A single
        // excluded bit is enough to reject.
        if ((featureBits & row.requiredBits) != row.requiredBits || (featureBits & row.excludedBits))
            continue;
        // Any unlock under this key rules the offer out. Without a count procedure this test is
        // skipped, while the ownership test below then fails.
        if (row.unlockKey && unlockCount && unlockCount(row.unlockKey))
            continue;
        if (row.ownedKey && (!unlockCount || unlockCount(row.ownedKey) < row.ownedCount))
            continue;
        return &row;
    }
    return nullptr;
}

bool UiPurchaseOfferTexts(uint32_t flags, uint64_t featureBits, uint32_t* title, uint32_t* text) {
    const bool accountFlag = (featureBits & UI_PURCHASE_ACCOUNT_FLAG) != 0;
    for (const PbFlagRow& row : kPbFlagRows) {
        // The outputs are written only on a match, so the caller may read them only after true.
        if (!(flags & row.bit) || (row.needsAccountFlagClear && accountFlag))
            continue;
        *title = row.title;
        *text = row.text;
        return true;
    }
    return false;
}

float UiPurchasePictureWidth(uint32_t flags, uint32_t picture) {
    // A flag from the table overrides the picture number. Otherwise the inset comes off both
    // sides: the default picture gives 256 - 2 * 20 = 216, an unlisted one 160.
    if (flags & PbTableMask())
        return 244;
    float inset = 48;
    switch (picture) {
        case 68: case 69: case 71: case 72: case 87: case 90: case 91:
            inset = 6;
            break;
        case UI_PURCHASE_DEFAULT_PICTURE:
            inset = 20;
            break;
        default:
            break;
    }
    return 256 - 2 * inset;
}

int32_t UiPurchaseProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    if (!hdr->frameId)
        return 0;
    // hdr->param points at the frame's own slot for its box. Both the slot and what it holds may
    // be null, so each case tests pb before using it.
    PbBox* pb = hdr->param ? (PbBox*)*hdr->param : nullptr;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            // A second create on the same frame keeps the box it has, which would otherwise be
            // lost.
            if (!hdr->param || pb)
                break;
            pb = new PbBox;
            pb->frameId = hdr->frameId;
            *hdr->param = pb;
            // The box is already in the frame's slot here, so a message that arrives while the
            // children are made finds it.
            PbCreate(hdr->frameId, pb);
            break;
        case FRAME_MSG_DESTROY:
            if (pb) {
                *hdr->param = nullptr;
                // The slot is cleared before the delete, so a later message sees null and not a
                // freed box.
                delete pb;
            }
            break;
        case UI_PURCHASE_MSG_FLAGS: {
            if (!pb)
                return 0;
            // The flags travel in the message pointer itself, so it must not be dereferenced.
            const uint32_t flags = (uint32_t)(uintptr_t)msg;
            pb->flags = flags;
            uint32_t title, text;
            // Flags that match no row leave the present texts alone, but they are stored and still
            // take part in the layout.
            if (UiPurchaseOfferTexts(flags, GcGetAccountFeatureBits(1), &title, &text))
                PbSetTexts(hdr->frameId, title, text);
            // Flags can switch to the side layout or change the picture's width, so both the
            // wanted size and the children's places are asked for again.
            FrameRequestResize(hdr->frameId);
            FrameInvalidateLayout(hdr->frameId);
            return 1;
        }
        case FRAME_MSG_MOUSE_DOWN: {
            const FrameMsgMouse* mouse = (const FrameMsgMouse*)msg;
            // Button 0 pressed on the box sends the parent the same notification 6 as the OK
            // button.
            if (pb && mouse && mouse->button == 0)
                FrameNotifyParent(hdr->frameId, 6, nullptr, nullptr);
            break;
        }
        case FRAME_MSG_NOTIFY: {
            const FrameMsgNotify* notify = (const FrameMsgNotify*)msg;
            if (pb && notify && notify->childCode == UI_PURCHASE_CHILD_OK && notify->notifyId == 6)
                FrameNotifyParent(hdr->frameId, 6, nullptr, nullptr);
            // A text decodes in the background and asks for its size once it has landed,
            // which may be after the box was sized and laid out: the box's size and its
            // column follow, or how the box looks would depend on how fast the decode was.
            if (pb && notify && notify->notifyId == FRAME_NOTIFY_RESIZE &&
                (notify->childCode == UI_PURCHASE_CHILD_TITLE || notify->childCode == UI_PURCHASE_CHILD_TEXT) &&
                FrameGetParent(notify->childId) == hdr->frameId) {
                // Size and layout are both renewed: a new size may equal the old one while the
                // split between title and text has moved.
                FrameRequestResize(hdr->frameId);
                FrameInvalidateLayout(hdr->frameId);
            }
            break;
        }
        case FRAME_MSG_SIZE: {
            const FrameMsgSize* size = (const FrameMsgSize*)msg;
            if (pb && size)
                PbLayout(hdr->frameId, *pb, size->width, size->height);
            break;
        }
        case FRAME_MSG_CALC_SIZE: {
            // The default runs first and its return value is kept, but its size is then replaced
            // by the box's natural one.
            const int32_t answer = FrameDefProc(hdr, msg, result);
            const FrameMsgCalcSize* size = (const FrameMsgCalcSize*)msg;
            if (pb && size && size->answer)
                *size->answer = PbNaturalSize(hdr->frameId, *pb);
            return answer;
        }
        default:
            break;
    }
    return FrameDefProc(hdr, msg, result);
}
