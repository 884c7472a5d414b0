// PlatAcm: stand-in for the audio compression manager, with only the calls the
// sound engine's WAV reader makes.
//
// It converts four compressed WAV formats to 16-bit PCM with decoders of our
// own, written from the formats' public descriptions: A-law (tag 6), mu-law
// (tag 7), IMA ADPCM (tag 0x11) and Microsoft ADPCM (tag 2). Every other tag
// is refused, as is a format whose fields do not describe a decodable stream.
//
// Guarantees: a format's extension is read only as far as its extra size says
// (cbSize bytes behind the 18-byte header), and the decoders check their
// extension fields (samples per block, coefficient count) against it; a
// conversion never reads past the source length or writes past the
// destination length it is given. Streams are counted while open, so tests
// can see that every opened stream was closed.
//
// The records are in-memory ones shared with the caller (never file records):
// pointer-carrying words are pointer-sized.
#pragma once

#include <cstdint>

// Results (the system's multimedia codes).
enum : uint32_t {
    ACM_OK = 0,
    ACM_ERR_INVALHANDLE = 5,
    ACM_ERR_NOMEM = 7,
    ACM_ERR_INVALFLAG = 10,
    ACM_ERR_INVALPARAM = 11,
    ACM_ERR_NOTPOSSIBLE = 512,
    ACM_ERR_UNPREPARED = 514,
};

// Flags of the calls.
enum : uint32_t {
    ACM_FORMATSUGGESTF_WFORMATTAG = 0x10000,
    ACM_STREAMOPENF_NONREALTIME = 0x4,
    ACM_STREAMSIZEF_SOURCE = 0x0,
    ACM_STREAMCONVERTF_BLOCKALIGN = 0x4,
    ACM_STREAMHEADER_STATUSF_PREPARED = 0x20000,
    ACM_STREAMHEADER_STATUSF_DONE = 0x10000,
};

enum : uint16_t {
    ACM_FORMAT_PCM = 1,
    ACM_FORMAT_ADPCM = 2,
    ACM_FORMAT_ALAW = 6,
    ACM_FORMAT_MULAW = 7,
    ACM_FORMAT_IMA_ADPCM = 0x11,
};

// The wave format header; its extension (cbSize bytes) follows it in memory.
#pragma pack(push, 1)
struct AcmWaveFormat {
    uint16_t formatTag;
    uint16_t channels;
    uint32_t samplesPerSec;
    uint32_t avgBytesPerSec;
    uint16_t blockAlign;
    uint16_t bitsPerSample;
    uint16_t cbSize;
};
#pragma pack(pop)
static_assert(sizeof(AcmWaveFormat) == 18, "the 18-byte wave format header");

// One conversion's buffers (84 bytes with 32-bit pointers).
struct AcmStreamHeader {
    uint32_t cbStruct; // sizeof(AcmStreamHeader)
    uint32_t fdwStatus;
    uintptr_t dwUser;
    uint8_t* pbSrc;
    uint32_t cbSrcLength;
    uint32_t cbSrcLengthUsed;
    uintptr_t dwSrcUser;
    uint8_t* pbDst;
    uint32_t cbDstLength;
    uint32_t cbDstLengthUsed;
    uintptr_t dwDstUser;
    uint32_t dwReservedDriver[10];
};

struct AcmStream;
typedef AcmStream* HACMSTREAM;

// The PCM format a source format decodes to (only with the format-tag flag
// and a PCM destination tag): channels and rate of the source, 16 bits.
uint32_t acmFormatSuggest(void* driver, const AcmWaveFormat* source, AcmWaveFormat* destination,
                          uint32_t destinationBytes, uint32_t flags);
// A conversion from `source` to 16-bit PCM of the same channels and rate.
uint32_t acmStreamOpen(HACMSTREAM* stream, void* driver, const AcmWaveFormat* source, const AcmWaveFormat* destination,
                       void* filter, uintptr_t callback, uintptr_t instance, uint32_t flags);
// The decoded bytes of `input` source bytes (ACM_STREAMSIZEF_SOURCE only).
uint32_t acmStreamSize(HACMSTREAM stream, uint32_t input, uint32_t* output, uint32_t flags);
uint32_t acmStreamPrepareHeader(HACMSTREAM stream, AcmStreamHeader* header, uint32_t flags);
// Converts whole source blocks (a shorter last block decodes the samples it
// holds); cbSrcLengthUsed and cbDstLengthUsed tell what was used.
uint32_t acmStreamConvert(HACMSTREAM stream, AcmStreamHeader* header, uint32_t flags);
uint32_t acmStreamUnprepareHeader(HACMSTREAM stream, AcmStreamHeader* header, uint32_t flags);
uint32_t acmStreamClose(HACMSTREAM stream, uint32_t flags);

// Streams open now (for leak checks).
int acmOpenStreamCount();
