// FntColor: the colour ramps that turn 8-bit coverage into pixels of a format.
//
// A ramp is built once per (format, colour, levels) and kept while it is used: every
// end of frame ages each ramp by one and a lookup makes it young again; a ramp that
// reaches 6,001 frames unused is freed. Row 0 maps coverage to the coloured pixel;
// rows 1..16 composite that pixel over black of the ramp's own alpha at coverage
// 16 x (row - 1), which the shadow and outline converters blend with.
#include "Engine/Gr/Fnt/Fnt.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"

#include <cstring>

namespace {

constexpr uint32_t kMaxAge = 6001;
constexpr unsigned kBuckets = 64;

// The first three fields are the lookup key. The table sits inside the node, so a pointer handed
// out by FntColorGetRamp dies with the node.
struct FntColorRamp {
    unsigned format;
    uint32_t colour;
    uint8_t levels[4];
    uint32_t age;
    FntColorRamp* next;
    uint32_t m_ramp[FONT_RAMP_ROWS * 256];
};

FntColorRamp* s_buckets[kBuckets];
FntColorConvertProc s_convert;
uint32_t s_builds;

// Each channel must already lie in 0..255: nothing is masked here, so a larger value would spill
// into the channel above it.
uint32_t Pack(unsigned format, uint32_t a, uint32_t r, uint32_t g, uint32_t b) {
    const uint32_t argb = a << 24 | r << 16 | g << 8 | b;
    return s_convert ? s_convert(format, argb) : argb;
}

// A plain byte sum, so keys with the same bytes in another order share a bucket. FntColorGetRamp
// therefore compares the full key along the chain.
unsigned Bucket(unsigned format, uint32_t colour, const uint8_t levels[4]) {
    unsigned sum = format;
    for (unsigned k = 0; k < 4; ++k)
        sum += (colour >> (8 * k)) & 0xFF;
    for (unsigned k = 0; k < 4; ++k)
        sum += levels[k];
    return sum % kBuckets;
}

// The quotient truncates toward zero, and steps must not be 0. Lerp(100, 200, 1, 3) gives 133.
int32_t Lerp(int32_t from, int32_t to, int32_t step, int32_t steps) {
    return from + (to - from) * step / steps;
}

void Build(FntColorRamp* ramp) {
    const int32_t k = ramp->levels[FNT_LEVEL_BLACK], l = ramp->levels[FNT_LEVEL_LOW];
    const int32_t w = ramp->levels[FNT_LEVEL_WHITE], h = ramp->levels[FNT_LEVEL_HIGH];
    const int32_t channel[3] = {(int32_t)(ramp->colour & 0xFF), (int32_t)(ramp->colour >> 8 & 0xFF),
                                (int32_t)(ramp->colour >> 16 & 0xFF)}; // B, G, R
    const int32_t alphaMax = (int32_t)(ramp->colour >> 24);

    int32_t low[3], highlight[3];
    for (unsigned c = 0; c < 3; ++c) {
        // The colour of faint coverage is the ramp colour scaled by l / w, with l capped at w so
        // it never gets brighter. Channel 200 with l = 64 and w = 128 gives 100; w = 0 keeps the
        // channel and avoids the division.
        low[c] = w ? channel[c] * (l < w ? l : w) / w : channel[c];
        const int32_t other = channel[(c + 1) % 3] > channel[(c + 2) % 3] ? channel[(c + 1) % 3] : channel[(c + 2) % 3];
        // The highlight overdrives a channel and mixes in the stronger of the other two. Channel
        // 120 beside 60 gives (600 + 60) / 3 = 220; results above 255 are capped.
        const int32_t lit = (5 * channel[c] + other) / 3;
        highlight[c] = lit > 255 ? 255 : lit;
    }

    int32_t alpha[256], colour[256][3];
    for (int32_t i = 0; i < 256; ++i) {
        // The division is reached only for k < i < l, so l - k cannot be 0 even when the levels
        // coincide. With k = 16, l = 80 and alphaMax = 255, coverage 48 gives 32 * 255 / 64 = 127.
        alpha[i] = i <= k ? 0 : i < l ? (i - k) * alphaMax / (l - k) : alphaMax;
        for (unsigned c = 0; c < 3; ++c) {
            if (i > w)
                colour[i][c] = i < h ? Lerp(channel[c], highlight[c], i - w, h - w) : highlight[c];
            else if (i > l) {
                // Here l < i <= w, so the divisor is positive for any order of the levels.
                ASSERTMSG(w - l, "denom");
                colour[i][c] = Lerp(low[c], channel[c], i - l, w - l);
            } else
                colour[i][c] = low[c];
        }
    }

    uint32_t* rows = ramp->m_ramp;
    for (unsigned i = 0; i < 256; ++i)
        rows[FONT_RAMP_NORMAL * 256 + i] = Pack(ramp->format, (uint32_t)alpha[i], (uint32_t)colour[i][2],
                                                (uint32_t)colour[i][1], (uint32_t)colour[i][0]);
    for (unsigned s = 0; s < 16; ++s) {
        // The last step samples alpha[240], not alpha[255].
        const int32_t shadow = alpha[16 * s];
        uint32_t* row = rows + (FONT_RAMP_BLENDED_BLACK + s) * 256;
        for (unsigned i = 0; i < 256; ++i) {
            // Alpha of one layer over another: shadow 128 under alpha 128 gives 255 - 127 * 127 /
            // 255 = 192. The colour is then divided by that sum, since entries are not
            // premultiplied: 200 becomes 200 * 128 / 192 = 133. A sum of 0 keeps the plain colour.
            const int32_t combined = 255 - (255 - shadow) * (255 - alpha[i]) / 255;
            int32_t blended[3];
            for (unsigned c = 0; c < 3; ++c)
                blended[c] = combined ? colour[i][c] * alpha[i] / combined : colour[i][c];
            row[i] = Pack(ramp->format, (uint32_t)combined, (uint32_t)blended[2], (uint32_t)blended[1],
                          (uint32_t)blended[0]);
        }
    }
    // alpha[0] is 0 whatever the levels, so the first blended row adds no shadow and must match
    // the normal row. The converters rely on this when they treat rows 0 and 1 alike.
    for (unsigned i = 0; i < 256; ++i)
        ASSERTMSG(rows[FONT_RAMP_BLENDED_BLACK * 256 + i] == rows[FONT_RAMP_NORMAL * 256 + i],
                  "blackIndex || (m_ramp[index + FONT_RAMP_BLENDED_BLACK] == m_ramp[index + FONT_RAMP_NORMAL])");
    ++s_builds;
}

} // namespace

