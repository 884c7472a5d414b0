// ImgJpeg: writes one XRGB 8888 level as a JPEG file through the platform's image
// encoder (GDI+, or our stand-in where GDI+ does not exist), loaded by name on first
// use, collecting the bytes through a write-only stream. JPEG files are never read.
//
// Guarantees: the library is set up at most once per process, under the thread-safe
// initialisation of a function-level static, so concurrent first saves wait for one
// set-up and a missing library is not looked for again; after that the state is
// read-only. The output array only grows, by appends in the encoder's order.
#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Str.h"
#include "Engine/Gr/Img/ImgFileLocal.h"
#include "Platform/Jpeg/PlatJpeg.h"

#include <cstdlib>

namespace {

constexpr uint32_t JPEG_MAX_ENCODER_LIST_BYTES = 8192;
constexpr uint32_t JPEG_QUALITY = 95;

typedef PlatGpStatus (*StartupProc)(uintptr_t*, const PlatGdiplusStartupInput*, void*);
typedef void (*ShutdownProc)(uintptr_t);
typedef PlatGpStatus (*EncodersSizeProc)(uint32_t*, uint32_t*);
typedef PlatGpStatus (*EncodersProc)(uint32_t, uint32_t, PlatImageCodecInfo*);
typedef PlatGpStatus (*CreateBitmapProc)(int32_t, int32_t, int32_t, int32_t, uint8_t*, PlatGpBitmap**);
typedef PlatGpStatus (*SaveImageProc)(PlatGpBitmap*, PlatStream*, const PlatGuid*, const PlatEncoderParameters*);
typedef PlatGpStatus (*DisposeImageProc)(PlatGpBitmap*);

struct JpegLibrary {
    void* library = nullptr; // null when no encoder is available
    uintptr_t token = 0;
    PlatGuid clsid = {};
    ShutdownProc shutdown = nullptr;
};

JpegLibrary s_exitState; // what the exit routine shuts down

void ShutdownAtExit() {
    if (!s_exitState.library)
        return;
    if (s_exitState.shutdown)
        s_exitState.shutdown(s_exitState.token);
    PlatJpegFreeLibrary(s_exitState.library);
    s_exitState.library = nullptr;
}

// Finds the class id of the encoder whose MIME type is "image/jpeg".
bool FindJpegEncoder(void* library, PlatGuid* clsid) {
    const EncodersSizeProc getImageEncodersSize =
        (EncodersSizeProc)PlatJpegGetProcAddress(library, "GdipGetImageEncodersSize");
    const EncodersProc getImageEncoders = (EncodersProc)PlatJpegGetProcAddress(library, "GdipGetImageEncoders");
    ASSERT(getImageEncodersSize && getImageEncoders);
    if (!getImageEncodersSize || !getImageEncoders)
        return false;
    uint32_t count = 0, size = 0;
    if (getImageEncodersSize(&count, &size) != PLAT_GP_OK || !size || size > JPEG_MAX_ENCODER_LIST_BYTES)
        return false;
    alignas(PlatImageCodecInfo) uint8_t buffer[JPEG_MAX_ENCODER_LIST_BYTES];
    PlatImageCodecInfo* encoders = (PlatImageCodecInfo*)buffer;
    if (getImageEncoders(count, size, encoders) != PLAT_GP_OK)
        return false;
    const uint32_t fit = size / sizeof(PlatImageCodecInfo);
    for (uint32_t i = 0; i < count && i < fit; ++i) {
        if (encoders[i].mimeType && !StrCmpI(encoders[i].mimeType, u"image/jpeg")) {
            *clsid = encoders[i].clsid;
            return true;
        }
    }
    return false;
}

JpegLibrary SetUp() {
    JpegLibrary state;
    void* library = PlatJpegLoadLibrary("gdiplus.dll");
    if (!library)
        return state;
    const StartupProc startup = (StartupProc)PlatJpegGetProcAddress(library, "GdiplusStartup");
    const ShutdownProc shutdown = (ShutdownProc)PlatJpegGetProcAddress(library, "GdiplusShutdown");
    const PlatGdiplusStartupInput input = {1, nullptr, 0, 0};
    uintptr_t token = 0;
    if (!startup || !shutdown || startup(&token, &input, nullptr) != PLAT_GP_OK) {
        PlatJpegFreeLibrary(library);
        return state;
    }
    PlatGuid clsid;
    if (!FindJpegEncoder(library, &clsid)) {
        shutdown(token);
        PlatJpegFreeLibrary(library);
        return state;
    }
    state.library = library;
    state.token = token;
    state.clsid = clsid;
    state.shutdown = shutdown;
    s_exitState = state;
    atexit(ShutdownAtExit);
    return state;
}

const JpegLibrary& Library() {
    static const JpegLibrary s_library = SetUp();
    return s_library;
}

// ---- the write-only stream ------------------------------------------------------------------
struct ArrayStream {
    PlatStream base;
    TArray<uint8_t>* out;
};

PlatHResult NotImplemented() {
    return PLAT_E_NOTIMPL;
}

const PlatStreamOps s_streamOps = {
    [](PlatStream*, const PlatGuid&, void** object) {
        if (object)
            *object = nullptr;
        return NotImplemented();
    },
    [](PlatStream*) -> uint32_t { return 1; },
    [](PlatStream*) -> uint32_t { return 1; },
    [](PlatStream*, void*, uint32_t, uint32_t*) { return NotImplemented(); },
    [](PlatStream* self, const void* data, uint32_t bytes, uint32_t* written) -> PlatHResult {
        TArray<uint8_t>* out = ((ArrayStream*)self)->out;
        ArrayAppendRaw(out, 1, data, bytes);
        if (written)
            *written = bytes;
        return PLAT_S_OK;
    },
    [](PlatStream*, int64_t, uint32_t, uint64_t*) { return NotImplemented(); },
    [](PlatStream*, uint64_t) { return NotImplemented(); },
    [](PlatStream*, PlatStream*, uint64_t, uint64_t*, uint64_t*) { return NotImplemented(); },
    [](PlatStream*, uint32_t) { return NotImplemented(); },
    [](PlatStream*) { return NotImplemented(); },
    [](PlatStream*, uint64_t, uint64_t, uint32_t) { return NotImplemented(); },
    [](PlatStream*, uint64_t, uint64_t, uint32_t) { return NotImplemented(); },
    [](PlatStream*, void*, uint32_t) { return NotImplemented(); },
    [](PlatStream*, PlatStream**) { return NotImplemented(); },
};

} // namespace

