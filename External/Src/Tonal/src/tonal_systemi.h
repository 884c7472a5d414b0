// tonal_systemi: the system object, as far as the plug-in factory needs it.
//
// Caller-first seam: the system object itself (creation, initialisation,
// outputs, channels) comes with a later step and grows this class; until then
// it holds only the list of DSP units that need periodic calls, which the
// factory fills when it creates a unit that carries a 'VstP' information record.
#pragma once

#include "External/Src/Tonal/src/tonal_linkedlist.h"

namespace Tonal {

class SystemI {
public:
    SystemI() { m_dspPluginList.initNode(); }

    // Nodes {next, prev, unit} of the units that need periodic calls.
    LinkedListNode m_dspPluginList;
};

} // namespace Tonal
