// GrRecordingEntry: the recording back-end entry (see the header).
#include "Tests/Fixtures/GrRecordingEntry.h"

#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrLocal.h"

#include <map>

namespace {

// Stands in for a graphics back end: it copies each command buffer, then answers it from scripted
// values or passes it on. One process-wide state joins the parts: the setters fill it,
// RecordingExecute reads it while walking a buffer, and the reading functions work on the copies.
// GrRecordingInstall resets that state, so scripts must be set after it. Uninstalling drops the
// copies, so they must be read before.
struct RecordingState {
    std::vector<GrRecordedBuffer> buffers;
    std::map<uint32_t, uint32_t> results;
    GrRecordingAdapter adapter;
    std::vector<GrRecordingMode> modes;
    uint32_t window = 0;
    std::function<void(uint32_t, const uint8_t*)> action;
    DdiEntryProc previous = nullptr;
    bool installed = false;
    bool passThrough = false;
};

RecordingState& State() {
    static RecordingState state;
    return state;
}

// A null result pointer in a record is skipped, so a query may ask for only some of the values.
void PutU32At(void* address, uint32_t value) {
    if (address)
        *(uint32_t*)address = value;
}

uint32_t AnswerAdapter(const uint8_t* record) {
    const GrRecordingAdapter& adapter = State().adapter;
    PutU32At(DdiGetPtr(record, DdiAdapterQuery::FLAGS_PTR), adapter.compatFlags);
    PutU32At(DdiGetPtr(record, DdiAdapterQuery::MEMORY_PTR), adapter.videoMemory);
    PutU32At(DdiGetPtr(record, DdiAdapterQuery::CAPS_PTR), adapter.caps);
    char16_t* name = (char16_t*)DdiGetPtr(record, DdiAdapterQuery::NAME_PTR);
    uint32_t capacity = DdiGetU32(record, DdiAdapterQuery::NAME_CHARS);
    // The capacity counts the ending zero: with 5, "Test adapter" is cut to "Test". Testing for 0
    // first keeps capacity - 1 from wrapping.
    if (name && capacity) {
        size_t n = adapter.name.size() < capacity - 1 ? adapter.name.size() : capacity - 1;
        for (size_t i = 0; i < n; ++i)
            name[i] = adapter.name[i];
        name[n] = 0;
    }
    return DDI_OK;
}

uint32_t AnswerMode(const uint8_t* record) {
    uint32_t index = DdiGetU32(record, DdiModeQuery::MODE);
    // Tested before any write, so an index past the list leaves the caller's values untouched.
    if (index >= State().modes.size())
        return DDI_OUT_OF_RANGE;
    const GrRecordingMode& mode = State().modes[index];
    PutU32At(DdiGetPtr(record, DdiModeQuery::WIDTH_PTR), mode.width);
    PutU32At(DdiGetPtr(record, DdiModeQuery::HEIGHT_PTR), mode.height);
    PutU32At(DdiGetPtr(record, DdiModeQuery::COLOR_BITS_PTR), mode.colorBits);
    PutU32At(DdiGetPtr(record, DdiModeQuery::REFRESH_PTR), mode.refreshRate);
    return DDI_OK;
}

uint32_t RecordingExecute(uint32_t contextIndex, uint32_t byteCount, const void* buffer) {
    RecordingState& state = State();
    const uint8_t* bytes = (const uint8_t*)buffer;
    state.buffers.push_back({contextIndex, std::vector<uint8_t>(bytes, bytes + byteCount)});
    // The copy is already taken, so passed-on buffers are recorded too. Without a previous entry
    // the scripts answer even in this mode.
    if (state.passThrough && state.previous)
        return state.previous(contextIndex, byteCount, buffer);
    uint32_t result = DDI_OK;
    uint32_t at = 0;
    while (byteCount - at >= DDI_HEADER) {
        const uint8_t* record = bytes + at;
        const uint32_t type = DdiGetU32(record, 4);
        uint32_t consumed = DdiGetU32(record, 0);
        // Taking the whole batch as one step means that results and actions see the batch once and
        // not its items.
        if (type == DDI_CMD_DRAW_BATCH && consumed >= DdiDrawBatch::SIZE)
            consumed = DdiGetU32(record, DdiDrawBatch::LENGTH);
        auto scripted = state.results.find(type);
        // Set anew for each record, so the call returns the result of the last record walked. A
        // scripted result other than DDI_OK also keeps the query answers below from being written.
        result = scripted != state.results.end() ? scripted->second : DDI_OK;
        if (result == DDI_OK && type == DDI_CMD_ADAPTER_QUERY)
            result = AnswerAdapter(record);
        if (result == DDI_OK && type == DDI_CMD_MODE_QUERY)
            result = AnswerMode(record);
        if (result == DDI_OK && type == DDI_CMD_WINDOW_HANDLE)
            PutU32At(DdiGetPtr(record, DdiWindowHandle::RESULT_PTR), state.window);
        if (state.action)
            state.action(contextIndex, record);
        // Mapped only after the answers: a query scripted as lost returns DDI_OK but writes no
        // values.
        if (result == DDI_DEVICE_LOST || result == DDI_NEEDS_RESTORE)
            result = DDI_OK;
        // Stopping at the last record keeps `at` below byteCount, so the unsigned subtraction in
        // the loop test cannot wrap.
        if (consumed < DDI_HEADER || byteCount - at <= consumed)
            break;
        at += consumed;
    }
    return result;
}

} // namespace

