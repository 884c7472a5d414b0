// PlatGamepad: the probe and the fake provider.
#include "Platform/Gamepad/PlatGamepad.h"

#include <atomic>

namespace {

// Picks a gamepad provider by trying a replaceable list in order, and implements a fake one whose
// pads are plain static state. Tests fill that state through the PlatGamepadFake functions, and
// FakeGetState hands it back. Nothing here takes a lock.
const PlatGamepadProvider* const kDefaultList[] = {&g_platGamepadEvdev};

const PlatGamepadProvider* const* s_list = kDefaultList;
unsigned s_listCount = 1;

// The fake's pads.
struct FakePad {
    bool connected;
    PlatGamepadRaw state;
};
FakePad s_fake[PLAT_GAMEPADS];
unsigned s_fakeOpens;
bool s_fakeAbsent;

bool FakeOpen() {
    // Counted before the answer is known, so refused opens count too.
    ++s_fakeOpens;
    return !s_fakeAbsent;
}

void FakeClose() {}

bool FakeGetState(unsigned index, PlatGamepadRaw* state) {
    if (index >= PLAT_GAMEPADS || !s_fake[index].connected)
        return false;
    *state = s_fake[index].state;
    return true;
}

} // namespace

const PlatGamepadProvider g_platGamepadFake = {"fake", FakeOpen, FakeClose, FakeGetState};

const PlatGamepadProvider* PlatGamepadProbe() {
    // The provider returned has been opened and stays open; closing it is left to the caller.
    for (unsigned i = 0; i < s_listCount; ++i)
        if (s_list[i] && s_list[i]->open())
            return s_list[i];
    return nullptr;
}

void PlatGamepadSetProbeList(const PlatGamepadProvider* const* providers, unsigned count) {
    if (providers) {
        // The array is not copied and must outlive its use by the probe.
        s_list = providers;
        s_listCount = count;
    } else {
        s_list = kDefaultList;
        s_listCount = 1;
    }
}

void PlatGamepadFakeSet(unsigned index, const PlatGamepadRaw* state) {
    if (index >= PLAT_GAMEPADS)
        return;
    s_fake[index].connected = state != nullptr;
    // Disconnecting also zeroes the state.
    s_fake[index].state = state ? *state : PlatGamepadRaw{};
}

void PlatGamepadFakeReset() {
    for (FakePad& pad : s_fake)
        pad = FakePad{};
    s_fakeOpens = 0;
    s_fakeAbsent = false;
}

unsigned PlatGamepadFakeOpenCount() {
    return s_fakeOpens;
}

void PlatGamepadFakeSetAbsent(bool absent) {
    s_fakeAbsent = absent;
}
