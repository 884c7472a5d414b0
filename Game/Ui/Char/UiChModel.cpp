// UiChModel: the 3-D character of the pre-game screens: a player composite built from
// an appearance word and items, the engine model it produces, idle animations drawn
// from seven lists of sequence ids, a fade through the model's material set, one
// separately linked item model and the measure of its height at both ends of the body
// scale.
#include "Game/Ui/Char/UiChar.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Random.h"
#include "Engine/Model/Model.h"
#include "Game/Char/Cli/CharCli.h"
#include "Game/Composite/Composite.h"
#include "Game/Const/ConstItem.h"
#include "Game/Ui/UiCharModel.h"

#include <cmath>

namespace {

// Borrowed pointer to the model whose composite is registered as the player's.
// UiChModelSetAppearance compares against it to register a rebuilt composite, and the destructor
// clears it so that it never outlives its model.
UiChModel* s_chPlayerModel = nullptr;

// The starter colours a new character may wear, and the starter-item parts it is
// dressed in.
const uint32_t s_chStarterColors[8] = {9, 2, 3, 4, 5, 6, 7, 8};
const unsigned s_chStarterParts[4] = {0, 1, 2, 3};

constexpr unsigned kChFieldProfession = 3;
constexpr unsigned kChFieldBodyScale = 5;
constexpr uint32_t kChCompositeKind = 3;

// m_gathered owns the duplicates made by UiChModelUpdate, so they must be closed here before the
// list is refilled or dropped.
void ChReleaseGathered(UiChModel* m) {
    for (HGrModel model : m->m_gathered)
        HandleCloseSafe(model);
    ArrayClear(&m->m_gathered);
}

// Swaps only the body scale field: the encoding of all ones serves as the field's mask, so the
// other fields of the word stay as they are.
uint32_t ChWithBodyScale(uint32_t appearance, uint32_t value) {
    return (appearance & ~CharCliAppearanceEncode(kChFieldBodyScale, (uint32_t)-1)) |
           CharCliAppearanceEncode(kChFieldBodyScale, value);
}

} // namespace

UiChModel::UiChModel() {
    // Lists 0 and 2 start empty; playing an empty list falls back to the first id of list 1.
    ArrayAdd(&m_sequence[1], UI_CH_SEQ_LIST1);
    ArrayAdd(&m_sequence[3], UI_CH_SEQ_LIST3);
    ArrayAdd(&m_sequence[4], UI_CH_SEQ_LIST4);
    ArrayAdd(&m_sequence[5], UI_CH_SEQ_LIST5);
    ArrayAdd(&m_sequence[6], UI_CH_SEQ_LIST6);
}

UiChModel::~UiChModel() {
    // The composite is taken out of the player's registration while its handle is still open.
    if (s_chPlayerModel == this) {
        CpsSetPlayerComposite(nullptr);
        s_chPlayerModel = nullptr;
    }
    ChReleaseGathered(this);
    // Unlinking needs both models, so it comes before either handle is closed.
    if (m_linked && m_model)
        ModelUnlink(m_model, ModelGetParentAttachKey(m_linked), m_linked);
    HandleCloseSafe(m_composite);
    HandleCloseSafe(m_model);
    HandleCloseSafe(m_linked);
}

UiChModel* UiChModelCreate() {
    return new UiChModel();
}

UiChModel* UiChModelGetPlayer() {
    return s_chPlayerModel;
}

