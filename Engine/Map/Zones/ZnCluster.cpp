// ZnCluster: the zone map's clusters: the texture atlas of the cluster models, the
// cluster texture table, one merged model per 4 x 4 group of level-0 cells, its
// material by device capability, its distance fade and its light-map transform.
//
// The atlas packs each distinct texture as a buddy block of its size class, so the
// same model list always gives the same atlas; a list that needs more than one
// 2048 x 2048 block is reported and drawn from (0, 0). A model whose cluster data cannot
// be had is drawn as a white upright quad, so a missing file never loses the table
// entry the instance records refer to. The program material is validated once per zone
// map; a refusal turns it off for the map's life.
#include "Engine/Map/Zones/ZnLocal.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/RtlMath.h"
#include "Base/Rtl/Str.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Gr/Img/Img.h"
#include "Engine/Map/MapLocal.h"
#include "Engine/Model/Model.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Engine/Map/Zones/ZnClusterData.inc"

namespace IZones {

namespace {

// The atlas and the white fallback textures both use this format. WhiteTexture writes 16-byte
// blocks by hand to suit it, so a change here needs a matching change there.
constexpr unsigned kAtlasFormat = 0x11;
constexpr uint32_t kAtlasTextureFlags = 0x40;
constexpr unsigned kClassCount = 17; // classes 0-15 are size codes, 16 is 2048 x 2048
constexpr uint32_t kCapsPixelPrograms = 0x200;
// Both bits have to be present. ClusterMaterial compares the masked value with the whole mask, so
// one bit alone still gives the plain atlas material.
constexpr uint32_t kCapsMultiTexture = 0x8000 | 0x800000;
constexpr uint32_t kCapsSecondProgram = 0x800000;
constexpr unsigned kClusterSort = 10;
constexpr uint32_t kClusterCategory = 8;
constexpr uint32_t kClusterModelSecondTexture = 0x120;

// Both cluster programs are created with this one list, and the count 17 is repeated as a literal
// at those calls, so a name added or removed here has to be followed there.
const char* const kClusterConstantNames[17] = {
    "grConstColor",  "lightAmbient",  "lightDiffusePlusAmbient", "znAfs",          "znConst3",       "znConst1",
    "znConst2",      "grZhot",        "grViewProjT0",            "grViewProjT1",   "grViewProjT2",   "grViewProjT3",
    "grWorldViewT0", "grWorldViewT1", "grWorldViewT2",           "grTexTrans0T0", "grTexTrans0T1"};

// Even classes are square and odd ones twice as wide as high: class 2 is 16 x 16, class 3 is 32 x
// 16, class 4 is 32 x 32. Each class therefore has exactly twice the area of the one below, which
// is what lets AtlasPack halve blocks.
uint32_t ClassWidth(unsigned k) {
    return k >= 16 ? 2048u : SizeCodeWidth(k);
}
uint32_t ClassHeight(unsigned k) {
    return k >= 16 ? 2048u : SizeCodeHeight(k);
}

// Position of the highest set bit, found by counting shifts: 256 gives 8, 300 also gives 8, and
// both 0 and 1 give 0.
unsigned HighBit(uint32_t v) {
    unsigned bit = 0;
    while (v >>= 1)
        ++bit;
    return bit;
}

// A white, opaque texture of the size, in the atlas format.
HGrTexture WhiteTexture(uint32_t w, uint32_t h) {
    const ImgDims dims = {w, h};
    // A failed allocation returns null. Finish then skips the copy for that texture but still
    // writes the table entry.
    void** bits = GrImageAlloc(kAtlasFormat, dims, 1, nullptr);
    if (!bits)
        return nullptr;
    uint8_t* level = (uint8_t*)bits[0];
    // Sizes round up to whole 4 x 4 blocks of 16 bytes, so 8 x 8 takes 4 blocks and 64 bytes.
    const size_t blocks = (size_t)((w + 3) / 4) * ((h + 3) / 4);
    for (size_t i = 0; i < blocks; ++i) {
        uint8_t* block = level + 16 * i;
        memset(block, 0xFF, 8);      // alpha: opaque
        memset(block + 8, 0xFF, 4);  // both colours white
        memset(block + 12, 0x00, 4); // every texel the first colour
    }
    // The image memory passes to the texture with this flag, so it is not freed here.
    return GrTextureCreate(bits, kAtlasFormat, dims, 1, GR_TEXTURE_TRANSFER_OWNERSHIP);
}

// One upright 32 x 32 quad standing on the ground (up is -z).
HGrGeoset PlaceholderQuad() {
    // Each row is x, y, z, u, v. The lower edge at z 0 has v 1 and the upper edge at z -32 has v
    // 0, so the top of the image is at the top of the quad.
    const float v[4][5] = {{-16, 0, 0, 0, 1}, {16, 0, 0, 1, 1}, {16, 0, -32, 1, 0}, {-16, 0, -32, 0, 0}};
    const uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
    return GrGeosetCreate(4, GR_FVF_POSITION | GR_FVF_TEXCOORD0, v, 6, indices, 0);
}

} // namespace

// ---- atlas packing ------------------------------------------------------------------------------
unsigned AtlasClass(uint32_t w, uint32_t h) {
    // Accepts sides from 8 to 512 with the width between one and two times the height. Other
    // sizes, tall ones included, fall into class 0 and are given an 8 x 8 block.
    if (!(8 <= h && h <= w && w <= 512 && w <= 2 * h))
        return 0;
    // The smallest area, 64, has its high bit at 6, so subtracting 6 makes 8 x 8 class 0. 16 x 8
    // gives 7 - 6 = 1, and the largest accepted size, 512 x 512, gives 18 - 6 = 12.
    return HighBit(w * h) - 6;
}

// Works in two passes: first counts the blocks needed per class from the smallest up, which fixes
// the atlas size, then walks from the root block down, splitting blocks and handing the unsplit
// ones to textures. Indices are packed into 16 bits, so count has to stay below 65536.
void AtlasPack(unsigned count, const uint32_t* widths, const uint32_t* heights, AtlasPacking* out) {
    // Positions start at zero, so the early return for an exceeded budget still leaves a valid
    // entry for each texture.
    out->x.assign(count, 0);
    out->y.assign(count, 0);
    out->exceeded = false;
    std::vector<unsigned> cls(count);
    unsigned perClass[kClassCount] = {};
    for (unsigned i = 0; i < count; ++i) {
        cls[i] = AtlasClass(widths[i], heights[i]);
        ++perClass[cls[i]];
    }
    unsigned n[kClassCount];
    n[0] = perClass[0];
    // A block of class k either holds one texture or is split into two of class k - 1, so the
    // halves needed below are rounded up to pairs. Three 8 x 8 textures and one 16 x 16 give n[0]
    // = 3, n[1] = 2, n[2] = 1 + 1 = 2 and n[3] = 1.
    for (unsigned k = 1; k < kClassCount; ++k)
        n[k] = perClass[k] + (n[k - 1] + 1) / 2;
    if (n[16] >= 2) {
        LogMsg(LOG_ERROR, u"Maximum groundcover texture budget exceeded");
        out->exceeded = true;
        out->width = out->height = 2048;
        return;
    }
    // Shrinks the root while a single block of the next smaller class would still hold everything.
    // In the example above n[3] is 1 but n[2] is 2, so the root stops at class 3 and the atlas is
    // 32 x 16. The 15 steps keep the root at class 1 or above, so even one 8 x 8 texture gets a 16
    // x 8 atlas.
    unsigned root = 16;
    for (unsigned step = 0; step < 15 && n[root - 1] == 1; ++step)
        --root;
    out->width = ClassWidth(root);
    out->height = ClassHeight(root);

    // Textures by (class << 16 | index), largest first; the leaves of class k take the
    // class-k textures in that order.
    std::vector<uint32_t> order(count);
    // The class in the upper half dominates the sort. The index in the lower half breaks ties, so
    // within one class the higher index is placed first and the result does not depend on the
    // sort's stability.
    for (unsigned i = 0; i < count; ++i)
        order[i] = cls[i] << 16 | i;
    std::sort(order.begin(), order.end(), [](uint32_t a, uint32_t b) { return a > b; });
    unsigned next = 0;
    // Node positions class by class from the root down.
    std::vector<uint32_t> px = {0}, py = {0};
    // The counter is unsigned, so the loop ends by the break at class 0 rather than by a
    // condition, which would never see a negative value.
    for (unsigned k = root;; --k) {
        std::vector<uint32_t> childX, childY;
        const unsigned below = k ? n[k - 1] : 0;
        if (k)
            childX.assign(below, 0), childY.assign(below, 0);
        for (unsigned j = 0; j < n[k] && j < px.size(); ++j) {
            // The first nodes of a class are the split ones, just enough to supply n[k - 1]
            // children; the nodes left over number perClass[k]. That equality keeps the running
            // index into the sorted order on textures of class k.
            if (!k || 2 * j >= below) {
                if (next < count) {
                    const unsigned texture = order[next++] & 0xFFFF;
                    out->x[texture] = px[j];
                    out->y[texture] = py[j];
                }
                continue;
            }
            childX[2 * j] = px[j];
            childY[2 * j] = py[j];
            // With an odd number of children, the last split node has only one and its other half
            // stays empty.
            if (2 * j + 1 < below) {
                // Odd classes are twice as wide as high and are cut into left and right halves;
                // even ones are square and are cut into top and bottom. In the example the 32 x 16
                // root gives (0, 0) and (16, 0); the second takes the 16 x 16 texture, and the
                // first splits into (0, 0) and (0, 8) for the small ones.
                const bool odd = k & 1;
                childX[2 * j + 1] = px[j] + (odd ? ClassWidth(k) / 2 : 0);
                childY[2 * j + 1] = py[j] + (odd ? 0 : ClassHeight(k) / 2);
            }
        }
        if (!k)
            break;
        px.swap(childX);
        py.swap(childY);
    }
}

// ---- the zone map's cluster part -----------------------------------------------------------------
CMap::CMap(const float rect[4], uint32_t flags, bool client) : m_flags(flags), m_client(client), m_q(ZnGetDensity()) {
    for (unsigned i = 0; i < 4; ++i)
        m_rect[i] = rect[i];
    // The map rectangle is converted to whole cells of each level, rounded to nearest. A rectangle
    // edge at 3072 is 32 at level 0 and 16 at level 1.
    for (unsigned level = 0; level < ZONE_LEVEL_COUNT; ++level) {
        const float s = ZONE_SAMPLE * (float)(1u << level);
        for (unsigned i = 0; i < 4; ++i)
            m_levelRect[level][i] = (int32_t)std::lround(rect[i] / s);
    }
    if (client) {
        // The level-0 window is twice its half-size across, and one cluster covers four cells, so
        // this is the number of clusters along one side.
        const uint32_t side = 2 * LevelHalfSize(m_q, 0) / 4;
        ArraySetCount(&m_clusters, side * side);
        // Zeroing makes each model handle null, so a slot that was never built reads as having no
        // model.
        memset(m_clusters.Data(), 0, sizeof(Cluster) * m_clusters.Count());
    }
    CreateWindows();
}

CMap::~CMap() {
    DestroyWindows();
    ReleaseClusters();
}

// Returns the cluster part to its state before Finish. Finish calls it first, so a repeated Finish
// does not leak the previous geosets, atlas or models.
void CMap::ReleaseClusters() {
    for (Cluster& cluster : m_clusters)
        ClusterRelease(&cluster);
    for (ClusterTexture& entry : m_textures)
        HandleCloseSafe(entry.geoset);
    ArrayClear(&m_textures);
    HandleCloseSafe(m_atlas);
    m_atlas = nullptr;
    m_atlasDims[0] = m_atlasDims[1] = 0;
    m_propsInvalid = 1;
}

void CMap::ClusterRelease(Cluster* cluster) {
    HandleCloseSafe(cluster->model);
    // The slot is used again by the next build, so the closed handle must not stay in it.
    cluster->model = nullptr;
}

// Collects the model names, fetches their geosets and textures, replaces what is lacking, packs
// the atlas, copies the textures in and writes one table entry per name. BuildCluster reads that
// table, so clusters have to be built after this.
void CMap::Finish(CZones*, CDefs* defs, CModels* models) {
    ReleaseClusters();
    // The level-0 model names of the definitions in use, first occurrence kept.
    std::vector<const char16_t*> names;
    // Id 0 is skipped because the first definition entry is always null.
    for (uint32_t id = 1; id < defs->Count(); ++id) {
        const Def* def = defs->Lookup(id);
        if (!def || !def->refCount)
            continue;
        for (const Layer& layer : def->layers) {
            if (layer.level != 0)
                continue;
            for (uint32_t i = 0; i < layer.modelCount; ++i) {
                const char16_t* name = layer.modelNames[i];
                bool seen = false;
                // Names are compared without regard to case, so two spellings of one model share
                // an entry. The pointers are borrowed from the definitions and are used only
                // within this call.
                for (const char16_t* other : names)
                    seen = seen || !StrCmpI(other, name);
                if (!seen)
                    names.push_back(name);
            }
        }
    }
    m_propsInvalid = 1;
    if (names.empty())
        return; // nothing drawn as clusters: no atlas either
    const unsigned count = (unsigned)names.size();
    // A model absent from the table keeps 8 x 8, the smallest atlas block, so packing can go on.
    std::vector<uint32_t> w(count, 8), h(count, 8);
    for (unsigned i = 0; i < count; ++i) {
        if (const ClusterModel* model = models->FindClusterModel(names[i])) {
            w[i] = model->width;
            h[i] = model->height;
        } else {
            LogMsg(LOG_ERROR, u"Zones: cluster model %s missing from the cluster-model table", names[i]);
        }
    }
    std::vector<HGrGeoset> geosets(count, nullptr);
    // Twice the model count leaves room to append one white texture per model after those the
    // query returned.
    std::vector<HGrTexture> textures(2 * count, nullptr);
    std::vector<uint32_t> textureIndex(count, 0), flags(count, 0);
    unsigned textureCount = 0;
    ModelGetClusterInfo(count, names.data(), geosets.data(), &textureCount, textureIndex.data(), textures.data(),
                        flags.data());
    // A model needs both a geoset and a valid texture index. If either is lacking, both are
    // replaced, and a geoset that did arrive is closed first.
    for (unsigned i = 0; i < count; ++i) {
        if (geosets[i] && textureIndex[i] < textureCount)
            continue;
        HandleCloseSafe(geosets[i]);
        geosets[i] = PlaceholderQuad();
        textures[textureCount] = WhiteTexture(w[i], h[i]);
        textureIndex[i] = textureCount++;
        // Cleared so that a placeholder does not ask for the second-texture material.
        flags[i] = 0;
    }
    // Each distinct texture takes the size of the last model that uses it.
    std::vector<uint32_t> tw(textureCount, 8), th(textureCount, 8);
    for (unsigned i = 0; i < count; ++i) {
        tw[textureIndex[i]] = w[i];
        th[textureIndex[i]] = h[i];
    }
    AtlasPacking packing;
    AtlasPack(textureCount, tw.data(), th.data(), &packing);
    const ImgDims atlasDims = {packing.width, packing.height};
    m_atlas = GrTextureCreateEmpty(kAtlasFormat, atlasDims, 0, kAtlasTextureFlags);
    m_atlasDims[0] = packing.width;
    m_atlasDims[1] = packing.height;
    for (unsigned t = 0; t < textureCount; ++t)
        if (m_atlas && textures[t])
            GrTextureBltAll(m_atlas, ImgDims{packing.x[t], packing.y[t]}, textures[t], 0);
    const float W = (float)packing.width, H = (float)packing.height;
    ClusterTexture empty = {};
    // Entry 0 is a filler, because a record's model number is 1-based and BuildCluster takes 0 as
    // no model.
    ArrayAdd(&m_textures, empty);
    for (unsigned i = 0; i < count; ++i) {
        const unsigned t = textureIndex[i];
        // The rows map a model's 0 to 1 texture coordinates onto its atlas block. A 512 wide
        // texture at x 512 in a 2048 wide atlas gets the row {0.25, 0, 0.25}, so u 0 becomes 0.25
        // and u 1 becomes 0.5.
        ClusterTexture entry = {geosets[i],
                                {(float)w[i] / W, 0.0f, (float)packing.x[t] / W},
                                {0.0f, (float)h[i] / H, (float)packing.y[t] / H},
                                flags[i]};
        ArrayAdd(&m_textures, entry);
    }
    // The atlas holds the copied pixels now, so the source textures can go. The geosets stay open,
    // owned by the table until ReleaseClusters.
    for (HGrTexture texture : textures)
        HandleCloseSafe(texture);
}

// ---- materials ----------------------------------------------------------------------------------
HGrMaterial CMap::ClusterMaterial(HGrTexture lightMap, bool secondTexture, uint8_t* clusterFlags) {
    // Without a device the capabilities are 0, which leads to the plain material.
    const uint32_t caps = GrDeviceIsCreated() ? GrDeviceGetMetric(nullptr, GR_METRIC_CAPS) : 0;
    const bool b = (m_flags & 0x20) != 0;
    const bool multiTexture = (caps & kCapsMultiTexture) == kCapsMultiTexture && lightMap;
    if (!(caps & kCapsPixelPrograms) && multiTexture) {
        *clusterFlags |= CLUSTER_FLAG_MULTITEXTURED;
        // The second texture picks the record pair and the map flag the record within it: with a
        // second texture and the flag clear, the index is 2.
        const unsigned record = (secondTexture ? 2 : 0) + (b ? 1 : 0);
        if (secondTexture)
            *clusterFlags |= CLUSTER_FLAG_SECOND_TEXTURE;
        const HGrTexture textures[2] = {m_atlas, lightMap};
        return GrMaterialCreateFromData(g_znClusterRecords[record].bytes, g_znClusterRecords[record].data, 2, textures,
                                        0, nullptr, 0);
    }
    // Bit 0 means not yet validated and bit 1 means accepted. The value starts at 1, becomes 2 on
    // acceptance and 0 on refusal, and at 0 this branch is skipped from then on.
    if (m_materialFlags && multiTexture) {
        const bool second = secondTexture && (caps & kCapsSecondProgram);
        HGrMaterialProgram program =
            second ? GrMaterialProgramCreate(0, sizeof(g_znClusterPsSecond), g_znClusterPsSecond, 17,
                                             kClusterConstantNames)
                   : GrMaterialProgramCreate(0, sizeof(g_znClusterPs), g_znClusterPs, 17, kClusterConstantNames);
        const HGrTexture textures[2] = {m_atlas, lightMap};
        const uint32_t textureCount = 2;
        const uint32_t texFlags[2] = {0x12, 0x12};
        const int32_t texArray[2] = {0, 1};
        const int32_t texTransform[2] = {-1, 0};
        const uint32_t blend = 0;
        HGrMaterial material = GrMaterialCreateProgram(1, &program, nullptr, &textureCount, textures, texFlags,
                                                       texArray, texTransform, &blend, 0x810080, kClusterSort);
        HandleCloseSafe(program);
        // If creation itself failed, bit 0 stays set and the next cluster tries again; only a
        // material that exists uses up the one validation.
        if (material && (m_materialFlags & 1)) {
            m_materialFlags &= ~1u;
            if (GrDeviceValidateMaterial(nullptr, material)) {
                m_materialFlags |= 2;
                const float c1[4] = {6.2831855f, -3.1415927f, 1.0f, -0.5f};
                const float c2[4] = {-2.523985e-7f, 2.47609e-5f, -0.0013888397f, 0.041666642f};
                const float c3[4] = {0.15915494f, 0.25f, 0.001f, 0.0f};
                const float afs[4] = {0, 0, 0, 0};
                // These constants are set on acceptance only, not for each material, so later
                // program materials rely on the values staying in the device.
                GrDeviceSetShaderConstant(nullptr, GrMatConstGetId("znConst1"), c1);
                GrDeviceSetShaderConstant(nullptr, GrMatConstGetId("znConst2"), c2);
                GrDeviceSetShaderConstant(nullptr, GrMatConstGetId("znConst3"), c3);
                GrDeviceSetShaderConstant(nullptr, GrMatConstGetId("znAfs"), afs);
            } else {
                HandleClose(material);
                material = nullptr;
                m_materialFlags &= ~2u;
            }
        }
        if (material) {
            *clusterFlags |= CLUSTER_FLAG_MULTITEXTURED;
            if (second)
                *clusterFlags |= CLUSTER_FLAG_SECOND_TEXTURE;
            return material;
        }
    }
    *clusterFlags &= (uint8_t)~CLUSTER_FLAG_MULTITEXTURED;
    const uint32_t op = 7, texFlags = 0x12;
    return GrMaterialCreate(1, &m_atlas, &op, &texFlags, nullptr, nullptr, 0x10080, kClusterSort);
}

// ---- clusters -----------------------------------------------------------------------------------
void CMap::BuildCluster(CZones* zones, int32_t cx0, int32_t cy0, unsigned count, const Prop* records,
                        Cluster* cluster) {
    // The old model goes first, so each early return below leaves the slot without a model instead
    // of with an outdated one.
    ClusterRelease(cluster);
    float sum = 0;
    std::vector<const Prop*> kept;
    for (unsigned i = 0; i < count; ++i) {
        // The height sums all records, including those dropped below, which is why it is divided
        // by count and not by the number kept. Count cannot be 0 there, since at least one record
        // was kept.
        sum += records[i].position[2];
        if (records[i].model && records[i].model < m_textures.Count())
            kept.push_back(&records[i]);
    }
    cluster->flags = 0;
    if (kept.empty())
        return;
    const int32_t mapX0 = m_levelRect[0][0], mapY1 = m_levelRect[0][3];
    const int32_t cy1 = cy0 + 4;
    // The group is 4 x 96 = 384 units wide, so 192 leads to its centre, the point ClusterFade
    // measures from.
    cluster->x = (float)cx0 * ZONE_SAMPLE + 192.0f;
    cluster->y = (float)cy0 * ZONE_SAMPLE + 192.0f;
    cluster->z = sum / (float)count;
    // Rounds the group's column down to a block of 32 cells, counted from the map's left edge.
    // With mapX0 -64 and cx0 -20, the distance 44 rounds to 32, the block starts at cell -32 and
    // the offset is 3072.
    cluster->texOffsetX = -ZONE_SAMPLE * (float)(mapX0 + ((cx0 - mapX0) & ~31));
    // Rows are counted downward from the map's upper edge, so the extra 32 steps from a block's
    // upper edge to its lower one. With mapY1 64 and cy1 24, the distance 40 rounds to 32 and the
    // block starts at cell 0.
    cluster->texOffsetY = -ZONE_SAMPLE * (float)(mapY1 - ((mapY1 - cy1) & ~31) - 32);

    const unsigned n = (unsigned)kept.size();
    std::vector<HGrGeoset> geosets(n);
    std::vector<float> rows(n * 12), texRows(n * 6);
    uint32_t flags = 0;
    for (unsigned i = 0; i < n; ++i) {
        const Prop& p = *kept[i];
        const ClusterTexture& e = m_textures.Data()[p.model];
        const float* f = p.forward;
        const float* u = p.up;
        // The record stores only two axes; the third is the cross product forward x up. Forward
        // (1, 0, 0) and up (0, 0, -1) give (0, 1, 0).
        const float s[3] = {f[1] * u[2] - f[2] * u[1], f[2] * u[0] - f[0] * u[2], f[0] * u[1] - f[1] * u[0]};
        const float world[12] = {-s[0], s[1], -s[2], p.position[0], -f[0], f[1], -f[2], p.position[1],
                                 -u[0], u[1], -u[2], p.position[2]};
        memcpy(&rows[i * 12], world, sizeof(world));
        memcpy(&texRows[i * 6], e.rowU, sizeof(e.rowU));
        memcpy(&texRows[i * 6 + 3], e.rowV, sizeof(e.rowV));
        geosets[i] = e.geoset;
        // The merged model has one material, so a single prop with a second texture selects that
        // material for the whole group.
        flags |= e.flags;
    }
    // Model creation takes each matrix row as its own array, so the per-prop blocks are regrouped:
    // all x rows together, then y, z, u and v.
    std::vector<float> xRows(n * 4), yRows(n * 4), zRows(n * 4), uRows(n * 3), vRows(n * 3);
    for (unsigned i = 0; i < n; ++i) {
        memcpy(&xRows[i * 4], &rows[i * 12], 16);
        memcpy(&yRows[i * 4], &rows[i * 12 + 4], 16);
        memcpy(&zRows[i * 4], &rows[i * 12 + 8], 16);
        memcpy(&uRows[i * 3], &texRows[i * 6], 12);
        memcpy(&vRows[i * 3], &texRows[i * 6 + 3], 12);
    }

    HGrTexture lightMap = nullptr;
    // The terrain chunk under the group's corner; a group reaching past the map's edge
    // (its corner sample outside the terrain) has no light map.
    const int64_t sampleX = (int64_t)cx0 - mapX0, sampleY = (int64_t)mapY1 - cy1;
    const bool onTerrain = sampleX >= 0 && sampleY >= 0 && sampleX < (int64_t)m_levelRect[0][2] - mapX0 &&
                           sampleY < (int64_t)mapY1 - m_levelRect[0][1];
    if (zones->m_terrain && onTerrain) {
        const uint32_t sample[2] = {(uint32_t)sampleX, (uint32_t)sampleY};
        int32_t level = 0;
        lightMap = TrnTexGetChunkLightMap(zones->m_terrain, sample, &level);
    }
    uint8_t clusterFlags = 0;
    HGrMaterial material = ClusterMaterial(lightMap, (flags & 1) != 0, &clusterFlags);
    HandleCloseSafe(lightMap);
    cluster->flags = clusterFlags;
    cluster->alpha = 255;
    cluster->model = GrModelCreateEx(n, geosets.data(), material, (const float(*)[4])xRows.data(),
                                     (const float(*)[4])yRows.data(), (const float(*)[4])zRows.data(),
                                     (const float(*)[3])uRows.data(), (const float(*)[3])vRows.data(),
                                     clusterFlags & CLUSTER_FLAG_SECOND_TEXTURE ? kClusterModelSecondTexture : 0);
    HandleCloseSafe(material);
    if (!cluster->model)
        return;
    const uint32_t white = 0xFFFFFFFF;
    // White at full opacity matches the stored alpha of 255. ClusterFade writes a colour only on a
    // change, so the two have to start equal.
    GrModelSetSubmodelColor(cluster->model, 0, &white);
    GrTransformPush(GR_TRANSFORM_WORLD);
    // The prop rows already hold world positions, so the model itself gets an identity world
    // transform; the push and pop keep the caller's matrix intact.
    GrTransformIdentity(GR_TRANSFORM_WORLD);
    GrModelSetTransform(cluster->model, 0);
    GrTransformPop(GR_TRANSFORM_WORLD, 1);
    GrModelSetCategory(cluster->model, kClusterCategory);
}

void CMap::ClusterFade(Cluster* cluster, const float eye[3]) {
    const int32_t reach = (int32_t)(m_q < 2 ? m_q * 1920 : m_q * 3840);
    // The fade band is the last 768 units before R. For m_q 1, reach is 1920, R is (20 + 3) x 96 =
    // 2208 and the band starts at 1440.
    const float R = (float)((reach / 96 + 3) * 96), inner = R - 768.0f;
    const float dx = eye[0] - cluster->x, dy = eye[1] - cluster->y;
    float d2 = dx * dx + dy * dy;
    uint8_t alpha = 255;
    // Squared distances decide the common cases, and the root is taken only inside the band.
    // Height is ignored, so looking down from above does not fade a cluster.
    if (d2 > R * R) {
        alpha = 0;
    } else if (d2 > inner * inner) {
        // The root replaces d2 in place, so from here it is a distance. At 1824 units with R 2208,
        // f is 1 - 384 / 768 = 0.5. The clamp at 0 stops a rounding error near R from giving a
        // negative value that would wrap to a nearly opaque byte.
        MathFastSqrt(&d2);
        const float f = std::max(0.0f, 1.0f - (d2 - inner) / (R - inner));
        alpha = (uint8_t)std::lround(255.0f * f);
    }
    if (alpha != cluster->alpha) {
        cluster->alpha = alpha;
        const uint32_t color = (uint32_t)alpha << 24 | 0xFFFFFF;
        if (cluster->model)
            GrModelSetSubmodelColor(cluster->model, 0, &color);
    }
}

void CMap::ClusterTextureTransform(const Cluster* cluster) {
    ASSERTMSG(cluster->flags & CLUSTER_FLAG_MULTITEXTURED, "cluster->flags & CLUSTER_FLAG_MULTITEXTURED");
    if (!cluster->model)
        return;
    // 3072 is 32 cells of 96 units, the same block size BuildCluster rounds the offsets to; the
    // two have to change together. The negative y scale turns the direction, as map rows are
    // counted from the upper edge.
    const float scale[3] = {1.0f / 3072.0f, -1.0f / 3072.0f, 1.0f};
    const float about[3] = {0.0f, 1.0f, 0.0f};
    const float offset[3] = {cluster->texOffsetX, cluster->texOffsetY, 0.0f};
    GrTransformPush(GR_TRANSFORM_TEXTURE);
    GrTransformIdentity(GR_TRANSFORM_TEXTURE);
    GrTransformScaleOffset(GR_TRANSFORM_TEXTURE, scale, about);
    GrTransformTranslate(GR_TRANSFORM_TEXTURE, offset);
    // The current view goes into the result, so the transform has to be set again once the view
    // changes.
    GrTransformMultiplyInverseView(GR_TRANSFORM_TEXTURE);
    GrModelSetTextureTransform(cluster->model, 0);
    GrTransformPop(GR_TRANSFORM_TEXTURE, 1);
}

} // namespace IZones
