// Fuzz target: the file-server messages as a current server's connection receives
// them.
//
// Input: byte 0 holds the number of split positions (bits 0-3), whether the API
// takes the files it is handed (bit 4), whether requests are active (bit 5) and the
// window mode (bit 6); then each position as 16 bits little-endian, then the stream,
// handed over in the blocks the positions cut. Bytes a notification leaves
// unconsumed come again in front of the next block, as the socket layer keeps them.
// Checked by the sanitizers: no message reads outside its bytes, reassembly stays in
// its buffer, every file handed on is freed, and a dropped connection stays dropped.
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Startup.h"
#include "Fuzz/FuzzCheck.h"
#include "Fuzz/FuzzChunks.h"
#include "Net/FileCli/FileCli.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace FcSrvFuzz {

constexpr uint32_t HOST = 0x7F000002;
bool s_accept;

bool OnFile(uint32_t, uint32_t, uint32_t output, uint32_t compressed, uint8_t* data) {
    FuzzCheck(data && compressed && output);
    volatile uint8_t last = data[compressed - 1]; // the whole buffer is there
    (void)last;
    MemDelete(data);
    return s_accept;
}

void OnSend(uint32_t, const uint8_t*, uint32_t) {}

} // namespace FcSrvFuzz

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    StartupRun(g_startupBase, g_startupBaseCount);
    static const FileCliHooks hooks = {nullptr, FcSrvFuzz::OnFile, nullptr};
    FileCliSetHooks(&hooks);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace FcSrvFuzz;
    if (!size || size > 200000)
        return 0;
    s_accept = (data[0] & 0x10) != 0;
    const FuzzChunks chunks = FuzzSplitInput(data, size, data[0] & 15);

    FcSrvTestAttach(HOST, 0, 100, OnSend);
    // A hello makes the server current.
    const uint8_t hello[32] = {0xF1, 2, 32, 0, 7, 0, 0, 0, 1, 0x20, 0, 0, 1, 0x30, 0, 0};
    bool keep = false;
    FcSrvTestReceive(HOST, hello, sizeof(hello), &keep);
    FuzzCheck(keep);
    FcSrvSetRequestsActive((data[0] & 0x20) != 0);
    FcSrvSetMode((data[0] & 0x40) ? 1 : 0);

    std::vector<uint8_t> pending;
    for (size_t k = 0; k + 1 < chunks.cuts.size() && keep; ++k) {
        pending.insert(pending.end(), chunks.payload.begin() + (ptrdiff_t)chunks.cuts[k],
                       chunks.payload.begin() + (ptrdiff_t)chunks.cuts[k + 1]);
        if (pending.empty())
            continue;
        const uint32_t used = FcSrvTestReceive(HOST, pending.data(), (uint32_t)pending.size(), &keep);
        FuzzCheck(used <= pending.size());
        pending.erase(pending.begin(), pending.begin() + used);
    }
    if (!keep) {
        FcSrvTestState state;
        FcSrvGetTestState(&state);
        FuzzCheck(!state.hasCurrent && !state.transferFileId);
    }
    FcSrvSetRequestsActive(false);
    FcSrvSetMode(0);
    FcSrvTestReset();
    return 0;
}
