// GrFvf: vertex-format words, vertex sizes, and the conversion of vertex arrays from
// one format to another, optionally moving positions and vectors through matrices
// on the way (software skinning, baking of world transforms).
//
// Guarantees: a conversion writes exactly count destination vertices and reads
// exactly count source vertices; every registered fast path is the one conversion
// routine specialised for its triple, so it writes the same bytes as the general
// path; the converter table is built in a fixed order from the graphics start-up
// table and is read-only afterwards, so conversions may run on any thread. Nothing
// here allocates while converting.
#include "Engine/Gr/GrGeoLocal.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"

#include <cstring>
#include <new>

namespace {

constexpr uint32_t P = GR_FVF_POSITION, G = GR_FVF_GROUP, N = GR_FVF_NORMAL, D = GR_FVF_DIFFUSE, T = GR_FVF_TANGENT,
                   B = GR_FVF_BITANGENT, F = GR_FVF_TANGENT_FRAME;

// Sizes by bits 0-3, by bits 4-6, and of the texture sets by bits 8-11 and 12-15.
constexpr uint8_t s_sizeLow[16] = {0, 12, 4, 16, 12, 24, 16, 28, 4, 16, 8, 20, 16, 28, 20, 32};
constexpr uint8_t s_sizeMid[8] = {0, 12, 12, 24, 12, 24, 24, 36};
constexpr uint8_t s_sizeTex[16] = {0, 8, 8, 16, 8, 16, 16, 24, 8, 16, 16, 24, 16, 24, 24, 32};

// Where each element sits inside a vertex of a word (ABSENT when it has none).
constexpr uint8_t ABSENT = 0xFF;
struct Layout {
    uint8_t pos, group, normal, diffuse, tangent, bitangent, frame;
    uint8_t tex[GR_FVF_TEXCOORD_SETS];
    uint32_t size;
};

constexpr Layout LayoutOf(uint32_t fvf) {
    Layout l{};
    unsigned at = 0;
    auto take = [&](uint32_t bit, unsigned bytes) -> uint8_t {
        if (!(fvf & bit))
            return ABSENT;
        const uint8_t offset = (uint8_t)at;
        at += bytes;
        return offset;
    };
    l.pos = take(P, 12);
    l.group = take(G, 4);
    l.normal = take(N, 12);
    l.diffuse = take(D, 4);
    l.tangent = take(T, 12);
    l.bitangent = take(B, 12);
    l.frame = take(F, 12);
    for (unsigned k = 0; k < GR_FVF_TEXCOORD_SETS; ++k)
        l.tex[k] = take(GR_FVF_TEXCOORD0 << k, 8);
    l.size = at;
    return l;
}

inline uint32_t LoadU32(const uint8_t* p) {
    uint32_t v;
    memcpy(&v, p, 4);
    return v;
}

inline void Load3(float v[3], const uint8_t* p) {
    memcpy(v, p, 12);
}

inline void Store3(uint8_t* p, const float v[3]) {
    memcpy(p, v, 12);
}

// Rows written out: these run for every vertex, and a loop here is not unrolled at -O2.
inline void TransformPoint(float out[3], const GrMatrix& m, const float p[3]) {
    const float x = p[0], y = p[1], z = p[2];
    out[0] = m.m[0][0] * x + m.m[0][1] * y + m.m[0][2] * z + m.m[0][3];
    out[1] = m.m[1][0] * x + m.m[1][1] * y + m.m[1][2] * z + m.m[1][3];
    out[2] = m.m[2][0] * x + m.m[2][1] * y + m.m[2][2] * z + m.m[2][3];
}

inline void TransformVector(float out[3], const GrMatrix& m, const float v[3]) {
    const float x = v[0], y = v[1], z = v[2];
    out[0] = m.m[0][0] * x + m.m[0][1] * y + m.m[0][2] * z;
    out[1] = m.m[1][0] * x + m.m[1][1] * y + m.m[1][2] * z;
    out[2] = m.m[2][0] * x + m.m[2][1] * y + m.m[2][2] * z;
}

// Bits 15 to 22 of c x (0.5 - 2^-21) + 1.5: the top eight fraction bits of a value in
// [1, 2), which is floor(256 x (c / 2 + 1 / 2)) for c in [-1, 1] up to float rounding.
inline uint32_t PackComponent(float c) {
    const float v = c * 0.4999995231628418f + 1.5f;
    uint32_t bits;
    memcpy(&bits, &v, 4);
    return (bits >> 15) & 0xFF;
}

inline uint32_t Pack(const float v[3]) {
    return PackComponent(v[0]) << 16 | PackComponent(v[1]) << 8 | PackComponent(v[2]);
}

// One vector element: copied, or rotated by M when the conversion transforms.
template <bool kT>
inline void PutVector(uint8_t* d, const uint8_t* s, const GrMatrix* M) {
    if constexpr (kT) {
        float v[3], out[3];
        Load3(v, s);
        TransformVector(out, *M, v);
        Store3(d, out);
    } else {
        memcpy(d, s, 12);
    }
}

// The words of a conversion with their layouts: fixed at compile time for a fast
// path, so every test of a bit and every offset folds away, or read at run time.
// mask is 0xFF, or 0 when every vertex must use record 0; report asks for the misuse
// report of a transforming conversion into group words.
template <uint32_t kDest, uint32_t kSource>
struct FixedWords {
    static constexpr uint32_t dst = kDest, src = kSource, mask = 0xFF;
    static constexpr bool report = false;
    static constexpr Layout dl = LayoutOf(kDest), sl = LayoutOf(kSource);
};

struct RuntimeWords {
    uint32_t dst, src, mask;
    bool report;
    Layout dl, sl;
};

// The one conversion routine, which the fast paths and the general path share.
template <bool kT, class W>
__attribute__((always_inline)) inline void ConvertVertices(uint8_t* d, const uint8_t* s, unsigned count,
                                                           const GrMatrix* matrices, const W& w) {
    const uint32_t dst = w.dst, src = w.src;
    const Layout &dl = w.dl, &sl = w.sl;
    constexpr uint32_t NTB = N | T | B;
    for (unsigned i = 0; i < count; ++i, d += dl.size, s += sl.size) {
        const GrMatrix* M = nullptr;
        if constexpr (kT)
            M = &matrices[(src & G ? LoadU32(s + sl.group) & 0xFF : 0) & w.mask];
        if (dst & P) {
            if (!(src & P)) {
                memset(d + dl.pos, 0, 12);
            } else if constexpr (kT) {
                float p[3], out[3];
                Load3(p, s + sl.pos);
                TransformPoint(out, *M, p);
                Store3(d + dl.pos, out);
            } else {
                memcpy(d + dl.pos, s + sl.pos, 12);
            }
        }
        if (dst & G) {
            if (kT && w.report)
                ASSERTMSG(false, "!(destFvf & GR_FVF_GROUP)");
            if (src & G)
                memcpy(d + dl.group, s + sl.group, 4);
            else
                memset(d + dl.group, 0, 4);
        }
        if (dst & N) {
            if (src & N)
                PutVector<kT>(d + dl.normal, s + sl.normal, M);
            else
                memset(d + dl.normal, 0, 12);
        }
        if (dst & D) {
            if (src & D)
                memcpy(d + dl.diffuse, s + sl.diffuse, 4);
            else
                memset(d + dl.diffuse, 0, 4);
        }
        if (dst & T) {
            if (src & T)
                PutVector<kT>(d + dl.tangent, s + sl.tangent, M);
            else
                memset(d + dl.tangent, 0, 12);
        }
        if (dst & B) {
            if (src & B)
                PutVector<kT>(d + dl.bitangent, s + sl.bitangent, M);
            else
                memset(d + dl.bitangent, 0, 12);
        }
        if (dst & F) {
            if (src & F) {
                // A packed frame is never unpacked, so it cannot be rotated either.
                memcpy(d + dl.frame, s + sl.frame, 12);
            } else if ((src & NTB) == NTB) {
                const uint8_t* from[3] = {s + sl.normal, s + sl.tangent, s + sl.bitangent};
#pragma GCC unroll 3
                for (int e = 0; e < 3; ++e) {
                    float v[3];
                    Load3(v, from[e]);
                    if constexpr (kT) {
                        float out[3];
                        TransformVector(out, *M, v);
                        memcpy(v, out, sizeof(v));
                    }
                    const uint32_t word = Pack(v);
                    memcpy(d + dl.frame + 4 * e, &word, 4);
                }
            } else {
                memset(d + dl.frame, 0, 12);
            }
        }
#pragma GCC unroll 8
        for (unsigned k = 0; k < GR_FVF_TEXCOORD_SETS; ++k) {
            const uint32_t bit = GR_FVF_TEXCOORD0 << k;
            if (!(dst & bit))
                continue;
            if (src & bit)
                memcpy(d + dl.tex[k], s + sl.tex[k], 8);
            else
                memset(d + dl.tex[k], 0, 8);
        }
    }
}

// ---- the fast paths and their table ------------------------------------------------------------

template <uint32_t kDest, uint32_t kSource, bool kTransform>
class TGrFvfConverter final : public GrFvfConverter {
public:
    TGrFvfConverter() : GrFvfConverter(kDest, kSource, kTransform) {}

