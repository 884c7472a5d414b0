// Props in map frames, end to end: a map whose six props of three model files (written by
// the model writer into a test archive) are made from Bloated records, one global, one
// drawn also into the second list (flag 0x40), one coloured and one given a texture
// callback; three frames of MapUpdate and MapCollectModels along a camera path, drawn
// through the Direct3D 9 back end on the reference rasteriser, equal their golden PNGs in
// Golden/, and a prop's model exists only once the prop was gathered as visible.
// QV_UPDATE_GOLDEN=1 (with QV_SOURCE_DIR) writes the goldens again on a developer's machine.
#include "Tests/Engine/Gr/Dx9/Dx9FrameFixture.h"

#include "Base/Os/Posix/Exe/ExeIo.h"
#include "Base/Rtl/Exe/ExeFile.h"
#include "Base/Rtl/File.h"
#include "Engine/Gr/GrTextureLocal.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapLocal.h"
#include "Engine/Model/MdlModelLocal.h"
#include "Tests/Engine/Map/MapTestFiles.h"
#include "Tests/Engine/Map/Props/PropsTestSupport.h"
#include "Tests/Engine/Model/MdlApiTestUtil.h"
#include "Tests/Engine/Model/MdlPictureFixture.h"
#include "Tests/Fixtures/ArchiveBuilder.h"
#include "Tests/Fixtures/MapFileWriter.h"
#include "Tests/Fixtures/ModelFileWriter.h"
#include "Tests/Support/TestSupport.h"

#include <array>
#include <string>
#include <vector>

