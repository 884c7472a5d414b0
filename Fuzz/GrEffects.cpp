// Fuzz target for clouds and lightning driven with model-file numbers: creation,
// emitters, ramps, flipbooks, obstacles, sources and targets, updates and the fills
// into buffers of exactly the counts the effects report (so the sanitizers see a
// step past them). Whatever the numbers, nothing may crash, divide by zero, hang or
// end the process with an assertion.
//
// Input: a header (cloud: flags, size, drag, force, gravity, lifetime; lightning:
// segments, lifetime, jitter rate, scroll rate, texture length, half width,
// amplitude, flags), then up to 64 operations of one byte each followed by their
// arguments. Missing bytes are zeros. Values are kept finite and moderate (times up
// to 8 s, periods from 1/32 s) so an input runs in milliseconds; lightning endpoint
// shapes stay 0 to 2, as the model loader maps them.
#include "Base/Rtl/Random.h"
#include "Engine/Gr/GrEffectLocal.h"
#include "Engine/Gr/Img/Img.h"
#include "Fuzz/FuzzFrames.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

// The cursor behind both the header and the operations. The position stops at the end of the
// input, so a record cut short completes with zeros, and the order of the calls alone fixes the
// layout.
struct Reader {
    const uint8_t* data;
    size_t size;
    size_t at = 0;

    bool More() const { return at < size; }
    uint32_t U8() { return at < size ? data[at++] : 0; }
    uint32_t U16() { return U8() | U8() << 8; }
    uint32_t U32() { return U16() | U16() << 16; }
    // Steps of 1/256: the raw value 0x0180 gives 1.5 and 0x8000 gives -128. No bit pattern can
    // give a NaN or an infinity.
    float Val() { return (float)(int16_t)U16() / 256.0f; } // -128 .. 128
    float Time() { return (float)U8() / 32.0f; }           // 0 .. 8
    // Each end lies between -2 and just under 6 and is drawn on its own: bytes 0 and 64 give {-2,
    // 0}, bytes 64 and 0 the reversed {0, -2}.
    GrRange Range() {
        const float min = Time() - 2, max = Time() - 2; // now and then upside down or negative
        return {min, max};
    }
    void Vec(float v[3]) {
        for (int c = 0; c < 3; ++c)
            v[c] = Val();
    }
};

// Runs one fill for either effect. The buffers are sized from the counts reported just before the
// call, and those same counts are passed on, so an effect that writes more than it reported leaves
// the allocation.
template <class D>
void Fill(D* dyn, uint32_t extra) {
    std::vector<GrEffectVertex> vertices(dyn->GetVertexCount());
    std::vector<uint16_t> indices(dyn->GetIndexCount());
    // 65,536 vertices still pass, since the highest index is then 65,535; one more could not be
    // addressed.
    if (!indices.empty() && vertices.size() > 65536)
        abort(); // 16-bit indices would wrap
    GrMatrix matrix, view;
    GrMatrixIdentity(&matrix);
    GrMatrixIdentity(&view);
    // Keeps the view from being the identity, so the fill gets a view matrix that differs from the
    // world one.
    view.m[2][3] = 5;
    uint32_t transformed = 0;
    dyn->OutputVertices((unsigned)vertices.size(), vertices.data(), GR_CLOUD_VERTEX_FVF, (unsigned)indices.size(),
                        indices.data(), &matrix, &view, &transformed, extra);
    // With no vertices, even index 0 ends the run.
    for (uint16_t index : indices)
        if (index >= vertices.size())
            abort();
}

