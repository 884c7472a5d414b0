// tonal_channel_pan: positional panning of 3-D voices.
//
// The voice's direction from the listener picks the two positioned speakers
// around it and shares a constant power between them; each input channel of a
// voice with a spread is turned by its own offset first. The result is
// blended with the voice's 2-D levels by its 3-D pan level and handed to the
// voice as a speaker mix (mono) or as one row of levels per speaker. Bad
// listener axes leave the levels as they were.
#include "External/Src/Tonal/src/tonal_channel_software.h"

#include "External/Src/Tonal/src/tonal_channeli.h"
#include "External/Src/Tonal/src/tonal_speakermatrix.h"
#include "External/Src/Tonal/src/tonal_systemi.h"

#include <math.h>
#include <string.h>

namespace Tonal {

namespace {

// Places a 3-D voice among the speakers by calling back into the voice's own setters.
// realChannelPan3D works out a direction for each input channel, fills a table of speaker rows and
// input columns, blends in the 2-D levels and sends the result; the helpers before it hold the
// per-mode and per-layout tables. It sets the frequency first, then the levels, and the volume
// last. It keeps no state of its own: it reads the owner and the system, and the one field it
// writes directly is the voice's m_last3DAngle, which the software voice's setVolume uses.
constexpr uint32_t kSpeakerMapMono = 0x10000000;

// Positioned speakers (LFE aside) of each speaker mode.
int positionedSpeakers(int mode) {
    // The count divides the power of a source that has no direction: 1.4142135 / count gives 0.707
    // per speaker for two and 0.354 for four. The caller tests for the 0 of an unlisted mode
    // before it divides.
    switch (mode) {
        case 2:
            return 2;
        case 3:
            return 4;
        case 4:
        case 5:
        case 7:
            return 5;
        case 6:
            return 7;
        default:
            return 0;
    }
}

// The speakers a voice gets levels for in each mode (mode 7 carries a full
// 5.1 bed that is folded into the front pair).
int outputSpeakers(int mode, int* speakers) {
    // Each row lists speaker indices in the order FL, FR, C, LFE, BL, BR, SL, SR and ends with -1.
    // The longest has eight entries, so nine columns leave room for its terminator.
    static const int8_t s_lists[8][9] = {
        {-1},
        {0, -1},
        {0, 1, -1},
        {0, 1, 4, 5, -1},
        {0, 1, 2, 4, 5, -1},
        {0, 1, 2, 3, 4, 5, -1},
        {0, 1, 2, 3, 4, 5, 6, 7, -1},
        {0, 1, 2, 3, 4, 5, -1},
    };
    // Keeps the mode inside the table. The caller's array needs room for eight entries.
    if (mode < 1 || mode > 7)
        return 0;
    int n = 0;
    for (; s_lists[mode][n] >= 0; ++n)
        speakers[n] = s_lists[mode][n];
    return n;
}

// Spread factors of each input channel, by channel count.
float spreadFactor(int n, int i) {
    // A factor of -1 or 1 turns a channel by half the spread to either side, and 0 leaves it on
    // the source's direction.
    static const float s_four[4] = {-1.0f, 1.0f, 0.0f, 0.0f};
    static const float s_six[6] = {-0.5f, 0.5f, 0.0f, 0.0f, -1.0f, 1.0f};
    static const float s_eight[8] = {-0.333f, 0.333f, 0.0f, 0.0f, -1.0f, 1.0f, -0.667f, 0.667f};
    if (n == 4)
        return s_four[i];
    if (n == 6)
        return s_six[i];
    if (n == 8)
        return s_eight[i];
    // Other counts are spaced evenly from -1 to 1, so three channels get -1, 0 and 1. A count of 1
    // would divide by zero; the caller asks only when there is more than one channel.
    return 2.0f * (float)i / (float)(n - 1) - 1.0f;
}

} // namespace

int realChannelPan3D(RealChannel* voice) {
    if (!voice || !voice->m_owner || !voice->m_system || !(voice->m_mode & TONAL_MODE_3D))
        return TONAL_OK;
    ChannelI* o = voice->m_owner;
    SystemI* sys = voice->m_system;
    // A voice with neither sound nor unit reports 0 channels and is panned as mono. The upper
    // limit keeps the fixed arrays below within bounds.
    int n = voice->sourceChannels();
    if (n < 1)
        n = 1;
    if (n > TONAL_MATRIX_MAX_COLUMNS)
        n = TONAL_MATRIX_MAX_COLUMNS;

    // A zero pair means "no direction". It stays that way unless there is exactly one listener,
    // and such a channel is shared evenly among the speakers further down.
    float xs[TONAL_MATRIX_MAX_COLUMNS] = {}, ys[TONAL_MATRIX_MAX_COLUMNS] = {};
    bool turned[TONAL_MATRIX_MAX_COLUMNS] = {};
    int direction = 0;
    if (sys->m_numListeners == 1) {
        const SystemI::Listener& L = sys->m_listener[0];
        float rel[3], right[3], forward[3];
        // A head-relative position is already in the listener's space, so fixed axes replace the
        // listener's: right along x, forward along z.
        if (voice->m_mode & TONAL_MODE_3D_HEADRELATIVE) {
            memcpy(rel, o->m_position3D, sizeof(rel));
            const float r[3] = {1.0f, 0.0f, 0.0f}, f[3] = {0.0f, 0.0f, 1.0f};
            memcpy(right, r, sizeof(right));
            memcpy(forward, f, sizeof(forward));
        } else {
            for (int k = 0; k < 3; ++k)
                rel[k] = o->m_position3D[k] - L.position[k];
            memcpy(right, L.right, sizeof(right));
            memcpy(forward, L.forward, sizeof(forward));
        }
        // With z negated in both vectors, their product in y is unchanged; what changes is the
        // sign of the z share in x.
        if (sys->m_initFlags & TONAL_INIT_3D_RIGHTHANDED) {
            forward[2] = -forward[2];
            rel[2] = -rel[2];
        }
        // A source exactly at the listener has length 0 and is left undivided, so x and y are both
        // 0 and it counts as having no direction.
        const float length = sqrtf(rel[0] * rel[0] + rel[1] * rel[1] + rel[2] * rel[2]);
        if (length > 0.0f)
            for (int k = 0; k < 3; ++k)
                rel[k] /= length;
        const float x = rel[0] * right[0] + rel[1] * right[1] + rel[2] * right[2];
        const float y = rel[0] * forward[0] + rel[1] * forward[1] + rel[2] * forward[2];
        // Unit vectors give products between -1 and 1, and the extra 0.01 allows for rounding.
        // Returning here comes before any setter is called, so the voice's pitch, levels and
        // volume all stay as they were.
        if (x < -1.01f || x > 1.01f || y < -1.01f || y > 1.01f)
            return TONAL_ERR_INVALID_VECTOR;
        direction = SystemI::speakerAngle(x, y);
        // The tolerance above lets y reach 1.01, and acosf gives no number outside -1 to 1.
        const float yc = y < -1.0f ? -1.0f : (y > 1.0f ? 1.0f : y);
        // Radians to degrees: y = 1 (straight ahead) gives 0, y = 0 gives 90. It must be stored
        // before the final setVolume, which derives the low-pass cut-off from it.
        voice->m_last3DAngle = acosf(yc) * 57.295776f;
        for (int i = 0; i < n; ++i) {
            if (o->m_spread != 0.0f && n > 1) {
                // Degrees to radians, halved and negated. With a spread of 90, a stereo pair gets
                // offsets of +45 and -45 degrees; for a source straight ahead (0, 1) the first
                // channel turns to (-0.707, 0.707), which is front left.
                const float offset = spreadFactor(n, i) * o->m_spread * 0.017453292f * -0.5f;
                const float c = cosf(offset), s = sinf(offset);
                xs[i] = c * x - s * y;
                ys[i] = c * y + s * x;
                turned[i] = true;
            } else {
                xs[i] = x;
                ys[i] = y;
            }
        }
    }

    // Done before the mode check, so modes 0 and 1 still get the new pitch although they get no
    // levels or volume here.
    voice->setFrequency(o->m_frequency);
    const int mode = sys->m_speakerMode;
    if (mode == 0 || mode == 1)
        return TONAL_OK;

    // Levels by speaker (rows) and input channel (columns).
    float lv[TONAL_SPEAKERS][TONAL_MATRIX_MAX_COLUMNS] = {};
    // 1 means fully positional, 0 means only the owner's 2-D levels.
    const float J = o->m_panLevel3D;
    const int P = positionedSpeakers(mode);
    int count = 0;
    // The list ends at the first null entry or after eight. The pair search below relies on its
    // angles rising.
    while (count < 8 && sys->m_speakerList[count])
        ++count;
    const bool lfeEnabled = sys->m_speakers[TONAL_SPEAKER_LFE].active;
    if (J > 0.0f) {
        for (int i = 0; i < n; ++i) {
            if (xs[i] == 0.0f && ys[i] == 0.0f) {
                for (int k = 0; k < count; ++k)
                    lv[sys->m_speakerList[k]->speaker][i] = P ? 1.4142135f / (float)P : 0.0f;
            } else if (count == 1) {
                lv[sys->m_speakerList[0]->speaker][i] = 1.0f;
            } else if (count > 1) {
                // Channels without a spread share the direction already computed; a turned channel
                // needs its own angle.
                const int angle = turned[i] ? SystemI::speakerAngle(xs[i], ys[i]) : direction;
                for (int k = 0; k < count; ++k) {
                    const int a1 = sys->m_speakerList[k]->angle;
                    // The last speaker pairs with the first one a full turn later. With speakers
                    // at 30, 110, 250 and 330, a source at 10 fits no pair until it is tried as
                    // 370 in the pair 330 to 390.
                    const int a2 =
                        k + 1 < count ? sys->m_speakerList[k + 1]->angle : sys->m_speakerList[0]->angle + 360;
                    int at = angle;
                    if (!(at >= a1 && at < a2))
                        at = angle + 360;
                    // The range excludes its upper end, so a source exactly on a speaker belongs
                    // to one pair only, and an empty range never reaches the division.
                    if (!(at >= a1 && at < a2) || a2 == a1)
                        continue;
                    // For 370 between 330 and 390, t is 0.667, so the gains are 0.577 and 0.816.
                    // Their squares add up to 1, which keeps the power constant as a source moves.
                    const float t = (float)(at - a1) / (float)(a2 - a1);
                    lv[sys->m_speakerList[k]->speaker][i] = sqrtf(1.0f - t);
                    lv[sys->m_speakerList[(k + 1) % count]->speaker][i] = sqrtf(t);
                    break;
                }
            }
            // The LFE has no direction, so it takes the owner's level for every input channel, or
            // 0 when that speaker is inactive.
            lv[TONAL_SPEAKER_LFE][i] = lfeEnabled ? o->m_lfeLevel : 0.0f;
        }
    }

    const int stride = sys->m_maxInputChannels;
    if (n < 2) {
        if (J < 1.0f) {
            float d[TONAL_SPEAKERS] = {};
            if (o->m_mode2D == 0) {
                // A constant-power pan for mono: pan 0 gives b = 0.5 and 0.707 on each side.
                const float b = (o->m_pan + 1.0f) * 0.5f;
                d[TONAL_SPEAKER_FL] = sqrtf(1.0f - b);
                d[TONAL_SPEAKER_FR] = sqrtf(b);
            } else if (o->m_mode2D == 1) {
                memcpy(d, o->m_speakerMix, sizeof(d));
            } else if (o->m_speakerLevels) {
                for (int s = 0; s < TONAL_SPEAKERS; ++s)
                    d[s] = o->m_speakerLevels[s * stride];
            }
            for (int s = 0; s < TONAL_SPEAKERS; ++s)
                lv[s][0] = J * lv[s][0] + (1.0f - J) * d[s];
        }
        float gains[TONAL_SPEAKERS];
        for (int s = 0; s < TONAL_SPEAKERS; ++s)
            gains[s] = lv[s][0];
        // Replaces whatever the blend left in this slot, so the LFE level does not depend on the
        // pan level.
        gains[TONAL_SPEAKER_LFE] = o->m_lfeLevel;
        int result = voice->setSpeakerMix(gains);
        if (result != TONAL_OK)
            return result;
    } else {
        if (J < 1.0f) {
            // The owner's matrix is blended cell by cell. Its rows are `stride` wide, so a column
            // at or beyond that counts as 0 instead of reading into the next row.
            if (o->m_mode2D == 2) {
                for (int s = 0; s < TONAL_SPEAKERS; ++s)
                    if (s != TONAL_SPEAKER_LFE)
                        for (int i = 0; i < n; ++i)
                            lv[s][i] = J * lv[s][i] + (1.0f - J) * (o->m_speakerLevels && i < stride
                                                                        ? o->m_speakerLevels[s * stride + i]
                                                                        : 0.0f);
            } else {
                float g[TONAL_SPEAKERS] = {};
                if (o->m_mode2D == 0) {
                    const float b = (o->m_pan + 1.0f) * 0.5f;
                    // Several channels use a balance, not a power pan: the centre leaves both
                    // sides at 1, and pan 0.5 gives b = 0.75, so left falls to 0.5 while right
                    // stays at 1.
                    const float l = b > 0.5f ? 2.0f * (1.0f - b) : 1.0f;
                    const float r = b > 0.5f ? 1.0f : 2.0f * b;
                    const SoundI* sound =
                        voice->m_sound && voice->m_sound->m_parent ? voice->m_sound->m_parent : voice->m_sound;
                    if (n == 2 && !(sound && (sound->m_channelMask & kSpeakerMapMono))) {
                        g[TONAL_SPEAKER_FL] = l;
                        g[TONAL_SPEAKER_FR] = r;
                    } else {
                        const float all[8] = {l, r, 1.0f, 1.0f, l, r, l, r};
                        memcpy(g, all, sizeof(g));
                    }
                } else {
                    memcpy(g, o->m_speakerMix, sizeof(g));
                }
                float matrix[TONAL_SPEAKERS * TONAL_MATRIX_MAX_COLUMNS] = {};
                int columns = 0;
                speakerLevelMatrix(g, mode, n, TONAL_MATRIX_KIND_TABLE, matrix, &columns);
                int rows[TONAL_SPEAKERS];
                // The matrix holds only the rows this mode has, packed together; `rows` maps each
                // back to its speaker index before the blend.
                const int rowCount = speakerModeRows(mode, rows);
                float twoD[TONAL_SPEAKERS][TONAL_MATRIX_MAX_COLUMNS] = {};
                for (int r = 0; r < rowCount; ++r)
                    for (int i = 0; i < columns; ++i)
                        twoD[rows[r]][i] = matrix[r * n + i];
                for (int s = 0; s < TONAL_SPEAKERS; ++s)
                    if (s != TONAL_SPEAKER_LFE)
                        for (int i = 0; i < n; ++i)
                            lv[s][i] = J * lv[s][i] + (1.0f - J) * twoD[s][i];
            }
        }
        if (mode == 7) {
            // A matrix-encoded pair: each column's bed folds into FL and FR.
            for (int i = 0; i < n; ++i) {
                float g[TONAL_SPEAKERS];
                for (int s = 0; s < TONAL_SPEAKERS; ++s)
                    g[s] = lv[s][i];
                float out[TONAL_SPEAKERS * TONAL_MATRIX_MAX_COLUMNS] = {};
                int columns = 0;
                speakerLevelMatrix(g, 7, 1, TONAL_MATRIX_KIND_TABLE, out, &columns);
                lv[TONAL_SPEAKER_FL][i] = out[0];
                lv[TONAL_SPEAKER_FR][i] = out[1];
                // These rows are still sent to the voice below, so they are zeroed once their
                // share is in FL and FR; otherwise it would be counted twice.
                for (int s : {TONAL_SPEAKER_C, TONAL_SPEAKER_BL, TONAL_SPEAKER_BR, TONAL_SPEAKER_SL, TONAL_SPEAKER_SR})
                    lv[s][i] = 0.0f;
            }
        }
        int speakers[TONAL_SPEAKERS];
        const int outputs = outputSpeakers(mode, speakers);
        for (int k = 0; k < outputs; ++k) {
            int result = voice->setSpeakerLevels(speakers[k], lv[speakers[k]], n);
            if (result != TONAL_OK)
                return result;
        }
    }
    // The plain owner volume is enough, because the software voice's setVolume applies fades,
    // distance, cone and group gains itself.
    return voice->setVolume((o->m_flags & TONAL_CHANNEL_EFFECTIVE_MUTE) ? 0.0f : o->m_volume);
}

} // namespace Tonal
