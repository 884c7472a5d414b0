// Cloth records: expansion of the compact record (reduced level, vertex order,
// transitions, edges, weights), the reduced level's check, and records that do not
// fit their section or contradict their own counts.
#include "Engine/Model/MdlClothLocal.h"
#include "Engine/Model/MdlFileLocal.h"

#include "Base/Rtl/Log.h"
#include "Tests/Fixtures/ModelFileWriter.h"
#include "Tests/Support/LogCapture.h"
#include "Tests/Support/TestSupport.h"

#include <cmath>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace MdlClothTestLocal {

namespace {

// The counts in the packed header come from these vectors, except for locked, which a test sets by
// hand so that it can disagree with lockedValues.
struct Cloth {
    uint8_t flags = 0, bend = 0, texSets = 1;
    uint16_t locked = 0;
    std::vector<uint32_t> a{1, 2}, b{3}, lockedValues;
    std::vector<float> vertices; // 3 + 2T floats each
    std::vector<uint16_t> indices;
    std::string records36;
    std::vector<std::pair<uint16_t, uint8_t>> weights;
    // A vertex is three position floats and two for each texture set, so with the default single
    // set the 405 floats of a 9 x 9 vertex grid make 81 vertices. texSets has to be final before
    // this is called.
    unsigned VertexCount() const { return (unsigned)(vertices.size() / (3 + 2 * texSets)); }
};

void Put(std::string* s, const void* p, size_t n) {
    s->append((const char*)p, n);
}

// The compact record as a model file stores it.
std::string Pack(const Cloth& c) {
    MdlPackedCloth h{};
    h.a = (uint32_t)c.a.size();
    h.b = (uint32_t)c.b.size();
    h.material = 7;
    h.flags = c.flags;
    h.scale = 1.5f;
    h.rigidness = 9;
    h.bend = c.bend;
    h.texSets = c.texSets;
    h.vertices = (uint16_t)c.VertexCount();
    h.indices = (uint32_t)c.indices.size();
    // Taken from the field and not from the size of lockedValues; the test of the all-locked flag
    // packs a count of 2 in front of 16 values.
    h.locked = c.locked;
    h.records36 = (uint8_t)(c.records36.size() / 36);
    h.weights = (uint16_t)c.weights.size();
    // The header takes 31 bytes in the file, whatever padding the struct has in memory, so it is
    // stored through MdlRecordStore and not copied whole.
    uint8_t head[31];
    MdlRecordStore(h, head);
    std::string s((const char*)head, sizeof head);
    // The arrays follow the header without padding, in the order the section is parsed: the a and
    // b words, locked values, vertices, indices, 36-byte records, weights.
    Put(&s, c.a.data(), 4 * c.a.size());
    Put(&s, c.b.data(), 4 * c.b.size());
    Put(&s, c.lockedValues.data(), 4 * c.lockedValues.size());
    Put(&s, c.vertices.data(), 4 * c.vertices.size());
    Put(&s, c.indices.data(), 2 * c.indices.size());
    s += c.records36;
    for (auto [v, w] : c.weights) {
        // A weight is three bytes in the file, a 16-bit vertex and one byte. The halves are
        // written apart because the pair in memory has a padding byte.
        Put(&s, &v, 2);
        s.push_back((char)w);
    }
    return s;
}

// An n x n grid of quads hanging in the x-y plane, its top row (vertices 0..n)
// locked and first.
Cloth GridCloth(unsigned n, uint8_t bend = 0) {
    Cloth c;
    c.bend = bend;
    // Vertices are numbered row by row, vertex (x, y) being y * (n + 1) + x, so the locked top row
    // is exactly the first n + 1 indices.
    c.locked = (uint16_t)(n + 1);
    for (unsigned i = 0; i <= n; ++i)
        c.lockedValues.push_back(100 + i);
    for (unsigned y = 0; y <= n; ++y) {
        for (unsigned x = 0; x <= n; ++x)
            c.vertices.insert(c.vertices.end(), {(float)x, -(float)y, 0.0f, (float)x / n, (float)y / n});
    }
    c.indices = MdlGridIndices(n);
    // Every third vertex below the locked row gets a weight. The byte wraps, as in 78 * 5 = 390,
    // which is stored as 134, but it is zero only when v is a multiple of 256, so the small grids
    // here hold no zero weight.
    for (unsigned v = n + 1; v < c.VertexCount(); v += 3)
        c.weights.push_back({(uint16_t)v, (uint8_t)(v * 5)});
    c.records36.assign(36, 'r');
    return c;
}

// One expanded record, read back by its own layout.
struct Expanded {
    MdlCloth h{};
    // The a words, the b words and the locked values in one run, in that order.
    std::vector<uint32_t> copied;
    std::vector<float> vertices;
    // Index 0 of the paired arrays is the full level and index 1 the reduced one.
    std::vector<uint16_t> indices0, edges[2], indices1, transitionVertices;
    std::vector<float> weights, lengths[2], transitionWeights;
};

// Reads n values at the cursor and moves it past them, so the order of the calls spells out the
// layout. It copies the bytes because an array in the record need not be aligned for its type.
template <class T>
std::vector<T> Take(const uint8_t** p, size_t n) {
    std::vector<T> v(n);
    if (n)
        memcpy(v.data(), *p, n * sizeof(T));
    *p += n * sizeof(T);
    return v;
}

// Expands a section of the given records; the walker's size formula must step over
// every expanded record and end exactly at the output's end.
bool Bloat(const std::vector<std::string>& records, std::vector<Expanded>* out, std::string sectionTail = "",
           int trim = 0) {
    std::string data;
    for (const std::string& r : records)
        data += r;
    data += sectionTail;
    // Only the bytes that remain after the trim are copied, so the buffer ends where the section
    // does and a read beyond it leaves the vector.
    std::vector<uint8_t> exact(data.begin(), data.end() - trim);
    // The section header is the byte count followed by the record count. The byte count is taken
    // after the trim, so a shortened section states its true length and the fault shows only
    // inside the last record.
    uint8_t header[8];
    const uint32_t bytes = (uint32_t)exact.size(), count = (uint32_t)records.size();
    memcpy(header, &bytes, 4);
    memcpy(header + 4, &count, 4);
    TArray<uint8_t> output;
    if (!ModelBloatCloth(header, exact.data(), &output))
        return false;
    const uint8_t* p = output.Data();
    const uint8_t* end = p + output.Count();
    for (size_t i = 0; i < records.size(); ++i) {
        Expanded e;
        EXPECT_LE(p + 46, end);
        MdlRecordLoad(p, &e.h);
        uint32_t size = 0;
        // The size covers the 46-byte header as well. It is computed from the header's counts
        // alone, then compared with where the field-by-field reading below ends.
        EXPECT_TRUE(MdlSizeCloth(e.h, &size));
        EXPECT_LE(p + size, end);
        const uint8_t* q = p + 46;
        e.copied = Take<uint32_t>(&q, e.h.a + e.h.b + e.h.locked);
        e.vertices = Take<float>(&q, (size_t)e.h.vertices * (3 + 2 * e.h.texSets));
        e.indices0 = Take<uint16_t>(&q, e.h.indices0);
        Take<uint8_t>(&q, 36 * e.h.records36);
        e.weights = Take<float>(&q, e.h.weights);
        const unsigned counts[2] = {e.h.edges0, e.h.edges1};
        for (int l = 0; l < 2; ++l) {
            e.edges[l] = Take<uint16_t>(&q, 2 * counts[l]);
            e.lengths[l] = Take<float>(&q, counts[l]);
        }
        e.indices1 = Take<uint16_t>(&q, e.h.indices1);
        // One transition per vertex that level 1 drops. The flag has to be asked first: without a
        // reduced level vertices1 is 0, and the subtraction would give every vertex a transition
        // that the record does not hold.
        const unsigned d = e.h.flags & MDL_CLOTH_NO_LEVEL1 ? 0 : e.h.vertices - e.h.vertices1;
        e.transitionWeights = Take<float>(&q, 3 * d);
        e.transitionVertices = Take<uint16_t>(&q, 3 * d);
        EXPECT_EQ(p + size, q);
        p += size;
        out->push_back(e);
    }
    EXPECT_EQ(end, p);
    return true;
}

// The result points at the vertex's position, and its texture coordinates follow from the fourth
// float on.
const float* At(const Expanded& e, unsigned v) {
    return &e.vertices[(size_t)v * (3 + 2 * e.h.texSets)];
}

float Distance(const float* a, const float* b) {
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
}

} // namespace

