// Fuzz target: the district counts driven by requests and by posted results whose
// kind, length, result code, mission, territory and counts the input chooses (each
// payload in an allocation of its exact size), with the clock moved on (across its
// wrap), expiry, resets and reads in between. After every step the records are exactly
// those asked for and not dropped since, each (mission, territory) once; a request
// goes out only for a record with none in flight; expiry keeps no unanswered or old
// record; counts are read only of records that exist.
//
// Input: a sequence of steps {op byte, then the op's fields}: op % 7 = 0 request
// {mission, territory, session flag}; 1 result of kind 27 {result, mission, territory,
// length, 11 counts}; 2 result of another kind {kind, length}; 3 clock {u32 ms};
// 4 expire; 5 reset; 6 read {language}.
#include "Base/Rtl/Endian.h"
#include "Base/Rtl/Time.h"
#include "Game/Ui/UiDistrict.h"

#include "Fuzz/FuzzCheck.h"
#include "Fuzz/FuzzFrames.h"
#include "Fuzz/FuzzReader.h"

#include <cstring>
#include <memory>
#include <set>
#include <utility>

namespace {

using Key = std::pair<uint32_t, int32_t>;
std::set<Key> s_model;
bool s_session;

bool HasSession() {
    return s_session;
}
void Login() {}
void Request(uint32_t, uint32_t missionId, int32_t territory) {
    const DistrictCounts::QueryRecord* r = UiDistrictCountsFind(missionId, territory);
    FuzzCheck(r && !r->requestInFlight);
}
uint32_t GameTypeOf(uint32_t missionId) {
    return missionId & 15;
}

// The list holds each key once, and exactly the model's keys.
void CheckRecords() {
    std::set<Key> seen;
    for (const DistrictCounts::QueryRecord* r = UiDistrictCountsFirst(); r; r = UiDistrictCountsNext(r))
        FuzzCheck(seen.insert(Key(r->missionId, r->territory)).second);
    FuzzCheck(seen == s_model);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    static bool s_started = false;
    if (s_started)
        return 0;
    s_started = true;
    FuzzFramesStartup();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    LLVMFuzzerInitialize(nullptr, nullptr);
    if (size > 65536)
        return 0;
    FuzzFrames frames;
    FuzzFramesBegin(&frames);
    const UiDistrictCountsNetProcs procs = {HasSession, Login, Request, GameTypeOf};
    UiDistrictCountsSetNetProcs(&procs);
    UiDistrictCountsCreate();
    s_model.clear();
    FuzzReader in{data, size};
    while (!in.AtEnd()) {
        const uint32_t op = in.U8() % 7;
        switch (op) {
            case 0: {
                const uint32_t mission = in.U8() % 8;
                const int32_t territory = (int32_t)(in.U8() % 5) - 2;
                s_session = in.U8() & 1;
                UiDistrictCountsRequest(mission, territory);
                s_model.insert(Key(mission, territory));
                break;
            }
            case 1:
            case 2: {
                uint8_t full[UI_DISTRICT_COUNTS_RESULT_BYTES] = {};
                const uint32_t kind = op == 1 ? UI_DISTRICT_COUNTS_RESULT : in.U8();
                const uint32_t code = in.U8(); // mostly successes
                StoreLe32(full, code < 192 ? 0 : code);
                StoreLe32(full + 8, in.U8() % 9);
                StoreLe32(full + 12, (uint32_t)((int32_t)(in.U8() % 5) - 2));
                const uint32_t bytes = in.U8() % (UI_DISTRICT_COUNTS_RESULT_BYTES + 8);
                for (uint32_t i = 0; i < UI_DISTRICT_COUNT_LANGUAGES; ++i)
                    StoreLe32(full + 20 + 4 * i, in.U8());
                std::unique_ptr<uint8_t[]> payload(new uint8_t[bytes ? bytes : 1]);
                memcpy(payload.get(), full, bytes < sizeof(full) ? bytes : sizeof(full));
                if (bytes > sizeof(full))
                    memset(payload.get() + sizeof(full), 0xEE, bytes - sizeof(full));
                UiDistrictCountsOnPosted(kind, bytes ? payload.get() : nullptr, bytes);
                break;
            }
            case 3:
                TimeAdvance(in.U32());
                break;
            case 4: {
                UiDistrictCountsExpire();
                const uint32_t now = TimeGetMs();
                std::set<Key> left;
                for (const DistrictCounts::QueryRecord* r = UiDistrictCountsFirst(); r; r = UiDistrictCountsNext(r)) {
                    FuzzCheck(r->answerTime != 0xFFFFFFFFu && now - r->answerTime <= UI_DISTRICT_COUNTS_KEEP_MS);
                    FuzzCheck(s_model.count(Key(r->missionId, r->territory)) == 1);
                    left.insert(Key(r->missionId, r->territory));
                }
                s_model = left;
                break;
            }
            case 5:
                UiDistrictCountsReset();
                s_model.clear();
                break;
            case 6: {
                const uint32_t language = in.U8() % UI_DISTRICT_COUNT_LANGUAGES;
                for (const Key& key : s_model) {
                    FuzzCheck(UiDistrictCountsGetState(key.first, key.second) != 0);
                    (void)UiDistrictCountsGet(key.first, key.second, language);
                }
                break;
            }
        }
        CheckRecords();
    }
    UiDistrictCountsDestroy();
    UiDistrictCountsSetNetProcs(nullptr);
    FuzzFramesEnd(&frames);
    return 0;
}
