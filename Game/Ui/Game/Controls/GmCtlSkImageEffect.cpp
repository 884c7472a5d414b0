// GmCtlSkImageEffect: the skill icon's overlay classes (see GmCtlSkImageEffect.h).
#include "Game/Ui/Game/Controls/GmCtlSkImageEffect.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Random.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Gr/Img/Img.h"
#include "Game/Ui/Game/GmClock.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace GmCtlSkImageEffectLocal {

constexpr uint32_t LIST_FORMAT = 0, LIST_TEX_OP = 7, LIST_LAYER_FLAGS = 18;
constexpr uint32_t TIMER_ARCHIVE_CHECK = 1;
constexpr float ARCHIVE_CHECK_SECONDS = 1.0f, PLACEHOLDER_FADE_SECONDS = 1.5f;
constexpr uint32_t FADE_DESTROYS = 1;
// In the last 4 seconds of a countdown the fill blinks. The time between toggles is an eighth of
// what remains, held between these two bounds, so the blinking quickens once less than 8/3 seconds
// are left.
constexpr float BLINK_WINDOW = 4.0f, BLINK_SHORTEST = 1.0f / 16, BLINK_LONGEST = 1.0f / 3;
constexpr float KEY_LABEL_SIZE = 24.0f;
constexpr uint32_t KEY_LABEL_PLACEMENT = 9;
constexpr uint32_t UNAVAILABLE_TINT = 0x80FFFFFF;
constexpr float DURATION_WIDTH = 0.85f, DURATION_HEIGHT = 0.04f;
// The 32-unit link images keep their native size on a 56-unit icon: 56 * 4 / 7 = 32. Other icon
// sizes scale them in the same proportion.
constexpr float LINK_SHARE = 4.0f / 7.0f;

// One list's art: the archive file, the image and art sizes and how many images it holds.
struct Art {
    uint32_t fileId;
    // The size of one image, then that of the whole sheet it is cut from. A sheet of 64 x 64 with
    // images of 32 x 32 holds four.
    ImgDims image, art;
    // May be less than the sheet has room for: the key sheet fits 25 images of 24 x 24 in 128 x
    // 128 but declares 22. Image indexes in the tables below have to stay under this count.
    unsigned count;
};

// Fills a class's static list on its register message. The list is then shared by every overlay of
// that class until ArtRelease, so painting only picks an image out of it. The text argument is
// what the assertion reports.
void ArtMake(HFrameImageList* list, const Art& art, const char* noneYet) {
    ASSERTMSG(!*list, noneYet);
    // Keeps the list already held if the assertion lets execution go on; overwriting it would lose
    // the only handle to it.
    if (*list)
        return;
    char16_t path[16];
    FileIdToPath(path, art.fileId);
    *list =
        FrameImageListCreateFromArt(LIST_FORMAT, LIST_TEX_OP, LIST_LAYER_FLAGS, art.image, art.art, path, art.count);
}

// Counterpart of ArtMake, run on the unregister message. The pointer is cleared so that a later
// register passes ArtMake's check and a paint in between finds no list and draws nothing.
void ArtRelease(HFrameImageList* list, const char* made) {
    ASSERTMSG(*list, made);
    HandleCloseSafe(*list);
    *list = nullptr;
}

// Paint messages carry a bit mask of layers, and the overlays draw only when bit 0 is set. A null
// message counts as nothing to paint.
bool PaintsLayer0(const FrameMsgPaint* paint) {
    return paint && (paint->layers & 1);
}

// The order is left, bottom, right, top, the one the content calls in this file take; the top is
// the larger y.
void WholeRect(const FrameMsgPaint* paint, float rect[4]) {
    rect[0] = paint->frameRect.left;
    rect[1] = paint->frameRect.bottom;
    rect[2] = paint->frameRect.right;
    rect[3] = paint->frameRect.top;
}

// The overlay's controller record, made on its create message and freed on destroy.
template <class T>
T* Record(const FrameMsgHdr* hdr) {
    // Class messages come without a frame, and a frame's slot is empty before create and after
    // destroy. All of these give null, which is why the handlers test self before using it.
    return hdr->frameId && hdr->param ? (T*)*hdr->param : nullptr;
}
// Puts a new record in the frame's slot and returns it, or returns null when the message has no
// slot. Create handlers assign the result to self, because the self read at the top of the handler
// was still null then.
template <class T>
T* MakeRecord(const FrameMsgHdr* hdr) {
    if (!hdr->param)
        return nullptr;
    ASSERTMSG(!*hdr->param, "!*hdr.param");
    // Normally deletes null. If the slot was filled after all, the old record is freed rather than
    // leaked; it must be of the same type T, since the slot itself is untyped.
    delete (T*)*hdr->param;
    // The parentheses matter: they zero the records that have no initialisers of their own, so a
    // new recharge record starts with a null clock and not running. RequirementsRecord gets its
    // declared defaults instead.
    T* record = new T();
    *hdr->param = record;
    return record;
}
// Frees only the record itself. Whatever the record owns, such as the recharge clock, has to be
// deleted before this call. Clearing the slot makes messages after destroy see no record.
template <class T>
void FreeRecord(const FrameMsgHdr* hdr) {
    if (!hdr->param)
        return;
    delete (T*)*hdr->param;
    *hdr->param = nullptr;
}

