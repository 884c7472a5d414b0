// Ids across a shutdown and start-up of the graphics: once every device has closed, the
// objects made next get the ids a fresh start would give them, whatever order the
// earlier objects went in, and no view outlives the devices.
#include "Engine/Gr/GrLocal.h"
#include "Tests/Fixtures/GrRecordingEntry.h"
#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>

#include <array>

namespace GrIdRestartTestLocal {

class GrIdRestartTest : public ::testing::Test {
protected:
    void SetUp() override {
        GrHooksReset();
        GrIdResetTable();
        GrRecordingInstall();
    }
    void TearDown() override {
        GrRecordingUninstall();
        GrIdResetTable();
    }
};

TEST_F(GrIdRestartTest, ObjectsMadeAfterEveryDeviceClosedGetTheIdsOfAFreshStart) {
    // first device, second device, view
    std::array<uint32_t, 3> ids[2] = {};
    for (int cycle = 0; cycle < 2; ++cycle) {
        HGrDevice first = GrDeviceCreate(DDI_INTERFACE_DX9, 0, nullptr);
        HGrDevice second = GrDeviceCreate(DDI_INTERFACE_DX9, 0, nullptr);
        ASSERT_TRUE(first && second);
        GrDeviceMakeDefault(second);
        GrViewSnapshot* view = GrViewGetCurrent();
        ids[cycle] = {GrDeviceDeref(first)->m_id, GrDeviceDeref(second)->m_id, view->m_id};
        // Closed first to last: a freed id is the next one handed out, so without the
        // restart the second start would see them the other way round.
        HandleClose(first);
        HandleClose(second);
        EXPECT_FALSE(GrIdMgrIsValid(DDI_KIND_VIEW, ids[cycle][2])) << "the last device's close ends the view";
    }
    EXPECT_EQ(ids[0], ids[1]);
    EXPECT_NE(ids[0][0], ids[0][1]);
}

} // namespace GrIdRestartTestLocal
