// MdlApiTestUtil: what the suites of the model API and the build share: small model
// descriptions (a triangle geoset, a floor of collision layers, action points), a
// fixture over the loader's that starts the sound observer and closes every model it
// made, and the model record behind a handle.
#pragma once

#include "Engine/Model/MdlModelLocal.h"
#include "Tests/Engine/Model/MdlLoadFixture.h"
#include "Tests/Support/TestSupport.h"

#include <array>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kKeyA = 0xA1, kKeyB = 0xB2;

inline MdlDescGeoset MdlTestGeoset(const std::vector<std::array<float, 3>>& positions,
                                   const std::vector<uint16_t>& indices, uint16_t material) {
    MdlDescGeoset g;
    g.material = material;
    for (const auto& p : positions)
        g.vertices.push_back({{p[0], p[1], p[2]}, {0, 0}, {0, 0}, {0, 0}});
    g.levels[0] = indices;
    g.groupRuns = {(uint16_t)positions.size()};
    g.groupBones = {1};
    g.boneTable = {0};
    return g;
}

// A floor square of side 2 * half about the origin at height z, as two triangles.
inline MdlDescMesh MdlTestFloor(float half, float z) {
    return MdlDescMesh{
        0, {0, 2, 1, 0, 3, 2}, {{{-half, -half, z}}, {{half, -half, z}}, {{half, half, z}}, {{-half, half, z}}}};
}

// One triangle geoset, two layered materials, one sequence (id 10), action points A
// (twice) and B, and a collision floor at z = 0 of half side 50.
inline MdlDesc MdlTestDesc() {
    MdlDesc d;
    MdlDescLayeredMtl layered;
    layered.record = MdlLayeredMtl{0, 0, 0, 0, 0};
    layered.layers = {MdlDescLayer{0, 0, 0, 0, 0, 0}};
    d.geometry.layered = {layered, layered};
    d.geometry.geosets = {MdlTestGeoset({{{0, 0, 0}}, {{10, 0, 0}}, {{0, 10, 0}}}, {0, 1, 2}, 0)};
    d.geometry.collisionMeshes = {MdlTestFloor(50, 0)};
    d.skeleton.header.scale = 1;
    d.skeleton.bones = {MdlDescBone{}};
    d.textures = {u"stone.dds"};
    d.skeleton.sequences = {MdlPackedSequence{10, 0, 1000, 0, 0, 1.0f, 0}};
    d.skeleton.actionPoints = {MdlActionPoint{kKeyA, {1, 0, 0}, 0, 0}, MdlActionPoint{kKeyB, {0, 1, 0}, 0, 0},
                               MdlActionPoint{kKeyA, {0, 0, 1}, 0, 0}};
    return d;
}

// A cloud in the model-space slot with one emitter.
inline MdlDescCloud MdlTestCloud() {
    MdlDescCloud cloud;
    cloud.record.slot = -1;
    cloud.record.scale = 1;
    cloud.record.rangeA[0] = 1;
    cloud.record.rangeA[1] = 2;
    MdlCloudEmitter emitter{};
    emitter.values[0] = 0.1f;
    emitter.values[12] = emitter.values[13] = 1;
    cloud.emitters = {emitter};
    return cloud;
}

// A cloth of three locked vertices on material 0.
inline MdlDescCloth MdlTestCloth() {
    MdlDescCloth cloth;
    cloth.record.flags = MDL_CLOTH_ALL_LOCKED;
    cloth.record.scale = 1;
    cloth.record.rigidness = 8;
    cloth.record.texSets = 1;
    cloth.record.vertices = 3;
    cloth.lockedValues = {0, 0, 0};
    cloth.vertices = std::string(3 * 20, '\x3F');
    cloth.indices = {0, 1, 2};
    return cloth;
}

// An emitter of streak 0.
inline MdlStreakEmitter MdlTestStreakEmitter() {
    MdlStreakEmitter emitter{};
    emitter.values[0] = 1;
    emitter.values[1] = 0.1f;
    emitter.values[2] = 1;
    return emitter;
}

// Compares a source file the program keeps as data (relative to the source folder)
// with the text a test's writer gives; QV_UPDATE_GOLDEN=1 writes it anew, never in CI.
inline void MdlExpectKeptSource(const std::string& relativePath, const std::string& text) {
    const char* source = getenv("QV_SOURCE_DIR");
    ASSERT_NE(source, nullptr);
    const std::string path = std::string(source) + "/" + relativePath;
    const char* update = getenv("QV_UPDATE_GOLDEN");
    const char* ci = getenv("CI");
    if (update && *update == '1' && !(ci && *ci)) {
        ASSERT_TRUE(TestWriteFile(path, text));
    }
    std::string kept;
    ASSERT_TRUE(TestReadFile(path, &kept));
    EXPECT_EQ(kept, text) << "differs from " << path << " (QV_UPDATE_GOLDEN=1 rewrites it)";
}

class MdlApiFixture : public MdlLoadFixture {
protected:
    void SetUp() override {
        MdlLoadFixture::SetUp();
        m_device = NewDevice();
        ModelResetForTests();
        *ModelSeams() = ModelSeamState{};
        SndResetForTests();
        SndObserverStart();
    }
    void TearDown() override {
        for (HModel model : m_models)
            HandleCloseSafe(model);
        m_models.clear();
        ModelTestState state;
        ModelGetTestState(&state);
        EXPECT_EQ(state.liveModels, 0u) << "every model went with its handles";
        ModelSetKeepUnused(0);
        ModelPurgeUnused();
        SndObserverStop();
        SndResetForTests();
        MdlLoadFixture::TearDown();
    }

    HModel Create(const std::u16string& name, uint32_t flags = 0, MathVec3 position = {0, 0, 0}) {
        HModel model = ModelCreate(name.c_str(), position, flags, nullptr);
        EXPECT_TRUE(model);
        m_models.push_back(model);
        return model;
    }
    HModel Create(const std::string& file, const MdlDesc& desc, uint32_t flags = 0, MathVec3 position = {0, 0, 0}) {
        return Create(Loose(file, desc), flags, position);
    }
    // Closes a handle the fixture would close.
    void Close(HModel model) {
        for (HModel& kept : m_models) {
            if (kept == model)
                kept = nullptr;
        }
        HandleClose(model);
    }
    static CModel* Rec(HModel model) { return (CModel*)HandleGetObject(model, MODEL_HANDLE_KEY); }
    static unsigned LogCount(const std::string& text) {
        unsigned n = 0;
        for (const std::string& line : s_log)
            n += line.find(text) != std::string::npos;
        return n;
    }

    std::vector<HModel> m_models;
    HGrDevice m_device = nullptr;
};

} // namespace
