// DlgOptSound: the sound page (see DlgOptSound.h). Each control shows the sound module's
// setting and writes the setting and its preference as soon as it changes; the page
// reads every control again after the defaults and before each layout, so what it shows
// is always what the sound module holds.
//
// Hardware 3-D sound needs a device with more than 15 hardware voices; EAX reverb needs
// hardware 3-D sound on and a device that supports it, so turning hardware 3-D off
// disables and unchecks the EAX box.
#include "Game/Ui/Dialog/DlgOptSound.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Str.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Gr/Img/Img.h"
#include "Engine/Sound/Sound.h"
#include "Engine/Text/Text.h"
#include "Game/Pref/Pref.h"
#include "Game/Ui/Controls/UiCtlInstance.h"
#include "Game/Ui/Controls/UiSkinCtl.h"
#include "Game/Ui/UiTip.h"

#include <cmath>

namespace {

// Preferences.
constexpr unsigned FLAG_EAX = 54, FLAG_GLOBAL_FOCUS = 55, FLAG_HARDWARE_3D = 56, FLAG_OPTIMIZE_STEREO = 78;
constexpr unsigned VALUE_QUALITY = 19, VALUE_MASTER = 39;

constexpr uint32_t TEXT_STYLE_HEADER = 8;
constexpr uint32_t LABEL_STYLES = 0x300, CHECK_STYLES = 0x8300, SLIDER_STYLES = 0x300;
constexpr float EAX_INDENT = 20, LABEL_GAP = 10, SLIDER_MIN_WIDTH = 200;

// Codes for the children only this page uses. They share one number space with the DLG_OPT_SOUND_
// codes and with the volume labels, which take their slider's code minus 1, so a new code must
// miss both.
enum : int32_t {
    CHILD_QUALITY_TEXT = 14,
    CHILD_QUALITY_NOTE = 15,
    CHILD_QUALITY_LABEL = 16,
};

// A volume slider: its code, label string, sound category (-1: the master volume) and
// preference.
struct Volume {
    int32_t code;
    uint32_t label;
    int32_t category;
    unsigned pref;
};
// Drives creation, reading, defaults and notifications. The place on the page comes from s_rows
// instead, so a new volume needs an entry in both tables, and the code just below its own must be
// free for the label.
const Volume s_volumes[] = {
    {DLG_OPT_SOUND_MASTER, 78870, -1, VALUE_MASTER},
    {DLG_OPT_SOUND_MUSIC, 1413, 3, 27},
    {DLG_OPT_SOUND_BACKGROUND, 1411, 0, 24},
    {DLG_OPT_SOUND_EFFECTS, 1412, 1, 26},
    {DLG_OPT_SOUND_DIALOG, 38705, 4, 25},
    {DLG_OPT_SOUND_INTERFACE, 38706, 2, 28},
};

struct Check {
    int32_t code;
    uint32_t label;
};
const Check s_checks[] = {
    {DLG_OPT_SOUND_FOCUS, 50543},
    {DLG_OPT_SOUND_STEREO, 83476},
    {DLG_OPT_SOUND_HARDWARE_3D, 38707},
    {DLG_OPT_SOUND_EAX, 38708},
};

const uint32_t s_outputStrings[] = {83471, 83472, 83473, 83474, 83475};

// Brings a volume to the sliders' scale of 0 to 100, rounded to the nearest step: 0.456 gives 46.
uint32_t Percent(float volume) {
    return (uint32_t)std::lround(volume * 100);
}

// Holds no settings. Its presence tells the procedure that the page was created, and the values
// come from the sound module and the preferences each time.
class CDlgOptSound final : public CCtlInstance {};

uint32_t Child(uint32_t page, int32_t code) {
    return FrameGetChild(page, code);
}

// A child that does not exist is skipped, as in the two helpers below. Message 71 sets the check
// mark on a box and the position on a slider, so the code must name the right kind of control.
void SetChecked(uint32_t page, int32_t code, bool checked) {
    if (const uint32_t box = Child(page, code))
        FrameSendMessage(box, 71, (void*)(uintptr_t)(checked ? 1 : 0), nullptr);
}

void SetEnabled(uint32_t page, int32_t code, bool enabled) {
    if (const uint32_t child = Child(page, code))
        FrameEnable(child, enabled ? 1 : 0);
}

void SetSlider(uint32_t page, int32_t code, uint32_t value) {
    if (const uint32_t slider = Child(page, code))
        FrameSendMessage(slider, 71, (void*)(uintptr_t)value, nullptr);
}

// Needs both the setting and a capable device, so a setting left on with a device that lacks the
// hardware shows as off.
bool Hardware3dOn() {
    return SndGetHardwareVoices() && SndHas3dHardware();
}

// Shows the current state and writes nothing. The master slider takes its preference directly,
// already on the 0 to 100 scale, while the others ask the sound module and are converted by
// Percent.
void DlgOptSoundRead(uint32_t page) {
    for (const Volume& v : s_volumes)
        SetSlider(page, v.code, v.category < 0 ? PrefGetValue(v.pref) : Percent(SndGetVolume((unsigned)v.category)));
    // The box has the opposite sense of the setting: checked means no sound while the game is in
    // the background. The notify handler turns it round in the same way.
    SetChecked(page, DLG_OPT_SOUND_FOCUS, !SndGetBackgroundSound());
    SetSlider(page, DLG_OPT_SOUND_QUALITY, (uint32_t)SndGetPreset());
    const bool hardware = Hardware3dOn();
    SetEnabled(page, DLG_OPT_SOUND_HARDWARE_3D, SndHas3dHardware());
    SetChecked(page, DLG_OPT_SOUND_HARDWARE_3D, hardware);
    // Both EAX lines depend on hardware 3-D being on, so a reverb setting that is still on shows
    // unchecked while hardware 3-D is off.
    SetEnabled(page, DLG_OPT_SOUND_EAX, hardware && SndHasEax());
    SetChecked(page, DLG_OPT_SOUND_EAX, hardware && SndGetReverb());
    SetEnabled(page, DLG_OPT_SOUND_STEREO, true);
    SetChecked(page, DLG_OPT_SOUND_STEREO, SndGetForceStereo() != 0);
}

uint32_t Label(uint32_t page, int32_t code, uint32_t stringId) {
    return FrameCreate(page, LABEL_STYLES, code, CtlTextProc, (void*)TextMakeCoded(stringId), nullptr);
}

void Slider(uint32_t page, int32_t code, int32_t max) {
    // A local passed by address, valid only while FrameCreate runs.
    const CtlSliderRange range = {0, max};
    FrameCreate(page, SLIDER_STYLES, code, UiCtlSliderProc, (void*)&range, nullptr);
}

// Creates the children without placing them or setting their values: Read fills them in and
// DlgOptSoundLayout moves them once the page has a size.
void DlgOptSoundCreate(uint32_t page) {
    const uint32_t header =
        FrameCreate(page, 0, DLG_OPT_SOUND_HEADER, CtlTextProc, (void*)TextMakeCoded(1410), nullptr);
    FrameSetTextStyle(header, TEXT_STYLE_HEADER);
    for (const Volume& v : s_volumes) {
        // The label takes the code just below its slider; s_rows relies on this to pair the two.
        Label(page, v.code - 1, v.label);
        Slider(page, v.code, 100);
    }
    for (const Check& c : s_checks)
        FrameCreate(page, CHECK_STYLES, c.code, UiCtlBtnProc, (void*)TextMakeCoded(c.label), nullptr);
    Label(page, CHILD_QUALITY_TEXT, 1414);
    Label(page, CHILD_QUALITY_NOTE, 50541);
    Label(page, CHILD_QUALITY_LABEL, 50542);
    // Positions are preset numbers counted from 0, so the highest is one less than the number of
    // levels.
    Slider(page, DLG_OPT_SOUND_QUALITY, (int32_t)SND_NUM_LEVELS - 1);
    const char16_t* output = TextMakeCoded(DlgOptSoundOutputString(SndGetOutputKind()));
    // Label takes only a plain string id, so it is created with 0 and then given the text that has
    // the output name as its parameter.
    Label(page, DLG_OPT_SOUND_OUTPUT, 0);
    CtlTextSetCodedText(Child(page, DLG_OPT_SOUND_OUTPUT),
                        TextMakeCodedParams(83470, {TextParamCoded(PARAM_SEG1, output)}));
    FrameCreate(page, 0x220300, DLG_OPT_SOUND_DEFAULTS, UiCtlBtnProc, (void*)TextMakeCoded(41930), nullptr);
    const uint32_t status = FrameCreate(page, 0x300, DLG_OPT_SOUND_MUSIC_STATUS, MusicStatusProc, nullptr, nullptr);
    FrameSetDepthLayer(status, 1);
}

// Resets the sound module first, then copies what it now reports into the preferences, so the
// stored values follow whatever the module's defaults are. The order matters: read before the
// reset, the old values would be stored again.
void Defaults(uint32_t page) {
    SndSetDefaults();
    // The master volume is the page's own setting; the defaults bring it back to full.
    SndSetMasterVolume(1.0f);
    PrefSetFlag(FLAG_OPTIMIZE_STEREO, SndGetForceStereo());
    PrefSetFlag(FLAG_HARDWARE_3D, SndGetHardwareVoices());
    PrefSetFlag(FLAG_EAX, SndGetReverb());
    // Despite the name, the flag holds the background sound setting itself, not the inverted state
    // of the box.
    PrefSetFlag(FLAG_GLOBAL_FOCUS, SndGetBackgroundSound());
    // The same full volume as the 1.0 set above, on the slider's scale. It has to be stored before
    // DlgOptSoundRead, which takes the master slider from this preference.
    PrefSetValue(VALUE_MASTER, 100);
    for (const Volume& v : s_volumes)
        if (v.category >= 0)
            PrefSetValue(v.pref, Percent(SndGetVolume((unsigned)v.category)));
    PrefSetValue(VALUE_QUALITY, (uint32_t)SndGetPreset());
    DlgOptSoundRead(page);
}

// Volume sliders are found through the table; the other controls go through the switch. Each
// change goes to the sound module and to its preference together.
void DlgOptSoundOnNotify(uint32_t page, const FrameMsgNotify* n) {
    const uint32_t id = n->notifyId;
    const uint32_t value = (uint32_t)(uintptr_t)n->notifyData;
    for (const Volume& v : s_volumes) {
        if (n->childCode != v.code)
            continue;
        if (id == 7) {
            // The slider's 0 to 100 becomes 0 to 1 for the sound module, so 75 is set as 0.75,
            // while the preference keeps the 75. The master volume has no category and needs its
            // own call.
            if (v.category < 0)
                SndSetMasterVolume((float)value / 100);
            else
                SndSetVolume((unsigned)v.category, (float)value / 100);
            PrefSetValue(v.pref, value);
        }
        // The code belongs to a volume slider, so the search ends here whatever the notification
        // was.
        return;
    }
    // The same id 7 means checked from a box and moved from a slider, so checked is only
    // meaningful in the cases for boxes. 8 is unchecked.
    const bool checked = id == 7;
    const bool box = id == 7 || id == 8;
    switch (n->childCode) {
        case DLG_OPT_SOUND_FOCUS:
            if (box) {
                SndSetBackgroundSound(checked ? 0 : 1);
                PrefSetFlag(FLAG_GLOBAL_FOCUS, checked ? 0 : 1);
            }
            break;
        case DLG_OPT_SOUND_QUALITY:
            if (id == 7) {
                SndSelectPreset((int)value);
                PrefSetValue(VALUE_QUALITY, value);
            }
            break;
        case DLG_OPT_SOUND_STEREO:
            if (box) {
                SndSetForceStereo(checked ? 1 : 0);
                PrefSetFlag(FLAG_OPTIMIZE_STEREO, checked ? 1 : 0);
            }
            break;
        case DLG_OPT_SOUND_HARDWARE_3D:
            if (!box)
                break;
            // The EAX box follows at once instead of waiting for the next read. Turning hardware
            // 3-D on only enables it, and only if the device has EAX.
            if (checked) {
                SetEnabled(page, DLG_OPT_SOUND_EAX, SndHasEax());
            } else {
                SetEnabled(page, DLG_OPT_SOUND_EAX, false);
                SetChecked(page, DLG_OPT_SOUND_EAX, false);
            }
            SndSetHardwareVoices(checked ? 1 : 0);
            PrefSetFlag(FLAG_HARDWARE_3D, checked ? 1 : 0);
            break;
        case DLG_OPT_SOUND_EAX:
            if (box) {
                SndSetReverb(checked ? 1 : 0);
                PrefSetFlag(FLAG_EAX, checked ? 1 : 0);
            }
            break;
        case DLG_OPT_SOUND_DEFAULTS:
            if (id == 6)
                Defaults(page);
            break;
        default:
            break;
    }
}

// ---- layout: one column, half a font height between rows ----

// The order of the rows; a pair is a label with the control beside it.
struct Row {
    int32_t code;
    int32_t pairCode; // -1: none
    float indent;
};
// The rows from top to bottom. A child that is not listed here is never moved and adds nothing to
// the page's height.
const Row s_rows[] = {
    {DLG_OPT_SOUND_HEADER, -1, 0},
    {DLG_OPT_SOUND_MASTER - 1, DLG_OPT_SOUND_MASTER, 0},
    {DLG_OPT_SOUND_MUSIC - 1, DLG_OPT_SOUND_MUSIC, 0},
    {DLG_OPT_SOUND_BACKGROUND - 1, DLG_OPT_SOUND_BACKGROUND, 0},
    {DLG_OPT_SOUND_EFFECTS - 1, DLG_OPT_SOUND_EFFECTS, 0},
    {DLG_OPT_SOUND_DIALOG - 1, DLG_OPT_SOUND_DIALOG, 0},
    {DLG_OPT_SOUND_INTERFACE - 1, DLG_OPT_SOUND_INTERFACE, 0},
    {DLG_OPT_SOUND_FOCUS, -1, 0},
    {DLG_OPT_SOUND_STEREO, -1, 0},
    {DLG_OPT_SOUND_HARDWARE_3D, -1, 0},
    {DLG_OPT_SOUND_EAX, -1, EAX_INDENT},
    {CHILD_QUALITY_TEXT, -1, 0},
    {CHILD_QUALITY_NOTE, -1, 0},
    {CHILD_QUALITY_LABEL, DLG_OPT_SOUND_QUALITY, 0},
    {DLG_OPT_SOUND_OUTPUT, -1, 0},
    {DLG_OPT_SOUND_DEFAULTS, -1, 0},
    {DLG_OPT_SOUND_MUSIC_STATUS, -1, 0},
};

// The size a child wants at the given width. A missing child counts as 0 by 0, so callers can
// measure without checking for it first.
FrameVec2 Fit(uint32_t page, int32_t code, float width) {
    const uint32_t child = Child(page, code);
    return child ? FrameCalcFitDims(child, FrameVec2{width, 0}) : FrameVec2{0, 0};
}

// Width of the label column: the widest label that has a control beside it, plus the gap. Texts on
// a row of their own are left out, so a long note does not push the sliders aside.
float LabelWidth(uint32_t page) {
    float widest = 0;
    for (const Row& r : s_rows)
        if (r.pairCode >= 0)
            widest = std::fmax(widest, Fit(page, r.code, 0).x);
    return widest + LABEL_GAP;
}

// Places the rows from the top of a page of the given size (place false: measures only)
// and answers the height they take.
float DlgOptSoundLayout(uint32_t page, float width, float height, bool place) {
    // Falls back to 16 when the page reports no font height, which gives a gap of 8.
    const float font = FrameGetFontHeight(page) > 0 ? FrameGetFontHeight(page) : 16;
    const float gap = font / 2;
    const float labelW = LabelWidth(page);
    // y grows upwards, so it starts at the page's height and falls by each row, while used adds up
    // the same steps. A measuring call passes height 0 and uses only the second.
    float y = height, used = 0;
    bool first = true;
    for (const Row& r : s_rows) {
        // A missing row takes neither height nor gap. A row that exists but is empty, like the
        // music status without an icon, still takes its gap.
        if (!Child(page, r.code))
            continue;
        if (!first) {
            y -= gap;
            used += gap;
        }
        first = false;
        float rowH = 0;
        if (r.pairCode >= 0) {
            // Kept at 1 or more, so a page narrower than the label column never yields a zero or
            // negative width.
            const float controlW = std::fmax(width - labelW, 1);
            const FrameVec2 label = Fit(page, r.code, labelW);
            const FrameVec2 control = Fit(page, r.pairCode, controlW);
            rowH = std::fmax(label.y, control.y);
            if (place) {
                // Centres the lower of the two in the row. With y at 100, a label 16 high and a
                // control 24 high, the row starts at 76, the label at 80 and the control at 76.
                FrameMove(Child(page, r.code), FrameVec2{0, y - rowH + (rowH - label.y) / 2},
                          FrameVec2{labelW, std::fmax(label.y, 1.0f)});
                FrameMove(Child(page, r.pairCode), FrameVec2{labelW, y - rowH + (rowH - control.y) / 2},
                          FrameVec2{controlW, std::fmax(control.y, 1.0f)});
            }
        } else {
            const float w = std::fmax(width - r.indent, 1);
            FrameVec2 fit = Fit(page, r.code, w);
            // Buttons and the icon keep their own width; texts and boxes take the row.
            const bool own = r.code == DLG_OPT_SOUND_DEFAULTS || r.code == DLG_OPT_SOUND_MUSIC_STATUS;
            rowH = fit.y;
            if (place && rowH > 0)
                FrameMove(Child(page, r.code), FrameVec2{r.indent, y - rowH}, FrameVec2{own ? fit.x : w, rowH});
        }
        y -= rowH;
        used += rowH;
    }
    // Row heights plus the gaps between them: three rows of 20 with a font height of 16 give 60 +
    // 16 = 76.
    return used;
}

// ---- the music status icon ----

HFrameImageList s_imgList;

// Shows one icon with a tooltip for the music status. The image list is shared by the whole class:
// it is made when the class is registered and closed when it is unregistered, so no single frame
// owns it.
class CMusicStatus final : public CUiFrame {
public:
    // Handles the two messages that concern the class and not one frame. It answers true when the
    // message was dealt with here and false for anything else.
    static bool OnClassMessage(const FrameMsgHdr* hdr, void* msg, void* result, int32_t* answer) {
        if (hdr->msgId == FRAME_MSG_CLASS_REGISTER) {
            ASSERTMSG(!s_imgList, "!s_imgList");
            // A list that is already there is kept, so a repeated registration does not lose the
            // handle.
            if (!s_imgList) {
                char16_t art[16];
                FileIdToPath(art, MUSIC_STATUS_ART);
                s_imgList =
                    FrameImageListCreateFromArt(GR_FORMAT_ARGB8888, 7, 0, ImgDims{64, 64}, ImgDims{128, 128}, art, 4);
            }
            *answer = 0;
            return true;
        }
        if (hdr->msgId == FRAME_MSG_CLASS_UNREGISTER) {
            ASSERTMSG(s_imgList, "s_imgList");
            if (s_imgList)
                HandleClose(s_imgList);
            // Cleared after closing, so that a later registration builds a new list instead of
            // using the closed handle.
            s_imgList = nullptr;
            *answer = 0;
            return true;
        }
        return false;
    }
    void OnCreate(void*) override {
        uint32_t image = 0, tooltip = 0;
        // A status without an icon leaves the frame without a child, and OnCalcSize then answers
        // zero size. The status is looked at only here, so the icon stays as it was at creation.
        if (!MusicStatusImage(SndGetMusicStatus(), &image, &tooltip))
            return;
        const CtlImageListImage icon = {s_imgList, image};
        const uint32_t child =
            FrameCreate(m_frameId, 0x280, MUSIC_STATUS_CHILD_IMAGE, CtlImageListProc, (void*)&icon, nullptr);
        FrameSetMouseFlags(child, FRAME_MOUSE_HOVER, 0);
        const char16_t* text = TextMakeCoded(tooltip);
        // The size is in bytes and includes the terminating zero: a text of 4 units is passed as
        // (4 + 1) * 2 = 10.
        FrameSetTooltip(child, 0, UiTipProc, (void*)text, (uint32_t)((StrLen(text) + 1) * sizeof(char16_t)));
        FrameMove(child, FrameVec2{0, 0}, ImageSize());
    }
    void OnCalcSize(void* record) override {
        FrameMsgCalcSize* calc = (FrameMsgCalcSize*)record;
        if (calc && calc->answer)
            *calc->answer = FrameGetChild(m_frameId, MUSIC_STATUS_CHILD_IMAGE) ? ImageSize() : FrameVec2{0, 0};
    }

private:
    static FrameVec2 ImageSize() {
        const ImgDims dims = FrameImageListGetImageDims(s_imgList);
        return FrameVec2{(float)dims.x, (float)dims.y};
    }
};

} // namespace