// Tries to change the existing composite in place, which leaves model, animation and placement
// alone. Only if that fails are composite and model built anew.
void UiChModelSetAppearance(UiChModel* m, uint32_t appearance) {
    // Stored on both paths, because UiChModelMeasure restores this word and UiChModelDressStarter
    // reads the profession from it.
    m->m_appearance = appearance;
    if (m->m_composite && CpsSetAppearance(m->m_composite, appearance, nullptr))
        return;
    HandleCloseSafe(m->m_composite);
    HModel model = nullptr;
    const float at[3] = {m->m_position.x, m->m_position.y, m->m_position.z};
    m->m_composite = CpsCreatePlayerComposite(kChCompositeKind, 0, appearance, at, &model, nullptr);
    ASSERTMSG(m->m_composite, "m_composite");
    ASSERTMSG(model, "model");
    // The registered composite was closed above, so the player's registration must move to the new
    // one.
    if (s_chPlayerModel == m)
        CpsSetPlayerComposite(m->m_composite);
    if (m->m_model) {
        HandleClose(m->m_model);
        m->m_model = model;
        if (model) {
            UiChModelPlaySequence(m, 1, MODEL_PLAY_NO_FADE);
            ModelAnimate(model, m->m_animTime, nullptr, 0);
            m->m_posedTime = m->m_animTime;
        }
    } else {
        m->m_model = model;
        if (model)
            UiChModelPlaySequence(m, 1, 0);
    }
    // The composite was created with a position but no facing, so the new model gets its facing
    // here.
    if (m->m_model)
        ModelSetPositionFacing(m->m_model, m->m_position, m->m_facing);
    // These handles came from the former model; until the next update UiChModelAppendModels adds
    // nothing.
    ChReleaseGathered(m);
}

void UiChModelMakePlayerComposite(UiChModel* m) {
    CpsSetPlayerComposite(m->m_composite);
    s_chPlayerModel = m;
}

// Both values are kept even without a model, so that one built later by UiChModelSetAppearance is
// put in the same place.
void UiChModelPlace(UiChModel* m, const MathVec3& position, const MathVec3& facing) {
    m->m_position = position;
    m->m_facing = facing;
    if (m->m_model)
        ModelSetPositionFacing(m->m_model, position, facing);
}

void UiChModelSetSequenceList(UiChModel* m, unsigned list, unsigned count, const uint32_t* ids) {
    ASSERTMSG(list < UI_CH_SEQUENCE_LISTS, "sequence < arrsize(m_sequence)");
    if (list >= UI_CH_SEQUENCE_LISTS)
        return;
    // Null ids empty the list whatever the count says. The sequence now playing is not touched.
    ArrayAssign(&m->m_sequence[list], ids, ids ? count : 0);
}

// Only leaves a request. UiChModelUpdate takes it up once there is a model and the fade is not 0,
// so a request made while hidden waits.
void UiChModelMarkIdleRestart(UiChModel* m) {
    m->m_flags |= UI_CH_MODEL_IDLE_RESTART;
}

// Draws twice: an id from the list, then one sequence from the range the model has for that id.
// With first 12 and count 3 the result is 12, 13 or 14.
void UiChModelPlaySequence(UiChModel* m, unsigned list, uint32_t playFlags) {
    ASSERTMSG(m->m_model, "m_model");
    ASSERTMSG(list < UI_CH_SEQUENCE_LISTS, "sequence < arrsize(m_sequence)");
    if (!m->m_model || list >= UI_CH_SEQUENCE_LISTS)
        return;
    const TArray<uint32_t>& ids = m->m_sequence[list];
    uint32_t id = 0;
    if (ids.Count())
        id = ids[RandomGet() % ids.Count()];
    else if (m->m_sequence[1].Count())
        id = m->m_sequence[1][0];
    unsigned count = 0, first = 0;
    ModelGetSequenceRange(m->m_model, id, &count, &first);
    // A count of 0 would make the remainder a division by zero; then first is used as it is and
    // the length stays 0.
    m->m_currentSequence = first + (count ? RandomGet() % count : 0);
    ModelSequenceInfo info = {};
    if (count)
        ModelQuerySequence(m->m_model, m->m_currentSequence, &info);
    m->m_sequenceLength = info.duration;
    // Both clocks restart together, since UiChModelUpdate animates by their difference.
    m->m_animTime = 0;
    m->m_posedTime = 0;
    ModelPlaySequence(m->m_model, m->m_currentSequence, playFlags);
}

void UiChModelClearItems(UiChModel* m) {
    ASSERTMSG(m->m_composite, "m_composite");
    if (m->m_composite)
        CpsResetItems(m->m_composite);
}