// ---- the static images ------------------------------------------------------------------------------
struct StaticImage {
    int32_t child;
    Art art;
    uint32_t image;
    uint32_t tint; // 0: none
};
// Each row gives child id, art, image index within the art, and tint. The disabled and in-use
// overlays cut different images, 3 and 1, from the same file, yet each class loads its own list.
const StaticImage s_staticImages[] = {
    {GM_CTL_SK_OVERLAY_DISABLED, {157942, {32, 32}, {64, 64}, 4}, 3, 0},
    {GM_CTL_SK_OVERLAY_UNAVAILABLE, {122685, {56, 56}, {64, 64}, 1}, 0, UNAVAILABLE_TINT},
    {GM_CTL_SK_OVERLAY_MARK, {265557, {56, 56}, {64, 64}, 1}, 0, 0},
    {GM_CTL_SK_OVERLAY_HOVER, {144753, {64, 64}, {64, 64}, 1}, 0, 0},
    {GM_CTL_SK_OVERLAY_IN_USE, {157942, {32, 32}, {64, 64}, 4}, 1, 0},
    {GM_CTL_SK_OVERLAY_READY, {143776, {64, 64}, {64, 64}, 1}, 0, 0},
    {GM_CTL_SK_OVERLAY_DROP, {265562, {56, 56}, {64, 64}, 1}, 0, 0},
};

// Every child that StaticProc is instantiated with has a row here, so the first row is only a
// fallback that keeps the returned reference valid. A new static overlay needs a row in this table
// as well as in s_rows.
const StaticImage& StaticRow(int32_t child) {
    for (const StaticImage& row : s_staticImages)
        if (row.child == child)
            return row;
    return s_staticImages[0];
}

struct FrameOnly {
    uint32_t frameId;
};

// Draws one image over the whole frame, as the static overlays, the full fill, the key label, the
// placeholder and the failed-requirements image all do. Without a list, or when layer 0 is not
// being painted, it adds nothing.
void PaintImage(uint32_t frameId, const FrameMsgPaint* paint, HFrameImageList list, uint32_t image, uint32_t tint) {
    if (!PaintsLayer0(paint) || !list)
        return;
    float rect[4];
    WholeRect(paint, rect);
    HGrModel model = nullptr;
    // The model is asked for only when there is a tint to put on it; untinted images pass null and
    // have no handle to close.
    FrameSetContentImage(frameId, rect, list, image, 0, tint ? &model : nullptr);
    if (model) {
        GrModelSetColor(model, &tint);
        // Closes this function's handle to the model once the colour is set; without it each
        // tinted paint would leave one open.
        HandleClose(model);
    }
}

// One class per static overlay, so that each keeps its own list.
template <int32_t CHILD>
int32_t StaticProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    static HFrameImageList sm_imageList;
    const StaticImage& row = StaticRow(CHILD);
    switch (hdr->msgId) {
        // Register and unregister concern the class and not a frame, so they return here without
        // reaching the default procedure.
        case FRAME_MSG_CLASS_REGISTER:
            ArtMake(&sm_imageList, row.art, "!sm_imageList");
            return 0;
        case FRAME_MSG_CLASS_UNREGISTER:
            ArtRelease(&sm_imageList, "sm_imageList");
            return 0;
        case FRAME_MSG_CREATE:
            if (FrameOnly* record = MakeRecord<FrameOnly>(hdr))
                record->frameId = hdr->frameId;
            break;
        case FRAME_MSG_DESTROY:
            FreeRecord<FrameOnly>(hdr);
            break;
        case FRAME_MSG_PAINT:
            PaintImage(hdr->frameId, (const FrameMsgPaint*)msg, sm_imageList, row.image, row.tint);
            break;
        default:
            break;
    }
    // Frame messages go on to the default procedure even after being handled above, create and
    // destroy included. A message without a frame has nothing to be passed on for.
    return hdr->frameId ? FrameDefProc(hdr, msg, result) : 0;
}

// ---- the animated fills (adrenaline and active) ------------------------------------------------
const Art s_fillArt = {143774, {64, 64}, {256, 256}, GM_CTL_SK_FILL_FRAMES};

struct FillRecord {
    uint32_t frameId;
    GmCtlSkFill fill;
};

// Draws the current animation image, whole or cut to the fill ratio. Hidden is the dark half of a
// blink or an ended countdown; either way nothing is added, which leaves the overlay blank.
void PaintFill(uint32_t frameId, const FrameMsgPaint* paint, HFrameImageList list, const GmCtlSkFill& fill) {
    if (!PaintsLayer0(paint) || !list || fill.hidden || fill.ratio <= 0)
        return;
    if (fill.ratio >= 1) {
        PaintImage(frameId, paint, list, fill.frame, 0);
        return;
    }
    // Only the filled part, from the lower edge up: the frame's rectangle and the image's
    // texture rectangle cut at the same height.
    FrameVec2 texDims = {}, texPos = {};
    HGrMaterial material = FrameImageListGetImage(list, fill.frame, &texDims, &texPos);
    if (!material)
        return;
    const float height = paint->frameRect.top - paint->frameRect.bottom;
    // With a frame from y 0 to 64 and a ratio of 0.25, the drawn rectangle ends at y 16.
    const float rect[4] = {paint->frameRect.left, paint->frameRect.bottom, paint->frameRect.right,
                           paint->frameRect.bottom + height * fill.ratio};
    const FrameVec2 cutDims = {texDims.x, texDims.y * fill.ratio};
    // Texture y runs downwards while frame y runs upwards, so the lower part of the image starts
    // at the larger texture y. At a ratio of 0.25 the cut begins three quarters down the image and
    // is a quarter of it high, which keeps the art unstretched.
    const FrameVec2 cutPos = {texPos.x, texPos.y + texDims.y * (1 - fill.ratio)};
    FrameSetContentMaterial(frameId, rect, material, cutDims, cutPos, 0, nullptr);
    // The material handle obtained from the list is closed here, on the one path that got it.
    HandleClose(material);
}

