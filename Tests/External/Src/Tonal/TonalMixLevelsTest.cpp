// Connection levels: glides, default levels, level matrices, copies, the
// identity test and the mix with its fast paths and SSE forms.
#include "Tests/External/Src/Tonal/TonalModel.h"
#include "Tests/External/Src/Tonal/TonalTestSupport.h"

#include "External/Src/Tonal/src/tonal_dspi.h"
#include "External/Src/Tonal/src/tonal_os.h"

#include <cmath>
#include <random>
#include <vector>

namespace TonalMixLevelsTestLocal {

using namespace Tonal;

namespace {

// A connection with its own level memory.
struct Conn {
    // Holds 3 × 16 × 16 = 768 zeroed floats. The connection gets its level storage through a
    // cursor into this vector, so the memory must stay in place for as long as c is used.
    std::vector<float> memory;
    DSPConnectionI c;
    Conn(int height, int width) : memory((size_t)3 * 16 * 16) {
        c.construct();
        float* cursor = memory.data();
        EXPECT_EQ(TONAL_OK, c.initLevels(&cursor, height, width));
        c.resetLevels();
    }
    // Lets tests write c->mix(...) on the wrapper, while c.c still gives the connection itself
    // where a reference or pointer is needed.
    DSPConnectionI* operator->() { return &c; }
};

// Mixes n frames of a constant 1.0 on every source channel into zeros.
std::vector<float> mixOnes(DSPConnectionI& c, int dc, int sc, unsigned int n) {
    std::vector<float> source((size_t)n * sc, 1.0f), dest((size_t)n * dc, 0.0f);
    c.mix(dest.data(), source.data(), dc, sc, n);
    return dest;
}

} // namespace

using TonalMixLevels = TonalTest;

TEST_F(TonalMixLevels, ChangeGlidesOverSixtyFourSamplesAndLandsExactly) {
    Conn c(2, 2);
    c->setIdentityLevels();
    // Row by row, one row per destination speaker. The volume of 0.5 set below makes the real
    // targets 0.15 and 0.35 on the diagonal.
    const float matrix[4] = {0.3f, 0.0f, 0.0f, 0.7f};
    ASSERT_EQ(TONAL_OK, c->setLevelMatrix(matrix, 2));
    ASSERT_EQ(TONAL_OK, c->setMixVolume(0.5f));
    EXPECT_EQ(64, c->m_rampCount);

    // The model gets the same start (identity) and the same target as the connection, so both
    // glide over the same path.
    TonalModel::Levels model(2, 2);
    model.current = {1, 0, 0, 1};
    model.set = {0.3f, 0, 0, 0.7f};
    model.volume = 0.5;
    model.startRamp();

    // In uneven pieces across the end of the glide.
    const unsigned int pieces[] = {5, 40, 18, 1, 10};
    // The first three pieces add up to 63 samples, the single sample finishes the glide at 64, and
    // the last 10 run at steady levels. A ramp counter that is off by one between calls would show
    // here.
    for (unsigned int n : pieces) {
        std::vector<float> source(n * 2), dest(n * 2, 0.0f);
        for (size_t i = 0; i < source.size(); ++i)
            source[i] = (float)std::sin((double)i);
        c->mix(dest.data(), source.data(), 2, 2, n);
        // The model works in double and the engine in float, hence the tolerance below instead of
        // an exact compare.
        std::vector<double> s(source.begin(), source.end()), d(n * 2, 0.0);
        model.mix(d.data(), s.data(), 2, 2, (int)n);
        for (size_t i = 0; i < d.size(); ++i)
            EXPECT_NEAR(d[i], dest[i], 1e-5) << i;
    }
    EXPECT_EQ(0, c->m_rampCount);
    // These compares are exact. A glide that only added up 64 float steps could stop a rounding
    // error away from the target.
    EXPECT_EQ(0.5f * 0.3f, c->m_levelCurrent[0][0]);
    EXPECT_EQ(0.5f * 0.7f, c->m_levelCurrent[1][1]);
    EXPECT_EQ(0.0f, c->m_levelCurrent[0][1]);
}

TEST_F(TonalMixLevels, TinyChangesStartNoRampAndVolumeZeroAddsNothingOnceTheRampEnds) {
    Conn c(2, 2);
    c->setIdentityLevels();
    // Steps adding up to well below 1e-6.
    const float nearly[4] = {1.0f - 1e-7f, 0.0f, 0.0f, 1.0f};
    // The spacing of floats just below 1 is about 6e-8, so the first entry really differs from
    // 1.0f. The zero count therefore comes from the change being too small, not from there being
    // none.
    c->setLevelMatrix(nearly, 2);
    EXPECT_EQ(0, c->m_rampCount);

    c->setMixVolume(0.0f);
    EXPECT_EQ(64, c->m_rampCount);
    // Exactly the 64 samples of the ramp, so the next call starts with the glide over and the
    // levels at zero.
    std::vector<float> first = mixOnes(c.c, 2, 2, 64);
    EXPECT_GT(first[0], 0.0f); // the glide down is heard
    std::vector<float> after = mixOnes(c.c, 2, 2, 32);
    for (float v : after)
        EXPECT_EQ(0.0f, v);
}

TEST_F(TonalMixLevels, MixVolumeIsClampedAndOnlyAChangeStartsARamp) {
    Conn c(2, 2);
    c->setIdentityLevels();
    // The range kept is -1 to 1. Negative volumes are valid and keep their sign, so -3 is stored
    // as -1 and not as 0.
    const struct { float in, stored; } cases[] = {{2.0f, 1.0f}, {-3.0f, -1.0f}, {0.25f, 0.25f}, {-0.5f, -0.5f}};
    for (auto k : cases) {
        c->setMixVolume(k.in);
        EXPECT_EQ(k.stored, c->m_volume) << k.in;
    }
    // The loop left a ramp pending and -0.5 stored. Clearing the count by hand shows that setting
    // the same -0.5 again does not start a new one.
    c->m_rampCount = 0;
    c->setMixVolume(-0.5f);
    EXPECT_EQ(0, c->m_rampCount);
}

TEST_F(TonalMixLevels, DefaultLevelTable) {
    // The gain that sends a mono source to two speakers at equal power: 0.5 + 0.5 of the squares
    // gives 1.
    const float h = std::sqrt(0.5f);
    struct Case {
        int mode;
        float pan;
        int columns;
        std::vector<float> rowL, rowR; // the first two rows, `columns` wide
        bool identityBeyond;           // rows 2... hold the identity
    };
    const float l = 1.0f; // pan 0: both balance gains are 1
    // With two columns in mode 2, pan only lowers the side it moves away from: 0.5 leaves the
    // right at 1 and takes the left to 1 - 0.5 = 0.5. With one column the pan moves the signal
    // across instead, from h on both sides at 0 to all on the right at 1. Mode 9 still returns
    // TONAL_OK but leaves every level at zero.
    const Case cases[] = {
        {0, 0.3f, 2, {1, 0}, {0, 1}, true},
        {0, 0.0f, 6, {1, 0, 0, 0, 0, 0}, {0, 1, 0, 0, 0, 0}, true},
        {1, 0.0f, 3, {1, 1, 1}, {0, 0, 0}, false},
        {2, 0.0f, 1, {h}, {h}, false},
        {2, 1.0f, 1, {0}, {1}, false},
        {2, 0.0f, 2, {1, 0}, {0, 1}, false},
        {2, 0.5f, 2, {0.5f, 0}, {0, 1}, false},
        {2, -0.5f, 2, {1, 0}, {0, 0.5f}, false},
        {2, 0.0f, 4, {l, 0, 0.707f * l, -0.707f * l}, {0, l, 0.707f * l, -0.707f * l}, false},
        {2, 0.0f, 6, {l, 0, 0.707f, 0, -0.872f, -0.49f}, {0, l, 0.707f, 0, 0.49f, 0.872f}, false},
        {2, 0.0f, 8, {l, 0, 0.707f, 0, -0.872f, -0.49f, l, 0}, {0, l, 0.707f, 0, 0.49f, 0.872f, 0, l}, false},
        {2, 0.0f, 3, {1, 0, 0}, {0, 1, 0}, true},
        {5, 0.0f, 1, {h}, {h}, false},
        {5, 0.0f, 6, {1, 0, 0, 0, 0, 0}, {0, 1, 0, 0, 0, 0}, true},
        {7, 0.0f, 2, {1, 0}, {0, 1}, false},
        {7, 0.0f, 8, {1, 0, 0, 0, 0, 0, 0, 0}, {0, 1, 0, 0, 0, 0, 0, 0}, true},
        {1000, 0.0f, 1, {0.5f}, {0.5f}, false},
        {1000, 0.0f, 6, {l, 0, 0.707f, 0, -0.872f, -0.49f}, {0, l, 0.707f, 0, 0.49f, 0.872f}, false},
        {1000, 0.0f, 3, {1, 0, 0}, {0, 1, 0}, true},
        {9, 0.0f, 2, {0, 0}, {0, 0}, false},
    };
    for (const Case& k : cases) {
        // A fresh connection for each case, so that no level from an earlier mode can pass for a
        // result of this one.
        Conn c(8, 8);
        ASSERT_EQ(TONAL_OK, c->setDefaultLevels(k.pan, 8, k.columns, k.mode));
        EXPECT_EQ(1, c->m_levelsSet);
        for (int col = 0; col < k.columns; ++col) {
            EXPECT_FLOAT_EQ(k.rowL[col], c->m_levels[0][col]) << k.mode << " " << k.columns << " col " << col;
            EXPECT_FLOAT_EQ(k.rowR[col], c->m_levels[1][col]) << k.mode << " " << k.columns << " col " << col;
        }
        for (int row = 2; row < 8; ++row)
            for (int col = 0; col < 8; ++col) {
                // The diagonal stops at the column count. With 6 columns, rows 2 to 5 hold a 1 and
                // rows 6 and 7 are all zero.
                const float want = k.identityBeyond && row == col && col < k.columns ? 1.0f : 0.0f;
                EXPECT_EQ(want, c->m_levels[row][col]) << k.mode << " " << k.columns << " " << row << "," << col;
            }
    }
    // 5.1 into stereo drops the low-frequency channel.
    Conn c(2, 6);
    // This connection has just 2 rows and 6 columns, with none of the spare room that the 8 × 8
    // cases above have.
    c->setDefaultLevels(0.0f, 2, 6, 2);
    EXPECT_EQ(0.0f, c->m_levels[0][3]);
    EXPECT_EQ(0.0f, c->m_levels[1][3]);
}

TEST_F(TonalMixLevels, IsIdentity) {
    Conn c(4, 4);
    c->setIdentityLevels();
    EXPECT_EQ(TONAL_OK, c->isIdentity(4, 4));
    EXPECT_EQ(TONAL_OK, c->isIdentity(2, 2));
    // The diagonal holds ones here too, but 2 speakers from 3 channels is not a square layout and
    // so can't be an identity.
    EXPECT_EQ(TONAL_ERR_NOT_IDENTITY, c->isIdentity(2, 3));
    // Written straight to the field, so only the volume differs. It goes back to 1 before the
    // level is changed, so that each refusal has a single cause.
    c->m_volume = 0.999f;
    EXPECT_EQ(TONAL_ERR_NOT_IDENTITY, c->isIdentity(4, 4));
    c->m_volume = 1.0f;
    // Even 1e-7 off the diagonal counts: the test for identity has no tolerance, unlike the check
    // that decides whether a ramp starts.
    c->m_levels[1][2] = 1e-7f;
    EXPECT_EQ(TONAL_ERR_NOT_IDENTITY, c->isIdentity(4, 4));
}

TEST_F(TonalMixLevels, LevelMatrixWritesTable) {
    for (int height : {2, 6, 8}) {
        const int width = 8;
        for (int count : {0, 1, 2, width}) {
            Conn c(height, width);
            // 9 is a marker that never occurs in the input, so an entry that was left alone can be
            // told from one that was written or zeroed.
            for (int s = 0; s < height; ++s)
                for (int col = 0; col < width; ++col)
                    c->m_levels[s][col] = 9.0f;
            c->m_levelsSet = 0;
            // For a count of 0 the vector still gets one value per row, so the pointer passed is
            // valid and the null check can't be what stops the call.
            std::vector<float> values((size_t)height * (count ? count : 1));
            // Every value is different, so a wrong row stride shows up. With 2 columns, row 3
            // column 1 is index 3 × 2 + 1 = 7, which holds 0.08.
            for (size_t i = 0; i < values.size(); ++i)
                values[i] = 0.01f * (float)(i + 1);
            // Null is refused even for a count of 0. The checks further down also show that this
            // call changed nothing.
            EXPECT_EQ(TONAL_ERR_INVALID_PARAM, c->setLevelMatrix(nullptr, count));
            ASSERT_EQ(TONAL_OK, c->setLevelMatrix(values.data(), count));
            // Columns past the count are normally zeroed. With 6 rows and a count of 1 or 2 they
            // keep their old content, so the marker 9 must survive there.
            const bool keep = height == 6 && (count == 1 || count == 2);
            for (int s = 0; s < height; ++s)
                for (int col = 0; col < width; ++col) {
                    float want = count == 0 ? 9.0f : col < count ? values[(size_t)s * count + col] : keep ? 9.0f : 0.0f;
                    EXPECT_EQ(want, c->m_levels[s][col]) << height << "x" << count << " " << s << "," << col;
                }
            EXPECT_EQ(count ? 1 : 0, c->m_levelsSet) << height << "x" << count;
            EXPECT_EQ(count ? 64 : 0, c->m_rampCount) << height << "x" << count;

            // Reading back: every row, zeros past the width.
            const int wide = width + 2;
            // Filled with -1, so that the two columns past the width must really be written as
            // zeros and not just skipped.
            std::vector<float> back((size_t)height * wide, -1.0f);
            EXPECT_EQ(TONAL_ERR_INVALID_PARAM, c->getLevelMatrix(nullptr, wide));
            ASSERT_EQ(TONAL_OK, c->getLevelMatrix(back.data(), wide));
            for (int s = 0; s < height; ++s)
                for (int col = 0; col < wide; ++col)
                    EXPECT_EQ(col < width ? c->m_levels[s][col] : 0.0f, back[(size_t)s * wide + col]);
        }
    }
}

TEST_F(TonalMixLevels, CopyTakenMidRampMixesTheRestAlike) {
    Conn a(2, 2), b(2, 2);
    a->setIdentityLevels();
    const float m[4] = {0.2f, 0.6f, 0.4f, 0.9f};
    a->setLevelMatrix(m, 2);
    a->setMixVolume(0.8f);
    // Uses up 20 of the 64 ramp samples, so the copy is taken with 44 still to go.
    mixOnes(a.c, 2, 2, 20);
    ASSERT_EQ(TONAL_OK, b->copyLevels(&a.c));
    EXPECT_EQ(a->m_rampCount, b->m_rampCount);
    EXPECT_EQ(a->m_levelsSet, b->m_levelsSet);
    EXPECT_EQ(a->m_volume, b->m_volume);
    // 100 frames run through the remaining 44 and on into the steady part, so both the steps and
    // the landing point must have been copied.
    std::vector<float> source(100 * 2);
    for (size_t i = 0; i < source.size(); ++i)
        source[i] = (float)std::cos(0.1 * (double)i);
    std::vector<float> da(200, 0.0f), db(200, 0.0f);
    a->mix(da.data(), source.data(), 2, 2, 100);
    b->mix(db.data(), source.data(), 2, 2, 100);
    // An exact compare: from equal state, both connections must do the same arithmetic.
    EXPECT_EQ(da, db);
}

// The fast paths (plain and SSE) against the general sum over random matrices,
// lengths and destination alignments.
TEST_F(TonalMixLevels, FastPathsMatchTheGeneralSum) {
    // The fixed seed makes a failing case come up again on the next run.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    const struct {
        int dc, sc;
        bool identity;
    } layouts[] = {{2, 1, false}, {2, 2, false}, {6, 1, false}, {6, 2, false}, {6, 6, true}, {6, 6, false},
                   {8, 1, false}, {8, 2, false}, {8, 8, true},  {8, 8, false}, {4, 3, false}};
    // Cross terms: exactly zero, tiny (skipped), or large (kept).
    const float crossKinds[] = {0.0f, 0.00005f, 0.5f};
    // Runs the whole grid twice, first with the SSE forms allowed and then with the plain ones
    // forced.
    for (bool scalar : {false, true}) {
        osForceScalar(scalar);
        // The lengths are 0 to 9 one by one, then 16, 23, 30 up to 65, which gives every remainder
        // after groups of four. Each length runs at four destination offsets.
        for (auto layout : layouts)
            for (float cross : crossKinds)
                for (unsigned int n = 0; n <= 67; n += (n < 9 ? 1 : 7))
                    for (int mis = 0; mis < 4; ++mis) {
                        const int dc = layout.dc, sc = layout.sc;
                        Conn c(8, 8);
                        // setLevelMatrix reads a row for each of the connection's 8 speakers.
                        std::vector<float> levels((size_t)8 * sc, 0.0f);
                        // Levels on the diagonal, and all those of a mono source, are random. The
                        // others are plus or minus the cross value. Identity layouts ignore the
                        // cross value. Rows from dc on stay zero.
                        for (int j = 0; j < dc; ++j)
                            for (int k = 0; k < sc; ++k)
                                levels[(size_t)j * sc + k] = layout.identity ? (j == k ? 1.0f : 0.0f)
                                                             : j == k || (k == 0 && sc == 1)
                                                                 ? value(random)
                                                                 : cross * (value(random) < 0 ? -1.0f : 1.0f);
                        c->setLevelMatrix(levels.data(), sc);
                        // Setting the matrix starts a glide. Here it is cancelled and the current
                        // levels are put on their targets by hand, so that one fixed matrix holds
                        // for all n frames and the expected sum can use it.
                        c->m_rampCount = 0;
                        for (int s = 0; s < 8; ++s)
                            for (int k = 0; k < 8; ++k)
                                c->m_levelCurrent[s][k] = c->m_volume * c->m_levels[s][k];

                        std::vector<float> source((size_t)n * sc);
                        for (float& v : source)
                            v = value(random);
                        // The 8 spare floats cover up to 3 lost in rounding the address up and up
                        // to 3 more for the offset.
                        std::vector<float> storage((size_t)n * dc + 8);
                        // Rounds up to a 16-byte boundary: an address ending in hex 04 goes to the
                        // next one ending in 10, and one ending in 00 stays.
                        float* base = (float*)(((uintptr_t)storage.data() + 15) & ~(uintptr_t)15);
                        if (base + mis + (size_t)n * dc > storage.data() + storage.size())
                            base -= 4;
                        // Starts 0, 4, 8 or 12 bytes past the boundary, so both aligned and
                        // unaligned destinations are mixed into.
                        float* dest = base + mis;
                        // The destination starts with random content because mix must add to it
                        // and not replace it.
                        std::vector<float> start((size_t)n * dc);
                        for (float& v : start)
                            v = value(random);
                        std::copy(start.begin(), start.end(), dest);
                        c->mix(dest, source.data(), dc, sc, n);

                        for (unsigned int f = 0; f < n; ++f)
                            for (int j = 0; j < dc; ++j) {
                                // The sum is built in float, in channel order, and added to the
                                // start value last. The exact compare below depends on this order,
                                // since another one could round differently.
                                float sum = 0.0f, skipped = 0.0f;
                                for (int k = 0; k < sc; ++k) {
                                    const float term = source[(size_t)f * sc + k] * c->m_levelCurrent[j][k];
                                    sum += term;
                                    // Adds up the size of the cross terms, which is the most that
                                    // leaving them out can change the result.
                                    if (j != k && !(k == 0 && sc == 1))
                                        skipped += std::fabs(term);
                                }
                                const float want = start[(size_t)f * dc + j] + sum;
                                const float got = dest[(size_t)f * dc + j];
                                // Cross levels of 0 and 0.5 must match to the last bit. At 0.00005
                                // a path may drop the cross terms, so the error allowed is their
                                // total size plus 1e-6 for rounding. With two channels that is at
                                // most about 0.00005.
                                if (cross == 0.0f || cross >= 0.0001f)
                                    ASSERT_EQ(want, got) << dc << "x" << sc << " n " << n << " f " << f << " j " << j
                                                         << " scalar " << scalar;
                                else
                                    ASSERT_LE(std::fabs(want - got), skipped + 1e-6f)
                                        << dc << "x" << sc << " n " << n << " scalar " << scalar;
                            }
                    }
    }
    osForceScalar(false);
}

} // namespace TonalMixLevelsTestLocal
