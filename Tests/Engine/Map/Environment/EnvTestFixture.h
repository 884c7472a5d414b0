// EnvTestFixture: a graphics device on the recording entry, the environment's
// process-wide state put back after every test, and the check that every test leaves
// the name table empty (nothing interned outlives the environments).
#pragma once

#include "Engine/Map/Environment/EnvLocal.h"

#include "Engine/Model/Model.h"
#include "Tests/Engine/Gr/GrTestFixture.h"
#include "Tests/Fixtures/EnvChunkWriter.h"

#include <string>

class EnvTest : public GrViewTestBase {
protected:
    void SetUp() override {
        GrViewTestBase::SetUp();
        EnvSetHazeScale(1.0f);
        EnvResetWindClock();
        EnvSeamClearCalls();
    }
    void TearDown() override {
        EnvDestroy(m_env);
        m_env = nullptr;
        EXPECT_EQ(EnvNameTableCount(), 0u) << "a name outlived its environment";
        EnvSetHazeScale(1.0f);
        EnvSeamClearCalls();
        GrViewTestBase::TearDown();
    }

    // Imports and attaches; the environment is destroyed by TearDown.
    Environment* Load(const EnvChunkWriter& writer, const std::u16string& names = u"", void* water = nullptr) {
        EnvDestroy(m_env);
        const std::string bytes = writer.Bytes();
        m_env = EnvCreateFromData(kRect, (uint32_t)bytes.size(), bytes.data(), names.empty() ? nullptr : names.c_str(),
                                  nullptr, water);
        return m_env;
    }
    void Update(float x, float y, float elapsed = 0.25f, void* water = nullptr) {
        const float focus[3] = {x, y, 0}, view[3] = {0, 1, 0};
        EnvUpdate(m_env, water, elapsed, focus, view);
    }
    // The device commands sent since the last call.
    static std::string Flushed() {
        GrDeviceFlush(nullptr);
        return Sent();
    }

    static constexpr float kRect[4] = {-6144, -6144, 6144, 6144};
    Environment* m_env = nullptr;
};
