// The OpenAL binding: the system's library by its Windows name, refused
// libraries, and the table's entry points reaching the right functions.
#include "External/Src/Tonal/posix/src/tonal_openal.h"
#include "External/Src/Tonal/src/tonal_os.h"
#include "Tests/External/Src/Tonal/TonalTestSupport.h"

#include <string.h>

namespace TonalOpenALTestLocal {

namespace {

using namespace Tonal;

class TonalOpenAL : public TonalTest {
protected:
    void TearDown() override {
        unloadOpenAL();
        osSetOpenALLibrary(nullptr);
        TonalTest::TearDown();
    }
    static bool allZero(const OpenALTable& t) {
        static const OpenALTable zero = {};
        return memcmp(&t, &zero, sizeof(t)) == 0;
    }
};

TEST_F(TonalOpenAL, TheSystemLibraryBindsEveryEntryPointUnderItsWindowsName) {
    OpenALTable t;
    ASSERT_TRUE(bindOpenAL(nullptr, &t));
    EXPECT_TRUE(openALLoaded());
    void* slots[TONAL_OPENAL_ENTRY_POINTS];
    memcpy(slots, &t, sizeof(slots));
    for (int i = 0; i < TONAL_OPENAL_ENTRY_POINTS; ++i)
        EXPECT_NE(nullptr, slots[i]) << g_openALNames[i];
    EXPECT_EQ(0, strcmp("alEnable", g_openALNames[0]));
    EXPECT_EQ(0, strcmp("alSpeedOfSound", g_openALNames[TONAL_OPENAL_ENTRY_POINTS - 1]));
    // Entries reach the functions of their names: an extension the library
    // always has, and one it never has.
    EXPECT_TRUE(t.alcIsExtensionPresent(nullptr, "ALC_ENUMERATION_EXT"));
    EXPECT_FALSE(t.alcIsExtensionPresent(nullptr, "ALC_TONAL_NO_SUCH_EXT"));
    EXPECT_EQ(0, t.alcGetError(nullptr));
    unloadOpenAL();
    EXPECT_FALSE(openALLoaded());
}

TEST_F(TonalOpenAL, NoTableOrNoLibraryIsRefused) {
    EXPECT_FALSE(bindOpenAL(nullptr, nullptr));
    OpenALTable t;
    memset((void*)&t, 0xAB, sizeof(t));
    EXPECT_FALSE(bindOpenAL("libtonal-no-such-library.so.1", &t));
    EXPECT_FALSE(openALLoaded());
    osSetOpenALLibrary("libtonal-no-such-library.so.1");
    EXPECT_FALSE(bindOpenAL(nullptr, &t));
}

// A library without the entry points is refused, with nothing left in the
// table, and stays loaded until the unload.
TEST_F(TonalOpenAL, ALibraryLackingANameIsRefusedAndStaysLoaded) {
    OpenALTable t;
    memset((void*)&t, 0xAB, sizeof(t));
    EXPECT_FALSE(bindOpenAL("libm.so.6", &t));
    EXPECT_TRUE(allZero(t));
    EXPECT_TRUE(openALLoaded());
    unloadOpenAL();
    EXPECT_FALSE(openALLoaded());
}

} // namespace

} // namespace TonalOpenALTestLocal
