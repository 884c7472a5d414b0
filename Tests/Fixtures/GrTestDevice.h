// GrTestDevice: graphics devices for suites above the graphics core.
//
// The suites of the application core and the user interface need an adapter and a
// default device with chosen facts. These helpers put the recording entry in as
// interface 1 and script it, or create a real device over it and write its
// metrics the way the back end does (callback slot 7), so the code under test
// reads them through the ordinary device operations.
#pragma once

#include "Engine/Gr/Gr.h"

#include <cstdint>

// The adapter query answers with this capability word and memory (and no
// compatibility flags) when present, or fails with result 4.
void GrTestSetAdapter(bool present, uint32_t caps, uint32_t videoMemory);

struct GrTestMetric {
    unsigned metric;
    uint32_t value;
};
// A new default device over the recording entry in the given mode, with metrics
// written into that mode as the back end writes them.
HGrDevice GrTestCreateDevice(unsigned mode, const GrTestMetric* metrics, unsigned count);

// Closes the devices made here, takes the recording entry out and forgets the
// cached default interface.
void GrTestReset();
