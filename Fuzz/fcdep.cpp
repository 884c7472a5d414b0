// Fuzz target: dependency lists as the file servers publish them.
//
// Input: byte 0 chooses noDeps for the sort (bit 0); the rest is the list. The list
// is loaded, parsed into pairs without storing, and every base id it names (and a
// few it does not) is sorted. Checked: the codes of loading and parsing agree, the
// sort ends on any list (cycles, shared dependencies, repeats) with each base id at
// most once and only ids the table holds, no id the client keeps for itself comes
// out of a list, and the sanitizers see no read outside the list.
#include "Base/Rtl/Startup.h"
#include "Fuzz/FuzzCheck.h"
#include "Net/FileCli/FileCli.h"

#include <cstdint>
#include <cstdlib>
#include <unordered_set>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    StartupRun(g_startupBase, g_startupBaseCount);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!size || size > 1 << 20)
        return 0;
    const bool noDeps = data[0] & 1;
    const uint8_t* list = data + 1;
    const uint32_t bytes = (uint32_t)(size - 1);

    FcDepClear();
    const uint32_t loaded = FcDepLoad(bytes, list);
    std::vector<FcDepPair> parsed;
    const uint32_t code = FcDepParsePairs(bytes, list, &parsed);
    FuzzCheck(code == loaded);
    // The ids the client keeps for itself never come out of a list.
    for (const FcDepPair& pair : parsed)
        FuzzCheck(!FileCliIsOwnId(pair.fileId) && !FileCliIsOwnId(pair.baseId));

    std::vector<FcDepPair> request;
    for (const FcDepPair& pair : parsed)
        request.push_back({0, pair.baseId});
    request.push_back({0, 0x7FFFFFFF});
    FcDepSortSet* set = nullptr;
    FcDepSort(&request, &set, noDeps);
    std::unordered_set<uint32_t> seen;
    for (const FcDepPair& pair : request) {
        FuzzCheck(seen.insert(pair.baseId).second);
        FuzzCheck(pair.fileId && pair.fileId == FcDepFind(pair.baseId));
    }
    std::vector<FcDepPair> all;
    FcDepGetAll(&all);
    FuzzCheck(all.size() <= parsed.size());
    FcDepSortSetFree(set);
    FcDepClear();
    return 0;
}
