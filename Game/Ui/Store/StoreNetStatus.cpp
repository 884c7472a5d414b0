// StoreNetStatus: the network status indicator (an icon for the connection's latency,
// a small download picture while content arrives in the background, and a tooltip with
// the frame rate, latency, server address and amount downloaded) and the status clock
// (local or server time, as the clock preference says).
//
// The downloader's tracking period is process-wide: the first indicator that sees a busy
// downloader opens it, and it closes when an indicator hides its picture or the store
// switches the download display off. Several indicators therefore never open two periods.
#include "Game/Ui/Store/Store.h"
#include "Game/Ui/Store/StoreLocal.h"

#include "Base/Os/Posix/Exe/ExeAddr.h"
#include "Base/Os/Posix/OsTime.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Time.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Gr/Img/Img.h"
#include "Engine/Text/Text.h"
#include "Game/Const/Programmer/ConstTime.h"
#include "Game/Download/Download.h"
#include "Game/Mission/Cli/MissionCli.h"
#include "Game/Net/Cli/GcCli.h"
#include "Game/Pref/Pref.h"
#include "Game/Ui/UiTip.h"

#include <cmath>
#include <cstring>

namespace {

// ---- indicator -----------------------------------------------------------------------------
constexpr uint32_t kIconArt = 277147;     // four 16 x 16 icons side by side
constexpr uint32_t kDownloadArt = 8976;   // the download picture (16 x 16)
// Doubles as the first index that is not drawn: NetStatusPaint draws indexes 0 to 2 and returns
// early for this one.
constexpr uint32_t kIconNone = 3;
constexpr uint32_t kLatencyFair = 250;    // ms: from here icon 1
constexpr uint32_t kLatencyPoor = 750;    // ms: from here icon 2
constexpr float kShowAfterChange = 3;     // seconds the picture stays after the amount last changed
constexpr uint32_t kTextFrameRate = 47357;
constexpr uint32_t kTextSeparator = 2;
constexpr uint32_t kTextLatency = 47339;
constexpr uint32_t kTextAddress = 47338;
constexpr uint32_t kTextKilobytes = 47336;
constexpr uint32_t kTextMegabytes = 47337;
// A megabyte here is 1000 kilobytes of 1024 bytes, so the kilobyte figure never passes 999 and one
// tenth is a whole number of bytes.
constexpr uint32_t kKilobyte = 1024, kMegabyte = 1024000, kTenthMegabyte = 102400;
constexpr unsigned kAddressChars = 32;
constexpr uint32_t kTimerCode = 0;
constexpr float kTimerSeconds = 1;
constexpr uint32_t kMsgView = 90; // tests: the indicator's state

// One image list shared by every indicator. It is loaded when the class registers and closed when
// it unregisters; while it is null nothing is painted.
HFrameImageList s_icons;
bool s_downloadStatusEnabled;
// Guards the calls to trackStart and trackStop, so that each is made only on a change of state.
bool s_tracking;

uint32_t FrameRate() {
    return GrPerfGetCounter(4, 3);
}
// The entries are positional, so their order must follow the order of the fields in
// StoreNetSources.
const StoreNetSources kRealSources = {DownloadIsBusy,  DownloadGetProgress, DownloadTrackStart, DownloadTrackStop,
                                      GcGetPingStats, MissionCliGetServerAddress, FrameRate};
// The indicator reads the downloader, ping, server address and frame rate through this table, so
// tests can replace them. The clock calls its time sources directly.
StoreNetSources s_sources = kRealSources;

// Both callers check s_tracking first, which keeps a second stop from being sent for the same
// period.
void TrackStop() {
    s_tracking = false;
    s_sources.trackStop();
}

class CNetStatus final : public CCtlInstance {
public:
    // Filled together with m_latencyLatest by the timer. Both at zero means there is no
    // measurement: no latency text and no icon.
    uint32_t m_latencyAverage = 0;
    // The amount last seen, which NetStatusTick compares with the current progress to detect a
    // change.
    uint32_t m_downloadedBytes = 0;
    uint32_t m_latencyLatest = 0;
    // Mirrors the child picture's visibility, so FrameShow is called only when it flips.
    bool m_downloadShown = false;
    uint32_t m_iconIndex = kIconNone;
    // Starts at infinity so the display window counts as long expired; adding elapsed time leaves
    // it infinite until a change or a new tracking period sets it to 0.
    float m_sinceChange = INFINITY;
    TArray<char16_t> m_tooltip; // the coded text last given (empty: none)
};

void AppendSeparator(TArray<char16_t>* text) {
    TextAppendCodedInto(text, kTextSeparator);
    TextAppendCodedInto(text, kTextSeparator);
}

// An address whose 24 bytes are all zero counts as unknown. BuildTooltip clears its buffer before
// asking, so a source that writes nothing gives the same answer.
bool AddressKnown(const uint8_t address[24]) {
    for (unsigned k = 0; k < 24; ++k)
        if (address[k])
            return true;
    return false;
}

// Builds the text from the stored latency and byte count plus a fresh frame rate and address, and
// picks the icon on the way. Callers must therefore update the stored values first. The frame rate
// comes first; each other part, with its separator, is added only when there is something to show.
void BuildTooltip(CNetStatus* self) {
    TArray<char16_t>& text = self->m_tooltip;
    TextMakeCodedIntoParams(&text, kTextFrameRate, {TextParamNumber(1, s_sources.frameRate())});
    uint32_t icon = kIconNone;
    if (self->m_latencyLatest || self->m_latencyAverage) {
        AppendSeparator(&text);
        TextAppendCodedIntoParams(&text, kTextLatency,
                                  {TextParamNumber(1, self->m_latencyLatest), TextParamNumber(2, self->m_latencyAverage)});
        // The latest latency alone picks the icon; the average appears only in the text. For
        // example, 249 gives icon 0, 250 and 749 give icon 1, and 750 gives icon 2.
        icon = self->m_latencyLatest < kLatencyFair ? 0 : self->m_latencyLatest < kLatencyPoor ? 1 : 2;
    }
    uint8_t address[24] = {};
    s_sources.getServerAddress(address);
    if (AddressKnown(address)) {
        ExeAddr addr;
        // The source delivers raw bytes, so the copy below is right only while both sizes agree; a
        // change in ExeAddr stops the build here.
        static_assert(sizeof(addr) == sizeof(address));
        memcpy(&addr, address, sizeof(addr));
        char16_t written[kAddressChars];
        ExeAddrToString(&addr, written, kAddressChars, 0);
        AppendSeparator(&text);
        TextAppendCodedIntoParams(&text, kTextAddress, {TextParamText(7, written)});
    }
    if (const uint32_t bytes = self->m_downloadedBytes) {
        AppendSeparator(&text);
        // Both forms round down. 1,023,999 bytes give 999 kilobytes; 1,587,200 bytes give 1 whole
        // megabyte, and 1,587,200 / 102,400 = 15, whose last digit 5 is the tenth.
        if (bytes < kMegabyte)
            TextAppendCodedIntoParams(&text, kTextKilobytes, {TextParamNumber(1, bytes / kKilobyte)});
        else
            TextAppendCodedIntoParams(&text, kTextMegabytes,
                                      {TextParamNumber(1, bytes / kMegabyte), TextParamNumber(2, bytes / kTenthMegabyte % 10)});
    }
    // The timer rebuilds the tooltip every second, so the content is invalidated only when the
    // icon really differs.
    if (icon != self->m_iconIndex) {
        self->m_iconIndex = icon;
        FrameInvalidateContent(self->m_frameId);
    }
    // The size passed is in bytes and includes the terminator, hence the extra character.
    if (text.Count() && text[0]) {
        FrameSetTooltip(self->m_frameId, 0, UiTipProc, (void*)text.Data(),
                        (TextCodedLen(text.Data()) + 1) * sizeof(char16_t));
        FrameSetTooltipPlacement(self->m_frameId, 3, 12, FrameVec2{0, 0});
    } else {
        FrameClearTooltip(self->m_frameId);
    }
}

void NetStatusCreate(CNetStatus* self) {
    const uint32_t frameId = self->m_frameId;
    // Takes the current amount as the starting point, so bytes fetched before this indicator
    // existed do not look like a change on its first tick.
    s_sources.getProgress(&self->m_downloadedBytes);
    FrameSubscribe(frameId, FRAME_MSG_TICK);
    char16_t path[16];
    FileIdToPath(path, kDownloadArt);
    CtlImgImage image = {StoreMaterialFromArt(path, false), {1, 1}, {0, 0}, {16, 16}};
    // The picture starts hidden to agree with m_downloadShown being false. It is child 0, the id
    // that NetStatusTick and FillWithChild look up.
    if (const uint32_t child = FrameCreate(frameId, 0x100, 0, CtlImgProc, &image, nullptr))
        FrameShow(child, 0);
    // Must follow FrameCreate, which is handed the image holding this material; it runs even when
    // no child was created.
    HandleCloseSafe(image.material);
    FrameSetTimer(frameId, kTimerCode, kTimerSeconds);
    BuildTooltip(self);
}

// Sets the timer again for the next second, then fetches the ping before rebuilding, since the
// text and icon come from those two fields. Until the first run the indicator has no icon.
void NetStatusTimer(CNetStatus* self) {
    FrameSetTimer(self->m_frameId, kTimerCode, kTimerSeconds);
    s_sources.getPing(&self->m_latencyLatest, &self->m_latencyAverage);
    BuildTooltip(self);
}

// Decides each tick whether the picture is visible, opens or closes the tracking period to match,
// and refreshes the tooltip when the amount moved. With the display disabled, show stays false, so
// a visible picture is hidden on the next tick.
void NetStatusTick(CNetStatus* self, float dt) {
    self->m_sinceChange += dt;
    bool show = false, changed = false;
    uint32_t amount = self->m_downloadedBytes;
    if (s_downloadStatusEnabled) {
        const bool busy = s_sources.isBusy();
        // Only the indicator that opens the period restarts its window here, which keeps its
        // picture up for a while even if the download ends at once. Others rely on busy or on a
        // changed amount.
        if (!s_tracking && busy) {
            self->m_sinceChange = 0;
            s_tracking = true;
            s_sources.trackStart(false, false);
        }
        if (s_tracking) {
            s_sources.getProgress(&amount);
            changed = amount != self->m_downloadedBytes;
            // With the downloader idle and the last change seen at second 10, the picture stays
            // until about second 13. A busy downloader keeps it up however long the amount stands
            // still.
            show = changed || self->m_sinceChange <= kShowAfterChange || busy;
        }
    }
    if (show != self->m_downloadShown) {
        self->m_downloadShown = show;
        if (const uint32_t child = FrameGetChild(self->m_frameId, 0))
            FrameShow(child, show);
        // StoreSetOpen may already have closed the period, in which case only the picture is
        // hidden.
        if (!show && s_tracking)
            TrackStop();
    }
    // Done last because the comparison above needs the old amount; the restarted window counts
    // from the next tick.
    if (changed) {
        self->m_sinceChange = 0;
        self->m_downloadedBytes = amount;
        BuildTooltip(self);
    }
}

void NetStatusPaint(CNetStatus* self, const FrameMsgPaint* paint) {
    if (self->m_iconIndex >= kIconNone || !s_icons)
        return;
    const FrameRect& r = paint->frameRect;
    const float rect[4] = {r.left, r.bottom, r.right, r.top};
    FrameSetContentImage(self->m_frameId, rect, s_icons, self->m_iconIndex, 0, nullptr);
}

// ---- clock -------------------------------------------------------------------------------
constexpr uint32_t kClockTextStyles = 0xa4000;
constexpr int32_t kClockTextStyle = 11;
constexpr uint32_t kClockFontSize = 24;
constexpr uint32_t kMsgTextFontSize = 75;
// Any other preference value hides the clock.
constexpr uint32_t kClockLocal = 1, kClockServer = 2;

// Carries no state of its own; the instance's presence tells StatusClockProc that the frame was
// set up.
class CStatusClock final : public CCtlInstance {};

// Runs from the timer and also when the preference changes. In the second case a timer may still
// be pending, so it is killed and started afresh. This comes before the early returns, so a hidden
// clock keeps being updated.
void ClockTimer(uint32_t frameId) {
    FrameKillTimer(frameId, kTimerCode);
    FrameSetTimer(frameId, kTimerCode, kTimerSeconds);
    const uint32_t text = FrameGetChild(frameId, 0);
    if (!text)
        return;
    uint32_t flags = OsTimeGetClockFormat();
    uint64_t time = 0;
    switch (PrefGetValue(PREF_VALUE_CLOCK_MODE)) {
        case kClockLocal:
            time = TimeGetFileTime();
            break;
        case kClockServer:
            time = MissionCliGetServerTime();
            flags |= CONST_TIME_CLOCK_UTC;
            break;
        default:
            FrameShow(text, 0);
            return;
    }
    // The text is set before it is shown, so a clock coming back from hidden does not flash an old
    // time.
    CtlTextSetCodedText(text, ConstTimeFormatClock(time, flags));
    FrameShow(text, 1);
}

// Both classes' one child covers the frame.
void FillWithChild(uint32_t frameId, const FrameMsgSize* size) {
    const uint32_t child = FrameGetChild(frameId, 0);
    if (!child || !size)
        return;
    FrameRect free = {0, 0, size->width, size->height};
    FrameMarginsParams params = {};
    FrameSetMargins(child, FRAME_MARGINS_FILL_H | FRAME_MARGINS_FILL_V, &free, &params);
}

} // namespace

