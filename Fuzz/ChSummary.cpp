// Fuzz target for a character's record from the login reply: its summary length
// word, its name and its summary bytes reach the summary parse (through the summary
// codec) and the character information panel. The record is exactly 132 bytes of its
// own, so the sanitizers see any read past it; no input may reach an assertion.
//
// Input: a flag byte (bit 0: the summary claims version 6, so that the panel meets
// valid summaries often), then the record's bytes (missing bytes are zero, extra bytes
// ignored).
#include "Base/Rtl/Mem.h"
#include "Engine/Frame/Frame.h"
#include "Fuzz/FuzzCheck.h"
#include "Fuzz/FuzzFrames.h"
#include "Game/Ui/Char/UiChar.h"

#include <cstdint>
#include <cstdlib>
#include <memory>

namespace {

constexpr size_t kFcsRecordBytes = 132;

bool s_fcsReady;
FuzzFrames s_fcsFrames;
const uint8_t* s_fcsRecord;

void FcsEndFrames() {
    if (s_fcsFrames.context)
        FuzzFramesEnd(&s_fcsFrames);
}

void FcsReady() {
    if (s_fcsReady)
        return;
    FuzzFramesStartup();
    atexit(FcsEndFrames);
    s_fcsReady = true;
}

// The panel asks for its character by name and gets the fuzzer's record.
void FcsRecordSource(const char16_t*, uint8_t out[kFcsRecordBytes]) {
    MemCopy(out, s_fcsRecord, kFcsRecordBytes);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FcsReady();
    if (size < 1) {
        FcsEndFrames();
        return 0;
    }
    if (!s_fcsFrames.context)
        FuzzFramesBegin(&s_fcsFrames);
    std::unique_ptr<uint8_t[]> record(new uint8_t[kFcsRecordBytes]);
    MemZero(record.get(), kFcsRecordBytes);
    MemCopy(record.get(), data + 1, size - 1 < kFcsRecordBytes ? size - 1 : kFcsRecordBytes);
    s_fcsRecord = record.get();

    if (data[0] & 1) {
        record[64] = 6;
        record[65] = 0;
    }

    const uint8_t* r = record.get();
    const uint32_t length = (uint32_t)r[4] | (uint32_t)r[5] << 8 | (uint32_t)r[6] << 16 | (uint32_t)r[7] << 24;
    UiChSummary summary;
    uint32_t error = 0;
    const bool parsed = UiChSummaryParse(&summary, length, r + 64, &error);
    FuzzCheck(parsed == (error == 0));
    TArray<uint8_t> packed;
    UiChSummaryPack(&summary, &packed);

    // The panel shows the record under the record's own name.
    char16_t name[UI_CH_NAME_CHARS + 1];
    for (unsigned i = 0; i < UI_CH_NAME_CHARS; ++i)
        name[i] = (char16_t)(r[24 + 2 * i] | r[25 + 2 * i] << 8);
    name[UI_CH_NAME_CHARS] = 0;
    UiChInfoSetRecordSource(FcsRecordSource);
    const char16_t* first = name;
    const uint32_t panel = FrameCreate(0, 0, 1, UiChInfoProc, (void*)first, nullptr);
    int32_t answer = 0;
    for (uint32_t msg = UI_CH_INFO_MSG_CHAPTER; msg <= UI_CH_INFO_MSG_IS_VALID; ++msg)
        FrameSendMessage(panel, msg, nullptr, &answer);
    // The panel finds the record under its own name: it is valid exactly when the
    // summary parses.
    int32_t valid = -1;
    FrameSendMessage(panel, UI_CH_INFO_MSG_IS_VALID, nullptr, &valid);
    FuzzCheck(valid == (parsed ? 1 : 0));
    FrameSendMessage(panel, UI_CH_INFO_MSG_SHOW, name, nullptr);
    FrameCalcSize(panel);
    FrameDestroy(panel);
    UiChInfoSetRecordSource(nullptr);
    s_fcsRecord = nullptr;
    return 0;
}