    void Convert(uint8_t* dest, uint8_t* destTerm, const uint8_t* source, unsigned count,
                 const GrMatrix* matrices) const override {
        ConvertVertices<kTransform>(dest, source, count, matrices, FixedWords<kDest, kSource>());
        dest += (size_t)count * LayoutOf(kDest).size;
        ASSERTMSG(dest == destTerm, "dest == destTerm");
    }
};

typedef GrFvfConverter* (*ConverterMaker)();

template <uint32_t kDest, uint32_t kSource, bool kTransform>
GrFvfConverter* Make() {
    return new TGrFvfConverter<kDest, kSource, kTransform>();
}

// The pairs the system converts often, in the order they are registered.
constexpr ConverterMaker s_fastPaths[] = {
    Make<0x0001, 0x0005, false>, Make<0x0005, 0x0001, false>, Make<0x0005, 0x0007, true>,  Make<0x0101, 0x0105, false>,
    Make<0x0105, 0x0101, false>, Make<0x0105, 0x0105, true>,  Make<0x0101, 0x0103, true>,  Make<0x0105, 0x0107, true>,
    Make<0x0301, 0x0305, false>, Make<0x0305, 0x0301, false>, Make<0x0305, 0x0305, true>,  Make<0x0305, 0x0307, true>,
    Make<0x0701, 0x0705, false>, Make<0x0705, 0x0701, false>, Make<0x0705, 0x0705, true>,  Make<0x0705, 0x0707, true>,
    Make<0x0F01, 0x0F05, false>, Make<0x0F05, 0x0F01, false>, Make<0x0F05, 0x0F05, true>,  Make<0x0F05, 0x0F07, true>,
    Make<0x0005, 0x0105, false>, Make<0x0005, 0x0305, false>, Make<0x0005, 0x0705, false>, Make<0x0005, 0x0F05, false>,
    Make<0x0005, 0x0107, true>,  Make<0x0005, 0x0307, true>,  Make<0x0005, 0x0707, true>,  Make<0x0005, 0x0F07, true>,
    Make<0x0705, 0x0105, false>, Make<0x0705, 0x0305, false>, Make<0x0105, 0x0305, false>, Make<0x0705, 0x0105, true>,
    Make<0x0705, 0x0305, true>,  Make<0x0105, 0x0305, true>,  Make<0x0141, 0x0135, false>, Make<0x0341, 0x0335, false>,
    Make<0x0341, 0x0337, true>,  Make<0x0343, 0x0337, false>, Make<0x0741, 0x0735, false>, Make<0x0741, 0x0737, true>,
    Make<0x0743, 0x0737, false>, Make<0x0F41, 0x0F37, true>,  Make<0x0F43, 0x0F37, false>, Make<0x0F41, 0x0F35, false>,
};
constexpr unsigned FAST_PATHS = sizeof(s_fastPaths) / sizeof(s_fastPaths[0]);
static_assert(FAST_PATHS == 44);

typedef THash<GrFvfConverter> ConverterTable;
alignas(ConverterTable) unsigned char s_tableStorage[sizeof(ConverterTable)];
ConverterTable* s_table;
GrFvfConverter* s_registered[FAST_PATHS];

struct Triple {
    uint32_t dest, source, transform;
};

uint32_t TripleHash(uint32_t dest, uint32_t source, uint32_t transform) {
    return (dest >> 4) ^ (source << 1) ^ transform ^ dest;
}

bool TripleEqual(const GrFvfConverter* c, const Triple& t) {
    return c->m_destFvf == t.dest && c->m_sourceFvf == t.source && c->m_transform == t.transform;
}

} // namespace

