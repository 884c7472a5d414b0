// SightChunkWriter: see the header.
#include "Tests/Fixtures/SightChunkWriter.h"

#include "Tests/Fixtures/PathChunkWriter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <numeric>

// Turns nodes, placements and models into three little-endian byte blobs, frames them as one
// chunk, and makes random scenes with a slow reference query to compare against. ScwSceneChunk
// runs the whole path: ScwBuildTree sorts the extents into nodes, ScwMakeBlobs lays out the bytes
// and ScwFrame joins them. ScwBruteForce reads the same scene but neither tree nor bytes, so its
// answer does not depend on them. Nodes refer to placements by index, so extents and placement
// rows must keep the same order.
void ScwPutU32(std::vector<uint8_t>* out, uint32_t v) {
    for (unsigned i = 0; i < 4; ++i)
        out->push_back((uint8_t)(v >> (8 * i)));
}

void ScwPutF32(std::vector<uint8_t>* out, float v) {
    uint32_t bits;
    memcpy(&bits, &v, 4);
    ScwPutU32(out, bits);
}

// Overwrites four bytes already in the blob without growing it, so at + 4 must not pass its size.
void ScwSetU32(std::vector<uint8_t>* blob, size_t at, uint32_t v) {
    for (unsigned i = 0; i < 4; ++i)
        (*blob)[at + i] = (uint8_t)(v >> (8 * i));
}

ScwBlobs ScwMakeBlobs(const std::vector<ScwNode>& nodes, const std::vector<ScwPlacement>& placements,
                      const std::vector<ScwModel>& models) {
    ScwBlobs blobs;
    std::vector<uint32_t> modelOffsets;
    for (const ScwModel& m : models) {
        modelOffsets.push_back((uint32_t)blobs.models.size());
        const size_t table = blobs.models.size() + 4;
        ScwPutU32(&blobs.models, (uint32_t)m.solids.size());
        // The offset table is reserved first and filled as each solid begins. Offsets count from
        // the start of the whole blob: a model of one six-plane solid takes 4 + 4 + 8 + 96 = 112
        // bytes, so the next model starts at 112.
        blobs.models.resize(blobs.models.size() + 4 * m.solids.size());
        for (size_t s = 0; s < m.solids.size(); ++s) {
            ScwSetU32(&blobs.models, table + 4 * s, (uint32_t)blobs.models.size());
            ScwPutU32(&blobs.models, m.solids[s].flags);
            ScwPutU32(&blobs.models, (uint32_t)m.solids[s].planes.size());
            for (const auto& p : m.solids[s].planes)
                for (float f : p)
                    ScwPutF32(&blobs.models, f);
        }
    }
    for (const ScwPlacement& p : placements) {
        // A model index past the end becomes the offset 0xFFFFFF instead of an out-of-range read.
        ScwPutU32(&blobs.placements, p.model < modelOffsets.size() ? modelOffsets[p.model] : 0xFFFFFF);
        for (const auto& row : p.rows)
            for (float f : row)
                ScwPutF32(&blobs.placements, f);
        ScwPutU32(&blobs.placements, (uint32_t)p.key);
    }
    // Child offsets are patched in once the child's position is known: a root with two placements
    // takes 16 + 8 bytes, so its low child lands at 24. An offset of 0 can mean no child because
    // only the root sits there. Child indices must be in range and free of cycles, as the
    // recursion checks neither.
    std::function<void(int)> write = [&](int index) {
        const ScwNode& n = nodes[index];
        const size_t at = blobs.nodes.size();
        ScwPutU32(&blobs.nodes, 0);
        ScwPutU32(&blobs.nodes, 0);
        ScwPutF32(&blobs.nodes, n.split);
        ScwPutU32(&blobs.nodes, (uint32_t)n.placements.size());
        for (uint32_t p : n.placements)
            ScwPutU32(&blobs.nodes, p);
        if (n.low >= 0) {
            ScwSetU32(&blobs.nodes, at, (uint32_t)blobs.nodes.size());
            write(n.low);
        }
        if (n.high >= 0) {
            ScwSetU32(&blobs.nodes, at + 4, (uint32_t)blobs.nodes.size());
            write(n.high);
        }
    };
    if (!nodes.empty())
        write(0);
    return blobs;
}

