// ModelFileWriter: see the header. Written from the format's description alone; the
// model module contributes only its record field lists and the vertex-format layout.
#include "Tests/Fixtures/ModelFileWriter.h"

#include "Tests/Fixtures/ChunkFileWriter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Growing byte buffer behind the writers below. The number methods split values by shifting and
// put the low byte first, so 0x11223344 comes out as 44 33 22 11. Nothing is aligned or padded: a
// field starts right where the previous one ended, so the order of calls is the file layout.
class Sink {
public:
    // Keeps the low eight bits of v. U16 and U32 are built on this, so the byte order is decided
    // in those two methods alone.
    void U8(uint32_t v) { m_s.push_back((char)v); }
    void U16(uint32_t v) {
        U8(v & 0xFF);
        U8((v >> 8) & 0xFF);
    }
    void U32(uint32_t v) {
        U16(v & 0xFFFF);
        U16(v >> 16);
    }
    // Copies the bit pattern instead of converting the number, so negative zero and NaN payloads
    // survive. Going through U32 gives floats the same low-byte-first order as the integers.
    void F32(float f) {
        uint32_t bits;
        memcpy(&bits, &f, 4);
        U32(bits);
    }
    void Bytes(const std::string& s) { m_s += s; }
    // Serializes a record through the model module's field list instead of copying the struct, so
    // compiler padding in T does not reach the output.
    template <class T>
    void Record(const T& r) {
        // The buffer starts uninitialized and is appended in full, so MdlRecordStore has to fill
        // all MdlRecordSize bytes of it.
        uint8_t buf[MdlRecordSize<T>()];
        MdlRecordStore(r, buf);
        m_s.append((const char*)buf, sizeof(buf));
    }
    // Writes 16-bit units followed by a zero unit and no length, so a string holding a zero unit
    // would read back as two. An empty string still takes two bytes.
    void Wide(const std::u16string& s) {
        for (char16_t c : s)
            U16(c);
        U16(0);
    }
    size_t Size() const { return m_s.size(); }
    std::string& Str() { return m_s; }
    void Patch32(size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            m_s[at + i] = (char)(v >> (8 * i));
    }

private:
    std::string m_s;
};

// A section of an expanded chunk: remembers where it started.
struct SectionMark {
    Sink& sink;
    MdlSection& section;
    SectionMark(Sink& s, MdlSection& sec, bool present, uint32_t count) : sink(s), section(sec) {
        // Offsets count from the start of the sink, header record included. An absent section
        // still gets the current position, with zero bytes once the guard ends.
        section.offset = (uint32_t)sink.Size();
        section.present = present;
        section.count = count;
    }
    ~SectionMark() { section.bytes = (uint32_t)sink.Size() - section.offset; }
};

// ---- codes ------------------------------------------------------------------------------------

void PutMagnitude32(std::string& out, uint32_t mag, bool add) {
    uint8_t b0 = (uint8_t)((mag & 0x3F) | (add ? 0x40 : 0));
    uint32_t rest = mag >> 6;
    if (!rest) {
        out.push_back((char)b0);
        return;
    }
    out.push_back((char)(b0 | 0x80));
    // Three bytes of seven bits cover bits 6 to 26. The loop returns as soon as nothing is left,
    // so small values stay short and no trailing zero byte is written.
    for (int i = 0; i < 3; ++i) {
        uint8_t b = (uint8_t)(rest & 0x7F);
        rest >>= 7;
        if (!rest) {
            out.push_back((char)b);
            return;
        }
        out.push_back((char)(b | 0x80));
    }
    // The fifth byte needs no continuation flag, because 6 + 21 + 5 bits already make up the full
    // 32.
    out.push_back((char)rest); // bits 27-31
}

} // namespace

// Codes each time as its distance from a straight-line guess: the last time plus the last step.
// For 0, 1000, 2000, 3000 the guesses are 0, 0, 2000, 3000, so the only real step is the second
// and the output is 40, E8 0F, 40, 40. No count is stored; the caller writes it elsewhere. An
// empty list gives an empty string.
std::string MdlEncodeTimes(const std::vector<uint32_t>& times) {
    std::string out;
    // Both start at zero, so the first guess is 0 and the first time is coded as its plain value.
    // The second guess also uses last2 = 0, which makes it twice the first time.
    uint32_t last1 = 0, last2 = 0;
    for (uint32_t t : times) {
        // Unsigned arithmetic wraps modulo 2^32, and a decoder that wraps the same way gets the
        // time back even when the guess overflows or the times go backwards.
        const uint32_t predicted = last1 + (last1 - last2);
        const uint32_t up = t - predicted, down = predicted - t;
        // Picks the shorter way round the 32-bit circle. A tie, including the exact hit where both
        // distances are 0, takes the add branch, so an exact hit is the single byte 0x40.
        if (up <= down)
            PutMagnitude32(out, up, true);
        else
            PutMagnitude32(out, down, false);
        last2 = last1;
        last1 = t;
    }
    return out;
}

namespace {

// One angle code: the step from the previous value, the shorter way round.
void PutAngle(std::string& out, uint16_t previous, uint16_t code) {
    const uint16_t up = (uint16_t)(code - previous), down = (uint16_t)(previous - code);
    // A half turn is 32768 both ways and is coded as an addition. That is also the largest
    // magnitude possible here, so three bytes with 6, 7 and 3 bits are enough.
    const bool subtract = down < up;
    const uint16_t mag = subtract ? down : up;
    const uint8_t b0 = (uint8_t)((mag & 0x3F) | (subtract ? 0x40 : 0));
    if (!(mag >> 6)) {
        out.push_back((char)b0);
        return;
    }
    out.push_back((char)(b0 | 0x80));
    const uint8_t b1 = (uint8_t)((mag >> 6) & 0x7F);
    if (!(mag >> 13)) {
        out.push_back((char)b1);
        return;
    }
    out.push_back((char)(b1 | 0x80));
    // What is left after 13 bits is at most 4, since the magnitude does not exceed 32768. The
    // third byte ends the code and carries no flag.
    out.push_back((char)(mag >> 13));
}

} // namespace

// Codes one stream of angles, starting from a previous value of 0. Bone rotations do not go
// through here, because WritePackedBone interleaves three such streams and keeps a previous value
// for each.
std::string MdlEncodeAngles(const std::vector<uint16_t>& codes) {
    std::string out;
    uint16_t previous = 0;
    for (uint16_t code : codes) {
        PutAngle(out, previous, code);
        previous = code;
    }
    return out;
}

// Maps x from -1..1 onto 16 bits and y onto 15 bits, leaving the top bit of the second word for
// the sign of z. With ny = 1 the rounded value is 32767, which just stays clear of that bit; a
// larger ny would spill into it. The size of z is dropped and rebuilt by MdlDecodeNormal.
void MdlEncodeNormal(float nx, float ny, bool negativeZ, uint16_t out[2]) {
    out[0] = (uint16_t)std::lround((nx + 1) / 3.0518044e-5f);
    out[1] = (uint16_t)((uint16_t)std::lround((ny + 1) / 6.1037019e-5f) | (negativeZ ? 0x8000 : 0));
}

// Splits a coordinate into its floor and a 16-bit fraction. Floor, not truncation, keeps the
// fraction non-negative: -0.25 becomes -1 and 0.75 * 65535, rounded to 49151. The floor has to fit
// in 16 signed bits.
MdlDescTexCoord MdlEncodeTexCoord(float u, float v) {
    const int16_t wu = (int16_t)std::floor(u), wv = (int16_t)std::floor(v);
    return MdlDescTexCoord{wu, wv, (uint16_t)std::lround((u - wu) * 65535.0f),
                           (uint16_t)std::lround((v - wv) * 65535.0f)};
}

// Rebuilds a unit vector from two stored components. For the pair {40000, 16383}, x is about
// 0.2207, y is nearly 0 and z is about +0.9753, because the top bit of the second word is clear.
void MdlDecodeNormal(const uint16_t packed[2], float out[3]) {
    const float x = (float)packed[0] * 3.0518044e-5f - 1.0f;
    const float y = (float)(packed[1] & 0x7FFF) * 6.1037019e-5f - 1.0f;
    // Rounded or extreme codes can put x and y outside the unit circle. The clamp then gives z = 0
    // instead of the NaN that a negative square root would yield; x and y are left as they are.
    float d = x * x + y * y;
    if (d > 1.0f)
        d = 1.0f;
    float z = std::sqrt(1.0f - d);
    if (packed[1] & 0x8000)
        z = -z;
    out[0] = x;
    out[1] = y;
    out[2] = z;
}

// Turns radians in roughly -pi..pi into a 16-bit code with angle zero at 32768. MdlDecodeRotation
// uses the same step of 9.5875264e-5 when reading codes back. The cast keeps the low 16 bits, so
// angles outside the range wrap round.
uint16_t MdlAngleCode(double angle) {
    return (uint16_t)std::lround(angle / 9.5875264e-5 + 32768);
}

// Makes two triangles per cell for a grid of side by side cells, with side + 1 vertices in a row.
// For side 1 the result is 0, 2, 3, 0, 3, 1. Both triangles share the diagonal and wind the same
// way. Indices are 16 bits, so side can be at most 255, where the last index is 65535; side 0
// gives an empty list.
std::vector<uint16_t> MdlGridIndices(unsigned side) {
    std::vector<uint16_t> indices;
    auto at = [side](unsigned x, unsigned y) { return (uint16_t)(y * (side + 1) + x); };
    for (unsigned y = 0; y < side; ++y) {
        for (unsigned x = 0; x < side; ++x) {
            indices.insert(indices.end(), {at(x, y), at(x, y + 1), at(x + 1, y + 1)});
            indices.insert(indices.end(), {at(x, y), at(x + 1, y + 1), at(x + 1, y)});
        }
    }
    return indices;
}

// Inverse of MdlEncodeTexCoord: the factor is 1/65535, so a fraction of 65535 reads as a full 1
// and lands on the next integer. The expanded geoset writer calls this so that its floats match
// what the packed form can hold.
float MdlDecodeTexCoord(int16_t integer, uint16_t fraction) {
    return (float)integer + (float)fraction * 1.5259022e-5f;
}

