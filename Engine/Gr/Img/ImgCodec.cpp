// ImgCodec: the table of image file codecs: the order in which the loaders identify
// files and the writers chosen by a file name's extension.
//
// Guarantees: the identification order and the extension table are constant data;
// a file name selects a writer only by an exact extension match (ASCII case ignored),
// so a name with another extension, or none, writes nothing.
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Engine/Gr/Img/ImgFileLocal.h"

namespace {

// The compressed texture reader leaves the palette alone; its table row says so.
void KtexDecode(const void* data, size_t bytes, unsigned format, ImgDims dims, unsigned levelsProvided,
                void* const* levels, uint32_t* palette) {
    ImgKtexDecode(data, bytes, format, dims, levelsProvided, levels, palette);
}

// A cube file read as a 2-D texture gives its first face.
int DdsIdentify(const void* data, size_t bytes, unsigned* format, ImgDims* dims, unsigned* levelsProvided) {
    unsigned kind = IMG_DDS_KIND_2D;
    return ImgDdsIdentify(data, bytes, format, dims, levelsProvided, &kind);
}

} // namespace

const ImgCodec g_imgCodecs[] = {
    {"KTEX", ImgKtexIdentify, KtexDecode}, {"DDS", DdsIdentify, ImgDdsDecode},    {"BMP", ImgBmpIdentify, ImgBmpDecode},
    {"DCX", ImgDcxIdentify, ImgDcxDecode}, {"PCX", ImgPcxIdentify, ImgPcxDecode}, {"PSD", ImgPsdIdentify, ImgPsdDecode},
    {"TGA", ImgTgaIdentify, ImgTgaDecode},
};
const unsigned g_imgCodecCount = sizeof(g_imgCodecs) / sizeof(g_imgCodecs[0]);

const ImgSaver g_imgSavers[] = {
    {u"ktex", ImgKtexSave}, {u"kttx", ImgKtexSaveTerrain}, {u"bmp", ImgBmpSave}, {u"dcx", ImgDcxSave},
    {u"dds", ImgDdsSave},   {u"jpg", ImgJpegSave},         {u"pcx", ImgPcxSave}, {u"psd", ImgPsdSave},
    {u"raw", ImgRawSave},   {u"rle", ImgBmpSaveRle},       {u"tga", ImgTgaSave},
};
const unsigned g_imgSaverCount = sizeof(g_imgSavers) / sizeof(g_imgSavers[0]);

const ImgSaver* ImgCodecFindSaver(const char16_t* filename) {
    if (!filename)
        return nullptr;
    const char16_t* extension = filename;
    for (const char16_t* p = filename; *p; ++p)
        if (*p == u'.')
            extension = p + 1;
    for (unsigned i = 0; i < g_imgSaverCount; ++i)
        if (!StrCmpI(g_imgSavers[i].extension, extension))
            return &g_imgSavers[i];
    return nullptr;
}

bool ImgFileDataDescribes(const char* module, ImgDims dims, uint64_t dataBytes, uint64_t minimumBytes) {
    if (dataBytes >= minimumBytes)
        return true;
    LogMsgAnsi(LOG_ERROR, "%s: an image of %u x %u needs at least %I64u bytes of data; the file holds %I64u", module,
               dims.x, dims.y, minimumBytes, dataBytes);
    return false;
}

void ImgFileLog::Report(const char* what, uint64_t a, uint64_t b) {
    if (m_reported)
        return;
    m_reported = true;
    LogMsgAnsi(LOG_ERROR, "%s: %s (%I64u, %I64u)", m_module, what, a, b);
}