TEST(MdlCloth, AGridClothGetsAReducedLevelThatRebuildsEveryDroppedVertex) {
    const unsigned n = 8;
    const Cloth c = GridCloth(n);
    std::vector<Expanded> out;
    // The same record twice: the second can be read only if the size of the first is right, and
    // both must expand to the same header.
    ASSERT_TRUE(Bloat({Pack(c), Pack(c)}, &out));
    ASSERT_EQ(2u, out.size());
    const Expanded& e = out[0];
    EXPECT_EQ(0, e.h.flags & MDL_CLOTH_NO_LEVEL1);
    EXPECT_EQ(c.locked, e.h.locked);
    EXPECT_GT(e.h.indices1, 0u);
    EXPECT_LT(e.h.indices1, e.h.indices0);
    EXPECT_LT(e.h.vertices1, e.h.vertices);
    // Locked vertices keep their places and values; the level-1 list uses a prefix.
    for (unsigned v = 0; v < c.locked; ++v) {
        // 20 bytes are the five floats of a vertex, position and texture coordinates together. The
        // locked values start at word 3 of the copied run, behind two a words and one b word.
        EXPECT_EQ(0, memcmp(&c.vertices[5 * v], At(e, v), 20)) << v;
        EXPECT_EQ(100 + v, e.copied[3 + v]);
    }
    for (uint16_t i : e.indices1)
        EXPECT_LT(i, e.h.vertices1);
    // Every input position is still there, once.
    std::multiset<std::pair<float, float>> before, after;
    // Expansion may renumber the simulated vertices, so positions are compared as a multiset,
    // which also catches a vertex that was doubled or lost.
    for (unsigned v = 0; v < c.VertexCount(); ++v) {
        before.insert({c.vertices[5 * v], c.vertices[5 * v + 1]});
        after.insert({At(e, v)[0], At(e, v)[1]});
    }
    EXPECT_EQ(before, after);
    // Every dropped vertex lies on the flat cloth and is rebuilt by its triangle.
    for (unsigned d = 0; d < (unsigned)(e.h.vertices - e.h.vertices1); ++d) {
        // Dropped vertices stand behind the kept ones, so transition d belongs to vertex vertices1
        // + d. Its three corners must be kept vertices, since level 1 has no others to rebuild
        // from.
        const float* w = &e.transitionWeights[3 * d];
        EXPECT_NEAR(1.0f, w[0] + w[1] + w[2], 1e-5f);
        float rebuilt[3] = {0, 0, 0};
        for (int k = 0; k < 3; ++k) {
            const float* corner = At(e, e.transitionVertices[3 * d + k]);
            EXPECT_LT(e.transitionVertices[3 * d + k], e.h.vertices1);
            for (int axis = 0; axis < 3; ++axis)
                rebuilt[axis] += w[k] * corner[axis];
        }
        EXPECT_LT(Distance(rebuilt, At(e, e.h.vertices1 + d)), 1e-5f) << "vertex " << e.h.vertices1 + d;
    }
    // Edges: a simulated end, the true rest length, never two locked ends.
    for (int l = 0; l < 2; ++l) {
        ASSERT_FALSE(e.lengths[l].empty());
        for (size_t i = 0; i < e.lengths[l].size(); ++i) {
            const uint16_t a = e.edges[l][2 * i], b = e.edges[l][2 * i + 1];
            EXPECT_TRUE(a >= c.locked || b >= c.locked);
            EXPECT_FLOAT_EQ(Distance(At(e, a), At(e, b)), e.lengths[l][i]);
        }
    }
    // Weights of the simulated vertices follow them to their new places.
    ASSERT_EQ(e.h.vertices - c.locked, e.weights.size());
    unsigned nonZero = 0;
    for (float w : e.weights)
        nonZero += w != 0.0f;
    EXPECT_EQ(c.weights.size(), nonZero);
    EXPECT_EQ(0, memcmp(&out[0].h, &out[1].h, sizeof(MdlCloth)));
}