// Turns three angle codes into a quaternion in x, y, z, w order, by way of a rotation matrix. A
// quaternion and its negative mean the same rotation, and no sign is promised here;
// MdlWriteSkeletonExpanded picks the sign when it writes the keys.
void MdlDecodeRotation(const uint16_t code[3], float q[4]) {
    float c[3], s[3];
    for (int k = 0; k < 3; ++k) {
        const float a = (float)code[k] * 9.5875264e-5f - 3.1415927f;
        c[k] = std::cos(a);
        s[k] = std::sin(a);
    }
    // Row-major matrices meant for row vectors, with the positive sine above the diagonal in X.
    // The product X * Y * Z therefore applies the X rotation first, and swapping factors would
    // give a different orientation.
    const float X[9] = {1, 0, 0, 0, c[0], s[0], 0, -s[0], c[0]};
    const float Y[9] = {c[1], 0, -s[1], 0, 1, 0, s[1], 0, c[1]};
    const float Z[9] = {c[2], s[2], 0, -s[2], c[2], 0, 0, 0, 1};
    auto mul = [](const float* a, const float* b, float* r) {
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                r[i * 3 + j] = a[i * 3] * b[j] + a[i * 3 + 1] * b[3 + j] + a[i * 3 + 2] * b[6 + j];
    };
    float XY[9], m[9];
    mul(X, Y, XY);
    mul(XY, Z, m);
    float x, y, z, w;
    const float trace = (m[4] + m[0]) + m[8];
    // A positive trace makes the root greater than 1, so the division by it needs no guard. The
    // other branches start from the largest diagonal entry, which keeps the divisor away from zero
    // where w is small.
    if (trace > 0) {
        const float sq = std::sqrt(trace + 1.0f), h = 0.5f / sq;
        w = 0.5f * sq;
        x = (m[5] - m[7]) * h;
        y = (m[6] - m[2]) * h;
        z = (m[1] - m[3]) * h;
    } else if (m[0] > m[4] && m[0] > m[8]) {
        // The root is for x here, and the remaining components come from sums and differences of
        // mirrored entries. The zero test avoids an infinite factor; h then becomes 0 and so do
        // the other three components.
        const float sq = std::sqrt(m[0] - (m[4] + m[8]) + 1.0f), h = sq != 0 ? 0.5f / sq : 0.0f;
        x = 0.5f * sq;
        w = (m[5] - m[7]) * h;
        y = (m[3] + m[1]) * h;
        z = (m[6] + m[2]) * h;
    } else if (m[4] > m[8]) {
        const float sq = std::sqrt(m[4] - (m[8] + m[0]) + 1.0f), h = sq != 0 ? 0.5f / sq : 0.0f;
        y = 0.5f * sq;
        w = (m[6] - m[2]) * h;
        z = (m[7] + m[5]) * h;
        x = (m[3] + m[1]) * h;
    } else {
        const float sq = std::sqrt(m[8] - (m[4] + m[0]) + 1.0f), h = sq != 0 ? 0.5f / sq : 0.0f;
        z = 0.5f * sq;
        w = (m[1] - m[3]) * h;
        x = (m[6] + m[2]) * h;
        y = (m[7] + m[5]) * h;
    }
    q[0] = x;
    q[1] = y;
    q[2] = z;
    q[3] = w;
}