std::vector<uint8_t> ScwFrame(const ScwBlobs& blobs, uint32_t magic, uint32_t version) {
    std::vector<uint8_t> out;
    ScwPutU32(&out, magic);
    ScwPutU32(&out, version);
    const std::vector<uint8_t>* fields[3] = {&blobs.nodes, &blobs.placements, &blobs.models};
    // Each field is a tag byte, a size and its bytes; with the header and the closing tag the
    // frame adds 8 + 3 * 5 + 5 = 28 bytes.
    for (unsigned tag = 0; tag < 3; ++tag) {
        out.push_back((uint8_t)tag);
        ScwPutU32(&out, (uint32_t)fields[tag]->size());
        out.insert(out.end(), fields[tag]->begin(), fields[tag]->end());
    }
    out.push_back(255);
    ScwPutU32(&out, 0);
    return out;
}

ScwSolid ScwBox(const float b[6], uint32_t flags) {
    ScwSolid s;
    s.flags = flags;
    // Normals point outward, so {-1, 0, 0, x0} gives -x + x0 <= 0, which holds for x >= x0.
    s.planes = {{-1, 0, 0, b[0]}, {1, 0, 0, -b[3]}, {0, -1, 0, b[1]},
                {0, 1, 0, -b[4]}, {0, 0, -1, b[2]}, {0, 0, 1, -b[5]}};
    return s;
}

std::vector<ScwNode> ScwBuildTree(const std::vector<std::array<float, 4>>& extents, unsigned leafSize) {
    std::vector<ScwNode> nodes;
    std::function<int(std::vector<uint32_t>, unsigned)> build = [&](std::vector<uint32_t> items, unsigned depth) {
        const int index = (int)nodes.size();
        nodes.emplace_back();
        // The depth limit ends the recursion when splitting makes no progress: five identical
        // extents of zero size all go low at each level. Such a leaf may then exceed leafSize.
        if (items.size() <= leafSize || depth > 40) {
            nodes[index].placements = items;
            return index;
        }
        const unsigned axis = depth % 2;
        std::vector<float> centres;
        for (uint32_t i : items)
            centres.push_back((extents[i][axis] + extents[i][axis + 2]) / 2);
        // Only the middle element is needed, so a full sort is spared: centres 10, 20, 30, 40 give
        // the split 30.
        std::nth_element(centres.begin(), centres.begin() + centres.size() / 2, centres.end());
        const float split = centres[centres.size() / 2];
        std::vector<uint32_t> low, high, here;
        for (uint32_t i : items) {
            if (extents[i][axis + 2] <= split)
                low.push_back(i);
            else if (extents[i][axis] > split)
                high.push_back(i);
            else
                here.push_back(i);
        }
        nodes[index].split = split;
        nodes[index].placements = here;
        if (!low.empty()) {
            // The recursive call can reallocate the node vector, so the node is looked up by index
            // afterwards and no reference is held across the call.
            const int child = build(low, depth + 1);
            nodes[index].low = child;
        }
        if (!high.empty()) {
            const int child = build(high, depth + 1);
            nodes[index].high = child;
        }
        return index;
    };
    std::vector<uint32_t> all(extents.size());
    std::iota(all.begin(), all.end(), 0u);
    build(all, 0);
    return nodes;
}

namespace {

ScwModel ScwPrism(unsigned sides, float turn) {
    ScwSolid solid;
    solid.flags = 8;
    const float step = 6.2831853f / (float)sides;
    for (unsigned i = 0; i < sides; ++i) {
        // Corners lie at turn + step * i, so each side's normal points halfway between two of
        // them. The side is then 40 * cos(step / 2) from the axis: 20 for the triangle, about 28.3
        // for the square.
        const float a = turn + step * ((float)i + 0.5f);
        solid.planes.push_back({std::cos(a), std::sin(a), 0, -40 * std::cos(step / 2)});
    }
    solid.planes.push_back({0, 0, 1, -50});
    solid.planes.push_back({0, 0, -1, -50});
    return ScwModel{{solid}};
}

float ScwPlaneValue(const std::array<float, 4>& p, const float v[3], float r) {
    return p[0] * v[0] + p[1] * v[1] + p[2] * v[2] + p[3] - r;
}

} // namespace

