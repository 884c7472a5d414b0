// FrForm: forms: tables of control placements within a default window size, read from
// form files (profile files, one section per form) or registered from tables in code.
// A frame opens a form; its children that match a control are then placed and sized
// by the form whenever the layout asks, until they get a position of their own.
//
// Guarantees: form files come from outside, so every problem in one is logged and the
// load goes on with the next section or key; a number beyond its field's range is
// clamped to the range; nothing already loaded is lost or renumbered by a later load
// (the index of a form's first control and its count are 32-bit, so any number of
// forms and keys keeps each form pointing at its own specs). Forms live until the
// process ends.
#include "Engine/Frame/FrLocal.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Base/Services/Profile.h"
#include "Engine/Gr/Gr.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <unordered_map>
#include <unordered_set>

namespace {

constexpr uint32_t FORM_AXIS_X = FRAME_FORM_LEFT | FRAME_FORM_RIGHT;
constexpr uint32_t FORM_AXIS_Y = FRAME_FORM_TOP | FRAME_FORM_BOTTOM;
// Reference sizes beyond any screen still compute without overflow.
constexpr int64_t REF_LIMIT = (int64_t)1 << 40;

// Form specs, sorted by formHash (the first word, for the sorted-array search).
struct FrFormSpec {
    uint32_t formHash;
    uint16_t defWidth, defHeight;
    uint32_t firstCtl; // index of its first control spec
    uint32_t ctlCount;
};
// Control specs of every form, each form's specs together.
struct FrCtlSpec {
    uint32_t keyHash; // StrHashI of the key, or the child code with FRAME_FORM_CHILD_CODE
    uint32_t formHash;
    uint32_t flags;
    int16_t x, y;
    uint16_t w, h;
    uint16_t minWidth, minHeight;
};

TArray<FrFormSpec> s_dlgSpecs;
TArray<FrCtlSpec> s_ctlSpecs;

FrFormSpec* FindForm(uint32_t formHash, unsigned* index = nullptr) {
    return ArrayFindSorted(&s_dlgSpecs, formHash, index);
}

int16_t Clamp16s(int32_t v) {
    return (int16_t)std::clamp(v, (int32_t)INT16_MIN, (int32_t)INT16_MAX);
}
uint16_t Clamp16u(int32_t v) {
    return (uint16_t)std::clamp(v, 0, (int32_t)UINT16_MAX);
}
// Unsigned fields are read as signed numbers, so that a negative value clamps to 0
// instead of wrapping to a huge one first.
uint16_t ReadUnsigned16(HProfile profile, const char16_t* section, const char16_t* key, unsigned index) {
    return Clamp16u(ProfileGetInt(profile, section, key, 0, index));
}

uint32_t ParseLetters(const char16_t* letters) {
    uint32_t flags = 0;
    for (; letters && *letters; ++letters) {
        switch (*letters) {
            case u'B':
            case u'b':
                flags |= FRAME_FORM_BOTTOM;
                break;
            case u'L':
            case u'l':
                flags |= FRAME_FORM_LEFT;
                break;
            case u'R':
            case u'r':
                flags |= FRAME_FORM_RIGHT;
                break;
            case u'T':
            case u't':
                flags |= FRAME_FORM_TOP;
                break;
            case u'S':
            case u's':
                flags |= FRAME_FORM_SCREEN;
                break;
            default:
                break; // other characters mean nothing
        }
    }
    return flags;
}

bool IsDefSizeKey(const char16_t* key) {
    return StrCmpI(key, u"DefSize") == 0;
}

void ReadDefSize(HProfile profile, const char16_t* section, FrFormSpec* form) {
    form->defWidth = ReadUnsigned16(profile, section, u"DefSize", 0);
    form->defHeight = ReadUnsigned16(profile, section, u"DefSize", 1);
}

// Fields x, y, w, h, letters, minWidth, minHeight of a control key.
void ReadControl(HProfile profile, const char16_t* section, const char16_t* key, const FrFormSpec& form,
                 FrCtlSpec* spec) {
    spec->flags = (spec->flags & FRAME_FORM_CHILD_CODE) | ParseLetters(ProfileGetString(profile, section, key, u"", 4));
    if (!(spec->flags & FRAME_FORM_SCREEN)) {
        if ((spec->flags & FORM_AXIS_X) != FRAME_FORM_LEFT && !form.defWidth)
            LogMsg(LOG_ERROR, u"Control '%s' in form '%s' requires a non-zero 'DefSize' width value", key, section);
        if ((spec->flags & FORM_AXIS_Y) != FRAME_FORM_TOP && !form.defHeight)
            LogMsg(LOG_ERROR, u"Control '%s' in form '%s' requires a non-zero 'DefSize' height value", key, section);
    }
    spec->x = Clamp16s(ProfileGetInt(profile, section, key, 0, 0));
    spec->y = Clamp16s(ProfileGetInt(profile, section, key, 0, 1));
    spec->w = ReadUnsigned16(profile, section, key, 2);
    spec->h = ReadUnsigned16(profile, section, key, 3);
    spec->minWidth = ReadUnsigned16(profile, section, key, 5);
    spec->minHeight = ReadUnsigned16(profile, section, key, 6);
}

void LoadSection(HProfile profile, const char16_t* section) {
    const uint32_t formHash = StrHashI(section);
    unsigned index = 0;
    if (FindForm(formHash, &index)) {
        LogMsg(LOG_ERROR, u"Frame: Form '%s' hashes to same value as an existing form.", section);
        return;
    }
    FrFormSpec form = {formHash, 0, 0, s_ctlSpecs.Count(), 0};
    ReadDefSize(profile, section, &form);
    std::unordered_set<uint32_t> seen;
    HProfKeyEnum keys = ProfileKeyEnumCreate(profile, section);
    while (const char16_t* key = ProfileKeyEnumNext(keys)) {
        if (IsDefSizeKey(key))
            continue;
        const uint32_t keyHash = StrHashI(key);
        if (!seen.insert(keyHash).second) {
            LogMsg(LOG_ERROR,
                   u"Frame: Control key '%s' in form '%s' hashes to the same value as another key in the same "
                   u"section.",
                   key, section);
            continue;
        }
        FrCtlSpec spec = {keyHash, formHash, 0, 0, 0, 0, 0, 0, 0};
        ReadControl(profile, section, key, form, &spec);
        ArrayAdd(&s_ctlSpecs, spec);
    }
    HandleClose(keys);
    form.ctlCount = s_ctlSpecs.Count() - form.firstCtl;
    *ArrayInsertAt(&s_dlgSpecs, formHash, index) = form;
}

// Rereads the numbers of a form that exists; adds nothing, reports no duplicates.
void ReloadSection(HProfile profile, const char16_t* section) {
    FrFormSpec* form = FindForm(StrHashI(section));
    if (!form)
        return;
    ReadDefSize(profile, section, form);
    std::unordered_map<uint32_t, uint32_t> byKey;
    for (uint32_t i = form->firstCtl; i < form->firstCtl + form->ctlCount; ++i)
        byKey.emplace(s_ctlSpecs.Data()[i].keyHash, i);
    HProfKeyEnum keys = ProfileKeyEnumCreate(profile, section);
    while (const char16_t* key = ProfileKeyEnumNext(keys)) {
        if (IsDefSizeKey(key))
            continue;
        auto found = byKey.find(StrHashI(key));
        if (found != byKey.end())
            ReadControl(profile, section, key, *form, &s_ctlSpecs.Data()[found->second]);
    }
    HandleClose(keys);
}

// The control spec that places the frame; null without one.
const FrCtlSpec* CtlSpec(const Frame* frame) {
    const int32_t index = frame->form.ctlSpec;
    if (index < 0)
        return nullptr;
    ASSERTMSG((uint32_t)index < s_ctlSpecs.Count(), "m_ctlSpec < s_ctlSpecs.Count()");
    if ((uint32_t)index >= s_ctlSpecs.Count())
        return nullptr;
    return &s_ctlSpecs.Data()[index];
}

int64_t RefInt(float v) {
    if (!(v > -(float)REF_LIMIT))
        return -REF_LIMIT;
    return v < (float)REF_LIMIT ? (int64_t)v : REF_LIMIT;
}

// The reference size (the screen with S, else the parent) and the form's default size.
void References(const FrCtlSpec& spec, FrameVec2 parentDims, int64_t* rw, int64_t* rh, int64_t* dw, int64_t* dh) {
    FrameVec2 ref = parentDims;
    if (spec.flags & FRAME_FORM_SCREEN) {
        const FrameVec2 screen = FrameGetScreenDims();
        ref = FrameVec2{FrameRoundUi(screen.x), FrameRoundUi(screen.y)};
    }
    *rw = RefInt(ref.x);
    *rh = RefInt(ref.y);
    const FrFormSpec* form = FindForm(spec.formHash);
    *dw = form ? form->defWidth : 0;
    *dh = form ? form->defHeight : 0;
}

// One axis of a form size: stretched when both letters of the axis are given.
int64_t AxisSize(uint32_t flags, uint32_t both, int64_t size, int64_t ref, int64_t def) {
    if (size && (flags & both) == both)
        return std::max(size + ref - def, (int64_t)1);
    return size;
}

// One axis of a form position: kept from the near edge, kept from the far edge, or
// kept from the centre (each half in integer division).
int64_t AxisPos(bool nearKept, bool farKept, int64_t pos, int64_t size, int64_t ref, int64_t def, int64_t own) {
    if (nearKept)
        return pos;
    if (farKept)
        return pos + size + ref - def - own;
    return ref / 2 + size / 2 + pos - def / 2 - own / 2;
}

} // namespace