// Both fills share the animation, but only the adrenaline one takes a ratio and a countdown. The
// active fill ignores those two messages, so it stays at ratio 1 with an endless countdown and
// never blinks. Each instantiation has its own image list.
template <bool ADRENALINE>
int32_t FillProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    static HFrameImageList sm_imageList;
    FillRecord* self = Record<FillRecord>(hdr);
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_REGISTER:
            ArtMake(&sm_imageList, s_fillArt, "!sm_imageList");
            return 0;
        case FRAME_MSG_CLASS_UNREGISTER:
            ArtRelease(&sm_imageList, "sm_imageList");
            return 0;
        case FRAME_MSG_CREATE:
            if ((self = MakeRecord<FillRecord>(hdr)) != nullptr) {
                self->frameId = hdr->frameId;
                // Drawn in a statement of its own because C++ leaves the order of evaluating
                // arguments open; two calls inside the argument list could swap the random values.
                const uint32_t first = RandomGet();
                GmCtlSkFillStart(&self->fill, first, RandomGet());
                FrameSubscribe(hdr->frameId, FRAME_MSG_TICK);
            }
            break;
        case FRAME_MSG_DESTROY:
            FreeRecord<FillRecord>(hdr);
            break;
        case FRAME_MSG_TICK:
            if (self && msg) {
                // The state before the step is kept for comparison, so that the content is rebuilt
                // only when the image or the visibility changed and not on every tick.
                const uint32_t frame = self->fill.frame;
                const bool hidden = self->fill.hidden;
                GmCtlSkFillAdvance(&self->fill, ((const FrameMsgTick*)msg)->smoothedElapsed);
                if (frame != self->fill.frame || hidden != self->fill.hidden)
                    FrameInvalidateContent(hdr->frameId);
            }
            break;
        case FRAME_MSG_PAINT:
            if (self)
                PaintFill(hdr->frameId, (const FrameMsgPaint*)msg, sm_imageList, self->fill);
            break;
        case GM_CTL_SK_MSG_SET:
            if (ADRENALINE && self && msg) {
                const float ratio = *(const float*)msg;
                // The finiteness test comes first because clamp would let a NaN through. NaN and
                // both infinities give an empty fill, while a finite 1.5 becomes 1.
                self->fill.ratio = std::isfinite(ratio) ? std::clamp(ratio, 0.0f, 1.0f) : 0.0f;
                FrameInvalidateContent(hdr->frameId);
            }
            return 0;
        case GM_CTL_SK_MSG_GET_FILL:
            // Copies the whole animation state into the caller's struct. Both fills answer this,
            // the active one included.
            if (self && msg)
                *(GmCtlSkFill*)msg = self->fill;
            return 0;
        case GM_CTL_SK_MSG_TIMER:
            if (ADRENALINE && self && msg) {
                // Takes seconds as a float. A new value restarts the blink schedule, and can bring
                // back a fill that an ended countdown had hidden.
                GmCtlSkFillSetCountdown(&self->fill, *(const float*)msg);
                FrameInvalidateContent(hdr->frameId);
            }
            return 0;
        default:
            break;
    }
    return hdr->frameId ? FrameDefProc(hdr, msg, result) : 0;
}

// ---- the duration bar ------------------------------------------------------------------------------------
struct DurationRecord {
    uint32_t frameId;
    uint32_t bar;
    uint32_t color;
};
constexpr float DURATION_UNITS = 1000; // the bar counts milliseconds

void PlaceBar(const DurationRecord* self) {
    FrameVec2 pos = {}, dims = {}, parentDims = {};
    FrameGetRectInfo(self->frameId, &pos, &dims, &parentDims, nullptr);
    const float width = dims.x * DURATION_WIDTH, height = std::floor(dims.y * DURATION_HEIGHT);
    FrameMove(self->bar, FrameVec2{(dims.x - width) / 2, 0}, FrameVec2{width, height});
}

