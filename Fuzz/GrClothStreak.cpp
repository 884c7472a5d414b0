// Fuzz target for cloth and streaks built from model-file records: counts, indices,
// flags, weights, colliders and emitter arguments as a model file would give them,
// then steps and fills through a model, as the models subsystem and the back end do.
//
// Input, fields in order (missing bytes are zeros):
// cloth: u8 set count (sent as it is; the records are sized for 1 when it is outside 1
// to 4), u8 vertex count, u8 index count, u8 locked count, u8 flags, u8 group count,
// u8 switches (bit 0 group indices follow, bit 1 group transform counts follow, bit 2
// transform indices follow); the vertex records (position and uv pairs, raw floats),
// the indices (u8 each), group indices (u8 each; locked count or vertex count with
// flag 4), transform counts (u8 per group), transform indices (u8 each, as many as
// groups); level 0 constraints (u8 count, u8 pairs, i8 lengths / 16); LOD data (u8
// present, u8 vertex count, u8 index count, u8 indices, u8 weights / 255, u8 weight
// indices), level 1 constraints as level 0's; colliders (u8 count, each u8 type, u8
// bone, point and axis as i8 / 16, u8 radius / 32); soft lock (u8 count, u8 weights /
// 255); steps (u8 count, each: u8 elapsed code, u8 iterations, u8 level, u8 world
// matrix kind, i8 offset).
// streak: u8 transform index, u8 emitter count, each f32 lifetime, f32 period, f32
// repeat, u8 flags; updates (u8 count, each u8 emitter, f32 elapsed, i8 positions and
// velocities of A and B, u32 colour, u16 extra flags).
//
// Every output is written into buffers of exactly the counts the object reports, so
// the sanitizers see any step past them; no assertion may fire.
#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Engine/Gr/GrClothLocal.h"
#include "Engine/Gr/GrStreakLocal.h"
#include "Engine/Gr/Img/Img.h"
#include "Fuzz/FuzzFrames.h"
#include "Fuzz/FuzzReader.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

HGrMaterial s_material;

bool AbortOnAssert(const char*, const char*, unsigned) {
    abort();
}

float Small(FuzzReader* in) {
    return (float)(int8_t)in->U8() / 16;
}

std::vector<uint16_t> U8Indices(FuzzReader* in, unsigned count) {
    std::vector<uint16_t> out(count);
    for (uint16_t& v : out)
        v = (uint16_t)in->U8();
    return out;
}

void Constraints(FuzzReader* in, HGrCloth cloth, unsigned level) {
    const unsigned count = in->U8();
    const std::vector<uint16_t> pairs = U8Indices(in, 2 * count);
    std::vector<float> lengths(count);
    for (float& l : lengths)
        l = Small(in);
    GrClothSetConstraints(cloth, level, count, pairs.data(), lengths.data());
}

GrMatrix World(unsigned kind, float offset) {
    GrMatrix m;
    float r0[4] = {1, 0, 0, offset}, r1[4] = {0, 1, 0, 0}, r2[4] = {0, 0, 1, 0};
    switch (kind % 5) {
        case 1: // a jump beyond the teleport distance
            r0[3] = offset * 40;
            break;
        case 2: // uniform scale
            r0[0] = r1[1] = r2[2] = 1 + fabsf(offset);
            break;
        case 3: // a turn about z
            r0[0] = cosf(offset), r0[1] = -sinf(offset), r1[0] = sinf(offset), r1[1] = cosf(offset);
            break;
        case 4: // scale along one axis only
            r2[2] = 2 + offset;
            break;
        default:
            break;
    }
    GrMatrixFromAxes(&m, r0, r1, r2);
    return m;
}

void FillCloth(CIGrCloth* c, const std::vector<GrMatrix>& matrices) {
    std::vector<uint8_t> vertices((size_t)c->GetVertexCount() * c->m_vertexSize);
    std::vector<uint16_t> indices(c->GetIndexCount());
    uint32_t transformed;
    c->OutputVertices(c->GetVertexCount(), vertices.data(), c->GetVertexFvf(), c->GetIndexCount(), indices.data(),
                      matrices.data(), nullptr, &transformed, 0);
    const unsigned vertexCount = c->GetVertexCount();
    for (uint16_t i : indices)
        if (i >= vertexCount)
            abort();
}