// ---- loading ---------------------------------------------------------------------------------------

void FrameFormLoad(const char16_t* fileName, int reload) {
    HProfile profile = ProfileCreate();
    if (!fileName || !ProfileAddFile(profile, fileName)) {
        FileDisplayName shown;
        FileDisplayNameInit(&shown, fileName ? fileName : u"");
        LogMsg(LOG_ERROR, u"Frame: Failed to load form file %S", shown.text);
        HandleClose(profile);
        return;
    }
    HProfSectionEnum sections = ProfileSectionEnumCreate(profile);
    while (const char16_t* section = ProfileSectionEnumNext(sections)) {
        if (reload)
            ReloadSection(profile, section);
        else
            LoadSection(profile, section);
    }
    HandleClose(sections);
    HandleClose(profile);
}

void FrameLoadForms(const char16_t* fileName) {
    ASSERTMSG(fileName, "filename");
    if (fileName)
        FrameFormLoad(fileName, 0);
}

void FrameFormRegister(const char16_t* formName, FrameFormDims defSize, unsigned controlCount,
                       const FrameFormControl* controls) {
    const uint32_t formHash = StrHashI(formName);
    unsigned index = 0;
    if (FindForm(formHash, &index))
        return;
    const FrFormSpec form = {formHash, (uint16_t)defSize.width, (uint16_t)defSize.height, s_ctlSpecs.Count(),
                             controlCount};
    for (unsigned i = 0; i < controlCount; ++i) {
        const FrameFormControl& c = controls[i];
        ArrayAdd(&s_ctlSpecs,
                 FrCtlSpec{(uint32_t)c.childCode, formHash, (uint32_t)c.flags | FRAME_FORM_CHILD_CODE, (int16_t)c.x,
                           (int16_t)c.y, (uint16_t)c.w, (uint16_t)c.h, (uint16_t)c.minWidth, (uint16_t)c.minHeight});
    }
    *ArrayInsertAt(&s_dlgSpecs, formHash, index) = form;
}