namespace PropsFrameTestLocal {

constexpr const char* kGolden = "Tests/Engine/Map/Props/Golden/";
constexpr uint32_t kBoxId = 0x7B01, kPillarId = 0x7B02, kPanelId = 0x7B03;
constexpr uint32_t kBoxTexture = 0x7B11, kPillarTexture = 0x7B12, kPanelTexture = 0x7B13;

std::u16string Path(uint32_t id) {
    char16_t path[4];
    FileIdToPath(path, id);
    return path;
}

// A box of half width w and height h standing on z = 0 (up is -z), each face mapped to the
// whole texture and lit by its own normal, drawn from both sides.
MdlDescGeoset Box(float w, float h) {
    MdlDescGeoset g;
    g.texSets.resize(1);
    struct Face {
        float normal[3];
        float corners[4][3];
    };
    const Face faces[] = {
        {{0, 0, -1}, {{-w, -w, -h}, {w, -w, -h}, {w, w, -h}, {-w, w, -h}}},
        {{1, 0, 0}, {{w, -w, 0}, {w, w, 0}, {w, w, -h}, {w, -w, -h}}},
        {{-1, 0, 0}, {{-w, w, 0}, {-w, -w, 0}, {-w, -w, -h}, {-w, w, -h}}},
        {{0, 1, 0}, {{w, w, 0}, {-w, w, 0}, {-w, w, -h}, {w, w, -h}}},
        {{0, -1, 0}, {{-w, -w, 0}, {w, -w, 0}, {w, -w, -h}, {-w, -w, -h}}},
    };
    const float uv[4][2] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
    for (const Face& face : faces) {
        const uint16_t base = (uint16_t)g.vertices.size();
        for (unsigned c = 0; c < 4; ++c) {
            MdlDescVertex v{{face.corners[c][0], face.corners[c][1], face.corners[c][2]}, {}, {0, 0}, {0, 0}};
            MdlEncodeNormal(face.normal[0], face.normal[1], face.normal[2] < 0, v.normal);
            g.vertices.push_back(v);
            g.texSets[0].push_back(MdlEncodeTexCoord(uv[c][0], uv[c][1]));
        }
        for (uint16_t i : {0, 1, 2, 0, 2, 3, 0, 2, 1, 0, 3, 2})
            g.levels[0].push_back((uint16_t)(base + i));
    }
    g.groupRuns = {(uint16_t)g.vertices.size()};
    g.groupBones = {1};
    g.boneTable = {0};
    return g;
}

// A model of one box whose layers take the texture through blit slot `slot` (6: none).
MdlDesc BoxModel(uint32_t textureId, float w, float h, uint8_t slot) {
    MdlDesc d = MdlTestDesc();
    d.textures = {Path(textureId)};
    for (MdlDescLayeredMtl& m : d.geometry.layered)
        for (MdlDescLayer& layer : m.layers)
            layer.blit = slot < MODEL_NUM_TEX_BLITIDS ? (uint8_t)(slot + 1) : 0; // the file's code: slot + 1
    d.geometry.header.blitSlotFlag = 1;
    d.geometry.geosets = {Box(w, h)};
    d.skeleton.actionPoints.clear();
    d.skeleton.cylinders = {MdlCylinder{0, w * 1.5f, h, 0}};
    return d;
}

struct Placed {
    const char* what;
    uint32_t model;
    float x, y;
    uint8_t flags;
};
// The camera walks along +y from y = -1,300 in steps of 1,700 towards the props and gathers
// 10 cells (15,360 units) around it: the far panel comes into reach in the second frame.
const Placed kProps[6] = {
    {"box", kBoxId, -300, 1200, 0},
    {"panel, second list", kPanelId, 250, 1800, PROP_FLAG_POST_TEXTURE},
    {"global pillar", kPillarId, -500, 2600, PROP_FLAG_GLOBAL},
    {"coloured box", kBoxId, 350, 3200, 0},
    {"pillar with a callback", kPillarId, -150, 4200, 0},
    {"far panel", kPanelId, 0, 16000, 0},
};
// Which props have a model after each frame: the far panel only once the camera's cell
// brings it within the 10 cells the view reaches.
const bool kModelAfter[3][6] = {
    {true, true, true, true, true, false},
    {true, true, true, true, true, true},
    {true, true, true, true, true, true},
};

class PropsFrameTest : public dx9frame::Dx9FrameFixture {
protected:
    void SetUp() override {
        Dx9FrameFixture::SetUp();
        ExeIoInitialize();
        MapSeamResetAnswers();
        MapSeamResetVis();
        ModelSetNoTextureWait(1);
        CArchiveBuilder builder;
        MdlAddToArchive(&builder, kBoxId, BoxModel(kBoxTexture, 120, 240, 2));
        MdlAddToArchive(&builder, kPillarId, BoxModel(kPillarTexture, 60, 600, 1));
        MdlAddToArchive(&builder, kPanelId, BoxModel(kPanelTexture, 160, 60, 6));
        const std::pair<uint32_t, ImgFileBytes> textures[] = {
            {kBoxTexture, MdlPictureTexture([](unsigned x, unsigned y) {
                 return ((x / 4 + y / 4) & 1) ? 0xFFE0A040u : 0xFF804020u;
             })},
            {kPillarTexture, MdlPictureTexture([](unsigned, unsigned y) {
                 return (y / 2) & 1 ? 0xFF3060E0u : 0xFFC0D0F0u;
             })},
            {kPanelTexture, MdlPictureTexture([](unsigned x, unsigned) {
                 return 0xFF20A040u + ((x * 8) << 16);
             })},
        };
        for (const auto& [id, bytes] : textures)
            builder.AddFile(id, 0, ArchiveBytes(bytes.begin(), bytes.end()));
        const ArchiveBytes image = builder.Build();
        const std::string posix = TestTempDir() + "/Qv.dat";
        ASSERT_TRUE(TestWriteFile(posix, std::string(image.begin(), image.end())));
        char16_t wide[MAX_PATH];
        ASSERT_TRUE(OsPathFromPosix(posix.c_str(), wide, MAX_PATH));
        m_archivePath = wide;
        uint32_t error = 0;
        m_archive = ArchiveOpen(m_archivePath.c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, &error, nullptr);
        ASSERT_TRUE(m_archive) << error;
        ArchiveSetDefault(m_archive);
    }
    void TearDown() override {
        MapDestroy();
        ModelSetNoTextureWait(0);
        ModelPurgeUnused();
        MapSeamResetAnswers();
        if (m_archive)
            HandleClose(m_archive);
        while (!m_archivePath.empty() && ExeFileIsPathOpen(m_archivePath.c_str()))
            ExeSleep(1);
        Dx9FrameFixture::TearDown();
    }

    static Props* MapProps() {
        const MapContext* map = MapGetContext();
        return map ? map->props : nullptr;
    }

