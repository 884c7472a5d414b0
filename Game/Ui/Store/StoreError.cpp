// StoreError: the order totals (one labelled price a row, the optional rows hidden while
// their amount is not above 0) and the field mark (an icon telling whether the field
// beside it is in error, and its message).
#include "Game/Ui/Store/StoreLocal.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Gr/Img/Img.h"
#include "Engine/Text/Text.h"

#include <algorithm>

namespace {

// ---- totals ----------------------------------------------------------------------------
constexpr uint32_t kTotalsPriceStyles = 0x300;
constexpr uint32_t kTotalsLabelStyles = 0x8300;
// Entry k labels child 5 + k, so the order here must stay in step with the label codes in kRows.
constexpr uint32_t kTotalsLabelTexts[5] = {34893, 34885, 34880, 34883, 34881}; // children 5..9
constexpr uint32_t kLabelPlace = FRAME_MARGINS_LEFT | FRAME_MARGINS_TOP;
constexpr uint32_t kPricePlace = FRAME_MARGINS_TOP | FRAME_MARGINS_FILL_H;

// Ties together the two children of a row and the amount they show.
struct TotalsRow {
    int32_t label, price;
    unsigned amount; // index of the record's amounts
    bool optional;   // hidden while its amount is not above 0
};
// Listed from top to bottom as laid out, which is not the order of the child codes. In each row
// the label's code is the price's plus 5, matching the codes that TotalsCreate hands out.
constexpr TotalsRow kRows[5] = {{7, 2, 0, false}, {6, 1, 1, true}, {5, 0, 2, true}, {8, 3, 3, true}, {9, 4, 4, false}};

class CStoreTotals final : public CCtlInstance {};

// A row counts when both of its children exist and are shown. Measuring and layout both ask this,
// so they agree on the rows.
bool RowShown(uint32_t frameId, const TotalsRow& row) {
    const uint32_t label = FrameGetChild(frameId, row.label), price = FrameGetChild(frameId, row.price);
    return label && price && FrameIsShown(label) && FrameIsShown(price);
}

// Hidden rows are left out, so a long label that is not on show does not push the prices to the
// right.
float WidestLabel(uint32_t frameId, FrameVec2 maxDims) {
    float widest = 0;
    for (const TotalsRow& row : kRows)
        if (RowShown(frameId, row))
            widest = std::max(widest, FrameCalcFitDims(FrameGetChild(frameId, row.label), maxDims).x);
    return widest;
}

// Prices take codes 0 to 4 and labels 5 to 9. The prices start without a record and get their text
// from TotalsShow.
void TotalsCreate(uint32_t frameId) {
    for (int32_t code = 0; code < 5; ++code)
        FrameCreate(frameId, kTotalsPriceStyles, code, StorePriceTextProc, nullptr, nullptr);
    for (int32_t k = 0; k < 5; ++k)
        FrameCreate(frameId, kTotalsLabelStyles, 5 + k, CtlTextProc, (void*)TextMakeCoded(kTotalsLabelTexts[k]),
                    nullptr);
}

void TotalsShow(uint32_t frameId, const StoreTotalsRecord* record) {
    if (record->currency >= 4) {
        // It would index the four prices of a price record: keep what the rows show.
        LogMsgAnsi(LOG_ERROR, "Store: totals in currency %u ignored", record->currency);
        return;
    }
    for (const TotalsRow& row : kRows) {
        const float amount = record->amounts[row.amount];
        // Just the slot of the record's own currency is filled, and the others stay 0. The check
        // above keeps this index below 4.
        StorePriceRecord price = {{0, 0, 0, 0}, record->currency, 0};
        // Amounts of 10, 0, 2, -1 and 12 show 10, 2 and 12: the second and fourth rows are
        // optional and not above 0, so they get 0 and are hidden. The first and last rows show
        // their amount whatever its sign.
        price.prices[record->currency] = amount > 0 || !row.optional ? amount : 0;
        if (const uint32_t text = FrameGetChild(frameId, row.price))
            FrameSendMessage(text, STORE_MSG_SET_PRICE, &price, nullptr);
        // Label and price are switched together, since RowShown needs both. A row hidden earlier
        // comes back once its amount is above 0.
        if (row.optional)
            for (int32_t code : {row.label, row.price})
                if (const uint32_t child = FrameGetChild(frameId, code))
                    FrameShow(child, amount > 0);
    }
}

void TotalsLayout(uint32_t frameId, float width, float height) {
    const float h = FrameGetFontHeight(frameId) / 2;
    // All prices start at the same x: the widest label in view plus a gap of half the font height.
    const float column = WidestLabel(frameId, FrameVec2{width, height}) + h;
    FrameRect free = {0, 0, width, height};
    for (const TotalsRow& row : kRows) {
        if (!RowShown(frameId, row))
            continue;
        // Both children are placed in copies of the free rectangle, so that placing one does not
        // take room from the other. The free rectangle itself shrinks once, at the end of the row.
        FrameRect labelMargins = free, priceMargins = free;
        FrameMarginsParams labelParams = {}, priceParams = {};
        FrameSetMargins(FrameGetChild(frameId, row.label), kLabelPlace, &labelMargins, &labelParams);
        FrameMarginsInset(column, FRAME_MARGINS_LEFT, &priceMargins);
        FrameSetMargins(FrameGetChild(frameId, row.price), kPricePlace, &priceMargins, &priceParams);
        // The taller child sets the row's height. With heights of 16 and 20 and a gap of 8, the
        // next row starts 28 lower.
        FrameMarginsInset(std::max(labelParams.placedHeight, priceParams.placedHeight) + h, FRAME_MARGINS_TOP, &free);
    }
}

FrameVec2 TotalsMeasure(uint32_t frameId, FrameVec2 maxDims) {
    const float h = FrameGetFontHeight(frameId) / 2;
    const float labels = WidestLabel(frameId, maxDims);
    float widest = 0, height = 0;
    unsigned rows = 0;
    for (const TotalsRow& row : kRows) {
        if (!RowShown(frameId, row))
            continue;
        const FrameVec2 label = FrameCalcFitDims(FrameGetChild(frameId, row.label), maxDims);
        const FrameVec2 price = FrameCalcFitDims(FrameGetChild(frameId, row.price), maxDims);
        // The price is added to the widest label, not to its own, because the prices share one
        // column.
        widest = std::max(widest, labels + price.x);
        height += std::max(label.y, price.y);
        ++rows;
    }
    // Gaps go between rows only, so three rows of height 20 with h = 8 need 60 + 16 = 76. With no
    // rows the height is 0. The width's 3 * h covers the gap before the price column and leaves
    // some room to spare.
    return FrameVec2{widest + 3 * h, height + (rows > 1 ? (float)(rows - 1) * h : 0)};
}

// ---- field mark ------------------------------------------------------------------------
constexpr uint32_t kMarkArt = 157942;
constexpr uint32_t kMarkImageGood = 1;
constexpr uint32_t kMarkImageError = 3;
// Placing the icon takes its width off the free rectangle, so the message can be placed in what is
// left.
constexpr uint32_t kMarkImagePlace = FRAME_MARGINS_LEFT | FRAME_MARGINS_TOP | FRAME_MARGINS_CONSUME_H;
constexpr uint32_t kMarkTextPlace = FRAME_MARGINS_CENTER | FRAME_MARGINS_LEFT;
// The icon arrives with the first state and the message may be decoded, changed or
// wrapped after the mark was placed: either child's new size lays the mark out again
// (and asks the page for room), so the message stays centred beside the icon.
constexpr uint32_t kMarkChildStyles = FRAME_STYLE_PARENT_RELAYOUT | FRAME_STYLE_PARENT_RESIZE;

// One list for all field marks, living from the registration of the class to its removal.
HFrameImageList sm_imageList;

class CStoreError final : public CCtlInstance {};

} // namespace