int32_t DurationProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    DurationRecord* self = Record<DurationRecord>(hdr);
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            // The progress control is a child frame that does the drawing; it is placed on the
            // size message, when this frame's dimensions are known.
            if ((self = MakeRecord<DurationRecord>(hdr)) != nullptr) {
                self->frameId = hdr->frameId;
                self->bar = FrameCreate(hdr->frameId, 0, 0, CtlProgressProc, nullptr, nullptr);
                FrameSetMouseFlags(self->bar, 0, 0xFFFFFFFF);
            }
            break;
        case FRAME_MSG_DESTROY:
            FreeRecord<DurationRecord>(hdr);
            break;
        case FRAME_MSG_SIZE:
            if (self)
                PlaceBar(self);
            break;
        case GM_CTL_SK_MSG_SET:
            // The bar draws in its skin's colour; the icon's colour is kept for it.
            if (self && msg)
                self->color = *(const uint32_t*)msg;
            return 0;
        case GM_CTL_SK_MSG_TIMER:
            if (self && msg) {
                const GmCtlSkTimeMsg* time = (const GmCtlSkTimeMsg*)msg;
                // An unusable total becomes 0 before it serves as the upper bound of the next
                // clamp, which needs a bound that is not below 0. A NaN, infinite or negative time
                // thus ends as an empty bar.
                const float total = std::isfinite(time->total) && time->total > 0 ? time->total : 0;
                const float remaining = std::isfinite(time->remaining) ? std::clamp(time->remaining, 0.0f, total) : 0;
                uint32_t maximum = (uint32_t)std::lround(total * DURATION_UNITS);
                uint32_t current = (uint32_t)std::lround(remaining * DURATION_UNITS);
                FrameSendMessage(self->bar, 74, &maximum, nullptr);
                FrameSendMessage(self->bar, 72, &current, nullptr);
                // The bar runs down by itself at 1000 units a second, so no tick is needed here.
                // With a total of 10 and 4 remaining it gets 10000 and 4000 and is empty after 4
                // seconds. A zero total stands still.
                CtlProgressSetIncrementsPerSecond(self->bar, total > 0 ? -DURATION_UNITS : 0);
            }
            return 0;
        default:
            break;
    }
    return hdr->frameId ? FrameDefProc(hdr, msg, result) : 0;
}

// ---- the key label -------------------------------------------------------------------------------------
const Art s_keyArt = {143032, {24, 24}, {128, 128}, 22};

struct KeyRecord {
    uint32_t frameId;
    // Starts as GM_CTL_SK_KEY_NONE. A key for which GmCtlSkKeyLabelImage gives -1 paints nothing.
    uint32_t key;
};

int32_t KeyLabelProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    static HFrameImageList sm_imageList;
    KeyRecord* self = Record<KeyRecord>(hdr);
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_REGISTER:
            ArtMake(&sm_imageList, s_keyArt, "!sm_imageList");
            return 0;
        case FRAME_MSG_CLASS_UNREGISTER:
            ArtRelease(&sm_imageList, "sm_imageList");
            return 0;
        case FRAME_MSG_CREATE:
            if ((self = MakeRecord<KeyRecord>(hdr)) != nullptr) {
                self->frameId = hdr->frameId;
                self->key = GM_CTL_SK_KEY_NONE;
            }
            break;
        case FRAME_MSG_DESTROY:
            FreeRecord<KeyRecord>(hdr);
            break;
        case FRAME_MSG_CALC_SIZE: {
            const FrameMsgCalcSize* calc = (const FrameMsgCalcSize*)msg;
            if (calc && calc->answer) {
                // A limit of 0 or less is read as no limit. A maximum of 16 gives 16, one of 40
                // gives 24, and 0 gives 24; each axis is treated separately, so the label need not
                // come out square.
                const float x = calc->maxDims.x > 0 ? std::min(calc->maxDims.x, KEY_LABEL_SIZE) : KEY_LABEL_SIZE;
                const float y = calc->maxDims.y > 0 ? std::min(calc->maxDims.y, KEY_LABEL_SIZE) : KEY_LABEL_SIZE;
                *calc->answer = FrameVec2{x, y};
            }
            return 0;
        }
        case FRAME_MSG_PAINT:
            if (self) {
                const int32_t image = GmCtlSkKeyLabelImage(self->key);
                if (image >= 0)
                    PaintImage(hdr->frameId, (const FrameMsgPaint*)msg, sm_imageList, (uint32_t)image, 0);
            }
            break;
        case GM_CTL_SK_MSG_SET: {
            // The key travels in the pointer value itself, not behind it. The message must not be
            // sent with the address of a key.
            const uint32_t key = (uint32_t)(uintptr_t)msg;
            ASSERTMSG(key <= GM_CTL_SK_KEY_NONE, "key <= KEYS");
            // A key out of range is dropped even if the assertion returns, and setting the same
            // key again costs no repaint.
            if (self && key <= GM_CTL_SK_KEY_NONE && key != self->key) {
                self->key = key;
                FrameInvalidateContent(hdr->frameId);
            }
            return 0;
        }
        default:
            break;
    }
    return hdr->frameId ? FrameDefProc(hdr, msg, result) : 0;
}

// ---- the download placeholder ---------------------------------------------------------------------------
const Art s_placeholderArt = {257172, {56, 56}, {64, 64}, 1};

struct DownloadRecord {
    uint32_t frameId;
    uint32_t m_pendingFileId;
};