TEST(MdlCloth, BendEdgesOnlyWithTheSwitch) {
    std::vector<Expanded> plain, bent;
    ASSERT_TRUE(Bloat({Pack(GridCloth(4, 0))}, &plain));
    ASSERT_TRUE(Bloat({Pack(GridCloth(4, 1))}, &bent));
    const Cloth c = GridCloth(4);
    std::set<std::pair<unsigned, unsigned>> sides;
    for (size_t t = 0; t < c.indices.size(); t += 3) {
        for (int k = 0; k < 3; ++k) {
            const unsigned a = c.indices[t + k], b = c.indices[t + (k + 1) % 3];
            sides.insert({std::min(a, b), std::max(a, b)});
        }
    }
    // Level 0 keeps the input order of vertices beyond the locked row only when
    // level 1 uses them first; compare by position instead of by index.
    auto sidesOf = [](const Expanded& e, bool* onlySides) {
        *onlySides = true;
        // Only the edges of level 0 are counted; the reduced level has longer sides of its own and
        // would blur the comparison.
        size_t count = e.lengths[0].size();
        for (size_t i = 0; i < count; ++i) {
            const float* a = At(e, e.edges[0][2 * i]);
            const float* b = At(e, e.edges[0][2 * i + 1]);
            // Vertices are one unit apart, so a side or diagonal of a quad differs by at most 1 on
            // each axis. An edge from (0, 0) to (2, 1) reaches into the next quad and cannot be a
            // triangle side.
            const float dx = std::fabs(a[0] - b[0]), dy = std::fabs(a[1] - b[1]);
            // Grid sides are 1 long or the quad's diagonal.
            if (dx > 1 || dy > 1)
                *onlySides = false;
        }
        return count;
    };
    bool plainOnlySides, bentOnlySides;
    const size_t plainCount = sidesOf(plain[0], &plainOnlySides);
    const size_t bentCount = sidesOf(bent[0], &bentOnlySides);
    EXPECT_TRUE(plainOnlySides);
    EXPECT_FALSE(bentOnlySides);
    EXPECT_GT(bentCount, plainCount);
}

