// SndStandIn: STAND-IN for the sound subsystem's services to the application core (see
// Sound.h). Nothing is played; the choices start-up makes are kept and logged so a
// run's log shows them. Replaced by the sound subsystem.
#include "Engine/Sound/Sound.h"

#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"

namespace {

// Keeps the latest start-up choices and call counts in one static record, and writes a debug log
// line for each request. The two getters read that same record back, and the reset replaces it
// whole. No function here takes a lock.
SndStandInState s_state;

// A null or empty name gives 0 without reaching the archive lookup.
uint32_t FileOf(const char16_t* archiveFile) {
    return archiveFile && *archiveFile ? ExtractArchiveFileId(archiveFile, nullptr) : 0;
}

} // namespace

void SndSetOutputKind(uint32_t kind) {
    s_state.outputKind = kind;
    ++s_state.outputKindCalls;
    LogMsgAnsi(LOG_DEBUG, "Sound: SndSetOutputKind(%u)", kind);
}

void SndSetGlobal(uint32_t nameHash, int32_t value) {
    LogMsgAnsi(LOG_DEBUG, "Sound: SndSetGlobal(0x%08x, %d)", nameHash, value);
    // A known hash is updated in place, so each hash holds one slot and the latest value wins.
    for (unsigned i = 0; i < s_state.globalCount; ++i) {
        if (s_state.globals[i].nameHash == nameHash) {
            s_state.globals[i].value = value;
            return;
        }
    }
    // Once the table is full, a new hash is logged but not stored, while known ones can still
    // change.
    if (s_state.globalCount < SND_STAND_IN_GLOBALS) {
        s_state.globals[s_state.globalCount].nameHash = nameHash;
        s_state.globals[s_state.globalCount].value = value;
        ++s_state.globalCount;
    }
}

void SndLoadTypeSettings(const char16_t* archiveFile) {
    s_state.typeSettingsFile = FileOf(archiveFile);
    // Shared with SndLoadSettings: one call to each adds 2.
    ++s_state.loads;
    LogMsgAnsi(LOG_DEBUG, "Sound: SndLoadTypeSettings(file %u)", s_state.typeSettingsFile);
}

void SndLoadSettings(const char16_t* archiveFile) {
    s_state.settingsFile = FileOf(archiveFile);
    ++s_state.loads;
    LogMsgAnsi(LOG_DEBUG, "Sound: SndLoadSettings(file %u)", s_state.settingsFile);
}

void SndInit(uint32_t flags) {
    ++s_state.inits;
    s_state.initFlags = flags;
    // Copied so that later changes don't alter it: kind 2, init, then kind 3 leaves 2 here and 3
    // in outputKind.
    s_state.outputKindAtInit = s_state.outputKind;
    LogMsgAnsi(LOG_DEBUG, "Sound: SndInit(%u) output kind %u", flags, s_state.outputKind);
}

void SndSetAppFocus(uint32_t focused) {
    s_state.appFocus = focused;
    ++s_state.appFocusCalls;
    LogMsgAnsi(LOG_DEBUG, "Sound: SndSetAppFocus(%u)", focused);
}

void SndShutdown() {
    ++s_state.shutdowns;
    LogMsgAnsi(LOG_DEBUG, "Sound: SndShutdown");
}

const SndStandInState* SndStandInGetState() {
    return &s_state;
}

// On false, *value is left untouched.
bool SndStandInGetGlobal(uint32_t nameHash, int32_t* value) {
    for (unsigned i = 0; i < s_state.globalCount; ++i) {
        if (s_state.globals[i].nameHash == nameHash) {
            *value = s_state.globals[i].value;
            return true;
        }
    }
    return false;
}

void SndStandInReset() {
    // Assigns in place, so pointers from SndStandInGetState stay valid and see the fresh state.
    s_state = SndStandInState{};
}
