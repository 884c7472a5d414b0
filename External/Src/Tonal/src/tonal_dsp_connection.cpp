// tonal_dsp_connection: the levels of a DSP connection and the plain mix
// through them (see DSPConnectionI in tonal_dspi.h).
//
// A level setLevels[s][c] is the gain from input channel c to output speaker
// s; currentLevels glide to volume x setLevels over 64 samples after every
// change. After a glide the mix takes the first matching fast path for the
// common layouts (mono or stereo into 2, 6 or 8 speakers, and the plain
// diagonals); a fast path skips cross terms below 0.0001 and otherwise gives
// exactly the general matrix sum. The SSE forms run only when the OS layer
// reports SSE; they add the same products, so they equal the plain forms.
#include "External/Src/Tonal/src/tonal_dspi.h"

#include "External/Src/Tonal/src/tonal_os.h"

#include <math.h>
#include <stdint.h>
#include <string.h>
#include <xmmintrin.h>

namespace Tonal {

// Audio is added from one unit's buffer into another's through a matrix of gains that change
// without clicks. After construct, initLevels must give the connection its rows, and resetLevels
// or setIdentityLevels gives those rows defined values. The setters write target gains, and
// startRamp derives the per-sample steps from them. mix plays those steps first, then copies the
// settled gains into a fixed-size matrix and picks a loop for the channel layout. Since mix adds
// to the destination, several connections can feed one buffer, which the caller must have prepared
// beforehand.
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

// Carves the three gain arrays of each row out of the caller's block and moves the cursor past
// them, so several connections can share one block. The block must hold 3 x height x width floats,
// counted after the widening below: height 2 and width 1 become width 2 and take 12 floats. The
// connection only points into it and never frees it.
int DSPConnectionI::initLevels(float** cursor, int height, int width) {
    if (!cursor || !*cursor || height < 0 || height > TONAL_DSP_MAX_LEVELS || width < 0)
        return TONAL_ERR_INVALID_PARAM;
    // Each output row then has an element on the diagonal.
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
            // Rows past the height are null, so loops over rows must stop at m_maxOutputLevels or
            // test the pointer.
            m_levels[s] = m_levelCurrent[s] = m_levelDelta[s] = nullptr;
        }
    }
    return TONAL_OK;
}

// Needed on fresh rows, because initLevels sets up pointers but leaves the floats as it found
// them.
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

// Targets and current gains are written together with zero steps, so the identity applies from the
// next sample with no glide.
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
            // The factor is 1/64, one step per sample of the glide: from 0 to 0.5 at volume 1 the
            // step is 0.0078125. Starting from the current gain rather than the old target lets a
            // change in the middle of a glide carry on without a jump.
            m_levelDelta[s][c] = (m_volume * m_levels[s][c] - m_levelCurrent[s][c]) * 0.015625f;
            sum += fabsf(m_levelDelta[s][c]);
        }
    // The steps are summed as magnitudes so that rises and falls cannot cancel out; a total this
    // small starts no new glide.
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
    // The whole matrix is cleared first, so the cases below need to write only the gains they
    // want.
    for (int s = 0; s < m_maxOutputLevels; ++s)
        memset(m_levels[s], 0, m_maxInputLevels * sizeof(float));

    // Maps pan from -1 ... 1 to 0 ... 1. The side turned away from is lowered and the other stays
    // at 1: pan 0.5 gives b 0.75, l 0.5 and r 1, while the centre leaves both at 1.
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
    // Entries outside the clamped size are dropped, so the two-speaker formulas also work on a
    // matrix with a single row.
    auto set = [&](int row, int column, float value) {
        if (row < rows && column < columns)
            m_levels[row][column] = value;
    };
    // Fills rows 0 and 1 only. One column is left to the callers, which pan mono themselves before
    // they come here.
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
                // Input channel 3 has gain 0 in both rows and is not heard in this mix.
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
        // A mono output sums the inputs at full gain; pan has no effect here.
        for (int c = 0; c < columns; ++c)
            set(0, c, 1.0f);
    } else if (speakerMode >= 2 && speakerMode <= 7) {
        // Mono is panned by square roots, so the squares of the two gains add up to 1: the centre
        // gives about 0.707 on each side.
        if (columns == 1) {
            set(0, 0, sqrtf(1.0f - b));
            set(1, 0, sqrtf(b));
        } else if (columns == 2 || (speakerMode == 2 && (columns == 4 || columns == 6 || columns == 8))) {
            downmix();
        } else {
            // Other multichannel inputs go straight through, and pan is ignored.
            identity();
        }
    } else if (speakerMode == TONAL_SPEAKERMODE_RAW_PAN) {
        // Here the mono gains themselves add up to 1, so the centre gives 0.5 on each side.
        if (columns == 1) {
            set(0, 0, 1.0f - b);
            set(1, 0, b);
        } else {
            downmix();
        }
    }
    m_levelsSet = 1;
    // A mode that matched no branch leaves the targets at zero, and the connection then glides to
    // silence.
    startRamp();
    return TONAL_OK;
}