TEST(MdlCloth, EveryVertexLockedHasNoReducedLevel) {
    for (bool byFlag : {false, true}) {
        SCOPED_TRACE(byFlag);
        Cloth c = GridCloth(3);
        // A weight on a locked vertex makes the record invalid, and here no vertex is left
        // simulated.
        c.weights.clear();
        if (byFlag) {
            c.flags = MDL_CLOTH_ALL_LOCKED;
            c.locked = 2; // ignored: the flag locks them all
        } else {
            c.locked = (uint16_t)c.VertexCount();
        }
        // The flag calls for a value per vertex, so all 16 are supplied in both rounds, even where
        // locked says 2.
        c.lockedValues.assign(c.VertexCount(), 5);
        std::vector<Expanded> out;
        ASSERT_TRUE(Bloat({Pack(c)}, &out));
        const Expanded& e = out[0];
        EXPECT_TRUE(e.h.flags & MDL_CLOTH_NO_LEVEL1);
        EXPECT_EQ(0u, e.h.indices1);
        EXPECT_EQ(0u, e.h.edges1);
        EXPECT_EQ(0u, e.h.vertices1);
        EXPECT_TRUE(e.transitionWeights.empty());
        EXPECT_EQ(0u, e.h.edges0); // no edge has a simulated end
        // With no reduced level nothing is reordered, so the index list comes through unchanged.
        EXPECT_EQ(c.indices, e.indices0);
    }
}

TEST(MdlCloth, ARestLengthAtOrBelowAThousandthIsLogged) {
    // Vertices 0 and 3 lie 0.0005 apart on the line of 0 and 1.
    Cloth c;
    // Only vertex 0 is locked. Vertex 3 is simulated, so the edge between them, 0.0005 long, is
    // kept and measured instead of being left out as one between two locked ends.
    c.locked = 1;
    c.lockedValues = {1};
    c.vertices = {0, 0, 0, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0.0005f, 0, 0, 0, 0};
    c.indices = {0, 1, 2, 3, 2, 0};
    LogCapture log;
    std::vector<Expanded> out;
    // The short edge does not fail the section; it is only reported, with the lower vertex first.
    ASSERT_TRUE(Bloat({Pack(c)}, &out));
    bool logged = false;
    for (const std::string& line : g_logged)
        logged |= line.find("cloth edge (0, 3)") != std::string::npos;
    EXPECT_TRUE(logged);
}

