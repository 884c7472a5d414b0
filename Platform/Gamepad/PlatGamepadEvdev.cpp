// PlatGamepadEvdev: gamepads from the kernel's event devices, with no outside
// library.
//
// A device is a gamepad when it reports the gamepad button and absolute axes. Open
// devices are read without blocking at every poll; their records update the pad's
// state, so a poll costs one read per pad. Empty slots look for new devices at most
// once a second; a device that goes away (read fails with anything but "try again")
// frees its slot. The decoder takes the records as bytes, field by field, and
// ignores records it does not know, so a short or odd read cannot hurt it.
#include "Platform/Gamepad/PlatGamepad.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <linux/input.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

// Turns kernel input events into pad states, with one slot per pad index. EvdevOpen must come
// first; EvdevGetState then fills empty slots through Scan and TryOpen, drains the waiting records
// through PlatGamepadEvdevDecode and copies out the accumulated state. Events carry changes alone,
// so the state in a slot persists between polls. The slots and the scan time are shared without a
// lock.
constexpr unsigned RECORD_BYTES = 24; // struct input_event on 64-bit
// The decoder reads fields at fixed offsets, so a different record layout has to stop the build.
static_assert(sizeof(struct input_event) == RECORD_BYTES, "the kernel's event record");
constexpr uint32_t RESCAN_MS = 1000;

struct Slot {
    int fd; // -1 when empty
    char path[256];
    PlatGamepadEvdevPad pad;
};

char s_folder[256] = "/dev/input";
Slot s_slots[PLAT_GAMEPADS];
bool s_open;
// False makes the next poll of an empty slot scan at once, whatever s_lastScanMs holds.
bool s_scanned;
uint64_t s_lastScanMs;

uint64_t NowMs() {
    struct timespec ts;
    // The monotonic clock does not jump when the system time is set, which would stall or hasten
    // the rescan.
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (uint64_t)ts.tv_sec * 1000u + (uint64_t)ts.tv_nsec / 1000000u;
}

