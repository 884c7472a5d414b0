// tonal_output_wavwriter_nrt: the WAV-file output (see
// tonal_output_wavwriter_nrt.h).
#include "External/Src/Tonal/src/tonal_output_wavwriter_nrt.h"

#include "External/Src/Tonal/src/tonal_dspi.h"
#include "External/Src/Tonal/src/tonal_memory.h"
#include "External/Src/Tonal/src/tonal_systemi.h"

#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

namespace Tonal {

namespace {

// {00000003-0000-0010-8000-00AA00389B71}, as it lies in the file.
const unsigned char kIeeeFloatGuid[16] = {0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                          0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// Stores the low 16 bits lowest byte first, as WAV requires, whatever the host's byte order or the
// pointer's alignment: 0xFFFE becomes FE FF.
void put16(unsigned char* p, unsigned int v) {
    p[0] = (unsigned char)v;
    p[1] = (unsigned char)(v >> 8);
}

// The same for 32 bits: a rate of 48000 (0xBB80) becomes 80 BB 00 00.
void put32(unsigned char* p, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = (unsigned char)(v >> (8 * i));
}

WavWriterInstance* instanceOf(OutputState* state) {
    return state ? (WavWriterInstance*)state->pluginData : nullptr;
}

int getDriverName(OutputState*, int, char* name, int nameLength) {
    dspCopyText(name, "tonaloutput.wav", nameLength);
    return TONAL_OK;
}

// Closes the file without touching its header. The final sizes are written by stop, so stop has to
// run before this for the header to count the data.
int closeOutput(OutputState* state) {
    WavWriterInstance* instance = instanceOf(state);
    if (!instance)
        return TONAL_OK;
    if (instance->file)
        fclose((FILE*)instance->file);
    if (instance->block)
        TONAL_Memory_Free(instance->block);
    TONAL_Memory_Free(instance);
    state->pluginData = nullptr;
    return TONAL_OK;
}

// Prepares the block and remembers the mix format for the header, but opens no file; start does
// that. The format comes from the system and not from the arguments.
int init(OutputState* state, int, unsigned int, int*, int, int*, int blockLength, int, void* driverData) {
    if (!state || !state->output || !state->output->m_system || blockLength <= 0)
        return TONAL_ERR_INVALID_PARAM;
    closeOutput(state);
    int rate = 0, format = 0, channels = 0, bits = 0;
    state->output->m_system->getSoftwareFormat(&rate, &format, &channels, nullptr, nullptr, &bits);
    unsigned int bytes = 0;
    int result = SystemI::samplesToBytes((unsigned int)blockLength, channels, format, &bytes);
    if (result != TONAL_OK)
        return result;
    if (!bytes)
        return TONAL_ERR_FORMAT;
    WavWriterInstance* instance = (WavWriterInstance*)TONAL_Memory_Calloc(sizeof(WavWriterInstance));
    if (!instance)
        return TONAL_ERR_MEMORY;
    instance->block = TONAL_Memory_Calloc(bytes);
    if (!instance->block) {
        TONAL_Memory_Free(instance);
        return TONAL_ERR_MEMORY;
    }
    instance->blockLength = (unsigned int)blockLength;
    instance->blockBytes = bytes;
    instance->channels = channels;
    instance->rate = rate;
    instance->bits = bits;
    instance->format = format;
    // Null or empty driver data selects the default name. The name is copied, so the caller's
    // string is not needed after init.
    const char* name = driverData && *(const char*)driverData ? (const char*)driverData : "tonaloutput.wav";
    dspCopyText(instance->fileName, name, TONAL_WAVWRITER_NAME);
    state->pluginData = instance;
    return TONAL_OK;
}

int start(OutputState* state) {
    WavWriterInstance* instance = instanceOf(state);
    if (!instance)
        return TONAL_ERR_UNINITIALIZED;
    // A file still open from an earlier start is closed without a final header, because the open
    // below truncates the same name anyway.
    if (instance->file) {
        fclose((FILE*)instance->file);
        instance->file = nullptr;
    }
    // A new file is data: readable by all, writable by its owner, never executable.
    int fd = open(instance->fileName, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    instance->file = fd >= 0 ? fdopen(fd, "wb") : nullptr;
    // When fdopen fails it does not take over the descriptor, so it must be closed here. After
    // success, fclose closes both.
    if (fd >= 0 && !instance->file)
        close(fd);
    if (!instance->file)
        return TONAL_ERR_FILE_NOT_FOUND;
    // Must be reset before the header is written, or the new file would announce the length of the
    // previous run.
    instance->dataBytes = 0;
    return wavWriterWriteHeader(instance);
}

int stop(OutputState* state) {
    WavWriterInstance* instance = instanceOf(state);
    if (!instance || !instance->file)
        return TONAL_OK;
    // The header goes out while the file is still open, now with the real byte count. The file is
    // closed even if that fails, and the failure is what the caller gets. A second stop finds no
    // file and returns success.
    const int result = wavWriterWriteHeader(instance);
    fclose((FILE*)instance->file);
    instance->file = nullptr;
    return result;
}

int update(OutputState* state) {
    WavWriterInstance* instance = instanceOf(state);
    if (!instance)
        return TONAL_ERR_UNINITIALIZED;
    // The mix advances even while no file is open; only the writing depends on start.
    int result = state->readFromMixer(state, instance->block, instance->blockLength);
    if (result != TONAL_OK || !instance->file)
        return result;
    // The data size field is 32 bits: a file that would pass it stops growing.
    if ((uint64_t)instance->dataBytes + instance->blockBytes + 60 > 0xFFFFFFFFu)
        return TONAL_ERR_FILE_BAD;
    const size_t written = fwrite(instance->block, 1, instance->blockBytes, (FILE*)instance->file);
    // Adds what really reached the file, so after a short write the count still matches the data.
    instance->dataBytes += (uint32_t)written;
    return written == instance->blockBytes ? TONAL_OK : TONAL_ERR_FILE_BAD;
}

// The handle is borrowed and is null outside start and stop; closing it remains this output's
// task.
int getHandle(OutputState* state, void** handle) {
    WavWriterInstance* instance = instanceOf(state);
    if (!handle)
        return TONAL_ERR_INVALID_PARAM;
    *handle = instance ? instance->file : nullptr;
    return TONAL_OK;
}

OutputDescription makeDescription() {
    OutputDescription d;
    memset(&d, 0, sizeof(d));
    d.name = "TONAL WavWriter Output - Non real-time";
    d.version = 0x10100;
    d.polled = 0;
    d.getDriverCount = outputSingleDriverCount;
    d.getDriverName = getDriverName;
    d.getDriverCaps = outputSoftwareDriverCaps;
    d.init = init;
    d.close = closeOutput;
    d.update = update;
    d.getHandle = getHandle;
    d.start = start;
    d.stop = stop;
    d.outputType = TONAL_OUTPUTTYPE_WAVWRITER_NRT;
    return d;
}

} // namespace

const OutputDescription* outputWavWriterDescription() {
    static const OutputDescription s_description = makeDescription();
    return &s_description;
}

// Lays out a fixed 68 bytes: RIFF and its size, WAVE at 8, the format chunk at 12 with its 40-byte
// body from 20 to 59, the data chunk at 60, and samples from 68. Fields a format does not use stay
// zero, so the data offset is the same for each tag.
void wavWriterBuildHeader(unsigned char* out, int format, int channels, int rate, int bits, uint32_t dataBytes) {
    memset(out, 0, TONAL_WAV_HEADER_BYTES);
    // Integer mixes get tag 1, float mono and stereo get 3, and float with 6 channels gets 0xFFFE.
    const unsigned int tag = format == TONAL_SOUND_FORMAT_PCMFLOAT ? (channels > 2 ? 0xFFFE : 3) : 1;
    memcpy(out, "RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes: 68 - 8 = 60, plus the data.
    put32(out + 4, dataBytes + 60);
    memcpy(out + 8, "WAVE", 4);
    memcpy(out + 12, "fmt ", 4);
    put32(out + 16, 40);
    put16(out + 20, tag);
    put16(out + 22, (unsigned int)channels);
    put32(out + 24, (uint32_t)rate);
    // Bytes per second: 48000 Hz, 32 bits and 6 channels give 1152000, and the block size below is
    // 24. The product is 64-bit because it counts bits before the division.
    put32(out + 28, (uint32_t)((uint64_t)(uint32_t)rate * (uint32_t)bits * (uint32_t)channels / 8));
    put16(out + 32, (unsigned int)(bits * channels / 8));
    put16(out + 34, (unsigned int)bits);
    if (tag == 0xFFFE) {
        // The extension is 22 bytes long and ends at 60, where the data chunk begins. Its channel
        // mask at 40 stays zero.
        put16(out + 36, 22);
        put16(out + 38, (unsigned int)bits);
        memcpy(out + 44, kIeeeFloatGuid, 16);
    }
    memcpy(out + 60, "data", 4);
    put32(out + 64, dataBytes);
}

int wavWriterWriteHeader(WavWriterInstance* instance) {
    if (!instance || !instance->file)
        return TONAL_ERR_INVALID_PARAM;
    unsigned char header[TONAL_WAV_HEADER_BYTES];
    wavWriterBuildHeader(header, instance->format, instance->channels, instance->rate, instance->bits,
                         instance->dataBytes);
    FILE* file = (FILE*)instance->file;
    // The last seek returns to the end of the file, so blocks written after the opening header are
    // appended and do not overwrite it.
    if (fseek(file, 0, SEEK_SET) != 0 || fwrite(header, 1, sizeof(header), file) != sizeof(header) ||
        fseek(file, 0, SEEK_END) != 0)
        return TONAL_ERR_FILE_BAD;
    return TONAL_OK;
}

} // namespace Tonal