// The routine is not part of the ramp key. Ramps already cached keep the entries the earlier
// routine packed until they are released.
void FntColorSetConverter(FntColorConvertProc routine) {
    s_convert = routine;
}

// The cache owns the returned table. Look it up again for each use instead of storing the pointer,
// because only a lookup resets the age.
const uint32_t* FntColorGetRamp(unsigned format, uint32_t colour, const uint8_t levels[4]) {
    const unsigned bucket = Bucket(format, colour, levels);
    for (FntColorRamp* ramp = s_buckets[bucket]; ramp; ramp = ramp->next)
        if (ramp->format == format && ramp->colour == colour && !memcmp(ramp->levels, levels, 4)) {
            ramp->age = 0;
            return ramp->m_ramp;
        }
    FntColorRamp* ramp = new FntColorRamp;
    ramp->format = format;
    ramp->colour = colour;
    memcpy(ramp->levels, levels, 4);
    ramp->age = 0;
    Build(ramp);
    ramp->next = s_buckets[bucket];
    s_buckets[bucket] = ramp;
    return ramp->m_ramp;
}

void FntColorAge(int all) {
    for (FntColorRamp*& head : s_buckets)
        for (FntColorRamp** link = &head; *link;) {
            FntColorRamp* ramp = *link;
            // A full release skips the ageing. Walking by the address of the link lets the head
            // and inner nodes be unlinked the same way.
            if (all || ++ramp->age >= kMaxAge) {
                *link = ramp->next;
                delete ramp;
            } else
                link = &ramp->next;
        }
}

void FntColorAgeFrame() {
    FntColorAge(0);
}

// Every ramp pointer handed out earlier is invalid after this call.
void FntColorReleaseAll() {
    FntColorAge(1);
}

uint32_t FntColorGetBuildCount() {
    return s_builds;
}
