// An animated model end to end: a figure of twelve bones (position, rotation and scale
// keys on each, a billboarded head), a looping walk, a one-shot attack, an idle and a
// wave that drives one bone as a deformer, a texture animation on the global time and
// a hat linked at the head's action point, written by the model writer and loaded from
// a loose file. It is played for 120 frames of 1/60 s with ModelViewSet, ModelAnimate
// into a queue and GrDeviceRender: the attack starts at frame 30, the idle is blended
// in at frame 70, the deformer goes at frame 90. Delivered as compressed files only,
// with the attack in a listed animation file, it gives the same stream.
//
// On the recording entry, the sequence state, the bone slots and the decoded stream of
// every frame equal Golden/AnimatedScene.txt; on the Direct3D 9 stand-in's rasteriser,
// under a directional light with ambient, frames 0, 60 and 119 equal
// Golden/AnimatedScene-<frame>.png (the figure's layers are lit and textured, so each
// panel's shade shows how its bone turned it). QV_UPDATE_GOLDEN=1
// writes them anew (on a developer's machine, never in CI; look at the difference
// before committing it).
#include "Engine/Gr/GrLocal.h"
#include "Engine/Gr/GrModelLocal.h"
#include "Engine/Model/MdlAnimLocal.h"
#include "Tests/Engine/Gr/GrGoldenText.h"
#include "Tests/Engine/Model/MdlApiTestUtil.h"
#include "Tests/Engine/Model/MdlPictureFixture.h"

#include <cmath>
#include <cstdio>
#include <functional>

