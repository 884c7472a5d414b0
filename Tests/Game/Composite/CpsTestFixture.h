// CpsTestFixture: what the composite suites share: a test archive made the default
// one (rebuilt from a builder holding a writer-made data file and part textures), the
// log, and the composite caches emptied after each test.
#pragma once

#include "Game/Composite/CpsLocal.h"
#include "Engine/Gr/GrTextureLocal.h"
#include "Tests/Engine/Model/MdlApiTestUtil.h"
#include "Tests/Fixtures/CompositeDataWriter.h"

#include <string>

namespace {

class CpsTest : public MdlApiFixture {
protected:
    void TearDown() override {
        CpsCacheClear();
        CpsDataLoad(0xFFFFFF); // empties the tables
        MdlApiFixture::TearDown();
    }
    // Makes an archive of the builder's files plus the data file and loads it.
    void LoadData(const std::vector<uint8_t>& file, CArchiveBuilder builder = CArchiveBuilder()) {
        builder.AddFile(CPS_DATA_FILE_ID, 0, file);
        UseArchive(builder);
        s_log.clear();
        CpsDataLoad(CPS_DATA_FILE_ID);
    }
    static bool DataFileExists() {
        char16_t path[4];
        FileIdToPath(path, CPS_DATA_FILE_ID);
        return FileArchiveExistsPath(nullptr, path);
    }
    static unsigned RecordCount() {
        unsigned count = 0;
        CpsDataGetRecords(&count);
        return count;
    }
    // A model whose blit slots 0 to 2 hold fresh composite textures of the resolution.
    HModel BlitModel(unsigned resolution, HGrTexture blits[MODEL_NUM_TEX_BLITIDS]) {
        for (unsigned slot = 0; slot < MODEL_NUM_TEX_BLITIDS; ++slot)
            blits[slot] = slot < 3 ? Keep(CpsTexCreate(slot, resolution, 0)) : nullptr;
        HModel model = ModelCreate(Loose("composite.mdl", MdlTestDesc()).c_str(),
                                   {0, 0, 0}, 0, blits);
        EXPECT_TRUE(model);
        m_models.push_back(model);
        return model;
    }
    HGrTexture Keep(HGrTexture texture) {
        EXPECT_TRUE(texture);
        if (texture)
            m_textures.push_back(texture);
        return texture;
    }
    // Ends frames until every archive texture the cache holds is read and every queued
    // change has run.
    static void Settle() {
        for (unsigned i = 0; i < 3000; ++i) {
            GrTextureResetModifyCost();
            GrTextureEndFrame();
            CIGrTexture2dData* pending[1];
            if (!GrTextureListPendingMods(pending, 1))
                return;
            ExeSleep(1);
        }
        ADD_FAILURE() << "texture changes still pending";
    }
    // Level 0 of a texture as ARGB 8888, as the back end's fill reads it.
    static std::vector<uint32_t> Texels(HGrTexture texture) {
        CIGrTexture2dData* data = GrTextureDataOf(texture);
        std::vector<uint32_t> texels((size_t)data->m_dims.x * data->m_dims.y);
        ((DdiTextureBltProc)GrDdiGetCallbacks()[DDI_CB_TEXTURE_BLT])(data->m_id, texels.data(), GR_FORMAT_ARGB8888,
                                                                     data->m_dims.x * 4, 0);
        return texels;
    }
    static std::vector<uint16_t> Ids(unsigned type, unsigned table, unsigned profession) {
        unsigned count = 99;
        const uint16_t* ids = CpsDataGetIds(type, table, profession, &count);
        EXPECT_EQ(ids == nullptr, count == 0);
        return ids ? std::vector<uint16_t>(ids, ids + count) : std::vector<uint16_t>();
    }
};

inline std::u16string CpsTestPath(uint32_t id) {
    char16_t path[4];
    FileIdToPath(path, id);
    return path;
}

// A quad facing the camera (both faces) from (x0, z0) to (x1, z1), showing the uv
// rectangle (the whole by default) of its one material's texture: layer texture 0, or
// the blit texture of the code (1 skin, 2 armour; 0 none).
// layerFlags are the layer's flags as the model file writes them (0x0A: modulated by the
// lit vertex colour; 0: the texture alone, whatever lights shine).
inline MdlDesc CpsTestPiece(float x0, float z0, float x1, float z1, uint8_t blit, uint32_t texture,
                            const float uv[4] = nullptr, uint16_t layerFlags = 0) {
    MdlDescGeoset g;
    g.texSets.resize(1);
    g.boneTable = {0};
    g.groupBones = {1};
    g.groupRuns = {4};
    static const float s_whole[4] = {0, 0, 1, 1};
    const float* r = uv ? uv : s_whole;
    const float xs[4] = {x0, x1, x1, x0}, zs[4] = {z0, z0, z1, z1}, us[4] = {r[0], r[2], r[2], r[0]},
                vs[4] = {r[1], r[1], r[3], r[3]};
    for (unsigned i = 0; i < 4; ++i) {
        MdlDescVertex v{{xs[i], 0, zs[i]}, {}, {0, 0}, {0, 0}};
        MdlEncodeNormal(0, 1, false, v.normal);
        g.vertices.push_back(v);
        g.texSets[0].push_back(MdlEncodeTexCoord(us[i], vs[i]));
    }
    g.levels[0] = {0, 1, 2, 0, 2, 3, 0, 2, 1, 0, 3, 2};
    MdlDesc d;
    MdlDescLayeredMtl material;
    material.layers = {MdlDescLayer{layerFlags, 0, 0, 0, 0, blit}};
    d.geometry.layered = {material};
    d.geometry.geosets = {g};
    d.geometry.forceGroup = true;
    d.geometry.header.blitSlotFlag = 1; // the layers name their blit slots
    d.skeleton.header.scale = 1;
    d.skeleton.bones = {MdlDescBone{}};
    d.skeleton.sequences = {MdlPackedSequence{10, 0, 1000, 0, 0, 1.0f, 0}};
    d.textures = {CpsTestPath(texture)};
    return d;
}

// One race table of empty lists.
inline CpsWriterTable CpsEmptyTable() {
    return CpsWriterTable{};
}

} // namespace
