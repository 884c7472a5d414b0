// LdFrame: the loading screen (see LdFrame.h).
#include "Game/Ui/Loading/LdFrame.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Os/Posix/Exe/ExeAddr.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Time.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Gr/GrStage.h"
#include "Engine/Gr/Img/Img.h"
#include "Engine/Map/Map.h"
#include "Engine/Text/Text.h"
#include "Game/AgentView/AgentView.h"
#include "Game/Const/Const.h"
#include "Game/Const/ConstMission.h"
#include "Game/Download/Download.h"
#include "Game/Mission/Cli/MissionCli.h"
#include "Game/Ui/Controls/UiCtlProgress.h"
#include "Game/Ui/UiArt.h"

#include <cstring>

// Runs the loading screen as a single frame whose state lives in the file-wide s_ld. LdFrameProc
// hands creation to Create, which caps the frame rate, builds the backdrop, starts download
// tracking and adds the bar and texts. Ticks then read the download figures through s_seams,
// refresh the texts when the figures have changed, and run Layout again because the text widths
// have changed too. The fade message stops those updates and starts the opacity fade once the
// ready flag is set; destruction restores the frame rate limits and ends the tracking. The table's
// order matters, since a mission's region field is the index into it.
const uint32_t s_loadingPictures[LD_LOADING_PICTURES] = {
    134761, 134767, 134771, 134773, 134769, 134763, 134775, 134765, 164522, 164516, 164520, 164518, 205497, 205495,
    205491, 205493, 205499, 283969, 283975, 283971, 283973, 293929, 337363, 337357, 337361, 337359, 369352,
};