// A glide under way is copied along with its steps and remaining count, so this connection goes on
// from the same point as the source. Gains the source has no room for become 0, and those beyond
// this matrix are left out.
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

// Tests the target gains and the volume exactly, not the gliding values. mix asks only after its
// glide loop has finished.
int DSPConnectionI::isIdentity(int rows, int columns) const {
    if (m_volume != 1.0f || rows != columns || rows > m_maxOutputLevels || columns > m_maxInputLevels)
        return TONAL_ERR_NOT_IDENTITY;
    for (int s = 0; s < rows; ++s)
        for (int c = 0; c < columns; ++c)
            if (m_levels[s][c] != (s == c ? 1.0f : 0.0f))
                return TONAL_ERR_NOT_IDENTITY;
    return TONAL_OK;
}

// The values lie row by row with count columns each, and the caller must supply m_maxOutputLevels
// rows: with count 2, row 1 starts at values[2].
int DSPConnectionI::setLevelMatrix(const float* values, int count) {
    if (!values)
        return TONAL_ERR_INVALID_PARAM;
    if (count <= 0)
        return TONAL_OK;
    // A 5.1 matrix given one or two columns at a time keeps its other columns.
    const bool keepOthers = m_maxOutputLevels == 6 && (count == 1 || count == 2);
    for (int s = 0; s < m_maxOutputLevels; ++s)
        for (int c = 0; c < m_maxInputLevels; ++c) {
            // Columns past m_maxInputLevels are skipped, but count remains the row stride, so the
            // later rows are still found.
            if (c < count)
                m_levels[s][c] = values[s * count + c];
            else if (!keepOthers)
                m_levels[s][c] = 0.0f;
        }
    m_levelsSet = 1;
    startRamp();
    return TONAL_OK;
}

// Returns the targets as set, without the volume and regardless of a glide; columns the matrix
// lacks read as 0. The array must hold m_maxOutputLevels x count floats.
int DSPConnectionI::getLevelMatrix(float* values, int count) const {
    if (!values)
        return TONAL_ERR_INVALID_PARAM;
    for (int s = 0; s < m_maxOutputLevels; ++s)
        for (int c = 0; c < count; ++c)
            values[s * count + c] = c < m_maxInputLevels ? m_levels[s][c] : 0.0f;
    return TONAL_OK;
}

// The range includes negative volumes, which invert the signal. An equal volume is ignored, so
// repeated calls do not restart a glide.
int DSPConnectionI::setMixVolume(float volume) {
    if (volume < -1.0f)
        volume = -1.0f;
    if (volume > 1.0f)
        volume = 1.0f;
    if (volume != m_volume) {
        m_volume = volume;
        startRamp();
    }
    return TONAL_OK;
}

