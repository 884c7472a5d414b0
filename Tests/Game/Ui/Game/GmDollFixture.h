// GmDollFixture: a frame system in the game's interactive context (where the dolls'
// lights and composites are made) with a data archive of its own, for the character
// doll's and the agent doll's tests.
#pragma once

#include "Game/Ui/Game/GmApi.h"
#include "Tests/Engine/Frame/FrTestFixture.h"

#include <gtest/gtest.h>

#include <memory>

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