namespace {

// ---- geosets ------------------------------------------------------------------------------------

uint32_t TexSetCount(const MdlDescGeoset& g) {
    return (uint32_t)g.texSets.size();
}

void PutPacked(Sink& s, const uint16_t v[2]) {
    s.U16(v[0]);
    s.U16(v[1]);
}

// Runs of equal integer parts over every entry, set after set.
void TexRuns(const MdlDescGeoset& g, bool v, std::vector<uint16_t>* lengths, std::vector<int16_t>* values) {
    for (const auto& set : g.texSets)
        for (const MdlDescTexCoord& t : set) {
            const int16_t value = v ? t.v : t.u;
            // Lengths are written as 16 bits, so a run that reaches 65535 is closed and the same
            // value opens a new one.
            if (!values->empty() && values->back() == value && lengths->back() < 0xFFFF) {
                ++lengths->back();
            } else {
                values->push_back(value);
                lengths->push_back(1);
            }
        }
}

// Compressed layout of a geoset: a record with the counts, then one array per attribute instead of
// whole vertices. Only index level 0 goes in; the other two levels appear in the expanded form
// alone. The array order must match the order in which a reader consumes it, since no offsets are
// stored.
void WritePackedGeoset(Sink& s, const MdlDescGeoset& g) {
    MdlPackedGeoset h{};
    h.flags = g.flags;
    h.material = g.material;
    h.indices = (uint32_t)g.levels[0].size();
    h.vertices = (uint32_t)g.vertices.size();
    h.texSets = TexSetCount(g);
    h.groups = (uint32_t)g.groupRuns.size();
    h.boneTable = (uint32_t)g.boneTable.size();
    h.locked = (uint32_t)g.locked.size();
    s.Record(h);
    for (uint16_t i : g.levels[0])
        s.U16(i);
    for (const MdlDescVertex& v : g.vertices)
        for (float f : v.pos)
            s.F32(f);
    for (const MdlDescVertex& v : g.vertices)
        PutPacked(s, v.normal);
    // The flags in the record are what tells a reader that these arrays exist. With a flag clear
    // the vertices may still hold tangents, but nothing is written for them.
    if (g.flags & MDL_GEOSET_TANGENTS)
        for (const MdlDescVertex& v : g.vertices)
            PutPacked(s, v.tangent);
    if (g.flags & MDL_GEOSET_BITANGENTS)
        for (const MdlDescVertex& v : g.vertices)
            PutPacked(s, v.bitangent);
    std::vector<uint16_t> uLen, vLen;
    std::vector<int16_t> uVal, vVal;
    TexRuns(g, false, &uLen, &uVal);
    TexRuns(g, true, &vLen, &vVal);
    // Both run counts come first because the two length lists and two value lists that follow have
    // no other marker between them. The counts take 16 bits each.
    s.U16((uint32_t)uLen.size());
    s.U16((uint32_t)vLen.size());
    for (uint16_t n : uLen)
        s.U16(n);
    for (uint16_t n : vLen)
        s.U16(n);
    for (int16_t n : uVal)
        s.U16((uint16_t)n);
    for (int16_t n : vVal)
        s.U16((uint16_t)n);
    // Fractions are not run-coded: there is one u, v pair per vertex and set, in the same
    // set-after-set order that TexRuns walked, so a reader can pair them with the expanded runs.
    for (const auto& set : g.texSets)
        for (const MdlDescTexCoord& t : set) {
            s.U16(t.uFrac);
            s.U16(t.vFrac);
        }
    for (uint16_t n : g.groupRuns)
        s.U16(n);
    for (uint8_t n : g.groupBones)
        s.U8(n);
    for (uint8_t n : g.boneTable)
        s.U8(n);
    // The length form of the string constructor is needed because these twelve bytes may contain
    // zeros, at which a plain C string would stop.
    for (const auto& r : g.locked)
        s.Bytes(std::string((const char*)r.data(), 12));
}

// Places floats inside one vertex of the interleaved layout. A negative offset means the vertex
// format lacks that element, so callers can offer every attribute without testing the format
// first.
void PutFloats(std::string& vertex, int offset, const float* f, int n) {
    if (offset >= 0)
        memcpy(&vertex[offset], f, 4 * n); // test host is little-endian, as the format
}

// Expanded layout of the same geoset: interleaved vertices in the format given by h.fvf, decoded
// floats, and 32-bit bone lists where the packed form has bytes. Values are decoded from the
// packed codes, not taken from a more exact source, so both files describe the same geometry down
// to the rounding.
void WriteExpandedGeoset(Sink& s, const MdlDescGeoset& g, bool forceGroup) {
    MdlGeoset h{};
    h.material = g.material;
    h.detailMark = g.flags & MDL_GEOSET_DETAIL_MARK ? 1 : 0;
    h.indices[0] = (uint32_t)g.levels[0].size();
    // An empty level takes over the count of the level before it. In the two sample geosets the
    // counts come to 6, 3, 3 and 3, 3, 3.
    h.indices[1] = g.levels[1].empty() ? h.indices[0] : (uint32_t)g.levels[1].size();
    h.indices[2] = g.levels[2].empty() ? h.indices[1] : (uint32_t)g.levels[2].size();
    h.vertices = (uint32_t)g.vertices.size();
    h.fvf = MdlFvfMake(TexSetCount(g), g.flags & MDL_GEOSET_TANGENTS, g.flags & MDL_GEOSET_BITANGENTS,
                       (uint32_t)g.groupRuns.size(), forceGroup);
    h.groups = (uint32_t)g.groupRuns.size();
    h.boneTable = (uint32_t)g.boneTable.size();
    h.locked = (uint32_t)g.locked.size();
    s.Record(h);
    for (uint16_t i : g.levels[0])
        s.U16(i);
    // Equal counts mean that a level shares the previous list, so it is not written again. A
    // description that gives a level its own indices must therefore also give it a different
    // count, or the list will not appear in the file.
    if (h.indices[1] != h.indices[0])
        for (uint16_t i : g.levels[1])
            s.U16(i);
    if (h.indices[2] != h.indices[1])
        for (uint16_t i : g.levels[2])
            s.U16(i);
    MdlFvfLayout layout;
    MdlFvfGetLayout(h.fvf, &layout);
    // Turns run lengths into a group number per vertex: runs 1, 3 over four vertices become 0, 1,
    // 1, 1. Runs that go past the last vertex are cut off, and vertices that no run covers stay in
    // group 0.
    std::vector<uint32_t> group(g.vertices.size(), 0);
    size_t at = 0;
    for (size_t k = 0; k < g.groupRuns.size(); ++k)
        for (unsigned n = 0; n < g.groupRuns[k] && at < group.size(); ++n)
            group[at++] = (uint32_t)k;
    for (size_t i = 0; i < g.vertices.size(); ++i) {
        const MdlDescVertex& v = g.vertices[i];
        // Zero-filled, so bytes of the stride that none of the calls below write are the same on
        // every run.
        std::string vertex(layout.stride, '\0');
        PutFloats(vertex, layout.position, v.pos, 3);
        if (layout.group >= 0)
            memcpy(&vertex[layout.group], &group[i], 4);
        float n[3];
        MdlDecodeNormal(v.normal, n);
        PutFloats(vertex, layout.normal, n, 3);
        MdlDecodeNormal(v.tangent, n);
        PutFloats(vertex, layout.tangent, n, 3);
        MdlDecodeNormal(v.bitangent, n);
        PutFloats(vertex, layout.bitangent, n, 3);
        for (size_t j = 0; j < g.texSets.size(); ++j) {
            // Each texture set must have an entry for every vertex, since it is indexed by the
            // vertex number without a bounds check.
            const MdlDescTexCoord& t = g.texSets[j][i];
            const float uv[2] = {MdlDecodeTexCoord(t.u, t.uFrac), MdlDecodeTexCoord(t.v, t.vFrac)};
            PutFloats(vertex, layout.texCoord[j], uv, 2);
        }
        s.Bytes(vertex);
    }
    for (uint8_t n : g.groupBones)
        s.U32(n);
    for (uint8_t n : g.boneTable)
        s.U32(n);
    for (const auto& r : g.locked)
        s.Bytes(std::string((const char*)r.data(), 12));
}

// ---- other geometry sections --------------------------------------------------------------------

void WriteLightAnim(Sink& s, const MdlDescLightAnim& a) {
    MdlLightAnimHeader h{a.light,
                         a.copied4,
                         (uint32_t)a.colorTimes.size(),
                         (uint32_t)a.intensityTimes.size(),
                         (uint32_t)a.startTimes.size(),
                         (uint32_t)a.endTimes.size()};
    s.Record(h);
    for (float t : a.colorTimes)
        s.F32(t);
    // Three bytes per color without padding, so the floats that follow can start at an odd offset.
    for (const auto& c : a.colors)
        s.U8(c[0]), s.U8(c[1]), s.U8(c[2]);
    // Each pair goes out as its whole time list and then its whole value list. Empty pairs write
    // nothing and are known by the zero count in the header.
    const std::vector<float>* groups[][2] = {
        {&a.intensityTimes, &a.intensities}, {&a.startTimes, &a.starts}, {&a.endTimes, &a.ends}};
    for (auto& group : groups)
        for (const std::vector<float>* list : group)
            for (float f : *list)
                s.F32(f);
}

uint32_t LayeredLayerCount(const MdlDescGeometry& g) {
    uint32_t n = 0;
    for (const auto& m : g.layered)
        n += (uint32_t)m.layers.size();
    return n;
}

// Writes the material records first and then one column per layer field, running over the layers
// of all materials. A reader splits the columns by the layerCount of each record. With materials
// of one and two layers, as in the sample, each column has three entries.
void WriteLayered(Sink& s, const MdlDescGeometry& g) {
    std::vector<const MdlDescLayer*> layers;
    for (const auto& m : g.layered) {
        MdlLayeredMtl r = m.record;
        // Taken from the list, so whatever the description's record holds in layerCount is
        // ignored. It is one byte wide, which limits a material to 255 layers.
        r.layerCount = (uint8_t)m.layers.size();
        s.Record(r);
        for (const auto& l : m.layers)
            layers.push_back(&l);
    }
    for (auto* l : layers)
        s.U16(l->flags);
    for (auto* l : layers)
        s.U8((uint8_t)l->texSet);
    for (auto* l : layers)
        s.U32(l->xformHash);
    for (auto* l : layers)
        s.U8(l->op);
    for (auto* l : layers)
        s.U8(l->texture);
    // The whole column is present or absent depending on the geometry header, not on the layers.
    // WriteBinary follows the same rule for its own layers.
    if (g.header.blitSlotFlag)
        for (auto* l : layers)
            s.U8(l->blit);
}

// Same column scheme as WriteLayered, with three kinds of children per material: layers, constants
// and transforms. Pointers are gathered in material order first, so a reader can hand out the
// entries by the counts in the records.
void WriteBinary(Sink& s, const MdlDescGeometry& g) {
    std::vector<const MdlDescBinaryLayer*> layers;
    std::vector<const MdlDescConstant*> consts;
    std::vector<const std::array<uint32_t, 2>*> xforms;
    for (const auto& m : g.binary) {
        MdlBinaryMtl r = m.record;
        r.layerCount = (uint8_t)m.layers.size();
        r.constCount = (uint8_t)m.constants.size();
        r.xformCount = (uint8_t)m.xforms.size();
        s.Record(r);
        for (const auto& l : m.layers)
            layers.push_back(&l);
        for (const auto& c : m.constants)
            consts.push_back(&c);
        for (const auto& x : m.xforms)
            xforms.push_back(&x);
    }
    for (auto* l : layers)
        s.U16(l->flags);
    for (auto* l : layers)
        s.U8(l->texture);
    if (g.header.blitSlotFlag)
        for (auto* l : layers)
            s.U8(l->blit);
    for (auto* c : consts)
        s.U32(c->flags);
    for (auto* c : consts)
        s.U32(c->hash);
    // Names have varying lengths and end with a zero byte, so the columns after them can only be
    // found by scanning the names.
    for (auto* c : consts) {
        s.Bytes(c->name);
        s.U8(0);
    }
    for (auto* x : xforms)
        s.U32((*x)[0]);
    for (auto* x : xforms)
        s.U32((*x)[1]);
}

// The part of a cloth that is the same in both forms. Its counts stand in the record that the
// caller has just written, including the vertex count for the raw vertex bytes, which is not
// derived from the string length here.
void WriteClothCommon(Sink& s, const MdlDescCloth& c) {
    for (uint32_t v : c.a)
        s.U32(v);
    for (uint32_t v : c.b)
        s.U32(v);
    for (uint32_t v : c.lockedValues)
        s.U32(v);
    s.Bytes(c.vertices);
}

// Returned as a separate string because the section opens with its byte size, which is known only
// after all cloths are written.
std::string PackedCloths(const MdlDescGeometry& g) {
    Sink s;
    for (const auto& c : g.cloths) {
        // Starts from the description's record so that fields such as material and scale pass
        // through, then replaces the counts with the real list sizes.
        MdlPackedCloth r = c.record;
        r.a = (uint32_t)c.a.size();
        r.b = (uint32_t)c.b.size();
        r.indices = (uint32_t)c.indices.size();
        r.locked = (uint16_t)c.lockedValues.size();
        // The string holds records of 36 bytes back to back. Its length should be a multiple of
        // 36, since the division drops a remainder while the bytes are still written in full.
        r.records36 = (uint8_t)(c.records36.size() / 36);
        r.weights = (uint16_t)c.weightRecords.size();
        s.Record(r);
        WriteClothCommon(s, c);
        for (uint16_t i : c.indices)
            s.U16(i);
        s.Bytes(c.records36);
        for (const auto& w : c.weightRecords)
            s.U8(w[0]), s.U8(w[1]), s.U8(w[2]);
    }
    return s.Str();
}

// Expanded counterpart of PackedCloths. Edges, lengths, float weights and the second level are
// taken from the description as given and not worked out from the packed fields, so a test has to
// supply them itself.
std::string ExpandedCloths(const MdlDescGeometry& g) {
    Sink s;
    for (const auto& c : g.cloths) {
        // Zero-initialized and then filled field by field, because this record has another type
        // and wider counts than the packed one it draws on.
        MdlCloth r{};
        r.a = (uint32_t)c.a.size();
        r.b = (uint32_t)c.b.size();
        r.material = c.record.material;
        r.flags = c.record.flags | (c.noLevel1 ? MDL_CLOTH_NO_LEVEL1 : 0);
        r.scale = c.record.scale;
        r.rigidness = c.record.rigidness;
        r.bend = c.record.bend;
        r.texSets = c.record.texSets;
        r.vertices = c.record.vertices;
        r.indices0 = (uint32_t)c.indices.size();
        r.locked = (uint32_t)c.lockedValues.size();
        r.records36 = (uint32_t)(c.records36.size() / 36);
        r.weights = (uint16_t)c.weights.size();
        r.edges0 = (uint16_t)c.edges0.size();
        r.edges1 = (uint16_t)c.edges1.size();
        r.vertices1 = c.vertices1;
        r.indices1 = (uint32_t)c.indices1.size();
        s.Record(r);
        WriteClothCommon(s, c);
        for (uint16_t i : c.indices)
            s.U16(i);
        s.Bytes(c.records36);
        for (float w : c.weights)
            s.F32(w);
        // Level 0 goes out complete, edges and then lengths, before level 1. Only edges are
        // counted in the record, so each length list must match its edge list.
        const std::vector<std::array<uint16_t, 2>>* edges[] = {&c.edges0, &c.edges1};
        const std::vector<float>* lengths[] = {&c.lengths0, &c.lengths1};
        for (int level = 0; level < 2; ++level) {
            for (const auto& e : *edges[level])
                s.U16(e[0]), s.U16(e[1]);
            for (float f : *lengths[level])
                s.F32(f);
        }
        for (uint16_t i : c.indices1)
            s.U16(i);
        s.Bytes(c.transitions);
    }
    return s.Str();
}

// All records come first, then all sources, then all targets, so the per-record counts are needed
// to assign them. The packed writer puts totals in front of this; the expanded one calls it
// directly.
void WriteLightnings(Sink& s, const MdlDescGeometry& g) {
    for (const auto& l : g.lightnings) {
        MdlLightning r = l.record;
        r.sources = (uint32_t)l.sources.size();
        r.targets = (uint32_t)l.targets.size();
        s.Record(r);
    }
    for (const auto& l : g.lightnings)
        for (const auto& src : l.sources)
            s.Record(src);
    for (const auto& l : g.lightnings)
        for (const auto& t : l.targets)
            s.Record(t);
}

// Used for collision meshes and for section 9, whose meshes have one more word in front. The flag
// must match the section, because nothing in the data shows whether that word is there.
void WriteMesh(Sink& s, const MdlDescMesh& m, bool leading) {
    if (leading)
        s.U32(m.leading);
    s.U32((uint32_t)m.indices.size());
    s.U32((uint32_t)m.positions.size());
    for (uint16_t i : m.indices)
        s.U16(i);
    for (const auto& p : m.positions)
        s.F32(p[0]), s.F32(p[1]), s.F32(p[2]);
}

// Four blocks over all clouds: records, emitters, items and item values. The emitters and items
// are counted per cloud, while the values have no count of their own, so their number must follow
// from the items.
void WriteParticles(Sink& s, const MdlDescGeometry& g) {
    for (const auto& c : g.clouds) {
        MdlCloud r = c.record;
        r.emitters = (uint32_t)c.emitters.size();
        r.items = (uint32_t)c.items.size();
        s.Record(r);
    }
    for (const auto& c : g.clouds)
        for (const auto& e : c.emitters)
            s.Record(e);
    for (const auto& c : g.clouds)
        for (const auto& i : c.items)
            s.Record(i);
    for (const auto& c : g.clouds)
        for (uint32_t v : c.itemValues)
            s.U32(v);
}

void ParticleCounts(const MdlDescGeometry& g, uint32_t* emitters, uint32_t* items) {
    *emitters = *items = 0;
    for (const auto& c : g.clouds) {
        *emitters += (uint32_t)c.emitters.size();
        *items += (uint32_t)c.items.size();
    }
}

// Whether the description has anything for a geometry section.
bool GeomHas(const MdlDescGeometry& g, unsigned section) {
    switch (section) {
        case MDL_GS_LIGHTS:
            return !g.lights.empty();
        case MDL_GS_LIGHT_ANIMS:
            return !g.lightAnims.empty();
        case MDL_GS_LAYERED_MTLS:
            return !g.layered.empty();
        case MDL_GS_BINARY_MTLS:
            return !g.binary.empty();
        case MDL_GS_CLOTHS:
            return !g.cloths.empty();
        case MDL_GS_LIGHTNINGS:
            return !g.lightnings.empty();
        case MDL_GS_GEOSETS:
            return !g.geosets.empty();
        case MDL_GS_COLLISION_MESHES:
            return !g.collisionMeshes.empty();
        case MDL_GS_SECTION9:
            return !g.section9.empty();
        case MDL_GS_STREAKS:
            return !g.streaks.empty();
        case MDL_GS_VIS_LISTS:
            return !g.visLists.empty();
        case MDL_GS_PARTICLES:
            return !g.clouds.empty();
    }
    return false;
}

// Which sections the description switches on, as section flags.
uint32_t GeomSectionFlags(const MdlDescGeometry& g) {
    uint32_t flags = g.forceGroup ? (uint32_t)MDL_GEOM_FORCE_GROUP : 0u;
    for (unsigned s = 0; s < MDL_GEOM_SECTIONS; ++s)
        if (GeomHas(g, s) || g.section[s])
            flags |= MDL_GEOM_SECTION_FLAG[s];
    return flags;
}

// Fills in the flags and material counts for both geometry writers, so the two forms agree on
// them. The counts are narrow: a material count of 256 would be stored as 0, and the writers test
// these fields to decide whether to write the materials.
MdlGeomHeader PackedGeomHeader(const MdlDescGeometry& g) {
    MdlGeomHeader h = g.header;
    h.sections = GeomSectionFlags(g);
    h.layeredMtls = (uint8_t)g.layered.size();
    h.layeredLayers = (uint8_t)LayeredLayerCount(g);
    h.binaryMtls = (uint8_t)g.binary.size();
    uint32_t layers = 0, consts = 0, xforms = 0;
    for (const auto& m : g.binary) {
        layers += (uint32_t)m.layers.size();
        consts += (uint32_t)m.constants.size();
        xforms += (uint32_t)m.xforms.size();
    }
    h.binaryLayers = (uint8_t)layers;
    h.binaryConsts = (uint16_t)consts;
    h.binaryXforms = (uint16_t)xforms;
    return h;
}

// ---- skeleton -----------------------------------------------------------------------------------

std::vector<uint32_t> Times(const std::vector<MdlDescPosKey>& keys) {
    std::vector<uint32_t> t;
    for (const auto& k : keys)
        t.push_back(k.time);
    return t;
}

void PutXyz(Sink& s, const std::vector<MdlDescPosKey>& keys) {
    for (const auto& k : keys)
        s.F32(k.xyz[0]), s.F32(k.xyz[1]), s.F32(k.xyz[2]);
}

void PutTimes32(Sink& s, const std::vector<uint32_t>& times) {
    for (uint32_t t : times)
        s.U32(t);
}

// The same in both skeleton forms: times are stored as plain 32-bit values, not coded with
// MdlEncodeTimes. The values are raw bytes whose size per key depends on the kind of track, so
// only the number of keys is written.
void WriteTrack(Sink& s, const MdlDescTrack& t) {
    s.U32(t.hash);
    s.U32((uint32_t)t.times.size());
    PutTimes32(s, t.times);
    s.Bytes(t.values);
}

void WriteTracks(Sink& s, const std::vector<MdlDescTrack>& tracks) {
    for (const auto& t : tracks)
        WriteTrack(s, t);
}

void WriteVisTrack(Sink& s, const MdlDescVisTrack& v) {
    s.U32(v.maskBit);
    s.U32((uint32_t)v.times.size());
    s.U32(v.initial);
    PutTimes32(s, v.times);
}

// PutTimes32 serves here as a plain writer of 32-bit numbers; what it writes are bone numbers, not
// times.
void WriteDeformer(Sink& s, const MdlDescDeformer& d) {
    s.Record(MdlDeformerHeader{d.copied0, d.sequenceId, d.setIndex, (uint32_t)d.bones.size()});
    PutTimes32(s, d.bones);
}

// Whether the description has anything for a skeleton section.
bool SkelHas(const MdlDescSkeleton& k, unsigned section) {
    switch (section) {
        case MDL_SS_CYLINDERS:
            return !k.cylinders.empty();
        case MDL_SS_ACTION_POINTS:
            return !k.actionPoints.empty();
        case MDL_SS_BONES:
            return !k.bones.empty();
        case MDL_SS_VIS_TRACKS:
            return !k.visTracks.empty();
        case MDL_SS_SEQ_EVENTS:
            return !k.seqEvents.empty();
        case MDL_SS_SEQUENCES:
            return !k.sequences.empty();
        case MDL_SS_DEFORMERS:
            return !k.deformers.empty();
        // Triples share the section with the sounds, so either list is enough to switch it on.
        case MDL_SS_SOUND_EVENTS:
            return !k.sounds.empty() || !k.triples.empty();
        case MDL_SS_TEX_ANIMS:
            return !k.texAnims.empty();
        case MDL_SS_COLOR_TRACKS:
            return !k.colorTracks.empty();
        case MDL_SS_CLOUD_SCALE_TRACKS:
            return !k.cloudScaleTracks.empty();
        case MDL_SS_FLOAT_TRACKS:
            return !k.floatTracks.empty();
        case MDL_SS_ALPHA_TRACKS:
            return !k.alphaTracks.empty();
        case MDL_SS_VECTOR_TRACKS:
            return !k.vectorTracks.empty();
        case MDL_SS_SPAWN_EVENTS:
            return !k.spawns.empty();
    }
    return false;
}

// The flags the description switches on, section bits of the compressed skeleton.
uint32_t SkelSectionFlags(const MdlDescSkeleton& k) {
    uint32_t flags = k.header.flags & (MDL_SKEL_COMPOSITED | MDL_SKEL_IMPOSTOR_A | MDL_SKEL_IMPOSTOR_B);
    for (unsigned s = 0; s < MDL_SKEL_SECTIONS; ++s)
        if (SkelHas(k, s) || k.section[s])
            flags |= MDL_PACKED_SKEL_FLAG[s];
    return flags;
}

// A sound event after its sequence has been looked up: the sequence id and sub-index are replaced
// by one index into the sequence list.
struct BoundSound {
    uint32_t sequenceIndex, time, soundFile;
    float value;
    int16_t xyz[3];
};

// Binds each sound event to its sequence (by id, then sub-index), as the expansion does.
std::vector<BoundSound> BindSounds(const MdlDescSkeleton& k) {
    std::vector<BoundSound> out;
    for (const auto& e : k.sounds) {
        // Binary search, so k.sequences must be sorted by id. It finds the first sequence with the
        // id, and subIndex then steps forward among sequences that share it.
        auto it = std::lower_bound(k.sequences.begin(), k.sequences.end(), e.sequenceId,
                                   [](const MdlPackedSequence& s, uint32_t id) { return s.id < id; });
        const size_t index = (size_t)(it - k.sequences.begin()) + e.subIndex;
        BoundSound b{0, e.time, e.soundFile, e.value, {e.xyz[0], e.xyz[1], e.xyz[2]}};
        // The sum may run past the end or into the next id, so both are checked before the index
        // is used. This test comes before the any-sequence case, so a real sequence with that id
        // would win.
        if (index < k.sequences.size() && k.sequences[index].id == e.sequenceId) {
            b.sequenceIndex = (uint32_t)index;
        } else if (e.sequenceId == MDL_ANY_SEQUENCE_ID) {
            b.sequenceIndex = MDL_SOUND_ANY_SEQUENCE_INDEX;
            // An event for any sequence has no sequence start to be measured from, and its time is
            // replaced by 0: the sample's event at 55 ends up at 0.
            b.time = 0;
        } else {
            // An event that matches no sequence is dropped. The number of bound sounds can
            // therefore be smaller than k.sounds.size(), and the expanded header has to count the
            // result of this function.
            continue;
        }
        out.push_back(b);
    }
    // Orders by sequence and then by time. Being stable, it keeps the description's order for
    // events with equal keys, so the output bytes are the same with every standard library.
    std::stable_sort(out.begin(), out.end(), [](const BoundSound& a, const BoundSound& b) {
        return a.sequenceIndex != b.sequenceIndex ? a.sequenceIndex < b.sequenceIndex : a.time < b.time;
    });
    return out;
}

std::string Container(uint8_t type, const std::vector<std::pair<uint32_t, std::string>>& chunks) {
    ChunkFileWriter w(type);
    // An empty string stands for a chunk that is not there. The chunk functions rely on this by
    // returning "" for missing data, which lets the file functions list all their chunks without
    // conditions.
    for (const auto& c : chunks)
        if (!c.second.empty())
            w.Chunk(c.first, c.second);
    return w.String();
}

} // namespace

