// Chunk geometry: where vertices lie and what they carry, normals at the terrain's edge,
// peaks and height ranges against brute force, installation of geosets, materials and
// index buffers into the chunk's model, the texture transform of display mode 1, and the
// debug overlay.
#include "Engine/Map/Terrain/TerrainLocal.h"

#include "Engine/Gr/GrGeoLocal.h"
#include "Engine/Gr/GrModelLocal.h"
#include "Tests/Engine/Map/Terrain/TrnImportFixture.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

namespace TrnGeometryTestLocal {

namespace {

// A terrain of chunksX x chunksY chunks whose sample (x, y) has height h(x, y).
TrnTerrain* GeoTerrain(uint32_t chunksX, uint32_t chunksY, const std::function<float(uint32_t, uint32_t)>& h) {
    // 32 samples a chunk each way; the range spans four chunk widths.
    TerrainBloated bloated = TerrainBloated::Flat(32 * chunksX, 32 * chunksY, -100);
    bloated.range = 4 * 3072.0f;
    // The heights are stored chunk by chunk, and by rows within a chunk, not by rows of the whole
    // terrain. With chunksX = 2, sample (33, 2) is i = 1, j = 2 of chunk (1, 0) and goes to index
    // (1 * 32 + 2) * 32 + 1 = 1089.
    for (uint32_t cy = 0; cy < chunksY; ++cy)
        for (uint32_t cx = 0; cx < chunksX; ++cx)
            for (uint32_t j = 0; j < 32; ++j)
                for (uint32_t i = 0; i < 32; ++i)
                    bloated.heights[((cy * chunksX + cx) * 32 + j) * 32 + i] = h(32 * cx + i, 32 * cy + j);
    return TrnImportFixture(bloated);
}

// Reads one sample through the terrain's own cursor, over a rectangle of 1 x 1 samples.
// Expectations built on it compare with the height the imported terrain holds, not with what h
// returned.
float GeoHeightAt(const TrnTerrain* terrain, uint32_t x, uint32_t y) {
    const uint32_t rect[4] = {x, y, x + 1, y + 1};
    BlockGridCursor<float> cursor;
    TrnMapHeightCursor(&cursor, terrain, rect);
    return *cursor.cell;
}

// The scratch is one buffer for the whole terrain: it shows the chunk TrnBuildVertices built last,
// and building another chunk overwrites it.
const TrnVertex* GeoVertices(TrnTerrain* terrain) {
    return (const TrnVertex*)terrain->update.vertexScratch;
}

// Makes a chunk record by hand and marks it built without running the task queues, so that a test
// can call the peak, install and overlay functions on it directly.
TrnChunk* GeoBuiltChunk(TrnTerrain* terrain, uint32_t x, uint32_t y) {
    const uint32_t coord[2] = {x, y};
    TrnChunk* chunk = TrnChunkAcquire(&terrain->chunkMgr, coord);
    TrnChunkSetCoord(chunk, coord, terrain->rect);
    TrnLinkNeighbours(&terrain->chunkMgr, terrain->chunkDims, coord);
    chunk->flags |= CHUNK_FLAG_BUILT;
    return chunk;
}

// The vertices are all zero and there are no indices: the install tests look at which geoset and
// indices end up in the model, not at the shape. The caller closes the handle.
HGrGeoset GeoNormalGeoset() {
    static TrnVertex s_vertices[TRN_CHUNK_VERTICES];
    return GrGeosetCreate(TRN_CHUNK_VERTICES, TRN_VERTEX_FVF, s_vertices, 0, nullptr, 0);
}
// Unlike the normal geoset this one comes with its indices, the fixed quads, which an install must
// leave alone.
HGrGeoset GeoCellGeoset() {
    static TrnCellVertex s_vertices[TRN_CELL_VERTICES];
    static uint16_t s_indices[TRN_QUAD_INDICES];
    TrnQuadIndices(s_indices);
    return GrGeosetCreate(TRN_CELL_VERTICES, TRN_CELL_VERTEX_FVF, s_vertices, TRN_QUAD_INDICES, s_indices, 0);
}

} // namespace

TEST(TrnGeometryVertices, FirstVertexPlacementTexturingAndOneBuildPerChunk) {
    TrnTerrain* terrain = GeoTerrain(2, 2, [](uint32_t x, uint32_t y) { return -(float)(7 * x + 3 * y); });
    ASSERT_NE(terrain, nullptr);
    const uint32_t coord[2] = {0, 0};
    TrnBuildVertices(&terrain->update, terrain, coord);
    // Vertex ids do not follow the grid's rows: id 1 is grid point (0, 0) and id 0 is (0, 32). Use
    // g_trnGridId to get from a grid point to its id.
    const TrnVertex& first = GeoVertices(terrain)[1];
    EXPECT_EQ(first.position[0], terrain->rect[0]);
    // Rows start at rect[3] and go down in y, 96 units a row, so row 32 lies 3072 units below.
    EXPECT_EQ(first.position[1], terrain->rect[3]);
    EXPECT_EQ(first.position[2], GeoHeightAt(terrain, 0, 0));
    // Texture coordinates are inset by 1/2048 at each end: the first row has 1/2048 and the last
    // one 2047/2048.
    EXPECT_EQ(first.tex[0], 0.00048828125f);
    EXPECT_EQ(first.tex[1], 0.00048828125f);
    const TrnVertex& bottom = GeoVertices(terrain)[0]; // grid point (0, 32)
    EXPECT_EQ(bottom.position[0], terrain->rect[0]);
    EXPECT_EQ(bottom.position[1], terrain->rect[3] - 3072.0f);
    EXPECT_EQ(bottom.position[2], GeoHeightAt(terrain, 0, 32));
    EXPECT_EQ(bottom.tex[1], 0.99951171875f);
    // 33 x 33 points: the last row and column are the first samples of the neighbouring chunks.
    for (unsigned j = 0; j <= 32; ++j)
        for (unsigned i = 0; i <= 32; ++i) {
            const TrnVertex& v = GeoVertices(terrain)[g_trnGridId[j][i]];
            ASSERT_EQ(v.position[2], GeoHeightAt(terrain, i, j)) << i << ", " << j;
        }

    // The same chunk again does no work: a mark left in the scratch survives.
    uint8_t* scratch = terrain->update.vertexScratch;
    // Changes the first vertex's x, which a rebuild would write afresh.
    scratch[0] ^= 0x5A;
    TrnBuildVertices(&terrain->update, terrain, coord);
    EXPECT_NE(GeoVertices(terrain)[0].position[0], terrain->rect[0]);
    // The scratch remembers one chunk only. Building (1, 0) in between makes the next call for (0,
    // 0) a real rebuild, which wipes the mark.
    const uint32_t other[2] = {1, 0};
    TrnBuildVertices(&terrain->update, terrain, other);
    TrnBuildVertices(&terrain->update, terrain, coord);
    EXPECT_EQ(GeoVertices(terrain)[0].position[0], terrain->rect[0]);
    TrnDestroy(terrain);
}

TEST(TrnGeometryVertices, NormalsOfFlatGroundAndAtTheTerrainsEdge) {
    {
        TrnTerrain* flat = GeoTerrain(2, 2, [](uint32_t, uint32_t) { return -300.0f; });
        const uint32_t coord[2] = {0, 0};
        TrnBuildVertices(&flat->update, flat, coord);
        for (unsigned v = 0; v < TRN_CHUNK_VERTICES; ++v) {
            const float* n = GeoVertices(flat)[v].normal;
            // Normals are not of unit length: z is a constant -2 (up is negative), and the slope
            // shows only in x and y.
            ASSERT_TRUE(n[0] == 0 && n[1] == 0 && n[2] == -2.0f) << v;
        }
        TrnDestroy(flat);
    }
    // A ramp rising with x by 5 a sample and with y by 2: one-sided differences at the edge.
    TrnTerrain* ramp = GeoTerrain(2, 2, [](uint32_t x, uint32_t y) { return -(float)(5 * x + 2 * y); });
    // Expected values are differences of the neighbours' z over 96. At (3, 5) the left and right
    // neighbours hold -20 and -30, which gives -10/96. In y the difference is upper row less lower
    // row, -23 less -27, hence +4/96. At an edge the missing neighbour is replaced by the sample
    // itself and the divisor stays 96, so the slope comes out halved.
    struct {
        uint32_t sample[2];
        float nx, ny;
    } cases[] = {
        {{0, 5}, -5.0f / 96, 4.0f / 96},  // first column: hL is the sample itself
        {{3, 5}, -10.0f / 96, 4.0f / 96}, // inside
        {{3, 0}, -10.0f / 96, 2.0f / 96}, // first row: hU is the sample itself
    };
    for (const auto& c : cases) {
        float n[3];
        TrnSampleNormal(ramp, c.sample, n);
        EXPECT_FLOAT_EQ(n[0], c.nx) << c.sample[0] << ", " << c.sample[1];
        EXPECT_FLOAT_EQ(n[1], c.ny) << c.sample[0] << ", " << c.sample[1];
        EXPECT_EQ(n[2], -2.0f);
    }
    // The chunk builder has to give exactly the normals TrnSampleNormal gives, compared without
    // tolerance and including the edge points that two chunks share.
    const uint32_t coord[2] = {0, 0};
    TrnBuildVertices(&ramp->update, ramp, coord);
    for (unsigned j = 0; j <= 32; ++j)
        for (unsigned i = 0; i <= 32; ++i) {
            const uint32_t sample[2] = {i, j};
            float n[3];
            TrnSampleNormal(ramp, sample, n);
            const float* got = GeoVertices(ramp)[g_trnGridId[j][i]].normal;
            ASSERT_TRUE(got[0] == n[0] && got[1] == n[1] && got[2] == n[2]) << i << ", " << j;
        }
    TrnDestroy(ramp);
}

TEST(TrnGeometryPeaks, PeaksAndHeightRangeAgainstBruteForce) {
    // Equal samples: each size-2 box takes its first sample.
    {
        TrnTerrain* flat = GeoTerrain(1, 1, [](uint32_t, uint32_t) { return -40.0f; });
        TrnChunk* chunk = GeoBuiltChunk(flat, 0, 0);
        TrnChunkComputePeaks(&flat->update, flat, chunk->coord);
        const uint16_t* peaks = (const uint16_t*)chunk->m_peakField;
        // Boxes 0 to 84 are the coarser levels, 1 + 4 + 16 + 64 of them; the size-2 boxes follow.
        for (unsigned box = 85; box < TRN_SPLIT_BOXES; ++box)
            ASSERT_EQ(peaks[box], g_trnGridId[g_trnBoxes[box].v][g_trnBoxes[box].u]) << box;
        TrnDestroy(flat);
    }
    // Distinct heights: every box's peak is its highest sample (smallest z).
    TrnTerrain* terrain = GeoTerrain(2, 1, [](uint32_t x, uint32_t y) {
        // The remainders scatter the heights between -1000 and about 1000, and the small term
        // separates samples with equal remainders. Sample (1, 0) gets 1910 - 1000 - 0.001 =
        // 909.999.
        return (float)((x * 7919 + y * 104729) % 2003) - 1000.0f - 0.001f * (float)(x + 64 * y);
    });
    // The second chunk, so that an error in adding the chunk's sample offset would show: its
    // column 0 is sample 32.
    TrnChunk* chunk = GeoBuiltChunk(terrain, 1, 0);
    TrnChunkComputePeaks(&terrain->update, terrain, chunk->coord);
    const uint16_t* peaks = (const uint16_t*)chunk->m_peakField;
    float largest = -1e30f, smallest = 1e30f;
    for (unsigned box = 0; box < TRN_SPLIT_BOXES; ++box) {
        const TrnBoxInfo& info = g_trnBoxes[box];
        unsigned best = 0;
        float bestHeight = 1e30f;
        // A box of size n has n + 1 points a side, so neighbouring boxes share their border
        // points, and one sample can be the peak of several boxes.
        for (unsigned j = 0; j <= info.size; ++j)
            for (unsigned i = 0; i <= info.size; ++i) {
                const float h = GeoHeightAt(terrain, 32 + info.u + i, info.v + j);
                // Strictly less keeps the first point in row order when heights are equal, the
                // same rule the flat case checks.
                if (h < bestHeight) {
                    bestHeight = h;
                    best = g_trnGridId[info.v + j][info.u + i];
                }
                largest = std::max(largest, h);
                smallest = std::min(smallest, h);
            }
        ASSERT_EQ(peaks[box], best) << box;
    }
    // Entry 0 is the largest z, which is the lowest ground, and entry 1 the smallest z, the
    // highest ground.
    EXPECT_EQ(chunk->heightRange[0], largest);
    EXPECT_EQ(chunk->heightRange[1], smallest);
    TrnDestroy(terrain);
}

TEST(TrnGeometryInstall, ANormalGeosetWaitsForANormalMaterialBeforeReplacingAPerCellModel) {
    const float rect[4] = {0, 0, 4 * 3072.0f, 4 * 3072.0f};
    // No heights are imported: installing needs only the chunk grid, the geosets and the
    // materials.
    TrnTerrain* terrain = TrnCreate(rect, 0);
    TrnChunk* chunk = GeoBuiltChunk(terrain, 1, 2);
    chunk->flags |= CHUNK_FLAG_CELLS;
    HGrGeoset cells = GeoCellGeoset();
    HGrMaterial material = TrnPlaceholderMaterial();
    TrnChunkSetGeoset(chunk, cells);
    TrnChunkSetMaterial(chunk, material);
    TrnChunkInstall(chunk, terrain);
    ASSERT_NE(chunk->model, nullptr);
    EXPECT_TRUE(chunk->FlagTest(CHUNK_FLAG_MODEL_CELLS));
    const HGrModel cellModel = chunk->model;

    // The chunk now wants a normal model while its current one is still per-cell. CHUNK_FLAG_CELLS
    // describes what is to be installed, CHUNK_FLAG_MODEL_CELLS what the present model was made
    // from.
    chunk->flags &= ~CHUNK_FLAG_CELLS;
    HGrGeoset normal = GeoNormalGeoset();
    TrnChunkSetGeoset(chunk, normal);
    TrnChunkInstall(chunk, terrain);
    EXPECT_EQ(chunk->model, cellModel) << "the per-cell model stays until a normal material comes";
    // The geoset stays pending in newGeoset, so a later install can still use it.
    EXPECT_NE(chunk->newGeoset, nullptr);

    // The same handle set again counts as a new material. With both halves pending, the next
    // install makes a new model and clears both pending fields.
    TrnChunkSetMaterial(chunk, material);
    TrnChunkInstall(chunk, terrain);
    ASSERT_NE(chunk->model, nullptr);
    EXPECT_NE(chunk->model, cellModel);
    EXPECT_FALSE(chunk->FlagTest(CHUNK_FLAG_MODEL_CELLS));
    EXPECT_EQ(chunk->newGeoset, nullptr);
    EXPECT_EQ(chunk->newMaterial, nullptr);
    CIGrModel* model = IGrModelDeref(chunk->model);
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->m_submodel.Count(), 1u);
    EXPECT_EQ(model->m_category, 5u);
    EXPECT_EQ(model->m_submodel[0].geoset, IGrGeosetDeref(chunk->geoset));
    // GrModelGetTransform writes to the top of the world stack, so a level is pushed for it and
    // popped after the check. The transform is the identity because chunk vertices already carry
    // terrain positions.
    GrTransformPush(GR_TRANSFORM_WORLD);
    GrModelGetTransform(chunk->model, 0);
    const GrMatrix* world = GrTransformGetTop(GR_TRANSFORM_WORLD);
    for (unsigned r = 0; r < 3; ++r)
        for (unsigned c = 0; c < 4; ++c)
            EXPECT_EQ(world->m[r][c], r == c ? 1.0f : 0.0f) << r << ", " << c;
    GrTransformPop(GR_TRANSFORM_WORLD, 1);