int32_t DownloadProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    static HFrameImageList sm_imageList;
    DownloadRecord* self = Record<DownloadRecord>(hdr);
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_REGISTER:
            ArtMake(&sm_imageList, s_placeholderArt, "!sm_imageList");
            return 0;
        case FRAME_MSG_CLASS_UNREGISTER:
            ArtRelease(&sm_imageList, "sm_imageList");
            return 0;
        case FRAME_MSG_CREATE:
            if ((self = MakeRecord<DownloadRecord>(hdr)) != nullptr) {
                self->frameId = hdr->frameId;
                // The message points to the create parameter, and that parameter's pointer value
                // is the file id. GmCtlSkOverlayCreate must therefore be given the id cast to a
                // pointer, not the address of one.
                self->m_pendingFileId = msg ? (uint32_t)(uintptr_t) * (void* const*)msg : 0;
                ASSERTMSG(self->m_pendingFileId, "m_pendingFileId");
                FrameSetTimer(hdr->frameId, TIMER_ARCHIVE_CHECK, ARCHIVE_CHECK_SECONDS);
            }
            break;
        case FRAME_MSG_DESTROY:
            FreeRecord<DownloadRecord>(hdr);
            break;
        case FRAME_MSG_TIMER:
            // Looks for the awaited file once a second. A miss arms the timer for another second;
            // a hit starts the 1.5 second fade and leaves the timer unarmed. Timers with other
            // codes fall through to the default procedure.
            if (self && msg && ((const FrameMsgTimer*)msg)->code == TIMER_ARCHIVE_CHECK) {
                if (FileArchiveExists(nullptr, self->m_pendingFileId, 0))
                    FrameFadeOpacity(hdr->frameId, 1.0f, 0.0f, PLACEHOLDER_FADE_SECONDS, FADE_DESTROYS);
                else
                    FrameSetTimer(hdr->frameId, TIMER_ARCHIVE_CHECK, ARCHIVE_CHECK_SECONDS);
                return 0;
            }
            break;
        case FRAME_MSG_PAINT:
            PaintImage(hdr->frameId, (const FrameMsgPaint*)msg, sm_imageList, 0, 0);
            break;
        default:
            break;
    }
    return hdr->frameId ? FrameDefProc(hdr, msg, result) : 0;
}

// ---- the recharge sweep -----------------------------------------------------------------------------------
struct RechargeRecord {
    uint32_t frameId;
    // Owned by the record. It is made by the first time message and kept for later ones, so it is
    // null until the overlay has been told a recharge.
    CGmClock* clock;
    // True from a time message until the sweep ends. It is set only after the clock exists, which
    // is why the tick handler uses the clock without testing it.
    bool running;
};

int32_t RechargeProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    RechargeRecord* self = Record<RechargeRecord>(hdr);
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            if ((self = MakeRecord<RechargeRecord>(hdr)) != nullptr)
                self->frameId = hdr->frameId;
            break;
        case FRAME_MSG_DESTROY:
            // The clock has to go first: FreeRecord deletes the record that holds the only pointer
            // to it.
            if (self)
                delete self->clock;
            FreeRecord<RechargeRecord>(hdr);
            break;
        case GM_CTL_SK_MSG_SET:
            if (self && msg) {
                const GmCtlSkTimeMsg* time = (const GmCtlSkTimeMsg*)msg;
                const float total = std::isfinite(time->total) && time->total > 0 ? time->total : 0;
                const float remaining = std::isfinite(time->remaining) ? std::clamp(time->remaining, 0.0f, total) : 0;
                // The clock counts time passed while the message gives time left: a total of 8
                // with 6 remaining starts the sweep at 2.
                const float elapsed = std::max(total - remaining, 0.0f);
                if (!self->clock)
                    self->clock = new CGmClock(total);
                self->clock->SetTime(elapsed, total);
                self->running = true;
                FrameSubscribe(hdr->frameId, FRAME_MSG_TICK);
                FrameInvalidateContent(hdr->frameId);
            }
            return 0;
        case FRAME_MSG_TICK:
            if (self && self->running && msg) {
                // Called before the clock's answer is known, so the tick that ends the sweep also
                // repaints and the last state is shown.
                FrameInvalidateContent(hdr->frameId);
                if (!self->clock->Advance(((const FrameMsgTick*)msg)->smoothedElapsed)) {
                    // Everything is put to rest before the parent is told. If the parent answers
                    // the notice with a new time message, the restart is not undone here, and the
                    // record is not touched again in this case should the overlay be destroyed.
                    self->running = false;
                    FrameUnsubscribe(hdr->frameId, FRAME_MSG_TICK);
                    FrameNotifyParent(hdr->frameId, GM_CTL_SK_NOTIFY_SWEEP_DONE, nullptr, nullptr);
                }
            }
            break;
        case FRAME_MSG_PAINT: {
            const FrameMsgPaint* paint = (const FrameMsgPaint*)msg;
            if (self && self->clock && PaintsLayer0(paint)) {
                const MathRect rect = {paint->frameRect.left, paint->frameRect.bottom, paint->frameRect.right,
                                       paint->frameRect.top};
                if (HGrModel model = self->clock->CreateModel(rect)) {
                    FrameSetContentModels(hdr->frameId, 1, &model, 0);
                    // A new model is built for each paint, and this handler closes its own handle
                    // to it after passing it on.
                    HandleClose(model);
                }
            }
            break;
        }
        default:
            break;
    }
    return hdr->frameId ? FrameDefProc(hdr, msg, result) : 0;
}

// ---- the requirement images ----------------------------------------------------------------------------
constexpr uint32_t LINK_NONE = 6, WEAPON_NONE = 9;
const Art s_providedArt = {164476, {32, 32}, {128, 64}, 6};
const Art s_requiredArt = {164477, {32, 32}, {128, 64}, 6};
const Art s_weaponArt = {158160, {21, 64}, {128, 128}, 9};
const Art s_failedArt = {158162, {56, 56}, {64, 64}, 1};
// Images by link or weapon; -1: none.
const int32_t s_providedImage[7] = {3, 0, 1, 2, 4, 5, -1};
// Differs from the provided table at 5, which has no image here, while a provided link of 5 shows
// image 5.
const int32_t s_requiredImage[7] = {3, 0, 1, 2, 4, -1, -1};
// Maps weapon types to image positions in the sheet. Types 8 and 9 both show nothing.
const int32_t s_weaponImage[10] = {3, 0, 4, 2, 5, 7, 8, 6, -1, -1};