int32_t StoreTotalsProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    const uint32_t frameId = hdr->frameId;
    if (!frameId)
        return 0;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            if (CtlInstanceCreate<CStoreTotals>(hdr))
                TotalsCreate(frameId);
            break;
        case FRAME_MSG_DESTROY:
            CtlInstanceDestroy<CStoreTotals>(hdr);
            break;
        case STORE_MSG_SHOW_TOTALS:
            if (msg)
                TotalsShow(frameId, (const StoreTotalsRecord*)msg);
            // The shown rows and the label column may have changed, so the rows must be placed
            // again. This runs even when no record came with the message.
            FrameInvalidateLayout(frameId);
            return 0;
        case FRAME_MSG_SIZE:
            if (const FrameMsgSize* size = (const FrameMsgSize*)msg)
                TotalsLayout(frameId, size->width, size->height);
            break;
        case FRAME_MSG_CALC_SIZE:
            return StoreCalcSize(hdr, msg, result,
                                 [frameId](FrameVec2 maxDims, FrameVec2) { return TotalsMeasure(frameId, maxDims); });
        default:
            break;
    }
    return FrameDefProc(hdr, msg, result);
}

int32_t StoreErrorProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    const uint32_t frameId = hdr->frameId;
    if (!frameId) {
        if (hdr->msgId == FRAME_MSG_CLASS_REGISTER) {
            ASSERTMSG(!sm_imageList, "!sm_imageList");
            // Repeats the assertion's condition so that, if execution goes on after it, the
            // existing list is kept and not leaked.
            if (!sm_imageList) {
                char16_t art[16];
                FileIdToPath(art, kMarkArt);
                sm_imageList =
                    FrameImageListCreateFromArt(GR_FORMAT_ARGB8888, 7, 26, ImgDims{32, 32}, ImgDims{64, 64}, art, 4);
            }
        } else if (hdr->msgId == FRAME_MSG_CLASS_UNREGISTER) {
            ASSERTMSG(sm_imageList, "sm_imageList");
            HandleCloseSafe(sm_imageList);
            // Registering the class again expects an empty list, so the handle is cleared as well
            // as closed.
            sm_imageList = nullptr;
        }
        return 0;
    }
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            if (CtlInstanceCreate<CStoreError>(hdr)) {
                FrameCreate(frameId, kMarkChildStyles, 0, CtlImageListProc, nullptr, nullptr);
                // The record's first word is the text id itself, stored in a pointer-sized slot,
                // and not a pointer to text. Without a record the id is 0.
                const uint32_t textId = msg ? (uint32_t)(uintptr_t) * (void**)msg : 0;
                FrameCreate(frameId, kMarkChildStyles, 1, CtlTextProc, (void*)TextMakeCoded(textId), nullptr);
            }
            break;
        case FRAME_MSG_DESTROY:
            CtlInstanceDestroy<CStoreError>(hdr);
            break;
        case STORE_MSG_MARK_ERROR:
            // The message pointer is a flag: non-null shows the error image, null the good one.
            // The text child is left as it is.
            if (const uint32_t image = FrameGetChild(frameId, 0))
                CtlImageListSetImage(image, sm_imageList, msg ? kMarkImageError : kMarkImageGood);
            return 0;
        case FRAME_MSG_SIZE:
            if (const FrameMsgSize* size = (const FrameMsgSize*)msg) {
                const float h = FrameGetFontHeight(frameId) / 2;
                FrameRect free = {0, 0, size->width, size->height};
                FrameMarginsParams params = {};
                if (const uint32_t image = FrameGetChild(frameId, 0))
                    FrameSetMargins(image, kMarkImagePlace, &free, &params);
                // Leaves half the font height between the icon and the message, the same gap that
                // the size calculation below adds.
                FrameMarginsInset(h, FRAME_MARGINS_LEFT, &free);
                if (const uint32_t text = FrameGetChild(frameId, 1))
                    FrameSetMargins(text, kMarkTextPlace, &free, &params);
            }
            break;
        case FRAME_MSG_CALC_SIZE:
            return StoreCalcSize(hdr, msg, result, [frameId](FrameVec2 maxDims, FrameVec2) {
                const float h = FrameGetFontHeight(frameId) / 2;
                FrameVec2 image = {0, 0}, text = {0, 0};
                if (const uint32_t child = FrameGetChild(frameId, 0))
                    image = FrameCalcFitDims(child, maxDims);
                if (const uint32_t child = FrameGetChild(frameId, 1))
                    text = FrameCalcFitDims(child, maxDims);
                // A 32 x 32 icon beside a 100 x 16 message with h = 8 gives 140 x 32. A missing
                // child counts as 0 x 0, but the gap is added all the same.
                return FrameVec2{image.x + text.x + h, std::max(image.y, text.y)};
            });
        default:
            break;
    }
    return FrameDefProc(hdr, msg, result);
}
