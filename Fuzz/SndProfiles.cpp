// Fuzz target: arbitrary bytes as the sound category init file and as the reverb init
// file. The bytes are written to a file and read through SndCategoryLoad and the reverb
// load, as the program reads the files at start, and environment sounds in and out of
// the reverb table are blended; then sound starts on the quiet test device, sounds of every category the file named
// and of the default category are played and the frame runs. Nothing may read outside
// the file's text or trip an assertion, whatever the numbers and names hold.
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Startup.h"
#include "Engine/Sound/SndLocal.h"
#include "Engine/Sound/SndReverbLocal.h"
#include "Engine/Sound/Sound.h"
#include "Fuzz/FuzzScratch.h"

#include <cstdint>
#include <cstdlib>
#include <unistd.h>

namespace {

FuzzScratch s_scratch;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    StartupRun(g_startupBase, g_startupBaseCount);
    if (!s_scratch.Make("SndProfiles", "Category.ini"))
        abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 16384)
        return 0;
    if (!s_scratch.Write(data, size))
        abort();

    SndResetForTests();
    SndCategoryLoad(s_scratch.path);
    // The same bytes as the reverb init file, blended from sounds in and out of its table.
    SndReverbLoadProfile(s_scratch.path);
    const SndEnvironmentSound environments[] = {{0, 0}, {1, -602}, {-1, 0}, {1000, 0}, {2, -10000}};
    for (const SndEnvironmentSound& e : environments)
        SndReverbAddSound(&e);
    SndReverbUpdate();
    SndUseQuietDeviceForTests(true);
    SndSetDeviceChoice(SND_OUTPUT_MUTE);
    SndInit(1);
    const uint32_t ids[] = {SND_CATEGORY_DEFAULT, SND_CATEGORY_MUSIC, SndCategoryId("a"), SndCategoryId("dev")};
    for (uint32_t id : ids) {
        SndCategory* category = SndCategoryFind(id);
        category->AddPlaying();
        category->RemovePlaying();
    }
    const float at[3] = {10.0f, 0.0f, 0.0f};
    HSound sounds[3] = {SndPlay(u"a.mp3", 1), SndPlay3d(u"b.mp3", SND_FLAG_LOOPING, at, 0.0f), SndPlay(u"c.mp3", 4)};
    for (int frame = 0; frame < 3; ++frame) {
        SndCategoryRecount((float)frame / 2.0f);
        SndUpdate();
    }
    for (HSound sound : sounds)
        HandleCloseSafe(sound);
    for (const SndEnvironmentSound& e : environments)
        SndReverbRemoveSound(&e);
    SndResetForTests();
    unlink(s_scratch.posix.c_str());
    return 0;
}
