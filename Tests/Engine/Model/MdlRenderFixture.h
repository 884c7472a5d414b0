// MdlRenderFixture: what the end-to-end suites of built models share: a 90-degree,
// 200-deep projection, and a model drawn at rest as one frame on the recording entry,
// its decoded stream given in the canonical form the goldens hold.
#pragma once

#include "Engine/Gr/GrLocal.h"
#include "Engine/Gr/GrModelLocal.h"
#include "Tests/Engine/Gr/GrGoldenText.h"
#include "Tests/Engine/Model/MdlApiTestUtil.h"

#include <cstring>
#include <map>
#include <string>

namespace {

class MdlRenderFixture : public MdlApiFixture {
protected:
    void SetUp() override {
        MdlApiFixture::SetUp();
        GrTransformStartup();
        const float rect[4] = {-100, -100, 100, 100};
        GrTransformFrustum(GR_TRANSFORM_PROJECTION, rect, 200);
        GrDeviceFlush(nullptr);
        Sent();
    }
    void TearDown() override {
        MdlApiFixture::TearDown();
        GrViewShutdown();
        GrTransformStartup();
    }
    // Waits for the model's materials (false when they never get ready).
    bool WaitForMaterials(HModel model) {
        for (unsigned i = 0; i < 2000 && !ModelMaterialsReady(Rec(model)); ++i) {
            EndFrames(1);
            ExeSleep(1);
        }
        return ModelMaterialsReady(Rec(model));
    }
    // What the animation step does with a model at rest (slot 0 is its world
    // transform), then one frame; the model and its submodels are named by `label`.
    static std::string DrawAtRest(HModel model, const std::string& label) {
        HGrModel grModel = ModelGetGrModel(model);
        float world[12];
        ModelGetWorldMatrix(model, world);
        GrMatrix matrix{};
        memcpy(matrix.m, world, sizeof(world));
        GrTransformPush(GR_TRANSFORM_WORLD);
        GrTransformLoad(GR_TRANSFORM_WORLD, matrix);
        GrModelSetTransform(grModel, 0);
        GrTransformPop(GR_TRANSFORM_WORLD, 1);
        GrModelsSetView(1, &grModel);
        std::map<std::string, std::string> labels;
        labels["model=" + std::to_string(IGrModelDeref(grModel)->m_id)] = label;
        for (const GrSubmodel& r : IGrModelDeref(grModel)->m_submodel)
            labels["geoset=" + std::to_string(r.geosetId)] = label + "/" + std::to_string(r.index);
        GrDeviceClear(nullptr, GR_CLEAR_COLOR | GR_CLEAR_DEPTH, 0);
        GrDeviceRender(nullptr, 1, &grModel, 0);
        GrDeviceEndFrame(nullptr);
        return Canonical(Sent(), labels);
    }
};

} // namespace
