// Dx9Local: the back end's internals shared by its own files (and its tests).
//
// The dispatcher owns the context table, the thread binding and the copy of the
// core's callback table. Every record type that does real work goes to a handler in
// a table that the back end's modules fill at start-up; an empty slot answers 9, as
// for a type without a handler. Handlers see only records whose size covers the
// fields their type carries: the walker checks that before dispatching.
#pragma once

#include "Engine/Gr/GrDdi.h"

#include <cstdint>

class IDirect3DDevice9;

constexpr unsigned DX_LIGHT_SLOTS = 32;
// Context indexes the entry accepts (device ids stay far below).
constexpr uint32_t DX_MAX_CONTEXTS = 0x10000;

// One light slot as the draw code reads it.
struct DxLight {
    uint32_t kind;
    float position[3];  // position (omni) or direction (directional)
    float color[4];     // red, green, blue, 0
    float secondary[4]; // red, green, blue, 0
    float invFar;       // 32 / far distance
    float range;        // far distance, at most 1e19
};

// The back-end device context. The dispatcher reads and writes only the fields
// below; the device and presentation code owns the rest.
struct DxContext {
    uint32_t ddiIndex = 0;               // index in the context table = the core device id
    IDirect3DDevice9* device = nullptr;  // null until the first successful device creation
    uint32_t devLost = 0;                // 1 while the device is lost
    uint32_t needsRestore = 0;           // 1 after a driver-internal error, until the next present
    uint32_t inScene = 0;                // 1 between BeginScene and EndScene
    DxLight lights[DX_LIGHT_SLOTS] = {}; // command 29
};

// A command handler: the context (null for queries without one) and the record,
// whose size the walker has checked. Answers a result code of the command stream.
typedef uint32_t (*DxCmdHandler)(DxContext* context, const uint8_t* record);
// A free handler (command 28 kinds 4, 6, 7 and 10; command 34 while the device is
// lost uses kind 10's).
typedef void (*DxFreeHandler)(DxContext* context, uint32_t id);
// Reads the core's callback table from the address command 12 carries.
typedef void (*DxCallbackReader)(DdiCallback* table, const void* address);

// Installs the handler of a record type (0 .. DDI_CMD_TYPES - 1): the plain command
// types, 5 (destroy, run before the context is freed), 12 (create, run after the
// context is made), 21 (the whole draw batch), 26, 27, 32, 33 and 34 (the update).
// Types the dispatcher answers itself (22 to 25, 28, 29) take no handler. Returns the
// previous handler.
DxCmdHandler Dx9SetCmdHandler(uint32_t type, DxCmdHandler handler);
// Installs the free handler of a DDI kind (4, 6, 7 or 10).
DxFreeHandler Dx9SetFreeHandler(uint32_t kind, DxFreeHandler handler);
// Replaces the reader of command 12's callback table (tests that must not follow
// addresses); null restores the plain copy.
void Dx9SetCallbackReader(DxCallbackReader reader);
// Empties every handler slot and restores the plain callback reader.
void Dx9ClearHandlers();

// Executes one record (the bytes from record to the buffer's end are byteCount)
// and stores how many bytes it used. A malformed record (a size below its header
// or its fields, or beyond the bytes left) answers 9 with a report and consumes
// everything left, so the walk ends there.
uint32_t Dx9DdiDispatch(uint32_t contextIndex, DxContext* context, const uint8_t* record, uint32_t byteCount,
                        uint32_t* consumed);

// Inspection (tests and the back end's own modules).
DxContext* Dx9GetContext(uint32_t contextIndex);
uint32_t Dx9GetContextTableSize();
uint32_t Dx9GetBoundThread();
const DdiCallback* Dx9GetCallbacks();
// Frees every context (running no handler) and releases the thread binding.
void Dx9DropContexts();