struct RequirementsRecord {
    uint32_t frameId;
    uint32_t providedComboLink = LINK_NONE;
    uint32_t requiredComboLink = LINK_NONE;
    uint32_t requiredWeaponType = WEAPON_NONE;
    // Failed until the first update says otherwise: an overlay asked or painted before then
    // answers 1 and draws the failed image.
    uint32_t failed = 1;
};

// Any index past the table gives -1, no image, so a bad value in a message cannot read outside the
// table.
int32_t ImageOf(const int32_t* table, unsigned count, uint32_t index) {
    return index < count ? table[index] : -1;
}

int32_t RequirementsProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    static HFrameImageList sm_providedComboLinkImageList, sm_requiredComboLinkImageList, sm_requiredWeaponImageList,
        sm_requirementsFailedImageList;
    RequirementsRecord* self = Record<RequirementsRecord>(hdr);
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_REGISTER:
            ArtMake(&sm_providedComboLinkImageList, s_providedArt, "!sm_providedComboLinkImageList");
            ArtMake(&sm_requiredComboLinkImageList, s_requiredArt, "!sm_requiredComboLinkImageList");
            ArtMake(&sm_requiredWeaponImageList, s_weaponArt, "!sm_requiredWeaponImageList");
            ArtMake(&sm_requirementsFailedImageList, s_failedArt, "!sm_requirementsFailedImageList");
            return 0;
        case FRAME_MSG_CLASS_UNREGISTER:
            ArtRelease(&sm_providedComboLinkImageList, "sm_providedComboLinkImageList");
            ArtRelease(&sm_requiredComboLinkImageList, "sm_requiredComboLinkImageList");
            ArtRelease(&sm_requiredWeaponImageList, "sm_requiredWeaponImageList");
            ArtRelease(&sm_requirementsFailedImageList, "sm_requirementsFailedImageList");
            return 0;
        case FRAME_MSG_CREATE:
            if ((self = MakeRecord<RequirementsRecord>(hdr)) != nullptr)
                self->frameId = hdr->frameId;
            break;
        case FRAME_MSG_DESTROY:
            FreeRecord<RequirementsRecord>(hdr);
            break;
        // For this class the message is a question: msg points to a uint32_t that receives the
        // failed flag. Nothing is set.
        case GM_CTL_SK_MSG_SET:
            if (self && msg)
                *(uint32_t*)msg = self->failed;
            return 0;
        case GM_CTL_SK_MSG_TIMER:
            if (self && msg) {
                GmCtlSkRequirementsMsg* r = (GmCtlSkRequirementsMsg*)msg;
                ASSERTMSG(r->requiredWeaponType <= SKILL_STIPULATIONS_WEAPON_TYPES,
                          "msg.requiredWeaponType <= SKILL_STIPULATIONS_WEAPON_TYPES");
                // Written back into the sender's struct, so the sender learns whether the update
                // altered anything. It must be computed before the new values are copied over the
                // old ones.
                r->changed = r->providedComboLink != self->providedComboLink ||
                             r->requiredComboLink != self->requiredComboLink ||
                             r->requiredWeaponType != self->requiredWeaponType || r->failed != self->failed;
                self->providedComboLink = r->providedComboLink;
                self->requiredComboLink = r->requiredComboLink;
                self->requiredWeaponType = r->requiredWeaponType;
                self->failed = r->failed;
                if (r->changed)
                    FrameInvalidateContent(hdr->frameId);
            }
            return 0;
        case FRAME_MSG_PAINT: {
            const FrameMsgPaint* paint = (const FrameMsgPaint*)msg;
            if (!self || !PaintsLayer0(paint))
                break;
            const FrameRect& f = paint->frameRect;
            // All positions follow the frame's size. On a 56 x 56 icon at the origin the links are
            // 32 x 32, the provided one from (24, 24) to (56, 56) and the required one from (0, 0)
            // to (32, 32).
            const float w = (f.right - f.left) * LINK_SHARE, h = (f.top - f.bottom) * LINK_SHARE;
            // The provided link in the corner at the icon's maximum x and y, the required link
            // at its left edge, the weapon beside the required link.
            const int32_t provided = ImageOf(s_providedImage, 7, self->providedComboLink);
            if (provided >= 0 && sm_providedComboLinkImageList) {
                const float rect[4] = {f.right - w, f.top - h, f.right, f.top};
                FrameSetContentImage(hdr->frameId, rect, sm_providedComboLinkImageList, (uint32_t)provided, 0, nullptr);
            }
            const int32_t required = ImageOf(s_requiredImage, 7, self->requiredComboLink);
            if (required >= 0 && sm_requiredComboLinkImageList) {
                const float rect[4] = {f.left, f.bottom, f.left + w, f.bottom + h};
                FrameSetContentImage(hdr->frameId, rect, sm_requiredComboLinkImageList, (uint32_t)required, 0, nullptr);
            }
            const int32_t weapon = ImageOf(s_weaponImage, 10, self->requiredWeaponType);
            if (weapon >= 0 && sm_requiredWeaponImageList) {
                // Keeps the 21 x 64 proportion of the weapon art at the full height of the icon:
                // 56 * 21 / 64 = 18.375 wide.
                const float weaponWidth = (f.top - f.bottom) * 21.0f / 64.0f;
                // Moves the weapon right of the required link only if that link has an image. On
                // the 56-unit icon it then spans 32 to 50.375, otherwise 0 to 18.375.
                const float left = required >= 0 ? f.left + w : f.left;
                const float rect[4] = {left, f.bottom, left + weaponWidth, f.top};
                FrameSetContentImage(hdr->frameId, rect, sm_requiredWeaponImageList, (uint32_t)weapon, 0, nullptr);
            }
            // Added after the links and the weapon, and over the whole frame rather than a corner.
            if (self->failed)
                PaintImage(hdr->frameId, paint, sm_requirementsFailedImageList, 0, 0);
            break;
        }
        default:
            break;
    }
    return hdr->frameId ? FrameDefProc(hdr, msg, result) : 0;
}

