// DlgDevSound: the positioned-sound tuner (see DlgDev.h): four distance sliders that set
// the sound module's 3-D settings as they move, and one attenuation slider per sound
// kind. The values live for the program's run.
#include "Game/Ui/Dialog/DlgDev.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/Str.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Sound/Sound.h"
#include "Engine/Text/Text.h"
#include "Game/Ui/Controls/UiSkinCtl.h"

#include <cstdio>

namespace {

constexpr uint32_t DLG_DEV_SOUND_STR_LITERAL = 8;
// Each slider has its value text at the next code. From 14 on, every kind takes three codes for
// name, slider and value, so kind 2 has 20, 21 and 22.
constexpr int32_t DLG_DEV_SOUND_FALLOFF = 1, DLG_DEV_SOUND_MIN = 4, DLG_DEV_SOUND_MAX = 7, DLG_DEV_SOUND_DISTANCE = 10;
constexpr int32_t DLG_DEV_SOUND_DEF_MIN_TEXT = 12, DLG_DEV_SOUND_DEF_MAX_TEXT = 13, DLG_DEV_SOUND_KIND_FIRST = 14;
constexpr float DLG_DEV_SOUND_FEET = 12;
constexpr uint32_t DLG_DEV_SOUND_DECORATION = 65;

unsigned s_instance;
// Whole numbers in the sliders' own units; OnSlider scales them for the sound module. Create
// builds the sliders from these values, so they carry over when the window is closed and opened
// again.
DlgDevSoundSettings s_settings = {150, 30, 400, 40};
DlgDevSoundKind s_soundKinds[DLG_DEV_SOUND_KINDS] = {
    {"default", 0, 0},  {"fires", 1, 0},    {"watfall", 2, 0}, {"shrine", 3, 0},   {"skillb", 4, 0},
    {"skills", 5, 0},   {"skillw", 6, 0},   {"axehit", 7, 0},  {"hamhit", 8, 0},   {"swohit", 9, 0},
    {"arrhit", 10, 0},  {"maghit", 11, 0},  {"woosh", 12, 0},  {"plyvoc", 13, 0},  {"monvoc", 14, 0},
    {"ambloop", 15, 0}, {"ambone", 16, 0},  {"feet", 17, 0},   {"chamhit", 18, 0}, {"caxehit", 19, 0},
    {"cmaghit", 20, 0}, {"carrhit", 21, 0}, {"speech", 22, 0},
};
DlgDevSound3dProc s_set3d = SndSet3dSettings;

// The text passes through a buffer of 96 UTF-16 units, which leaves room for whatever RefreshTexts
// formats in its 64 bytes.
const char16_t* Literal(const char* narrow) {
    char16_t wide[96];
    StrFromUtf8(wide, narrow, 96);
    return TextMakeCodedParams(DLG_DEV_SOUND_STR_LITERAL, {TextParamText(PARAM_STR1, wide)});
}

uint32_t Text(uint32_t dialog, int32_t code, uint32_t styles, const char* narrow) {
    return FrameCreate(dialog, styles, code, CtlTextProc, (void*)Literal(narrow), nullptr);
}

void SetText(uint32_t dialog, int32_t code, const char* narrow) {
    if (const uint32_t text = FrameGetChild(dialog, code))
        CtlTextSetCodedText(text, Literal(narrow));
}

// The range goes in as the create parameter, while the starting value needs a message of its own
// once the slider exists.
uint32_t Slider(uint32_t dialog, int32_t code, int32_t min, int32_t max, int32_t value) {
    const CtlSliderRange range = {min, max};
    const uint32_t slider = FrameCreate(dialog, 0, code, CtlSliderProc, (void*)&range, nullptr);
    FrameSendMessage(slider, 71, (void*)(intptr_t)value, nullptr);
    return slider;
}

// Rewrites every value text on each call, since one setting can show in several places: the
// default distance appears in its own text and in both derived ones.
void RefreshTexts(uint32_t dialog) {
    char text[64];
    snprintf(text, sizeof(text), "%.2f", s_settings.falloff / 100.0);
    SetText(dialog, DLG_DEV_SOUND_FALLOFF + 1, text);
    snprintf(text, sizeof(text), "%u%%", s_settings.minimum);
    SetText(dialog, DLG_DEV_SOUND_MIN + 1, text);
    snprintf(text, sizeof(text), "%u%%", s_settings.maximum);
    SetText(dialog, DLG_DEV_SOUND_MAX + 1, text);
    snprintf(text, sizeof(text), "%u'", s_settings.distance);
    SetText(dialog, DLG_DEV_SOUND_DISTANCE + 1, text);
    // The minimum and maximum are percentages of the default distance. With the starting values
    // 40, 30 and 400 the two texts show 40 * 30 / 100 = 12.00 and 40 * 400 / 100 = 160.00.
    snprintf(text, sizeof(text), "DefMinDist: %.2f'", s_settings.distance * s_settings.minimum / 100.0);
    SetText(dialog, DLG_DEV_SOUND_DEF_MIN_TEXT, text);
    snprintf(text, sizeof(text), "DefMaxDist: %.2f'", s_settings.distance * s_settings.maximum / 100.0);
    SetText(dialog, DLG_DEV_SOUND_DEF_MAX_TEXT, text);
    for (unsigned k = 0; k < DLG_DEV_SOUND_KINDS; ++k) {
        snprintf(text, sizeof(text), "%d", s_soundKinds[k].value);
        SetText(dialog, DLG_DEV_SOUND_KIND_FIRST + 3 * (int32_t)k + 2, text);
    }
}

void Create(uint32_t dialog) {
    Text(dialog, 0, 0xA0000, "FallOff");
    static const char* const s_names[3] = {"MinDist", "MaxDist", "DefDist"};
    // Ranges in the order of values: fall-off, minimum, maximum. The names above are shifted by
    // one, because each pass ends with the label of the slider that follows.
    static const int32_t s_ranges[3][2] = {{0, 300}, {0, 100}, {1, 1000}};
    const uint32_t values[3] = {s_settings.falloff, s_settings.minimum, s_settings.maximum};
    // Pass 0 makes the fall-off slider 1, its value text 2 and the label 3, which reads MinDist
    // and belongs to slider 4 of the next pass. Pass 2 ends with label 9, DefDist, for the slider
    // made after the loop.
    for (int32_t i = 0; i < 3; ++i) {
        Slider(dialog, 3 * i + 1, s_ranges[i][0], s_ranges[i][1], (int32_t)values[i]);
        Text(dialog, 3 * i + 2, 0x20000, "");
        Text(dialog, 3 * i + 3, 0x20000, s_names[i]);
    }
    // Stands outside the loop because the two derived texts follow its value text, not another
    // label. The lower bound of 1 keeps the default distance above zero.
    Slider(dialog, DLG_DEV_SOUND_DISTANCE, 1, 500, (int32_t)s_settings.distance);
    Text(dialog, DLG_DEV_SOUND_DISTANCE + 1, 0x20000, "");
    Text(dialog, DLG_DEV_SOUND_DEF_MIN_TEXT, 0, "");
    Text(dialog, DLG_DEV_SOUND_DEF_MAX_TEXT, 0, "");
    for (unsigned k = 0; k < DLG_DEV_SOUND_KINDS; ++k) {
        const int32_t base = DLG_DEV_SOUND_KIND_FIRST + 3 * (int32_t)k;
        // The kinds start from 0 at each opening, in step with their sliders, unlike the four
        // distance settings.
        s_soundKinds[k].value = 0;
        Text(dialog, base, 0, s_soundKinds[k].name);
        Slider(dialog, base + 1, -4000, 0, 0);
        Text(dialog, base + 2, 0x20000, "");
    }
    FrameFormOpen(dialog, u"GmView-DlgDevSound");
    FrameSetWidth(dialog, DLG_DEV_SOUND_WIDTH);
    FrameSubclass(dialog, UiCtlDlgProc, DLG_DEV_SOUND_DECORATION);
    // Comes last because it fills the value texts made empty above, and SetText passes over a
    // child that does not exist yet.
    RefreshTexts(dialog);
}

// Stores the value under the slider's code and refreshes the texts. Only the four distance sliders
// go on to the 3-D settings; a kind slider returns before that.
void OnSlider(uint32_t dialog, int32_t code, int32_t value) {
    if (code >= DLG_DEV_SOUND_KIND_FIRST) {
        const int32_t k = (code - DLG_DEV_SOUND_KIND_FIRST) / 3;
        // Only the middle code of each three is a slider. Code 21 gives 7 / 3 = 2 with remainder
        // 1, so kind 2; codes 20 and 22 leave 0 and 2 and are refused. Code 84 has the right
        // remainder but gives kind 23, past the end.
        if ((code - DLG_DEV_SOUND_KIND_FIRST) % 3 != 1 || k >= (int32_t)DLG_DEV_SOUND_KINDS)
            return;
        s_soundKinds[k].value = value;
        RefreshTexts(dialog);
        return;
    }
    switch (code) {
        case DLG_DEV_SOUND_FALLOFF:
            s_settings.falloff = (uint32_t)value;
            break;
        case DLG_DEV_SOUND_MIN:
            s_settings.minimum = (uint32_t)value;
            break;
        case DLG_DEV_SOUND_MAX:
            s_settings.maximum = (uint32_t)value;
            break;
        case DLG_DEV_SOUND_DISTANCE:
            s_settings.distance = (uint32_t)value;
            break;
        default:
            return;
    }
    RefreshTexts(dialog);
    // All four settings are sent together, whichever slider moved. The starting values go out as
    // 1.5, 0.3, 4.0 and 40 * 12 = 480.
    s_set3d(s_settings.falloff / 100.0f, s_settings.minimum / 100.0f, s_settings.maximum / 100.0f,
            (float)s_settings.distance * DLG_DEV_SOUND_FEET);
}

} // namespace

