// GrRecordingEntry: a back-end entry for tests of the graphics core.
//
// Installed as interface 1, it keeps a copy of every buffer it is handed with its
// context index, walks the records as a back end does (draw batches by their length
// word) and answers the result scripted for each record type (0 unless scripted;
// 2 and 3 count as 0, as the real entry maps them). It answers the adapter query
// (26), the mode query (27) and the window-handle command (8) from scripted values,
// and can run an action for every record, from inside the call, so a test can
// append to a device's queues the way the back end's callbacks do.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct GrRecordedBuffer {
    uint32_t context;
    std::vector<uint8_t> bytes;
};

struct GrRecordingAdapter {
    uint32_t compatFlags = 0;
    uint32_t videoMemory = 0;
    uint32_t caps = 0; // the capability word
    std::u16string name;
};

struct GrRecordingMode {
    uint32_t width, height, colorBits, refreshRate;
};

// Installs the entry as interface 1 and forgets earlier buffers and scripts; the
// previous entry comes back with GrRecordingUninstall.
void GrRecordingInstall();
void GrRecordingUninstall();

const std::vector<GrRecordedBuffer>& GrRecordingBuffers();
void GrRecordingClearBuffers();
// The types of the records of every buffer since the last clear, in order (items of
// a batch included).
std::vector<uint32_t> GrRecordingTypes();

void GrRecordingSetResult(uint32_t type, uint32_t result);
void GrRecordingSetAdapter(const GrRecordingAdapter& adapter);
void GrRecordingSetModes(const std::vector<GrRecordingMode>& modes); // beyond the list: result 6
void GrRecordingSetWindow(uint32_t window);
void GrRecordingSetAction(std::function<void(uint32_t context, const uint8_t* record)> action);
// On: every buffer is kept and then handed to the entry that was in place before the
// install (a real back end, which draws it and answers; scripts and actions are not
// run). A test reads the commands of the frames the back end draws.
void GrRecordingSetPassThrough(bool on);
