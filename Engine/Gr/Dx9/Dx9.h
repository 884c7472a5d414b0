// Dx9: the Direct3D 9 back end's face to the graphics core.
//
// The core reaches the back end only through its entry (interface 1), which the
// graphics start-up table installs. Everything else of the back end is internal
// (Dx9Local.h).
#pragma once

#include <cstdint>

// Runs a buffer of command records for the context at contextIndex (a device's DDI
// id, 0 for the adapter and mode queries) and answers the last record's result, with
// "device lost" and "must restore" counted as done.
uint32_t Dx9DdiExecute(uint32_t contextIndex, uint32_t byteCount, const void* buffer);

// Start-up and exit steps (graphics start-up table): install and remove the entry;
// the exit step also drops every context still held.
void Dx9Startup();
void Dx9Shutdown();