void GrRecordingInstall() {
    RecordingState& state = State();
    DdiEntryProc previous = GrDdiSetEntry(DDI_INTERFACE_DX9, RecordingExecute);
    // A repeated install would get RecordingExecute itself back as the previous entry; keeping it
    // would make pass-through call itself without end.
    if (!state.installed)
        state.previous = previous;
    state.installed = true;
    state.buffers.clear();
    state.results.clear();
    state.adapter = GrRecordingAdapter{};
    state.modes.clear();
    state.window = 0;
    state.action = nullptr;
    state.passThrough = false;
}

void GrRecordingUninstall() {
    RecordingState& state = State();
    if (!state.installed)
        return;
    GrDdiSetEntry(DDI_INTERFACE_DX9, state.previous);
    state.installed = false;
    state.previous = nullptr;
    // Scripted results, adapter, modes and window stay until the next install resets them.
    state.buffers.clear();
    state.action = nullptr;
    state.passThrough = false;
}

// This refers to the live list: a later buffer or a clear can invalidate references to its
// elements.
const std::vector<GrRecordedBuffer>& GrRecordingBuffers() {
    return State().buffers;
}

void GrRecordingClearBuffers() {
    State().buffers.clear();
}

std::vector<uint32_t> GrRecordingTypes() {
    std::vector<uint32_t> types;
    for (const GrRecordedBuffer& buffer : State().buffers) {
        size_t at = 0;
        while (buffer.bytes.size() - at >= DDI_HEADER) {
            const uint8_t* record = buffer.bytes.data() + at;
            uint32_t size = DdiGetU32(record, 0);
            types.push_back(DdiGetU32(record, 4));
            // A size below the header, such as 0, could hold the walk in place; the type is still
            // listed.
            if (size < DDI_HEADER)
                break;
            at += size; // items of a batch follow its header
        }
    }
    return types;
}

void GrRecordingSetResult(uint32_t type, uint32_t result) {
    State().results[type] = result;
}

void GrRecordingSetAdapter(const GrRecordingAdapter& adapter) {
    State().adapter = adapter;
}

void GrRecordingSetModes(const std::vector<GrRecordingMode>& modes) {
    State().modes = modes;
}

void GrRecordingSetWindow(uint32_t window) {
    State().window = window;
}

void GrRecordingSetAction(std::function<void(uint32_t context, const uint8_t* record)> action) {
    State().action = std::move(action);
}

void GrRecordingSetPassThrough(bool on) {
    State().passThrough = on;
}