uint16_t Read16(const uint8_t* p) {
    return (uint16_t)(p[0] | p[1] << 8);
}
int32_t Read32(const uint8_t* p) {
    // Bytes are widened to unsigned before shifting, as moving a high byte into the sign bit of an
    // int is not well defined.
    return (int32_t)((uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24);
}

int32_t Clamp(int64_t v, int32_t lo, int32_t hi) {
    return v < lo ? lo : v > hi ? hi : (int32_t)v;
}

// A stick axis into -32768..32767; y axes grow downwards on the device.
int16_t ScaleStick(const PlatGamepadAxisRange& r, int32_t value, bool flip) {
    // Computed in 64 bits, since the difference of two 32-bit limits can overflow. The span must
    // be positive, which ApplyAbs checks before calling.
    int64_t span = (int64_t)r.maximum - r.minimum;
    // For a range of 0 to 255, 0 gives -32768, 128 gives 128 and 255 gives 32767.
    int64_t v = ((int64_t)value - r.minimum) * 65535 / span - 32768;
    v = Clamp(v, -32768, 32767);
    // Subtracting one keeps the result within 16 bits: -32768 becomes 32767, where plain negation
    // would give 32768.
    if (flip)
        v = -v - 1;
    return (int16_t)v;
}

uint8_t ScaleTrigger(const PlatGamepadAxisRange& r, int32_t value) {
    int64_t span = (int64_t)r.maximum - r.minimum;
    // For a range of 0 to 1023, a value of 512 gives 127; readings outside the announced range are
    // clamped.
    return (uint8_t)Clamp(((int64_t)value - r.minimum) * 255 / span, 0, 255);
}

void SetButton(PlatGamepadRaw* s, uint16_t bit, bool down) {
    s->buttons = down ? (uint16_t)(s->buttons | bit) : (uint16_t)(s->buttons & ~bit);
}

uint16_t ButtonBit(uint16_t code) {
    switch (code) {
        case BTN_SOUTH:
            return PLAT_PAD_A;
        case BTN_EAST:
            return PLAT_PAD_B;
        case BTN_NORTH:
            return PLAT_PAD_X; // BTN_X
        case BTN_WEST:
            return PLAT_PAD_Y; // BTN_Y
        case BTN_TL:
            return PLAT_PAD_LEFT_SHOULDER;
        case BTN_TR:
            return PLAT_PAD_RIGHT_SHOULDER;
        case BTN_SELECT:
            return PLAT_PAD_BACK;
        case BTN_START:
            return PLAT_PAD_START;
        case BTN_THUMBL:
            return PLAT_PAD_LEFT_THUMB;
        case BTN_THUMBR:
            return PLAT_PAD_RIGHT_THUMB;
        case BTN_DPAD_UP:
            return PLAT_PAD_DPAD_UP;
        case BTN_DPAD_DOWN:
            return PLAT_PAD_DPAD_DOWN;
        case BTN_DPAD_LEFT:
            return PLAT_PAD_DPAD_LEFT;
        case BTN_DPAD_RIGHT:
            return PLAT_PAD_DPAD_RIGHT;
        default:
            // Zero means the code has no pad button, and the decoder then skips it.
            return 0;
    }
}

void ApplyAbs(PlatGamepadEvdevPad* pad, uint16_t code, int32_t value) {
    if (code >= 0x40)
        return;
    const PlatGamepadAxisRange& r = pad->range[code];
    PlatGamepadRaw* s = &pad->state;
    // A hat axis stands for two opposite buttons. Both are written each time, so 0 releases both
    // and a jump from -1 to 1 leaves no stale direction. This comes before the range check because
    // the sign alone is used.
    if (code == ABS_HAT0X || code == ABS_HAT0Y) {
        uint16_t less = code == ABS_HAT0X ? PLAT_PAD_DPAD_LEFT : PLAT_PAD_DPAD_UP;
        uint16_t more = code == ABS_HAT0X ? PLAT_PAD_DPAD_RIGHT : PLAT_PAD_DPAD_DOWN;
        SetButton(s, less, value < 0);
        SetButton(s, more, value > 0);
        return;
    }
    // This also keeps the divisor in the scaling functions above zero.
    if (r.maximum <= r.minimum)
        return; // an axis the device did not announce
    switch (code) {
        case ABS_X:
            s->thumbLX = ScaleStick(r, value, false);
            break;
        case ABS_Y:
            s->thumbLY = ScaleStick(r, value, true);
            break;
        case ABS_RX:
            s->thumbRX = ScaleStick(r, value, false);
            break;
        case ABS_RY:
            s->thumbRY = ScaleStick(r, value, true);
            break;
        case ABS_Z:
        case ABS_BRAKE:
            s->leftTrigger = ScaleTrigger(r, value);
            break;
        case ABS_RZ:
        case ABS_GAS:
            s->rightTrigger = ScaleTrigger(r, value);
            break;
        default:
            break;
    }
}

bool TestBit(const uint8_t* bits, unsigned bit) {
    return (bits[bit / 8] >> (bit % 8)) & 1;
}

void CloseSlot(Slot* slot) {
    if (slot->fd >= 0)
        close(slot->fd);
    // The pad data stays behind; an fd of -1 marks the slot empty, and TryOpen clears the pad on
    // reuse.
    slot->fd = -1;
    slot->path[0] = 0;
}

// Opens the device when it is a gamepad; fills the pad's ranges and current state.
bool TryOpen(const char* path, Slot* slot) {
    // Without O_NONBLOCK the read loop in EvdevGetState would hang once the records run out.
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    // One bit per code, hence the division by eight and the extra byte for the highest code.
    uint8_t keys[KEY_MAX / 8 + 1] = {};
    uint8_t abs[ABS_MAX / 8 + 1] = {};
    if (ioctl(fd, EVIOCGBIT(EV_KEY, sizeof(keys)), keys) < 0 || ioctl(fd, EVIOCGBIT(EV_ABS, sizeof(abs)), abs) < 0 ||
        !TestBit(keys, BTN_GAMEPAD)) {
        close(fd);
        return false;
    }
    // Removes ranges and state left by the slot's previous device.
    memset(&slot->pad, 0, sizeof(slot->pad));
    for (unsigned axis = 0; axis < 0x40; ++axis) {
        struct input_absinfo info;
        if (!TestBit(abs, axis) || ioctl(fd, EVIOCGABS(axis), &info) < 0)
            continue;
        // Stored before ApplyAbs, which needs the range to scale. Feeding in the current value
        // gives the right axis position before the first event arrives.
        slot->pad.range[axis] = PlatGamepadAxisRange{info.minimum, info.maximum};
        ApplyAbs(&slot->pad, (uint16_t)axis, info.value);
    }
    // Set after the checks have passed, so a failed attempt leaves the slot empty.
    slot->fd = fd;
    size_t n = strnlen(path, sizeof(slot->path) - 1);
    memcpy(slot->path, path, n);
    slot->path[n] = 0;
    return true;
}

bool IsOpen(const char* path) {
    for (const Slot& slot : s_slots)
        if (slot.fd >= 0 && strcmp(slot.path, path) == 0)
            return true;
    return false;
}

void Scan() {
    DIR* dir = opendir(s_folder);
    if (!dir)
        return;
    while (struct dirent* entry = readdir(dir)) {
        if (strncmp(entry->d_name, "event", 5) != 0)
            continue;
        char path[256];
        int length = snprintf(path, sizeof(path), "%s/%.*s", s_folder, 200, entry->d_name);
        // A path that does not fit is skipped, as its cut form could name another file.
        if (length < 0 || length >= (int)sizeof(path))
            continue;
        // Keeps one device from filling two slots on a rescan.
        if (IsOpen(path))
            continue;
        // Searched afresh for each entry, as the previous one may have taken the slot.
        Slot* free = nullptr;
        for (Slot& slot : s_slots)
            if (slot.fd < 0) {
                free = &slot;
                break;
            }
        if (!free)
            break;
        TryOpen(path, free);
    }
    closedir(dir);
}

bool EvdevOpen() {
    DIR* dir = opendir(s_folder);
    if (!dir)
        return false;
    closedir(dir);
    // Static slots start with fd 0, which is a valid descriptor, so they have to be marked empty
    // before use.
    for (Slot& slot : s_slots)
        slot.fd = -1;
    s_open = true;
    s_scanned = false;
    return true;
}

void EvdevClose() {
    if (!s_open)
        return;
    for (Slot& slot : s_slots)
        CloseSlot(&slot);
    s_open = false;
}

bool EvdevGetState(unsigned index, PlatGamepadRaw* state) {
    if (!s_open || index >= PLAT_GAMEPADS)
        return false;
    Slot* slot = &s_slots[index];
    if (slot->fd < 0) {
        uint64_t now = NowMs();
        // The interval is shared by all slots, so polling four empty pads costs one scan. After a
        // scan at 5000 ms, a poll at 5900 does not scan and one at 6000 does.
        if (!s_scanned || now - s_lastScanMs >= RESCAN_MS) {
            s_scanned = true;
            s_lastScanMs = now;
            Scan();
        }
        // The scan fills the lowest empty slot first, which may not be the one asked for.
        if (slot->fd < 0)
            return false;
    }
    uint8_t buffer[RECORD_BYTES * 64];
    // Reads until the queue is empty, so the state is the newest and not one that lags behind.
    for (;;) {
        ssize_t got = read(slot->fd, buffer, sizeof(buffer));
        if (got > 0) {
            PlatGamepadEvdevDecode(&slot->pad, buffer, (unsigned)got);
            continue;
        }
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0 && errno == EAGAIN)
            break;
        CloseSlot(slot); // unplugged (or an end of file from something that is no device)
        return false;
    }
    *state = slot->pad.state;
    return true;
}

} // namespace