namespace {

// A fade starts only when both flags are set, whichever of them comes last.
constexpr uint32_t LD_FLAG_READY = 1;
constexpr uint32_t LD_FLAG_FADING = 2;
constexpr uint32_t LD_LOADING_METRIC_VALUE = 60;
constexpr uint32_t LD_CAPTURE_CAP = 0x80000;
constexpr uint32_t LD_TEXT_REFRESH_MS = 100;
constexpr float LD_FADE_SECONDS = 1.5f;

// Create raises count from 0 to 1 and Destroy lowers it again, so a second screen alongside the
// first trips the assertion. The other fields are overwritten by the next Create.
struct LdState {
    unsigned count;
    uint32_t frameId;
    uint32_t mapId;
    uint32_t flags;
    uint32_t savedMetric[2]; // modes 0 and 2, each restored from its own value
    // The change number of the figures last shown; Create sets it to 0, so a reported 0 means
    // there is nothing new to show.
    uint32_t lastChangeKey;
    uint32_t lastUpdateMs;
    bool badStateLogged;
};
LdState s_ld;
LdBackgroundInfo s_background;
const LdFrameSeams s_defaultSeams = {DownloadGetLoadingProgress, MissionCliGetServerAddress};
LdFrameSeams s_seams = s_defaultSeams;

HGrDevice Device() {
    return GrDeviceGetDefault();
}

HGrMaterial BackgroundMaterial(HGrTexture texture) {
    // There is one pass with one stage, so the address of each single local serves as a one-entry
    // array.
    const uint32_t bufferOp = 7, stages = 1, args = 0x20612, colorOp = 9, alphaOp = 9, flags = 0;
    const int32_t set = 0, transform = -1;
    return GrMaterialCreatePasses(1, &bufferOp, &stages, 1, &args, &texture, &colorOp, &alphaOp, &flags, &set,
                                  &transform, 0x3E0, GR_SORT_DEFAULT);
}

// One layer blended by the art's alpha and the frame's opacity (the model's constant
// alpha, as the frame system's own art takes it), so that it fades out with the screen.
HGrMaterial FadingMaterial(HGrTexture texture, uint32_t flags) {
    const uint32_t op = GR_TEXOP_BLEND_TEXTURE_ALPHA;
    const uint32_t layerFlags = GR_TEXFLAG_MODULATE_ARG | GR_TEXFLAG_CONSTANT_ALPHA;
    return GrMaterialCreate(1, &texture, &op, &layerFlags, nullptr, nullptr, flags, GR_SORT_DEFAULT);
}

// A still of the current view: the map rendered from its camera, read back, scaled to
// powers of two. Null when the device cannot read its back buffer.
HGrTexture Snapshot(CtlImgImage* image) {
    ASSERT(MapIsCreated());
    HGrDevice device = Device();
    const unsigned mode = GrDeviceGetMode(device);
    const uint32_t width = GrDeviceGetModeMetric(device, mode, GR_METRIC_WIDTH);
    const uint32_t height = GrDeviceGetModeMetric(device, mode, GR_METRIC_HEIGHT);
    // This test comes before anything is rendered or written, so a null return leaves the image
    // and s_background for the caller to fill from a picture.
    if (!(GrDeviceGetModeMetric(device, mode, GR_METRIC_CAPS) & LD_CAPTURE_CAP) || !width || !height)
        return nullptr;
    float eye[3], target[3];
    const float up[3] = {0, 0, -1};
    MapGetMissionView(eye, target);
    GrTransformIdentity(GR_TRANSFORM_PROJECTION);
    GrTransformPerspective(GR_TRANSFORM_PROJECTION, 1.308997f, 48000.0f, (float)width / (float)height,
                           (EGrPerspectiveType)0);
    GrTransformIdentity(GR_TRANSFORM_VIEW);
    GrTransformLookAt(GR_TRANSFORM_VIEW, eye, target, up);
    // Selection stays off until the capture is done; a return added between here and
    // AvSelectEnable would leave it off.
    AvSelectDisable();
    MapRenderToTexture(eye, target, up, nullptr);
    // The flush submits the queued drawing before the back buffer is read.
    GrDeviceFlush(device);
    const ImgDims captureDims = {width, height};
    void** capture = GrImageAlloc(GR_FORMAT_ARGB8888, captureDims, 1, nullptr);
    const uint32_t dims[2] = {width, height};
    GrDeviceCapture(device, GR_FORMAT_ARGB8888, dims, capture[0]);
    uint32_t scaled[2];
    // A 1280 by 720 view becomes a 1024 by 1024 texture. The image record still gets 1280 by 720
    // as its size, which keeps the view's proportions despite the stretched texture.
    LdSnapshotDims(width, height, scaled);
    const ImgDims scaledDims = {scaled[0], scaled[1]};
    void** bits = GrImageAlloc(GR_FORMAT_ARGB8888, scaledDims, 1, nullptr);
    GrImageScale(bits, nullptr, GR_FORMAT_ARGB8888, scaledDims, capture, nullptr, GR_FORMAT_ARGB8888, captureDims,
                 1.0f);
    HGrTexture texture = GrTextureCreate(bits, GR_FORMAT_ARGB8888, scaledDims, 1, 0x30);
    // Both pixel buffers are needed up to this point: the capture as the source of the scaling,
    // the scaled bits as the source of the texture.
    GrImageFree(bits);
    GrImageFree(capture);
    AvSelectEnable();
    *image = CtlImgImage{nullptr, {1, 1}, {0, 0}, {(float)width, (float)height}};
    s_background = LdBackgroundInfo{2, 0, {scaled[0], scaled[1]}};
    return texture;
}

void CreateBackground(uint32_t frameId, bool snapshot) {
    // The child code has to stay unique for FrameGetChild, so an earlier background goes before
    // the new one is made.
    if (const uint32_t old = FrameGetChild(frameId, LD_CHILD_BACKGROUND))
        FrameDestroy(old);
    const uint32_t child = FrameCreate(frameId, 0x2080, LD_CHILD_BACKGROUND, CtlImgProc, nullptr, nullptr);
    // The background sits at depth -1, the bar and texts at 1 and the server address at 2, which
    // keeps the picture beneath them.
    FrameSetDepthLayer(child, -1);
    FrameSetDrawn(child, 0);
    CtlImgImage image = {};
    HGrTexture texture = nullptr;
    // A null texture, whether no snapshot was wanted or the device could not give one, leads to
    // the stored picture below.
    if (s_ld.mapId != LD_SNAPSHOT_SKIP_MAP && snapshot)
        texture = Snapshot(&image);
    if (!texture) {
        uint32_t index = 0;
        // The mission table may only be read below MISSIONS; a map past it keeps index 0 and so
        // gets the first picture.
        if (s_ld.mapId < MISSIONS)
            index = ConstMissionGetClientData(s_ld.mapId)->region;
        else
            LogMsgAnsi(LOG_ERROR, "LdFrame: map %u is past the mission table; the first picture is shown",
                       s_ld.mapId);
        const uint32_t fileId = LdPictureFileOf(index);
        char16_t path[8];
        FileIdToPath(path, fileId);
        texture = GrTextureCreateFromFile(path, 0x10);
        // Scale and offset inset the picture by half a texel on each side: across, the coordinates
        // run from 0.5/1024 to 1023.5/1024, so filtering at the edges does not reach past the
        // border texels.
        image = CtlImgImage{nullptr,
                            {1.0f - 1.0f / 1024.0f, 1.0f - 1.0f / 512.0f},
                            {0.5f / 1024.0f, 0.5f / 512.0f},
                            {1024.0f, 768.0f}};
        s_background = LdBackgroundInfo{1, fileId, {0, 0}};
    }
    image.material = texture ? BackgroundMaterial(texture) : nullptr;
    if (image.material && !GrDeviceValidateMaterial(nullptr, image.material)) {
        // The device refused the one-pass form: its colour op 9 is a frame-buffer blend
        // with no texture-stage form, so no back end can build the stage. The picture is
        // shown all the same, through a one-layer material the device can draw, blended
        // as the one-pass form is (buffer op 7), so that it fades out with the screen.
        LogMsgAnsi(LOG_ERROR, "LdFrame: GrDeviceValidateMaterial(NULL, img.material) failed");
        // The refused material is closed before its handle is overwritten, or it would leak. The
        // texture has to be open still, as the second material is built from it.
        HandleClose(image.material);
        image.material = FadingMaterial(texture, 0x3E0);
    }
    // The texture is null when the picture file could not be loaded, and the material is then null
    // too; hence the closing calls that check first.
    HandleCloseSafe(texture);
    FrameSendMessage(child, 72, &image, nullptr);
    HandleCloseSafe(image.material);
}

uint32_t CreateText(uint32_t frameId, uint32_t styles, int32_t code, const char16_t* name, const char16_t* coded) {
    const uint32_t child = FrameCreate(frameId, styles, code, CtlTextProc, (void*)coded, name);
    FrameSetDepthLayer(child, 1);
    return child;
}

// Runs from Create and again when the extra child reports that it is done. The server address and
// the background are made elsewhere, so a second run does not touch them.
void CreateChildren(uint32_t frameId) {
    // The map's name.
    const char16_t* name = nullptr;
    // A map past the mission table leaves the name null, and the text child is created without any
    // text.
    if (s_ld.mapId < MISSIONS)
        name = TextMakeCoded(ConstMissionGetClientData(s_ld.mapId)->name);
    const uint32_t mission = CreateText(frameId, 0x24000, LD_CHILD_MAP_NAME, u"Mission", name);
    FrameSetTextStyle(mission, 8);
    const uint32_t white = 0xFFFFFFFF;
    FrameSendMessage(mission, 74, (void*)(uintptr_t)white, nullptr);
    // The progress bar.
    const uint32_t bar = FrameCreate(frameId, 0x2100, LD_CHILD_BAR, UiCtlProgressActionProc, nullptr, nullptr);
    FrameSetDepthLayer(bar, 1);
    FrameSendMessage(bar, 82, (void*)(uintptr_t)1, nullptr);
    // The status texts.
    const uint32_t state = CreateText(frameId, 0x80100, LD_CHILD_STATE_TEXT, nullptr, TextMakeCoded(680));
    FrameSendMessage(state, 75, (void*)(uintptr_t)8, nullptr);
    // Both texts start with text 680, the one Tick also shows for state 0, until the first figures
    // arrive.
    const uint32_t files = CreateText(frameId, 0x8100, LD_CHILD_FILES_TEXT, nullptr, TextMakeCoded(680));
    FrameSendMessage(files, 75, (void*)(uintptr_t)8, nullptr);
    // The band along the bottom and the banner along the top.
    FrameCreate(frameId, 0x80, LD_CHILD_BAND, LdBandProc, nullptr, nullptr);
    char16_t path[8];
    FileIdToPath(path, LD_BANNER_FILE);
    HGrTexture texture = GrTextureCreateFromFile(path, 0x30);
    CtlImgImage banner = {texture ? FadingMaterial(texture, 0x3E0) : nullptr,
                          {1, 1},
                          {0, 0},
                          {8, 32}};
    HandleCloseSafe(texture);
    // The banner record is a local and its material handle is closed right after, so the child has
    // to take what it needs during this call.
    FrameCreate(frameId, 0x100, LD_CHILD_BANNER, CtlImgProc, &banner, nullptr);
    HandleCloseSafe(banner.material);
    FrameFormOpen(frameId, u"Loading");
}

void Create(uint32_t frameId, const LdCreateRecord* record) {
    ASSERTMSG(!s_ld.count++, "!count++");
    FrameSetMouseFlags(frameId, 0, 0xFFFFFFFF);
    HGrDevice device = Device();
    // Both limits must be read before the override; read afterwards, they would be 60 and Destroy
    // would restore the wrong value.
    s_ld.savedMetric[0] = GrDeviceGetModeMetric(device, GR_MODE_FULLSCREEN, GR_METRIC_FPS_LIMIT);
    s_ld.savedMetric[1] = GrDeviceGetModeMetric(device, GR_MODE_WINDOWED, GR_METRIC_FPS_LIMIT);
    GrDeviceSetModeMetric(device, GR_MODE_FULLSCREEN, GR_METRIC_FPS_LIMIT, LD_LOADING_METRIC_VALUE);
    GrDeviceSetModeMetric(device, GR_MODE_WINDOWED, GR_METRIC_FPS_LIMIT, LD_LOADING_METRIC_VALUE);
    // Created hidden and without text; ShowServerAddress fills and shows it once an address is
    // known.
    const uint32_t serverIp = CreateText(frameId, 0, LD_CHILD_SERVER_IP, u"ServerIp", nullptr);
    FrameSetDepthLayer(serverIp, 2);
    const uint32_t grey = 0xFF7F7F7F;
    FrameSendMessage(serverIp, 74, (void*)(uintptr_t)grey, nullptr);
    FrameSetTextStyle(serverIp, 2);
    FrameShow(serverIp, 0);
    const LdCreateRecord none = {};
    // Without a record the screen stands for map 0, with no snapshot and no expected files.
    if (!record)
        record = &none;
    s_ld.frameId = frameId;
    s_ld.flags = LD_FLAG_READY;
    // The map id has to be in place before CreateBackground and CreateChildren, which both read it
    // from s_ld.
    s_ld.mapId = record->mapId;
    s_ld.badStateLogged = false;
    CreateBackground(frameId, record->snapshot != 0);
    FrameSubscribe(frameId, FRAME_MSG_TICK);
    // Cancelling comes first; the other way round it would cancel the manifest request as well.
    DownloadCancelAll();
    DownloadRequestLoadingManifest();
    s_ld.lastChangeKey = 0;
    s_ld.lastUpdateMs = TimeGetMs();
    DownloadTrackStart(record->expectFiles != 0, true);
    CreateChildren(frameId);
}

void Destroy(uint32_t frameId) {
    ASSERTMSG(s_ld.count && !--s_ld.count, "!--count");
    HGrDevice device = Device();
    GrDeviceSetModeMetric(device, GR_MODE_FULLSCREEN, GR_METRIC_FPS_LIMIT, s_ld.savedMetric[0]);
    GrDeviceSetModeMetric(device, GR_MODE_WINDOWED, GR_METRIC_FPS_LIMIT, s_ld.savedMetric[1]);
    DownloadTrackStop();
    FrameUnsubscribe(frameId, FRAME_MSG_TICK);
    s_ld.frameId = 0;
}

// Positions count upwards from the bottom edge, so distances from the top are subtracted from h.
// With h 768 and a bar 20 high, y is 16, the bar's lower edge lies at 732 and the texts begin 40
// below the top.
void Layout(uint32_t frameId, float w, float h) {
    const uint32_t bar = FrameGetChild(frameId, LD_CHILD_BAR);
    // The width is limited to 80 percent of the frame; the huge height leaves the bar free to
    // choose its own.
    const FrameVec2 barDims = FrameCalcFitDims(bar, FrameVec2{0.8f * w, 1e30f});
    const float x = (w - barDims.x) / 2, y = h / 48;
    FrameMove(bar, FrameVec2{x, h - y - barDims.y}, barDims);
    const uint32_t left = FrameGetChild(frameId, LD_CHILD_STATE_TEXT);
    const uint32_t right = FrameGetChild(frameId, LD_CHILD_FILES_TEXT);
    const FrameVec2 leftDims = FrameCalcFitDims(left, FrameVec2{w, h});
    const FrameVec2 rightDims = FrameCalcFitDims(right, FrameVec2{w, h});
    const float textTop = y + barDims.y + 4; // measured from the top edge
    FrameMove(left, FrameVec2{x, h - textTop - leftDims.y}, leftDims);
    const float rightX = x + barDims.x - rightDims.x;
    FrameMove(right, FrameVec2{rightX, h - textTop - rightDims.y}, rightDims);
    // The right text is hidden when it would run into the left one. With x 100, a bar 800 wide and
    // a left text of 300, a right text of 250 starts at 650 and shows, while one of 600 would
    // start at 300, short of 400, and is hidden.
    FrameShow(right, rightX >= x + leftDims.x);
    // The banner takes 100 parts in 768 of the height, so 1080 gives about 140.6.
    const float bannerHeight = h * 100 / 768;
    FrameMove(FrameGetChild(frameId, LD_CHILD_BANNER), FrameVec2{0, h - bannerHeight}, FrameVec2{w, bannerHeight});
}

void ShowServerAddress(uint32_t frameId) {
    const uint32_t child = FrameGetChild(frameId, LD_CHILD_SERVER_IP);
    // Once shown, the address is not read again for this screen.
    if (!child || FrameIsShown(child))
        return;
    ExeAddr addr;
    s_seams.getServerAddress((uint8_t*)&addr);
    // A zero first byte counts as no address yet; the child stays hidden and the next tick asks
    // again.
    if (!((const uint8_t*)&addr)[0])
        return;
    char16_t text[32];
    ExeAddrToString(&addr, text, 32, 0);
    const TextParam params[] = {TextParamText(7, text), TEXT_PARAM_END};
    CtlTextSetCodedText(child, TextMakeCodedParams(8, params));
    FrameShow(child, 1);
}

void Tick(uint32_t frameId) {
    // During the fade the texts and the bar keep their last contents.
    if (s_ld.flags & LD_FLAG_FADING)
        return;
    ShowServerAddress(frameId);
    uint32_t change = 0, percent = 0, fraction = 0, state = 0, bytes = 0, rate = 0;
    // Negative means the number of files is not known; the right text then shows text 1 instead of
    // a count.
    int32_t filesRemaining = -1;
    s_seams.getProgress(&change, &percent, &fraction, &state, &bytes, &rate, &filesRemaining);
    const uint32_t now = TimeGetMs();
    // The unsigned difference stays right when the millisecond clock wraps: from 0xFFFFFFF0 to
    // 0x60 is 112 ms. A change that comes too early is not lost, because lastChangeKey is left
    // alone and a later tick still sees the difference.
    if (now - s_ld.lastUpdateMs < LD_TEXT_REFRESH_MS || change == s_ld.lastChangeKey)
        return;
    s_ld.lastUpdateMs = now;
    s_ld.lastChangeKey = change;
    FrameSendMessage(FrameGetChild(frameId, LD_CHILD_BAR), 75, (void*)(uintptr_t)percent, nullptr);
    const uint32_t left = FrameGetChild(frameId, LD_CHILD_STATE_TEXT);
    switch (state) {
        case 0:
            CtlTextSetCodedText(left, TextMakeCoded(680));
            break;
        case 2: {
            // The amount is cut down to whole units while the rate is rounded to the nearest: 1536
            // gives 1 as bytes but 2 as rate. The 64-bit sum keeps the added 512 from wrapping.
            const uint32_t k = bytes / 1024, r = (uint32_t)(((uint64_t)rate + 512) / 1024);
            if (k < 1000) {
                const TextParam params[] = {TextParamNumber(1, k), TextParamNumber(2, r), TEXT_PARAM_END};
                CtlTextSetCodedText(left, TextMakeCodedParams(681, params));
            } else {
                // From 1000 up, the amount is split into a whole part and one decimal, cut rather
                // than rounded: 2560 gives 2 and 5.
                const TextParam params[] = {TextParamNumber(1, k / 1000), TextParamNumber(2, (k / 100) % 10),
                                            TextParamNumber(3, r), TEXT_PARAM_END};
                CtlTextSetCodedText(left, TextMakeCodedParams(682, params));
            }
            break;
        }
        case 3:
        case 4:
        case 5:
            // States 3, 4 and 5 map to texts 683, 684 and 685, so the three numbers must stay
            // consecutive.
            CtlTextSetCodedText(left, TextMakeCoded(683 + state - 3));
            break;
        default:
            // The downloader reports no other state; the texts stay as they are.
            if (!s_ld.badStateLogged)
                LogMsgAnsi(LOG_ERROR, "LdFrame: No valid case for switch variable 'progress' (%u)", state);
            // Set once so that a repeated state does not fill the log; Create clears it for the
            // next screen.
            s_ld.badStateLogged = true;
            break;
    }
    const uint32_t right = FrameGetChild(frameId, LD_CHILD_FILES_TEXT);
    if (filesRemaining < 0) {
        CtlTextSetCodedText(right, TextMakeCoded(1));
    } else {
        const TextParam params[] = {TextParamNumber(1, (uint32_t)filesRemaining), TEXT_PARAM_END};
        CtlTextSetCodedText(right, TextMakeCodedParams(686, params));
    }
    // The texts' widths decide whether the right one fits beside the left one.
    const FrameRect rect = FrameGetFrameRect(frameId);
    // The height is top minus bottom because y grows upwards.
    Layout(frameId, rect.right - rect.left, rect.top - rect.bottom);
}

} // namespace