int ImgJpegSave(void* const* levels, const uint32_t* palette, unsigned format, ImgDims dims, unsigned levelCount,
                TArray<uint8_t>* fileData) {
    (void)palette;
    ASSERT(levels && fileData);
    if (!levels || !fileData || format != GR_FORMAT_XRGB8888 || levelCount != 1 || (!dims.x && !dims.y))
        return 0;
    // The bitmap's sides and stride are signed 32-bit values.
    if (!dims.x || !dims.y || dims.x > 0x1FFFFFFF || dims.y > 0x7FFFFFFF)
        return 0;
    const JpegLibrary& library = Library();
    if (!library.library)
        return 0;
    const CreateBitmapProc createBitmap =
        (CreateBitmapProc)PlatJpegGetProcAddress(library.library, "GdipCreateBitmapFromScan0");
    const SaveImageProc saveImage = (SaveImageProc)PlatJpegGetProcAddress(library.library, "GdipSaveImageToStream");
    const DisposeImageProc disposeImage = (DisposeImageProc)PlatJpegGetProcAddress(library.library, "GdipDisposeImage");
    ASSERT(createBitmap && saveImage && disposeImage);
    if (!createBitmap || !saveImage || !disposeImage)
        return 0;
    PlatGpBitmap* bitmap = nullptr;
    if (createBitmap((int32_t)dims.x, (int32_t)dims.y, (int32_t)(dims.x * 4), PLAT_PIXEL_FORMAT_32BPP_RGB,
                     (uint8_t*)levels[0], &bitmap) != PLAT_GP_OK)
        return 0;
    uint32_t quality = JPEG_QUALITY;
    PlatEncoderParameters parameters;
    parameters.count = 1;
    parameters.parameter[0] = PlatEncoderParameter{PLAT_ENCODER_QUALITY, 1, PLAT_ENCODER_PARAMETER_LONG, &quality};
    ArrayStream stream = {{&s_streamOps}, fileData};
    const PlatGpStatus status = saveImage(bitmap, &stream.base, &library.clsid, &parameters);
    disposeImage(bitmap);
    return status == PLAT_GP_OK ? 1 : 0;
}