// Closing ends the tracking period at once, while each indicator hides its picture on its next
// tick. Opening starts nothing itself; a later tick does so if the downloader is busy.
void StoreSetOpen(uint32_t open) {
    s_downloadStatusEnabled = open != 0;
    if (!open && s_tracking)
        TrackStop();
}

int32_t NetStatusProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    const uint32_t frameId = hdr->frameId;
    // Messages without a frame concern the class as a whole, so the shared icons are handled here,
    // apart from any instance.
    if (!frameId) {
        if (hdr->msgId == FRAME_MSG_CLASS_REGISTER && !s_icons) {
            char16_t art[16];
            FileIdToPath(art, kIconArt);
            s_icons = FrameImageListCreateFromArt(GR_FORMAT_ARGB8888, 7, 26, ImgDims{16, 16}, ImgDims{64, 16}, art, 4);
        } else if (hdr->msgId == FRAME_MSG_CLASS_UNREGISTER) {
            HandleCloseSafe(s_icons);
            // Cleared so that painting stops and a later registration loads the icons again.
            s_icons = nullptr;
        }
        return 0;
    }
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            if (CNetStatus* self = CtlInstanceCreate<CNetStatus>(hdr)) {
                FrameSetMouseFlags(frameId, FRAME_MOUSE_HOVER, 0x28);
                NetStatusCreate(self);
            }
            break;
        case FRAME_MSG_DESTROY:
            CtlInstanceDestroy<CNetStatus>(hdr);
            break;
        case FRAME_MSG_PAINT:
            if (CNetStatus* self = CtlInstanceGet<CNetStatus>(hdr); self && msg)
                NetStatusPaint(self, (const FrameMsgPaint*)msg);
            break;
        case FRAME_MSG_TIMER:
            if (CNetStatus* self = CtlInstanceGet<CNetStatus>(hdr))
                NetStatusTimer(self);
            return 0;
        case FRAME_MSG_TICK:
            if (CNetStatus* self = CtlInstanceGet<CNetStatus>(hdr); self && msg)
                NetStatusTick(self, ((const FrameMsgTick*)msg)->smoothedElapsed);
            break;
        case FRAME_MSG_SIZE:
            CtlInstanceApplyLayout(hdr, msg);
            FillWithChild(frameId, (const FrameMsgSize*)msg);
            break;
        case FRAME_MSG_CALC_SIZE: {
            const FrameMsgCalcSize* size = (const FrameMsgCalcSize*)msg;
            // A fixed size, equal to one icon and to the download picture.
            if (size && size->answer)
                *size->answer = FrameVec2{16, 16};
            return 1;
        }
        case kMsgView:
            if (CNetStatus* self = (CNetStatus*)CtlInstanceFind(hdr); self && msg) {
                StoreNetStatusView* view = (StoreNetStatusView*)msg;
                view->iconIndex = self->m_iconIndex;
                view->downloadedBytes = self->m_downloadedBytes;
                view->downloadShown = self->m_downloadShown;
                view->tracking = s_tracking;
                // Points into the instance's own array, so it must be read before the next tooltip
                // rebuild or the indicator's destruction.
                view->tooltip = self->m_tooltip.Count() ? self->m_tooltip.Data() : nullptr;
                // This is how StoreNetStatusGetView learns that the view was really filled.
                if (result)
                    *(uint32_t*)result = 1;
            }
            return 0;
        default:
            break;
    }
    return FrameDefProc(hdr, msg, result);
}