// ---- geometry chunks ----------------------------------------------------------------------------

std::string MdlWriteGeometryPacked(const MdlDesc& desc) {
    const MdlDescGeometry& g = desc.geometry;
    if (!g.present)
        return "";
    Sink s;
    const MdlGeomHeader h = PackedGeomHeader(g);
    s.Record(h);
    if (h.sections & MDL_GEOM_LIGHTS) {
        s.U32((uint32_t)g.lights.size());
        for (const auto& l : g.lights)
            s.Record(l);
    }
    if (h.sections & MDL_GEOM_LIGHT_ANIMS) {
        s.U32((uint32_t)g.lightAnims.size());
        for (const auto& a : g.lightAnims)
            WriteLightAnim(s, a);
    }
    // The two material sections go by the header counts and not by a section flag, and have no
    // count in front, because the header already holds the number of materials.
    if (h.layeredMtls)
        WriteLayered(s, g);
    if (h.binaryMtls)
        WriteBinary(s, g);
    if (h.sections & MDL_GEOM_CLOTHS) {
        const std::string cloths = PackedCloths(g);
        // The byte size covers the cloth data only, not itself or the count that follows, so a
        // reader can skip the cloths from just after those two words.
        s.U32((uint32_t)cloths.size());
        s.U32((uint32_t)g.cloths.size());
        s.Bytes(cloths);
    }
    if (h.sections & MDL_GEOM_LIGHTNINGS) {
        // Totals over all lightnings, written ahead of the records, so the sizes of the source and
        // target blocks are known before the records are read.
        uint32_t b = 0, c = 0;
        for (const auto& l : g.lightnings)
            b += (uint32_t)l.sources.size(), c += (uint32_t)l.targets.size();
        s.U32((uint32_t)g.lightnings.size());
        s.U32(b);
        s.U32(c);
        WriteLightnings(s, g);
    }
    if (h.sections & MDL_GEOM_GEOSETS) {
        s.U32((uint32_t)g.geosets.size());
        for (const auto& geoset : g.geosets)
            WritePackedGeoset(s, geoset);
    }
    if (h.sections & MDL_GEOM_COLLISION_MESHES) {
        s.U32((uint32_t)g.collisionMeshes.size());
        for (const auto& m : g.collisionMeshes)
            WriteMesh(s, m, false);
    }
    if (h.sections & MDL_GEOM_SECTION9) {
        s.U32((uint32_t)g.section9.size());
        for (const auto& m : g.section9)
            WriteMesh(s, m, true);
    }
    if (h.sections & MDL_GEOM_STREAKS) {
        // The number of emitters is independent of the number of streaks; nothing here ties an
        // emitter to a streak.
        s.U32((uint32_t)g.streaks.size());
        s.U32((uint32_t)g.streakEmitters.size());
        for (const auto& r : g.streaks)
            s.Record(r);
        for (const auto& r : g.streakEmitters)
            s.Record(r);
    }
    if (h.sections & MDL_GEOM_VIS_LISTS) {
        s.U32((uint32_t)g.visLists.size());
        for (const auto& list : g.visLists) {
            s.U32((uint32_t)list.size());
            for (const auto& o : list)
                s.U32(o[0]), s.U32(o[1]);
        }
    }
    if (h.sections & MDL_GEOM_PARTICLES) {
        uint32_t emitters, items, size;
        ParticleCounts(g, &emitters, &items);
        // This size is computed from the counts and not measured from the bytes written below. The
        // expanded header gets its particleBytes from the same call with the same counts.
        MdlSizeParticles((uint32_t)g.clouds.size(), emitters, items, &size);
        s.U32(size);
        s.U32((uint32_t)g.clouds.size());
        s.U32(emitters);
        s.U32(items);
        WriteParticles(s, g);
    }
    return s.Str();
}

