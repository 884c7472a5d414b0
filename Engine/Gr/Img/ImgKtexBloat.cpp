// ImgKtexBloat: completes the mip chain of a stored compressed texture.
//
// Textures are stored (and downloaded) with their top level only; the missing levels
// are rebuilt here with the bicubic scaler and the whole chain is written back as a
// "KTEX" file. The work can be spread over many calls, one level or one conversion per
// call, so that a frame never pays for a whole texture.
//
// Guarantees:
// - Every call but the last answers 1 and keeps the job; the last one frees the job
//   and everything it holds, nulls the caller's pointer and answers the result.
// - Bytes that do not load end the job at once with 0; a server's texture with more
//   than one level in a format other than DXTN is logged and completed from its last
//   level, never asserted on.
// - A step's work is bounded: a texture whose top level holds more than 4,096 x 4,096
//   texels is refused with a log line before anything is decoded.
#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Os/Posix/Exe/ExeHeap.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Gr/Img/Img.h"

struct ImgKtexBloatJob {
    void** image; // the loaded texture, with room for every level of the chain
    unsigned format;
    ImgDims dims;
    unsigned levelsProvided;
    unsigned levelTotal;
    unsigned nextToMake;
    unsigned nextToConvert;
    void** work; // ARGB 8888 levels; the loaded image itself when that is ARGB 8888
};

namespace {

constexpr float BLOAT_SHARPNESS = 1.0f;
// Each step works on at most one whole level, so the top level's size bounds a step's
// work (and the ARGB 8888 working image, 64 MiB at this size).
constexpr uint64_t BLOAT_MAX_TEXELS = 4096 * 4096;

ImgDims LevelDims(ImgDims dims, unsigned level) {
    return ImgDims{dims.x >> level ? dims.x >> level : 1, dims.y >> level ? dims.y >> level : 1};
}

bool Load(ImgKtexBloatJob* rec, size_t bytes, const void* data) {
    unsigned format = GR_FORMATS, levels = 0;
    ImgDims dims = {0, 0};
    if (ImgKtexIdentify(data, bytes, &format, &dims, &levels) && (uint64_t)dims.x * dims.y > BLOAT_MAX_TEXELS) {
        LogMsgAnsi(LOG_ERROR, "ImgKtex: a stored texture of %u x %u is too large to complete", dims.x, dims.y);
        return false;
    }
    if (!GrImageLoadFromMemory(bytes, data, &rec->image, nullptr, &rec->format, &rec->dims, &rec->levelsProvided))
        return false;
    if (rec->levelsProvided != 1 && rec->format != GR_FORMAT_DXTN)
        LogMsgAnsi(LOG_ERROR, "ImgKtex: a stored texture of %u x %u carries %u levels; completed from its last",
                   rec->dims.x, rec->dims.y, rec->levelsProvided);
    rec->levelTotal = ImgCalcLevelCount(rec->dims);
    rec->nextToMake = rec->levelsProvided;
    rec->nextToConvert = rec->levelsProvided;
    return true;
}

int Finish(ImgKtexBloatJob* rec, TArray<uint8_t>* fileData) {
    const int result =
        GrImageSaveToMemory(fileData, u"ktex", rec->image, nullptr, rec->format, rec->dims, rec->levelTotal);
    if (rec->work != rec->image)
        GrImageFree(rec->work);
    GrImageFree(rec->image);
    MemFree(rec);
    return result;
}

// One step; true while the job goes on.
bool Step(ImgKtexBloatJob* rec, TArray<uint8_t>* fileData, int* result) {
    if (!rec->work) {
        if (rec->format == GR_FORMAT_ARGB8888) {
            rec->work = rec->image;
        } else {
            rec->work = ImgMemAlloc(GR_FORMAT_ARGB8888, rec->dims, rec->levelTotal, nullptr);
            if (!rec->work) {
                *result = 0;
                GrImageFree(rec->image);
                MemFree(rec);
                return false;
            }
            GrImageBlt(rec->work, nullptr, GR_FORMAT_ARGB8888, rec->image, nullptr, rec->format, rec->dims,
                       rec->levelsProvided, 0);
            return true;
        }
    }
    if (rec->nextToMake < rec->levelTotal) {
        const unsigned c = rec->nextToMake++;
        GrImageScale(rec->work + c, nullptr, GR_FORMAT_ARGB8888, LevelDims(rec->dims, c), rec->work + c - 1, nullptr,
                     GR_FORMAT_ARGB8888, LevelDims(rec->dims, c - 1), BLOAT_SHARPNESS);
        return true;
    }
    if (rec->work != rec->image && rec->nextToConvert < rec->levelTotal) {
        const unsigned c = rec->nextToConvert++;
        GrImageBlt(rec->image + c, nullptr, rec->format, rec->work + c, nullptr, GR_FORMAT_ARGB8888,
                   LevelDims(rec->dims, c), 1, 0);
        return true;
    }
    *result = Finish(rec, fileData);
    return false;
}

} // namespace

int ImgKtexBloat(size_t bytes, const void* data, TArray<uint8_t>* fileData, ImgKtexBloatJob** job) {
    ASSERT(fileData);
    if (!fileData)
        return 0;
    ImgKtexBloatJob* own = nullptr;
    ImgKtexBloatJob** slot = job ? job : &own;
    int result = 0;
    do {
        if (!*slot) {
            ImgKtexBloatJob* rec = (ImgKtexBloatJob*)MEM_ALLOC(sizeof(ImgKtexBloatJob), 0);
            if (!rec)
                return 0;
            MemZero(rec, sizeof(*rec));
            if (!Load(rec, bytes, data)) {
                MemFree(rec);
                *slot = nullptr;
                return 0;
            }
            *slot = rec;
            if (job)
                return 1;
            continue;
        }
        if (!Step(*slot, fileData, &result))
            *slot = nullptr;
        else if (job)
            return 1;
    } while (*slot);
    return result;
}