int32_t StatusClockProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    const uint32_t frameId = hdr->frameId;
    if (!frameId)
        return 0;
    switch (hdr->msgId) {
        case UI_MSG_PREF_VALUE:
            // Changes to other preferences are ignored; a change of clock mode takes effect at
            // once, without waiting for the timer.
            if (msg && ((const PrefUiMsg*)msg)->pref == PREF_VALUE_CLOCK_MODE && CtlInstanceFind(hdr))
                ClockTimer(frameId);
            return 0;
        case FRAME_MSG_CREATE:
            if (CtlInstanceCreate<CStatusClock>(hdr)) {
                if (const uint32_t text = FrameCreate(frameId, kClockTextStyles, 0, CtlTextProc, nullptr, nullptr)) {
                    FrameSetTextStyle(text, kClockTextStyle);
                    // The font size travels as the value of the pointer argument, not as an
                    // address to read.
                    FrameSendMessage(text, kMsgTextFontSize, (void*)(uintptr_t)kClockFontSize, nullptr);
                }
                FrameSetMouseFlags(frameId, 0, 0xFFFFFFFF);
                FrameSubscribe(frameId, UI_MSG_PREF_VALUE);
                FrameSubscribe(frameId, FRAME_MSG_TICK);
                FrameSetTimer(frameId, kTimerCode, kTimerSeconds);
            }
            break;
        case FRAME_MSG_DESTROY:
            CtlInstanceDestroy<CStatusClock>(hdr);
            break;
        case FRAME_MSG_TIMER:
            if (CtlInstanceFind(hdr))
                ClockTimer(frameId);
            return 0;
        case FRAME_MSG_SIZE:
            FillWithChild(frameId, (const FrameMsgSize*)msg);
            break;
        case FRAME_MSG_CALC_SIZE: {
            const FrameMsgCalcSize* size = (const FrameMsgCalcSize*)msg;
            // Takes all the room offered, unlike the indicator with its fixed size.
            if (size && size->answer)
                *size->answer = size->maxDims;
            return 1;
        }
        default:
            break;
    }
    return FrameDefProc(hdr, msg, result);
}

// ---- tests -------------------------------------------------------------------------------
void StoreNetSetSourcesForTests(const StoreNetSources* sources) {
    // Null restores the real sources. The flags are reset directly, without a call to trackStop,
    // so neither the old nor the new sources see a stop.
    s_sources = sources ? *sources : kRealSources;
    s_tracking = false;
    s_downloadStatusEnabled = false;
}

bool StoreNetStatusGetView(uint32_t frameId, StoreNetStatusView* view) {
    // The class check matters because kMsgView is a plain number that another class could read
    // differently, along with the pointer sent with it.
    if (!frameId || !view || !FrameIsValid(frameId) || !FrameHasClass(frameId, NetStatusProc))
        return false;
    uint32_t filled = 0;
    FrameSendMessage(frameId, kMsgView, view, &filled);
    return filled != 0;
}