    // Waits until every texture of every prop model has its bits, then lets the queued
    // colour changes run, as frames a moment later would.
    static void SettleTextures() {
        auto ready = [] {
            for (IProps::Prop* prop : MapProps()->propArray) {
                if (!prop->model)
                    continue;
                const CModel* model = (const CModel*)HandleGetObject(prop->model, MODEL_HANDLE_KEY);
                std::vector<HGrTexture> textures(model->m_blitTexs, model->m_blitTexs + MODEL_NUM_TEX_BLITIDS);
                for (uint32_t i = 0; model->m_geom->m_baseTexs && i < model->m_geom->m_textureCount; ++i)
                    textures.push_back(model->m_geom->m_baseTexs[i]);
                for (HGrTexture texture : textures) {
                    CIGrTexture2dData* data = texture ? GrTextureDataOf(texture) : nullptr;
                    if (data && !data->IsReady())
                        return false;
                }
            }
            return true;
        };
        for (unsigned i = 0; i < 2000 && !ready(); ++i) {
            GrTextureEndFrame();
            ExeSleep(1);
        }
        EXPECT_TRUE(ready());
        for (unsigned i = 0; i < 8; ++i)
            GrTextureEndFrame();
    }

    std::vector<uint32_t> Frame(unsigned frame, unsigned* extraCount) {
        const float eye[3] = {0, -1300.0f + 1700.0f * (float)frame, -700};
        const float target[3] = {0, eye[1] + 1500, -250};
        const float up[3] = {0, 0, -1};
        GrTransformIdentity(GR_TRANSFORM_PROJECTION);
        GrTransformPerspective(GR_TRANSFORM_PROJECTION, 1.2f, 20000, 4.0f / 3.0f, GR_PERSPECTIVE_HORIZONTAL);
        GrTransformIdentity(GR_TRANSFORM_VIEW);
        GrTransformLookAt(GR_TRANSFORM_VIEW, eye, target, up);
        float direction[3];
        MapUpdate(0.25f, eye, target, up, direction);
        ModelViewSet(eye[0], eye[1], eye[2], direction[0], direction[1], direction[2]);
        TArray<HGrModel> models(16), extra(16);
        int clear = 0;
        uint32_t color = 0xFF000000;
        MapCollectModels(0.25f * (float)(frame + 1), &models, &extra, &clear, &color);
        SettleTextures();
        *extraCount = extra.Count();
        std::vector<HGrModel> list(models.begin(), models.end());
        list.insert(list.end(), extra.begin(), extra.end());
        return DrawFrame(list, clear ? color : 0xFF304050);
    }

    HArchive m_archive = nullptr;
    std::u16string m_archivePath;
};

TEST_F(PropsFrameTest, ThreeFramesAlongACameraPath) {
    ASSERT_TRUE(OpenDevice());
    ASSERT_EQ(MapTestCreate("Props.map", MapFileWriter().Header().Params(24576).String()), 1);
    Props* props = MapProps();
    ASSERT_TRUE(props);
    for (const Placed& placed : kProps) {
        PropRecordDesc desc = PropsTestAt(placed.x, placed.y, placed.flags);
        desc.position[2] = -100; // on the empty terrain's ground
        ASSERT_TRUE(PropsTestAdd(props, Path(placed.model).c_str(), desc)) << placed.what;
    }
    // Brightness, contrast, hue (radians), saturation, value: 0, 1, 0, 1, 1 change nothing.
    const float amber[5] = {-0.1f, 1.3f, 1.2f, 1.4f, 1.0f};
    PropsSetColor(props, 3, amber);
    PropsSetTextureFunction(props, 4, 0x51, [](HGrTexture texture, uint32_t, uint32_t) {
        GrTextureAdjustColor(texture, 0.0f, 1.0f, 2.5f, 1.0f, 1.0f);
    });
    for (unsigned frame = 0; frame < 3; ++frame) {
        SCOPED_TRACE(frame);
        unsigned extraCount = 0;
        const std::vector<uint32_t> picture = Frame(frame, &extraCount);
        for (unsigned i = 0; i < 6; ++i)
            EXPECT_EQ(props->propArray[i]->model != nullptr, kModelAfter[frame][i]) << kProps[i].what;
        if (frame == 0) {
            EXPECT_GT(extraCount, 0u) << "the flag-0x40 panel's models also go to the second list";
        }
        const std::string name = "PropsFrame" + std::to_string(frame + 1);
        ExpectPicture(picture, std::string(kGolden) + name + ".png", name.c_str());
    }
}

} // namespace PropsFrameTestLocal
