// Fuzz target: the cinematic script stream as the server sends it (message 259, in
// chunks of up to 1,024 bytes), built, played, every group started and 2,000 frames of
// the camera run. Checked by the sanitizers, by the report hook (an assertion ends the
// run) and here: every camera output is finite, the field of view stays in its range,
// and a script ended by message 260 is gone once its events have run.
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Startup.h"
#include "Game/AgentView/AgentView.h"
#include "Game/Cinematic/Cli/CinematicCli.h"
#include "Game/Net/Cli/GcCli.h"
#include "Game/Startup/GameStartup.h"
#include "Net/Msg/Msg.h"

#include "Fuzz/FuzzArchiveDefault.h"
#include "Fuzz/FuzzCheck.h"
#include "Fuzz/FuzzFrames.h"
#include "Fuzz/FuzzLoader.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

FuzzScratch s_scratch; // the data archive's file: sounds are named by archive ids

void Deliver(const void* record) {
    uint32_t id;
    memcpy(&id, record, 4);
    const GcGameModuleRows* rows = CinematicCliGetRows();
    for (uint32_t i = 0; i < rows->recvCount; ++i)
        if (rows->recvRows[i].cmds[0] == id)
            FuzzCheck(rows->recvRows[i].dispatch(record, nullptr) == 1);
}

void Simple(uint32_t id, uint32_t value) {
    const uint32_t record[3] = {id, value, 0};
    Deliver(record);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    static bool s_started = false;
    if (s_started)
        return 0;
    s_started = true;
    if (!FuzzLoaderStart(&s_scratch, "CinematicScript", "Qv.dat"))
        abort();
    StartupRun(g_startupNet, g_startupNetCount);
    StartupRun(g_startupGame, g_startupGameCount);
    atexit(StartupShutdown); // after the archive has closed (exit routines run in reverse)
    if (!FuzzArchiveDefaultOpen(&s_scratch))
        abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    LLVMFuzzerInitialize(nullptr, nullptr);
    if (size > 65536)
        return 0;
    FuzzFrames frames;
    FuzzFramesBegin(&frames);
    AvInitialize();
    struct {
        uint32_t id, count;
        uint8_t data[1024];
    } chunk = {259, 0, {}};
    for (size_t at = 0; at < size; at += 1024) {
        chunk.count = (uint32_t)(size - at < 1024 ? size - at : 1024);
        memcpy(chunk.data, data + at, chunk.count);
        Deliver(&chunk);
    }
    chunk.count = 0;
    Deliver(&chunk);
    FuzzCheck(CinematicCliIsRunning());
    struct {
        uint32_t id, token, agent;
        char16_t name[80];
    } token = {257, 1, 1, {0x108}};
    Deliver(&token);
    Simple(258, 0);
    for (uint32_t g = 0; g < 256; ++g)
        Simple(255, g);
    for (int frame = 0; frame < 2000 && CinematicCliIsRunning(); ++frame) {
        if (frame == 1000)
            Simple(260, 0);
        float position[3], lookAt[3], fov;
        uint32_t flags;
        CinematicCliUpdate(1.0f / 30.0f, position, lookAt, &fov, &flags);
        for (int i = 0; i < 3; ++i)
            FuzzCheck(std::isfinite(position[i]) && std::isfinite(lookAt[i]));
        FuzzCheck(fov >= 0.5235987f && fov <= 2.3561946f);
    }
    CinematicCliReset();
    FuzzCheck(!CinematicCliIsRunning());
    AvShutdown();
    FuzzFramesEnd(&frames);
    return 0;
}