ScwScene ScwMakeScene(unsigned count, float size, uint32_t seed) {
    PcwRandom random(seed);
    ScwScene scene;
    for (unsigned k = 3; k <= 6; ++k)
        scene.models.push_back(ScwPrism(k, 0.3f * (float)k));
    for (unsigned i = 0; i < count; ++i) {
        ScwScenePlacement p;
        p.rows.model = random.Below((unsigned)scene.models.size());
        const float angle = random.Unit() * 6.2831853f;
        const float sx = 0.8f + random.Unit() * 0.45f, sy = 0.8f + random.Unit() * 0.45f;
        const float sz = 0.8f + random.Unit() * 0.45f;
        const float px = random.Unit() * size, py = random.Unit() * size, pz = random.Unit() * 50;
        const float c = std::cos(angle), s = std::sin(angle);
        // World to model: undo the translation, the rotation about z, then the scale.
        const float rows[3][4] = {{c / sx, s / sx, 0, -(c * px + s * py) / sx},
                                  {-s / sy, c / sy, 0, -(-s * px + c * py) / sy},
                                  {0, 0, 1 / sz, -pz / sz}};
        memcpy(p.rows.rows, rows, sizeof(rows));
        // The outline's corners lie 40 model units out. The planes a wide query moves by 20
        // model units meet up to twice that beyond a triangle's corners: the extent holds
        // what lies beyond the query's own band of 20.
        const float reach = 40 * std::max(sx, sy) + 1 + 30;
        // The 30 follows from the largest scale: 40 model units beyond a corner become 50 at 1.25,
        // less the query's own 20. At that scale reach is 50 + 1 + 30 = 81.
        p.extent = {px - reach, py - reach, px + reach, py + reach};
        scene.placements.push_back(p);
    }
    return scene;
}

std::vector<uint8_t> ScwSceneChunk(const ScwScene& scene) {
    std::vector<std::array<float, 4>> extents;
    std::vector<ScwPlacement> rows;
    for (const ScwScenePlacement& p : scene.placements) {
        extents.push_back(p.extent);
        rows.push_back(p.rows);
    }
    return ScwFrame(ScwMakeBlobs(ScwBuildTree(extents), rows, scene.models));
}

float ScwBruteForce(const ScwScene& scene, const float from[3], const float to[3], float radius) {
    float best = 1;
    // The segment's box, grown by the radius: a placement whose extent (which holds every
    // hit the solid rules can give within the radius) misses it cannot block.
    const float grow = radius > 0 ? radius : 0;
    const float box[4] = {std::min(from[0], to[0]) - grow, std::min(from[1], to[1]) - grow,
                          std::max(from[0], to[0]) + grow, std::max(from[1], to[1]) + grow};
    for (const ScwScenePlacement& p : scene.placements) {
        if (p.extent[0] > box[2] || p.extent[2] < box[0] || p.extent[1] > box[3] || p.extent[3] < box[1])
            continue;
        float a[3], b[3];
        // Both ends go to model space. The mapping is affine, so a fraction along the segment
        // there is the same fraction in the world.
        for (unsigned i = 0; i < 3; ++i) {
            const float* row = p.rows.rows[i];
            a[i] = row[0] * from[0] + row[1] * from[1] + row[2] * from[2] + row[3];
            b[i] = row[0] * to[0] + row[1] * to[1] + row[2] * to[2] + row[3];
        }
        for (const ScwSolid& solid : scene.models[p.rows.model].solids) {
            double entry = -1, exit = 1;
            bool startOut = false, endOut = false, missed = false;
            for (const auto& plane : solid.planes) {
                const float s0 = ScwPlaneValue(plane, a, radius), s1 = ScwPlaneValue(plane, b, radius);
                // With both ends in front of one plane, the segment cannot touch this convex
                // solid.
                if (s0 > 0 && s1 > 0) {
                    missed = true;
                    break;
                }
                startOut = startOut || s0 > 0;
                endOut = endOut || s1 > 0;
                // A plane with both ends behind it clips nothing, and equal values would divide by
                // zero below.
                if ((s0 < 0 && s1 < 0) || s0 == s1)
                    continue;
                // A falling value enters through the plane, a rising one leaves: 30 to -10 enters
                // at 30 / 40 = 0.75. The 1e-8 widens the interval slightly at both ends.
                if (s0 > s1)
                    entry = std::max(entry, ((double)s0 - 1e-8) / ((double)s0 - s1));
                else
                    exit = std::min(exit, ((double)s0 + 1e-8) / ((double)s0 - s1));
            }
            if (missed)
                continue;
            // A start inside the solid blocks at once for a wide query, while a query without
            // radius ignores that solid altogether.
            if (!startOut) {
                if (radius > 0)
                    best = 0;
                continue;
            }
            // Leaving before entering is a miss only if the end is outside too. Entry can stay at
            // -1 when the start is barely in front: 1e-9 to 0 gives -9.
            if ((entry >= exit && endOut) || entry <= -1)
                continue;
            // The 1e-8 can push an entry just below zero, hence the clamp.
            best = std::min(best, (float)std::max(entry, 0.0));
        }
    }
    return best;
}
