// PlatWindowPng: writes what a window shows as a PNG file, so tests can keep small
// golden pictures and people can look at them.
//
// The file is the simplest valid PNG: signature, IHDR (8-bit RGB or RGBA, no interlace),
// one IDAT holding a zlib stream of stored deflate blocks (filter 0 on every row),
// IEND. Nothing is compressed, so the bytes depend only on the picture and a
// picture compares equal exactly when its file does. The file is written under a
// temporary name and renamed, so a reader never sees half of it.
#include "Platform/Window/PlatWindow.h"

#include "Base/Os/Posix/OsPath.h"
#include "Base/Rtl/Crc.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

uint32_t Adler32(const std::vector<uint8_t>& data) {
    uint32_t a = 1, b = 0;
    for (uint8_t byte : data) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    return b << 16 | a;
}

void PutBe32(std::vector<uint8_t>* out, uint32_t v) {
    out->push_back((uint8_t)(v >> 24));
    out->push_back((uint8_t)(v >> 16));
    out->push_back((uint8_t)(v >> 8));
    out->push_back((uint8_t)v);
}

void PutChunk(std::vector<uint8_t>* out, const char type[4], const std::vector<uint8_t>& body) {
    PutBe32(out, (uint32_t)body.size());
    size_t start = out->size();
    out->insert(out->end(), type, type + 4);
    out->insert(out->end(), body.begin(), body.end());
    PutBe32(out, CrcCompute(0, out->data() + start, (uint32_t)(out->size() - start)));
}

// Writes rows that already carry their filter bytes as a PNG of the colour type
// (2 RGB, 6 RGBA).
bool WritePng(const char* path, const std::vector<uint8_t>& raw, unsigned width, unsigned height, uint8_t colourType) {
    // zlib header (deflate, 32K window, no preset dictionary, check bits), stored
    // blocks of at most 65,535 bytes, Adler-32 of the raw data.
    std::vector<uint8_t> zlib = {0x78, 0x01};
    size_t done = 0;
    do {
        size_t n = raw.size() - done < 65535 ? raw.size() - done : 65535;
        bool last = done + n == raw.size();
        zlib.push_back(last ? 1 : 0);
        zlib.push_back((uint8_t)n);
        zlib.push_back((uint8_t)(n >> 8));
        zlib.push_back((uint8_t)~n);
        zlib.push_back((uint8_t)(~n >> 8));
        zlib.insert(zlib.end(), raw.begin() + (long)done, raw.begin() + (long)(done + n));
        done += n;
    } while (done < raw.size());
    PutBe32(&zlib, Adler32(raw));

    std::vector<uint8_t> file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> header;
    PutBe32(&header, width);
    PutBe32(&header, height);
    header.insert(header.end(), {8, colourType, 0, 0, 0}); // 8 bits, deflate, filter 0, no interlace
    PutChunk(&file, "IHDR", header);
    PutChunk(&file, "IDAT", zlib);
    PutChunk(&file, "IEND", {});

    std::string temp = std::string(path) + ".new";
    FILE* f = OsPathOpenStream(temp.c_str(), "wb");
    if (!f)
        return false;
    bool ok = fwrite(file.data(), 1, file.size(), f) == file.size();
    ok = fclose(f) == 0 && ok;
    if (!ok || rename(temp.c_str(), path) != 0) {
        remove(temp.c_str());
        return false;
    }
    return true;
}

// Rows of filter byte 0 and red, green, blue (and alpha) from top-down pixels of
// blue, green, red (and alpha) bytes.
bool WritePixels(const char* path, const uint8_t* pixels, unsigned width, unsigned height, unsigned bytes) {
    if (!path || !pixels || !width || !height)
        return false;
    std::vector<uint8_t> raw;
    raw.reserve((size_t)height * (1 + (size_t)width * bytes));
    for (unsigned y = 0; y < height; ++y) {
        raw.push_back(0);
        const uint8_t* row = pixels + (size_t)y * width * bytes;
        for (unsigned x = 0; x < width; ++x) {
            const uint8_t* p = row + (size_t)x * bytes;
            raw.insert(raw.end(), {p[2], p[1], p[0]});
            if (bytes == 4)
                raw.push_back(p[3]);
        }
    }
    return WritePng(path, raw, width, height, bytes == 4 ? 6 : 2);
}

} // namespace

bool PlatWindowWritePng(const char* path, const uint8_t* pixels, unsigned width, unsigned height) {
    return WritePixels(path, pixels, width, height, 3);
}

bool PlatWindowWritePngRgba(const char* path, const uint8_t* pixels, unsigned width, unsigned height) {
    return WritePixels(path, pixels, width, height, 4);
}