void FrameFormCreate(uint32_t frameId, const char16_t* formName, FrameFormDims defSize, unsigned controlCount,
                     const FrameFormControl* controls) {
    ASSERTMSG(formName, "formName");
    ASSERTMSG(controlCount, "formControlCount");
    ASSERTMSG(controls, "formControls");
    if (!formName || !controlCount || !controls)
        return;
    FrameFormRegister(formName, defSize, controlCount, controls);
    FrameFormOpen(frameId, formName);
}

void FrameFormOpen(uint32_t frameId, const char16_t* formName) {
    ASSERTMSG(formName, "formName");
    if (!formName)
        return;
    Frame* frame = frameId ? FrameRequire(frameId) : FrameGetRoot();
    if (!frame)
        return;
    const uint32_t formHash = StrHashI(formName);
    const FrFormSpec* form = FindForm(formHash);
    if (!form)
        return;
    frame->form.openForm = (int32_t)formHash;
    const uint32_t parentId = frame->msg.m_id;
    for (uint32_t i = form->firstCtl; i < form->firstCtl + form->ctlCount; ++i) {
        const FrCtlSpec& spec = s_ctlSpecs.Data()[i];
        const uint32_t childId = spec.flags & FRAME_FORM_CHILD_CODE ? FrameGetChild(parentId, (int32_t)spec.keyHash)
                                                                    : FrameGetChildByName(parentId, spec.keyHash);
        if (Frame* child = childId ? Frame::FromId(childId) : nullptr) {
            child->form.ctlSpec = (int32_t)i;
            FrameLayoutQueue(child);
        }
    }
}