// ---- sizes -------------------------------------------------------------------------------------

uint32_t GrFvfGetVertexSize(uint32_t fvf) {
    return s_sizeLow[fvf & 0xF] + s_sizeMid[(fvf >> 4) & 0x7] + s_sizeTex[(fvf >> 8) & 0xF] +
           s_sizeTex[(fvf >> 12) & 0xF];
}

uint32_t GrFvfGetBaseSize(uint32_t fvf) {
    return s_sizeLow[fvf & 0xF] + s_sizeMid[(fvf >> 4) & 0x7];
}

uint32_t GrFvfGetStoredVertexSize(uint32_t fvf) {
    return GrFvfGetBaseSize(fvf) + 8 * GR_FVF_TEXCOORD_COUNT(fvf);
}

void GrFvfMake(int normals, unsigned texCoordCount, unsigned groupCount, uint32_t* fvf, uint32_t* size) {
    ASSERT(texCoordCount <= GR_FVF_TEXCOORD_SETS);
    if (texCoordCount > GR_FVF_TEXCOORD_SETS)
        texCoordCount = GR_FVF_TEXCOORD_SETS;
    *fvf = GR_FVF_POSITION | GR_FVF_TEXCOORDS(texCoordCount) | (normals ? (uint32_t)GR_FVF_NORMAL : 0u) |
           (groupCount > 1 ? (uint32_t)GR_FVF_GROUP : 0u);
    *size = GrFvfGetVertexSize(*fvf);
}

