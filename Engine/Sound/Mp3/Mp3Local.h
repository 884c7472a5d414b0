// Mp3 internals shared by the stream interface, the frame decoder and the tables.
#pragma once

#include "Engine/Sound/Mp3/Mp3Api.h"

#include <cstdint>

// Huffman code book of the standard: x and y of 0..xlen-1, code lengths and bits in
// x-major order (a count1 book: 16 codes by value vwxy). A length of 0 marks a code book without codes (table 0).
struct Mp3HuffBook {
    uint32_t xlen;
    uint32_t quad; // a count1 book: x holds the four values, y is 0
    const uint8_t* lengths;
    const uint16_t* codes;
};

// One decoding table: codes of up to 8 bits in one look-up, longer ones through a
// binary tree entered at the node the 8-bit prefix reaches.
struct Mp3HuffEntry {
    int8_t x; // -1: look further in the tree
    int8_t y;
    uint8_t length; // code length, or 8 when the tree goes on
    uint8_t pad;
    int16_t node; // tree node for prefixes of longer codes
};
struct Mp3HuffNode {
    int16_t child[2];
    int8_t x; // -1: inner node
    int8_t y;
};
constexpr uint32_t MP3_HUFF_MAX_NODES = 512;
struct Mp3HuffTable {
    Mp3HuffEntry direct[256];
    Mp3HuffNode nodes[MP3_HUFF_MAX_NODES];
    uint32_t nodeCount;
    uint32_t linbits;
    bool empty;
};

// The standard's code books: 0..15 and 16/24 (the linbits families), 32 and 33 for
// count1 tables A and B (x carries vwxy as one 4-bit value).
const Mp3HuffBook* Mp3HuffBookFor(uint32_t table);

// Shared tables built by Mp3Startup.
struct Mp3Tables {
    Mp3HuffTable huff[34];
    float pow43[8208];
    float gain[256];       // 2^((i - 210) / 4)
    float halfPow[256];    // 2^(-i / 2)
    float quarterPow[256]; // 2^(-2 i)
    alignas(16) float imdctWin[4][36];
    alignas(16) float imdct36Cos[18][36];
    alignas(16) float imdct12Cos[6][12];
    alignas(16) float dctCos[64][32];
    alignas(16) float dctCosT[32][64]; // the same, by input for the SIMD kernel
    alignas(16) float synthWin[512];
    float antiCs[8];
    float antiCa[8];
    float isRatio[7][2]; // MPEG-1 intensity: left, right factor
    float isLsf[2][32];  // lower sampling frequencies: factor by scale and position
};
extern Mp3Tables g_mp3Tables;
extern bool s_mp3Started;

// Builds the Huffman decoding table of one code book; false when the book is not a
// complete prefix code (a wrong entry).
bool Mp3BuildHuffTable(const Mp3HuffBook* book, Mp3HuffTable* table);

bool Mp3ReadSideInfo(Mp3Decoder* mp);
bool Mp3DecodeFrame(Mp3Decoder* mp);

// Kernels: a portable scalar path and an SSE path, chosen once by Mp3Startup. The
// decoder calls them through Mp3Imdct36 and the others.
struct Mp3Kernels {
    void (*imdct36)(const float* in, uint32_t subband, float* out, float* overlap, const float* window);
    void (*imdct12)(const float* in, uint32_t subband, float* out, float* overlap);
    void (*dct64)(const float* in, float* v);
    void (*synthWindow)(float (*synth)[64], uint32_t index, int16_t* out, uint32_t strideSamples);
};
extern Mp3Kernels g_mp3Kernels;
extern const Mp3Kernels g_mp3ScalarKernels;
// Null where the build has no SSE path.
extern const Mp3Kernels* const g_mp3SseKernels;

inline void Mp3Imdct36(const float* in, uint32_t subband, float* out, float* overlap, const float* window) {
    g_mp3Kernels.imdct36(in, subband, out, overlap, window);
}
inline void Mp3Imdct12(const float* in, uint32_t subband, float* out, float* overlap) {
    g_mp3Kernels.imdct12(in, subband, out, overlap);
}
inline void Mp3Dct64(const float* in, float* v) {
    g_mp3Kernels.dct64(in, v);
}
inline void Mp3SynthWindow(float (*synth)[64], uint32_t index, int16_t* out, uint32_t strideSamples) {
    g_mp3Kernels.synthWindow(synth, index, out, strideSamples);
}

// Test hook: 0 the scalar path, 1 the SSE path (false when absent).
bool Mp3ForceKernels(uint32_t path);

// Scale-factor band boundaries of a stream.
struct Mp3BandTable {
    uint16_t l[23];
    uint16_t s[14];
};
const Mp3BandTable* Mp3BandsFor(const Mp3Header* hdr);
