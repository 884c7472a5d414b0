// CrAppearance: the choices of the appearance properties a new character can change,
// and the conversions between a choice's index (its place in a picker) and the value
// the appearance word stores.
//
// Race 0 stores the index itself. Faces are numbered across the three races (race 1's
// follow race 0's), and the colours and hair styles of races 1 and 2 are the character
// tables' combined values. The arguments are our own pages' and the context's; a
// combination the tables do not describe (profession 0, a race or sex past the
// tables) keeps the index as its value rather than asking the tables, which would
// refuse it.
#include "Game/Ui/Game/CharCreate/CharCreate.h"

#include "Game/Composite/Composite.h"
#include "Game/Const/ConstColorHair.h"
#include "Game/Const/Programmer/ConstChar.h"

namespace {

// The composite part kinds of faces and hair styles, by sex.
constexpr unsigned kCrFaceKind[CR_SEXES] = {11, 10};
constexpr unsigned kCrHairStyleKind[CR_SEXES] = {13, 12};

bool CrTablesDescribe(uint32_t race, uint32_t sex, uint32_t profession) {
    return race < CR_RACES && sex < CR_SEXES && profession >= 1 && profession < CR_PROFESSIONS;
}

// The number of faces of a race in the character tables (faces count across races).
uint32_t CrFaceCount(uint32_t race, uint32_t sex, uint32_t profession) {
    return ConstCharGetAppearance(CR_APPEARANCE_FACE, race, profession, sex);
}

} // namespace

uint32_t CrAppearanceChoiceCount(uint32_t race, uint32_t sex, uint32_t profession, uint32_t property) {
    if (race >= CR_RACES || sex >= CR_SEXES || profession >= CR_PROFESSIONS)
        return 0;
    unsigned count = 0;
    switch (property) {
        case CR_APPEARANCE_FACE:
            CpsDataGetIds(kCrFaceKind[sex], race, profession, &count);
            return count;
        case CR_APPEARANCE_HAIR_STYLE:
            CpsDataGetIds(kCrHairStyleKind[sex], race, profession, &count);
            return count;
        case CR_APPEARANCE_HAIR_COLOR:
            ConstColorHairGetInfo(race, sex, profession, &count);
            return count;
        case CR_APPEARANCE_SKIN_COLOR:
            ConstColorSkinGetInfo(race, sex, profession, &count);
            return count;
        default:
            return 0;
    }
}

uint32_t CrAppearanceIndexToValue(uint32_t property, uint32_t index, uint32_t race, uint32_t sex, uint32_t profession) {
    if (race == 0 || !CrTablesDescribe(race, sex, profession))
        return index;
    switch (property) {
        case CR_APPEARANCE_HAIR_STYLE:
            return ConstCharJoinLook2(index, race, profession, sex);
        case CR_APPEARANCE_FACE: {
            uint32_t offset = 0;
            for (uint32_t r = 0; r < race; ++r)
                offset += CrFaceCount(r, sex, profession);
            return index + offset;
        }
        case CR_APPEARANCE_HAIR_COLOR:
            return ConstCharJoinHairColor(index, race, profession);
        case CR_APPEARANCE_SKIN_COLOR:
            return ConstCharJoinSkinColor(index, race, profession);
        default:
            return index;
    }
}

uint32_t CrAppearanceValueToIndex(uint32_t property, uint32_t value, uint32_t race, uint32_t sex, uint32_t profession) {
    if (!CrTablesDescribe(race, sex, profession))
        return value;
    switch (property) {
        case CR_APPEARANCE_FACE: {
            const uint32_t c0 = CrFaceCount(0, sex, profession);
            const uint32_t c1 = CrFaceCount(1, sex, profession);
            const uint32_t c2 = CrFaceCount(2, sex, profession);
            if (value >= c0 && value < c0 + c1)
                return value - c0;
            if (value >= c0 + c1 && value < c0 + c1 + c2)
                return value - c0 - c1;
            return value;
        }
        case CR_APPEARANCE_HAIR_STYLE:
        case CR_APPEARANCE_HAIR_COLOR:
        case CR_APPEARANCE_SKIN_COLOR: {
            // Race 0 stores indices: only the other races' lists are searched for colours.
            if (race == 0 && property != CR_APPEARANCE_HAIR_STYLE)
                return value;
            const uint32_t count = ConstCharGetAppearance(property, race, profession, sex);
            for (uint32_t i = 0; i < count; ++i)
                if (CrAppearanceIndexToValue(property, i, race, sex, profession) == value)
                    return i;
            return value;
        }
        default:
            return value;
    }
}

