// tonal_codec_raw: the raw codec and the user reader codec (see
// tonal_codec_raw.h and tonal_codec_user.h).
#include "External/Src/Tonal/src/tonal_codec_raw.h"

#include "External/Src/Tonal/src/tonal_codec_user.h"
#include "External/Src/Tonal/src/tonal_file.h"
#include "External/Src/Tonal/src/tonal_systemi.h"

#include <string.h>

namespace Tonal {

namespace {

// A range test, so it depends on the enumerators between these two all being PCM formats.
bool pcmFormat(int format) {
    return format >= TONAL_SOUND_FORMAT_PCM8 && format <= TONAL_SOUND_FORMAT_PCMFLOAT;
}

// Fills the codec's one wave format record from the extended information;
// `lengthBytes` is the data's length.
int describe(CodecState* state, const CodecExInfo* info, unsigned int lengthBytes, unsigned int lengthForSamples) {
    // The record lies in the codec object's own allocation, behind the base, so it is never freed
    // separately. That space exists only because makeRaw and makeUser include it in objectSize.
    WaveFormat* format = codecExtra<WaveFormat>(state->codec);
    memset(format, 0, sizeof(*format));
    format->format = info->format;
    format->channels = info->channels;
    format->frequency = info->defaultFrequency;
    format->lengthBytes = lengthBytes;
    unsigned int samples = 0;
    // The sample count may be based on a different length than lengthBytes: raw passes the file
    // size for both, the user reader passes the caller's stated length here. On failure
    // state->waveFormat is not yet set.
    if (SystemI::bytesToSamples(lengthForSamples, info->channels, info->format, &samples) != TONAL_OK)
        return TONAL_ERR_FORMAT;
    format->lengthPcm = samples;
    format->blockAlign = info->channels * 16 / 8;
    state->waveFormat = format;
    state->numSubsounds = 0;
    state->codec->m_dataStart = 0;
    return TONAL_OK;
}

// ---- raw ----

int rawOpen(CodecState* state, unsigned int mode, void* exInfo) {
    const CodecExInfo* info = (const CodecExInfo*)exInfo;
    if (!state || !state->codec || !info || info->channels <= 0)
        return TONAL_ERR_FORMAT;
    int result = state->fileSeek(state->file, 0);
    if (result != TONAL_OK)
        return result;
    // Only software mode restricts the format to PCM and refuses the compressed flag; otherwise
    // any format that bytesToSamples can convert is accepted.
    if (mode & TONAL_OPEN_SOFTWARE) {
        if (mode & TONAL_OPEN_CREATECOMPRESSED)
            return TONAL_ERR_FORMAT;
        if (!pcmFormat(info->format))
            return TONAL_ERR_FORMAT;
    }
    // There is no header to skip, so the whole file counts as audio data.
    return describe(state, info, state->fileSize, state->fileSize);
}

int rawRead(CodecState* state, void* buffer, unsigned int bytes, unsigned int* read) {
    File* file = (File*)state->file;
    if (!file)
        return TONAL_ERR_INVALID_PARAM;
    if (codecExtra<WaveFormat>(state->codec)->format != TONAL_SOUND_FORMAT_PCM16)
        return file->read(buffer, 1, bytes, read);
    // 2-byte elements, so the file swaps them when the sound asks for it.
    unsigned int elements = 0;
    // An odd request is rounded down: 7 bytes become 3 elements, reported as 6 bytes.
    const int result = file->read(buffer, 2, bytes / 2, &elements);
    if (read)
        *read = elements * 2;
    return result;
}

int rawSetPosition(CodecState* state, int, unsigned int position, unsigned int unit) {
    const unsigned int dataStart = state->codec->m_dataStart;
    if (unit == TONAL_CODEC_TIMEUNIT_RAWBYTES)
        return state->fileSeek(state->file, dataStart + position);
    if (unit != TONAL_CODEC_TIMEUNIT_PCM)
        return TONAL_ERR_FORMAT;
    // The position is scaled by the ratio of bytes to samples, in 64 bits because the product can
    // exceed 32. For 16-bit stereo with 1000 bytes and 250 samples, sample 10 gives 10 * 1000 /
    // 250 = 40. An empty sound yields offset 0 instead of a division by zero.
    const WaveFormat* format = codecExtra<WaveFormat>(state->codec);
    unsigned long long offset =
        format->lengthPcm ? (unsigned long long)position * format->lengthBytes / format->lengthPcm : 0;
    unsigned int align = (unsigned int)format->blockAlign;
    if (format->format == TONAL_SOUND_FORMAT_PCM24)
        align = 3u * (unsigned int)format->channels; // whole frames
    // Rounding down keeps the read from starting in the middle of a frame; 24-bit stereo, with an
    // align of 6, turns 40 into 36.
    if (align)
        offset -= offset % align;
    // Keeps the sum with dataStart within 32 bits.
    if (offset > 0xFFFFFFFFull - dataStart)
        return TONAL_ERR_INVALID_PARAM;
    return state->fileSeek(state->file, dataStart + (unsigned int)offset);
}

int nothing(CodecState*) {
    return TONAL_OK;
}

CodecDescription makeRaw() {
    CodecDescription d;
    // Callbacks not set below stay null, and Codec answers the matching calls with
    // TONAL_ERR_UNSUPPORTED. The null getWaveFormat is the exception, as the factory installs the
    // default.
    memset(&d, 0, sizeof(d));
    d.name = "TONAL Raw Codec";
    d.version = 0x10100;
    // Milliseconds and sample bytes are not listed, so Codec::setPosition turns them into samples
    // before rawSetPosition sees them.
    d.timeUnits = TONAL_CODEC_TIMEUNIT_PCM | TONAL_CODEC_TIMEUNIT_RAWBYTES;
    d.open = rawOpen;
    d.close = nothing;
    d.read = rawRead;
    d.setPosition = rawSetPosition;
    d.codecType = TONAL_CODECTYPE_RAW;
    d.objectSize = codecExtraSize<WaveFormat>();
    d.canPoint = nothing; // memory data is used where it lies
    return d;
}

// ---- user reader ----

int userOpen(CodecState* state, unsigned int, void* exInfo) {
    const CodecExInfo* info = (const CodecExInfo*)exInfo;
    if (!state || !state->codec || !info || info->channels <= 0)
        return TONAL_ERR_FORMAT;
    int result = state->fileSeek(state->file, 0);
    if (result != TONAL_OK)
        return result;
    // PCM is required in every mode here, unlike in rawOpen.
    if (!pcmFormat(info->format))
        return TONAL_ERR_FORMAT;
    return describe(state, info, state->fileSize, info->length);
}

// Claims the full request without writing to the buffer, whose contents stay as the caller left
// them.
int userRead(CodecState*, void*, unsigned int bytes, unsigned int* read) {
    if (read)
        *read = bytes;
    return TONAL_OK;
}

// Accepting every position lets Codec::setPosition go on to record the new current sub-sound.
int userSetPosition(CodecState*, int, unsigned int, unsigned int) {
    return TONAL_OK;
}

// Every sub-sound the caller asks for (the extended information's count) is
// made by the caller's callbacks in the one format it described.
int userGetWaveFormat(CodecState* state, int index, WaveFormat* format) {
    // There is no upper limit on the index: numSubsounds is 0, so the default function would
    // refuse index 1, while here it gets the same record as index 0.
    if (!state || !format || index < 0)
        return TONAL_ERR_INVALID_PARAM;
    if (!state->waveFormat)
        return TONAL_ERR_INTERNAL;
    *format = state->waveFormat[0];
    return TONAL_OK;
}

CodecDescription makeUser() {
    CodecDescription d;
    memset(&d, 0, sizeof(d));
    d.name = "TONAL User Reader Codec";
    d.version = 0x10100;
    d.timeUnits = TONAL_CODEC_TIMEUNIT_PCM;
    d.open = userOpen;
    d.close = nothing;
    d.read = userRead;
    d.setPosition = userSetPosition;
    d.getWaveFormat = userGetWaveFormat;
    d.codecType = TONAL_CODECTYPE_USER;
    d.objectSize = codecExtraSize<WaveFormat>();
    return d;
}

} // namespace

const CodecDescription* codecRawDescription() {
    // Built once, on the first call, and kept until the program ends, so callers may hold the
    // pointer but must not free it.
    static const CodecDescription s_description = makeRaw();
    return &s_description;
}

const CodecDescription* codecUserDescription() {
    static const CodecDescription s_description = makeUser();
    return &s_description;
}

} // namespace Tonal