// Indexed directly by child id, so the rows must stay in the order of the ids; the id stored in a
// row is not checked. The second value is the depth layer, and the rows use 0 to 14 once each, so
// no two overlays tie. GM_CTL_SK_MSG_SET and GM_CTL_SK_MSG_TIMER carry a different payload for
// each class, so a sender has to know which child it addresses.
const GmCtlSkOverlayRow s_rows[GM_CTL_SK_OVERLAYS] = {
    {GM_CTL_SK_OVERLAY_DISABLED, 8, StaticProc<GM_CTL_SK_OVERLAY_DISABLED>},
    {GM_CTL_SK_OVERLAY_ADRENALINE, 3, FillProc<true>},
    {GM_CTL_SK_OVERLAY_CAPTURE, 14, GmCtlSkCaptureProc},
    {GM_CTL_SK_OVERLAY_DURATION, 2, DurationProc},
    {GM_CTL_SK_OVERLAY_UNAVAILABLE, 11, StaticProc<GM_CTL_SK_OVERLAY_UNAVAILABLE>},
    {GM_CTL_SK_OVERLAY_MARK, 12, StaticProc<GM_CTL_SK_OVERLAY_MARK>},
    {GM_CTL_SK_OVERLAY_KEY, 10, KeyLabelProc},
    {GM_CTL_SK_OVERLAY_DOWNLOAD, 0, DownloadProc},
    {GM_CTL_SK_OVERLAY_HOVER, 13, StaticProc<GM_CTL_SK_OVERLAY_HOVER>},
    {GM_CTL_SK_OVERLAY_ACTIVE, 6, FillProc<false>},
    {GM_CTL_SK_OVERLAY_IN_USE, 9, StaticProc<GM_CTL_SK_OVERLAY_IN_USE>},
    {GM_CTL_SK_OVERLAY_READY, 7, StaticProc<GM_CTL_SK_OVERLAY_READY>},
    {GM_CTL_SK_OVERLAY_RECHARGE, 4, RechargeProc},
    {GM_CTL_SK_OVERLAY_REQUIREMENTS, 1, RequirementsProc},
    {GM_CTL_SK_OVERLAY_DROP, 5, StaticProc<GM_CTL_SK_OVERLAY_DROP>},
};

} // namespace GmCtlSkImageEffectLocal

using namespace GmCtlSkImageEffectLocal;

// Null for an id outside the table, negative ones included. The returned row is static and needs
// no release.
const GmCtlSkOverlayRow* GmCtlSkOverlayGet(int32_t child) {
    return child >= 0 && child < GM_CTL_SK_OVERLAYS ? &s_rows[child] : nullptr;
}

// Creates the overlay as a child frame of the icon under its own child id and returns the new
// frame, or 0 for an unknown child. The parameter is handed to the class's create message; of the
// classes defined here, DownloadProc is the one that reads it.
uint32_t GmCtlSkOverlayCreate(uint32_t icon, int32_t child, void* createParam) {
    const GmCtlSkOverlayRow* row = GmCtlSkOverlayGet(child);
    if (!row)
        return 0;
    const uint32_t frame = FrameCreate(icon, 0, child, row->proc, createParam, nullptr);
    FrameSetMouseFlags(frame, 0, 0xFFFFFFFF);
    FrameSetDepthLayer(frame, row->depth);
    // The key label has a size of its own, at most 24 x 24, so it is placed by margins and not
    // stretched over the icon like the others.
    if (child == GM_CTL_SK_OVERLAY_KEY) {
        GmCtlSkKeyLabelPlace(frame);
    } else {
        // Held to the icon's four edges, so it covers the icon at every size.
        const FramePosition whole = {FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM | FRAME_ANCHOR_RIGHT | FRAME_ANCHOR_TOP, 0,
                                     0, 0, 0};
        FrameSetPosition(frame, &whole);
    }
    return frame;
}

// Takes the icon's size from the label's parent dimensions, so the label must already be a child
// of the icon. The margins hold the size as it is at this call; the function does not follow later
// changes.
void GmCtlSkKeyLabelPlace(uint32_t label) {
    FrameVec2 iconDims = {};
    FrameGetRectInfo(label, nullptr, nullptr, &iconDims, nullptr);
    FrameRect margins = {0, 0, iconDims.x, iconDims.y};
    FrameMarginsParams params = {};
    FrameSetMargins(label, KEY_LABEL_PLACEMENT, &margins, &params);
}

// Turns a key number into an image of the label sheet, or -1 for a key without one. 49 to 57 give
// images 0 to 8, 48 and 95 give 9, and 32 to 43 give 10 to 21, the last of the 22 images in
// s_keyArt.
int32_t GmCtlSkKeyLabelImage(uint32_t key) {
    if (key >= 49 && key <= 57)
        return (int32_t)(key - 49);
    if (key == 48 || key == 95)
        return 9;
    if (key >= 32 && key <= 43)
        return (int32_t)(key - 32 + 10);
    // These keys share images 0 to 8 with 49 to 57, so 96 and 49 show the same label.
    if (key >= 96 && key <= 104)
        return (int32_t)(key - 96);
    return -1;
}