    // The test closes the handles it created itself; the terrain is destroyed separately.
    HandleClose(cells);
    HandleClose(normal);
    HandleClose(material);
    TrnDestroy(terrain);
}

TEST(TrnGeometryInstall, IndexBuffersReachTheGeosetOrAreFreed) {
    for (bool perCell : {false, true}) {
        SCOPED_TRACE(perCell);
        const float rect[4] = {0, 0, 4 * 3072.0f, 4 * 3072.0f};
        TrnTerrain* terrain = TrnCreate(rect, 0);
        TrnChunk* chunk = GeoBuiltChunk(terrain, 2, 1);
        if (perCell)
            chunk->flags |= CHUNK_FLAG_CELLS;
        HGrGeoset geoset = perCell ? GeoCellGeoset() : GeoNormalGeoset();
        HGrMaterial material = TrnPlaceholderMaterial();
        TrnChunkSetGeoset(chunk, geoset);
        TrnChunkSetMaterial(chunk, material);
        TrnChunkInstall(chunk, terrain);
        ASSERT_NE(chunk->model, nullptr);

        // The two root triangles of the whole chunk, as a triangulation leaves them.
        chunk->indexCount = 6;
        chunk->indexRange = 4;
        // Allocated with MEM_ALLOC because the chunk owns this buffer, and the install disposes of
        // it.
        chunk->m_indexBuffer.indices = (uint16_t*)MEM_ALLOC(6 * sizeof(uint16_t), 0);
        const uint16_t roots[6] = {1, 2, 0, 3, 0, 2};
        memcpy(chunk->m_indexBuffer.indices, roots, sizeof(roots));
        // No new geoset or material is pending this time, so the index buffer is the only thing
        // left to install.
        TrnChunkInstall(chunk, terrain);
        // The pointer is cleared in both cases, whether the indices went into the geoset or were
        // dropped.
        EXPECT_EQ(chunk->m_indexBuffer.indices, nullptr);
        const CIGrGeosetData* data = IGrGeosetDeref(chunk->geoset)->m_data;
        if (perCell) {
            EXPECT_EQ(data->m_index.Count(), (unsigned)TRN_QUAD_INDICES); // the fixed quads stay
            EXPECT_EQ(chunk->triangleCount, 0u);
        } else {
            EXPECT_EQ(std::vector<uint16_t>(data->m_index.Data(), data->m_index.Data() + data->m_index.Count()),
                      std::vector<uint16_t>(roots, roots + 6));
            // The geoset's vertex count in use follows indexRange, and the triangle count is 6 / 3
            // = 2.
            EXPECT_EQ(data->m_verticesInUse, 4u);
            EXPECT_EQ(chunk->triangleCount, 2u);
        }
        HandleClose(geoset);
        HandleClose(material);
        TrnDestroy(terrain);
    }
}

