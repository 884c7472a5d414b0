// The sound page over a test sound device: what the device can do decides which switches
// may be used, each control reaches the sound module and its preference as it changes,
// the defaults bring the module and the preferences back together, the output and the
// music status are named by their strings and images.
#include "Tests/Engine/Controls/CtlTextFixture.h"
#include "Tests/Engine/Sound/SndTestDevice.h"

#include "Engine/Controls/Ctl.h"
#include "Engine/Sound/Sound.h"
#include "Engine/Text/Text.h"
#include "Game/Pref/Pref.h"
#include "Game/Ui/Dialog/DlgOptSound.h"
#include "Tests/Support/TestSupport.h"

#include <cmath>
#include <string>

namespace DlgOptSoundTestLocal {

// Runs the sound options page under a bare parent frame while the sound module works on a scripted
// device. Hook hands the module whatever s_device points at, so SetUp fills that pointer before
// Start reaches SndInit. Open builds the page after the module is set up, because the controls
// take their first state from it. The helpers then act as a control would, and the results are
// read back from the controls, the module's getters and the preferences. Tests that restart the
// module in a loop reset it, install the hook again and destroy the page before the next pass.
SndTestDevice* s_device;

// The device the module offers is ignored. The hook has no argument for a context, which is why
// the test's device travels through a file-level pointer.
SoundDevice* Hook(SoundDevice*) {
    return s_device;
}

// A message whose header carries frame id 0 is answered with 0 here; the rest get the default
// handling.
int32_t ParentProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    return hdr->frameId ? FrameDefProc(hdr, msg, result) : 0;
}

class DlgOptSoundTest : public CtlTextTest {
protected:
    void SetUp() override {
        CtlTextTest::SetUp();
        PrefResetForTests();
        PrefInitialize();
        SndResetForTests();
        // Set before the hook is registered, so the hook cannot be asked for a device while the
        // pointer is still null.
        s_device = &m_device;
        SndSetDeviceHookForTests(Hook);
        m_parent = FrameCreate(0, 0, 0, ParentProc, nullptr, nullptr);
        FrameMove(m_parent, FrameVec2{0, 0}, FrameVec2{700, 900});
    }
    void TearDown() override {
        // Several tests leave their page open, and the parent is the one frame destroyed here.
        if (FrameIsValid(m_parent))
            FrameDestroy(m_parent);
        // The module is reset while s_device still points at the device; clearing the pointer
        // first would leave the hook returning null to a running module.
        SndResetForTests();
        s_device = nullptr;
        PrefResetForTests();
        CtlTextTest::TearDown();
    }
    // Sound on the test device, as the start-up leaves it.
    void Start(uint32_t voices3d, uint32_t eax, uint32_t hardware = 1, uint32_t reverb = 1) {
        // The device's abilities and the wanted settings are all in place before SndInit. The
        // default arguments ask for hardware voices and reverb, so a device that cannot provide
        // them shows up as a box that is off or disabled.
        m_device.voices2d = 32;
        m_device.voices3d = voices3d;
        m_device.eax = eax;
        SndSetHardwareVoices(hardware);
        SndSetReverb(reverb);
        SndSetDeviceChoice(SND_OUTPUT_DSOUND);
        SndInit(1);
    }
    void Open() {
        m_page = FrameCreate(m_parent, 0, 2, DlgOptSoundProc, nullptr, nullptr);
        FrameMove(m_page, FrameVec2{0, 0}, FrameVec2{700, 900});
        // The layout pass settles the children's rectangles, which the music status test measures.
        FrameLayoutPass();
    }
    uint32_t Child(int32_t code) const { return FrameGetChild(m_page, code); }
    bool Enabled(int32_t code) const { return FrameIsEnabled(Child(code)); }
    bool Checked(int32_t code) const { return CtlQueryMsg72(Child(code)) != 0; }
    int32_t SliderValue(int32_t code) const {
        // Starts at -1, so a slider that does not answer cannot pass for one standing at 0.
        int32_t value = -1;
        FrameSendMessage(Child(code), 72, nullptr, &value);
        return value;
    }
    // A box clicked: the button tells its parent 7 or 8 and changes its state.
    void Toggle(int32_t code, bool on) {
        // The state is set before the parent is told, so a page that reads the box back while
        // handling the notification finds the new state.
        FrameSendMessage(Child(code), 71, (void*)(uintptr_t)(on ? 1 : 0), nullptr);
        FrameNotifyParent(Child(code), on ? 7 : 8, nullptr, nullptr);
    }
    // The value goes to the slider and again as the payload of notification 7, the one sent while
    // the slider is still moving. Tests using this helper therefore prove that the page acts
    // without waiting for the release.
    void Move(int32_t code, int32_t value) {
        FrameSendMessage(Child(code), 71, (void*)(intptr_t)value, nullptr);
        FrameNotifyParent(Child(code), 7, (void*)(intptr_t)value, nullptr);
    }
    std::u16string Coded(int32_t code) const {
        TArray<char16_t> text;
        CtlTextGetCodedText(Child(code), &text);
        // An empty array becomes an empty string rather than being read as terminated text.
        return text.Count() ? std::u16string(text.Data()) : u"";
    }

