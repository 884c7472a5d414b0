// GmDollFixture: a frame system in the game's interactive context (where the dolls'
// lights and composites are made) with a data archive of its own, for the character
// doll's and the agent doll's tests; and the dolls' content: a flat figure shown as a
// given composite and the background's two layers, written into such an archive.
#pragma once

#include "Base/Rtl/File.h"
#include "Game/Composite/Composite.h"
#include "Game/Ui/Game/GmApi.h"
#include "Tests/Engine/Frame/FrTestFixture.h"
#include "Tests/Fixtures/ImgFileWriter.h"
#include "Tests/Fixtures/ModelFileWriter.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace GmDollContent {

constexpr uint32_t kFigureModel = 0x7B001, kFigureTexture = 0x7B002, kFigureSkeleton = 0x7B003,
                   kUnlitFigureModel = 0x7B004;
constexpr uint32_t kBackgroundLayers[2] = {122669, 122670};

inline std::string Bytes(const ImgFileBytes& bytes) {
    return std::string((const char*)bytes.data(), bytes.size());
}

// A 32 x 32 ARGB texture file, each texel's colour from its place.
inline std::string Texture(const std::function<uint32_t(unsigned x, unsigned y)>& colour) {
    ImgFileBytes pixels;
    for (unsigned y = 0; y < 32; ++y)
        for (unsigned x = 0; x < 32; ++x)
            for (unsigned k = 0; k < 4; ++k)
                pixels.push_back((uint8_t)(colour(x, y) >> (8 * k)));
    return Bytes(DdsWrite(DdsMaskSpec(0x41, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000, 32, 32), pixels));
}

// A flat figure standing on the origin, facing the doll's first eye: a quad 40 wide and
// 60 high in the plane y = 0 (up is -z), both faces, with one layer of its texture: lit
// (the texture modulated by the lit vertex colour) or, with layer flags 0, the texture alone.
inline MdlDesc FigureDesc(uint16_t layerFlags = 0x0A) {
    MdlDescGeoset g;
    g.texSets.resize(1);
    g.boneTable = {0};
    g.groupBones = {1};
    g.groupRuns = {4};
    const float xs[4] = {-20, 20, 20, -20}, zs[4] = {0, 0, -60, -60}, us[4] = {0, 1, 1, 0}, vs[4] = {1, 1, 0, 0};
    for (unsigned i = 0; i < 4; ++i) {
        MdlDescVertex v{{xs[i], 0, zs[i]}, {}, {0, 0}, {0, 0}};
        MdlEncodeNormal(0, 1, false, v.normal);
        g.vertices.push_back(v);
        g.texSets[0].push_back(MdlEncodeTexCoord(us[i], vs[i]));
    }
    g.levels[0] = {0, 1, 2, 0, 2, 3, 0, 2, 1, 0, 3, 2};
    MdlDesc d;
    MdlDescLayeredMtl material;
    material.layers = {MdlDescLayer{layerFlags, 0, 0, 0, 0, 0}};
    d.geometry.layered = {material};
    d.geometry.geosets = {g};
    d.geometry.forceGroup = true; // one bone group: what a composite's piece has
    d.skeleton.header.scale = 1;
    d.skeleton.bones = {MdlDescBone{}};
    d.skeleton.sequences = {MdlPackedSequence{10, 0, 1000, 0, 0, 1.0f, 0}};
    char16_t path[8];
    FileIdToPath(path, kFigureTexture);
    d.textures = {path};
    return d;
}

// The figure's skeleton as a composite asks for it: the figure's bones without geometry.
inline MdlDesc SkeletonDesc() {
    MdlDesc d = FigureDesc();
    d.geometry.geosets.clear();
    d.skeleton.header.flags |= MDL_SKEL_COMPOSITED;
    return d;
}

// The figure (orange with a darker top half), its skeleton and the background's layers
// (blue bands below, a faint red grid added) into the archive.
inline void WriteContent(FrTestArchive* archive) {
    archive->Write(kBackgroundLayers[0], Texture([](unsigned x, unsigned) { return x % 16 < 8 ? 0xFF2040A0u : 0xFF4060C0u; }));
    archive->Write(kBackgroundLayers[1],
                   Texture([](unsigned x, unsigned y) { return x % 16 == 0 || y % 16 == 0 ? 0xFF600000u : 0xFF000000u; }));
    archive->Write(kFigureTexture, Texture([](unsigned, unsigned y) { return y < 16 ? 0xFF804020u : 0xFFE09040u; }));
    archive->Write(kFigureModel, MdlWritePackedFile(FigureDesc()));
    archive->Write(kUnlitFigureModel, MdlWritePackedFile(FigureDesc(0)));
    archive->Write(kFigureSkeleton, MdlWritePackedFile(SkeletonDesc()));
}

// The figure (or another model on its skeleton) as a given composite of the doll (message 74).
inline void ShowFigure(uint32_t doll, uint32_t model = kFigureModel) {
    const float origin[3] = {0, 0, 0};
    HComposite figure = CpsCreateFileComposite(kFigureSkeleton, model, origin, nullptr, nullptr);
    EXPECT_TRUE(figure);
    FrameSendMessage(doll, GM_DOLL_MSG_COMPOSITE, figure, nullptr);
    HandleCloseSafe(figure);
}

} // namespace GmDollContent

class GmDollFixture : public FrameTest {
protected:
    void SetUp() override {
        m_contextFlags = EVENT_FLAG_INTERACTIVE;
        FrameTest::SetUp();
        if (HasFatalFailure())
            return;
        m_context->property->flags = 0;
        m_archive = std::make_unique<FrTestArchive>();
        Size(800, 600);
    }
    void TearDown() override {
        if (m_frame)
            FrameDestroy(m_frame);
        FrameTest::TearDown();
        m_archive.reset();
    }
    // The state of the character doll of a frame.
    static GmDollState DollState(uint32_t frame) {
        GmDollState s = {};
        EXPECT_TRUE(GmDollGetStateForTests(frame, &s));
        return s;
    }
    std::unique_ptr<FrTestArchive> m_archive;
    uint32_t m_frame = 0; // the frame under test, destroyed before the frame system stops
};
