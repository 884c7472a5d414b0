// Sound reverb and occlusion: the reverb init file with its defaults and its missing
// file, the blend of environment sounds with its clamps and its bad indexes, reverb
// off, and the occlusion's ray rules, smoothing and cap against a map whose line of sight
// the test scripts (through the sight data's query seam, which also counts the rays).
#include "Base/Os/Posix/OsAnsi.h"
#include "Base/Os/Posix/Exe/ExeIo.h"
#include "Base/Rtl/Exe/ExeFile.h"
#include "Base/Rtl/File.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapLocal.h"
#include "Engine/Map/Sight/Sight.h"
#include "Engine/Map/Water/WaterLocal.h"
#include "Engine/Sound/SndReverbLocal.h"
#include "Tests/Engine/Sound/SndTestDevice.h"
#include "Tests/Fixtures/ProfileTextWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace SndReverbTestLocal {

namespace {

// What the map's sight data answers, and the rays it was asked.
bool s_hit;
float s_fraction = 1.0f;
unsigned s_rays;
uint32_t s_lastFlags;

int ScriptedSight(const float*, const float*, uint32_t mask, float* fraction, float) {
    ++s_rays;
    s_lastFlags = mask;
    if (!s_hit)
        return 0;
    *fraction = s_fraction;
    return 1;
}

unsigned RayCount() {
    return s_rays;
}

uint32_t LastRayFlags() {
    return s_lastFlags;
}

void ScriptSight(bool hit, float fraction) {
    s_hit = hit;
    s_fraction = fraction;
    StSetQuerySeam(ScriptedSight);
}

void ResetRays() {
    s_hit = false;
    s_fraction = 1.0f;
    s_rays = 0;
    s_lastFlags = 0;
    StSetQuerySeam(nullptr);
}

class EnvDevice : public SndTestDevice {
public:
    std::vector<SndEnvironment> sent;
    void SetEnvironment(const SndEnvironment* e) override {
        SndTestDevice::SetEnvironment(e);
        sent.push_back(*e);
    }
};

class SndReverbTest : public SndDeviceTest {
protected:
    void SetUp() override {
        SndDeviceTest::SetUp();
        s_device = &m_env;
        MapSeamReset();
        ResetRays();
    }
    void TearDown() override {
        MapSeamReset();
        ResetRays();
        SndDeviceTest::TearDown();
    }
    // Sound on with hardware voices (so reverb stays allowed) at the given level.
    void StartWithReverb(int level) {
        m_env.voices2d = 32;
        m_env.voices3d = 32;
        SndSetHardwareVoices(1);
        SndSelectPreset(level);
        SndSetDeviceChoice(SND_OUTPUT_DSOUND);
        SndInit(1);
        SndSetReverb(1);
        SndUpdate();
        ASSERT_EQ(SndGetReverb(), 1u);
    }
    bool Load(const std::string& text) { return SndReverbLoadProfile(ProfileTextWrite("Reverb.ini", text).c_str()); }
    bool Logged(const std::string& text) {
        for (const std::string& line : m_env.calls)
            if (line.find(text) != std::string::npos)
                return true;
        return false;
    }