    SndTestDevice m_device;
    uint32_t m_parent = 0, m_page = 0;
};

TEST_F(DlgOptSoundTest, TheDeviceDecidesWhichSwitchesMayBeUsed) {
    // Each row gives the device and the hardware setting, then the expected state of the two
    // boxes. The first two rows differ only in 15 against 16 voices and so pin the limit from both
    // sides.
    const struct {
        uint32_t voices3d, eax, hardware;
        bool hardwareEnabled, hardwareChecked, eaxEnabled, eaxChecked;
    } cases[] = {
        {15, 3, 1, false, false, false, false}, // too few voices: no hardware 3-D, so no EAX
        {16, 3, 1, true, true, true, true},
        {16, 0, 1, true, true, false, true},   // no EAX on the device: shown as set, not to be changed
        {16, 3, 0, true, false, false, false}, // hardware 3-D off
    };
    for (const auto& c : cases) {
        SndResetForTests();
        SndSetDeviceHookForTests(Hook);
        Start(c.voices3d, c.eax, c.hardware);
        Open();
        EXPECT_EQ(c.hardwareEnabled, Enabled(DLG_OPT_SOUND_HARDWARE_3D)) << c.voices3d << " " << c.eax;
        EXPECT_EQ(c.hardwareChecked, Checked(DLG_OPT_SOUND_HARDWARE_3D)) << c.voices3d << " " << c.eax;
        EXPECT_EQ(c.eaxEnabled, Enabled(DLG_OPT_SOUND_EAX)) << c.voices3d << " " << c.eax;
        EXPECT_EQ(c.eaxChecked, Checked(DLG_OPT_SOUND_EAX)) << c.voices3d << " " << c.eax;
        // The next pass creates its page under the same parent with the same child id, so this one
        // has to go first.
        FrameDestroy(m_page);
    }
}

TEST_F(DlgOptSoundTest, HardwareThreeDimensionalSoundTakesEaxWithIt) {
    // With 3 the EAX box comes back when hardware 3-D is switched on again; with 0 it has to stay
    // disabled.
    for (const uint32_t eax : {3u, 0u}) {
        SndResetForTests();
        SndSetDeviceHookForTests(Hook);
        Start(32, eax);
        Open();
        Toggle(DLG_OPT_SOUND_HARDWARE_3D, false);
        EXPECT_FALSE(Enabled(DLG_OPT_SOUND_EAX));
        EXPECT_FALSE(Checked(DLG_OPT_SOUND_EAX));
        EXPECT_EQ(0u, SndGetHardwareVoices());
        EXPECT_EQ(0u, PrefGetFlag(56));
        Toggle(DLG_OPT_SOUND_HARDWARE_3D, true);
        EXPECT_EQ(eax != 0, Enabled(DLG_OPT_SOUND_EAX)) << eax;
        EXPECT_EQ(1u, SndGetHardwareVoices());
        EXPECT_EQ(1u, PrefGetFlag(56));
        // Without EAX on the device the box is disabled, so there is no click to imitate.
        if (eax) {
            Toggle(DLG_OPT_SOUND_EAX, true);
            EXPECT_EQ(1u, SndGetReverb());
            EXPECT_EQ(1u, PrefGetFlag(54));
            Toggle(DLG_OPT_SOUND_EAX, false);
            EXPECT_EQ(0u, SndGetReverb());
            EXPECT_EQ(0u, PrefGetFlag(54));
        }
        FrameDestroy(m_page);
    }
}