// The colour is cut to 16 bits and extra to 8, so higher bits are lost.
void UiChModelAddItem(UiChModel* m, uint32_t compositeId, uint32_t color, uint32_t extra) {
    ASSERTMSG(m->m_composite, "m_composite");
    if (m->m_composite)
        CpsSetItemComposite(m->m_composite, compositeId, (uint16_t)color, (uint8_t)extra);
}

// Holds at most one item: a second call changes nothing. On success m_linked owns the handle until
// the destructor, otherwise it is closed here.
void UiChModelLinkItem(UiChModel* m, uint32_t itemFileId) {
    ASSERTMSG(!m->m_linked, "!m_linked");
    if (m->m_linked)
        return;
    char16_t path[8];
    FileIdToPath(path, itemFileId);
    HModel linked = ModelCreate(path, m->m_position, 0, nullptr);
    // The item must already be loaded at this point; there is no later retry.
    if (linked && m->m_model && ModelIsLoaded(linked)) {
        ModelLink(m->m_model, ModelGetParentAttachKey(linked), linked, 0);
        m->m_linked = linked;
        return;
    }
    HandleCloseSafe(linked);
}

void UiChModelDressStarter(UiChModel* m, uint32_t chapter, uint32_t color) {
    ASSERTMSG(m->m_composite, "m_composite");
    if (!m->m_composite)
        return;
    CpsResetItems(m->m_composite);
    bool starter = false;
    for (uint32_t c : s_chStarterColors)
        starter |= c == color;
    // A colour outside the list, such as 0 or 1, is replaced by a random starter colour, one draw
    // for all parts.
    if (!starter)
        color = s_chStarterColors[RandomGet() % 8];
    const uint32_t profession = CharCliAppearanceDecode(kChFieldProfession, m->m_appearance);
    // Checked after the reset, so a refused chapter or profession leaves the composite without
    // items.
    if (chapter < 1 || chapter > 5 || profession >= UI_CH_PROFESSION_NONE) {
        LogMsgAnsi(LOG_ERROR, "UiChModel: no starter outfit for chapter %u and profession %u", chapter, profession);
        return;
    }
    for (unsigned part : s_chStarterParts) {
        uint32_t extra = 0;
        // An id of 0 means there is no item for this part, which is then skipped.
        if (const uint32_t id = ConstItemGetStarterItems(chapter, profession, part, &extra))
            CpsSetItemComposite(m->m_composite, id, (uint16_t)color, (uint8_t)extra);
    }
}

void UiChModelSetEquipmentItem(UiChModel* m, uint32_t itemId, unsigned slot) {
    ASSERTMSG(m->m_composite, "m_composite");
    ASSERTMSG(m->m_model, "m_model");
    ASSERTMSG(slot < UI_CH_EQUIP_SLOTS, "slot < arrsize(m_equipment)");
    if (!m->m_composite || !m->m_model || slot >= UI_CH_EQUIP_SLOTS)
        return;
    m->m_equipment[slot] = itemId;
    UiCharModelSetEquipment(m->m_composite, m->m_model, m->m_equipment, nullptr, slot, 0);
}