// Builds the expanded geometry and a table of where each section landed. The counts move from the
// sections into the header, with the cloths as the exception that keeps its size and count in
// place. Without geometry the result is empty with a zeroed table.
MdlWrittenGeometry MdlWriteGeometryExpanded(const MdlDesc& desc) {
    MdlWrittenGeometry out{};
    const MdlDescGeometry& g = desc.geometry;
    if (!g.present)
        return out;
    Sink s;
    MdlGeomHeaderEx h{};
    // Fills the base part only; the fields added by MdlGeomHeaderEx stay zero until they are set
    // below. The header is written before any section and is not patched later, so every count
    // must be final by line order before s.Record(h).
    static_cast<MdlGeomHeader&>(h) = PackedGeomHeader(g);
    const uint32_t f = h.sections;
    // A count is taken only if its flag is set, and a forced but empty section keeps a zero count.
    // Several fields are 8 or 16 bits wide, which bounds the number of entries a description can
    // use.
    h.lights = f & MDL_GEOM_LIGHTS ? (uint8_t)g.lights.size() : 0;
    h.lightAnims = f & MDL_GEOM_LIGHT_ANIMS ? (uint16_t)g.lightAnims.size() : 0;
    h.lightnings = f & MDL_GEOM_LIGHTNINGS ? (uint16_t)g.lightnings.size() : 0;
    h.geosets = f & MDL_GEOM_GEOSETS ? (uint32_t)g.geosets.size() : 0;
    h.collisionMeshes = f & MDL_GEOM_COLLISION_MESHES ? (uint16_t)g.collisionMeshes.size() : 0;
    h.section9 = f & MDL_GEOM_SECTION9 ? (uint16_t)g.section9.size() : 0;
    h.streaks = f & MDL_GEOM_STREAKS ? (uint8_t)g.streaks.size() : 0;
    h.streakEmitters = f & MDL_GEOM_STREAKS ? (uint8_t)g.streakEmitters.size() : 0;
    h.visLists = f & MDL_GEOM_VIS_LISTS ? (uint32_t)g.visLists.size() : 0;
    if (f & MDL_GEOM_PARTICLES) {
        ParticleCounts(g, &h.cloudEmitters, &h.particleItems);
        h.clouds = (uint32_t)g.clouds.size();
        MdlSizeParticles(h.clouds, h.cloudEmitters, h.particleItems, &h.particleBytes);
    }
    s.Record(h);
    MdlSection* sec = out.sections;
    {
        // The guard also runs when the section is absent, so each table entry gets an offset.
        // Presence comes from the flag and not from the count, which keeps a forced empty section
        // marked as present.
        SectionMark m(s, sec[MDL_GS_LIGHTS], f & MDL_GEOM_LIGHTS, h.lights);
        if (f & MDL_GEOM_LIGHTS)
            for (const auto& l : g.lights)
                s.Record(l);
    }
    {
        SectionMark m(s, sec[MDL_GS_LIGHT_ANIMS], f & MDL_GEOM_LIGHT_ANIMS, h.lightAnims);
        if (f & MDL_GEOM_LIGHT_ANIMS)
            for (const auto& a : g.lightAnims)
                WriteLightAnim(s, a);
    }
    {
        SectionMark m(s, sec[MDL_GS_LAYERED_MTLS], h.layeredMtls != 0, h.layeredMtls);
        if (h.layeredMtls)
            WriteLayered(s, g);
    }
    {
        SectionMark m(s, sec[MDL_GS_BINARY_MTLS], h.binaryMtls != 0, h.binaryMtls);
        if (h.binaryMtls)
            WriteBinary(s, g);
    }
    {
        SectionMark m(s, sec[MDL_GS_CLOTHS], f & MDL_GEOM_CLOTHS, f & MDL_GEOM_CLOTHS ? (uint32_t)g.cloths.size() : 0);
        if (f & MDL_GEOM_CLOTHS) {
            // Here too the cloths are built first, since their size precedes them. The section's
            // byte length from the guard is 8 larger than the size word, because it includes the
            // two words.
            const std::string cloths = ExpandedCloths(g);
            s.U32((uint32_t)cloths.size());
            s.U32((uint32_t)g.cloths.size());
            s.Bytes(cloths);
        }
    }
    {
        SectionMark m(s, sec[MDL_GS_LIGHTNINGS], f & MDL_GEOM_LIGHTNINGS, h.lightnings);
        if (f & MDL_GEOM_LIGHTNINGS)
            WriteLightnings(s, g);
    }
    {
        SectionMark m(s, sec[MDL_GS_GEOSETS], f & MDL_GEOM_GEOSETS, h.geosets);
        if (f & MDL_GEOM_GEOSETS)
            for (const auto& geoset : g.geosets)
                WriteExpandedGeoset(s, geoset, g.forceGroup);
    }
    {
        SectionMark m(s, sec[MDL_GS_COLLISION_MESHES], f & MDL_GEOM_COLLISION_MESHES, h.collisionMeshes);
        if (f & MDL_GEOM_COLLISION_MESHES)
            for (const auto& mesh : g.collisionMeshes)
                WriteMesh(s, mesh, false);
    }
    {
        SectionMark m(s, sec[MDL_GS_SECTION9], f & MDL_GEOM_SECTION9, h.section9);
        if (f & MDL_GEOM_SECTION9)
            for (const auto& mesh : g.section9)
                WriteMesh(s, mesh, true);
    }
    {
        // The entry counts streaks only; the emitters lie within the same section and are counted
        // in the header.
        SectionMark m(s, sec[MDL_GS_STREAKS], f & MDL_GEOM_STREAKS, h.streaks);
        if (f & MDL_GEOM_STREAKS) {
            for (const auto& r : g.streaks)
                s.Record(r);
            for (const auto& r : g.streakEmitters)
                s.Record(r);
        }
    }
    {
        SectionMark m(s, sec[MDL_GS_VIS_LISTS], f & MDL_GEOM_VIS_LISTS, h.visLists);
        if (f & MDL_GEOM_VIS_LISTS)
            for (const auto& list : g.visLists) {
                s.U32((uint32_t)list.size());
                for (const auto& o : list)
                    s.U32(o[0]), s.U32(o[1]);
            }
    }
    {
        SectionMark m(s, sec[MDL_GS_PARTICLES], f & MDL_GEOM_PARTICLES, h.clouds);
        if (f & MDL_GEOM_PARTICLES)
            WriteParticles(s, g);
    }
    // By now all guards have ended, so the table is complete, and its offsets are positions in
    // this string.
    out.bytes = s.Str();
    return out;
}

// ---- skeleton chunks ----------------------------------------------------------------------------

namespace {

// Compressed bone: a record with three key counts, then for positions, rotations and scales the
// coded times followed by the values. The time streams carry no length, so a reader needs the
// counts to know where each one stops. Counts are 16 bits.
void WritePackedBone(Sink& s, const MdlDescBone& b) {
    s.Record(MdlPackedBone{{b.pivot[0], b.pivot[1], b.pivot[2]},
                           b.flags,
                           (uint16_t)b.positions.size(),
                           (uint16_t)b.rotations.size(),
                           (uint16_t)b.scales.size()});
    s.Bytes(MdlEncodeTimes(Times(b.positions)));
    PutXyz(s, b.positions);
    std::vector<uint32_t> times;
    for (const auto& q : b.rotations)
        times.push_back(q.time);
    s.Bytes(MdlEncodeTimes(times));
    // Three angle codes per key, each predicted from the same angle of the key before.
    uint16_t previous[3] = {0, 0, 0};
    // The codes are interleaved key by key. From {32767, 32767, 32767} to {0, 65535, 40000}, the
    // steps are subtract 32767, add 32768 (a tie between both ways) and add 7233. A previous value
    // shared by the three angles would predict each one from another axis.
    for (const auto& q : b.rotations)
        for (int i = 0; i < 3; ++i) {
            std::string code;
            PutAngle(code, previous[i], q.code[i]);
            s.Bytes(code);
            previous[i] = q.code[i];
        }
    s.Bytes(MdlEncodeTimes(Times(b.scales)));
    PutXyz(s, b.scales);
}

// Like a bone without rotations: the record gives both key counts, and the coded times stand in
// front of the values they belong to.
void WritePackedTexAnim(Sink& s, const MdlDescTexAnim& a) {
    s.Record(MdlPackedTexAnim{{a.translation[0], a.translation[1], a.translation[2]},
                              a.flags,
                              a.hash,
                              (uint16_t)a.translations.size(),
                              (uint16_t)a.scales.size()});
    s.Bytes(MdlEncodeTimes(Times(a.translations)));
    PutXyz(s, a.translations);
    s.Bytes(MdlEncodeTimes(Times(a.scales)));
    PutXyz(s, a.scales);
}

// One section of the compressed skeleton, with the count that opens it.
void WritePackedSkelSection(Sink& s, const MdlDescSkeleton& k, unsigned section) {
    // The five kinds of track share one form here, a count and then the tracks. In the expanded
    // form the counts are in the header instead, so WriteTracks itself does not write one.
    auto tracks = [&](const std::vector<MdlDescTrack>& list) {
        s.U32((uint32_t)list.size());
        WriteTracks(s, list);
    };
    switch (section) {
        case MDL_SS_CYLINDERS: // counted in the header
            for (const auto& c : k.cylinders)
                s.Record(c);
            return;
        case MDL_SS_ACTION_POINTS:
            s.U32((uint32_t)k.actionPoints.size());
            for (const auto& a : k.actionPoints)
                s.Record(a);
            return;
        case MDL_SS_BONES:
            s.U32((uint32_t)k.bones.size());
            s.U32((uint32_t)k.rootDepth);
            for (const auto& b : k.bones)
                WritePackedBone(s, b);
            return;
        case MDL_SS_SEQ_EVENTS:
            s.U32((uint32_t)k.seqEvents.size());
            // Times and bytes are separate columns, so the 32-bit times stay together and the
            // single bytes follow.
            for (const auto& e : k.seqEvents)
                s.U32(e.first);
            for (const auto& e : k.seqEvents)
                s.U8(e.second);
            return;
        case MDL_SS_SEQUENCES: // counted in the header
            for (const auto& q : k.sequences)
                s.Record(q);
            return;
        case MDL_SS_DEFORMERS:
            s.U32((uint32_t)k.deformers.size());
            for (const auto& d : k.deformers)
                WriteDeformer(s, d);
            return;
        case MDL_SS_SOUND_EVENTS:
            // The count shares its word with a flag at bit 16 that tells the reader which of two
            // record layouts follows. The number of sounds must therefore stay below 65536.
            s.U32((uint32_t)k.sounds.size() | (k.wideSounds ? 0x10000u : 0u));
            s.U32((uint32_t)k.triples.size());
            for (const auto& e : k.sounds) {
                if (k.wideSounds) {
                    s.Record(e);
                } else {
                    // The narrow record has one byte for subIndex, so larger values need
                    // wideSounds. The events go out as described here, in their own order and with
                    // their ids; binding and sorting happen only in the expanded form.
                    s.Record(MdlPackedSound{e.time,
                                            e.sequenceId,
                                            (uint8_t)e.subIndex,
                                            e.soundFile,
                                            e.value,
                                            {e.xyz[0], e.xyz[1], e.xyz[2]}});
                }
            }
            for (const auto& t : k.triples)
                s.Record(t);
            return;
        case MDL_SS_TEX_ANIMS:
            s.U32((uint32_t)k.texAnims.size());
            s.U32(k.texAnimWord2);
            for (const auto& a : k.texAnims)
                WritePackedTexAnim(s, a);
            return;
        case MDL_SS_COLOR_TRACKS:
            tracks(k.colorTracks);
            return;
        case MDL_SS_CLOUD_SCALE_TRACKS:
            tracks(k.cloudScaleTracks);
            return;
        case MDL_SS_FLOAT_TRACKS:
            tracks(k.floatTracks);
            return;
        case MDL_SS_ALPHA_TRACKS:
            tracks(k.alphaTracks);
            return;
        case MDL_SS_VECTOR_TRACKS:
            tracks(k.vectorTracks);
            return;
        case MDL_SS_SPAWN_EVENTS:
            s.U32((uint32_t)k.spawns.size());
            for (const auto& e : k.spawns)
                s.U32(e.time);
            for (const auto& e : k.spawns)
                s.U8(e.kind);
            for (const auto& e : k.spawns)
                s.U8(e.spawnFile);
            return;
        case MDL_SS_VIS_TRACKS:
            s.U32((uint32_t)k.visTracks.size());
            for (const auto& v : k.visTracks)
                WriteVisTrack(s, v);
            return;
    }
}

} // namespace

