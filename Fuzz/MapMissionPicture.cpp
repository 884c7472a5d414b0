// Fuzz target for the cut of a mission's DXT1 picture into 256 x 256 tiles: any width
// and height up to 4,096 pixels with arbitrary block data. The source holds exactly the
// blocks the DXT layout gives the picture and each tile exactly its own bytes, so the
// sanitizers see any read or write outside them; a tile row beyond the picture must be
// zeros, and the blocks inside it copies of the source's.
//
// Input: u16 width, u16 height (each 1 to 4,096), then the picture's blocks (8 bytes
// each, row by row). Missing bytes are zeros.
#include "Fuzz/FuzzCheck.h"
#include "Fuzz/FuzzReader.h"
#include "Game/Ui/Game/Map/GmMapLocal.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzReader in{data, size};
    const uint32_t width = 1 + in.U16() % 4096;
    const uint32_t height = 1 + in.U16() % 4096;
    const size_t columns = (width + 3) / 4, rows = (height + 3) / 4;
    const std::vector<uint8_t> source = FuzzReadArray<uint8_t>(&in, columns * rows * GM_MAP_DXT1_BLOCK_BYTES);
    unsigned tiles[2];
    GmMapTileCount(width, height, tiles);
    FuzzCheck(tiles[0] * GM_MAP_TILE_SIZE >= width && (tiles[0] - 1) * GM_MAP_TILE_SIZE < width);
    FuzzCheck(tiles[1] * GM_MAP_TILE_SIZE >= height && (tiles[1] - 1) * GM_MAP_TILE_SIZE < height);
    std::vector<uint8_t> tile(GM_MAP_TILE_BYTES);
    const size_t rowBytes = (size_t)GM_MAP_TILE_BLOCKS * GM_MAP_DXT1_BLOCK_BYTES;
    for (unsigned ty = 0; ty < tiles[1]; ++ty)
        for (unsigned tx = 0; tx < tiles[0]; ++tx) {
            GmMapCutDxt1Tile(source.data(), width, height, tx, ty, tile.data());
            for (unsigned r = 0; r < GM_MAP_TILE_BLOCKS; ++r) {
                const size_t sourceRow = (size_t)ty * GM_MAP_TILE_BLOCKS + r;
                const size_t first = (size_t)tx * GM_MAP_TILE_BLOCKS;
                const size_t inside = sourceRow < rows && first < columns
                                          ? std::min<size_t>(GM_MAP_TILE_BLOCKS, columns - first) * 8
                                          : 0;
                const uint8_t* out = &tile[r * rowBytes];
                if (inside)
                    FuzzCheck(!memcmp(out, &source[(sourceRow * columns + first) * 8], inside));
                for (size_t i = inside; i < rowBytes; ++i)
                    FuzzCheck(!out[i]);
            }
        }
    return 0;
}
