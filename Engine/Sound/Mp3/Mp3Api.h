// Mp3: the MPEG audio layer III decoder of the sound system.
//
// Turns MP3 data held in memory into signed 16-bit PCM, channels interleaved, one
// frame per call. MPEG-1, MPEG-2 (lower sampling frequencies) and MPEG 2.5, layer III
// only. A decoder is one plain record with no heap memory of its own, so a decode
// task embeds it and drops it without a close. Bytes from outside are never trusted:
// every read is bounded by the data and by the bit reservoir, every write by the
// record and by the caller's destination; bad data ends the decode with 0.
#pragma once

#include <cstdint>

constexpr uint32_t MP3_RESERVOIR_BYTES = 8192;
constexpr uint32_t MP3_MAX_FRAME_PCM_BYTES = 1152 * 2 * 2;
// Spectral values per channel: a count1 quadruple that starts at 575 completes.
constexpr uint32_t MP3_SPECTRAL_VALUES = 578;

// Mp3Decode's result when the destination is too small for the frame's PCM.
constexpr int MP3_DEST_TOO_SMALL = -2;

// The PCM format of an opened stream.
struct Mp3WaveFormat {
    uint16_t formatTag; // 1: PCM
    uint16_t channels;
    uint32_t samplesPerSec;
    uint32_t avgBytesPerSec;
    uint16_t blockAlign;
    uint16_t bitsPerSample;
    uint16_t extraSize;
};

struct Mp3Header {
    uint8_t mpeg25; // 1 when the version flag is set (not MPEG 2.5)
    uint8_t id;     // 1 MPEG-1, 0 lower sampling frequencies
    uint8_t layer;
    uint8_t protection;
    uint8_t bitRateIndex;
    uint8_t sampleRateIndex;
    uint8_t padding;
    uint8_t privateBit;
    uint8_t mode;
    uint8_t modeExt;
    uint8_t copyright;
    uint8_t original;
    uint8_t emphasis;
};

struct Mp3GranuleChannel {
    uint32_t part23Length;
    uint32_t bigValues;
    uint32_t globalGain;
    uint32_t scalefacCompress;
    uint32_t windowSwitching;
    uint32_t blockType;
    uint32_t mixedBlock;
    uint32_t tableSelect[3];
    uint32_t subblockGain[3];
    uint32_t region0Count;
    uint32_t region1Count;
    uint32_t preflag;
    uint32_t scalefacScale;
    uint32_t count1Table;
};

struct Mp3SideInfo {
    uint32_t mainDataBegin;
    uint32_t privateBits;
    uint8_t scfsi[2][4];
    Mp3GranuleChannel gr[2][2];
};

// Scale factors of one granule and channel: 22 long bands, 13 short bands x 3
// windows, and for the intensity positions of the lower sampling frequencies the
// largest legal position per band.
struct Mp3ScaleFactors {
    uint8_t l[22];
    uint8_t s[13][3];
    uint8_t maxLong[22];
    uint8_t maxShort[13];
};

struct Mp3Decoder {
    // Input.
    const uint8_t* data;
    uint32_t size;
    uint32_t pos;
    uint32_t consumed;
    int32_t nextStart;
    // The frame being decoded and the reference header of the stream.
    Mp3Header hdr;
    Mp3Header ref;
    uint8_t refSet;
    uint32_t headerBytes;
    uint32_t channels;
    uint32_t granules;
    uint32_t bitRate;
    uint32_t sampleRate;
    uint32_t frameBytes;
    uint32_t mainDataBytes;
    uint32_t sideInfoBytes;
    Mp3SideInfo si;
    Mp3ScaleFactors sf[2][2];
    bool (*decodeFrame)(Mp3Decoder* mp);
    // Bit reservoir.
    uint8_t reservoir[MP3_RESERVOIR_BYTES];
    uint32_t resFill;
    int32_t resBitPos;
    // Per channel: spectral values, IMDCT overlap and synthesis state.
    int32_t spectral[2][MP3_SPECTRAL_VALUES];
    uint32_t nonZero[2];
    float xr[2][MP3_SPECTRAL_VALUES];
    float overlap[2][32][18];
    float synth[2][16][64];
    uint32_t synthIndex[2];
    uint32_t synthHalf[2];
    // PCM of one frame.
    alignas(16) uint8_t out[MP3_MAX_FRAME_PCM_BYTES];
    uint32_t outRead;
    uint32_t outEnd;
};

// Builds the shared tables and chooses the processor path; later calls do nothing.
// Safe to call from several threads.
void Mp3Startup();
// Ends the module's use at program exit; returns 1.
int Mp3Shutdown();
// Clears the record, binds the data and finds the first frame; false when there is
// none in the first 4,096 bytes. Fills *format from that frame when asked.
bool Mp3Open(Mp3Decoder* mp, const void* data, uint32_t size, Mp3WaveFormat* format);
// Decodes the next frame that yields PCM and appends its PCM at *dstPtr: 1 done
// (*dstPtr and *dstBytes advanced), 0 no further frame or a failed decode,
// MP3_DEST_TOO_SMALL when *dstBytes cannot hold it (the frame is lost).
int Mp3Decode(Mp3Decoder* mp, uint8_t** dstPtr, uint32_t* dstBytes);
// Bytes of PCM one frame gives at that rate and channel count.
uint32_t Mp3GetFrameBytes(uint32_t samplesPerSec, uint32_t channels, uint32_t bytesPerSample);

// Processor features: 1 MMX, 2 3DNow!, 4 SSE.
constexpr uint32_t MP3_CPU_MMX = 1;
constexpr uint32_t MP3_CPU_3DNOW = 2;
constexpr uint32_t MP3_CPU_SSE = 4;
uint32_t Mp3CpuFlags();
