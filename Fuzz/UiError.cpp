// Fuzz target: the error texts and their hosts, driven by a reply record from the
// servers. The input picks a request kind (every kind the texts know and unknown ones), a
// reconnect address that the mission client holds (or none), and the record's bytes,
// given exactly as large as the kind's layout so a read past it is caught (ASan).
//
// Checked: every text is a valid coded string, so the decoder may trust it; the hosts
// are made for the code shown and go again; no assertion fires (the report hook ends
// the run).
#include "Base/Rtl/Crc.h"
#include "Base/Rtl/Endian.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Startup.h"
#include "Base/Rtl/Time.h"
#include "Engine/Text/Text.h"
#include "Game/Mission/Cli/MissionCliLocal.h"
#include "Game/Startup/GameStartup.h"
#include "Game/Ui/UiError.h"

#include "Fuzz/FuzzArchiveDefault.h"
#include "Fuzz/FuzzFrames.h"
#include "Fuzz/FuzzLoader.h"
#include "Fuzz/FuzzReader.h"
#include "Fuzz/FuzzSession.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

FuzzScratch s_errorScratch;

const uint32_t s_kinds[] = {13, 14, 16, 18, 20, 22, 29, 30, 31, 33, 35, 37, 54, 55, 56, 59, 60, 190, 191, 203};

void CheckCoded(const char16_t* text) {
    FuzzSession::Check(text != nullptr);
    FuzzSession::Check(TextValidateCoded(text, TextCodedLen(text) + 1));
}

// A reconnect record with the input's address, as the mission client writes it.
void PutReconnect(const uint8_t address[24]) {
    uint8_t image[73] = {};
    image[0] = 1;
    StoreLe32(image + 1, RtlGetBuildId());
    memcpy(image + 17, address, 24);
    StoreLe32(image + 65, TimeGetMinutes());
    StoreLe32(image + 69, CrcCompute(0, image, 69));
    uint32_t error = 0;
    HFile file = FileOpenId(11, FILE_OPEN_WRITE, &error);
    FuzzSession::Check(file != nullptr);
    FileWrite(file, image, sizeof(image));
    HandleClose(file);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    static bool s_started = false;
    if (s_started)
        return 0;
    s_started = true;
    if (!FuzzLoaderStart(&s_errorScratch, "UiError", "Qv.dat"))
        abort();
    FuzzFramesStartup();
    StartupRun(g_startupNet, g_startupNetCount);
    StartupRun(g_startupGame, g_startupGameCount);
    atexit(StartupShutdown);
    if (!FuzzArchiveDefaultOpen(&s_errorScratch))
        abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    LLVMFuzzerInitialize(nullptr, nullptr);
    if (size > 4096)
        return 0;
    FuzzReader in{data, size};
    const uint32_t pick = in.U8();
    const uint32_t kind = pick < sizeof(s_kinds) / sizeof(s_kinds[0]) ? s_kinds[pick] : in.U32();
    const bool reconnect = in.U8() & 1;
    uint8_t address[24];
    in.Bytes(address, sizeof(address));
    const uint32_t extra[3] = {in.U32(), in.U32(), in.U32()}; // duration, reason, territory
    const UiErrorReplyLayout* layout = UiErrorGetReplyLayout(kind);
    std::vector<uint8_t> record(layout->bytes);
    in.Bytes(record.data(), record.size());

    FuzzFrames frames;
    FuzzFramesBegin(&frames);
    MissionCliContextDestroy(PropContextGetSlot(PROP_SLOT_MISSION));
    PropContextSetSlot(PROP_SLOT_MISSION, MissionCliContextCreate());
    if (reconnect)
        PutReconnect(address);

    uint32_t shown = 0;
    CheckCoded(UiErrorGetText(kind, record.data(), &shown));
    const uint32_t code =
        record.size() >= 4 ? (uint32_t)(record[0] | record[1] << 8 | record[2] << 16 | (uint32_t)record[3] << 24) : 0;
    CheckCoded(UiErrorGetCodeText(code));
    CheckCoded(UiErrorGetDurationText(extra[0], extra[1]));
    CheckCoded(UiErrorGetTerritoryText((int32_t)extra[2], address, nullptr));
    CheckCoded(UiErrorGetStoreText(record.data(), &shown));
    CheckCoded(UiErrorAppendAddress(code, address, TextMakeCoded(1272)));

    const uint32_t host = UiErrorTextFrameCreate(0, 1, kind, record.data());
    FuzzSession::Check(FrameGetChild(0, 1) == host);
    FrameDestroy(host);
    char16_t literal[24];
    for (unsigned i = 0; i < 23; ++i)
        literal[i] = (char16_t)(address[i] | 1); // controls included
    literal[23] = 0;
    FrameDestroy(UiErrorLiteralFrameCreate(0, 2, code, literal));

    TextRecycleBuffers();
    MissionCliContextDestroy(PropContextGetSlot(PROP_SLOT_MISSION));
    PropContextSetSlot(PROP_SLOT_MISSION, nullptr);
    FuzzFramesEnd(&frames);
    return 0;
}
