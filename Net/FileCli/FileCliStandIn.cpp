// FileCliStandIn: STAND-IN for the file-client API (see FileCli.h): the port, and the
// server side's calls handed to the table tests fill. Without an entry a received
// file is freed and refused, as an API that wants nothing would answer.
#include "Net/FileCli/FileCli.h"

#include "Base/Rtl/Mem.h"

#include <atomic>

namespace {
std::atomic<const FileCliHooks*> s_hooks{nullptr};
} // namespace

uint32_t FileCliGetPort() {
    return FILECLI_DEFAULT_PORT;
}

void FileCliSetHooks(const FileCliHooks* hooks) {
    s_hooks.store(hooks);
}

void FileCliServerReady(uint32_t programFileId, uint32_t depsFileId, uint32_t helloWord) {
    const FileCliHooks* hooks = s_hooks.load();
    if (hooks && hooks->serverReady)
        hooks->serverReady(programFileId, depsFileId, helloWord);
}

bool FileCliFileReceived(uint32_t fileId, uint32_t crc, uint32_t outputBytes, uint32_t compressedBytes, uint8_t* data) {
    const FileCliHooks* hooks = s_hooks.load();
    if (hooks && hooks->fileReceived)
        return hooks->fileReceived(fileId, crc, outputBytes, compressedBytes, data);
    MemDelete(data);
    return false;
}

void FileCliCancelAck(uint32_t fileId) {
    const FileCliHooks* hooks = s_hooks.load();
    if (hooks && hooks->cancelAck)
        hooks->cancelAck(fileId);
}