TEST(MdlClothValidate, RefusesListsThatDoNotReachALockedVertex) {
    struct Case {
        const char* name;
        unsigned vertexCount;
        std::vector<uint16_t> indices;
        // The locked vertices are the first lockCount ones. A count of 4 means vertices 0 to 3, so
        // a list that uses only 0, 1 and 2 is refused for lacking vertex 3.
        unsigned lockCount;
        int valid;
        // Null means that the case does not look at the log.
        const char* logged;
    };
    const Case cases[] = {
        {"connected to the locked vertex", 5, {0, 1, 2, 2, 1, 3}, 1, 1, nullptr},
        {"empty list", 5, {}, 1, 0, nullptr},
        {"not whole triangles", 5, {0, 1, 2, 3}, 1, 0, nullptr},
        {"no locked vertex", 5, {0, 1, 2}, 0, 0, nullptr},
        {"a locked vertex missing", 5, {0, 1, 2}, 4, 0, nullptr},
        {"an island", 6, {0, 1, 2, 4, 3, 5}, 1, 0, "Cloth edge (3, 4) is not connected to a locked vertex."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        // The empty list goes in as a null pointer with a count of 0.
        EXPECT_EQ(c.valid, MdlClothValidate(c.vertexCount, c.indices.empty() ? nullptr : c.indices.data(),
                                            (unsigned)c.indices.size(), c.lockCount));
        if (c.logged) {
            // The island's triangle has three unconnected edges, yet one message is expected: the
            // check stops at the first it finds.
            ASSERT_EQ(1u, g_logged.size());
            EXPECT_NE(std::string::npos, g_logged[0].find(c.logged));
        }
    }
}

TEST(MdlCloth, RecordsThatContradictTheirCountsFailTheSection) {
    struct Case {
        const char* name;
        void (*spoil)(Cloth*);
        int trim; // bytes cut from the section's end
    };
    const Case cases[] = {
        {"more locked vertices than vertices",
         [](Cloth* c) {
             c->locked = (uint16_t)(c->VertexCount() + 1);
             // The values grow along with the count, to 17 for 16 vertices, so the section is long
             // enough and the count itself must be what is refused.
             c->lockedValues.resize(c->locked);
         },
         0},
        {"an index equal to the vertex count", [](Cloth* c) { c->indices[4] = (uint16_t)c->VertexCount(); }, 0},
        {"a weight of vertex V", [](Cloth* c) { c->weights[0].first = (uint16_t)c->VertexCount(); }, 0},
        {"a weight of a locked vertex", [](Cloth* c) { c->weights[0].first = 0; }, 0},
        {"index count not whole triangles", [](Cloth* c) { c->indices.pop_back(); }, 0},
        {"one byte short", [](Cloth*) {}, 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Cloth c = GridCloth(3);
        k.spoil(&c);
        LogCapture log;
        std::vector<Expanded> out;
        // A good record comes first, so the message has to name record 1, and one bad record must
        // fail the whole section. The trimmed byte is the last weight's value, the final byte of
        // the packed record.
        EXPECT_FALSE(Bloat({Pack(GridCloth(2)), Pack(c)}, &out, "", k.trim));
        ASSERT_EQ(1u, g_logged.size());
        EXPECT_NE(std::string::npos, g_logged[0].find("cloth 1 is invalid"));
    }
}

TEST(MdlCloth, AReducedLevelWithAnEdgeAwayFromTheLockedVerticesIsDropped) {
    // The grid hangs from its top row; beside it floats a second grid that no
    // locked vertex reaches, so the reduced level fails its check.
    Cloth c = GridCloth(4);
    const Cloth island = GridCloth(3);
    // The island's vertices are appended behind the 25 of the hanging grid, so its indices are
    // shifted by 25. The locked count stays at 5, which leaves the whole island simulated.
    const uint16_t base = (uint16_t)c.VertexCount();
    for (size_t i = 0; i < island.vertices.size(); i += 5) {
        c.vertices.insert(c.vertices.end(), &island.vertices[i], &island.vertices[i] + 5);
        // The vertex just appended is the last five floats, so size - 5 is its x. The island then
        // spans x 10 to 13, clear of the first grid's 0 to 4.
        c.vertices[c.vertices.size() - 5] += 10.0f; // x moved away
    }
    for (uint16_t i : island.indices)
        c.indices.push_back((uint16_t)(base + i));
    LogCapture log;
    std::vector<Expanded> out;
    // A failed check costs the cloth its reduced level only: the record still expands, and level 0
    // keeps its edges.
    ASSERT_TRUE(Bloat({Pack(c)}, &out));
    const Expanded& e = out[0];
    EXPECT_TRUE(e.h.flags & MDL_CLOTH_NO_LEVEL1);
    EXPECT_EQ(0u, e.h.indices1);
    EXPECT_EQ(0u, e.h.edges1);
    EXPECT_TRUE(e.transitionWeights.empty());
    EXPECT_GT(e.h.edges0, 0u);
    bool logged = false;
    for (const std::string& line : g_logged)
        logged |= line.find("is not connected to a locked vertex.") != std::string::npos;
    EXPECT_TRUE(logged);
}

} // namespace MdlClothTestLocal