// Reads all eight entries whatever the count, so a ramp always takes 1 + 8 * 7 = 57 bytes and the
// operations after it stay aligned. Times start at -1 and are not sorted; callers use either the
// colours or the scales and drop the other.
void Ramp(Reader* in, unsigned* count, float times[8], uint32_t colors[8], float scales[8]) {
    *count = in->U8() % 9;
    for (unsigned k = 0; k < 8; ++k) {
        times[k] = in->Time() - 1;
        colors[k] = in->U32();
        scales[k] = in->Val();
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    FuzzFramesStartup();
    return 0;
}

// Each input gets one new cloud and one new lightning, which its operations change in any order,
// fills between updates included, before both are closed.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Reader in{data, size};
    // The seed comes from the input, so the generator does not carry on from where the previous
    // input left it.
    RandomCrtSetSeed(in.U32());

    const uint32_t cloudFlags = in.U8() & 3;
    const float cloudSize = in.Val(), drag = in.Val() / 16;
    float force[3], gravity[3];
    in.Vec(force);
    in.Vec(gravity);
    // The two ends are independent, so the maximum may be below the minimum and both may be zero.
    const GrRange lifetime = {in.Time(), in.Time()};
    HGrCloud cloud = GrCloudCreate(0, cloudSize, force, gravity, drag, lifetime, 0, nullptr, cloudFlags);

    // Passed on unclamped, 0 to 255, so a bolt without segments is tried too.
    const unsigned segments = in.U8();
    const GrRange boltLifetime = {in.Time() / 4, in.Time() / 4};
    const float jitterRate = in.Val() / 8, scroll = in.Val() / 8, textureLength = in.Val(), halfWidth = in.Val();
    const float amplitude = in.Val() / 16;
    const uint32_t boltFlags = in.U8() & 1;
    HGrLightning lightning = GrLightningCreate(0, boltLifetime, jitterRate, segments, scroll, textureLength, halfWidth,
                                               amplitude, boltFlags);
    // Needed for the fills and for the source and target counts, which are read from the objects
    // and not through the handles.
    CIGrCloud* cloudPtr = cloud ? IGrCloudDeref(cloud) : nullptr;
    CIGrLightning* boltPtr = lightning ? IGrLightningDeref(lightning) : nullptr;

    // The end is tested only between operations; one that has begun finishes on zeros.
    for (unsigned op = 0; op < 64 && in.More(); ++op) {
        const unsigned code = in.U8() % 15;
        float times[8], scales[8];
        uint32_t colors[8];
        unsigned count;
        switch (code) {
            case 0: { // emitter
                const unsigned shape = in.U8() % 7;
                // Adding 1 before the division keeps the period above zero: byte 0 gives 1/32 and
                // byte 255 gives 8.
                const float period = (float)(in.U8() + 1) / 32;
                const GrRange placement = in.Range();
                float base[3];
                in.Vec(base);
                const GrRange inherit = in.Range(), outward = in.Range(), random = in.Range();
                const GrRange mass = {in.Time(), in.Time()};
                if (cloud)
                    GrCloudAddEmitter(cloud, shape, period, placement, base, inherit, outward, random, mass);
                break;
            }
            case 1: { // an emitter's transform
                // Not held to the number of emitters added, so indices without an emitter are
                // passed too.
                const unsigned emitter = in.U8() % 5;
                GrMatrix m = {};
                for (auto& row : m.m)
                    for (float& x : row)
                        x = in.Val() / 16;
                // The call below takes no matrix, so the transform is handed over as the current
                // world transform. The pop must match the push, or the matrix would stay in force
                // for later operations.
                GrTransformPush(GR_TRANSFORM_WORLD);
                GrTransformLoad(GR_TRANSFORM_WORLD, m);
                if (cloud)
                    GrCloudSetEmitterTransform(cloud, emitter);
                GrTransformPop(GR_TRANSFORM_WORLD, 1);
                break;
            }
            case 2:
                Ramp(&in, &count, times, colors, scales);
                if (cloud)
                    GrCloudSetColorRamp(cloud, count, times, colors);
                break;
            case 3:
                Ramp(&in, &count, times, colors, scales);
                if (cloud)
                    GrCloudSetScaleRamp(cloud, count, times, scales);
                break;
            case 4: {
                // Zero columns, rows and frames are possible, the start is any 32-bit number, and
                // the rate may be zero or negative.
                const unsigned x = in.U8() % 5, y = in.U8() % 5, start = in.U32(), frames = in.U8() % 9;
                const float fps = in.Val();
                if (cloud)
                    GrCloudSetFlipbook(cloud, x, y, start, frames, fps);
                break;
            }
            case 5: {
                count = in.U8() % 5;
                float planes[16], frictions[4];
                uint32_t types[4];
                // Four obstacles are read even when the count is lower, which keeps the operation
                // at 41 bytes. The planes are not normalized.
                for (unsigned k = 0; k < 4; ++k) {
                    for (int c = 0; c < 4; ++c)
                        planes[4 * k + c] = in.Val() / 16;
                    types[k] = in.U8() % 6;
                    frictions[k] = (float)in.U8() / 255;
                }
                if (cloud)
                    GrCloudSetObstacles(cloud, count, planes, types, frictions);
                break;
            }
            case 6: {
                // From -0.5 to just under 7.5 s: byte 16 gives a step of zero, lower bytes a
                // negative one.
                const float dt = in.Time() - 0.5f;
                const uint32_t switches[4] = {in.U8() & 1, in.U8() & 1, in.U8() & 1, in.U8() & 1};
                if (cloud)
                    GrCloudUpdate(cloud, dt, nullptr, 4, switches);
                break;
            }
            case 7:
                // The argument byte is read only if the cloud exists, unlike the operations that
                // read theirs before the test. It lands in bits 12 to 19 of the extra flags.
                if (cloudPtr)
                    Fill(cloudPtr, in.U8() << 12);
                break;
            case 8: {
                const unsigned shape = in.U8() % 3;
                // Byte 32 gives a period of exactly zero, lower bytes a negative one.
                const float period = in.Time() - 1;
                const GrRange range = in.Range();
                float position[3];
                in.Vec(position);
                const uint32_t mask = in.U32();
                // At most eight sources, which bounds the work of a bolt; the arguments are
                // already read, so a refused source does not shift the next operation.
                if (lightning && boltPtr->m_sources.Count() < 8)
                    GrLightningAddSource(lightning, shape, period, range, position, mask);
                break;
            }
            case 9: {
                const unsigned shape = in.U8() % 3;
                const GrRange range = in.Range();
                float position[3];
                in.Vec(position);
                if (lightning)
                    GrLightningAddTarget(lightning, shape, range, position);
                break;
            }
            case 10: {
                const unsigned index = in.U8(), shape = in.U8() % 3;
                const float period = in.Time() - 1;
                const GrRange range = in.Range();
                float position[3];
                in.Vec(position);
                const uint32_t mask = in.U32();
                // The count is tested first because the remainder by zero is undefined. One index
                // serves both lists: 5 with three sources and two targets changes source 2 and
                // target 1.
                if (lightning && boltPtr->m_sources.Count())
                    GrLightningSetSource(lightning, index % boltPtr->m_sources.Count(), shape, period, range, position,
                                         mask);
                if (lightning && boltPtr->m_targets.Count())
                    GrLightningSetTarget(lightning, index % boltPtr->m_targets.Count(), shape, range, position);
                break;
            }
            case 11:
                Ramp(&in, &count, times, colors, scales);
                if (lightning)
                    GrLightningSetColorRamp(lightning, count, times, colors);
                break;
            case 12: {
                // From -0.25 to about 1.74 s, with byte 32 giving zero.
                const float dt = in.Time() / 4 - 0.25f;
                const uint32_t sources = in.U32(), targets = in.U32();
                if (lightning)
                    GrLightningUpdate(lightning, dt, sources, targets);
                break;
            }
            case 13:
                if (boltPtr)
                    Fill(boltPtr, in.U8() << 12);
                break;
            // Code 14, for example from byte 14 or 29. The cloud stays open, so later operations
            // can still add to, update or fill it.
            default:
                if (cloud)
                    GrCloudStop(cloud);
                break;
        }
    }
    // The raw pointers taken from the handles must not be used from here on.
    if (cloud)
        HandleClose(cloud);
    if (lightning)
        HandleClose(lightning);
    return 0;
}
