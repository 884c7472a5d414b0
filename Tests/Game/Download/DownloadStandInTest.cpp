// The stand-in of the install-choice dialog: the splash answers as scripted.
#include "Game/Download/Download.h"

#include "Tests/Support/TestSupport.h"

namespace {

class DownloadStandInTest : public ::testing::Test {
protected:
    void SetUp() override { DownloadStandInReset(); }
    void TearDown() override { DownloadStandInReset(); }
};

TEST_F(DownloadStandInTest, SplashAnswersAsScripted) {
    EXPECT_EQ(DownloadRunSplash(u"C:\\Game", 0, 0), 1);
    DownloadStandInSetSplashAnswer(3);
    EXPECT_EQ(DownloadRunSplash(u"C:\\Game", 0, 0), 3);
    EXPECT_EQ(DownloadStandInGetState()->splashRuns, 2u);
}

} // namespace