TEST_F(DlgOptSoundTest, VolumesGoToTheSoundModuleAndTheirPreferencesWhileMoving) {
    Start(32, 3);
    Open();
    // Category sliders: the category's volume and its preference.
    const struct {
        int32_t code;
        unsigned category, pref;
    } cases[] = {
        {DLG_OPT_SOUND_MUSIC, 3, 27},  {DLG_OPT_SOUND_BACKGROUND, 0, 24}, {DLG_OPT_SOUND_EFFECTS, 1, 26},
        {DLG_OPT_SOUND_DIALOG, 4, 25}, {DLG_OPT_SOUND_INTERFACE, 2, 28},
    };
    // The sliders get 31, 42, 53, 64 and 75 in turn. No two values are equal, so a slider wired to
    // another's category or preference would be noticed.
    int32_t value = 31;
    for (const auto& c : cases) {
        EXPECT_EQ(80, SliderValue(c.code)) << "read from the module at opening: " << c.code;
        Move(c.code, value);
        EXPECT_NEAR(value / 100.0f, SndGetVolume(c.category), 0.002f) << c.code;
        EXPECT_EQ((uint32_t)value, PrefGetValue(c.pref)) << c.code;
        // Sliders moved in earlier passes no longer stand at 0.8, so only higher codes are
        // compared. This relies on the table being in ascending code order.
        for (const auto& other : cases)
            if (other.category != c.category && other.code > c.code) {
                EXPECT_NEAR(0.8f, SndGetVolume(other.category), 0.002f) << "untouched " << other.code;
            }
        value += 11;
    }
    // The master slider: every type's attenuation follows the factor.
    const int32_t before = SndGetTypeAttenuation(0);
    Move(DLG_OPT_SOUND_MASTER, 50);
    EXPECT_EQ(50u, PrefGetValue(39));
    // Five steps of 100 ms give the ramp half a second; reading straight after the move could
    // still find the old attenuation.
    for (int i = 0; i < 5; ++i) { // the master factor comes in with the frames' ramp steps
        AdvanceMs(100);
        SndUpdate();
    }
    EXPECT_LT(SndGetTypeAttenuation(0), before) << "the master factor lowered the volume";
    // Music was the first row of the table and was moved to 31, so category 3 still reads 0.31.
    EXPECT_NEAR(0.31f, SndGetVolume(3), 0.002f) << "the category volume itself stays";
}

TEST_F(DlgOptSoundTest, TheSwitchesReachTheModuleAndTheirFlags) {
    Start(32, 3);
    Open();
    EXPECT_TRUE(Checked(DLG_OPT_SOUND_FOCUS)) << "sound stops in the background at start";
    // The box starts checked, so it is cleared first. Cleared means background sound 1 and flag 55
    // at 1; checked means 0 for both.
    Toggle(DLG_OPT_SOUND_FOCUS, false);
    EXPECT_EQ(1u, SndGetBackgroundSound());
    EXPECT_EQ(1u, PrefGetFlag(55)) << "the flag holds the opposite of the box";
    Toggle(DLG_OPT_SOUND_FOCUS, true);
    EXPECT_EQ(0u, SndGetBackgroundSound());
    EXPECT_EQ(0u, PrefGetFlag(55));
    Toggle(DLG_OPT_SOUND_STEREO, true);
    EXPECT_EQ(1u, SndGetForceStereo());
    EXPECT_EQ(1u, PrefGetFlag(78));
    Move(DLG_OPT_SOUND_QUALITY, 4);
    EXPECT_EQ(4, SndGetPreset());
    EXPECT_EQ(4u, PrefGetValue(19));
}

TEST_F(DlgOptSoundTest, DefaultsWriteThePreferencesFromTheModuleAndRefreshEveryControl) {
    Start(32, 3);
    // These settings go straight to the module and differ from the defaults, so the button has
    // something to undo: preset 4, for example, has to come back as 2.
    SndSetBackgroundSound(1);
    SndSetForceStereo(1);
    SndSelectPreset(4);
    Open();
    Move(DLG_OPT_SOUND_MASTER, 40);
    Move(DLG_OPT_SOUND_MUSIC, 10);
    Toggle(DLG_OPT_SOUND_EAX, true);
    // Notification 6 is the button's press; the page does the rest while handling it.
    FrameNotifyParent(Child(DLG_OPT_SOUND_DEFAULTS), 6, nullptr, nullptr);
    EXPECT_EQ(100u, PrefGetValue(39));
    EXPECT_EQ(100, SliderValue(DLG_OPT_SOUND_MASTER));
    for (unsigned pref : {24u, 25u, 26u, 27u, 28u})
        EXPECT_EQ(80u, PrefGetValue(pref)) << pref;
    for (int32_t code : {DLG_OPT_SOUND_MUSIC, DLG_OPT_SOUND_BACKGROUND, DLG_OPT_SOUND_INTERFACE})
        EXPECT_EQ(80, SliderValue(code)) << code;
    EXPECT_EQ(2u, PrefGetValue(19));
    EXPECT_EQ(2, SliderValue(DLG_OPT_SOUND_QUALITY));
    EXPECT_EQ(0u, PrefGetFlag(78));
    EXPECT_FALSE(Checked(DLG_OPT_SOUND_STEREO));
    EXPECT_EQ(0u, PrefGetFlag(55));
    // Flag 55 at 0 shows as a checked box, since the box holds the opposite of the flag.
    EXPECT_TRUE(Checked(DLG_OPT_SOUND_FOCUS));
    EXPECT_EQ(0u, PrefGetFlag(56));
    EXPECT_EQ(0u, PrefGetFlag(54));
    EXPECT_FALSE(Checked(DLG_OPT_SOUND_HARDWARE_3D)) << "the defaults turn hardware 3-D off";
    EXPECT_FALSE(Enabled(DLG_OPT_SOUND_EAX));
}