uint32_t GrFvfPackVector(const float v[3]) {
    return Pack(v);
}

// ---- the converter table -----------------------------------------------------------------------

GrFvfConverter::GrFvfConverter(uint32_t destFvf, uint32_t sourceFvf, uint32_t transform)
    : m_destFvf(destFvf), m_sourceFvf(sourceFvf), m_transform(transform) {
    ASSERTMSG(transform || (destFvf & GR_FVF_GROUP) || !(sourceFvf & GR_FVF_GROUP),
              "transform || (destFvf & GR_FVF_GROUP) || !(sourceFvf & GR_FVF_GROUP)");
    HashLinkInit(&m_link);
    ASSERT(s_table);
    if (s_table)
        s_table->Add(this, TripleHash(destFvf, sourceFvf, transform));
}

GrFvfConverter::~GrFvfConverter() {
    if (s_table && m_link.m_linkToFull.IsLinked())
        s_table->Remove(this);
}

const GrFvfConverter* GrFvfConverterFind(uint32_t destFvf, uint32_t sourceFvf, uint32_t transform) {
    if (!s_table)
        return nullptr;
    const THashKeyVal<Triple> key{{destFvf, sourceFvf, transform}, TripleHash(destFvf, sourceFvf, transform)};
    return s_table->Find(key, TripleEqual);
}

const GrFvfConverter* GrFvfConverterFirst() {
    return s_table ? s_table->Head() : nullptr;
}

const GrFvfConverter* GrFvfConverterNext(const GrFvfConverter* converter) {
    return s_table ? s_table->Next(converter) : nullptr;
}

void GrFvfStartup() {
    if (s_table)
        return;
// The converter has a virtual table but no virtual base, so the link's offset is fixed.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
    s_table = new (s_tableStorage) ConverterTable(HASH_OFFSET(GrFvfConverter, m_link));
#pragma GCC diagnostic pop
    for (unsigned i = 0; i < FAST_PATHS; ++i)
        s_registered[i] = s_fastPaths[i]();
}

void GrFvfShutdown() {
    if (!s_table)
        return;
    for (unsigned i = FAST_PATHS; i-- > 0;) {
        delete s_registered[i];
        s_registered[i] = nullptr;
    }
    HashDestroy(s_table);
    s_table->~ConverterTable();
    s_table = nullptr;
}

// ---- conversions -------------------------------------------------------------------------------

void GrFvfConvertGeneral(void* dest, uint32_t destFvf, const void* source, uint32_t sourceFvf, unsigned count,
                         const GrMatrix* matrices, bool transform) {
    uint8_t* d = (uint8_t*)dest;
    const uint8_t* s = (const uint8_t*)source;
    if (!transform) {
        ConvertVertices<false>(d, s, count, nullptr,
                               RuntimeWords{destFvf, sourceFvf, 0, false, LayoutOf(destFvf), LayoutOf(sourceFvf)});
        return;
    }
    // Without matrices every vertex keeps its place, as under the identity.
    static const GrMatrix s_identity = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}, 0};
    ASSERTMSG(matrices || !count, "matrices");
    const bool identity = !matrices;
    ConvertVertices<true>(
        d, s, count, identity ? &s_identity : matrices,
        RuntimeWords{destFvf, sourceFvf, identity ? 0u : 0xFFu, true, LayoutOf(destFvf), LayoutOf(sourceFvf)});
}