TEST(TrnGeometryInstall, DisplayModeOneAddressesTheChunksPartOfOneTexture) {
    // Four columns but three rows, so that mixing up the two scales would show.
    const float rect[4] = {0, 0, 4 * 3072.0f, 3 * 3072.0f};
    TrnTerrain* terrain = TrnCreate(rect, 0);
    // Set before the install, which is where the model gets its texture transform.
    terrain->tex.m_displayMode = 1;
    TrnChunk* chunk = GeoBuiltChunk(terrain, 2, 1);
    HGrGeoset geoset = GeoNormalGeoset();
    HGrMaterial material = TrnPlaceholderMaterial();
    TrnChunkSetGeoset(chunk, geoset);
    TrnChunkSetMaterial(chunk, material);
    TrnChunkInstall(chunk, terrain);
    CIGrModel* model = IGrModelDeref(chunk->model);
    ASSERT_NE(model, nullptr);
    ASSERT_GE(model->m_texture.Count(), 1u);
    const GrMatrix& m = model->m_texture[0];
    // For chunk (2, 1) tx is 2/4 - 1/256 = 0.49609375 and ty is 1/3 - 1/192 = 0.328125: the
    // chunk's place in the grid, moved back by 1/64 of a chunk.
    const float cx = 4, cy = 3;
    // Texture coordinates (u, v) go to (u / cx + tx, v / cy + ty).
    const float tx = 2 / cx - 1 / (64 * cx), ty = 1 / cy - 1 / (64 * cy);
    for (float u : {0.0f, 0.5f, 1.0f})
        for (float v : {0.0f, 0.25f, 1.0f}) {
            // Multiplies by the matrix's first two rows, with the translation in column 3.
            const float mu = m.m[0][0] * u + m.m[0][1] * v + m.m[0][3];
            const float mv = m.m[1][0] * u + m.m[1][1] * v + m.m[1][3];
            EXPECT_FLOAT_EQ(mu, u / cx + tx) << u << ", " << v;
            EXPECT_FLOAT_EQ(mv, v / cy + ty) << u << ", " << v;
        }
    HandleClose(geoset);
    HandleClose(material);
    TrnDestroy(terrain);
}

