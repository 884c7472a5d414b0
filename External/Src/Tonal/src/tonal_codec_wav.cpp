// tonal_codec_wav: the WAV codec (see tonal_codec_wav.h).
#include "External/Src/Tonal/src/tonal_codec_wav.h"

#include "External/Src/Tonal/src/tonal_file.h"
#include "External/Src/Tonal/src/tonal_memory.h"
#include "External/Src/Tonal/src/tonal_soundi.h"
#include "External/Src/Tonal/src/tonal_systemi.h"
#include "Platform/Acm/PlatAcm.h"

#include <string.h>

namespace Tonal {

namespace {

constexpr uint16_t TAG_PCM = 1;
constexpr uint16_t TAG_FLOAT = 3;
constexpr uint16_t TAG_MPEG = 80;
constexpr uint16_t TAG_MPEGLAYER3 = 85;
constexpr uint16_t TAG_EXTENSIBLE = 0xFFFE;
constexpr unsigned int FORMAT_RECORD = 40;      // the extensible format's size
constexpr unsigned int COMPRESSED_BLOCK = 1024; // for formats without a usable block align
constexpr unsigned int DISCARD_PIECE = 1000;
constexpr unsigned int CUE_ENTRY = 24;
constexpr unsigned int SAMPLER_BYTES = 60;

// The sub-format identifiers' shared tail (bytes 2...15).
const unsigned char s_subFormatTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                           0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

struct Cue {
    uint32_t offset; // samples
    uint32_t id;
    char label[TONAL_WAV_LABEL];
};

struct Wav {
    WaveFormat waveFormat;
    unsigned char* formatChunk; // at least FORMAT_RECORD bytes
    unsigned int formatChunkSize;
    AcmWaveFormat pcmFormat; // the decoded format (compressed data only)
    int64_t dataOffset;      // -1 until found
    uint32_t dataLength;     // the bytes of the data chunk the file holds
    uint32_t claimedLength;  // the data chunk's own size
    uint32_t factSamples;
    uint32_t loopStart;
    uint32_t loopEnd;
    Cue* cues;
    unsigned int cueCount;
    HACMSTREAM acm;
    unsigned char* compressed;
    unsigned int compressedSize; // one compressed block
    unsigned int decodedSize;    // what one block decodes to
    uint32_t sampleCount;
    int bits;
    bool eightBit;
};

Wav* wavOf(CodecState* state) {
    return codecExtra<Wav>(state->codec);
}

uint16_t le16(const unsigned char* p) {
    return (uint16_t)(p[0] | (p[1] << 8));
}
uint32_t le32(const unsigned char* p) {
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

void freeWav(Wav* w) {
    if (w->formatChunk)
        TONAL_Memory_Free(w->formatChunk);
    if (w->cues)
        TONAL_Memory_Free(w->cues);
    if (w->compressed)
        TONAL_Memory_Free(w->compressed);
    if (w->acm)
        acmStreamClose(w->acm, 0);
    w->formatChunk = nullptr;
    w->cues = nullptr;
    w->cueCount = 0;
    w->compressed = nullptr;
    w->acm = nullptr;
}

// ---- the chunk walk ----

struct Walker {
    CodecState* state;
    Wav* wav;
    uint64_t fileSize;
    bool seekable;

    // Exactly `bytes` bytes at `position`; false on a short read or a
    // position the file cannot reach.
    bool readAt(uint64_t position, void* buffer, unsigned int bytes) {
        if (position > 0x7FFFFFFFu || state->fileSeek(state->file, (unsigned int)position) != TONAL_OK)
            return false;
        unsigned int got = 0;
        state->fileRead(state->file, buffer, bytes, &got);
        return got == bytes;
    }

    // The bytes of a chunk at `body` that the file really holds: a size is only
    // the writer's claim, and a sample of it would be allocated whole. A file of
    // unknown length keeps the claim; its reads end where its data does.
    uint32_t heldBytes(uint64_t body, uint32_t size) const {
        if (fileSize == TONAL_FILE_SIZE_UNKNOWN)
            return size;
        const uint64_t held = body < fileSize ? fileSize - body : 0;
        return size < held ? size : (uint32_t)held;
    }

    void readFormat(uint64_t body, uint32_t size) {
        // Only a chunk that lies within the file is read, so its size cannot
        // ask for more memory than the file holds.
        if (body + size > fileSize)
            return;
        const unsigned int bytes = size > FORMAT_RECORD ? size : FORMAT_RECORD;
        unsigned char* record = (unsigned char*)TONAL_Memory_Calloc(bytes);
        if (!record)
            return;
        if (!readAt(body, record, size)) {
            TONAL_Memory_Free(record);
            return;
        }
        if (wav->formatChunk)
            TONAL_Memory_Free(wav->formatChunk);
        wav->formatChunk = record;
        wav->formatChunkSize = size;
    }

    void readCues(uint64_t body, uint32_t size) {
        unsigned char word[4];
        if (size < 4 || !readAt(body, word, 4))
            return;
        // The count is bounded by the entries the chunk (and the file) holds.
        uint64_t end = body + size < fileSize ? body + size : fileSize;
        uint64_t count = le32(word);
        const uint64_t fits = end > body + 4 ? (end - body - 4) / CUE_ENTRY : 0;
        if (count > fits)
            count = fits;
        if (!count)
            return;
        Cue* cues = (Cue*)TONAL_Memory_Calloc((unsigned int)(count * sizeof(Cue)));
        if (!cues)
            return;
        for (uint64_t i = 0; i < count; ++i) {
            unsigned char entry[CUE_ENTRY];
            if (!readAt(body + 4 + i * CUE_ENTRY, entry, CUE_ENTRY)) {
                count = i;
                break;
            }
            cues[i].id = le32(entry);
            cues[i].offset = le32(entry + 20);
        }
        if (wav->cues)
            TONAL_Memory_Free(wav->cues);
        wav->cues = cues;
        wav->cueCount = (unsigned int)count;
    }

    void readLabel(uint64_t body, uint32_t size) {
        unsigned char word[4];
        if (!wav->cues || size < 4 || !readAt(body, word, 4))
            return;
        const uint32_t id = le32(word);
        for (unsigned int i = 0; i < wav->cueCount; ++i) {
            if (wav->cues[i].id != id)
                continue;
            // A longer text keeps its first 255 bytes and the terminator.
            char* label = wav->cues[i].label;
            unsigned int length = size - 4 < TONAL_WAV_LABEL - 1 ? size - 4 : TONAL_WAV_LABEL - 1;
            unsigned int got = 0;
            if (state->fileRead(state->file, label, length, &got) != TONAL_OK && got < length)
                length = got;
            label[length] = 0;
            return;
        }
    }

    void readSampler(uint64_t body, uint32_t size) {
        unsigned char record[SAMPLER_BYTES];
        if (size < SAMPLER_BYTES || !readAt(body, record, SAMPLER_BYTES))
            return;
        if (le32(record + 28) == 0)
            return;
        wav->loopStart = le32(record + 44);
        wav->loopEnd = le32(record + 48);
    }

    // Walks the chunks in [position, limit). False when the walk is over
    // (a non-seekable file reached its data).
    bool walk(uint64_t position, uint64_t limit) {
        struct Level {
            uint64_t position, limit;
        };
        Level levels[TONAL_WAV_LIST_DEPTH + 1];
        int depth = 0;
        levels[0] = {position, limit};
        while (depth >= 0) {
            Level& level = levels[depth];
            unsigned char header[8];
            if (level.position + 8 > level.limit || !readAt(level.position, header, 8)) {
                --depth;
                continue;
            }
            const uint32_t size = le32(header + 4);
            const uint64_t body = level.position + 8;
            const uint64_t next = body + size + (size & 1);
            // A chunk that runs past its parent still counts, but ends the
            // parent's walk.
            const bool last = body + size > level.limit;
            level.position = last ? level.limit : next;
            if (!memcmp(header, "fmt ", 4)) {
                readFormat(body, size);
            } else if (!memcmp(header, "cue ", 4)) {
                readCues(body, size);
            } else if (!memcmp(header, "fact", 4)) {
                unsigned char word[4];
                if (size >= 4 && readAt(body, word, 4))
                    wav->factSamples = le32(word);
            } else if (!memcmp(header, "LIST", 4)) {
                unsigned char type[4];
                if (depth < TONAL_WAV_LIST_DEPTH && size >= 4 && readAt(body, type, 4)) {
                    const uint64_t end = body + size < level.limit ? body + size : level.limit;
                    levels[++depth] = {body + 4, end};
                }
            } else if (!memcmp(header, "labl", 4)) {
                readLabel(body, size);
            } else if (!memcmp(header, "smpl", 4)) {
                readSampler(body, size);
            } else if (!memcmp(header, "data", 4)) {
                if (wav->dataOffset < 0) {
                    wav->dataOffset = (int64_t)body;
                    wav->dataLength = heldBytes(body, size);
                    wav->claimedLength = size;
                }
                if (!seekable)
                    return false;
            }
        }
        return true;
    }
};

// ---- the format ----

bool subFormat(const unsigned char* record, uint16_t tag) {
    return le16(record + 24) == tag && !memcmp(record + 26, s_subFormatTail, sizeof(s_subFormatTail));
}

// The engine format of PCM or float data; 25 for widths the engine has not.
int directFormat(bool isFloat, int bits, int* format) {
    if (isFloat) {
        *format = TONAL_SOUND_FORMAT_PCMFLOAT;
        return bits == 32 ? TONAL_OK : TONAL_ERR_FORMAT;
    }
    switch (bits) {
        case 8:
            *format = TONAL_SOUND_FORMAT_PCM8;
            return TONAL_OK;
        case 16:
            *format = TONAL_SOUND_FORMAT_PCM16;
            return TONAL_OK;
        case 24:
            *format = TONAL_SOUND_FORMAT_PCM24;
            return TONAL_OK;
        case 32:
            *format = TONAL_SOUND_FORMAT_PCM32;
            return TONAL_OK;
    }
    return TONAL_ERR_FORMAT;
}

// Opens the compression manager's conversion to 16-bit PCM and sizes the blocks.
int openCompressed(CodecState* state, Wav* w) {
    AcmWaveFormat* source = (AcmWaveFormat*)w->formatChunk;
    memset(&w->pcmFormat, 0, sizeof(w->pcmFormat));
    w->pcmFormat.formatTag = ACM_FORMAT_PCM;
    if (acmFormatSuggest(nullptr, source, &w->pcmFormat, sizeof(w->pcmFormat), ACM_FORMATSUGGESTF_WFORMATTAG) !=
            ACM_OK ||
        acmStreamOpen(&w->acm, nullptr, source, &w->pcmFormat, nullptr, 0, 0, ACM_STREAMOPENF_NONREALTIME) != ACM_OK) {
        w->acm = nullptr;
        return TONAL_ERR_FORMAT;
    }
    const unsigned int channels = le16(w->formatChunk + 2);
    const unsigned int blockAlign = le16(w->formatChunk + 12);
    w->compressedSize = blockAlign < 2 ? COMPRESSED_BLOCK : blockAlign;
    // The data length is what the file holds, so a file cut short may end inside a
    // block that is still read and decoded whole: it counts as one, within the claim.
    uint64_t basis = w->dataLength;
    if (w->dataLength < w->claimedLength) {
        basis = ((uint64_t)w->dataLength + w->compressedSize - 1) / w->compressedSize * w->compressedSize;
        basis = basis < w->claimedLength ? basis : w->claimedLength;
    }
    uint32_t decoded = 0;
    if (acmStreamSize(w->acm, (uint32_t)basis, &decoded, ACM_STREAMSIZEF_SOURCE) != ACM_OK)
        return TONAL_ERR_FORMAT;
    w->sampleCount = decoded / 2 / channels;
    uint32_t block = 0;
    if (acmStreamSize(w->acm, w->compressedSize, &block, ACM_STREAMSIZEF_SOURCE) != ACM_OK || block == 0)
        return TONAL_ERR_MEMORY;
    w->decodedSize = block;
    w->compressed = (unsigned char*)TONAL_Memory_Calloc(w->compressedSize);
    if (!w->compressed)
        return TONAL_ERR_MEMORY;
    return state->codec->setBlockBuffer(w->decodedSize);
}

// Takes the format chunk's fields; fills the engine format and sample count.
int readFormatFields(CodecState* state, Wav* w) {
    unsigned char* record = w->formatChunk;
    // The extra size never claims more than the chunk holds.
    const unsigned int extra = w->formatChunkSize > 18 ? w->formatChunkSize - 18 : 0;
    if (le16(record + 16) > extra) {
        record[16] = (unsigned char)(extra & 0xFF);
        record[17] = (unsigned char)((extra >> 8) & 0xFF);
    }
    const uint16_t tag = le16(record);
    const unsigned int channels = le16(record + 2);
    const uint32_t frequency = le32(record + 4);
    const unsigned int blockAlign = le16(record + 12);
    const int bits = le16(record + 14);
    if (channels == 0 || frequency == 0 || frequency > 0x7FFFFFFFu)
        return TONAL_ERR_FORMAT;
    WaveFormat* f = &w->waveFormat;
    f->channels = (int)channels;
    f->frequency = (int)frequency;
    f->blockAlign = (int)blockAlign;
    w->bits = bits;

    bool direct = false, isFloat = false;
    if (tag == TAG_PCM || tag == TAG_FLOAT) {
        direct = true;
        isFloat = tag == TAG_FLOAT;
    } else if (tag == TAG_EXTENSIBLE) {
        if (!subFormat(record, TAG_PCM) && !subFormat(record, TAG_FLOAT))
            return TONAL_ERR_FORMAT;
        direct = true;
        isFloat = subFormat(record, TAG_FLOAT);
        f->channelMask = le32(record + 20);
    } else if (tag == TAG_MPEG || tag == TAG_MPEGLAYER3) {
        return TONAL_ERR_FORMAT;
    }
    if (direct) {
        int result = directFormat(isFloat, bits, &f->format);
        if (result != TONAL_OK)
            return result;
        if (blockAlign == 0)
            return TONAL_ERR_FORMAT;
        // Data cut short ends at its last whole frame.
        if (w->dataLength < w->claimedLength)
            w->dataLength -= w->dataLength % blockAlign;
        w->eightBit = bits == 8;
        w->sampleCount = (uint32_t)((uint64_t)w->dataLength * 8 / (unsigned int)bits / channels);
        return TONAL_OK;
    }
    f->format = TONAL_SOUND_FORMAT_PCM16;
    return openCompressed(state, w);
}

// ---- the callbacks ----

int wavOpenFile(CodecState* state);

// A declined file is handed on at its start, as the codecs after this one expect.
int wavOpen(CodecState* state, unsigned int, void*) {
    if (!state || !state->codec)
        return TONAL_ERR_FORMAT;
    const int result = wavOpenFile(state);
    if (result != TONAL_OK)
        state->fileSeek(state->file, 0);
    return result;
}

int wavOpenFile(CodecState* state) {
    Wav* w = wavOf(state);
    memset(w, 0, sizeof(*w));
    w->dataOffset = -1;
    unsigned char header[12];
    unsigned int got = 0;
    if (state->fileSeek(state->file, 0) != TONAL_OK)
        return TONAL_ERR_FORMAT;
    state->fileRead(state->file, header, 8, &got);
    if (got != 8 || memcmp(header, "RIFF", 4))
        return TONAL_ERR_FORMAT;
    state->fileRead(state->file, header + 8, 4, &got);
    if (got != 4 || memcmp(header + 8, "WAVE", 4))
        return TONAL_ERR_FORMAT;
    File* file = (File*)state->file;
    Walker walker = {state, w, state->fileSize, file->hasFlag(TONAL_FILE_SEEKABLE)};
    walker.walk(12, 8 + (uint64_t)le32(header + 4));

    int result = TONAL_OK;
    if (!w->formatChunk || w->dataOffset < 0 || w->dataOffset > 0x7FFFFFFF)
        result = TONAL_ERR_FORMAT;
    if (result == TONAL_OK)
        result = readFormatFields(state, w);
    if (result != TONAL_OK) {
        freeWav(w);
        return result;
    }
    WaveFormat* f = &w->waveFormat;
    f->lengthBytes = w->dataLength;
    f->lengthPcm = w->sampleCount;
    f->loopStart = (int32_t)w->loopStart;
    f->loopEnd = (int32_t)w->loopEnd;
    if (w->loopStart < w->loopEnd)
        f->mode |= TONAL_MODE_LOOP_NORMAL;
    state->waveFormat = f;
    state->numSubsounds = 0;
    state->codec->m_dataStart = (unsigned int)w->dataOffset;
    return state->fileSeek(state->file, (unsigned int)w->dataOffset);
}

int wavClose(CodecState* state) {
    if (state && state->codec)
        freeWav(wavOf(state));
    return TONAL_OK;
}

int wavRead(CodecState* state, void* buffer, unsigned int bytes, unsigned int* read) {
    *read = 0;
    Wav* w = wavOf(state);
    File* file = (File*)state->file;
    if (!file || w->dataOffset < 0)
        return TONAL_ERR_INVALID_PARAM;
    unsigned int at = 0;
    file->tell(&at);
    const uint64_t end = (uint64_t)w->dataOffset + w->dataLength;
    if (at >= end)
        return TONAL_ERR_FILE_EOF;

    if (w->acm) {
        // The last block is cut at the data's end. A block that delivers
        // anything succeeds, so the codec base serves all of it; the end of
        // the data shows on the next read.
        unsigned int want = w->compressedSize;
        if (at + (uint64_t)want > end)
            want = (unsigned int)(end - at);
        unsigned int got = 0;
        const int fileResult = file->read(w->compressed, 1, want, &got);
        if (!got)
            return fileResult == TONAL_OK ? TONAL_ERR_FILE_EOF : fileResult;
        AcmStreamHeader header;
        memset(&header, 0, sizeof(header));
        header.cbStruct = sizeof(header);
        header.pbSrc = w->compressed;
        header.cbSrcLength = got;
        header.pbDst = (uint8_t*)buffer;
        header.cbDstLength = bytes;
        if (acmStreamPrepareHeader(w->acm, &header, 0) != ACM_OK)
            return TONAL_ERR_FORMAT;
        const uint32_t converted = acmStreamConvert(w->acm, &header, ACM_STREAMCONVERTF_BLOCKALIGN);
        acmStreamUnprepareHeader(w->acm, &header, 0);
        if (converted != ACM_OK)
            return TONAL_ERR_FORMAT;
        *read = header.cbDstLengthUsed;
        return header.cbDstLengthUsed ? TONAL_OK : TONAL_ERR_FILE_EOF;
    }

    int result = TONAL_OK;
    if (at + (uint64_t)bytes > end) {
        bytes = (unsigned int)(end - at);
        result = TONAL_ERR_FILE_EOF;
    }
    int fileResult;
    if (w->bits == 16) {
        // 2-byte elements, so the file swaps them when the sound asks for it.
        unsigned int elements = 0;
        fileResult = file->read(buffer, 2, bytes / 2, &elements);
        *read = elements * 2;
    } else {
        fileResult = file->read(buffer, 1, bytes, read);
        if (w->eightBit) {
            unsigned char* p = (unsigned char*)buffer;
            for (unsigned int i = 0; i < *read; ++i)
                p[i] = (unsigned char)(p[i] - 128);
        }
    }
    return fileResult != TONAL_OK ? fileResult : result;
}

int wavSetPosition(CodecState* state, int, unsigned int position, unsigned int unit) {
    Wav* w = wavOf(state);
    if (w->dataOffset < 0)
        return TONAL_ERR_INVALID_PARAM;
    const uint64_t data = (uint64_t)w->dataOffset;
    if (unit == TONAL_CODEC_TIMEUNIT_RAWBYTES) {
        const uint64_t target = data + position;
        if (target > 0x7FFFFFFFu)
            return TONAL_ERR_INVALID_PARAM;
        return state->fileSeek(state->file, (unsigned int)target);
    }
    if (unit != TONAL_CODEC_TIMEUNIT_PCM)
        return TONAL_ERR_FORMAT;
    // An empty data chunk (or a sound of no samples) has only its start.
    if (position == 0 || w->sampleCount == 0 || w->dataLength == 0)
        return state->fileSeek(state->file, (unsigned int)data);
    const unsigned int blockAlign = le16(w->formatChunk + 12);
    const uint64_t block = w->acm ? (blockAlign ? blockAlign : w->compressedSize) : blockAlign;
    uint64_t offset = (uint64_t)position * w->dataLength / w->sampleCount;
    offset -= offset % block;
    const uint64_t first = offset * w->sampleCount / w->dataLength; // the first sample of that block
    if (data + offset > 0x7FFFFFFFu)
        return TONAL_ERR_INVALID_PARAM;
    int result = state->fileSeek(state->file, (unsigned int)(data + offset));
    if (result != TONAL_OK || position <= first)
        return result;
    // Decode and discard up to the wanted sample.
    const uint64_t frameBytes = (uint64_t)w->waveFormat.channels * (w->acm ? 2u : (unsigned int)w->bits / 8u);
    uint64_t left = (position - first) * frameBytes;
    unsigned char scratch[DISCARD_PIECE];
    while (left > 0) {
        const unsigned int piece = left < DISCARD_PIECE ? (unsigned int)left : DISCARD_PIECE;
        unsigned int got = 0;
        result = state->codec->read(scratch, piece, &got);
        if (result != TONAL_OK)
            return result;
        if (!got)
            return TONAL_ERR_FILE_EOF;
        left -= got;
    }
    return TONAL_OK;
}

int wavSoundCreate(CodecState* state, int subsound, void* sound) {
    Wav* w = wavOf(state);
    SoundI* s = (SoundI*)sound;
    int result = TONAL_OK;
    for (unsigned int i = 0; i < w->cueCount && s && result == TONAL_OK; ++i) {
        const Cue& cue = w->cues[i];
        result = s->addSyncPoint(cue.offset, TONAL_TIMEUNIT_PCM, cue.label[0] ? cue.label : nullptr, nullptr, subsound,
                                 i + 1 == w->cueCount);
    }
    if (w->cues)
        TONAL_Memory_Free(w->cues);
    w->cues = nullptr;
    w->cueCount = 0;
    return result;
}

int wavCanPoint(CodecState* state) {
    Wav* w = wavOf(state);
    if (w->acm || !w->formatChunk || w->eightBit)
        return TONAL_ERR_NEEDS_CODEC_STEP;
    return TONAL_OK;
}

CodecDescription makeWav() {
    CodecDescription d;
    memset(&d, 0, sizeof(d));
    d.name = "TONAL Wav Codec";
    d.version = 0x10100;
    d.timeUnits = TONAL_CODEC_TIMEUNIT_PCM | TONAL_CODEC_TIMEUNIT_RAWBYTES;
    d.open = wavOpen;
    d.close = wavClose;
    d.read = wavRead;
    d.setPosition = wavSetPosition;
    d.soundCreate = wavSoundCreate;
    d.codecType = TONAL_CODECTYPE_WAV;
    d.objectSize = codecExtraSize<Wav>();
    d.canPoint = wavCanPoint;
    return d;
}

} // namespace

const CodecDescription* codecWavDescription() {
    static const CodecDescription s_description = makeWav();
    return &s_description;
}

} // namespace Tonal