    EnvDevice m_env;
};

TEST_F(SndReverbTest, FileOfThreeEnvironmentsTakesDefaultsForMissingKeys) {
    ASSERT_TRUE(Load("[cave]\nRoomEffect=-500\nReverbPan=0.5,0.25,-0.5\n"
                     "[hall]\nDecayTime=3.5\n"
                     "[void]\nReverb=99999\nEchoTime=0\n"));
    ASSERT_EQ(SndReverbCount(), 3u);
    const SndEnvironment* d = SndEnvironmentDefaults();
    const SndEnvironment* cave = SndReverbGet(0);
    EXPECT_EQ(cave->RoomEffect, -500);
    EXPECT_EQ(cave->RoomEffectHF, -100);
    EXPECT_EQ(cave->Reflections, -2602);
    EXPECT_FLOAT_EQ(cave->ReverbPan[0], 0.5f);
    EXPECT_FLOAT_EQ(cave->ReverbPan[1], 0.25f);
    EXPECT_FLOAT_EQ(cave->ReverbPan[2], -0.5f);
    EXPECT_FLOAT_EQ(cave->DecayTime, 1.49f);
    const SndEnvironment* hall = SndReverbGet(1);
    EXPECT_FLOAT_EQ(hall->DecayTime, 3.5f);
    EXPECT_EQ(hall->RoomEffect, d->RoomEffect);
    EXPECT_FLOAT_EQ(hall->ReverbPan[0], 1.0f);
    EXPECT_FLOAT_EQ(hall->AirAbsorptionHF, -5.0f);
    // Values out of range in the file are brought into it.
    EXPECT_EQ(SndReverbGet(2)->Reverb, 2000);
    EXPECT_FLOAT_EQ(SndReverbGet(2)->EchoTime, 0.075f);
    EXPECT_EQ(SndReverbGet(3), nullptr);
}

TEST_F(SndReverbTest, MissingOrEmptyFileLoadsNothingAndSaysSo) {
    // An empty data archive: the reverb file's id is not in it.
    std::u16string datPath = ProfileTextWrite("unused.ini", "");
    datPath = datPath.substr(0, datPath.size() - 10) + u"Qv.dat";
    uint32_t error = 0;
    HArchive archive = ArchiveOpen(datPath.c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, &error, nullptr);
    ASSERT_NE(archive, nullptr) << error;
    ArchiveSetDefault(archive);
    char16_t archivePath[MAX_PATH];
    FileIdToPath(archivePath, 175191);
    const std::u16string missing = ProfileTextWrite("x.ini", "") + u"-gone";
    const std::string missingNarrow(missing.begin(), missing.end());
    struct Case {
        const char16_t* path;
        const char* shown;
    } cases[] = {
        {archivePath, "0x02ac57"},
        {missing.c_str(), missingNarrow.c_str()},
    };
    for (const Case& c : cases) {
        m_env.calls.clear();
        EXPECT_FALSE(SndReverbLoadProfile(c.path));
        EXPECT_EQ(SndReverbCount(), 0u);
        EXPECT_TRUE(Logged(std::string("Sound: Failed to load eax init file ") + c.shown)) << c.shown;
    }
    EXPECT_FALSE(Load("; no sections at all\n"));
    HandleClose(archive);
    while (ExeFileIsPathOpen(datPath.c_str()))
        ExeSleep(1);
}

TEST_F(SndReverbTest, BlendWeighsSoundsByVolumeAndClampsEveryField) {
    StartWithReverb(2);
    ASSERT_TRUE(Load("[a]\nReverb=-5000\nDecayTime=2.0\n[b]\nReverb=-8000\nDecayTime=4.0\n"
                     "[loud]\nReverb=1800\n[c]\n[d]\n"));
    SndEnvironmentSound a{0, 0};
    SndEnvironmentSound b{1, SndVolumeToAttenuation(0.5f)};
    SndReverbAddSound(&a);
    SndReverbAddSound(&b);
    m_env.sent.clear();
    SndReverbUpdate();
    float w = SndAttenuationToVolume(b.volume);
    ASSERT_EQ(m_env.sent.size(), 1u);
    EXPECT_EQ(m_env.sent[0].Reverb, (int32_t)(-5000.0f + w * 2000.0f));
    EXPECT_NEAR(m_env.sent[0].DecayTime, 0.1f + 1.9f + w * 3.9f, 1e-5f);
    // An unchanged blend is not sent again.
    SndReverbUpdate();
    EXPECT_EQ(m_env.sent.size(), 1u);

    // Two loud environments run past the top: clamped to 2000.
    SndReverbRemoveSound(&b);
    SndEnvironmentSound loud{2, 0};
    SndReverbAddSound(&loud);
    SndReverbUpdate();
    EXPECT_EQ(SndReverbCurrent()->Reverb, 2000);
    EXPECT_EQ(SndReverbCurrent()->RoomEffect, 0) << "-1000 twice above the floor";
}

TEST_F(SndReverbTest, BlendSkipsBadIndexesAndTakesOnlyFourSounds) {
    StartWithReverb(2);
    ASSERT_TRUE(Load("[a]\nReverb=-9000\n[b]\nReverb=-9000\n"));
    SndEnvironmentSound bad[] = {{-1, 0}, {7, 0}};
    SndEnvironmentSound good[] = {{0, 0}, {0, 0}, {1, 0}};
    SndReverbAddSound(&bad[0]);
    SndReverbAddSound(&good[0]);
    SndReverbAddSound(&bad[1]);
    SndReverbAddSound(&good[1]);
    SndReverbAddSound(&good[2]); // the fifth: not blended
    SndReverbUpdate();
    EXPECT_EQ(SndReverbCurrent()->Reverb, -8000) << "two sounds of 1000 above the floor";
    unsigned lines = 0;
    for (const std::string& line : m_env.calls)
        lines += line.find("is not in the reverb table") != std::string::npos;
    EXPECT_EQ(lines, 1u) << "logged once";
}

TEST_F(SndReverbTest, OffSendsDefaultsWithoutRoomEffect) {
    StartWithReverb(2);
    m_env.sent.clear();
    SndSetReverb(0);
    ASSERT_EQ(m_env.sent.size(), 1u);
    SndEnvironment expected = *SndEnvironmentDefaults();
    expected.RoomEffect = -10000;
    expected.RoomEffectHF = 0;
    expected.RoomEffectLF = 0;
    EXPECT_EQ(memcmp(&m_env.sent[0], &expected, sizeof(expected)), 0);
}

// ---- occlusion ----------------------------------------------------------------------------------

class SndOcclusionTest : public SndReverbTest {
protected:
    struct Sound {
        float position[3];
        SndOcclusion record;
        SndOcclusionState state;
    };
    Sound At(float distance) {
        Sound s{};
        // The ray starts 120 above the listener; the sound sits level with that point.
        s.position[0] = distance;
        s.position[1] = 0.0f;
        s.position[2] = -120.0f;
        SndOcclusionDefaults(&s.record);
        return s;
    }
    void Frame(std::vector<Sound*> sounds, uint32_t ms = 20) {
        Advance(ms);
        SndUpdate(); // starts the frame's occlusion step
        for (Sound* s : sounds)
            SndOcclusionCompute(s->position, -300, &s->record, &s->state);
    }
    // A map (the empty default one) and what its line of sight answers.
    static void World(bool hit, float fraction) {
        if (!MapIsCreated()) {
            ASSERT_EQ(MapCreate(u"(null)", nullptr, nullptr), 1);
        }
        ScriptSight(hit, fraction);
    }
    void TearDown() override {
        MapDestroy();
        SndReverbTest::TearDown();
    }
};

TEST_F(SndOcclusionTest, RaysOnlyForFarSoundsAtHighLevels) {
    struct Case {
        int level;
        float distance;
        bool ray;
    } cases[] = {{3, 200.0f, false}, {2, 300.0f, false}, {3, 300.0f, true}, {4, 300.0f, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "level " << c.level << " distance " << c.distance);
        SndResetForTests();
        MapSeamReset();
        ResetRays();
        World(true, 0.5f);
        StartWithReverb(c.level);
        Sound s = At(c.distance);
        Frame({&s});
        EXPECT_EQ(RayCount(), c.ray ? 1u : 0u);
        if (c.ray) {
            EXPECT_EQ(LastRayFlags(), 0x1Cu);
        }
        EXPECT_EQ(s.record.Room, -300);
        EXPECT_EQ(s.record.RoomHF, -300);
    }
}

TEST_F(SndOcclusionTest, NoMapNoRay) {
    StartWithReverb(3);
    Sound s = At(1000.0f);
    Frame({&s});
    EXPECT_EQ(RayCount(), 0u);
    EXPECT_EQ(s.record.Occlusion, 0);
}

TEST_F(SndOcclusionTest, AtMostThreeRaysAFrameBesidesFirstChecks) {
    StartWithReverb(3);
    World(false, 1.0f);
    std::vector<Sound> sounds(6, At(400.0f));
    std::vector<Sound*> all;
    for (Sound& s : sounds)
        all.push_back(&s);
    // Every sound's first check casts its ray.
    Frame(all);
    EXPECT_EQ(RayCount(), 6u);
    // Once all are due again, only three rays go out each frame.
    Frame(all, 2100);
    EXPECT_EQ(RayCount(), 9u);
    Frame(all);
    EXPECT_EQ(RayCount(), 12u);
    Frame(all);
    EXPECT_EQ(RayCount(), 12u) << "every sound checked, none due";
}

TEST_F(SndOcclusionTest, BlockedRayLowersOcclusionSmoothlyAndTheDirectPathCaps) {
    StartWithReverb(3);
    World(false, 1.0f);
    Sound s = At(600.0f);
    Frame({&s});
    EXPECT_EQ(s.record.Occlusion, 0) << "clear first check";
    World(true, 0.7f);
    float target = 0.4f - 0.2f * (600.0f * 600.0f / 35942400.0f);
    Frame({&s}, 2100); // due again: blocked; the frame's time is capped at 200 ms
    float previous = SndAttenuationToVolume(s.record.Occlusion);
    EXPECT_NEAR(previous, 0.9f, 0.01f);
    for (int i = 0; i < 80; ++i) {
        Frame({&s}, 100);
        float v = SndAttenuationToVolume(s.record.Occlusion);
        EXPECT_LE(previous - v, 0.5f * 0.1f + 0.01f) << "at most 0.5 a second";
        EXPECT_GE(v + 0.01f, target);
        previous = v;
    }
    EXPECT_NEAR(SndAttenuationToVolume(s.record.Occlusion), target, 0.01f);
    // A fraction at or beyond 0.75 is no block.
    World(true, 0.75f);
    Frame({&s}, 2100);
    Frame({&s}, 100);
    EXPECT_GT(SndAttenuationToVolume(s.record.Occlusion), target + 0.02f);

    // The direct-path level caps the result.
    World(false, 1.0f);
    SndDirectPathSet(0.1f, 0);
    Frame({&s}, 100);
    EXPECT_EQ(s.record.Occlusion, SndVolumeToAttenuation(0.1f));
}

// Playing 3-D sounds take their occlusion from the frame's rays: at the start and every
// frame after, sent to their buffers; the rays of all sounds share the cap of three.
TEST_F(SndOcclusionTest, PlayingSoundsSendTheirOcclusionEveryFrame) {
    StartWithReverb(3);
    World(true, 0.5f);
    std::vector<HSound> handles;
    for (int i = 0; i < 5; ++i) {
        const float at[3] = {400.0f, (float)i, -120.0f};
        handles.push_back(SndPlay3d(u"far.mp3", 1, at, 0.0f));
        ASSERT_TRUE(SndIsActive(handles.back()));
    }
    const float nearAt[3] = {10.0f, 0.0f, 0.0f};
    handles.push_back(SndPlay3d(u"near.mp3", 1, nearAt, 0.0f));
    handles.push_back(SndPlay(u"flat.mp3", 1));
    EXPECT_EQ(RayCount(), 5u) << "each far sound's first check at its start";
    m_env.Take();
    Advance(16);
    SndUpdate();
    std::string calls = m_env.Take();
    size_t sent = 0;
    for (size_t at = calls.find("SetOcclusion"); at != std::string::npos; at = calls.find("SetOcclusion", at + 1))
        ++sent;
    EXPECT_EQ(sent, 6u) << "every 3-D sound, every frame: " << calls;
    EXPECT_EQ(RayCount(), 5u) << "none due again yet";
    for (int i = 0; i < 100; ++i) {
        Advance(25);
        SndUpdate();
    }
    EXPECT_EQ(RayCount(), 10u) << "each re-checked once, at most three a frame";
    float blocked = 0.4f - 0.2f * (400.0f * 400.0f / 35942400.0f);
    for (HSound h : handles) {
        CSoundHandle* handle = SndHandleGet(h);
        ASSERT_TRUE(handle && handle->m_sound);
        SndTestDevice::Buffer* b = m_env.Find(SndSoundGetDeviceSound(handle->m_sound));
        ASSERT_TRUE(b);
        if (SndSoundGetInfo(handle->m_sound)->position[0] == 400.0f) {
            EXPECT_NEAR(SndAttenuationToVolume(b->occlusion), blocked, 0.02f) << "behind the wall";
        } else {
            EXPECT_EQ(b->occlusion, 0) << "near and 2-D sounds are never occluded";
        }
        HandleClose(h);
    }
}

// The map's update steps sound, whose occlusion asks the map again (is there a map, is
// the way blocked) in the middle of the update: those questions leave the map exactly as
// an update without sounds leaves it.
TEST_F(SndOcclusionTest, RaysAskedDuringTheMapsUpdateLeaveTheMapAsItWas) {
    StartWithReverb(3);
    const float eye[3] = {0.0f, -100.0f, 200.0f}, target[3] = {0.0f, 0.0f, 0.0f}, up[3] = {0.0f, 0.0f, 1.0f};
    struct Seen {
        std::vector<std::string> calls;
        uint32_t frameCount, updateFlags, viewFlags, paused, rebuild;
        float camera[9];
    };
    auto update = [&](bool withSound) {
        MapSeamReset();
        ResetRays();
        MapWaterResetStatics(); // the waves start again: both updates see the same water
        World(true, 0.5f);
        // No graphics device here: the map's one device reset counts as asked already.
        if (MapContext* map = MapGetContext())
            map->updateFlags |= 2;
        MapSeamClearCalls();
        HSound far = nullptr;
        if (withSound) {
            const float at[3] = {3000.0f, 0.0f, -120.0f};
            far = SndPlay3d(u"far.mp3", 1, at, 0.0f);
            EXPECT_TRUE(SndIsActive(far));
            Advance(2100); // its next check is due in the update's sound step
        }
        const unsigned raysBefore = RayCount();
        MapUpdate(0.02f, eye, target, up, nullptr);
        if (withSound) {
            EXPECT_GT(RayCount(), raysBefore) << "the occlusion asked the map during its update";
        }
        Seen seen;
        for (unsigned i = 0; i < MapSeamCallCount(); ++i)
            seen.calls.push_back(MapSeamCall(i));
        const MapContext* map = MapGetContext();
        EXPECT_TRUE(map);
        if (map) {
            seen.frameCount = map->frameCount;
            seen.updateFlags = map->updateFlags;
            seen.viewFlags = map->viewFlags;
            seen.paused = map->paused;
            seen.rebuild = map->overlays.rebuild;
            memcpy(seen.camera, map->eye, 12);
            memcpy(seen.camera + 3, map->target, 12);
            memcpy(seen.camera + 6, map->up, 12);
        }
        if (far)
            HandleClose(far);
        MapDestroy();
        return seen;
    };
    const Seen quiet = update(false);
    const Seen sounding = update(true);
    EXPECT_EQ(sounding.calls, quiet.calls);
    EXPECT_EQ(sounding.frameCount, 1u);
    EXPECT_EQ(sounding.frameCount, quiet.frameCount);
    EXPECT_EQ(sounding.updateFlags, quiet.updateFlags);
    EXPECT_EQ(sounding.viewFlags, quiet.viewFlags);
    EXPECT_EQ(sounding.paused, quiet.paused);
    EXPECT_EQ(sounding.rebuild, quiet.rebuild);
    EXPECT_EQ(0, memcmp(sounding.camera, quiet.camera, sizeof(quiet.camera)));
    EXPECT_EQ(sounding.camera[1], -100.0f);
}

} // namespace

} // namespace SndReverbTestLocal