void FrameFormTestReset() {
    ArrayClear(&s_dlgSpecs);
    ArrayClear(&s_ctlSpecs);
}

// ---- what the layout asks ----------------------------------------------------------------------------

FrameVec2 FormGetDefSize(Frame* frame) {
    if (frame->form.openForm == -1)
        return FrameVec2{0, 0};
    const FrFormSpec* form = FindForm((uint32_t)frame->form.openForm);
    ASSERTMSG(form, "dlgSpec");
    if (!form)
        return FrameVec2{0, 0};
    return FrameVec2{(float)form->defWidth, (float)form->defHeight};
}

FrameVec2 FormGetMinSize(Frame* frame) {
    const FrCtlSpec* spec = CtlSpec(frame);
    return spec ? FrameVec2{(float)spec->minWidth, (float)spec->minHeight} : FrameVec2{0, 0};
}

FrameVec2 FormCalcSize(Frame* frame, FrameVec2 parentDims) {
    const FrCtlSpec* spec = CtlSpec(frame);
    if (!spec)
        return FrameVec2{0, 0};
    int64_t rw, rh, dw, dh;
    References(*spec, parentDims, &rw, &rh, &dw, &dh);
    return FrameVec2{(float)AxisSize(spec->flags, FORM_AXIS_X, spec->w, rw, dw),
                     (float)AxisSize(spec->flags, FORM_AXIS_Y, spec->h, rh, dh)};
}

bool FormCalcPosition(Frame* frame, FrameVec2 parentDims, FrameVec2 ownDims, FrameVec2 offset, FrameVec2* pos) {
    const FrCtlSpec* spec = CtlSpec(frame);
    if (!spec)
        return false;
    int64_t rw, rh, dw, dh;
    References(*spec, parentDims, &rw, &rh, &dw, &dh);
    const uint32_t f = spec->flags;
    float x = (float)AxisPos(f & FRAME_FORM_LEFT, f & FRAME_FORM_RIGHT, spec->x, spec->w, rw, dw, RefInt(ownDims.x));
    float y = (float)AxisPos(f & FRAME_FORM_TOP, f & FRAME_FORM_BOTTOM, spec->y, spec->h, rh, dh, RefInt(ownDims.y));
    if (f & FRAME_FORM_SCREEN) {
        x -= offset.x;
        y -= offset.y;
    }
    *pos = FrameVec2{x, y};
    return true;
}
