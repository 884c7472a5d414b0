// Meshes in the reduction's input form (vertices of position then uv, 16-bit indices)
// for the mesh tests and benchmark. Mesh is any type with such vertices and indices.
#pragma once

#include <cmath>
#include <cstdint>

// A UV sphere of radius 20, rings x segments quads: its seam column (u = 0 and u = 1)
// and its pole rows are copies at one position. At radius 20 neighbours lie well
// beyond the weld tolerance of 0.1.
template <class Mesh>
Mesh MeshUvSphere(unsigned rings, unsigned segments) {
    Mesh m;
    for (unsigned r = 0; r <= rings; ++r) {
        const float theta = 3.14159265f * r / rings;
        for (unsigned s = 0; s <= segments; ++s) {
            const float phi = 6.2831853f * (s % segments) / segments;
            m.vertices.push_back({20 * std::sin(theta) * std::cos(phi), 20 * std::sin(theta) * std::sin(phi),
                                  20 * std::cos(theta), (float)s / segments, (float)r / rings});
        }
    }
    auto at = [&](unsigned r, unsigned s) { return (uint16_t)(r * (segments + 1) + s); };
    for (unsigned r = 0; r < rings; ++r) {
        for (unsigned s = 0; s < segments; ++s) {
            m.indices.insert(m.indices.end(), {at(r, s), at(r + 1, s), at(r + 1, s + 1)});
            m.indices.insert(m.indices.end(), {at(r, s), at(r + 1, s + 1), at(r, s + 1)});
        }
    }
    return m;
}