namespace {

constexpr float kCrossTerm = 0.0001f;

// The fixed size lets the layout loops below read constant indices without checking how many rows
// the connection has.
typedef float Matrix[TONAL_DSP_MAX_LEVELS][TONAL_DSP_MAX_LEVELS];

// The general sum: every output channel gets the sum over the source channels.
// Channels past the 16 rows or columns of a matrix have no gains.
void mixGeneral(float* d, const float* s, int dc, int sc, unsigned int n, const Matrix& m) {
    const int rows = dc < TONAL_DSP_MAX_LEVELS ? dc : TONAL_DSP_MAX_LEVELS;
    const int columns = sc < TONAL_DSP_MAX_LEVELS ? sc : TONAL_DSP_MAX_LEVELS;
    for (unsigned int f = 0; f < n; ++f, d += dc, s += sc)
        for (int j = 0; j < rows; ++j) {
            float sum = 0.0f;
            for (int c = 0; c < columns; ++c)
                sum += s[c] * m[j][c];
            d[j] += sum;
        }
}

// One source channel into dc speakers.
void mixMono(float* d, const float* s, int dc, unsigned int n, const Matrix& m) {
    unsigned int f = 0;
    // Two frames go per pass, and the loop after it takes the odd one: 5 frames are two passes and
    // one single.
    for (; f + 2 <= n; f += 2, d += 2 * dc, s += 2)
        for (int j = 0; j < dc; ++j) {
            d[j] += m[j][0] * s[0];
            d[dc + j] += m[j][0] * s[1];
        }
    for (; f < n; ++f, d += dc, ++s)
        for (int j = 0; j < dc; ++j)
            d[j] += m[j][0] * s[0];
}

// Channel c of the source onto speaker c only (ch of each).
void mixDiagonal(float* d, const float* s, int ch, int dc, int sc, unsigned int n, const Matrix& m) {
    // ch must not exceed dc or sc; speakers from ch up are left untouched.
    for (unsigned int f = 0; f < n; ++f, d += dc, s += sc)
        for (int j = 0; j < ch; ++j)
            d[j] += m[j][j] * s[j];
}

bool below(float v) {
    // The magnitude is compared, so a strong negative gain is not mistaken for silence.
    return fabsf(v) < kCrossTerm;
}

// ---- SSE forms ----
// The destination is first brought to a 16-byte boundary frame by frame when a
// whole number of frames gets it there; a destination that no frame step can
// align (an odd float address, or an 8-channel frame off the boundary) is
// stored unaligned instead.

inline __m128 loadD(const float* p, bool aligned) {
    // The aligned load faults on an address that is not a multiple of 16, so the flag must be true
    // to the pointer.
    return aligned ? _mm_load_ps(p) : _mm_loadu_ps(p);
}
inline void storeD(float* p, __m128 v, bool aligned) {
    if (aligned)
        _mm_store_ps(p, v);
    else
        _mm_storeu_ps(p, v);
}
inline void addD(float* p, __m128 v, bool aligned) {
    storeD(p, _mm_add_ps(loadD(p, aligned), v), aligned);
}

// Frames mixed one by one until d is aligned (at most three), through `single`.
template <typename F>
unsigned int alignFrames(float*& d, const float*& s, int dc, int sc, unsigned int n, F single) {
    // d and s are references, so the caller's pointers move along, and the returned count is where
    // its frame index must start. A stereo destination 8 bytes past a boundary needs one frame, as
    // a frame is 8 bytes.
    unsigned int done = 0;
    while (done < n && done < 4 && ((uintptr_t)d & 15) != 0) {
        single(d, s);
        d += dc;
        s += sc;
        ++done;
    }
    return done;
}

bool isAligned(const float* d) {
    return ((uintptr_t)d & 15) == 0;
}

void mixMonoToStereoSSE(float* d, const float* s, unsigned int n, const Matrix& m) {
    auto single = [&](float* dd, const float* ss) {
        dd[0] += m[0][0] * ss[0];
        dd[1] += m[1][0] * ss[0];
    };
    unsigned int f = alignFrames(d, s, 2, 1, n, single);
    const bool a = isAligned(d);
    // One vector covers two stereo frames, hence the gain pair twice.
    const __m128 g = _mm_setr_ps(m[0][0], m[1][0], m[0][0], m[1][0]);
    for (; f + 4 <= n; f += 4, d += 8, s += 4) {
        const __m128 x = _mm_loadu_ps(s);
        // Unpacking doubles each sample: x0 x0 x1 x1 for the first two frames, x2 x2 x3 x3 for the
        // next two.
        addD(d, _mm_mul_ps(g, _mm_unpacklo_ps(x, x)), a);
        addD(d + 4, _mm_mul_ps(g, _mm_unpackhi_ps(x, x)), a);
    }
    // Up to three frames are left over from the groups of four.
    for (; f < n; ++f, d += 2, ++s)
        single(d, s);
}

void mixStereoDiagonalSSE(float* d, const float* s, unsigned int n, const Matrix& m) {
    auto single = [&](float* dd, const float* ss) {
        dd[0] += m[0][0] * ss[0];
        dd[1] += m[1][1] * ss[1];
    };
    unsigned int f = alignFrames(d, s, 2, 2, n, single);
    const bool a = isAligned(d);
    // Each left and right sample already lies in its lane, so the source needs no shuffling.
    const __m128 g = _mm_setr_ps(m[0][0], m[1][1], m[0][0], m[1][1]);
    for (; f + 4 <= n; f += 4, d += 8, s += 8) {
        addD(d, _mm_mul_ps(g, _mm_loadu_ps(s)), a);
        addD(d + 4, _mm_mul_ps(g, _mm_loadu_ps(s + 4)), a);
    }
    for (; f < n; ++f, d += 2, s += 2)
        single(d, s);
}

void mixMonoTo6SSE(float* d, const float* s, unsigned int n, const Matrix& m) {
    auto single = [&](float* dd, const float* ss) {
        for (int j = 0; j < 6; ++j)
            dd[j] += m[j][0] * ss[0];
    };
    unsigned int f = alignFrames(d, s, 6, 1, n, single);
    const bool a = isAligned(d);
    const __m128 g0 = _mm_setr_ps(m[0][0], m[1][0], m[2][0], m[3][0]);
    // Six speakers do not fill whole vectors, so this one holds speakers 4 and 5 of one frame and
    // 0 and 1 of the next. The pattern g0, g1, g2 repeats after two frames, or 12 floats.
    const __m128 g1 = _mm_setr_ps(m[4][0], m[5][0], m[0][0], m[1][0]);
    const __m128 g2 = _mm_setr_ps(m[2][0], m[3][0], m[4][0], m[5][0]);
    for (; f + 4 <= n; f += 4, d += 24, s += 4) {
        const __m128 x = _mm_loadu_ps(s);
        const __m128 x0 = _mm_shuffle_ps(x, x, _MM_SHUFFLE(0, 0, 0, 0));
        // Matches g1: sample 0 for the last two speakers of its frame, sample 1 for the first two
        // of the next.
        const __m128 x01 = _mm_shuffle_ps(x, x, _MM_SHUFFLE(1, 1, 0, 0));
        const __m128 x1 = _mm_shuffle_ps(x, x, _MM_SHUFFLE(1, 1, 1, 1));
        const __m128 x2 = _mm_shuffle_ps(x, x, _MM_SHUFFLE(2, 2, 2, 2));
        const __m128 x23 = _mm_shuffle_ps(x, x, _MM_SHUFFLE(3, 3, 2, 2));
        const __m128 x3 = _mm_shuffle_ps(x, x, _MM_SHUFFLE(3, 3, 3, 3));
        addD(d, _mm_mul_ps(g0, x0), a);
        addD(d + 4, _mm_mul_ps(g1, x01), a);
        addD(d + 8, _mm_mul_ps(g2, x1), a);
        addD(d + 12, _mm_mul_ps(g0, x2), a);
        addD(d + 16, _mm_mul_ps(g1, x23), a);
        addD(d + 20, _mm_mul_ps(g2, x3), a);
    }
    for (; f < n; ++f, d += 6, ++s)
        single(d, s);
}

void mix6DiagonalSSE(float* d, const float* s, unsigned int n, const Matrix& m) {
    auto single = [&](float* dd, const float* ss) {
        for (int j = 0; j < 6; ++j)
            dd[j] += m[j][j] * ss[j];
    };
    unsigned int f = alignFrames(d, s, 6, 6, n, single);
    const bool a = isAligned(d);
    const __m128 g0 = _mm_setr_ps(m[0][0], m[1][1], m[2][2], m[3][3]);
    const __m128 g1 = _mm_setr_ps(m[4][4], m[5][5], m[0][0], m[1][1]);
    const __m128 g2 = _mm_setr_ps(m[2][2], m[3][3], m[4][4], m[5][5]);
    // Four frames are 24 floats, six vectors, with the three gain vectors used twice in turn.
    for (; f + 4 <= n; f += 4, d += 24, s += 24) {
        addD(d, _mm_mul_ps(g0, _mm_loadu_ps(s)), a);
        addD(d + 4, _mm_mul_ps(g1, _mm_loadu_ps(s + 4)), a);
        addD(d + 8, _mm_mul_ps(g2, _mm_loadu_ps(s + 8)), a);
        addD(d + 12, _mm_mul_ps(g0, _mm_loadu_ps(s + 12)), a);
        addD(d + 16, _mm_mul_ps(g1, _mm_loadu_ps(s + 16)), a);
        addD(d + 20, _mm_mul_ps(g2, _mm_loadu_ps(s + 20)), a);
    }
    for (; f < n; ++f, d += 6, s += 6)
        single(d, s);
}

void mixMonoTo8SSE(float* d, const float* s, unsigned int n, const Matrix& m) {
    // An 8-speaker frame is 32 bytes, so each frame has the same alignment as the first. One test
    // is enough, and with two whole vectors per frame no tail is left.
    const bool a = isAligned(d);
    const __m128 g0 = _mm_setr_ps(m[0][0], m[1][0], m[2][0], m[3][0]);
    const __m128 g1 = _mm_setr_ps(m[4][0], m[5][0], m[6][0], m[7][0]);
    for (unsigned int f = 0; f < n; ++f, d += 8, ++s) {
        const __m128 x = _mm_set1_ps(s[0]);
        addD(d, _mm_mul_ps(g0, x), a);
        addD(d + 4, _mm_mul_ps(g1, x), a);
    }
}

void mix8DiagonalSSE(float* d, const float* s, unsigned int n, const Matrix& m) {
    // Alignment is the same for each frame here too, so neither leading single frames nor a tail
    // loop is needed.
    const bool a = isAligned(d);
    const __m128 g0 = _mm_setr_ps(m[0][0], m[1][1], m[2][2], m[3][3]);
    const __m128 g1 = _mm_setr_ps(m[4][4], m[5][5], m[6][6], m[7][7]);
    for (unsigned int f = 0; f < n; ++f, d += 8, s += 8) {
        addD(d, _mm_mul_ps(g0, _mm_loadu_ps(s)), a);
        addD(d + 4, _mm_mul_ps(g1, _mm_loadu_ps(s + 4)), a);
    }
}

} // namespace