const PlatGamepadProvider g_platGamepadEvdev = {"evdev", EvdevOpen, EvdevClose, EvdevGetState};

void PlatGamepadEvdevSetFolder(const char* folder) {
    // Applies from the next scan; devices already open stay in their slots. An overlong name is
    // cut to fit.
    snprintf(s_folder, sizeof(s_folder), "%s", folder ? folder : "/dev/input");
}

unsigned PlatGamepadEvdevDecode(PlatGamepadEvdevPad* pad, const void* bytes, unsigned count) {
    const uint8_t* p = (const uint8_t*)bytes;
    unsigned used = 0;
    // Stops before a partial record: 60 bytes hold two whole ones, so 48 is returned.
    for (; used + RECORD_BYTES <= count; used += RECORD_BYTES) {
        // The first 16 bytes of a record are its timestamp, which is not used.
        uint16_t type = Read16(p + used + 16);
        uint16_t code = Read16(p + used + 18);
        int32_t value = Read32(p + used + 20);
        if (type == EV_KEY) {
            // The button drives the trigger only when the analogue axis is absent; otherwise its
            // full-on value would overwrite the measured one.
            if (code == BTN_TL2 && pad->range[ABS_Z].maximum <= pad->range[ABS_Z].minimum)
                pad->state.leftTrigger = value ? 255 : 0; // a trigger that is only a button
            else if (code == BTN_TR2 && pad->range[ABS_RZ].maximum <= pad->range[ABS_RZ].minimum)
                pad->state.rightTrigger = value ? 255 : 0;
            else if (uint16_t bit = ButtonBit(code))
                SetButton(&pad->state, bit, value != 0);
        } else if (type == EV_ABS) {
            ApplyAbs(pad, code, value);
        }
    }
    return used;
}
