// The event-device gamepad provider: decoding the kernel's records into a pad's raw
// state, and finding (or not finding) devices.
#include "Platform/Gamepad/PlatGamepad.h"

#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>

#include <linux/input.h>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace PlatGamepadEvdevTestLocal {

namespace {

// Appends one 24-byte input record as a 64-bit little-endian kernel lays it out: 16 bytes of time,
// left zero, then type, code and value with the low byte first. A value of -1 becomes four 0xFF
// bytes; the cast to unsigned keeps the shifts free of sign effects.
void Put(std::vector<uint8_t>* out, uint16_t type, uint16_t code, int32_t value) {
    uint8_t record[24] = {};
    record[16] = (uint8_t)type;
    record[17] = (uint8_t)(type >> 8);
    record[18] = (uint8_t)code;
    record[19] = (uint8_t)(code >> 8);
    for (int i = 0; i < 4; ++i)
        record[20 + i] = (uint8_t)((uint32_t)value >> (8 * i));
    out->insert(out->end(), record, record + 24);
}

// A pad with full 16-bit sticks and triggers from 0 to 1023. Every axis not set here keeps the
// range 0 to 0, which stands for an axis the device did not announce.
PlatGamepadEvdevPad XboxLikePad() {
    PlatGamepadEvdevPad pad = {};
    for (unsigned axis : {ABS_X, ABS_Y, ABS_RX, ABS_RY})
        pad.range[axis] = PlatGamepadAxisRange{-32768, 32767};
    pad.range[ABS_Z] = PlatGamepadAxisRange{0, 1023};
    pad.range[ABS_RZ] = PlatGamepadAxisRange{0, 1023};
    return pad;
}

TEST(PlatGamepadEvdev, AxesScaleToThePadRanges) {
    struct Case {
        uint16_t code;
        int32_t value;
        int16_t lx, ly, rx, ry;
        uint8_t lt, rt;
    };
    // Each row moves one axis and expects all the others to stay 0. The trigger scale rounds down:
    // 512 * 255 / 1023 is 127.6 and gives 127. Turning y round swaps the two ends, since a plain
    // negation of -32768 would not fit 16 bits.
    const Case cases[] = {
        {ABS_X, 32767, 32767, 0, 0, 0, 0, 0},   {ABS_X, -32768, -32768, 0, 0, 0, 0, 0},
        {ABS_Y, -32768, 0, 32767, 0, 0, 0, 0}, // the device's y grows downwards
        {ABS_Y, 32767, 0, -32768, 0, 0, 0, 0},  {ABS_RX, 0, 0, 0, 0, 0, 0, 0},
        {ABS_RY, 40000, 0, 0, 0, -32768, 0, 0}, // beyond the range: clamped
        {ABS_Z, 1023, 0, 0, 0, 0, 255, 0},      {ABS_RZ, 512, 0, 0, 0, 0, 0, 127},
        {ABS_THROTTLE, 99, 0, 0, 0, 0, 0, 0}, // an axis the pad did not announce
    };
    for (const Case& c : cases) {
        // A new pad for each case, so no axis value carries over from the one before.
        PlatGamepadEvdevPad pad = XboxLikePad();
        std::vector<uint8_t> bytes;
        Put(&bytes, EV_ABS, c.code, c.value);
        Put(&bytes, EV_SYN, SYN_REPORT, 0);
        // The result is the number of bytes used, here both records, 48 bytes.
        EXPECT_EQ(PlatGamepadEvdevDecode(&pad, bytes.data(), (unsigned)bytes.size()), bytes.size());
        EXPECT_EQ(pad.state.thumbLX, c.lx) << c.code << " " << c.value;
        EXPECT_EQ(pad.state.thumbLY, c.ly) << c.code << " " << c.value;
        EXPECT_EQ(pad.state.thumbRX, c.rx) << c.code << " " << c.value;
        EXPECT_EQ(pad.state.thumbRY, c.ry) << c.code << " " << c.value;
        EXPECT_EQ(pad.state.leftTrigger, c.lt) << c.code << " " << c.value;
        EXPECT_EQ(pad.state.rightTrigger, c.rt) << c.code << " " << c.value;
    }
}

TEST(PlatGamepadEvdev, ButtonsAndHatBecomePadBits) {
    PlatGamepadEvdevPad pad = XboxLikePad();
    std::vector<uint8_t> bytes;
    Put(&bytes, EV_KEY, BTN_SOUTH, 1);
    Put(&bytes, EV_KEY, BTN_WEST, 1);
    Put(&bytes, EV_KEY, BTN_START, 1);
    Put(&bytes, EV_KEY, BTN_TL, 2); // auto-repeat counts as down
    Put(&bytes, EV_KEY, KEY_A, 1);  // not a pad button
    Put(&bytes, EV_ABS, ABS_HAT0X, -1);
    Put(&bytes, EV_ABS, ABS_HAT0Y, 1);
    // The button was pressed earlier in the same batch; records apply in order, so its bit must be
    // gone at the end.
    Put(&bytes, EV_KEY, BTN_WEST, 0);
    PlatGamepadEvdevDecode(&pad, bytes.data(), (unsigned)bytes.size());
    EXPECT_EQ(pad.state.buttons,
              PLAT_PAD_A | PLAT_PAD_START | PLAT_PAD_LEFT_SHOULDER | PLAT_PAD_DPAD_LEFT | PLAT_PAD_DPAD_DOWN);
    // The same pad is decoded again. Centring the hat clears both direction bits, while buttons
    // the new batch does not mention stay down.
    bytes.clear();
    Put(&bytes, EV_ABS, ABS_HAT0X, 0);
    Put(&bytes, EV_ABS, ABS_HAT0Y, 0);
    PlatGamepadEvdevDecode(&pad, bytes.data(), (unsigned)bytes.size());
    EXPECT_EQ(pad.state.buttons, PLAT_PAD_A | PLAT_PAD_START | PLAT_PAD_LEFT_SHOULDER);
}

TEST(PlatGamepadEvdev, TriggersThatAreOnlyButtons) {
    // With every range 0 to 0 the trigger can only come from its button, which counts as fully
    // pulled, 255.
    PlatGamepadEvdevPad pad = {}; // no trigger axes
    std::vector<uint8_t> bytes;
    Put(&bytes, EV_KEY, BTN_TL2, 1);
    PlatGamepadEvdevDecode(&pad, bytes.data(), (unsigned)bytes.size());
    EXPECT_EQ(pad.state.leftTrigger, 255);
    EXPECT_EQ(pad.state.rightTrigger, 0);
}

TEST(PlatGamepadEvdev, PartialRecordIsLeftUnread) {
    PlatGamepadEvdevPad pad = XboxLikePad();
    std::vector<uint8_t> bytes;
    Put(&bytes, EV_KEY, BTN_SOUTH, 1);
    Put(&bytes, EV_KEY, BTN_EAST, 1);
    // Offers 47 bytes, one whole record and 23 bytes of the next. Only 24 are used, so a caller
    // can keep the rest until the missing byte arrives, and the second button must not show yet.
    EXPECT_EQ(PlatGamepadEvdevDecode(&pad, bytes.data(), 24 + 23), 24u);
    EXPECT_EQ(pad.state.buttons, PLAT_PAD_A);
    EXPECT_EQ(PlatGamepadEvdevDecode(&pad, bytes.data(), 0), 0u);
}

// Provider, folder and probe list are shared by the process, so each test puts them back. The
// close also runs after an open that failed.
class PlatGamepadEvdevFolder : public ::testing::Test {
protected:
    void TearDown() override {
        g_platGamepadEvdev.close();
        PlatGamepadEvdevSetFolder(nullptr);
        PlatGamepadSetProbeList(nullptr, 0);
    }
};

TEST_F(PlatGamepadEvdevFolder, WithoutTheFolderTheProviderIsMissing) {
    // The folder is only named and never created, which is what makes open fail.
    PlatGamepadEvdevSetFolder((TestTempDir() + "/no-input").c_str());
    EXPECT_FALSE(g_platGamepadEvdev.open());
    PlatGamepadSetProbeList(nullptr, 0); // the default list: the event devices only
    EXPECT_EQ(PlatGamepadProbe(), nullptr);
}

TEST_F(PlatGamepadEvdevFolder, FilesThatAreNoDevicesGiveNoPads) {
    std::string folder = TestTempDir() + "/input";
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    // 48 zero bytes are as long as two records, but a regular file does not answer as an event
    // device.
    ASSERT_TRUE(TestWriteFile(folder + "/event0", std::string(48, '\0')));
    PlatGamepadEvdevSetFolder(folder.c_str());
    // An existing folder is enough for open to succeed; whether a pad is there shows only in
    // getState, which must refuse every slot.
    ASSERT_TRUE(g_platGamepadEvdev.open());
    PlatGamepadRaw raw;
    for (unsigned pad = 0; pad < PLAT_GAMEPADS; ++pad)
        EXPECT_FALSE(g_platGamepadEvdev.getState(pad, &raw));
}

} // namespace

} // namespace PlatGamepadEvdevTestLocal