// Builds the compressed skeleton. The header is completed first, because it carries the cylinder
// and sequence counts that those two sections lack and the bits that say which of the others
// follow.
std::string MdlWriteSkeletonPacked(const MdlDesc& desc) {
    const MdlDescSkeleton& k = desc.skeleton;
    if (!k.present)
        return "";
    Sink s;
    MdlSkelHeader h = k.header;
    h.flags = SkelSectionFlags(k);
    h.cylinders = (uint32_t)k.cylinders.size();
    h.sequences = (uint32_t)k.sequences.size();
    s.Record(h);
    // The packed order comes from its own table and is not the numeric order of the sections. The
    // expanded writer has another order, so the two must not be mixed.
    for (EMdlSkelSection section : MDL_PACKED_SKEL_ORDER) {
        const uint32_t flag = MDL_PACKED_SKEL_FLAG[section];
        // A zero entry means that the section has no bit to signal its absence, so it is written
        // unconditionally. For the sections counted in the header an empty list then adds no
        // bytes.
        if (!flag || (h.flags & flag))
            WritePackedSkelSection(s, k, section);
    }
    return s.Str();
}

// Builds the expanded skeleton with its section table. Times are plain 32-bit values, rotations
// are quaternions, sounds are bound to sequence indexes, and the counts sit in the header. An
// absent skeleton gives an empty result.
MdlWrittenSkeleton MdlWriteSkeletonExpanded(const MdlDesc& desc) {
    MdlWrittenSkeleton out{};
    const MdlDescSkeleton& k = desc.skeleton;
    if (!k.present)
        return out;
    // Done before the header is filled, since events without a matching sequence drop out and the
    // header must hold the number that is really written.
    const std::vector<BoundSound> sounds = BindSounds(k);
    Sink s;
    MdlSkelHeaderEx h{};
    static_cast<MdlSkelHeader&>(h) = k.header;
    h.flags = SkelSectionFlags(k);
    h.cylinders = (uint32_t)k.cylinders.size();
    h.sequences = (uint32_t)k.sequences.size();
    h.bones = (uint32_t)k.bones.size();
    // Cleared without bones, because the packed form writes rootDepth inside the bone section and
    // a reader of that form would not see it. texAnimWord2 is treated the same way below.
    h.rootDepth = k.bones.empty() ? 0 : k.rootDepth;
    h.actionPoints = (uint32_t)k.actionPoints.size();
    h.visTracks = (uint32_t)k.visTracks.size();
    h.seqEvents = (uint16_t)k.seqEvents.size();
    h.spawnEvents = (uint16_t)k.spawns.size();
    h.soundEvents = (uint32_t)sounds.size();
    h.triples = (uint32_t)k.triples.size();
    h.texAnims = (uint32_t)k.texAnims.size();
    h.texAnimWord2 = k.texAnims.empty() ? 0 : k.texAnimWord2;
    h.colorTracks = (uint16_t)k.colorTracks.size();
    h.deformerSets = (uint16_t)k.deformers.size();
    h.cloudScaleTracks = (uint8_t)k.cloudScaleTracks.size();
    h.floatTracks = (uint8_t)k.floatTracks.size();
    h.alphaTracks = (uint8_t)k.alphaTracks.size();
    h.vectorTracks = (uint8_t)k.vectorTracks.size();
    s.Record(h);
    MdlSection* sec = out.sections;
    // Presence is simply a nonzero count here, so unlike in the geometry a section that is forced
    // on but empty is marked absent. The guard must be kept in a named variable: a discarded
    // result would be destroyed at once and record zero bytes.
    auto mark = [&](unsigned section, uint32_t count) { return SectionMark(s, sec[section], count != 0, count); };
    {
        auto m = mark(MDL_SS_CYLINDERS, h.cylinders);
        for (const auto& c : k.cylinders)
            s.Record(c);
    }
    {
        auto m = mark(MDL_SS_ACTION_POINTS, h.actionPoints);
        for (const auto& a : k.actionPoints)
            s.Record(a);
    }
    {
        auto m = mark(MDL_SS_BONES, h.bones);
        // The fixed-size bone records form one array, and the keys of varying length follow in a
        // second pass, so a bone's record can be reached by its index alone.
        for (const auto& b : k.bones)
            s.Record(MdlBone{{b.pivot[0], b.pivot[1], b.pivot[2]}, b.flags});
        for (const auto& b : k.bones) {
            s.U16((uint32_t)b.positions.size());
            s.U16((uint32_t)b.rotations.size());
            s.U16((uint32_t)b.scales.size());
            PutTimes32(s, Times(b.positions));
            PutXyz(s, b.positions);
            for (const auto& q : b.rotations)
                s.U32(q.time);
            float last[4] = {0, 0, 0, 0};
            for (size_t i = 0; i < b.rotations.size(); ++i) {
                float q[4];
                MdlDecodeRotation(b.rotations[i].code, q);
                // Chooses between q and -q. The first key gets a non-negative w; later keys are
                // turned so that their dot product with the key before is not negative, which
                // makes interpolation between them take the short way.
                const bool flip =
                    i == 0 ? q[3] < 0 : q[0] * last[0] + q[1] * last[1] + q[2] * last[2] + q[3] * last[3] < 0;
                for (int j = 0; j < 4; ++j) {
                    if (flip)
                        q[j] = -q[j];
                    // Stores the value after the flip, so the next key is compared with what was
                    // actually written. The comparison is settled before the loop, so overwriting
                    // last here does not affect it. The array is per bone, and a new bone starts
                    // afresh.
                    last[j] = q[j];
                    s.F32(q[j]);
                }
            }
            PutTimes32(s, Times(b.scales));
            PutXyz(s, b.scales);
        }
    }
    {
        auto m = mark(MDL_SS_VIS_TRACKS, h.visTracks);
        for (const auto& v : k.visTracks)
            WriteVisTrack(s, v);
    }
    {
        auto m = mark(MDL_SS_SEQ_EVENTS, h.seqEvents);
        for (const auto& e : k.seqEvents)
            s.U32(e.first);
        for (const auto& e : k.seqEvents)
            s.U8(e.second);
    }
    {
        auto m = mark(MDL_SS_SEQUENCES, h.sequences);
        // The first field is written as 0 and has no source in the packed record. The others are
        // copied by name, as the two records order loopOffset and value on their own terms.
        for (const auto& q : k.sequences)
            s.Record(MdlSequence{0, q.id, q.start, q.end, q.firstEvent, q.endEvent, q.loopOffset, q.value});
    }
    {
        auto m = mark(MDL_SS_DEFORMERS, h.deformerSets);
        for (const auto& d : k.deformers)
            WriteDeformer(s, d);
    }
    {
        auto m = mark(MDL_SS_SOUND_EVENTS, h.soundEvents);
        // The sequence indexes form a column of their own ahead of the records, in the sorted
        // order from BindSounds. The two columns must run over the same list, or events would get
        // the wrong sequence.
        for (const auto& e : sounds)
            s.U32(e.sequenceIndex);
        for (const auto& e : sounds)
            s.Record(MdlSound{e.time, e.soundFile, e.value, {e.xyz[0], e.xyz[1], e.xyz[2]}});
        for (const auto& t : k.triples)
            s.Record(t);
    }
    {
        auto m = mark(MDL_SS_TEX_ANIMS, h.texAnims);
        for (const auto& a : k.texAnims)
            s.Record(MdlTexAnim{{a.translation[0], a.translation[1], a.translation[2]}, a.flags, a.hash});
        for (const auto& a : k.texAnims) {
            s.U16((uint32_t)a.translations.size());
            s.U16((uint32_t)a.scales.size());
            PutTimes32(s, Times(a.translations));
            PutXyz(s, a.translations);
            PutTimes32(s, Times(a.scales));
            PutXyz(s, a.scales);
        }
    }
    // The order of this table is the order in the file. No count precedes the tracks, so it has to
    // be taken from the header or the section entry.
    const std::pair<unsigned, const std::vector<MdlDescTrack>*> tracks[] = {
        {MDL_SS_COLOR_TRACKS, &k.colorTracks},   {MDL_SS_CLOUD_SCALE_TRACKS, &k.cloudScaleTracks},
        {MDL_SS_FLOAT_TRACKS, &k.floatTracks},   {MDL_SS_ALPHA_TRACKS, &k.alphaTracks},
        {MDL_SS_VECTOR_TRACKS, &k.vectorTracks},
    };
    for (const auto& t : tracks) {
        auto m = mark(t.first, (uint32_t)t.second->size());
        WriteTracks(s, *t.second);
    }
    {
        auto m = mark(MDL_SS_SPAWN_EVENTS, h.spawnEvents);
        for (const auto& e : k.spawns)
            s.U32(e.time);
        // Kind and file number are joined into one record here, while the packed form keeps them
        // as two separate byte columns.
        for (const auto& e : k.spawns)
            s.Record(MdlSpawn{e.kind, e.spawnFile});
    }
    out.bytes = s.Str();
    return out;
}

// ---- small chunks and files ---------------------------------------------------------------------

std::string MdlWriteNameList(const std::vector<std::u16string>& names, bool compressed) {
    if (names.empty())
        return "";
    Sink s;
    if (compressed)
        s.U32(MDL_NAME_LIST_VERSION);
    s.U32((uint32_t)names.size());
    for (const auto& n : names)
        s.Wide(n);
    return s.Str();
}

// Puts four fixed words in front of the image, which therefore begins at byte 16. The image bytes
// are passed on unread.
std::string MdlWritePictureChunk(const std::string& image) {
    if (image.empty())
        return "";
    Sink s;
    s.U32(1);
    s.U32(0);
    s.U32(1);
    s.U32(16);
    s.Bytes(image);
    return s.Str();
}

