// GrModelTestUtil: what the model and render suites share: a device with the camera
// at the origin looking along +z (depth 100), quads facing it, plain materials, models
// closed after each test, and the submodel records of a model.
#pragma once

#include "Engine/Gr/GrModelLocal.h"
#include "Tests/Engine/Gr/GrTestFixture.h"

#include <array>
#include <utility>
#include <vector>

class GrModelFixture : public GrViewTestBase {
protected:
    void SetUp() override {
        GrViewTestBase::SetUp();
        GrLightStartup();
        GrModelResetBadTransformCount();
        const float rect[4] = {-100, -100, 100, 100}; // 90 degrees, 100 deep
        GrTransformFrustum(GR_TRANSFORM_PROJECTION, rect, 100);
    }
    void TearDown() override {
        for (HGrDevice device : m_devices)
            GrModelsReleaseRender(Ptr(device)->m_id);
        for (HGrModel model : m_models)
            HandleClose(model);
        for (HGrLight light : m_lights)
            HandleClose(light);
        for (HGrLightZone zone : m_zones)
            HandleClose(zone);
        for (void* handle : m_handles)
            HandleClose(handle);
        for (HGrMaterial material : m_materials)
            HandleClose(material);
        for (HGrTexture texture : m_textures)
            HandleClose(texture);
        GrLightStartup();
        GrViewTestBase::TearDown();
    }

    // Two triangles facing the origin, centred at (x, y, z), half-size s.
    HGrGeoset Quad(float x, float y, float z, float s = 1) {
        const float p[4][3] = {{x - s, y - s, z}, {x - s, y + s, z}, {x + s, y + s, z}, {x + s, y - s, z}};
        const uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
        HGrGeoset geoset = GrGeosetCreate(4, GR_FVF_POSITION, p, 6, indices, 0);
        EXPECT_TRUE(geoset);
        m_handles.push_back(geoset);
        return geoset;
    }
    // One layer over a texture of its own; texTransform gives the layer a texture
    // transform slot (range slot + 1).
    HGrMaterial Material(unsigned sortOrder = 0, uint32_t flags = 0, int32_t texTransform = -1) {
        m_textures.push_back(GrNewFakeTexture(0));
        const uint32_t op = GR_TEXOP_LOAD, texFlags = texTransform >= 0 ? GR_TEXFLAG_TRANSFORM : 0;
        HGrMaterial material = GrMaterialCreate(1, &m_textures.back(), &op, &texFlags, nullptr,
                                                texTransform >= 0 ? &texTransform : nullptr, flags, sortOrder);
        EXPECT_TRUE(material);
        m_materials.push_back(material);
        return material;
    }
    HGrModel Keep(HGrModel model) {
        EXPECT_TRUE(model);
        if (model)
            m_models.push_back(model);
        return model;
    }
    HGrModel Model(const std::vector<std::pair<HGrGeoset, HGrMaterial>>& parts) {
        std::vector<const void*> geometry;
        std::vector<HGrMaterial> materials;
        for (const auto& part : parts) {
            geometry.push_back(part.first);
            materials.push_back(part.second);
        }
        HGrModel model =
            Keep(GrModelCreate((unsigned)parts.size(), geometry.data(), materials.data(), nullptr, nullptr));
        // World matrices start zeroed: callers set them before drawing.
        GrTransformPush(GR_TRANSFORM_WORLD);
        GrTransformIdentity(GR_TRANSFORM_WORLD);
        GrModelSetTransform(model, 0);
        GrTransformPop(GR_TRANSFORM_WORLD, 1);
        return model;
    }
    // A model of one quad, given the current view.
    HGrModel Placed(float x, float y, float z, HGrMaterial material) {
        HGrModel model = Model({{Quad(x, y, z), material}});
        GrModelSetView(model);
        return model;
    }
    HGrLightZone Zone(uint32_t flags) {
        m_zones.push_back(GrLightZoneCreate(flags));
        return m_zones.back();
    }
    HGrLight Light(HGrLightZone zone) {
        HGrLight light = zone ? GrLightCreateInZone(zone, GR_LIGHT_DIRECTIONAL, 0xFFFFFF, 1)
                              : GrLightCreate(GR_LIGHT_DIRECTIONAL, 0xFFFFFF, 1);
        const float down[3] = {0, -1, 0};
        GrLightSetDirection(light, down, 0);
        m_lights.push_back(light);
        return light;
    }

    static CIGrModel* Obj(HGrModel model) { return IGrModelDeref(model); }
    static GrSubmodel& Rec(HGrModel model, unsigned k) { return Obj(model)->m_submodel.Data()[k]; }

    std::vector<HGrModel> m_models;
    std::vector<void*> m_handles;
    std::vector<HGrMaterial> m_materials;
    std::vector<HGrTexture> m_textures;
    std::vector<HGrLight> m_lights;
    std::vector<HGrLightZone> m_zones;
};