int DSPConnectionI::mix(float* dest, const float* source, int dc, int sc, unsigned int length) {
    // With no buffer the glide does not advance either.
    if (!source || !dest)
        return TONAL_OK;
    // Channels beyond the matrix have no gains.
    const int rows = dc < m_maxOutputLevels ? dc : m_maxOutputLevels;
    const int columns = sc < m_maxInputLevels ? sc : m_maxInputLevels;
    while (m_rampCount > 0 && length > 0) {
        // A glide may span calls: a block of 10 frames leaves 54 of 64 steps for the next one,
        // while a block of 256 uses 64 here and mixes 192 below.
        unsigned int m = length < (unsigned int)m_rampCount ? length : (unsigned int)m_rampCount;
        for (unsigned int f = 0; f < m; ++f) {
            for (int j = 0; j < rows; ++j) {
                float sum = 0.0f;
                for (int c = 0; c < columns; ++c) {
                    // The sample takes the gain before the step, so a glide starts at exactly the
                    // old level.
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
        // Setting the exact product removes the rounding gathered over the added steps, so the
        // settled gain does not drift from its target.
        if (m_rampCount == 0)
            for (int s = 0; s < m_maxOutputLevels; ++s)
                for (int c = 0; c < m_maxInputLevels; ++c)
                    m_levelCurrent[s][c] = m_volume * m_levels[s][c];
    }
    // Tested after the glide, so a fade to volume 0 is played out before the connection starts to
    // skip its work.
    if (!length || m_volume == 0.0f || dc <= 0 || sc <= 0)
        return TONAL_OK;

    Matrix M;
    // The layout loops may read rows or columns that the connection does not have; zeros make
    // those silent.
    memset(M, 0, sizeof(M));
    for (int s = 0; s < rows && s < TONAL_DSP_MAX_LEVELS; ++s)
        if (m_levelCurrent[s])
            for (int c = 0; c < columns && c < TONAL_DSP_MAX_LEVELS; ++c)
                M[s][c] = m_levelCurrent[s][c];
    // The flag only chooses between forms of the same sum; the layout tests below do not depend on
    // it.
    const bool sse = osHasSSE();

    if (dc == 2 && sc == 1) {
        sse ? mixMonoToStereoSSE(dest, source, length, M) : mixMono(dest, source, 2, length, M);
    } else if (dc == 2 && sc == 2) {
        // Both cross gains must be negligible; one audible cross gain sends the block through the
        // full matrix.
        if (below(M[0][1]) && below(M[1][0]))
            sse ? mixStereoDiagonalSSE(dest, source, length, M) : mixDiagonal(dest, source, 2, 2, 2, length, M);
        else
            mixGeneral(dest, source, 2, 2, length, M);
    } else if ((dc == 6 || dc == 8) && sc == 1) {
        if (dc == 6)
            sse ? mixMonoTo6SSE(dest, source, length, M) : mixMono(dest, source, 6, length, M);
        else
            sse ? mixMonoTo8SSE(dest, source, length, M) : mixMono(dest, source, 8, length, M);
    } else if ((dc == 6 || dc == 8) && sc == 2) {
        // The two-channel shortcut also needs the speakers from 2 up to get nothing from either
        // input, because mixDiagonal would leave them out.
        bool fronts = below(M[0][1]) && below(M[1][0]);
        for (int j = 2; j < dc && fronts; ++j)
            fronts = below(M[j][0]) && below(M[j][1]);
        if (fronts)
            mixDiagonal(dest, source, 2, dc, 2, length, M);
        else
            mixGeneral(dest, source, dc, 2, length, M);
    } else if (dc == 6 && sc == 6) {
        // The shortcut asks for the exact identity at volume 1, so a plain diagonal at volume 0.5
        // takes the general sum.
        if (isIdentity(6, 6) != TONAL_OK)
            mixGeneral(dest, source, 6, 6, length, M);
        else
            sse ? mix6DiagonalSSE(dest, source, length, M) : mixDiagonal(dest, source, 6, 6, 6, length, M);
    } else if (dc == 8 && sc == 8 && isIdentity(8, 8) == TONAL_OK) {
        sse ? mix8DiagonalSSE(dest, source, length, M) : mixDiagonal(dest, source, 8, 8, 8, length, M);
    } else {
        // Remaining layouts come here, among them 8 into 8 with gains other than the identity.
        mixGeneral(dest, source, dc, sc, length, M);
    }
    return TONAL_OK;
}

} // namespace Tonal
