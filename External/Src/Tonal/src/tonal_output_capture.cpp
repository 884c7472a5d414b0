// tonal_output_capture: recording from an output's capture device into a
// sound (the capture part of tonal_output.h).
//
// The plug-in fills a ring (the capture buffer) and reports how far it has
// written; each read from the mixer polls it and moves what arrived into the
// target sound, converted to the sound's format and, when the capture runs at
// another rate than the sound's frequency, resampled. Recording changes are
// made under the DSP channel lock, the poll runs inside the mixer's locks, so
// the mixer never sees a half-started or half-stopped capture.
#include "External/Src/Tonal/src/tonal_output.h"

#include "External/Src/Tonal/src/tonal_dsp_resampler.h"
#include "External/Src/Tonal/src/tonal_memory.h"
#include "External/Src/Tonal/src/tonal_sample.h"
#include "External/Src/Tonal/src/tonal_systemi.h"

#include <new>
#include <string.h>

namespace Tonal {

namespace {

// Frames of one conversion piece when the system has no block length.
constexpr unsigned int TONAL_CAPTURE_PIECE = 1024;

// The resampler's source: the next block of the capture buffer.
int captureResamplerRead(DSPState* state, float*, float* out, unsigned int length, int, int) {
    Output* output = (Output*)state->instance->m_description.userData;
    output->captureRead(out, length);
    return 0; // a capture never ends by itself
}

// Fails on a zero size as well as on an error, so callers can divide by the result.
int frameBytesOf(int format, int channels, unsigned int* bytes) {
    int result = SystemI::samplesToBytes(1, channels, format, bytes);
    if (result == TONAL_OK && !*bytes)
        result = TONAL_ERR_FORMAT;
    return result;
}

// Bytes of one PCM value (0 for other formats).
unsigned int valueBytesOf(int format) {
    // Indexed by format number. The 0 given for anything outside 1 to 5 is what makes recordStart
    // refuse a sound or capture format.
    static const unsigned int s_bytes[6] = {0, 1, 2, 3, 4, 4};
    return format >= 1 && format <= 5 ? s_bytes[format] : 0;
}

// Captured bytes into floats. 8-bit capture data is unsigned: 128 is taken
// off each byte first.
void toFloats(float* out, const unsigned char* in, unsigned int bytes, int format) {
    if (format == TONAL_SOUND_FORMAT_PCM8) {
        // Byte 0 becomes -1.0, byte 128 becomes 0.0 and byte 255 becomes 127/128, about 0.992.
        for (unsigned int i = 0; i < bytes; ++i)
            out[i] = (float)((int)in[i] - 128) / 128.0f;
        return;
    }
    // The count is in single values, not frames, so interleaved channels are carried over in
    // order. The format must be one valueBytesOf knows, or this divides by zero; recordStart
    // checks that before a capture runs.
    convertSamples(out, in, TONAL_SOUND_FORMAT_PCMFLOAT, format, bytes / valueBytesOf(format), 1, 1, 1.0f);
}

} // namespace

// Can be called repeatedly, since each pointer is cleared once its object is gone. It takes no
// lock itself, so the mixer must already be kept from polling when it is called.
void Output::recordFree() {
    if (m_recordResampler) {
        m_recordResampler->release(true);
        m_recordResampler = nullptr;
    }
    if (m_recordFloatBuffer) {
        TONAL_Memory_Free(m_recordFloatBuffer);
        m_recordFloatBuffer = nullptr;
    }
    m_recordFloatLength = 0;
    m_recordResample = false;
}

int Output::recordStart(int driver, Sample* sound, bool loop) {
    if (!sound)
        return TONAL_ERR_INVALID_PARAM;
    if (!m_system)
        return TONAL_ERR_UNINITIALIZED;
    if (!m_description.recordStart)
        return TONAL_ERR_FORMAT;
    if (!valueBytesOf(sound->m_format) || sound->m_channels <= 0 || !sound->m_length)
        return TONAL_ERR_FORMAT;
    if (m_recording)
        recordStop();

    // The plug-in may replace these with what its device really delivers.
    m_recordRate = (int)sound->m_defaultFrequency;
    // These fields are set before the callback because the plug-in can reach them through the
    // state record's output pointer and overwrite them. What it leaves alone keeps the sound's own
    // rate, format and size in bytes.
    m_recordFormat = sound->m_format;
    int result = SystemI::samplesToBytes(sound->m_length, sound->m_channels, sound->m_format, &m_recordBufferLength);
    if (result != TONAL_OK)
        return result;
    if ((result = m_description.recordStart(&m_state, driver, sound, loop)) != TONAL_OK)
        return result;
    unsigned int frameBytes = 0;
    // Checked again after the callback, because the plug-in may have changed the values and later
    // code divides by the rate, the frame size and the buffer length. The device is already
    // running here, so it is stopped before failing.
    if (!valueBytesOf(m_recordFormat) || m_recordRate <= 0 ||
        frameBytesOf(m_recordFormat, sound->m_channels, &frameBytes) != TONAL_OK || m_recordBufferLength < frameBytes) {
        if (m_description.recordStop)
            m_description.recordStop(&m_state);
        return TONAL_ERR_FORMAT;
    }

    recordFree();
    // One piece is the most captureProcess converts in a pass. With 1024 frames of stereo the
    // float buffer takes 1024 * 2 * 4 = 8192 bytes.
    const unsigned int piece = m_system->m_dspBlockLength ? m_system->m_dspBlockLength : TONAL_CAPTURE_PIECE;
    m_recordFloatBuffer =
        (float*)TONAL_Memory_Alloc((unsigned int)((size_t)piece * (unsigned int)sound->m_channels * sizeof(float)));
    if (!m_recordFloatBuffer)
        result = TONAL_ERR_MEMORY;
    // A failed allocation does not return here; it falls through to the shared clean-up below,
    // which resets this length and stops the device.
    m_recordFloatLength = piece;
    m_recordResample = m_recordRate != (int)sound->m_defaultFrequency;
    if (result == TONAL_OK && m_recordResample) {
        void* memory = TONAL_Memory_Calloc(sizeof(DSPResampler));
        if (!memory) {
            result = TONAL_ERR_MEMORY;
        } else {
            m_recordResampler = new (memory) DSPResampler;
            m_recordResampler->m_system = m_system;
            m_recordResampler->m_requestedBlockLength = piece;
            DSPDescription d;
            memset(&d, 0, sizeof(d));
            strcpy(d.name, "TONAL Record Resampler");
            d.category = TONAL_DSP_CATEGORY_CODEC;
            d.channels = sound->m_channels;
            d.format = TONAL_SOUND_FORMAT_PCMFLOAT;
            d.read = captureResamplerRead;
            // Lets captureResamplerRead find its way back to this output.
            d.userData = this;
            result = m_recordResampler->allocate(&d);
            m_recordResampler->m_rate = resampleRateOf((float)m_recordRate, (int)sound->m_defaultFrequency);
            // The largest possible length, as a live capture has no known end.
            m_recordResampler->m_sourceLength = 0xFFFFFFFFu;
        }
    }
    if (result != TONAL_OK) {
        recordFree();
        if (m_description.recordStop)
            m_description.recordStop(&m_state);
        return result;
    }

    // Everything that can fail is done before the lock is taken. Until m_recording is set inside
    // it, capturePoll returns at once, so the half-built state is never used.
    if ((result = m_system->m_dspChannelLock.enter()) != TONAL_OK) {
        recordFree();
        if (m_description.recordStop)
            m_description.recordStop(&m_state);
        return result;
    }
    m_recordSound = sound;
    m_recordLoop = loop;
    m_recordWritePosition = 0;
    m_recordReadPosition = 0;
    m_recording = true;
    m_system->m_dspChannelLock.leave();
    return TONAL_OK;
}

int Output::recordStop() {
    // Both fields are tested because a capture without loop that fills its sound clears
    // m_recording but leaves m_recordSound set. The plug-in must still be told to stop in that
    // case.
    if (!m_recordSound && !m_recording) {
        recordFree();
        return TONAL_OK;
    }
    const bool locked = m_system && m_system->m_dspChannelLock.enter() == TONAL_OK;
    // Cleared before the device is stopped and the buffers are freed, so that a later poll returns
    // early instead of using them.
    m_recording = false;
    m_recordSound = nullptr;
    if (locked)
        m_system->m_dspChannelLock.leave();
    int result = TONAL_OK;
    if (m_description.recordStop)
        result = m_description.recordStop(&m_state);
    recordFree();
    return result;
}

// Locks the wanted range of the capture ring, converts up to two pieces into `out` and pads the
// rest with zeros. The read position moves on by the full request even when the device hands out
// less, so a shortfall becomes silence and not a delay.
int Output::captureRead(float* out, unsigned int frames) {
    Sample* sound = m_recordSound;
    const int channels = sound ? sound->m_channels : 0;
    unsigned int frameBytes = 0;
    int result = frameBytesOf(m_recordFormat, channels, &frameBytes);
    if (result != TONAL_OK)
        return result;
    const unsigned int valueBytes = valueBytesOf(m_recordFormat);
    const unsigned int wanted = frames * frameBytes;
    unsigned int done = 0;
    if (m_description.recordLock && m_recordBufferLength) {
        void* p[2] = {nullptr, nullptr};
        unsigned int n[2] = {0, 0};
        result = m_description.recordLock(&m_state, m_recordReadPosition, wanted, &p[0], &p[1], &n[0], &n[1]);
        if (result == TONAL_OK) {
            for (int piece = 0; piece < 2; ++piece) {
                unsigned int bytes = n[piece] < wanted - done ? n[piece] : wanted - done;
                // Keeps whole values only: 7 bytes of 16-bit data count as 6.
                bytes -= bytes % valueBytes;
                if (!p[piece] || !bytes)
                    continue;
                toFloats(out + done / valueBytes, (const unsigned char*)p[piece], bytes, m_recordFormat);
                done += bytes;
            }
            // The plug-in gets back the lengths it reported, not the trimmed ones.
            if (m_description.recordUnlock)
                m_description.recordUnlock(&m_state, p[0], p[1], n[0], n[1]);
        }
        // Summed in 64 bits so it cannot overflow before the modulo. In a 4096-byte ring, position
        // 3800 plus 512 gives 4312, which wraps to 216.
        m_recordReadPosition = (unsigned int)(((uint64_t)m_recordReadPosition + wanted) % m_recordBufferLength);
    } else if (!m_description.recordLock) {
        result = TONAL_ERR_FORMAT;
    }
    // Whatever the device could not hand out reads as silence.
    if (done < wanted)
        memset(out + done / valueBytes, 0, (size_t)(wanted - done) / valueBytes * sizeof(float));
    return result;
}

int Output::capturePoll() {
    Sample* sound = m_recordSound;
    if (!m_recording || !sound || !m_description.recordGetPosition || !m_recordBufferLength)
        return TONAL_OK;
    unsigned int position = 0;
    int result = m_description.recordGetPosition(&m_state, &position);
    if (result != TONAL_OK)
        return result;
    unsigned int frameBytes = 0;
    if ((result = frameBytesOf(m_recordFormat, sound->m_channels, &frameBytes)) != TONAL_OK)
        return result;
    // The device reports its position in frames, while the read position is kept in bytes.
    const uint64_t written = (uint64_t)position * frameBytes;
    // A negative distance means the device has wrapped. In a 4096-byte ring with 4-byte frames,
    // position 50 is byte 200; with the read position at 3800 that gives -3600, corrected to 496
    // bytes or 124 samples. Equal positions count as nothing captured.
    int64_t available = (int64_t)written - (int64_t)m_recordReadPosition;
    if (available < 0)
        available += m_recordBufferLength;
    // A position outside the ring can give an impossible distance, which is treated as no new
    // data.
    if (available < 0 || available > (int64_t)m_recordBufferLength)
        available = 0;
    unsigned int samples = (unsigned int)(available / frameBytes);
    if (m_recordResample && m_recordResampler) {
        // The resampler reads up to two blocks ahead of what it has played.
        const unsigned int block = m_recordResampler->m_blockLength;
        // With blocks of 512, 1400 samples make 2 blocks and wait for a later poll, while 2000
        // make 3 and 1024 samples are passed on. What is left stays in the ring, as the read
        // position only moves in captureRead.
        const unsigned int blocks = block ? samples / block : 0;
        if (blocks < 3)
            return TONAL_OK;
        samples = (blocks - 1) * block;
    }
    return samples ? captureProcess(samples) : TONAL_OK;
}

int Output::captureProcess(unsigned int samples) {
    Sample* sound = m_recordSound;
    if (!m_recording || !sound || m_recordRate <= 0 || !m_recordFloatBuffer)
        return TONAL_OK;
    const int channels = sound->m_channels;
    // Converts captured samples into samples of the sound, rounding down: 1024 captured at 48000
    // for a 44100 sound give 940. At equal rates the count is unchanged.
    uint64_t total = (uint64_t)samples * (uint64_t)(unsigned int)sound->m_defaultFrequency / (unsigned int)m_recordRate;
    int result = TONAL_OK;
    while (total && m_recording && result == TONAL_OK) {
        unsigned int piece = total < m_recordFloatLength ? (unsigned int)total : m_recordFloatLength;
        // Wrapping first keeps `room` above zero, so the subtraction cannot underflow and each
        // pass makes progress.
        if (m_recordWritePosition >= sound->m_length)
            m_recordWritePosition = 0;
        const unsigned int room = sound->m_length - m_recordWritePosition;
        // A piece never crosses the end of the sound. With length 1000, position 900 and 256
        // samples to write, this pass writes 100; when looping, the other 156 go to the start in
        // the next pass.
        if (piece > room)
            piece = room;

        if (m_recordResample && m_recordResampler) {
            unsigned int got = 0;
            // The resampler may return fewer samples than asked, so it is read until the piece is
            // full, fails or yields nothing. It may also answer with a buffer of its own, which is
            // then copied into place.
            while (got < piece) {
                float* dest = m_recordFloatBuffer + (size_t)got * channels;
                float* produced = nullptr;
                int producedChannels = 0;
                unsigned int n = piece - got;
                result = m_recordResampler->read(dest, &produced, &n, channels, &producedChannels, 0);
                if (result != TONAL_OK || !n)
                    break;
                if (produced && produced != dest)
                    memmove(dest, produced, (size_t)n * channels * sizeof(float));
                got += n;
            }
            // Samples the resampler did not deliver are written as silence, so old buffer contents
            // never reach the sound.
            if (got < piece)
                memset(m_recordFloatBuffer + (size_t)got * channels, 0,
                       (size_t)(piece - got) * channels * sizeof(float));
        } else {
            result = captureRead(m_recordFloatBuffer, piece);
        }
        if (result != TONAL_OK)
            break;

        unsigned int offset = 0, bytes = 0;
        SystemI::samplesToBytes(m_recordWritePosition, channels, sound->m_format, &offset);
        SystemI::samplesToBytes(piece, channels, sound->m_format, &bytes);
        void* p[2] = {nullptr, nullptr};
        unsigned int n[2] = {0, 0};
        if ((result = sound->lock(offset, bytes, &p[0], &p[1], &n[0], &n[1])) != TONAL_OK)
            break;
        const unsigned int valueBytes = valueBytesOf(sound->m_format);
        unsigned int done = 0;
        for (int k = 0; k < 2; ++k) {
            if (!p[k] || !valueBytes)
                continue;
            // The lock may split the range in two; `done` counts values, channels included, so the
            // second part continues in the float buffer where the first ended.
            const unsigned int values = n[k] / valueBytes;
            convertSamples(p[k], m_recordFloatBuffer + done, sound->m_format, TONAL_SOUND_FORMAT_PCMFLOAT, values, 1, 1,
                           1.0f);
            done += values;
        }
        result = sound->unlock(p[0], p[1], n[0], n[1]);

        m_recordWritePosition += piece;
        total -= piece;
        // Without loop, clearing m_recording also ends the while loop, and whatever remains of
        // `total` is dropped.
        if (m_recordWritePosition >= sound->m_length) {
            if (m_recordLoop)
                m_recordWritePosition = 0;
            else
                m_recording = false;
        }
    }
    return result;
}

} // namespace Tonal