int32_t DlgDevSoundProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    if (!hdr->frameId)
        return 0;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            ASSERTMSG(!s_instance++, "!s_instance++");
            Create(hdr->frameId);
            return 1;
        case FRAME_MSG_DESTROY:
            ASSERTMSG(s_instance && !--s_instance, "!--s_instance");
            break;
        case FRAME_MSG_NOTIFY: {
            const FrameMsgNotify* n = (const FrameMsgNotify*)msg;
            if (n && n->notifyId == 7) {
                // The slider's value travels in the pointer itself, not behind it; the signed
                // casts keep negative attenuations such as -4000 intact.
                OnSlider(hdr->frameId, n->childCode, (int32_t)(intptr_t)n->notifyData);
                return 1;
            }
            break;
        }
        default:
            break;
    }
    return FrameDefProc(hdr, msg, result);
}

// The pointer leads to the live table entry, so a caller that keeps it sees later slider moves and
// the reset at the next opening.
const DlgDevSoundKind* DlgDevSoundGetKind(unsigned index) {
    return index < DLG_DEV_SOUND_KINDS ? &s_soundKinds[index] : nullptr;
}

const DlgDevSoundSettings* DlgDevSoundGetSettings() {
    return &s_settings;
}

// Changes only the receiver; the current settings are not sent to it until a distance slider next
// moves. Null brings back SndSet3dSettings, so s_set3d can be called without a test.
void DlgDevSoundSet3dProc(DlgDevSound3dProc proc) {
    s_set3d = proc ? proc : SndSet3dSettings;
}