namespace MdlAnimEndToEndTestLocal {

namespace {

constexpr uint32_t kHatKey = 0xA7A7;
constexpr uint32_t kWalk = 100, kAttack = 200, kIdle = 300, kWave = 400;
constexpr unsigned kFrames = 120;
constexpr float kFrameSeconds = 1.0f / 60;
const float kEye[3] = {0, 150, -25}, kTarget[3] = {0, 0, -25}, kUp[3] = {0, 0, -1};

// A flat quad in the x-z plane (the camera looks along −y), both faces, skinned to one
// slot: the whole texture across it, its normal towards the camera (+y), so that the
// light on it shows how its bone turned it.
MdlDescGeoset Panel(float x0, float x1, float z0, float z1, uint8_t slot) {
    MdlDescGeoset g = MdlTestGeoset({{{x0, 0, z0}}, {{x1, 0, z0}}, {{x1, 0, z1}}, {{x0, 0, z1}}},
                                    {0, 1, 2, 0, 2, 3, 0, 2, 1, 0, 3, 2}, 0);
    g.boneTable = {slot};
    g.texSets = {{MdlEncodeTexCoord(0, 0), MdlEncodeTexCoord(1, 0), MdlEncodeTexCoord(1, 1), MdlEncodeTexCoord(0, 1)}};
    for (MdlDescVertex& v : g.vertices)
        MdlEncodeNormal(0, 1, false, v.normal);
    return g;
}

// The key times of every track: start, middle and end of each of the four sequences.
const uint32_t kKeyTimes[12] = {0,      30000,  60000,  100000, 120000, 140000,
                                200000, 230000, 260000, 300000, 320000, 340000};

// One bone's motion: three values per sequence (start, middle, end) for the rotation
// about x, y and z, the position offset in z and the uniform scale.
struct Motion {
    double rx[12] = {}, ry[12] = {}, rz[12] = {}, dz[12] = {};
    double scale[12] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
};

MdlDescBone Bone(float px, float pz, uint32_t flags, const Motion& m) {
    MdlDescBone b;
    b.pivot[0] = px;
    b.pivot[2] = pz;
    b.flags = flags;
    for (int k = 0; k < 12; ++k) {
        b.positions.push_back({kKeyTimes[k], {0, 0, (float)m.dz[k]}});
        b.rotations.push_back({kKeyTimes[k], {MdlAngleCode(m.rx[k]), MdlAngleCode(m.ry[k]), MdlAngleCode(m.rz[k])}});
        const float s = (float)m.scale[k];
        b.scales.push_back({kKeyTimes[k], {s, s, s}});
    }
    return b;
}

// A model's layer asks for light by taking the vertex colour as its texture's argument
// (file bits 0x8 and 0x2: the texture times the vertex colour); a model's vertices
// carry no colour, so that colour is their lighting.
constexpr uint16_t kLitLayer = 0x0A;

void LitMaterials(MdlDesc* d) {
    for (MdlDescLayeredMtl& m : d->geometry.layered)
        for (MdlDescLayer& l : m.layers)
            l.flags = kLitLayer;
}

// Walk keys 0-2, attack 3-5, idle 6-8, wave 9-11.
MdlDesc Figure() {
    MdlDesc d = MdlTestDesc();
    LitMaterials(&d);
    Motion root, spine, head, lArm, lFore, rArm, rFore, weapon, lThigh, lShin, rThigh, rShin;
    root.dz[1] = -1.5;
    spine.rz[7] = 0.1;
    spine.scale[7] = 1.05;
    lArm.rx[0] = -0.5, lArm.rx[1] = 0.5, lArm.rx[2] = -0.5;
    rArm.rx[0] = 0.5, rArm.rx[1] = -0.5, rArm.rx[2] = 0.5;
    rArm.rx[4] = -2.0;
    rArm.ry[10] = 1.2;
    lFore.rx[1] = 0.4;
    rFore.rx[0] = 0.4, rFore.rx[2] = 0.4, rFore.rx[4] = -0.6;
    weapon.scale[4] = 1.5;
    lThigh.rx[0] = 0.5, lThigh.rx[1] = -0.5, lThigh.rx[2] = 0.5;
    rThigh.rx[0] = -0.5, rThigh.rx[1] = 0.5, rThigh.rx[2] = -0.5;
    lShin.rx[1] = -0.6;
    rShin.rx[0] = -0.6, rShin.rx[2] = -0.6;
    lArm.rx[7] = 0.05, rArm.rx[7] = -0.05;
    // Depth-first, the climb in the low byte: 0 a child of the bone before, n a sibling
    // n - 1 levels up.
    d.skeleton.bones = {
        Bone(0, -16, 0, root),                                                         // 0 hips
        Bone(0, -20, 0, spine),                                                        // 1 spine
        Bone(0, -36, MODEL_BONE_BILLBOARD_VIEW | 1u << MODEL_BONE_ACTION_SHIFT, head), // 2 head
        Bone(-10, -33, 1, lArm),                                                       // 3
        Bone(-10, -22, 0, lFore),                                                      // 4
        Bone(10, -33, 2, rArm),                                                        // 5
        Bone(10, -22, 0, rFore),                                                       // 6
        Bone(10, -12, 0, weapon),                                                      // 7
        Bone(-4, -16, 4, lThigh),                                                      // 8
        Bone(-4, -8, 0, lShin),                                                        // 9
        Bone(4, -16, 2, rThigh),                                                       // 10
        Bone(4, -8, 0, rShin),                                                         // 11
    };
    d.skeleton.rootDepth = 3;
    d.skeleton.actionPoints = {MdlActionPoint{kHatKey, {0, 0, -8}, 0, 0}};
    d.skeleton.sequences = {
        MdlPackedSequence{kWalk, 0, 60000, 0, 0, 1, 0}, MdlPackedSequence{kAttack, 100000, 140000, 0, 0, 1, 0},
        MdlPackedSequence{kIdle, 200000, 260000, 0, 0, 1, 0}, MdlPackedSequence{kWave, 300000, 340000, 0, 0, 1, 0}};
    d.skeleton.deformers = {MdlDescDeformer{0, kWave, 0, {6}}}; // the right shoulder
    MdlDescTexAnim scroll;
    scroll.flags = MODEL_TEXANIM_GLOBAL_TIME;
    scroll.hash = 0x5C011;
    scroll.translations = {{0, {0, 0, 0}}, {50000, {1, 0, 0}}};
    d.skeleton.texAnims = {scroll};
    d.geometry.geosets = {
        Panel(-8, 8, -34, -16, 1), Panel(-5, 5, -44, -36, 2), Panel(-12, -8, -33, -22, 3), Panel(-12, -8, -22, -12, 4),
        Panel(8, 12, -33, -22, 5), Panel(8, 12, -22, -12, 6), Panel(9, 11, -12, 2, 7),     Panel(-7, -1, -16, -8, 8),
        Panel(-7, -1, -8, 0, 9),   Panel(1, 7, -16, -8, 10),  Panel(1, 7, -8, 0, 11),
    };
    return d;
}

// The hat wobbles on the walk's time (the one sequence it has).
MdlDesc Hat() {
    MdlDesc d = MdlTestDesc();
    LitMaterials(&d);
    MdlDescBone b;
    for (int k = 0; k < 3; ++k) {
        b.positions.push_back({kKeyTimes[k], {0, 0, 0}});
        b.rotations.push_back({kKeyTimes[k], {MdlAngleCode(0), MdlAngleCode(0), MdlAngleCode(k == 1 ? 1.0 : -0.5)}});
        b.scales.push_back({kKeyTimes[k], {1, 1, 1}});
    }
    d.skeleton.bones = {b};
    d.skeleton.rootDepth = 1;
    d.skeleton.sequences = {MdlPackedSequence{kWalk, 0, 60000, 0, 0, 1, 0}};
    d.geometry.geosets = {Panel(-6, 6, -5, 0, 0)};
    return d;
}

unsigned SequenceIndex(HModel model, uint32_t id) {
    unsigned count = 0, start = 0;
    ModelGetSequenceRange(model, id, &count, &start);
    EXPECT_EQ(count, 1u) << id;
    return start;
}

// The camera's transforms multiply onto what is there: each starts from the identity.
void SetCamera() {
    GrTransformIdentity(GR_TRANSFORM_VIEW);
    GrTransformIdentity(GR_TRANSFORM_PROJECTION);
    GrTransformLookAt(GR_TRANSFORM_VIEW, kEye, kTarget, kUp);
    const float frustum[4] = {-112, -84, 112, 84}; // the far plane's rectangle
    GrTransformFrustum(GR_TRANSFORM_PROJECTION, frustum, 400);
}

// The scene: created models, then each frame through the caller's draw.
class AnimatedScene {
public:
    template <class Create>
    AnimatedScene(Create create) {
        m_hero = create("hero.mdl", Figure());
        m_hat = create("hat.mdl", Hat());
        ModelSetPosition(m_hero, {0, 0, 0}, {0, 1, 0}, {0, 0, -1});
        ModelLink(m_hero, kHatKey, m_hat, 0);
        ModelPlaySequenceById(m_hero, kWalk, 0);
        ModelAddDeformers(m_hero, kWave, 0.7f, 0);
    }
    void Play(const std::function<void(unsigned frame, const TArray<HGrModel>& queue)>& draw) {
        const float dir[3] = {kTarget[0] - kEye[0], kTarget[1] - kEye[1], kTarget[2] - kEye[2]};
        for (unsigned frame = 0; frame < kFrames; ++frame) {
            if (frame == 30)
                ModelPlaySequenceById(m_hero, kAttack, MODEL_PLAY_ONCE);
            if (frame == 70)
                ModelBlendSequence(m_hero, SequenceIndex(m_hero, kIdle), 0, 0.5f, 0.1f, 0.1f, 1.0f);
            if (frame == 90)
                ModelRemoveDeformers(m_hero, kWave);
            ModelAdvanceTime(kFrameSeconds);
            ModelViewSet(kEye[0], kEye[1], kEye[2], dir[0], dir[1], dir[2]);
            TArray<HGrModel> queue;
            ModelAnimate(m_hero, kFrameSeconds, &queue, 0);
            GrModelsSetView(queue.Count(), queue.Data());
            draw(frame, queue);
        }
    }
    HModel m_hero = nullptr, m_hat = nullptr;
};

// What the step left: the sequences, the deformers, the translation of every slot and
// of the texture animation's slot.
std::string Pose(unsigned frame, CModel* model) {
    char line[160];
    snprintf(line, sizeof(line), "frame %u primary=%u t=%u secondary=%u t=%u blend=%u deformers=%u\n", frame,
             model->m_primary.sequence ? model->m_primary.sequence->id : 0, model->m_primary.time,
             model->m_secondary.sequence ? model->m_secondary.sequence->id : 0, model->m_secondary.time,
             model->m_blendDuration, model->m_deformers.Count());
    std::string out = line;
    out += "  slots";
    for (unsigned slot = 0; slot < 12; ++slot) {
        GrTransformPush(GR_TRANSFORM_WORLD);
        GrModelGetTransform(model->m_grModel, slot);
        const GrMatrix* m = GrTransformGetTop(GR_TRANSFORM_WORLD);
        snprintf(line, sizeof(line), " (%.2f %.2f %.2f)", m->m[0][3], m->m[1][3], m->m[2][3]);
        GrTransformPop(GR_TRANSFORM_WORLD, 1);
        out += line;
    }
    const GrMatrix& texture = IGrModelDeref(model->m_grModel)->m_texture.Data()[0];
    snprintf(line, sizeof(line), " texture (%.3f %.3f)", texture.m[0][3], texture.m[1][3]);
    return out + line + "\n";
}

class MdlAnimEndToEndTest : public MdlApiFixture {
protected:
    void SetUp() override {
        MdlApiFixture::SetUp();
        GrTransformStartup();
        ModelViewReset();
        SetCamera();
        GrDeviceFlush(nullptr);
        Sent();
    }
    void TearDown() override {
        ModelViewReset();
        MdlApiFixture::TearDown();
        GrViewShutdown();
        GrTransformStartup();
    }
    std::function<HModel(const std::string&, const MdlDesc&)> Creator() {
        return [this](const std::string& name, const MdlDesc& desc) {
            HModel model = Create(name, desc);
            EXPECT_EQ(ModelIsLoaded(model), 1) << name;
            return model;
        };
    }
    // Plays the scene on the recording entry: the pose and the decoded stream of every
    // frame, with nothing logged on the way.
    std::string Record(AnimatedScene* scene) {
        CModel* hero = Rec(scene->m_hero);
        std::map<std::string, std::string> labels;
        const std::pair<HModel, const char*> named[] = {{scene->m_hero, "hero"}, {scene->m_hat, "hat"}};
        for (const auto& [model, name] : named) {
            CIGrModel* gr = IGrModelDeref(ModelGetGrModel(model));
            labels["model=" + std::to_string(gr->m_id)] = name;
            for (const GrSubmodel& r : gr->m_submodel)
                labels["geoset=" + std::to_string(r.geosetId)] = std::string(name) + "/" + std::to_string(r.index);
        }
        s_log.clear();
        std::string text;
        scene->Play([&](unsigned frame, const TArray<HGrModel>& queue) {
            GrDeviceClear(nullptr, GR_CLEAR_COLOR | GR_CLEAR_DEPTH, 0);
            GrDeviceRender(nullptr, queue.Count(), queue.Data(), 0);
            GrDeviceEndFrame(nullptr);
            text += Pose(frame, hero) + Canonical(Sent(), labels);
        });
        for (const std::string& line : s_log)
            ADD_FAILURE() << "logged: " << line;
        return text;
    }
};

// The pictures: the same scene on the Direct3D 9 stand-in, the recording device closed.
class MdlAnimPictureTest : public MdlAnimEndToEndTest {
protected:
    using Dx9 = MdlDx9Frames;
    void SetUp() override {
        MdlAnimEndToEndTest::SetUp();
        m_device = nullptr;
        m_dx.StartInPlaceOf(&m_devices);
        SetCamera();
        // The figure's texture (the file its materials name): warm cloth with darker
        // checks, so that each panel shows how its bone turned and stretched it.
        PlainFile("stone.dds", MdlPictureTexture([](unsigned x, unsigned y) {
                      return (x / 4 + y / 4) % 2 ? 0xFFD09050u : 0xFF906030u;
                  }));
    }
    void TearDown() override {
        for (HModel model : m_models)
            HandleCloseSafe(model);
        m_models.clear();
        m_dx.Stop();
        MdlAnimEndToEndTest::TearDown();
    }
    // The materials wait for their texture; a frame drawn before would show none.
    static bool TexturesIn(HModel model) {
        for (unsigned i = 0; i < 2000 && !ModelMaterialsReady(Rec(model)); ++i) {
            GrTextureEndFrame();
            ExeSleep(1);
        }
        return ModelMaterialsReady(Rec(model)) != 0;
    }
    Dx9 m_dx;
};

} // namespace

TEST_F(MdlAnimEndToEndTest, TheFigurePlaysItsStreamFrameByFrame) {
    AnimatedScene scene(Creator());
    GrExpectGolden("Tests/Engine/Model/Golden", "AnimatedScene", Record(&scene));
}

// The same figure as delivered: only the compressed stream of each file in the archive,
// the attack in an animation file the figure lists. The loader expands each model
// once, merging the attack back in, and the scene plays exactly as from the expanded
// files.
TEST_F(MdlAnimEndToEndTest, TheDeliveredFigureWithAMergedAttackPlaysTheSameStream) {
    constexpr uint32_t kHeroId = 0x7101, kAttackId = 0x7102, kHatId = 0x7103;
    MdlDesc hero = Figure();
    MdlDesc attack = hero;
    attack.skeleton.sequences = {hero.skeleton.sequences[1]};
    ASSERT_EQ(attack.skeleton.sequences[0].id, kAttack);
    hero.skeleton.sequences.erase(hero.skeleton.sequences.begin() + 1);
    hero.animFiles = {PseudoPath(kAttackId)};

    CArchiveBuilder builder;
    auto packedOnly = [&](uint32_t id, const MdlDesc& desc) {
        const std::string packed = MdlWritePackedFile(desc);
        builder.Add({id}, {{MDL_STREAM_PACKED, ArchiveBytes(packed.begin(), packed.end())}});
    };
    packedOnly(kHeroId, hero);
    packedOnly(kHatId, Hat());
    MdlAddToArchive(&builder, kAttackId, attack);
    UseArchive(builder);

    AnimatedScene scene([this](const std::string& name, const MdlDesc&) {
        const uint32_t id = name == "hero.mdl" ? kHeroId : kHatId;
        EXPECT_FALSE(FileArchiveExists(nullptr, id, MDL_STREAM_EXPANDED)) << name;
        HModel model = Create(PseudoPath(id));
        EXPECT_EQ(ModelIsLoaded(model), 1) << name;
        EXPECT_TRUE(FileArchiveExists(nullptr, id, MDL_STREAM_EXPANDED)) << name << " expanded by the loader";
        return model;
    });
    SequenceIndex(scene.m_hero, kAttack); // the merge brought the attack in, once
    GrExpectGolden("Tests/Engine/Model/Golden", "AnimatedScene", Record(&scene));
}

TEST_F(MdlAnimPictureTest, TheFigureAtFramesZeroSixtyAndTheLast) {
    ASSERT_TRUE(m_dx.m_device);
    AnimatedScene scene(Creator());
    ASSERT_TRUE(TexturesIn(scene.m_hero));
    ASSERT_TRUE(TexturesIn(scene.m_hat));
    // A warm light from above, the left and the camera's side, and a cool ambient: a
    // panel facing the camera shows its texture at about four fifths, one its bone
    // turned away or down darker.
    HGrLight light = GrLightCreate(GR_LIGHT_DIRECTIONAL, 0xFFF0D8, 0.6f);
    const float travel[3] = {0.4f, -0.8f, 0.45f}; // right, away from the camera, down
    GrLightSetDirection(light, travel, 0);
    GrLightSetSecondaryColor(light, 0xFFC0D0E8, 0.3f);
    scene.Play([&](unsigned frame, const TArray<HGrModel>& queue) {
        const std::vector<HGrModel> models(queue.Data(), queue.Data() + queue.Count());
        const std::vector<uint32_t> pixels = m_dx.DrawFrame(models, 0xFF405060);
        if (frame == 0) {
            // The torso faces the camera at frame 0 (its bone turns only in the idle), so
            // its two texel colours come out worked by hand: N.L = 0.8 / |travel| = 0.799,
            // light = 0.3 x (0xC0, 0xD0, 0xE8) / 255 + 0.799 x 0.6 x (0xFF, 0xF0, 0xD8) / 255
            //       = (0.705, 0.696, 0.679); times (0xD0, 0x90, 0x50) and (0x90, 0x60, 0x30).
            struct {
                unsigned x, y, red, green, blue;
            } const kTorso[] = {{84, 50, 147, 100, 54}, {78, 50, 102, 67, 33}};
            for (const auto& t : kTorso) {
                const uint32_t p = pixels[t.y * dx9frame::kWidth + t.x];
                EXPECT_NEAR((double)(p >> 16 & 0xFF), t.red, 1) << t.x;
                EXPECT_NEAR((double)(p >> 8 & 0xFF), t.green, 1) << t.x;
                EXPECT_NEAR((double)(p & 0xFF), t.blue, 1) << t.x;
            }
        }
        if (frame == 0 || frame == 60 || frame == kFrames - 1) {
            const std::string name = "AnimatedScene-" + std::to_string(frame);
            Dx9::ExpectPicture(pixels, "Tests/Engine/Model/Golden/" + name + ".png", name.c_str());
        }
    });
    HandleClose(light);
}

} // namespace MdlAnimEndToEndTestLocal
