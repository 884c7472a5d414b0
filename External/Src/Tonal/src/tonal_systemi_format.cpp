// tonal_systemi_format: the software format of the system object and the
// arithmetic between samples and bytes of every sample format.
//
// The outputs and the mixing step read the format only through these calls, so
// what the system's initialisation later decides reaches them unchanged.
// Block-coded formats (6 to 10) have no bits per sample; their byte sizes come
// from their block sizes. Numbers above 10 are refused with 25.
#include "External/Src/Tonal/src/tonal_systemi.h"

namespace Tonal {

// Each out pointer may be null and is then skipped, so a caller asks for just the values it wants.
int SystemI::getSoftwareFormat(int* rate, int* format, int* outputChannels, int* maxInputChannels, int* resampleMethod,
                               int* bits) const {
    if (rate)
        *rate = m_outputRate;
    if (format)
        *format = m_outputFormat;
    if (outputChannels)
        *outputChannels = m_outputChannels;
    if (maxInputChannels)
        *maxInputChannels = m_maxInputChannels;
    if (resampleMethod)
        *resampleMethod = m_resampleMethod;
    // Zeroed first because bitsOfFormat leaves its output alone when it refuses a number; an
    // out-of-range format thus reads as 0 bits while this call still returns TONAL_OK.
    if (bits) {
        *bits = 0;
        bitsOfFormat(m_outputFormat, bits);
    }
    return TONAL_OK;
}

int SystemI::getDSPBufferSize(unsigned int* length, int* count) const {
    if (length)
        *length = m_dspBlockLength;
    if (count)
        *count = m_dspBufferCount;
    return TONAL_OK;
}

int SystemI::bitsOfFormat(int format, int* bits) {
    // Format 0 and the formats from 6 up give 0 with TONAL_OK, so a caller that divides by the
    // result must keep to 1 to 5, as bytesToSamples does.
    static const int s_bits[11] = {0, 8, 16, 24, 32, 32, 0, 0, 0, 0, 0};
    if (!bits)
        return TONAL_ERR_INVALID_PARAM;
    if (format < 0 || format > 10)
        return TONAL_ERR_FORMAT;
    *bits = s_bits[format];
    return TONAL_OK;
}

int SystemI::samplesToBytes(unsigned int samples, int channels, int format, unsigned int* bytes) {
    if (!bytes)
        return TONAL_ERR_INVALID_PARAM;
    // A channel count of zero or less counts as none and gives 0 bytes; bytesToSamples refuses it
    // instead, since it divides by the count.
    const uint64_t c = (uint64_t)(channels > 0 ? channels : 0);
    uint64_t value;
    switch (format) {
        case 0:
            value = 0;
            break;
        case 1:
        case 2:
        case 3:
        case 4:
        case 5: {
            int bits = 0;
            bitsOfFormat(format, &bits);
            // Widened to 64 bits so the product cannot wrap before the division: 100 samples of
            // format 2 on 2 channels give 100 * 16 / 8 * 2 = 400 bytes.
            value = (uint64_t)samples * (unsigned int)bits / 8 * c;
            break;
        }
        case 6:
            // Rounds up to whole blocks of 14 samples in 8 bytes: 15 samples on one channel need
            // 28 / 14 = 2 blocks, 16 bytes.
            value = ((uint64_t)samples + 13) / 14 * 8 * c;
            break;
        case 7:
            // Same rounding with 64 samples in 36 bytes: 65 samples take 2 blocks, 72 bytes.
            value = ((uint64_t)samples + 63) / 64 * 36 * c;
            break;
        case 8:
            value = ((uint64_t)samples + 27) / 28 * 16 * c;
            break;
        case 9:
        case 10:
            // The count passes through unchanged and the channel count plays no part, in both
            // directions.
            value = samples;
            break;
        default:
            return TONAL_ERR_FORMAT;
    }
    *bytes = (unsigned int)value;
    return TONAL_OK;
}

int SystemI::bytesToSamples(unsigned int bytes, int channels, int format, unsigned int* samples) {
    if (!samples)
        return TONAL_ERR_INVALID_PARAM;
    if (channels <= 0)
        return TONAL_ERR_INVALID_PARAM;
    uint64_t value;
    switch (format) {
        case 0:
            value = 0;
            break;
        case 1:
        case 2:
        case 3:
        case 4:
        case 5: {
            int bits = 0;
            bitsOfFormat(format, &bits);
            // The inverse of the sum in samplesToBytes: 400 bytes of format 2 on 2 channels give
            // 400 * 8 / 16 / 2 = 100 samples.
            value = (uint64_t)bytes * 8 / (unsigned int)bits / (unsigned int)channels;
            break;
        }
        case 6:
            // Multiplies before dividing, so a partial block counts in proportion. A round trip
            // may grow: 15 samples become 16 bytes, and 16 bytes become 28 samples, the full two
            // blocks.
            value = (uint64_t)bytes * 14 / 8 / (unsigned int)channels;
            break;
        case 7:
            value = (uint64_t)bytes * 64 / 36 / (unsigned int)channels;
            break;
        case 8:
            value = (uint64_t)bytes * 28 / 16 / (unsigned int)channels;
            break;
        case 9:
        case 10:
            value = bytes;
            break;
        default:
            return TONAL_ERR_FORMAT;
    }
    *samples = (unsigned int)value;
    return TONAL_OK;
}

} // namespace Tonal
