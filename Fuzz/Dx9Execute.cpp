// Fuzz target for the back end's record walk: arbitrary buffers go through the entry
// with handlers for every type that read their whole record (and a batch its whole
// length) but follow no address, command 12's callback table included. The
// sanitizers report any read past the buffer; the walk must end for every input.
//
// Input: byte 0 picks the context index (0 to 3) and the device state that the
// create handler gives a new context; the rest is the command buffer, copied into a
// block of its exact size.
#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Engine/Gr/Dx9/Dx9.h"
#include "Engine/Gr/Dx9/Dx9Local.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

uint8_t s_state;
char s_deviceStandIn;
volatile uint32_t s_sink;

uint32_t Touch(const uint8_t* bytes, uint32_t count) {
    uint32_t sum = 0;
    for (uint32_t i = 0; i < count; ++i)
        sum += bytes[i];
    s_sink = s_sink + sum;
    return sum;
}

uint32_t Handler(DxContext* context, const uint8_t* record) {
    const uint32_t type = DdiGetU32(record, 4);
    const uint32_t bytes = type == DDI_CMD_DRAW_BATCH ? DdiGetU32(record, DdiDrawBatch::LENGTH) : DdiGetU32(record, 0);
    const uint32_t sum = Touch(record, bytes);
    if (type == DDI_CMD_CREATE_CONTEXT && context) {
        context->device = (s_state & 0x10) ? (IDirect3DDevice9*)(void*)&s_deviceStandIn : nullptr;
        context->devLost = (s_state >> 5) & 1;
        context->needsRestore = (s_state >> 6) & 1;
        context->inScene = s_state >> 7;
    }
    return sum % 10;
}

void FreeHandler(DxContext*, uint32_t id) {
    s_sink = s_sink + id;
}

void NoCopy(DdiCallback*, const void*) {}

bool KeepGoing(const char*, const char*, unsigned) {
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1u << 20))
        return 0;
    ErrAssertHook previous = ErrSetAssertHook(KeepGoing);
    Dx9ClearHandlers();
    for (uint32_t type = 0; type < DDI_CMD_TYPES; ++type)
        Dx9SetCmdHandler(type, Handler);
    for (uint32_t kind = 0; kind < DDI_IDS; ++kind)
        Dx9SetFreeHandler(kind, FreeHandler);
    Dx9SetCallbackReader(NoCopy);
    s_state = data[0];
    std::vector<uint8_t> buffer(data + 1, data + size);
    uint8_t* exact = buffer.empty() ? nullptr : new uint8_t[buffer.size()];
    if (exact)
        memcpy(exact, buffer.data(), buffer.size());
    Dx9DdiExecute(s_state & 3, (uint32_t)buffer.size(), exact);
    delete[] exact;
    Dx9DropContexts();
    Dx9ClearHandlers();
    ErrSetAssertHook(previous);
    return 0;
}