uint32_t LdPictureFileOf(uint32_t pictureIndex) {
    return s_loadingPictures[pictureIndex < LD_LOADING_PICTURES ? pictureIndex : 0];
}

void LdSnapshotDims(uint32_t width, uint32_t height, uint32_t out[2]) {
    const uint32_t in[2] = {width, height};
    for (unsigned k = 0; k < 2; ++k) {
        uint32_t v = 1;
        // Doubling stops at the first power of two that is large enough, or at 1024: 480 gives
        // 512, 768 gives 1024, 1920 gives 1024 and 0 gives 1.
        while (v < in[k] && v < 1024)
            v <<= 1;
        out[k] = v;
    }
}

void LdFrameSetSeams(const LdFrameSeams* seams) {
    s_seams = seams ? *seams : s_defaultSeams;
    // Missing entries are filled in here, because Tick and ShowServerAddress call through the
    // table without checking for null.
    if (!s_seams.getProgress)
        s_seams.getProgress = s_defaultSeams.getProgress;
    if (!s_seams.getServerAddress)
        s_seams.getServerAddress = s_defaultSeams.getServerAddress;
}

const LdBackgroundInfo* LdGetBackgroundInfo() {
    // Points at the live record, whose contents change when the next background is built.
    return &s_background;
}

int32_t LdBandProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            FrameSetMouseFlags(hdr->frameId, 0, 0xFFFFFFFF);
            break;
        case FRAME_MSG_PAINT: {
            const FrameMsgPaint* paint = (const FrameMsgPaint*)msg;
            const FrameVec2 size = {paint->width, paint->height};
            UiArtBuildLoadingBand(hdr->frameId, &size, 0);
            // Painting ends here, without the default procedure; the other messages go on to it.
            return 0;
        }
        default:
            break;
    }
    return hdr->frameId ? FrameDefProc(hdr, msg, result) : 0;
}

