// GmApiSeams: STAND-IN for the game-view context's owners not built yet (see
// GmOwnerSeams.h): each call records itself.
#include "Game/Ui/Game/GmOwnerSeams.h"

#include <cstdio>

namespace {

// Writes the name of each context call, in call order, into one fixed table of text, which a
// caller can count, read by index and empty. The start-menu query also returns an answer, taken
// from a hook that can be set.
constexpr unsigned GM_OWNER_SEAM_CALLS = 256;
constexpr unsigned GM_OWNER_SEAM_CALL_CHARS = 40;
char s_calls[GM_OWNER_SEAM_CALLS][GM_OWNER_SEAM_CALL_CHARS];
unsigned s_callCount;

void Record(const char* name) {
    // Once the table is full, later calls are dropped and the first 256 stay; the check also keeps
    // the index in bounds.
    if (s_callCount < GM_OWNER_SEAM_CALLS)
        snprintf(s_calls[s_callCount++], GM_OWNER_SEAM_CALL_CHARS, "%s", name);
}

void Record(const char* name, uint32_t value) {
    // Item 7 is stored as "GmStartMenuItemIsAvailable 7"; text over 39 characters is cut.
    if (s_callCount < GM_OWNER_SEAM_CALLS)
        snprintf(s_calls[s_callCount++], GM_OWNER_SEAM_CALL_CHARS, "%s %u", name, value);
}

bool (*s_startMenuAnswer)(uint32_t item);

} // namespace

bool GmStartMenuItemIsAvailable(uint32_t item) {
    Record("GmStartMenuItemIsAvailable", item);
    // With no hook set, every item counts as available.
    return s_startMenuAnswer ? s_startMenuAnswer(item) : true;
}
void GmStartMenuItemSetAnswer(bool (*answer)(uint32_t item)) {
    s_startMenuAnswer = answer;
}

void GmOwnerSeamRecord(const char* name, uint32_t value) {
    Record(name, value);
}

void AtnContextCreate() {
    Record("AtnContextCreate");
}
void AtnContextDestroy() {
    Record("AtnContextDestroy");
}
void AtnContextReset() {
    Record("AtnContextReset");
}
void GuildContextCreate() {
    Record("GuildContextCreate");
}
void GuildContextDestroy() {
    Record("GuildContextDestroy");
}
void GuildContextReset() {
    Record("GuildContextReset");
}
void ObContextCreate() {
    Record("ObContextCreate");
}
void ObContextDestroy() {
    Record("ObContextDestroy");
}
void ObContextReset() {
    Record("ObContextReset");
}
void SkillIconReset() {
    Record("SkillIconReset");
}

unsigned GmOwnerSeamCallCount() {
    return s_callCount;
}

// The pointer leads into the table, so records made after a reset overwrite its text.
const char* GmOwnerSeamCallGet(unsigned index) {
    return index < s_callCount ? s_calls[index] : nullptr;
}

void GmOwnerSeamCallsReset() {
    s_callCount = 0;
}
