// PngRewrite: writes a picture through the tests' PNG writer, so a golden picture
// kept in the tree holds exactly the bytes a test writes for the same pixels.
//
//   PngRewrite <out.png> <width> <height> <3|4>
//
// reads width x height pixels of blue, green, red (and alpha, for 4) from standard
// input, top row first. scripts/golden-recompress decodes each golden and runs it.
// Built beside the tests on request; never part of Qv.exe.
#include "Platform/Window/PlatWindow.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 5) {
        fprintf(stderr, "usage: PngRewrite <out.png> <width> <height> <3|4>  (pixels on standard input)\n");
        return 2;
    }
    const long width = strtol(argv[2], nullptr, 10), height = strtol(argv[3], nullptr, 10);
    const long bytes = strtol(argv[4], nullptr, 10);
    if (width <= 0 || height <= 0 || width > 65536 || height > 65536 || (bytes != 3 && bytes != 4)) {
        fprintf(stderr, "PngRewrite: bad size %s x %s x %s\n", argv[2], argv[3], argv[4]);
        return 2;
    }
    std::vector<uint8_t> pixels((size_t)width * (size_t)height * (size_t)bytes);
    if (fread(pixels.data(), 1, pixels.size(), stdin) != pixels.size() || fgetc(stdin) != EOF) {
        fprintf(stderr, "PngRewrite: standard input does not hold %zu bytes\n", pixels.size());
        return 1;
    }
    const bool written = bytes == 4 ? PlatWindowWritePngRgba(argv[1], pixels.data(), (unsigned)width, (unsigned)height)
                                    : PlatWindowWritePng(argv[1], pixels.data(), (unsigned)width, (unsigned)height);
    if (!written) {
        fprintf(stderr, "PngRewrite: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