TEST_F(DlgOptSoundTest, TheOutputIsNamedByItsKind) {
    // Kind 5 has the same string as kind 0.
    const uint32_t strings[] = {83471, 83472, 83473, 83474, 83475, 83471};
    for (uint32_t kind = 0; kind < 6; ++kind)
        EXPECT_EQ(strings[kind], DlgOptSoundOutputString(kind)) << kind;
    const struct { uint32_t choice, kind; } cases[] = {{SND_OUTPUT_DSOUND, 2}, {SND_OUTPUT_MUTE, 3}};
    for (const auto& c : cases) {
        SndResetForTests();
        SndSetDeviceHookForTests(Hook);
        SndSetDeviceChoice(c.choice);
        SndInit(1);
        EXPECT_EQ(c.kind, SndGetOutputKind());
        Open();
        // The expected text is nested: string 83470 takes the output's own name as its segment,
        // 83473 for kind 2 and 83474 for kind 3.
        EXPECT_EQ(
            std::u16string(TextMakeCodedParams(83470, {TextParamCoded(PARAM_SEG1, TextMakeCoded(strings[c.kind]))})),
            Coded(DLG_OPT_SOUND_OUTPUT));
        FrameDestroy(m_page);
    }
    // After a reset with no SndInit the module reports kind 4.
    SndResetForTests();
    EXPECT_EQ(4u, SndGetOutputKind()) << "sound off";
}

TEST_F(DlgOptSoundTest, TheMusicStatusShowsItsImageAndTooltip) {
    // The image index does not follow the status: 1, 2 and 3 use images 1, 3 and 0. Statuses 0 and
    // 4 have no icon at all.
    const struct {
        int32_t status;
        bool shown;
        uint32_t image;
    } cases[] = {{0, false, 0}, {1, true, 1}, {2, true, 3}, {3, true, 0}, {4, false, 0}};
    for (const auto& c : cases) {
        SndSetMusicStatusForTests(c.status);
        Open();
        const uint32_t icon = FrameGetChild(Child(DLG_OPT_SOUND_MUSIC_STATUS), MUSIC_STATUS_CHILD_IMAGE);
        EXPECT_EQ(c.shown, icon != 0) << c.status;
        if (icon) {
            HFrameImageList list = nullptr;
            // 99 is no index in the table, so a call that fills in nothing fails the comparison
            // below.
            uint32_t index = 99;
            CtlImageListGetImage(icon, &list, &index);
            EXPECT_TRUE(list);
            if (list)
                HandleClose(list);
            EXPECT_EQ(c.image, index) << c.status;
            EXPECT_TRUE(FrameHasTooltip(icon));
            const FrameRect r = FrameGetFrameRect(Child(DLG_OPT_SOUND_MUSIC_STATUS));
            EXPECT_EQ(64.0f, r.right - r.left) << "its size is the image's";
            // The vertical axis points up, so the height is top minus bottom.
            EXPECT_EQ(64.0f, r.top - r.bottom);
        }
        uint32_t image = 0, tooltip = 0;
        EXPECT_EQ(c.shown, MusicStatusImage(c.status, &image, &tooltip));
        // The tooltip is compared only for a status that is shown; status 2, for instance, gives
        // 482.
        if (c.shown) {
            EXPECT_EQ(480u + (uint32_t)c.status, tooltip);
        }
        FrameDestroy(m_page);
    }
}

} // namespace DlgOptSoundTestLocal
