// Fuzz target: arbitrary meshes through welding, adjacency and both reductions.
// Byte 0 gives the vertex count and how indices are read, byte 1 the vertex format,
// the lock count and the target; then positions (one byte per coordinate, or raw
// floats) and uv, then one byte per index. Vertices and indices sit in exactly sized
// blocks, so a read beyond them is caught. Checked: outputs are whole triangles over
// existing vertices, and a reduction never outputs more than its input.
#include "Base/Rtl/Startup.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Services/MeshReduce/MeshReduce.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    StartupRun(g_startupBase, g_startupBaseCount);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 || size > 8192)
        return 0;
    const uint8_t shape = data[0], mode = data[1];
    const unsigned vertexCount = 1 + shape % 64;
    const bool rawIndices = shape & 0x80;
    const bool texture = mode & 1;
    const bool rawFloats = mode & 0x80;
    const unsigned lockCount = (mode >> 1) & 7;
    const uint32_t fvf = GR_FVF_POSITION | (texture ? GR_FVF_TEXCOORD0 : 0u);
    const unsigned stride = GrFvfGetVertexSize(fvf);
    const unsigned floats = stride / 4;
    size_t at = 2;
    std::vector<float> vertices(vertexCount * floats);
    for (float& f : vertices) {
        if (rawFloats) {
            if (at + 4 > size)
                return 0;
            memcpy(&f, data + at, 4);
            at += 4;
        } else {
            if (at >= size)
                return 0;
            f = ((int)data[at++] - 128) / 16.0f;
        }
    }
    std::vector<uint16_t> indices;
    for (; at < size; ++at)
        indices.push_back(rawIndices ? data[at] : (uint16_t)(data[at] % vertexCount));
    std::vector<uint16_t> locks;
    for (unsigned i = 0; i < lockCount && i < vertexCount; ++i)
        locks.push_back((uint16_t)(i * 7 % vertexCount));

    MeshAdjacency adj;
    const float tolerance = (float)(mode >> 4 & 7) * 0.05f;
    MeshBuildAdjacency(stride, vertexCount, vertices.data(), (unsigned)indices.size(), indices.data(), tolerance, &adj);
    const unsigned triangles = (unsigned)indices.size() / 3;
    for (int kind = 0; kind < 3; ++kind) {
        TArray<uint16_t> out;
        if (kind == 0)
            MeshReduceToCount(fvf, vertexCount, vertices.data(), (unsigned)indices.size(), indices.data(),
                              (unsigned)locks.size(), locks.data(), &adj, triangles / 2, 100, 100, &out);
        else
            MeshReduceToError(fvf, vertexCount, vertices.data(), (unsigned)indices.size(), indices.data(),
                              (unsigned)locks.size(), locks.data(), &adj, kind == 1 ? 0.5f : 2.0f, 100, 100, &out);
        if (out.Count() % 3 || out.Count() > indices.size())
            abort();
        for (uint16_t i : out) {
            if (i >= vertexCount)
                abort();
        }
    }
    return 0;
}
