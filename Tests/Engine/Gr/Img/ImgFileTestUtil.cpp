// The image file codec tests' shared helpers, and the one compiled copy of stb_image.
#include "Tests/Engine/Gr/Img/ImgFileTestUtil.h"

#include "Base/Os/Posix/Exe/ExeHeap.h"

#define STB_IMAGE_IMPLEMENTATION
#define STBI_NO_STDIO
#define STBI_ONLY_BMP
#define STBI_ONLY_TGA
#define STBI_ONLY_PSD
#include <stb/stb_image.h>

namespace {
// Guards s_lines, which all captures share because the log sink is a static function without an
// object.
std::mutex s_lock;
std::vector<std::u16string> s_lines;
} // namespace

std::vector<uint32_t> ImgFileDecoded::Argb() const {
    std::vector<uint32_t> out;
    if (!ok || bits.empty())
        return out;
    // Despite its name this holds bytes per pixel, so the function suits formats whose pixels are
    // whole bytes.
    const unsigned bpp = ImgFmtGetBitsPerPixel(format) / 8;
    const size_t count = (size_t)dims.x * dims.y;
    out.resize(count);
    for (size_t i = 0; i < count; ++i) {
        uint32_t v = 0;
        // Pixels are stored low byte first: the bytes 11 22 33 make 0x332211. For P 8 the value is
        // the palette index.
        for (unsigned b = 0; b < bpp; ++b)
            v |= (uint32_t)bits[0][i * bpp + b] << (8 * b);
        out[i] = format == GR_FORMAT_P8 ? palette[v] : ImgFmtConvertPixel(GR_FORMAT_ARGB8888, format, v);
    }
    return out;
}

ImgFileDecoded ImgFileDecode(ImgIdentifyProc identify, ImgDecodeProc decode, const ImgFileBytes& file, uint8_t fill) {
    ImgFileDecoded d;
    // A copy of the file's own size, so a read past its end is caught.
    std::unique_ptr<uint8_t[]> copy(new uint8_t[file.size() ? file.size() : 1]);
    // An empty file still gets a one-byte buffer, so `identify` sees a valid pointer with a size
    // of 0.
    if (!file.empty())
        std::memcpy(copy.get(), file.data(), file.size());
    d.ok = identify(copy.get(), file.size(), &d.format, &d.dims, &d.levels);
    if (!d.ok)
        return d;
    std::vector<void*> table;
    // Each level starts out as `fill`, so bytes the decoder leaves unwritten keep a recognisable
    // value.
    for (unsigned n = 0; n < d.levels; ++n)
        d.bits.emplace_back(ImgCalcFormatLevelSize(d.format, d.dims, n), fill);
    for (ImgFileBytes& level : d.bits)
        table.push_back(level.data());
    // The level table ends in a null entry, as ImgFileSave's does.
    table.push_back(nullptr);
    // A marker value in every entry lets a test notice palette entries the decoder did not set.
    // Other formats pass a null palette.
    if (d.format == GR_FORMAT_P8)
        d.palette.assign(256, 0x12345678);
    decode(copy.get(), file.size(), d.format, d.dims, d.levels, table.data(),
           d.format == GR_FORMAT_P8 ? d.palette.data() : nullptr);
    return d;
}

std::vector<uint32_t> ImgFileStbArgb(const ImgFileBytes& file, int* width, int* height) {
    int channels = 0;
    stbi_uc* rgba = stbi_load_from_memory(file.data(), (int)file.size(), width, height, &channels, 4);
    std::vector<uint32_t> out;
    if (!rgba)
        return out;
    out.resize((size_t)*width * *height);
    // stb_image was asked for four channels, so the bytes come as R, G, B, A whatever the file
    // holds: 10 20 30 FF becomes 0xFF102030.
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = ((uint32_t)rgba[4 * i + 3] << 24) | ((uint32_t)rgba[4 * i] << 16) | ((uint32_t)rgba[4 * i + 1] << 8) |
                 rgba[4 * i + 2];
    stbi_image_free(rgba);
    return out;
}

ImgFileBytes ImgFileSave(ImgSaveProc save, const std::vector<ImgFileBytes>& levels, const uint32_t* palette,
                         unsigned format, ImgDims dims, unsigned levelCount) {
    std::vector<void*> table;
    for (const ImgFileBytes& level : levels)
        table.push_back((void*)level.data());
    table.push_back(nullptr);
    TArray<uint8_t> data;
    ImgFileBytes out;
    if (save(table.data(), palette, format, dims, levelCount, &data))
        out.assign(data.Data(), data.Data() + data.Count());
    // Cleared on both paths, after the bytes have been copied out.
    ArrayClear(&data);
    return out;
}

ImgFileLogCapture::ImgFileLogCapture() {
    std::lock_guard<std::mutex> hold(s_lock);
    // Emptied before the sink is added, so lines of an earlier capture cannot satisfy Saw. A
    // second capture opened inside another would drop the outer one's lines.
    s_lines.clear();
    LogAddSink(Sink);
}

ImgFileLogCapture::~ImgFileLogCapture() {
    LogRemoveSink(Sink);
}

void ImgFileLogCapture::Sink(int, const char16_t* text) {
    std::lock_guard<std::mutex> hold(s_lock);
    s_lines.push_back(text);
}

// Matches `text` anywhere within a single line; a text spread over two lines is not found.
bool ImgFileLogCapture::Saw(const char16_t* text) const {
    std::lock_guard<std::mutex> hold(s_lock);
    for (const std::u16string& line : s_lines)
        if (line.find(text) != std::u16string::npos)
            return true;
    return false;
}