// Kinds outside the table fall back to the first string, so 5 or more answers 83471.
uint32_t DlgOptSoundOutputString(uint32_t outputKind) {
    return outputKind < sizeof(s_outputStrings) / sizeof(s_outputStrings[0]) ? s_outputStrings[outputKind]
                                                                             : s_outputStrings[0];
}

// Finds the image and tooltip for a status, for example image 3 and tooltip 482 for status 2. For
// an unknown status it answers false and leaves both outputs untouched, so the caller has to test
// the result.
bool MusicStatusImage(int32_t status, uint32_t* image, uint32_t* tooltip) {
    static const struct {
        int32_t status;
        uint32_t image, tooltip;
    } s_table[] = {{1, 1, 481}, {2, 3, 482}, {3, 0, 483}};
    for (const auto& row : s_table) {
        if (row.status == status) {
            *image = row.image;
            *tooltip = row.tooltip;
            return true;
        }
    }
    return false;
}

int32_t MusicStatusProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    return UiCtlInstance<CMusicStatus>(hdr, msg, result);
}

int32_t DlgOptSoundProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    const uint32_t page = hdr->frameId;
    if (!page)
        return 0;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            // The children are created and read only when the instance was made, and in that
            // order, because the read looks them up by code.
            if (CtlInstanceCreate<CDlgOptSound>(hdr)) {
                DlgOptSoundCreate(page);
                DlgOptSoundRead(page);
            }
            break;
        case FRAME_MSG_DESTROY:
            CtlInstanceDestroy<CDlgOptSound>(hdr);
            break;
        case FRAME_MSG_NOTIFY:
            if (msg && CtlInstanceGet<CDlgOptSound>(hdr))
                DlgOptSoundOnNotify(page, (const FrameMsgNotify*)msg);
            return 1;
        case FRAME_MSG_SIZE:
            // An empty page is not laid out. Otherwise the controls are read again first, so
            // settings changed elsewhere show up the next time the page is sized.
            if (const FrameMsgSize* size = (const FrameMsgSize*)msg; size && size->width > 0 && size->height > 0) {
                DlgOptSoundRead(page);
                DlgOptSoundLayout(page, size->width, size->height, true);
            }
            break;
        case FRAME_MSG_CALC_SIZE: {
            // The default handling runs first and its return value is kept, but the size it may
            // have written is replaced below.
            const int32_t answer = FrameDefProc(hdr, msg, result);
            FrameMsgCalcSize* calc = (FrameMsgCalcSize*)msg;
            if (calc && calc->answer) {
                // Without a width limit the page asks for its label column plus 200 for the
                // sliders: with a widest label of 110 that is 110 + 10 + 200 = 320. The height is
                // then measured at exactly that width, because texts may wrap.
                const float width = calc->maxDims.x > 0 ? calc->maxDims.x : LabelWidth(page) + SLIDER_MIN_WIDTH;
                *calc->answer = FrameVec2{width, DlgOptSoundLayout(page, width, 0, false)};
            }
            return answer;
        }
        default:
            break;
    }
    return FrameDefProc(hdr, msg, result);
}
