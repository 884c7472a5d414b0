// CtlPreviewFixture: a character preview window in the game's interactive context: a
// window (test class 2) holding a 3-D model control that shows a figure of two bones
// with a looping wave, written by the model file writer into the test's data archive,
// lit from above and seen from the front. Frames are stepped at fixed frame times
// through the headless game window, so what the control draws is the same on every run.
#pragma once

#include "Tests/Engine/Controls/CtlEndToEndFixture.h"

#include "Engine/Gr/GrTextureLocal.h"
#include "Engine/Model/MdlRecordLocal.h"
#include "Engine/Model/Model.h"
#include "Tests/Fixtures/ImgFileWriter.h"
#include "Tests/Fixtures/ModelFileWriter.h"

#include <cmath>
#include <string>

namespace {

constexpr uint32_t kPreviewFileId = 0x6A01;
constexpr uint32_t kPreviewWave = 100; // the looping sequence
constexpr uint32_t kPreviewBow = 200;  // a second sequence, to tell plays apart
const float kPreviewEye[3] = {0, 80, -12};
const float kPreviewTarget[3] = {0, 0, -12};
// White from above (the world's up is -z, so the light shines along +z), a dim grey
// besides.
const Ctl3dModelLight kPreviewLight = {0xFF404040, 0.5f, {0, 0, 1}, 0xFFFFFFFF, 1.0f};

// A quad in the x-z plane facing the eye (both faces), skinned to one bone; its normals
// lean towards the light above so the light shows.
inline MdlDescGeoset PreviewPanel(float x0, float x1, float z0, float z1, uint8_t bone) {
    MdlDescGeoset g;
    const uint16_t normal[2] = {32768, 0x8000 | 26214}; // (0, 0.6, -0.8)
    const float corners[4][3] = {{x0, 0, z0}, {x1, 0, z0}, {x1, 0, z1}, {x0, 0, z1}};
    for (const auto& c : corners)
        g.vertices.push_back({{c[0], c[1], c[2]}, {normal[0], normal[1]}, {0, 0}, {0, 0}});
    g.levels[0] = {0, 1, 2, 0, 2, 3, 0, 2, 1, 0, 3, 2};
    g.groupRuns = {4};
    g.groupBones = {1};
    g.boneTable = {bone};
    return g;
}

// Keys of a bone: each sequence starts, peaks in its middle and ends where it started.
inline MdlDescBone PreviewBone(float pivotX, float pivotZ, uint32_t climb, double waveAngle, double bowAngle) {
    MdlDescBone b;
    b.pivot[0] = pivotX;
    b.pivot[2] = pivotZ;
    b.flags = climb;
    const uint32_t times[6] = {0, 50000, 100000, 200000, 250000, 300000};
    const double angles[6] = {0, waveAngle, 0, 0, bowAngle, 0};
    for (int k = 0; k < 6; ++k) {
        b.positions.push_back({times[k], {0, 0, 0}});
        b.rotations.push_back({times[k], {MdlAngleCode(0), MdlAngleCode(angles[k]), MdlAngleCode(0)}});
        b.scales.push_back({times[k], {1, 1, 1}});
    }
    return b;
}

// The figure: a body (bone 0) and an arm (bone 1, a child of the body) that swings out
// about the shoulder on sequence kPreviewWave (one second, looping) while the body
// leans on kPreviewBow; a tan texture in the archive file after the model's.
inline MdlDesc PreviewFigure(uint32_t fileId) {
    MdlDesc d;
    MdlDescLayeredMtl layered;
    layered.record = MdlLayeredMtl{0, 0, 0, 0, 0};
    // One layer: the texture modulated by the lit vertex colour (file layer flags: the
    // modulate argument, taken from the vertex colour).
    layered.layers = {MdlDescLayer{0x0A, 0, 0, 0, 0, 0}};
    d.geometry.layered = {layered};
    d.geometry.geosets = {PreviewPanel(-5, 4, -20, -2, 0), PreviewPanel(6, 9, -20, -8, 1)};
    char16_t texture[4];
    FileIdToPath(texture, fileId + 1);
    d.textures = {texture};
    d.skeleton.header.scale = 1;
    d.skeleton.bones = {PreviewBone(0, -2, 0, 0, 0.3), PreviewBone(7.5f, -19, 0, 0.8, 0)};
    d.skeleton.rootDepth = 2;
    d.skeleton.sequences = {MdlPackedSequence{kPreviewWave, 0, 100000, 0, 0, 1.0f, 0},
                            MdlPackedSequence{kPreviewBow, 200000, 300000, 0, 0, 1.0f, 0}};
    return d;
}

class CtlPreviewTest : public CtlEndToEndTest {
protected:
    void SetUp() override {
        CtlEndToEndTest::SetUp();
        ModelResetForTests();
    }
    void TearDown() override {
        CtlEndToEndTest::TearDown(); // the frames go, and the control's model with them
        ModelSetKeepUnused(0);
        ModelPurgeUnused();
        ModelFileCacheReset();
        ModelPreloadShutdown();
    }
    // The figure as the file server delivers it, and its texture, in the archive; the
    // model's path.
    std::u16string StoreFigure(uint32_t fileId = kPreviewFileId) {
        const ImgFileBytes tan = {0x0D, 0xCD, 0x0D, 0xCD, 0, 0, 0, 0}; // one DXT1 block of (200, 160, 104)
        const ImgFileBytes dds = DdsWrite(DdsDxtSpec("DXT1", 4, 4, 1), tan);
        m_archive->Write(fileId + 1, std::string(dds.begin(), dds.end()));
        return m_archive->Write(fileId, MdlWritePackedFile(PreviewFigure(fileId)));
    }
    // The preview window and its control (child code 1, a frame of its own 3-D view),
    // with nothing set yet (no frame is drawn: a draw without a model or a light is a
    // report). proc: the control's class (a test class above it, say).
    void BuildWindow(FrameProc proc = Ctl3dModelProc) {
        m_window = Place<2>("window", 0, 0, 100, 100, 400, 400);
        m_control = FrameCreate(m_window, FRAME_STYLE_MOUSE_NORMALIZED, 1, proc, nullptr, nullptr);
        FrTestState::s_names[m_control] = "model";
        FrameMove(m_control, FrameVec2{50, 50}, FrameVec2{300, 300});
        FrameLayoutPass();
    }
    // The whole preview: eye, target, light from above, the figure waving in a loop.
    void BuildPreview(FrameProc proc = Ctl3dModelProc) {
        m_figure = StoreFigure();
        BuildWindow(proc);
        Ctl3dModelSetEye(m_control, kPreviewEye);
        FrameSendMessage(m_control, 75, (void*)kPreviewTarget, nullptr);
        Ctl3dModelSetLight(m_control, kPreviewLight);
        Ctl3dModelSetModel(m_control, m_figure.c_str());
        Ctl3dModelPlaySequence(m_control, kPreviewWave, 0);
        FinishTextureRead();
    }
    // The figure's texture is read from the archive in the background; the preview
    // finishes that read before any frame, so every run shows the same frames.
    static void FinishTextureRead() {
        char16_t path[4];
        FileIdToPath(path, kPreviewFileId + 1);
        CIGrTextureFile* file = GrTextureFindFile(path, 1);
        ASSERT_TRUE(file) << "the model asked for its texture";
        GrTextureFileCompleteRead(file);
        ASSERT_TRUE(file->data && file->data->IsReady());
    }

    std::u16string m_figure;
    uint32_t m_window = 0, m_control = 0;
};

} // namespace