void ConvertFvf(void* dest, unsigned destFirst, uint32_t destFvf, const void* source, uint32_t sourceFvf,
                unsigned count, const GrMatrix* matrices, bool transform) {
    const uint32_t destSize = GrFvfGetVertexSize(destFvf);
    uint8_t* out = (uint8_t*)dest + (size_t)destFirst * destSize;
    if (!transform && destFvf == sourceFvf) {
        if (count)
            memcpy(out, source, (size_t)count * destSize);
        return;
    }
    // Group words that are dropped are always resolved into their matrices.
    const bool effective = transform || ((sourceFvf & GR_FVF_GROUP) && !(destFvf & GR_FVF_GROUP));
    ASSERTMSG(!transform || !(destFvf & GR_FVF_GROUP), "!transform || !(destFvf & GR_FVF_GROUP)");
    if (!effective || matrices) {
        if (const GrFvfConverter* converter = GrFvfConverterFind(destFvf, sourceFvf, effective)) {
            converter->Convert(out, out + (size_t)count * destSize, (const uint8_t*)source, count, matrices);
            return;
        }
    }
    GrTrace("%s(%u): ConvertFvf(): No fast path for conversion from 0x%x to 0x%x transform %s", __FILE__, __LINE__,
            sourceFvf, destFvf, effective ? "true" : "false");
    GrFvfConvertGeneral(out, destFvf, source, sourceFvf, count, matrices, effective);
}

void ConvertFvfSimple(void* dest, uint32_t destFvf, const void* source, uint32_t sourceFvf, unsigned count,
                      const GrMatrix* matrices) {
    ConvertFvf(dest, 0, destFvf, source, sourceFvf, count, matrices, false);
}

void GrFvfTransformTexCoords(void* vertices, unsigned first, uint32_t fvf, unsigned texCoord, unsigned count,
                             const GrMatrix* matrix) {
    ASSERTMSG(texCoord < GR_FVF_TEXCOORD_COUNT(fvf), "texCoord < GR_FVF_TEXCOORD_COUNT(destFvf)");
    if (texCoord >= GR_FVF_TEXCOORD_COUNT(fvf) || !matrix)
        return;
    const GrMatrix& m = *matrix;
    if (m.flags == 0 && m.m[0][3] == 0 && m.m[1][3] == 0)
        return;
    const Layout layout = LayoutOf(fvf);
    // A word whose sets have a gap lacks this one: there is nothing to move.
    if (layout.tex[texCoord] == ABSENT)
        return;
    uint8_t* p = (uint8_t*)vertices + (size_t)first * layout.size + layout.tex[texCoord];
    for (unsigned i = 0; i < count; ++i, p += layout.size) {
        float uv[2];
        memcpy(uv, p, 8);
        float out[2];
        if (m.flags == 0) {
            out[0] = uv[0] + m.m[0][3];
            out[1] = uv[1] + m.m[1][3];
        } else if (m.flags == GR_MATRIX_SCALE) {
            out[0] = uv[0] * m.m[0][0] + m.m[0][3];
            out[1] = uv[1] * m.m[1][1] + m.m[1][3];
        } else {
            out[0] = uv[0] * m.m[0][0] + uv[1] * m.m[0][1] + m.m[0][3];
            out[1] = uv[0] * m.m[1][0] + uv[1] * m.m[1][1] + m.m[1][3];
        }
        memcpy(p, out, 8);
    }
}

void GrFvfComputePlaneValues(float* out, const void* vertices, uint32_t fvf, unsigned count, const float* planes) {
    const uint32_t stride = GrFvfGetVertexSize(fvf);
    const uint8_t* p = (const uint8_t*)vertices;
    for (unsigned i = 0; i < count; ++i, p += stride) {
        float v[3];
        Load3(v, p);
        // The whole group word picks the plane; valid geometry keeps it below 256.
        const float* plane = planes + 4 * (size_t)(fvf & GR_FVF_GROUP ? LoadU32(p + 12) : 0);
        out[i] = plane[0] * v[0] + plane[1] * v[1] + plane[2] * v[2] + plane[3];
    }
}