// Brightness over the capture effect's length: up from 0 to 1 in the first tenth, steady, then
// down to 0 in the last tenth. At 5 percent and at 95 percent of GM_CTL_SK_CAPTURE_SECONDS it is
// 0.5; negative times and times past the end give 0.
float GmCtlSkCaptureBrightness(float seconds) {
    const float p = std::min(std::max(seconds, 0.0f) / GM_CTL_SK_CAPTURE_SECONDS, 1.0f);
    float grey = p <= 0.1f ? p / 0.1f : p <= 0.9f ? 1.0f : 1.0f - (p - 0.9f) / 0.1f;
    // Catches rounding in the divisions above, which could put the result slightly outside 0 to 1.
    return std::clamp(grey, 0.0f, 1.0f);
}

// Two seconds left give 0.25; four would give 0.5 and are cut to 1/3; a quarter second would give
// 1/32 and is raised to 1/16. The lower bound also keeps the interval above 0, which
// GmCtlSkFillAdvance needs for its loop to move on after a toggle.
float GmCtlSkFillBlinkInterval(float remaining) {
    return std::clamp(remaining / 8, BLINK_SHORTEST, BLINK_LONGEST);
}

// Starts a full, visible fill at a random image and a random moment within that image's time, so
// icons created together do not animate in step.
void GmCtlSkFillStart(GmCtlSkFill* fill, uint32_t random1, uint32_t random2) {
    fill->ratio = 1;
    // The generator's high bits: its low ones follow the seed's too closely.
    fill->frame = (random1 >> 28) % GM_CTL_SK_FILL_FRAMES;
    // The top ten bits give 0 to 1023, so the first change comes after anything from no time to
    // just under one step. A value of 0x80000000 gives 512 / 1024, half a step.
    fill->untilStep = GM_CTL_SK_FILL_STEP * (float)(random2 >> 22) / 1024.0f;
    // Infinity means no countdown: the images keep changing and the blinking part of
    // GmCtlSkFillAdvance is skipped.
    fill->countdown = std::numeric_limits<float>::infinity();
    fill->blink = 0;
    fill->nextToggle = 0;
    fill->hidden = false;
}

// Begins a countdown after which the fill hides. NaN and negative times count as 0, which hides it
// at once. Infinity is kept and shows the fill steadily, ending any earlier blinking.
void GmCtlSkFillSetCountdown(GmCtlSkFill* fill, float seconds) {
    fill->countdown = std::isnan(seconds) || seconds < 0 ? 0 : seconds;
    // The remaining time at which blinking starts. A countdown of 10 seconds stays steady for 6
    // and blinks for 4; one of 2 seconds blinks from the start.
    fill->blink = std::min(fill->countdown, BLINK_WINDOW);
    // Zero makes the first toggle fall due as soon as the blink window is entered, so the blinking
    // opens with a hidden phase.
    fill->nextToggle = 0;
    fill->hidden = fill->countdown == 0;
}

// Moves the animation and the countdown on by one tick's time. The test is written as a negation
// so that NaN is turned away along with zero and negative times.
void GmCtlSkFillAdvance(GmCtlSkFill* fill, float seconds) {
    if (!(seconds > 0))
        return;
    fill->untilStep -= seconds;
    // A loop rather than a single test, so a long tick skips as many images as it spans and the
    // remainder carries over into the next step.
    while (fill->untilStep <= 0) {
        fill->frame = (fill->frame + 1) % GM_CTL_SK_FILL_FRAMES;
        fill->untilStep += GM_CTL_SK_FILL_STEP;
    }
    // Stops here for a fill without a countdown and for one that has run out; the latter stays
    // hidden until a new countdown is set.
    if (!std::isfinite(fill->countdown) || fill->countdown <= 0)
        return;
    // The countdown runs in pieces that end at each toggle, so the toggles keep their
    // times whatever the tick length.
    float left = seconds;
    while (left > 0 && fill->countdown > 0) {
        // Before the blink window: run only up to its edge and let the next round handle the rest.
        // With 4.5 seconds left and a tick of 0.75, half a second is used here and the other
        // quarter inside the window.
        if (fill->countdown > fill->blink) {
            const float piece = std::min(left, fill->countdown - fill->blink);
            fill->countdown -= piece;
            left -= piece;
            continue;
        }
        // The piece is 0 when a toggle is already due. The round then uses no time but toggles and
        // sets a positive interval, so the next round advances.
        const float piece = std::min(left, fill->nextToggle);
        fill->countdown -= piece;
        fill->nextToggle -= piece;
        left -= piece;
        if (fill->countdown <= 0)
            break;
        if (fill->nextToggle <= 0) {
            fill->hidden = !fill->hidden;
            // Taken from the time left at this very toggle, so each interval is no longer than the
            // one before it.
            fill->nextToggle = GmCtlSkFillBlinkInterval(fill->countdown);
        }
    }
    // The end overrides whatever phase the blinking was in: the fill always finishes hidden, with
    // the countdown at exactly 0.
    if (fill->countdown <= 0) {
        fill->countdown = 0;
        fill->hidden = true;
    }
}