int32_t LdFrameProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    const uint32_t frameId = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            Create(frameId, msg ? *(const LdCreateRecord* const*)msg : nullptr);
            break;
        case FRAME_MSG_DESTROY:
            Destroy(frameId);
            break;
        case FRAME_MSG_NOTIFY: {
            const FrameMsgNotify* notify = (const FrameMsgNotify*)msg;
            // The screen's own children are built once the extra child is gone. A fade asked for
            // before the ready flag was set has been waiting in the flags and starts now.
            if (notify && notify->childCode == LD_CHILD_EXTRA && notify->notifyId == 6) {
                s_ld.flags |= LD_FLAG_READY;
                FrameDestroy(FrameGetChild(frameId, LD_CHILD_EXTRA));
                CreateChildren(frameId);
                if (s_ld.flags & LD_FLAG_FADING)
                    FrameFadeOpacity(frameId, 1.0f, 0.0f, LD_FADE_SECONDS, 1);
                return 0;
            }
            break;
        }
        case FRAME_MSG_SIZE: {
            const FrameMsgSize* size = (const FrameMsgSize*)msg;
            Layout(frameId, size->width, size->height);
            break;
        }
        case FRAME_MSG_TICK:
            Tick(frameId);
            break;
        case LD_MSG_FADE_OUT:
            // The request is recorded even when the screen is not ready; the notification from the
            // extra child then starts the fade.
            s_ld.flags |= LD_FLAG_FADING;
            if (s_ld.flags & LD_FLAG_READY)
                FrameFadeOpacity(frameId, 1.0f, 0.0f, LD_FADE_SECONDS, 1);
            return 0;
        default:
            break;
    }
    return frameId ? FrameDefProc(hdr, msg, result) : 0;
}