TEST(TrnGeometryOverlay, BorderAndMiddleWedgesAndSwitchingOff) {
    // 5 x 4 chunks: middle columns in columns 1 and 3, middle rows in rows 1 and 2.
    TrnTerrain* terrain = GeoTerrain(5, 4, [](uint32_t x, uint32_t y) { return -(float)(x + y); });
    terrain->debugOverlay = 1;
    // A middle line crossing a chunk adds 32 wedges, one a cell: (1, 1) has a column and a row and
    // gets 64, (2, 1) only a row and gets 32. Chunks on the terrain's outer ring get none, even in
    // a middle column or row: (1, 0), (3, 3) and (4, 1) have the border submodel alone.
    struct {
        uint32_t x, y;
        unsigned submodels;
        unsigned middleWedges;
    } cases[] = {{0, 0, 1, 0}, {1, 0, 1, 0}, {1, 1, 2, 64}, {3, 3, 1, 0}, {3, 2, 2, 64}, {2, 1, 2, 32}, {4, 1, 1, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + ", " + std::to_string(c.y));
        TrnChunk* chunk = GeoBuiltChunk(terrain, c.x, c.y);
        HGrModel overlay = TrnChunkDebugOverlay(chunk, terrain);
        ASSERT_NE(overlay, nullptr);
        // The second call must return the model kept in the chunk, not build another.
        EXPECT_EQ(TrnChunkDebugOverlay(chunk, terrain), overlay) << "made once";
        CIGrModel* model = IGrModelDeref(overlay);
        ASSERT_EQ(model->m_submodel.Count(), c.submodels);
        const CIGrGeosetData* border = model->m_submodel[0].geoset->m_data;
        // 64 wedges are two sides of 32 cells, each with 6 vertices and 12 indices, that is 4
        // triangles.
        EXPECT_EQ(border->m_vertexCount, 64u * 6);
        EXPECT_EQ(border->m_index.Count(), 64u * 12);
        EXPECT_EQ(border->m_vertexFvf, (uint32_t)GR_FVF_POSITION);
        if (c.submodels == 2) {
            EXPECT_EQ(model->m_submodel[1].geoset->m_data->m_vertexCount, c.middleWedges * 6);
        }
        // The first wedge along the top: its ridge on the ground, its sides 12 units off
        // the line and 50 units up.
        const float* p = (const float*)border->m_vertices.Data();
        const float x0 = chunk->origin[0], top = chunk->origin[1];
        const float h0 = GeoHeightAt(terrain, 32 * c.x, 32 * c.y);
        EXPECT_EQ(p[0], x0);
        EXPECT_EQ(p[1], top);
        EXPECT_EQ(p[2], h0);
        EXPECT_EQ(p[4], top - 12);
        EXPECT_EQ(p[5], h0 - 50);
        EXPECT_EQ(p[7], top + 12);
        EXPECT_EQ(p[9], x0 + 96);
    }
    terrain->debugOverlay = 0;
    // This chunk was given an overlay in the loop above. With the switch off, the same call
    // returns null and also removes the model the chunk had kept.
    const uint32_t coord[2] = {1, 1};
    TrnChunk* chunk = TrnChunkGet(&terrain->chunkMgr, coord);
    EXPECT_EQ(TrnChunkDebugOverlay(chunk, terrain), nullptr);
    EXPECT_EQ(chunk->overlayModel, nullptr);
    TrnDestroy(terrain);
}

} // namespace TrnGeometryTestLocal