void RunCloth(FuzzReader* in) {
    const unsigned sets = in->U8();
    const unsigned vertexCount = in->U8();
    const unsigned indexCount = in->U8();
    const unsigned locked = in->U8();
    const uint32_t flags = in->U8();
    const unsigned groupCount = in->U8();
    const unsigned switches = in->U8();
    const unsigned readSets = sets >= 1 && sets <= 4 ? sets : 1;
    const std::vector<float> records = FuzzReadArray<float>(in, (size_t)vertexCount * (3 + 2 * readSets));
    const std::vector<uint16_t> indices = U8Indices(in, indexCount);
    std::vector<uint32_t> groups(flags & GR_CLOTH_SOFT_LOCK ? vertexCount : locked);
    for (uint32_t& g : groups)
        g = switches & 1 ? in->U8() : 0;
    const unsigned groupSlots = groupCount ? groupCount : 1;
    std::vector<uint32_t> transformCounts(groupSlots), transformIndices(groupSlots);
    for (uint32_t& t : transformCounts)
        t = switches & 2 ? in->U8() : 1;
    for (uint32_t& t : transformIndices)
        t = switches & 4 ? in->U8() : 0;

    HGrCloth cloth = GrClothCreate(sets, vertexCount, records.data(), indexCount, indices.data(), locked,
                                   switches & 1 ? groups.data() : nullptr, groupCount,
                                   switches & 2 ? transformCounts.data() : nullptr, groupSlots,
                                   switches & 4 ? transformIndices.data() : nullptr, flags);
    if (!cloth)
        return;
    CIGrCloth* c = IGrClothDeref(cloth);
    Constraints(in, cloth, 0);
    if (in->U8() & 1) {
        const unsigned lodVertices = in->U8();
        const unsigned lodIndexCount = in->U8();
        const std::vector<uint16_t> lodIndices = U8Indices(in, lodIndexCount);
        const unsigned extra = vertexCount > lodVertices ? vertexCount - lodVertices : 0;
        std::vector<float> weights(3 * extra);
        for (float& w : weights)
            w = (float)in->U8() / 255;
        const std::vector<uint16_t> weightIndices = U8Indices(in, 3 * extra);
        GrClothSetLodData(cloth, lodVertices, lodIndexCount, lodIndices.data(), weights.data(), weightIndices.data());
        Constraints(in, cloth, 1);
    }
    const unsigned colliders = in->U8() % 9;
    for (unsigned k = 0; k < colliders; ++k) {
        const unsigned type = in->U8() % 4;
        const unsigned bone = in->U8() % 6;
        const float point[3] = {Small(in), Small(in), Small(in)};
        const float axis[3] = {Small(in), Small(in), Small(in)};
        GrClothAddCollider(cloth, type, bone, point, axis, (float)in->U8() / 32);
    }
    const unsigned softCount = in->U8();
    std::vector<float> soft(softCount);
    for (float& w : soft)
        w = (float)in->U8() / 255;
    GrClothSetSoftLock(cloth, softCount, soft.data());

    const void* geometry[1] = {cloth};
    HGrModel model = GrModelCreate(1, geometry, &s_material, nullptr, nullptr);
    const unsigned worlds = c->m_groups.m_transformCount;
    const float gravity[3] = {0, 0, -980};
    const unsigned steps = in->U8() % 48;
    for (unsigned s = 0; s < steps; ++s) {
        const float elapsed = (float)in->U8() * 0.004f;
        const unsigned iterations = in->U8() % 16;
        GrClothSetLod(cloth, in->U8() & 1);
        const unsigned kind = in->U8();
        const float offset = Small(in);
        std::vector<GrMatrix> matrices(c->m_groupCount);
        for (unsigned w = 0; w < worlds; ++w) {
            const GrMatrix m = World(kind + w, offset);
            GrTransformLoad(GR_TRANSFORM_WORLD, m);
            GrModelSetTransform(model, w);
        }
        for (GrMatrix& m : matrices)
            m = World(kind, offset);
        GrClothUpdate(cloth, elapsed, iterations, model, 0, gravity, 1);
        FillCloth(c, matrices);
    }
    GrClothEnable(0);
    FillCloth(c, std::vector<GrMatrix>(c->m_groupCount));
    GrClothEnable(1);
    HandleClose(model);
    HandleClose(cloth);
}

void FillStreak(CIGrStreak* s, uint32_t extra) {
    std::vector<GrStreakVertex> vertices(s->GetVertexCount());
    std::vector<uint16_t> indices(s->GetIndexCount());
    uint32_t transformed;
    s->OutputVertices(s->GetVertexCount(), vertices.data(), s->GetVertexFvf(), s->GetIndexCount(), indices.data(),
                      nullptr, nullptr, &transformed, extra);
    for (uint16_t i : indices)
        if (i >= vertices.size())
            abort();
}

void RunStreak(FuzzReader* in) {
    HGrStreak streak = GrStreakCreate(in->U8());
    CIGrStreak* s = IGrStreakDeref(streak);
    const unsigned emitters = in->U8() % 8;
    for (unsigned e = 0; e < emitters; ++e) {
        const float lifeTime = in->F32(), period = in->F32(), repeat = in->F32();
        GrStreakAddEmitter(streak, lifeTime, period, repeat, in->U8());
    }
    const unsigned updates = in->U8() % 64;
    for (unsigned u = 0; u < updates && s->m_emitters.Count(); ++u) {
        const unsigned e = in->U8() % s->m_emitters.Count();
        const float elapsed = in->F32();
        float p[4][3];
        for (auto& v : p)
            for (float& x : v)
                x = Small(in);
        GrStreakUpdateEmitter(streak, e, elapsed, p[0], p[1], p[2], p[3]);
        const uint32_t color = in->U32();
        GrStreakSetColor(streak, e, &color);
        GrStreakUpdateBounds(streak);
        FillStreak(s, in->U16());
        uint32_t drops = 0;
        for (const GrStreakEmitter* em : s->m_emitters) {
            if (em->m_count > em->capacity)
                abort();
            drops += em->m_count;
        }
        if (drops != s->m_totalSegments)
            abort();
    }
    GrStreakUpdateBounds(streak);
    HandleClose(streak);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    FuzzFramesStartup();
    ErrSetAssertHook(AbortOnAssert);
    HGrTexture texture = GrTextureCreateEmpty(0, ImgDims{4, 4}, 0, 0);
    const uint32_t op = 0;
    s_material = GrMaterialCreate(1, &texture, &op, nullptr, nullptr, nullptr, 0, 0);
    HandleClose(texture);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzReader in{data, size};
    if (in.U8() & 1)
        RunStreak(&in);
    else
        RunCloth(&in);
    return 0;
}