// Drops the last frame's handles, moves fade and clock, then poses the model and gathers what it
// draws. While fully faded out the clock still runs but nothing is posed or gathered.
void UiChModelUpdate(UiChModel* m, float seconds, TArray<HGrModel>* list) {
    ChReleaseGathered(m);
    if (m->m_model) {
        // The fade covers its full range in a quarter of a second: with 0.1 second frames it goes
        // 0, 0.4, 0.8, 1, clamped at the target. At 0.4 the alpha is 102.
        const float before = m->m_fadeCurrent, step = 4.0f * seconds;
        if (m->m_fadeCurrent < m->m_fadeTarget)
            m->m_fadeCurrent = std::fmin(m->m_fadeCurrent + step, m->m_fadeTarget);
        else if (m->m_fadeCurrent > m->m_fadeTarget)
            m->m_fadeCurrent = std::fmax(m->m_fadeCurrent - step, m->m_fadeTarget);
        if (m->m_fadeCurrent != before)
            ModelSetAlpha(m->m_model, (uint8_t)std::lround(m->m_fadeCurrent * 255.0f));
        m->m_animTime += seconds;
    }
    if (m->m_fadeCurrent == 0 || !m->m_model)
        return;
    if (m->m_flags & UI_CH_MODEL_IDLE_RESTART) {
        m->m_flags &= ~UI_CH_MODEL_IDLE_RESTART;
        // Starts somewhere in the first half, at 0 to 49 hundredths of the length: a draw of 25 in
        // a 4 second sequence gives 1 second.
        m->m_animTime = (float)(RandomGet() % 50) * 0.01f * m->m_sequenceLength;
    }
    // ModelAnimate is given a time difference, so an earlier time, say 1 second after posing at 3,
    // needs a fresh start instead of a step of -2.
    if (m->m_animTime < m->m_posedTime) {
        // Back to the sequence's start, then forward to the new time.
        ModelPlaySequence(m->m_model, m->m_currentSequence, 0);
        m->m_posedTime = 0;
    }
    TArray<HGrModel> drawn;
    ModelAnimate(m->m_model, m->m_animTime - m->m_posedTime, &drawn, 0);
    m->m_posedTime = m->m_animTime;
    for (HGrModel model : drawn)
        ArrayAdd(&m->m_gathered, (HGrModel)HandleDuplicate(model));
    if (list)
        UiChModelAppendModels(m, list);
}

// Handles are appended without being duplicated: they stay owned by m and are closed at its next
// update, rebuild or destruction.
void UiChModelAppendModels(UiChModel* m, TArray<HGrModel>* list) {
    ASSERTMSG(list, "models");
    if (list)
        ArrayAppend(list, m->m_gathered.Data(), m->m_gathered.Count());
}

void UiChModelGetAttachPoints(UiChModel* m, uint32_t key, TArray<MathVec3>* positions,
                              TArray<MathVec3>* orientations) {
    if (m->m_model && ModelIsLoaded(m->m_model))
        ModelGetActionPoints(m->m_model, key, positions, orientations);
}

// Borrows the composite to read the scale at both ends, then restores it. All three results are 0
// when nothing can be measured.
void UiChModelMeasure(UiChModel* m, float* height, float* low, float* high) {
    *height = *low = *high = 0;
    if (!m->m_composite || !m->m_model || !ModelIsLoaded(m->m_model))
        return;
    float radius = 0, top = 0, bottom = 0;
    ModelGetBoundCylinder(m->m_model, 0, &radius, &top, &bottom);
    const float scale = ModelGetScale(m->m_model);
    if (top == bottom || scale <= 0)
        return; // no geometry built yet
    float s1 = 1, s2 = 1;
    // 0x8 and 0x7 are the lowest and highest values of a signed four-bit field, -8 and 7. The
    // scale for each comes back through the last argument.
    CpsSetAppearance(m->m_composite, ChWithBodyScale(m->m_appearance, 0x8), &s1); // -8
    CpsSetAppearance(m->m_composite, ChWithBodyScale(m->m_appearance, 0x7), &s2);
    // Without this the character would keep the body scale of the upper end.
    CpsSetAppearance(m->m_composite, m->m_appearance, nullptr);
    // With bounds 60 and -10 the unscaled height is 70; a scale of 1.1 gives 77, and an s1 of 0.9
    // gives a low of 63.
    const float unscaled = std::fabs(top - bottom);
    *height = unscaled * scale;
    *low = s1 * unscaled;
    *high = s2 * unscaled;
}

float UiChModelGetScale(UiChModel* m) {
    return m->m_model ? ModelGetScale(m->m_model) : 1.0f;
}

// Applies m_variant to the current model only, so it has to be called after the flag changes.
void UiChModelUpdateVariant(UiChModel* m) {
    if (!m->m_model)
        return;
    if (m->m_variant)
        ModelAddMaterialVariant(m->m_model, UI_CH_MATERIAL_VARIANT);
    else
        ModelRemoveMaterialVariant(m->m_model, UI_CH_MATERIAL_VARIANT);
}