// ---- the appearance group ---------------------------------------------------------------------
// Four pickers beside the preview, two on each side; the one the pointer enters becomes
// the active one.
namespace {

struct CrPickRow {
    const char16_t* key;
    uint32_t property;
    uint32_t preset;
};
// Picker code = row.
const CrPickRow s_pickRows[CR_PICKS] = {
    {u"HairStyle", CR_APPEARANCE_HAIR_STYLE, 5},
    {u"HairColor", CR_APPEARANCE_HAIR_COLOR, 5},
    {u"FaceType", CR_APPEARANCE_FACE, 4},
    {u"SkinColor", CR_APPEARANCE_SKIN_COLOR, 3},
};

struct CrAppearanceGroup {
    uint32_t frameId;
    CrContext* context;
    int32_t active; // the active picker's code
};

void GroupLayout(uint32_t frameId) {
    const FrameRect r = FrameGetClientRect(frameId);
    const float width = r.right - r.left, height = r.top - r.bottom;
    const FrameVec2 none = {width, height};
    uint32_t pick[CR_PICKS];
    FrameVec2 dims[CR_PICKS];
    for (int32_t code = 0; code < CR_PICKS; ++code) {
        pick[code] = FrameGetChild(frameId, code);
        dims[code] = pick[code] ? FrameCalcFitDims(pick[code], none) : FrameVec2{0, 0};
    }
    const FrameVec2 hairStyle = {20, height - dims[CR_PICK_HAIR_STYLE].y - 36};
    const FrameVec2 hairColor = {20, hairStyle.y - (dims[CR_PICK_HAIR_COLOR].y + 40)};
    const FrameVec2 face = {width - dims[CR_PICK_FACE].x - 20, height - dims[CR_PICK_FACE].y - 36};
    const FrameVec2 skin = {face.x, face.y - (dims[CR_PICK_SKIN_COLOR].y + 40)};
    const FrameVec2 at[CR_PICKS] = {hairStyle, hairColor, face, skin};
    for (int32_t code = 0; code < CR_PICKS; ++code)
        if (pick[code])
            FrameMove(pick[code], at[code], dims[code]);
}

} // namespace

int32_t CrAppearanceProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    if (!hdr->frameId || !hdr->param)
        return 0;
    CrAppearanceGroup* g = (CrAppearanceGroup*)*hdr->param;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            g = new CrAppearanceGroup{hdr->frameId, msg ? *(CrContext* const*)msg : nullptr, CR_PICK_HAIR_STYLE};
            *hdr->param = g;
            for (int32_t code : {CR_PICK_SKIN_COLOR, CR_PICK_HAIR_STYLE, CR_PICK_HAIR_COLOR, CR_PICK_FACE}) {
                CrAppearancePickArg arg = {g->context, s_pickRows[code].property, s_pickRows[code].preset};
                FrameCreate(hdr->frameId, 256, code, CrAppearancePickProc, &arg, s_pickRows[code].key);
            }
            FrameFormOpen(hdr->frameId, u"CharCreate-AppearanceGroup");
            FrameSubscribe(hdr->frameId, UI_MSG_CR_SEX);
            FrameSubscribe(hdr->frameId, UI_MSG_CR_PROFESSION);
            FrameSubscribe(hdr->frameId, FRAME_MSG_POINTER_FOCUS);
            for (int32_t code = 0; code < CR_PICKS; ++code)
                FrameInvalidateLayout(FrameGetChild(hdr->frameId, code));
            // The inactive pickers show their cells faded out; HairStyle is the active one.
            for (int32_t code = 0; code < CR_PICKS; ++code)
                FrameSendMessage(FrameGetChild(hdr->frameId, code), CR_PICK_MSG_ACTIVE,
                                 (void*)(uintptr_t)(code == CR_PICK_HAIR_STYLE ? 1 : 0), nullptr);
            break;
        }
        case FRAME_MSG_DESTROY:
            delete g;
            *hdr->param = nullptr;
            break;
        case FRAME_MSG_SIZE:
            GroupLayout(hdr->frameId);
            break;
        case FRAME_MSG_POINTER_FOCUS: {
            const FrameMsgPointerFocus* focus = (const FrameMsgPointerFocus*)msg;
            if (!focus || !focus->newFrameId)
                break;
            int32_t entered = -1;
            for (int32_t code = 0; code < CR_PICKS; ++code)
                if (const uint32_t pick = FrameGetChild(hdr->frameId, code);
                    pick && FrameIsAncestor(pick, focus->newFrameId))
                    entered = code;
            // Moving within the active picker restarts nothing (its dolls would fade in again).
            if (entered < 0 || !g || entered == g->active)
                break;
            g->active = entered;
            for (int32_t code = 0; code < CR_PICKS; ++code)
                if (const uint32_t pick = FrameGetChild(hdr->frameId, code))
                    FrameSendMessage(pick, CR_PICK_MSG_ACTIVE, (void*)(uintptr_t)(code == entered ? 1 : 0), nullptr);
            break;
        }
        case UI_MSG_CR_SEX:
        case UI_MSG_CR_PROFESSION:
            FrameInvalidateLayout(hdr->frameId);
            return 1;
        default:
            break;
    }
    return FrameDefProc(hdr, msg, result);
}
