// EventRecordWriter: records in the event layer's record format, for streams that
// tests and fuzz targets hand to EventPostStream: the id byte, a 16-bit length for
// the ids whose payload size varies, then the payload.
#pragma once

#include "Engine/Event/EvtRec.h"

#include <cstdint>
#include <vector>

inline void EventRecordAppend(std::vector<uint8_t>* out, unsigned id, const void* data, uint32_t bytes) {
    out->push_back((uint8_t)id);
    if (g_evtRecSize[id] == EVT_REC_VARIABLE) {
        out->push_back((uint8_t)bytes);
        out->push_back((uint8_t)(bytes >> 8));
    }
    out->insert(out->end(), (const uint8_t*)data, (const uint8_t*)data + bytes);
}
