// Fuzz target: arbitrary bytes as a sound file, decoded by the one-shot task and played
// by the MP3 stream task, once plain and once looping, then written to disk and played
// through the sound file cache, on the mute device with the decode scheduler stepped by
// hand. Nothing may read outside the bytes or the buffers,
// trip an assertion, or keep a task running without end: damaged data ends its sound.
#include "Base/Os/Posix/Exe/ExeIo.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Startup.h"
#include "Engine/Sound/SndCacheLocal.h"
#include "Engine/Sound/SndLocal.h"
#include "Engine/Sound/SndThreadLocal.h"
#include "Engine/Sound/Sound.h"
#include "Fuzz/FuzzScratch.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

// Far more steps than any input below the size limit needs.
constexpr int MAX_STEPS = 200000;

void OneShot(const std::vector<uint8_t>& file) {
    HDecodeTask task = SndDecodeTaskCreate(0, file.data(), (uint32_t)file.size(), 0, nullptr);
    DeviceSound buffer = 0;
    uint32_t bytes = 0;
    SndWaveFormat format{};
    int steps = 0;
    while (!SndDecodeTaskPoll(&task, &buffer, &bytes, &format)) {
        if (++steps > MAX_STEPS)
            abort(); // a one-shot decode that never ends
        SndDecodeStepForTests();
    }
    if (buffer)
        SndGetDevice()->ReleaseSound(buffer);
    HandleCloseSafe(task);
}

void Stream(const std::vector<uint8_t>& file, uint32_t flags) {
    HDecodeTask task = SndDecodeTaskCreate(0, file.data(), (uint32_t)file.size(), flags | SND_FLAG_STREAMING, nullptr);
    SndDecodeStepForTests();
    DeviceSound buffer = 0;
    uint32_t bytes = 0;
    SndWaveFormat format{};
    SndDecodeTaskPoll(&task, &buffer, &bytes, &format);
    if (buffer) {
        SndInfo info;
        info.flags = flags | SND_FLAG_STREAMING;
        SndGetDevice()->Play(&info, &format, buffer);
        // Ten seconds of play, refilled at the stream interval.
        for (int i = 0; i < 60; ++i) {
            MuteDevAdvance(SND_INTERVAL_STREAM);
            SndDecodeStepForTests();
        }
        SndGetDevice()->ReleaseSound(buffer);
    }
    HandleCloseSafe(task);
    SndDecodeStepForTests();
}

FuzzScratch s_scratch;

// The bytes as a file played through the cache: read, told apart by content, decoded
// whole or streamed, while frames go by; every sound ends or plays, none waits for ever.
void ThroughTheCache(const std::vector<uint8_t>& file) {
    if (!s_scratch.Write(file.data(), file.size()))
        abort();
    HSound plain = SndPlay(s_scratch.path, 1);
    HSound loop = SndPlay(s_scratch.path, SND_FLAG_LOOPING);
    for (int frame = 0; frame < 2000; ++frame) {
        for (int i = 0; i < MAX_STEPS && SndDecodeStepForTests() == SND_INTERVAL_ONE_SHOT; ++i) {
        }
        SndUpdate();
        if (!SndCachePendingCount())
            break;
        ExeSleep(1); // the disk read completes on the I/O threads
    }
    if (SndCachePendingCount())
        abort(); // a sound that waits for ever
    for (int frame = 0; frame < 20; ++frame) {
        SndDecodeStepForTests();
        SndUpdate();
    }
    HandleClose(plain);
    HandleClose(loop);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    StartupRun(g_startupBase, g_startupBaseCount);
    if (!s_scratch.Make("SndDecodeTask", "Sound.mp3"))
        abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 65536)
        return 0;
    // An exact-size copy, so a read past the file's end is seen.
    std::vector<uint8_t> file(data, data + size);
    if (file.empty())
        return 0;
    SndResetForTests();
    SndDecodeSetManualForTests(true);
    SndUseQuietDeviceForTests(true);
    SndSetDeviceChoice(SND_OUTPUT_MUTE);
    SndInit(1);
    OneShot(file);
    Stream(file, 0);
    Stream(file, SND_FLAG_LOOPING);
    ThroughTheCache(file);
    SndResetForTests();
    SndDecodeSetManualForTests(false);
    return 0;
}
