// tonal_dsp_filter: the read that mixes a unit's inputs, and the history ring
// (see tonal_dsp_filter.h).
//
// Buffers: a unit accumulates its inputs in its mixBuffer (its own buffer, or
// the level buffer one below its depth, shared by every unit of that depth)
// or, without one, in the work buffer its reader gave. Inputs are read into the
// system's temporary buffer that the reader did not hand down; the index flips
// at every depth, so a result is never overwritten while it is live.
#include "External/Src/Tonal/src/tonal_dsp_filter.h"

#include "External/Src/Tonal/src/tonal_memory.h"
#include "External/Src/Tonal/src/tonal_systemi.h"

#include <string.h>

namespace Tonal {

namespace {

void clearFloats(float* buffer, unsigned int frames, int channels) {
    if (buffer && channels > 0)
        memset(buffer, 0, (size_t)frames * channels * sizeof(float));
}

} // namespace

DSPFilter::DSPFilter() : m_history(nullptr), m_historyPosition(0), m_historyLength(0), m_cachedChannels(0) {}

int DSPFilter::read(float* work, float** result, unsigned int* length, int channels, int* resultChannels,
                    int speakerMode) {
    SystemI* system = m_system;
    if (!system || !result || !length || !resultChannels)
        return TONAL_ERR_INVALID_PARAM;
    if (*length > system->m_dspBlockLength)
        *length = system->m_dspBlockLength;
    const unsigned int frames = *length;
    *result = work;
    *resultChannels = channels;
    setFlag(TONAL_DSP_FLAG_SILENT);

    if (hasFlag(TONAL_DSP_FLAG_PROCESSED)) {
        // Read once already in this pass (the unit has several outputs).
        *result = m_mixBuffer;
        *resultChannels = m_cachedChannels;
        clearFlag(TONAL_DSP_FLAG_SILENT);
        m_lastOutChannels = *resultChannels;
        return TONAL_OK;
    }

    float* acc = work;
    if (m_mixBuffer) {
        acc = m_mixBuffer;
        m_cachedChannels = channels;
    }
    int t = system->m_tempBufferIndex;
    float* temp = system->m_tempBuffer[t];
    if (!m_numInputs)
        clearFloats(acc, frames, channels);

    int code = TONAL_OK;
    int accChannels = channels; // channels the accumulation holds
    int i = 0;
    for (LinkedListNode* n = m_inputHead.next; n != &m_inputHead; n = n->next, ++i) {
        DSPConnectionI* c = (DSPConnectionI*)n->data;
        DSPI* input = c->m_inputUnit;
        bool produced = false;
        const uint32_t f = input->flags();
        if ((f & TONAL_DSP_FLAG_ACTIVE) && !(f & (TONAL_DSP_FLAG_FINISHED | TONAL_DSP_FLAG_DISCONNECTPENDING))) {
            system->m_tempBufferIndex = 1 - t;
            code = input->read(temp, result, length, channels, resultChannels, speakerMode);
            if (code != TONAL_OK)
                break;
            produced = !input->hasFlag(TONAL_DSP_FLAG_SILENT);
        }
        if (produced) {
            clearFlag(TONAL_DSP_FLAG_SILENT);
            const int rc = *resultChannels;
            const bool plainLevels = (!c->m_levelsSet && m_description.category != TONAL_DSP_CATEGORY_SOUNDCARD) ||
                                     c->isIdentity(rc, channels) == TONAL_OK;
            const bool fixedDiffers = m_description.read && m_description.channels && m_description.channels != rc;
            if (m_numInputs <= 1 && c->m_volume == 1.0f && plainLevels && !fixedDiffers) {
                // Pass-through: the input's result serves as this unit's own.
                if (m_numOutputs > 1 && m_description.category != TONAL_DSP_CATEGORY_RESAMPLER && m_mixBuffer) {
                    if (*result)
                        memmove(m_mixBuffer, *result, (size_t)frames * rc * sizeof(float));
                    else
                        clearFloats(m_mixBuffer, frames, rc);
                    *result = m_mixBuffer;
                    m_cachedChannels = rc;
                }
                if (c->m_rampCount) {
                    for (int s = 0; s < c->m_maxOutputLevels; ++s) {
                        memcpy(c->m_levelCurrent[s], c->m_levels[s], c->m_maxInputLevels * sizeof(float));
                        memset(c->m_levelDelta[s], 0, c->m_maxInputLevels * sizeof(float));
                    }
                    c->m_rampCount = 0;
                }
                accChannels = rc;
                input->setFlag(TONAL_DSP_FLAG_PROCESSED);
                break;
            }
            if (!c->m_levelsSet) {
                if (rc == channels && c->m_volume == 1.0f)
                    c->setIdentityLevels();
                else
                    c->setDefaultLevels(0.0f, channels, rc, speakerMode);
                c->m_levelsSet = 1;
            }
            if (*result == acc) {
                // The input answered in our accumulation buffer: move to the other temporary one.
                acc = acc == system->m_tempBuffer[0] ? system->m_tempBuffer[1] : system->m_tempBuffer[0];
                t = acc == system->m_tempBuffer[0] ? 1 : 0;
                temp = system->m_tempBuffer[t];
                if (i > 0)
                    clearFloats(acc, frames, channels);
            }
            if (i == 0)
                clearFloats(acc, frames, channels);
            c->mix(acc, *result, channels, rc, frames);
            *result = acc;
            *resultChannels = channels;
            accChannels = channels;
        } else {
            // Silence. As the first input it sets the shape and clears the accumulation;
            // later ones leave what the others gave.
            if (i == 0) {
                accChannels = input->m_lastOutChannels > 0 ? input->m_lastOutChannels : channels;
                clearFloats(acc, frames, accChannels > channels ? accChannels : channels);
            }
            *result = acc;
            *resultChannels = accChannels;
        }
        input->setFlag(TONAL_DSP_FLAG_PROCESSED);
    }
    if (code != TONAL_OK && i == 0) {
        // The first input failed: nothing was accumulated.
        clearFloats(acc, frames, channels);
        *result = acc;
        *resultChannels = channels;
    } else if (code != TONAL_OK) {
        *result = acc;
        *resultChannels = accChannels;
    }

    if (m_description.read && !hasFlag(TONAL_DSP_FLAG_BYPASS)) {
        const int inChannels = *resultChannels;
        float* out = work;
        if (*result == out) {
            // The input's data lies in our work buffer (a generator, or a chain
            // of pass-throughs): the callback writes to the free temporary one.
            out = temp;
        }
        // Without inputs the unit hears silence: the buffer it reads from still
        // holds whatever its reader left there (an effect with a fixed channel
        // count, such as a reverb whose last send went away, would otherwise take
        // that for input and ring with it).
        if (!m_numInputs)
            clearFloats(*result, frames, inChannels);
        if (m_description.channels) {
            *resultChannels = m_description.channels;
            clearFloats(out, frames, *resultChannels);
        }
        m_state.instance = this;
        m_description.read(&m_state, *result, out, frames, inChannels, *resultChannels);
        *result = out;
        clearFlag(TONAL_DSP_FLAG_SILENT);
    }

    if (m_ownBufferMemory && *result != m_mixBuffer) {
        // A unit with several readers keeps its result in its own buffer, so a
        // later reader in this pass gets the same data.
        if (*result)
            memmove(m_mixBuffer, *result, (size_t)frames * *resultChannels * sizeof(float));
        else
            clearFloats(m_mixBuffer, frames, *resultChannels);
        *result = m_mixBuffer;
    }
    if (*result && *result == m_mixBuffer)
        m_cachedChannels = *resultChannels;

    if (m_history && frames > 0 && *result) {
        const int rc = *resultChannels;
        unsigned int done = 0;
        while (done < frames) {
            unsigned int n = m_historyLength - m_historyPosition;
            if (n > frames - done)
                n = frames - done;
            memcpy(m_history + (size_t)m_historyPosition * rc, *result + (size_t)done * rc,
                   (size_t)n * rc * sizeof(float));
            done += n;
            m_historyPosition += n;
            if (m_historyPosition >= m_historyLength)
                m_historyPosition = 0;
        }
    }
    m_lastOutChannels = *resultChannels;
    return code;
}

int DSPFilter::startHistory(unsigned int length) {
    if (!m_system)
        return TONAL_ERR_UNINITIALIZED;
    if (!length)
        return TONAL_ERR_INVALID_PARAM;
    m_system->m_dspLock.enter();
    int result = TONAL_OK;
    if (!m_history || length != m_historyLength) {
        if (m_history)
            TONAL_Memory_Free(m_history);
        m_historyPosition = 0;
        m_historyLength = length;
        int channels = m_system->m_outputChannels > m_system->m_maxInputChannels ? m_system->m_outputChannels
                                                                                 : m_system->m_maxInputChannels;
        m_history = (float*)TONAL_Memory_Calloc(length * (unsigned int)channels * sizeof(float));
        if (!m_history) {
            m_historyLength = 0;
            result = TONAL_ERR_MEMORY;
        }
    }
    m_system->m_dspLock.leave();
    return result;
}

int DSPFilter::getHistory(float** buffer, unsigned int* position, unsigned int* length) {
    if (buffer)
        *buffer = m_history;
    if (position)
        *position = m_historyPosition;
    if (length)
        *length = m_historyLength;
    return TONAL_OK;
}

int DSPFilter::release(bool freeMemory) {
    if (m_history) {
        if (m_system)
            m_system->m_dspLock.enter();
        TONAL_Memory_Free(m_history);
        m_history = nullptr;
        m_historyLength = 0;
        m_historyPosition = 0;
        if (m_system)
            m_system->m_dspLock.leave();
    }
    return releaseCommon(freeMemory);
}

} // namespace Tonal