namespace {

// Depends on hasCollision and not on the list, so a description can ask for a chunk with zero
// records. The packed file and the collision file carry the same bytes under different chunk ids.
std::string CollisionRecords(const MdlDesc& d) {
    if (!d.hasCollision)
        return "";
    Sink s;
    s.U32(MDL_COLLISION_VERSION);
    s.U32((uint32_t)d.collision.size());
    for (const auto& r : d.collision)
        s.Record(r);
    return s.Str();
}

std::string PlaneSets(const MdlDesc& d) {
    if (d.planeSets.empty())
        return "";
    Sink s;
    s.U32(1);
    s.U32((uint32_t)d.planeSets.size());
    for (const auto& set : d.planeSets) {
        s.U32(set.kind);
        s.U32((uint32_t)set.planes.size());
        for (const auto& p : set.planes)
            for (float f : p)
                s.F32(f);
    }
    return s.Str();
}

// Uses a flag for presence because an empty payload is meaningful: the chunk then consists of its
// leading word alone.
std::string Opaque(const MdlDesc& d) {
    if (!d.hasOpaque)
        return "";
    Sink s;
    s.U32(1);
    s.Bytes(d.opaque);
    return s.Str();
}

// Gives the expanded chunks in file order, with empty strings for the missing ones. It is shared
// by the plain expanded file, the loose file and the variant with one replaced chunk, so a change
// here reaches all three.
std::vector<std::pair<uint32_t, std::string>> ExpandedChunks(const MdlDesc& d) {
    return {
        {MDL_CHUNK_GEOMETRY, MdlWriteGeometryExpanded(d).bytes},
        {MDL_CHUNK_TEXTURES, MdlWriteNameList(d.textures, false)},
        {MDL_CHUNK_SOUNDS, MdlWriteNameList(d.sounds, false)},
        {MDL_CHUNK_MATERIALS, MdlWriteNameList(d.materials, false)},
        {MDL_CHUNK_SPAWNS, MdlWriteNameList(d.spawnFiles, false)},
        {MDL_CHUNK_OPAQUE, Opaque(d)},
        {MDL_CHUNK_SKELETON, MdlWriteSkeletonExpanded(d).bytes},
        {MDL_CHUNK_ANIM_FILES, MdlWriteNameList(d.mergedAnimFiles, false)},
    };
}

// The header chunk is never empty and so is always written, with the class flags of both halves
// even if one is not present. The cylinders repeat those in the skeleton but with a count of their
// own.
std::vector<std::pair<uint32_t, std::string>> CollisionChunks(const MdlDesc& d) {
    Sink header;
    header.U32(1);
    header.U32(d.geometry.header.classFlags);
    header.U32(d.skeleton.header.classFlags);
    Sink cylinders;
    if (!d.skeleton.cylinders.empty()) {
        cylinders.U32(1);
        cylinders.U32((uint32_t)d.skeleton.cylinders.size());
        for (const auto& c : d.skeleton.cylinders)
            cylinders.Record(c);
    }
    return {
        {MDL_CHUNK_COLLISION_HEADER, header.Str()},
        {MDL_CHUNK_COLLISION, CollisionRecords(d)},
        {MDL_CHUNK_CYLINDERS, cylinders.Str()},
        {MDL_CHUNK_PLANES, PlaneSets(d)},
    };
}

} // namespace

// The animation list here is animFiles, whereas the expanded file stores mergedAnimFiles; a
// description has to set both if it wants names in both forms. Pictures are included in this file
// and again as separate streams by MdlAddToArchive.
std::string MdlWritePackedFile(const MdlDesc& d) {
    return Container(d.riffType, {
                                     {MDL_CHUNK_PACKED_GEOMETRY, MdlWriteGeometryPacked(d)},
                                     {MDL_CHUNK_PACKED_SKELETON, MdlWriteSkeletonPacked(d)},
                                     {MDL_CHUNK_PACKED_COLLISION, CollisionRecords(d)},
                                     {MDL_CHUNK_PACKED_TEXTURES, MdlWriteNameList(d.textures, true)},
                                     {MDL_CHUNK_PACKED_SOUNDS, MdlWriteNameList(d.sounds, true)},
                                     {MDL_CHUNK_PACKED_ANIM_FILES, MdlWriteNameList(d.animFiles, true)},
                                     {MDL_CHUNK_PACKED_OPAQUE, Opaque(d)},
                                     {MDL_CHUNK_PACKED_PLANES, PlaneSets(d)},
                                     {MDL_CHUNK_PACKED_MATERIALS, MdlWriteNameList(d.materials, true)},
                                     {MDL_CHUNK_PACKED_SPAWNS, MdlWriteNameList(d.spawnFiles, true)},
                                     {MDL_CHUNK_PICTURE, MdlWritePictureChunk(d.picture)},
                                     {MDL_CHUNK_PICTURE2, MdlWritePictureChunk(d.picture2)},
                                 });
}

std::string MdlWriteExpandedFile(const MdlDesc& d) {
    return Container(d.riffType, ExpandedChunks(d));
}

// Uses a fixed RIFF type instead of the one in the description, so a picture type chosen for the
// model does not carry over to this file.
std::string MdlWriteCollisionFile(const MdlDesc& d) {
    return Container(MDL_RIFF_TYPE, CollisionChunks(d));
}

// One container with the expanded chunks and then the collision chunks, for a model that is not
// spread over archive streams. It takes the description's RIFF type, unlike the separate collision
// file.
std::string MdlWriteLooseFile(const MdlDesc& d) {
    std::vector<std::pair<uint32_t, std::string>> chunks = ExpandedChunks(d);
    for (auto& c : CollisionChunks(d))
        chunks.push_back(c);
    return Container(d.riffType, chunks);
}

// Lets a test put its own bytes in place of one chunk while the rest stays valid. An empty chunk
// string removes the chunk, since Container skips it.
std::string MdlWriteExpandedFileWith(const MdlDesc& d, uint32_t chunkId, const std::string& chunk) {
    std::vector<std::pair<uint32_t, std::string>> chunks = ExpandedChunks(d);
    bool replaced = false;
    // The list also holds ids whose data is empty, so a chunk missing from the description is
    // still found and takes its usual place. Only an id unknown to the expanded file is added at
    // the end.
    for (auto& c : chunks)
        if (c.first == chunkId) {
            c.second = chunk;
            replaced = true;
        }
    if (!replaced)
        chunks.push_back({chunkId, chunk});
    return Container(d.riffType, chunks);
}

// Adds the three forms of one model as streams under a single file id. They are made from the same
// description, so a test can compare what a reader makes of each.
void MdlAddToArchive(CArchiveBuilder* builder, uint32_t fileId, const MdlDesc& d) {
    auto bytes = [](const std::string& s) { return ArchiveBytes(s.begin(), s.end()); };
    std::vector<ArchiveBuilderStream> streams = {
        {MDL_STREAM_PACKED, bytes(MdlWritePackedFile(d))},
        {MDL_STREAM_EXPANDED, bytes(MdlWriteExpandedFile(d))},
        {MDL_STREAM_COLLISION, bytes(MdlWriteCollisionFile(d))},
    };
    // The picture streams are optional: with an empty image the stream is left out, not stored
    // with zero length.
    if (!d.picture.empty())
        streams.push_back({MDL_STREAM_PICTURE, bytes(MdlWritePictureChunk(d.picture))});
    if (!d.picture2.empty())
        streams.push_back({MDL_STREAM_PICTURE2, bytes(MdlWritePictureChunk(d.picture2))});
    builder->Add({fileId}, streams);
}

// ---- the sample -----------------------------------------------------------------------------------

