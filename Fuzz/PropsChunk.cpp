// Fuzz target: arbitrary bytes as a Props chunk with a fuzzed name block: bloated as a
// Stripped body, the result imported with and without its path data, and the bytes
// imported as a Bloated body. Input: a byte n (names, at most 7), then n names each as a
// length byte and that many 16-bit characters (kept to plain letters, so every model
// lookup is a file that is not there), then the chunk (an exactly sized copy, so a read
// beyond it is caught). Every input must end in props or a logged refusal: no read
// outside the input, no assertion, no leak; what a bloat writes must import, with one
// collision point per outline vertex (no model gives any) only when path data is kept.
#include "Base/Rtl/Startup.h"
#include "Engine/Map/Props/PropsLocal.h"
#include "Engine/Map/Services/MapServices.h"
#include "Fuzz/FuzzCheck.h"
#include "Fuzz/FuzzNameBlock.h"

#include <cstdint>
#include <string>
#include <vector>

namespace {

const float kRect[4] = {-24576, -24576, 24576, 24576};

uint32_t OutlineVertices(const Props* props) {
    uint32_t count = 0;
    for (const IProps::Prop* prop : props->propArray)
        count += prop ? prop->outlineCount : 0;
    return count;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    StartupRun(g_startupBase, g_startupBaseCount);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1u << 20))
        return 0;
    const uint8_t* p = data;
    const uint8_t* end = data + size;
    std::vector<std::u16string> list;
    FuzzReadNameBlock(p, end, 7, &list);
    std::u16string names;
    for (std::u16string name : list) {
        for (char16_t& c : name)
            c = (char16_t)(u'a' + c % 26);
        names += u"pc-" + name;
        names.push_back(0);
    }
    names.push_back(0);
    const std::vector<uint8_t> chunk(p, end);
    if (chunk.empty())
        return 0;

    TArray<uint8_t> bloated;
    MsProgress progress;
    MsProgressInit(&progress, nullptr, nullptr);
    if (PropsBloatData((uint32_t)chunk.size(), chunk.data(), names.c_str(), &progress, &bloated)) {
        const std::vector<uint8_t> copy(bloated.Data(), bloated.Data() + bloated.Count());
        Props* ordinary = PropsCreateFromData(kRect, (uint32_t)copy.size(), copy.data(), names.c_str(), 0);
        FuzzCheck(ordinary && !ordinary->collisionPoints.Count() && !ordinary->portalPoints.Count());
        Props* kept = PropsCreateFromData(kRect, (uint32_t)copy.size(), copy.data(), names.c_str(), 1);
        FuzzCheck(kept && kept->collisionPoints.Count() == OutlineVertices(kept));
        FuzzCheck(PropsGetCount(kept) == PropsGetCount(ordinary));
        PropsDestroy(ordinary);
        PropsDestroy(kept);
    } else {
        FuzzCheck(bloated.Count() == 0);
    }
    FuzzCheck(progress.m_tasks.Count() == 1);
    for (unsigned keep = 0; keep < 2; ++keep)
        if (Props* props = PropsCreateFromData(kRect, (uint32_t)chunk.size(), chunk.data(), names.c_str(), keep))
            PropsDestroy(props);
    return 0;
}
