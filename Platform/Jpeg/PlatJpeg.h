// PlatJpeg: our stand-in for the little of GDI+ the image library's JPEG writer
// calls: start-up and shut-down, the list of image encoders, a bitmap over scan
// lines, the save of a bitmap to a stream with encoder parameters, and disposal. Its
// one encoder writes baseline sequential JPEG (4:4:4, the standard's example
// quantisation tables scaled by the quality parameter and its example Huffman tables).
//
// The library is reached as the program reaches an outside library: loaded by name
// and its operations found by name (PlatJpegLoadLibrary, PlatJpegGetProcAddress), so
// a test can make it absent. Saves may run on several threads at once.
#pragma once

#include "Platform/Com/PlatCom.h"

#include <cstddef>
#include <cstdint>

typedef int32_t PlatGpStatus;
constexpr PlatGpStatus PLAT_GP_OK = 0;
constexpr PlatGpStatus PLAT_GP_GENERIC_ERROR = 1;
constexpr PlatGpStatus PLAT_GP_INVALID_PARAMETER = 2;
constexpr PlatGpStatus PLAT_GP_OUT_OF_MEMORY = 3;
constexpr PlatGpStatus PLAT_GP_WIN32_ERROR = 7;

constexpr PlatHResult PLAT_E_NOTIMPL = (int32_t)0x80004001;

// 32 bits per pixel, blue first, the top byte unused.
constexpr int32_t PLAT_PIXEL_FORMAT_32BPP_RGB = 0x22009;
constexpr uint32_t PLAT_ENCODER_PARAMETER_LONG = 4;
// The JPEG quality parameter {1D5BE4B5-FA4A-452D-9CDD-5DB35105E7EB}.
constexpr PlatGuid PLAT_ENCODER_QUALITY = {
    0x1D5BE4B5, 0xFA4A, 0x452D, {0x9C, 0xDD, 0x5D, 0xB3, 0x51, 0x05, 0xE7, 0xEB}};

struct PlatGdiplusStartupInput {
    uint32_t version; // 1
    void* debugCallback;
    int32_t suppressBackgroundThread;
    int32_t suppressExternalCodecs;
};

// One installed encoder: the class id first, then the texts (pointer-sized fields).
struct PlatImageCodecInfo {
    PlatGuid clsid;
    PlatGuid formatId;
    const char16_t* codecName;
    const char16_t* dllName;
    const char16_t* formatDescription;
    const char16_t* filenameExtension;
    const char16_t* mimeType;
    uint32_t flags;
    uint32_t version;
    uint32_t sigCount;
    uint32_t sigSize;
    const uint8_t* sigPattern;
    const uint8_t* sigMask;
};

struct PlatEncoderParameter {
    PlatGuid guid;
    uint32_t numberOfValues;
    uint32_t type;
    void* value;
};
struct PlatEncoderParameters {
    uint32_t count;
    PlatEncoderParameter parameter[1];
};

// A COM stream: its operations in slot order.
struct PlatStream;
struct PlatStreamOps {
    PlatHResult (*queryInterface)(PlatStream* self, const PlatGuid& iid, void** object);
    uint32_t (*addRef)(PlatStream* self);
    uint32_t (*release)(PlatStream* self);
    PlatHResult (*read)(PlatStream* self, void* data, uint32_t bytes, uint32_t* read);
    PlatHResult (*write)(PlatStream* self, const void* data, uint32_t bytes, uint32_t* written);
    PlatHResult (*seek)(PlatStream* self, int64_t move, uint32_t origin, uint64_t* position);
    PlatHResult (*setSize)(PlatStream* self, uint64_t size);
    PlatHResult (*copyTo)(PlatStream* self, PlatStream* dest, uint64_t bytes, uint64_t* read, uint64_t* written);
    PlatHResult (*commit)(PlatStream* self, uint32_t flags);
    PlatHResult (*revert)(PlatStream* self);
    PlatHResult (*lockRegion)(PlatStream* self, uint64_t offset, uint64_t bytes, uint32_t type);
    PlatHResult (*unlockRegion)(PlatStream* self, uint64_t offset, uint64_t bytes, uint32_t type);
    PlatHResult (*stat)(PlatStream* self, void* statOut, uint32_t flags);
    PlatHResult (*clone)(PlatStream* self, PlatStream** copy);
};
struct PlatStream {
    const PlatStreamOps* ops;
};

struct PlatGpBitmap;

// ---- the library's operations (found by name) ---------------------------------------
PlatGpStatus GdiplusStartup(uintptr_t* token, const PlatGdiplusStartupInput* input, void* output);
void GdiplusShutdown(uintptr_t token);
PlatGpStatus GdipGetImageEncodersSize(uint32_t* count, uint32_t* size);
// Fills `size` bytes: `count` records, then the texts they point to.
PlatGpStatus GdipGetImageEncoders(uint32_t count, uint32_t size, PlatImageCodecInfo* encoders);
// A bitmap over the caller's scan lines (top row first), which must outlive it.
PlatGpStatus GdipCreateBitmapFromScan0(int32_t width, int32_t height, int32_t stride, int32_t pixelFormat,
                                       uint8_t* scan0, PlatGpBitmap** bitmap);
// Encodes with the encoder of `clsid` (quality from the parameters, 75 without) and
// writes the file to the stream in order, in several writes.
PlatGpStatus GdipSaveImageToStream(PlatGpBitmap* image, PlatStream* stream, const PlatGuid* clsid,
                                   const PlatEncoderParameters* parameters);
PlatGpStatus GdipDisposeImage(PlatGpBitmap* image);

// ---- loading by name ------------------------------------------------------------------
// "gdiplus.dll" (ASCII case ignored) gives the library's handle; null for any other
// name or while the library is switched absent. Every call counts as one attempt.
void* PlatJpegLoadLibrary(const char* name);
// An operation of the library by its name; null for unknown names.
void* PlatJpegGetProcAddress(void* library, const char* name);
void PlatJpegFreeLibrary(void* library);

// ---- for tests -----------------------------------------------------------------------
void PlatJpegSetAbsent(bool absent);
uint32_t PlatJpegLoadAttempts();
uint32_t PlatJpegStartups();
// What the stream's Seek answered when the last save probed it.
PlatHResult PlatJpegLastSeekAnswer();
