// Fuzz target: arbitrary bytes as a run of Bloated prop records, each read and made into
// a prop of one set of props, which is then gathered from a camera the first bytes pick
// and destroyed. Every input must end in whole props or in a refused record: no read
// outside the input (an exactly sized copy), no assertion, every prop in both lists at
// most once.
#include "Base/Rtl/Startup.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/Props/PropsLocal.h"
#include "Fuzz/FuzzCheck.h"

#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    StartupRun(g_startupBase, g_startupBaseCount);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20))
        return 0;
    const std::vector<uint8_t> bytes(data, data + size);
    const float rect[4] = {-24576, -24576, 24576, 24576};
    Props* props = PropsCreate(rect);
    float camera[3] = {0, 0, -500};
    if (bytes.size() >= 8) {
        memcpy(&camera[0], bytes.data(), 4);
        memcpy(&camera[1], bytes.data() + 4, 4);
    }
    size_t at = bytes.size() >= 8 ? 8 : bytes.size();
    while (at < bytes.size() && PropsGetCount(props) < 4096) {
        PropRecord record;
        uint32_t used = 0;
        if (!PropsReadRecord(bytes.data() + at, (uint32_t)(bytes.size() - at), &record, &used))
            break;
        FuzzCheck(used >= PROP_RECORD_BYTES && used <= bytes.size() - at);
        FuzzCheck(used == PROP_RECORD_BYTES + record.outlineCount * PROP_OUTLINE_VERTEX_BYTES);
        FuzzCheck(record.scale > 0 && record.scale < 10000);
        const char16_t* name = (record.nameIndex & 1) ? u"a.mdl" : u"b.mdl";
        PropsAddProp(props, PropsCreateProp(props, PropsGetCount(props), name, record));
        at += used;
    }
    const float focus[3] = {camera[0], camera[1] + 100, 0};
    PropsUpdateVisible(props, camera, focus, 30000);
    for (IProps::Prop* prop : props->propArray) {
        unsigned seen = 0, mirrored = 0;
        for (IProps::Prop* p : props->visibleList)
            seen += p == prop;
        for (IProps::Prop* p : props->reflectList)
            mirrored += p == prop;
        FuzzCheck(seen <= 1 && mirrored <= 1);
    }
    PropsDestroy(props);
    return 0;
}