namespace {

// Makes a geoset whose values follow from the vertex number, so a misplaced element shows up in a
// comparison. It needs at least as many vertices as groups, and three or more vertices if level 0
// is not to be empty.
MdlDescGeoset SampleGeoset(bool tangents, unsigned texSets, unsigned vertices, unsigned groups) {
    MdlDescGeoset g;
    g.flags = (tangents ? MDL_GEOSET_TANGENTS | MDL_GEOSET_BITANGENTS : 0) | MDL_GEOSET_DETAIL_MARK;
    g.material = 1;
    for (unsigned i = 0; i < vertices; ++i) {
        const float f = (float)i;
        // The set top bit gives normals and bitangents a negative z, while tangents stay positive,
        // so both signs pass through the decoder.
        g.vertices.push_back({{f, f + 0.5f, -f},
                              {(uint16_t)(1000 * i + 30000), (uint16_t)(0x8000 | (700 * i + 16000))},
                              {40000, 16383},
                              {32767, (uint16_t)(0x8000 | 20000)}});
    }
    for (unsigned j = 0; j < texSets; ++j) {
        std::vector<MdlDescTexCoord> set;
        // u changes its integer part every two vertices and v keeps -j for the whole set. With
        // four vertices and one set this gives u runs of 2 and 2 and a single v run of 4.
        for (unsigned i = 0; i < vertices; ++i)
            set.push_back({(int16_t)(i / 2), (int16_t) - (int)j, (uint16_t)(1000 * i + 7), (uint16_t)(65535 - i)});
        g.texSets.push_back(set);
    }
    // Written as i + 2 < vertices so that fewer than two vertices do not make an unsigned
    // subtraction wrap. Four vertices give two overlapping triangles, 0 1 2 and 1 2 3.
    for (unsigned i = 0; i + 2 < vertices; ++i)
        g.levels[0].insert(g.levels[0].end(), {(uint16_t)i, (uint16_t)(i + 1), (uint16_t)(i + 2)});
    g.levels[1] = {0, 1, 2};
    unsigned left = vertices;
    for (unsigned k = 0; k < groups; ++k) {
        // Every group but the last gets one vertex and the last takes what is left, so the runs
        // add up to the vertex count. Four vertices in two groups give 1 and 3.
        const unsigned run = k + 1 == groups ? left : 1;
        g.groupRuns.push_back((uint16_t)run);
        left -= run;
        g.groupBones.push_back((uint8_t)(k + 1));
        // Group k lists the k + 1 bones from k to 2k. Two groups give bone counts 1, 2 and the
        // table 0, 1, 2, which must be as long as the counts together.
        for (unsigned b = 0; b <= k; ++b)
            g.boneTable.push_back((uint8_t)(b + k));
    }
    g.locked.push_back({0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
    return g;
}

MdlDescTrack SampleTrack(uint32_t hash, unsigned valueBytes, unsigned keys) {
    MdlDescTrack t;
    t.hash = hash;
    for (unsigned i = 0; i < keys; ++i) {
        t.times.push_back(1000 * i);
        // Different for each byte within a key and for the same byte of neighboring keys: two keys
        // of four bytes give 01 02 03 04 11 12 13 14.
        for (unsigned b = 0; b < valueBytes; ++b)
            t.values.push_back((char)(i * 16 + b + 1));
    }
    return t;
}

} // namespace

// A description that fills every geometry and skeleton section with small data. The entries refer
// to each other by number and by id, so a change to one list may call for changes in others. Tests
// can switch sections off with the two clear functions at the end.
MdlDesc MdlDescSample() {
    MdlDesc d;
    d.riffType = MDL_RIFF_TYPE_PICTURES;
    MdlDescGeometry& g = d.geometry;
    g.header.modelSignature = 0x11223344;
    g.header.visSignature = 0x55667788;
    g.header.blitSlotFlag = 1;
    g.header.classFlags = 0x8000;
    g.header.lodError1 = 0.25f;
    g.header.lodError2 = 0.5f;
    g.lights = {MdlLight{0, 255, 128, 1, 1.5f, 2.0f, 30.0f, {1, 2, 3}}, MdlLight{1, 9, 8, 7, 0.5f, 0, 0, {0, 0, -1}}};
    MdlDescLightAnim anim;
    anim.light = 2;
    anim.colorTimes = {0.5f};
    anim.colors = {{{1, 2, 3}}};
    anim.intensityTimes = {0, 1};
    anim.intensities = {1, 2};
    anim.endTimes = {0.25f};
    anim.ends = {40};
    g.lightAnims = {anim};
    MdlDescLayeredMtl layered;
    layered.record = MdlLayeredMtl{1, 3, 0xABCD, 0, 0};
    layered.layers = {MdlDescLayer{0x10, -1, 0x77, 4, 0x81, 2}};
    MdlDescLayeredMtl layered2 = layered;
    layered2.layers.push_back(MdlDescLayer{0x20, 1, 0, 12, 1, 0x25});
    // One and two layers, so the shared layer columns have to be divided unevenly between the two
    // materials.
    g.layered = {layered, layered2};
    MdlDescBinaryMtl binary;
    binary.record = MdlBinaryMtl{2, 0, 0x1234, 0, 0, 0};
    binary.layers = {{0x1, 0x80, 3}, {0x2, 1, 0}};
    binary.constants = {{0x1, 0xC0C0, "gloss"}, {0x4, 0, "tint"}};
    binary.xforms = {{{1, 0x99}}};
    g.binary = {binary};
    MdlDescCloth cloth;
    cloth.record.flags = MDL_CLOTH_ALL_LOCKED;
    cloth.record.material = 2;
    cloth.record.scale = 1.5f;
    cloth.record.rigidness = 5;
    cloth.record.texSets = 1;
    cloth.record.vertices = 3;
    cloth.a = {7};
    cloth.lockedValues = {1, 2, 3};
    // Twenty bytes for each of the three vertices given in the record. WriteClothCommon does not
    // check this, so the two must be changed together.
    cloth.vertices = std::string(3 * 20, '\x3F');
    cloth.indices = {0, 1, 2};
    cloth.records36 = std::string(36, '\x05');
    g.cloths = {cloth};
    MdlDescLightning lightning;
    lightning.record.flags = 0x2;
    lightning.record.material = 1;
    lightning.sources = {MdlLightningSource{1, 0, 0.5f, 4, 9, 10}, MdlLightningSource{2, 1, 1.5f, 2, 0, 0}};
    lightning.targets = {MdlLightningTarget{0, 1, 2.5f, 7}};
    g.lightnings = {lightning};
    // Between them the two geosets cover no tangents with one texture set and two groups, and
    // tangents with two sets and one group. The first has a shorter level 1, the second shares one
    // index list for all levels.
    g.geosets = {SampleGeoset(false, 1, 4, 2), SampleGeoset(true, 2, 3, 1)};
    g.collisionMeshes = {MdlDescMesh{0, {0, 1, 2}, {{{0, 0, 0}}, {{1, 0, 0}}, {{0, 1, 0}}}}};
    g.section9 = {MdlDescMesh{5, {0, 1, 2, 2, 1, 0}, {{{0, 0, 1}}, {{1, 0, 1}}}}};
    g.streaks = {MdlStreak{0, 1, -1, 0}};
    MdlStreakEmitter streakEmitter{};
    streakEmitter.actionPointB = 1;
    streakEmitter.colorHash = 0xC0C0;
    streakEmitter.direction1[2] = 1;
    g.streakEmitters = {streakEmitter, streakEmitter};
    // The second list is empty and still counts as a list: it is written as a lone zero.
    g.visLists = {{{{0, 1}}, {{2, 0}}}, {}};
    MdlDescCloud cloud;
    cloud.record.slot = -1;
    cloud.record.material = 0;
    cloud.record.scale = 1;
    MdlCloudEmitter emitter{};
    emitter.type = 2;
    emitter.sortKey = 9;
    cloud.emitters = {emitter, emitter};
    // The keys stand in falling order, 9 and then 3. WriteParticles does not sort, so they reach
    // the file like this.
    cloud.emitters[1].sortKey = 3;
    cloud.items = {MdlParticleItem{{0, 0, 1, -2}, 0.5f}};
    cloud.itemValues = {3};
    g.clouds = {cloud};

    MdlDescSkeleton& k = d.skeleton;
    // Both signatures repeat those of the geometry header, so the two halves carry matching
    // values.
    k.header.modelSignature = 0x11223344;
    k.header.visSignature = 0x55667788;
    k.header.classFlags = 0x40;
    k.header.scale = 1;
    k.cylinders = {MdlCylinder{0, 36, 72, 0}, MdlCylinder{1, 10, 20, -1}};
    k.actionPoints = {MdlActionPoint{0x64B0B3FA, {1, 2, 3}, 0, 7}};
    k.rootDepth = 2;
    MdlDescBone bone;
    bone.pivot[1] = 1;
    bone.flags = 0x8;
    bone.positions = {{0, {1, 2, 3}}, {5000, {4, 5, 6}}};
    bone.rotations = {{0, {32767, 32767, 32767}}, {100, {0, 65535, 40000}}};
    bone.scales = {{0, {1, 1, 1}}};
    // The second bone has no keys, which gives three zero counts and no key data in either form.
    k.bones = {bone, MdlDescBone{}};
    k.visTracks = {MdlDescVisTrack{3, 1, {0, 500}}};
    k.seqEvents = {{100, 1}, {200, 2}, {300, 0}};
    // The ids rise, as the binary search in BindSounds requires. The event ranges 0 to 2 and 2 to
    // 3 divide the three events above between the two sequences.
    k.sequences = {MdlPackedSequence{10, 0, 1000, 0, 2, 1.0f, 0}, MdlPackedSequence{20, 1000, 3000, 2, 3, 2.0f, 500}};
    k.deformers = {MdlDescDeformer{0, 10, 0, {1, 2}}};
    MdlPackedSoundWide sound{300, 20, 0, 0, 0.75f, {1, -2, 3}};
    MdlPackedSoundWide early{100, 10, 0, 0, 1.0f, {0, 0, 0}};
    MdlPackedSoundWide any{55, MDL_ANY_SEQUENCE_ID, 0, 0, 0.5f, {0, 0, 0}};
    // Not in sequence order: the first event belongs to id 20, index 1, and the second to id 10,
    // index 0. The packed file keeps this order and the expanded file swaps the two.
    k.sounds = {sound, early, any};
    k.triples = {MdlTriple{0, 0, 20}};
    MdlDescTexAnim texAnim;
    texAnim.hash = 0x77;
    texAnim.translations = {{0, {0.5f, 0, 0}}, {100, {1, 0, 0}}};
    k.texAnims = {texAnim};
    k.texAnimWord2 = 6;
    k.colorTracks = {SampleTrack(0xABCD, 4, 2)};
    k.floatTracks = {SampleTrack(0x1, 4, 1)};
    k.alphaTracks = {SampleTrack(0x2, 1, 3)};
    k.vectorTracks = {SampleTrack(0x3, 16, 1)};
    k.cloudScaleTracks = {SampleTrack(0x4, 4, 2)};
    k.spawns = {MdlDescSpawn{MDL_SPAWN_AT_BUILD, 0, 0}};

    // The first name lies outside ASCII and is written as 01 01 02 01 00 00, which shows that the
    // units are kept whole and low byte first.
    d.textures = {u"\u0101\u0102", u"Textures\\stone.dds"};
    d.sounds = {u"step.wav"};
    d.materials = {u"gloss.mat"};
    d.spawnFiles = {u"spark.mdl"};
    d.hasOpaque = true;
    d.opaque = "opaque";
    d.hasCollision = true;
    // The shift binds tighter than the OR, so the 2 is moved into the kind field before it joins
    // the point flag.
    d.collision = {MdlCollisionRecord{{1, 2, 3}, MDL_COLLISION_POINT | 2u << MDL_COLLISION_KIND_SHIFT},
                   MdlCollisionRecord{{4, 5, 6}, MDL_COLLISION_END}};
    d.planeSets = {MdlDescPlaneSet{1, {{{0, 0, 1, -1}}, {{0, 0, -1, 0}}}}};
    // Only the first picture is set; picture2 stays empty and so leaves out both its chunk and its
    // archive stream.
    d.picture = "PICTURE-IMAGE";
    return d;
}

// Takes a section out of a description. The switch and the data must both go, since
// GeomSectionFlags turns a section on for either of them. The number indexes the array before the
// switch checks it, so it must be below MDL_GEOM_SECTIONS.
void MdlDescClearGeomSection(MdlDescGeometry* g, unsigned section) {
    g->section[section] = false;
    switch (section) {
        case MDL_GS_LIGHTS:
            g->lights.clear();
            break;
        case MDL_GS_LIGHT_ANIMS:
            g->lightAnims.clear();
            break;
        case MDL_GS_LAYERED_MTLS:
            g->layered.clear();
            break;
        case MDL_GS_BINARY_MTLS:
            g->binary.clear();
            break;
        case MDL_GS_CLOTHS:
            g->cloths.clear();
            break;
        case MDL_GS_LIGHTNINGS:
            g->lightnings.clear();
            break;
        case MDL_GS_GEOSETS:
            g->geosets.clear();
            break;
        case MDL_GS_COLLISION_MESHES:
            g->collisionMeshes.clear();
            break;
        case MDL_GS_SECTION9:
            g->section9.clear();
            break;
        case MDL_GS_STREAKS:
            // Emitters go with the streaks, so that forcing the section on again later does not
            // bring the old ones back into the file.
            g->streaks.clear(), g->streakEmitters.clear();
            break;
        case MDL_GS_VIS_LISTS:
            g->visLists.clear();
            break;
        case MDL_GS_PARTICLES:
            g->clouds.clear();
            break;
    }
}

// Skeleton counterpart, with the same need to drop the switch and the data together. Other
// sections are not adjusted: clearing the sequences leaves the sounds in place, and BindSounds
// then keeps only those meant for any sequence.
void MdlDescClearSkelSection(MdlDescSkeleton* k, unsigned section) {
    k->section[section] = false;
    switch (section) {
        case MDL_SS_CYLINDERS:
            // These are also the source of the cylinder chunk in the collision file, which
            // disappears along with the section.
            k->cylinders.clear();
            break;
        case MDL_SS_ACTION_POINTS:
            k->actionPoints.clear();
            break;
        case MDL_SS_BONES:
            // rootDepth keeps its value, but the expanded writer stores 0 for it once there are no
            // bones.
            k->bones.clear();
            break;
        case MDL_SS_VIS_TRACKS:
            k->visTracks.clear();
            break;
        case MDL_SS_SEQ_EVENTS:
            k->seqEvents.clear();
            break;
        case MDL_SS_SEQUENCES:
            k->sequences.clear();
            break;
        case MDL_SS_DEFORMERS:
            k->deformers.clear();
            break;
        case MDL_SS_SOUND_EVENTS:
            // Both lists have to go, because SkelHas reports the section as present if either one
            // has entries.
            k->sounds.clear(), k->triples.clear();
            break;
        case MDL_SS_TEX_ANIMS:
            k->texAnims.clear();
            break;
        case MDL_SS_COLOR_TRACKS:
            k->colorTracks.clear();
            break;
        case MDL_SS_CLOUD_SCALE_TRACKS:
            k->cloudScaleTracks.clear();
            break;
        case MDL_SS_FLOAT_TRACKS:
            k->floatTracks.clear();
            break;
        case MDL_SS_ALPHA_TRACKS:
            k->alphaTracks.clear();
            break;
        case MDL_SS_VECTOR_TRACKS:
            k->vectorTracks.clear();
            break;
        case MDL_SS_SPAWN_EVENTS:
            k->spawns.clear();
            break;
    }
}
