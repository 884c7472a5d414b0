// tonal_dsp_connection: the levels of a DSP connection and the plain mix
// through them (see DSPConnectionI in tonal_dspi.h).
//
// A level setLevels[s][c] is the gain from input channel c to output speaker
// s; currentLevels glide to volume x setLevels over 64 samples after every
// change. The mix here is the general matrix sum; the common layouts' fast
// paths come with the kernels.
#include "External/Src/Tonal/src/tonal_dspi.h"

#include <math.h>
#include <string.h>

namespace Tonal {

void DSPConnectionI::construct() {
    m_inputNode.initNode();
    m_outputNode.initNode();
    m_poolNode = nullptr;
    m_maxOutputLevels = 0;
    m_maxInputLevels = 0;
    for (int i = 0; i < TONAL_DSP_MAX_LEVELS; ++i)
        m_levels[i] = m_levelCurrent[i] = m_levelDelta[i] = nullptr;
    m_inputUnit = nullptr;
    m_outputUnit = nullptr;
    m_rampCount = 0;
    m_levelsSet = 0;
    m_volume = 1.0f;
}

int DSPConnectionI::initLevels(float** cursor, int height, int width) {
    if (!cursor || !*cursor || height < 0 || height > TONAL_DSP_MAX_LEVELS || width < 0)
        return TONAL_ERR_INVALID_PARAM;
    if (width < height)
        width = height;
    m_maxOutputLevels = (short)height;
    m_maxInputLevels = (short)width;
    for (int s = 0; s < TONAL_DSP_MAX_LEVELS; ++s) {
        if (s < height) {
            m_levels[s] = *cursor;
            m_levelCurrent[s] = *cursor + width;
            m_levelDelta[s] = *cursor + 2 * width;
            *cursor += 3 * width;
        } else {
            m_levels[s] = m_levelCurrent[s] = m_levelDelta[s] = nullptr;
        }
    }
    return TONAL_OK;
}

int DSPConnectionI::resetLevels() {
    for (int s = 0; s < m_maxOutputLevels; ++s) {
        memset(m_levels[s], 0, m_maxInputLevels * sizeof(float));
        memset(m_levelCurrent[s], 0, m_maxInputLevels * sizeof(float));
        memset(m_levelDelta[s], 0, m_maxInputLevels * sizeof(float));
    }
    m_volume = 1.0f;
    m_levelsSet = 0;
    m_rampCount = 0;
    return TONAL_OK;
}

int DSPConnectionI::setIdentityLevels() {
    for (int s = 0; s < m_maxOutputLevels; ++s)
        for (int c = 0; c < m_maxInputLevels; ++c) {
            m_levels[s][c] = m_levelCurrent[s][c] = s == c ? 1.0f : 0.0f;
            m_levelDelta[s][c] = 0.0f;
        }
    m_rampCount = 0;
    m_volume = 1.0f;
    return TONAL_OK;
}

void DSPConnectionI::startRamp() {
    float sum = 0.0f;
    for (int s = 0; s < m_maxOutputLevels; ++s)
        for (int c = 0; c < m_maxInputLevels; ++c) {
            m_levelDelta[s][c] = (m_volume * m_levels[s][c] - m_levelCurrent[s][c]) * 0.015625f;
            sum += fabsf(m_levelDelta[s][c]);
        }
    if (sum >= 0.000001f)
        m_rampCount = TONAL_DSP_RAMP;
}

int DSPConnectionI::setDefaultLevels(float pan, int rows, int columns, int speakerMode) {
    if (pan < -1.0f)
        pan = -1.0f;
    if (pan > 1.0f)
        pan = 1.0f;
    if (rows > m_maxOutputLevels)
        rows = m_maxOutputLevels;
    if (columns > m_maxInputLevels)
        columns = m_maxInputLevels;
    for (int s = 0; s < m_maxOutputLevels; ++s)
        memset(m_levels[s], 0, m_maxInputLevels * sizeof(float));

    const float b = (pan + 1.0f) * 0.5f;
    float l = 1.0f, r = 1.0f;
    if (b > 0.5f)
        l = 2.0f * (1.0f - b);
    else
        r = 2.0f * b;
    auto identity = [&] {
        for (int i = 0; i < rows && i < columns; ++i)
            m_levels[i][i] = 1.0f;
    };
    auto set = [&](int row, int column, float value) {
        if (row < rows && column < columns)
            m_levels[row][column] = value;
    };
    auto downmix = [&] {
        switch (columns) {
            case 1:
                break;
            case 2:
                set(0, 0, l);
                set(1, 1, r);
                break;
            case 4: {
                const float rowL[4] = {l, 0, 0.707f * l, -0.707f * l};
                const float rowR[4] = {0, r, 0.707f * r, -0.707f * r};
                for (int c = 0; c < 4; ++c)
                    set(0, c, rowL[c]), set(1, c, rowR[c]);
                break;
            }
            case 6:
            case 8: {
                const float rowL[8] = {l, 0, 0.707f * l, 0, -0.872f * l, -0.49f * l, l, 0};
                const float rowR[8] = {0, r, 0.707f * r, 0, 0.49f * r, 0.872f * r, 0, r};
                for (int c = 0; c < columns; ++c)
                    set(0, c, rowL[c]), set(1, c, rowR[c]);
                break;
            }
            default:
                identity();
        }
    };

    if (speakerMode == 0) {
        identity();
    } else if (speakerMode == 1) {
        for (int c = 0; c < columns; ++c)
            set(0, c, 1.0f);
    } else if (speakerMode >= 2 && speakerMode <= 7) {
        if (columns == 1) {
            set(0, 0, sqrtf(1.0f - b));
            set(1, 0, sqrtf(b));
        } else if (columns == 2 || (speakerMode == 2 && (columns == 4 || columns == 6 || columns == 8))) {
            downmix();
        } else {
            identity();
        }
    } else if (speakerMode == TONAL_SPEAKERMODE_RAW_PAN) {
        if (columns == 1) {
            set(0, 0, 1.0f - b);
            set(1, 0, b);
        } else {
            downmix();
        }
    }
    m_levelsSet = 1;
    startRamp();
    return TONAL_OK;
}

int DSPConnectionI::copyLevels(const DSPConnectionI* from) {
    if (!from)
        return TONAL_ERR_INVALID_PARAM;
    m_volume = from->m_volume;
    for (int s = 0; s < m_maxOutputLevels; ++s)
        for (int c = 0; c < m_maxInputLevels; ++c) {
            const bool inside = s < from->m_maxOutputLevels && c < from->m_maxInputLevels;
            m_levels[s][c] = inside ? from->m_levels[s][c] : 0.0f;
            m_levelCurrent[s][c] = inside ? from->m_levelCurrent[s][c] : 0.0f;
            m_levelDelta[s][c] = inside ? from->m_levelDelta[s][c] : 0.0f;
        }
    m_rampCount = from->m_rampCount;
    m_levelsSet = from->m_levelsSet;
    return TONAL_OK;
}

int DSPConnectionI::isIdentity(int rows, int columns) const {
    if (m_volume != 1.0f || rows != columns || rows > m_maxOutputLevels || columns > m_maxInputLevels)
        return TONAL_ERR_NOT_IDENTITY;
    for (int s = 0; s < rows; ++s)
        for (int c = 0; c < columns; ++c)
            if (m_levels[s][c] != (s == c ? 1.0f : 0.0f))
                return TONAL_ERR_NOT_IDENTITY;
    return TONAL_OK;
}

int DSPConnectionI::mix(float* dest, const float* source, int dc, int sc, unsigned int length) {
    if (!source || !dest)
        return TONAL_OK;
    // Channels beyond the matrix have no gains.
    const int rows = dc < m_maxOutputLevels ? dc : m_maxOutputLevels;
    const int columns = sc < m_maxInputLevels ? sc : m_maxInputLevels;
    while (m_rampCount > 0 && length > 0) {
        unsigned int m = length < (unsigned int)m_rampCount ? length : (unsigned int)m_rampCount;
        for (unsigned int f = 0; f < m; ++f) {
            for (int j = 0; j < rows; ++j) {
                float sum = 0.0f;
                for (int c = 0; c < columns; ++c) {
                    sum += source[c] * m_levelCurrent[j][c];
                    m_levelCurrent[j][c] += m_levelDelta[j][c];
                }
                dest[j] += sum;
            }
            dest += dc;
            source += sc;
        }
        m_rampCount = (short)(m_rampCount - m);
        length -= m;
        if (m_rampCount == 0)
            for (int s = 0; s < m_maxOutputLevels; ++s)
                for (int c = 0; c < m_maxInputLevels; ++c)
                    m_levelCurrent[s][c] = m_volume * m_levels[s][c];
    }
    if (!length || m_volume == 0.0f)
        return TONAL_OK;
    for (unsigned int f = 0; f < length; ++f) {
        for (int j = 0; j < rows; ++j) {
            float sum = 0.0f;
            for (int c = 0; c < columns; ++c)
                sum += source[c] * m_levelCurrent[j][c];
            dest[j] += sum;
        }
        dest += dc;
        source += sc;
    }
    return TONAL_OK;
}

} // namespace Tonal
