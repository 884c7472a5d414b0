// GmApiSeams: STAND-IN for the in-game view's contexts, camera and pair lists (see
// GmApi.h).
#include "Game/Ui/Game/GmApi.h"

#include "Engine/Text/Text.h"
#include "Game/Pref/Pref.h"

#include <string>

namespace {

constexpr unsigned GM_API_SEAM_CALLS = 256;
GmApiSeamCall s_gmApiCalls[GM_API_SEAM_CALLS];
unsigned s_gmApiCount;

void Record(const char* name, float value = 0) {
    if (s_gmApiCount < GM_API_SEAM_CALLS)
        s_gmApiCalls[s_gmApiCount++] = {name, value};
}

// Internal values of the lists and the forms the account blob keeps. The first pair
// of each table is the default and stores as itself.
const PrefMapping s_autoTournPartySort[] = {{0, 0}, {1, 3}, {2, 4}};
const PrefMapping s_skillListFilterRarity[] = {{0, 0}, {1, 2}, {2, 4}, {3, 8}};
const PrefMapping s_skillListSortMethod[] = {{0, 0}, {1, 5}, {2, 2}};
const PrefMapping s_skillListViewMode[] = {{0, 0}, {1, 1}, {2, 7}};

template <unsigned N>
void Answer(const PrefMapping (&table)[N], const PrefMapping** pairs, unsigned* count) {
    *pairs = table;
    *count = N;
}

} // namespace

void GmContextCreate() {
    Record("GmContextCreate");
}

void GmContextDestroy() {
    Record("GmContextDestroy");
}

void GmContextReset() {
    Record("GmContextReset");
}

void AtnContextCreate() {
    Record("AtnContextCreate");
}

void GuildContextCreate() {
    Record("GuildContextCreate");
}

void ObContextCreate() {
    Record("ObContextCreate");
}

void GmApiCamSetFovDegrees(float degrees) {
    Record("GmApiCamSetFovDegrees", degrees);
    GmCamSetFovDegrees(degrees);
}

void GmApiCamSetSensitivity(float sensitivity) {
    Record("GmApiCamSetSensitivity", sensitivity);
    GmCamSetSensitivity(sensitivity);
}

void GmApiGetPairList(unsigned listKind, const PrefMapping** pairs, unsigned* count) {
    switch (listKind) {
        case 0:
            Answer(s_autoTournPartySort, pairs, count);
            break;
        case 16:
            Answer(s_skillListFilterRarity, pairs, count);
            break;
        case 17:
            Answer(s_skillListSortMethod, pairs, count);
            break;
        case 18:
            Answer(s_skillListViewMode, pairs, count);
            break;
        default:
            break;
    }
}

unsigned GmApiSeamCount() {
    return s_gmApiCount;
}

const GmApiSeamCall* GmApiSeamGet(unsigned index) {
    return index < s_gmApiCount ? &s_gmApiCalls[index] : nullptr;
}

void GmApiSeamReset() {
    s_gmApiCount = 0;
}

const char16_t* GmApiSkillGetDescription(uint32_t skill, uint32_t extra) {
    std::u16string text = u"Skill ";
    for (char c : std::to_string(skill))
        text += (char16_t)c;
    text += extra ? u", concise form" : u", full form";
    return TextMakeCodedParams(8, {TextParamText(PARAM_STR1, text.c_str())});
}
