// CpsPlayer: the player composite: a player character assembled from a skeleton, a
// face, a hair style and body parts chosen by the appearance word, with armour pieces
// replacing or covering body parts, an emblem, and one skinned model whose composite
// textures are painted from all of them.
//
// Every component slot exists twice: the base part the appearance chooses and the item
// part equipped armour puts there. A change marks the components whose geometry must
// be listed again and those that must be repainted; the next Update does only that.
// Appearance words and items come from the server and the data file may be corrupt or
// still downloading: a missing combination is substituted by the next one that has
// assets, and an empty list or colour table leaves its part out instead of dividing by
// its count.
#include "Game/Composite/CpsLocal.h"

#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Gr/Img/Img.h"
#include "Engine/Map/Map.h"
#include "Engine/Model/Model.h"
#include "Game/Const/ConstColorHair.h"
#include "Game/Const/Programmer/ConstChar.h"
#include "Game/Const/Programmer/ConstCostume.h"
#include "Game/Const/Tool/ConstComposite.h"
#include "Game/Const/Tool/ConstItemColor.h"

#include <cstring>

namespace {

// Assembles a player character from base parts chosen by the appearance word and item parts put
// over them, and keeps one skinned model in step with both. The setters only change components,
// visibility masks and dirty masks and then queue the composite; Update later polls pending parts,
// rebuilds the geometry list and repaints the marked components. Emblem pixels and the body scale
// are the exceptions and go to the model at once. Race, sex and profession are settled in the
// constructor, and the selections depend on them. The free functions at the end forward API calls
// to the class.
constexpr unsigned CPS_PLAYER_RACES = 3; // CHAR_APPEARANCE_RACES
constexpr unsigned CPS_GEOMETRY_LIST = 16;
constexpr uint32_t CPS_COSTUME_BODY_HIDING = 2801;
const uint32_t s_cpsCostumeHeads[5] = {2784, 2795, 2804, 3548, 3668};
// Centre of the body scale range, indexed by profession; CpsGetBodyScale spreads 0.08 to either
// side of it.
const float s_scaleBase[CHAR_PROFESSIONS] = {1.0f, 1.05f, 1.0f, 0.95f, 1.03f, 1.05f, 1.05f, 1.0f, 1.03f, 1.0f, 1.0f};
constexpr uint32_t CPS_ENVIRONMENT_CUBE_FILE = 296939;

// The appearance word's fields: {shift, width} of face, hair colour, hair style,
// profession, race, height, sex and skin colour.
const uint8_t s_cpsAppearanceField[8][2] = {{15, 5}, {10, 5}, {24, 6}, {20, 4}, {30, 2}, {1, 4}, {0, 1}, {5, 5}};
// These values index the rows of s_cpsAppearanceField, so both must keep the same order.
enum : unsigned {
    FIELD_FACE = 0,
    FIELD_HAIR_COLOR = 1,
    FIELD_HAIR_STYLE = 2,
    FIELD_PROFESSION = 3,
    FIELD_RACE = 4,
    FIELD_HEIGHT = 5,
    FIELD_SEX = 6,
    FIELD_SKIN_COLOR = 7,
};

// Shifts the field down and masks it to its width. Profession has shift 20 and width 4, so
// 0x00300000 gives 3.
unsigned Field(uint32_t appearance, unsigned field) {
    return appearance >> s_cpsAppearanceField[field][0] & ((1u << s_cpsAppearanceField[field][1]) - 1);
}

// The types of the body parts of components 3 to 6.
const unsigned s_cpsBodyTypes[4] = {3, 5, 6, 4};

// Which selection of a composite found nothing (each logged once per composite).
enum : uint32_t {
    EMPTY_FACE = 0x1,
    EMPTY_HAIR = 0x2,
    EMPTY_HAIR_COLOR = 0x4,
    EMPTY_SKIN_COLOR = 0x8,
    EMPTY_PROFESSION = 0x10,
};

bool IsCostumeHead(uint32_t fileId) {
    for (uint32_t head : s_cpsCostumeHeads)
        if (fileId == head)
            return true;
    return false;
}

// Answers 0 for a missing or empty list, which Setup and CpsValidateAppearance both read as "no
// such part".
uint32_t FirstId(unsigned type, unsigned table, unsigned profession) {
    unsigned count = 0;
    const uint16_t* ids = CpsDataGetIds(type, table, profession, &count);
    return ids && count ? ids[0] : 0;
}

// The geometry file of a record for the sex.
uint32_t SexGeometry(uint32_t id, unsigned sex) {
    return CpsDataGetRecord(id)->file[sex == 1 ? CPS_FILE_BASE_FEMALE : 0];
}

HModel EmptyModel() {
    return ModelCreateFromFile(u"", MathVec3{0, 0, 0});
}

void LogAppearance(const char* what, unsigned race, unsigned sex, unsigned profession) {
    LogMsgAnsi(LOG_PERF, "Composite: %s [race %u, sex %u, profession %u]", what, race, sex, profession);
}

} // namespace

// Both component arrays share one index, and bit i of the visibility, dirty and pending masks
// stands for component i in either array. A part shows only when its visibility bit is set and its
// id is not 0. Code that changes a component must mark the matching dirty bits and queue the
// composite, or the model keeps its old look.
class CICompositePlayer : public CCpsBase {
public:
    CICompositePlayer(uint32_t flags, uint32_t resolution, uint32_t appearance, const float position[3], HModel* model,
                      float* scale);
    ~CICompositePlayer() override;

    uint32_t GetItemClassFlags(unsigned slot) override;
    void AddItem(unsigned slot) override;
    void RecolorItem(unsigned slot) override;
    void RemoveItem(unsigned slot) override;
    bool Update() override;
    bool AcceptLinkModel(HModel model) override;
    uint32_t GetProfession() override { return m_profession; }

    void SetItem(uint32_t id, uint16_t dye, uint32_t itemFlags, uint8_t tint);
    bool SetAppearance(uint32_t appearance, float* scale);
    void SetVisibility(uint16_t showBase, uint16_t hideBase, uint16_t showItem, uint16_t hideItem);
    void SetEmblem(uint32_t teamColorId, const CpsTabard* tabard);
    void ClearEmblem();
    void ResetItems();
    void GetSummary(CompositeSummary* summary) const;

    uint32_t m_appearance = 0;
    CpsComponent m_componentBase[COMPOSITE_COMPONENTS];
    // Passed to the model together with the geometry list; GetItemClassFlags reads it by list
    // position.
    uint32_t m_geometryFlags[CPS_GEOMETRY_LIST] = {};
    // Position of each item part's geometry in the list last built by Update, 0xFF for none.
    // Before the first Update the entries are 0 and lead to a flag word that is still 0.
    uint8_t m_componentClassIndex[COMPOSITE_COMPONENTS] = {};
    CpsComponent m_componentItem[COMPOSITE_COMPONENTS];
    // Both dirty masks start full so that the first Update lists and paints every part.
    uint16_t m_geometryDirty = 0xFFFF;
    uint16_t m_textureDirty = 0xFFFF;
    // Bit i is set while component i still waits for data; Update polls it and marks the component
    // dirty once the data is there.
    uint32_t m_pending = 0;
    uint16_t m_baseVisible = 0xFFFF;
    uint16_t m_itemVisible = 0xFFFF;
    // Bit 0 picks the skeleton list (type 1 or 2), bit 1 is passed on into the model's build
    // flags, and bit 2 makes link models wait until they are loaded.
    uint32_t m_flags = 0;
    uint32_t m_profession = 0, m_resolution = 0, m_race = 0, m_sex = 0;
    // The geometry list last given to the model.
    uint32_t m_geometryList[CPS_GEOMETRY_LIST] = {};
    unsigned m_geometryCount = 0;

private:
    uint32_t SelectFace(uint32_t appearance);
    uint32_t SelectHair(uint32_t appearance);
    bool SelectColor(uint32_t appearance, unsigned field, ConstDye* out);
    void LogEmptyOnce(uint32_t which, const char* what);
    bool CharTablesKnowProfession();
    // Entry index (modulo the count) of a list; 0, logged once, for an empty list.
    uint32_t PickId(unsigned type, unsigned table, unsigned index, uint32_t which, const char* what);
    // Sets a component up with the id (nothing for id 0); pending notices go to m_pending.
    void Setup(CpsComponent* component, unsigned index, uint32_t id, bool notice);
    void SetupFace(uint32_t face, uint32_t appearance);
    void SetupHair(uint32_t hair, uint32_t appearance);
    unsigned ItemComponent(uint32_t fileId, const char* where);
    // The components a costume piece hides (body set 15: face, component 1 and hair;
    // the hat sets 10, 12, 13, 16 and 17: the face).
    uint16_t HiddenBy(uint32_t id);

    // The EMPTY_ bits already reported by this composite. They are never reset, so a repeated
    // appearance change does not flood the log.
    uint32_t m_loggedEmpty = 0;
};

// ---- selections ----------------------------------------------------------------------------

// The character tables split the appearance fields by profession and know none for
// profession 0, which an appearance word from the server may still carry: its fields
// then select the first entries, logged once.
bool CICompositePlayer::CharTablesKnowProfession() {
    if (m_profession != 0 && m_profession < CHAR_PROFESSIONS)
        return true;
    LogEmptyOnce(EMPTY_PROFESSION, "No profession");
    return false;
}

void CICompositePlayer::LogEmptyOnce(uint32_t which, const char* what) {
    if (m_loggedEmpty & which)
        return;
    m_loggedEmpty |= which;
    LogAppearance(what, m_race, m_sex, m_profession);
}

uint32_t CICompositePlayer::SelectFace(uint32_t appearance) {
    unsigned v = Field(appearance, FIELD_FACE);
    const bool known = CharTablesKnowProfession();
    // The face field runs through three tables laid end to end. With counts 5, 3 and 2, value 6 is
    // entry 1 of table 1 and value 9 is entry 1 of table 2. A value of 10 or more stays as it is
    // and goes to the race's own table, where PickId wraps it. For an unknown profession all
    // counts are 0, so that last case applies.
    const unsigned c0 = known ? ConstCharGetAppearance(0, 0, m_profession, m_sex) : 0;
    const unsigned c1 = known ? ConstCharGetAppearance(0, 1, m_profession, m_sex) : 0;
    const unsigned c2 = known ? ConstCharGetAppearance(0, 2, m_profession, m_sex) : 0;
    unsigned table = m_race;
    if (v < c0) {
        table = 0;
    } else if (v < c0 + c1) {
        table = 1;
        v -= c0;
    } else if (v < c0 + c1 + c2) {
        table = 2;
        v -= c0 + c1;
    }
    return PickId(m_sex ? 10 : 11, table, v, EMPTY_FACE, "Missing face");
}

uint32_t CICompositePlayer::PickId(unsigned type, unsigned table, unsigned index, uint32_t which, const char* what) {
    unsigned count = 0;
    const uint16_t* ids = CpsDataGetIds(type, table, m_profession, &count);
    // Must return before the modulo below, which would divide by zero for an empty list.
    if (!ids || !count) {
        LogEmptyOnce(which, what);
        return 0;
    }
    // Any index is accepted: 17 in a list of 12 picks entry 5.
    return ids[index % count];
}

uint32_t CICompositePlayer::SelectHair(uint32_t appearance) {
    unsigned index = 0, set = 0;
    // When the profession is unknown, index and set stay 0 and the first style of set 0 is chosen.
    if (CharTablesKnowProfession())
        ConstCharSplitLook2(Field(appearance, FIELD_HAIR_STYLE), m_profession, &index, &set, m_sex);
    return PickId(m_sex ? 12 : 13, set, index, EMPTY_HAIR, "Missing hair");
}

bool CICompositePlayer::SelectColor(uint32_t appearance, unsigned field, ConstDye* out) {
    unsigned index = 0, set = 0, count = 0;
    const ConstDye* colors = nullptr;
    if (field == FIELD_HAIR_COLOR) {
        if (CharTablesKnowProfession())
            ConstCharSplitHairColor(Field(appearance, field), m_profession, &index, &set);
        // The table is chosen by the set split out of the field, where CpsValidateAppearance
        // passes the race.
        colors = ConstColorHairGetInfo(set, m_sex, m_profession, &count);
    } else {
        if (CharTablesKnowProfession())
            ConstCharSplitSkinColor(Field(appearance, field), m_profession, &index, &set);
        colors = ConstColorSkinGetInfo(set, m_sex, m_profession, &count);
    }
    // On false the output has not been written, so callers must test the result before using the
    // colour.
    if (!colors || !count) {
        if (field == FIELD_HAIR_COLOR)
            LogEmptyOnce(EMPTY_HAIR_COLOR, "Missing hair color");
        else
            LogEmptyOnce(EMPTY_SKIN_COLOR, "Missing skin color");
        return false;
    }
    *out = colors[index % count];
    return true;
}

void CICompositePlayer::Setup(CpsComponent* component, unsigned index, uint32_t id, bool notice) {
    if (!id) {
        // Nothing listed or painted for this part: an empty selection.
        ComponentClear(component);
        return;
    }
    bool pending = false;
    // Without notice a null pointer is passed and nothing is added to m_pending. Setup only ever
    // sets a pending bit; clearing it is left to Update, which knows the state of both parts.
    ComponentSetup(component, id, m_sex, m_resolution, notice ? &pending : nullptr);
    if (pending)
        m_pending |= 1u << index;
}

void CICompositePlayer::SetupFace(uint32_t face, uint32_t appearance) {
    CpsComponent* c = &m_componentBase[0];
    Setup(c, 0, face, false);
    ConstDye dye;
    // The component is set up before its colours go on. An id of 0 means the slot was just
    // cleared, and it then takes no colour. The face carries both colours, A from the hair and B
    // from the skin.
    if (c->id && SelectColor(appearance, FIELD_HAIR_COLOR, &dye))
        ComponentSetColorA(c, dye.b[0], dye.b[1], dye.b[2], dye.b[3], dye.b[4]);
    if (c->id && SelectColor(appearance, FIELD_SKIN_COLOR, &dye))
        ComponentSetColorB(c, dye.b[0], dye.b[1], dye.b[2], dye.b[3], dye.b[4]);
}

void CICompositePlayer::SetupHair(uint32_t hair, uint32_t appearance) {
    CpsComponent* c = &m_componentBase[2];
    Setup(c, 2, hair, false);
    ConstDye dye;
    if (c->id && SelectColor(appearance, FIELD_HAIR_COLOR, &dye))
        ComponentSetColorA(c, dye.b[0], dye.b[1], dye.b[2], dye.b[3], dye.b[4]);
}

// ---- construction --------------------------------------------------------------------------

CICompositePlayer::CICompositePlayer(uint32_t flags, uint32_t resolution, uint32_t appearance,
                                     const float position[3], HModel* model, float* scale)
    : CCpsBase(CPS_KIND_PLAYER) {
    // Both sets must be initialised before the first Setup or ComponentClear touches them.
    for (unsigned i = 0; i < COMPOSITE_COMPONENTS; ++i) {
        ComponentInit(&m_componentBase[i]);
        ComponentInit(&m_componentItem[i]);
    }
    m_flags = flags;
    m_resolution = CpsCheck(resolution < CPS_RESOLUTIONS, "resolution < arrsize(s_scaleR)") ? resolution : 0;
    m_appearance = appearance;
    // The fields can hold more than the tables do: race is two bits wide and may be 3 with only
    // three races, and profession is four bits wide. Each bad value is replaced by 0 before it is
    // used as an index.
    unsigned race = Field(appearance, FIELD_RACE), sex = Field(appearance, FIELD_SEX),
             profession = Field(appearance, FIELD_PROFESSION);
    if (!CpsCheck(race < CPS_PLAYER_RACES, "race < CHAR_APPEARANCE_RACES"))
        race = 0;
    if (!CpsCheck(sex < CHAR_APPEARANCE_SEXES, "sex < CHAR_APPEARANCE_SEXES"))
        sex = 0;
    if (!CpsCheck(profession < CHAR_PROFESSIONS, "prof < CHAR_PROFESSIONS"))
        profession = 0;

    // Missing assets: other races first, then the other sex, then other professions.
    const unsigned race0 = race, sex0 = sex, profession0 = profession;
    bool found = CpsValidateAppearance(flags, race, sex, profession, true);
    bool substituted = false;
    // Counts like an odometer. Starting from race 1 it tries 2 and 0; on coming back to 1 it flips
    // the sex, and once the sex is back too it moves to the next profession. Meeting the starting
    // profession again means every combination was tried, and construction goes on with the
    // starting values and whatever parts exist.
    while (!found) {
        race = (race + 1) % CPS_PLAYER_RACES;
        if (race == race0) {
            sex ^= 1;
            if (sex == sex0) {
                profession = (profession + 1) % CHAR_PROFESSIONS;
                if (profession == profession0) {
                    LogMsgAnsi(LOG_ERROR, "Composite: Failed to find any composite assets");
                    break;
                }
            }
        }
        substituted = true;
        // The retries do not log; only the first failure and the final substitution are reported.
        found = CpsValidateAppearance(flags, race, sex, profession, false);
    }
    if (found && substituted)
        LogAppearance("Substituting", race, sex, profession);
    // These must be set before the Select functions run, since they read them. m_appearance keeps
    // the word as it was given, so SetAppearance compares words with words and a substitution does
    // not look like a change.
    m_race = race;
    m_sex = sex;
    m_profession = profession;

    unsigned count = 0;
    const uint16_t* skeletons = CpsDataGetIds((flags & 1) + 1, race, profession, &count);
    const uint32_t skeleton = skeletons && count ? SexGeometry(skeletons[0], sex) : 0;
    static const float s_origin[3] = {0, 0, 0};
    // The result is 0x100, or 0x110 when bit 1 of flags is set. Bit 0 is clear in both, so
    // CpsCreateSkinnedModel creates all three paintable textures.
    m_model = CpsCreateSkinnedModel(skeleton, m_resolution, position ? position : s_origin,
                                    ((flags & 2) | 0x20) << 3);
    if (model)
        *model = m_model ? (HModel)HandleDuplicate(m_model) : nullptr;
    // The height comes from the word but sex and profession are the substituted ones, matching the
    // skeleton in use.
    const float s = CpsGetBodyScale(appearance, sex, profession);
    if (m_model)
        ModelSetScale(m_model, s);
    if (scale)
        *scale = s;

    const uint32_t face = SelectFace(appearance);
    // Notice is on here, so parts whose data has not arrived are recorded in m_pending and picked
    // up by a later Update.
    Setup(&m_componentBase[0], 0, face, true);
    const uint32_t hair = SelectHair(appearance);
    Setup(&m_componentBase[2], 2, hair, true);
    ConstDye hairColor, skinColor;
    const bool hasHairColor = SelectColor(appearance, FIELD_HAIR_COLOR, &hairColor);
    const bool hasSkinColor = SelectColor(appearance, FIELD_SKIN_COLOR, &skinColor);
    for (unsigned i = 0; i < 4; ++i)
        Setup(&m_componentBase[3 + i], 3 + i, FirstId(s_cpsBodyTypes[i], race, profession), true);
    // Colour A, the hair colour, goes on the face and the hair; colour B, the skin colour, goes on
    // the face and the four body parts. Parts with id 0 are empty and are skipped.
    for (unsigned i : {0u, 2u})
        if (hasHairColor && m_componentBase[i].id)
            ComponentSetColorA(&m_componentBase[i], hairColor.b[0], hairColor.b[1], hairColor.b[2], hairColor.b[3],
                               hairColor.b[4]);
    for (unsigned i : {0u, 3u, 4u, 5u, 6u})
        if (hasSkinColor && m_componentBase[i].id)
            ComponentSetColorB(&m_componentBase[i], skinColor.b[0], skinColor.b[1], skinColor.b[2], skinColor.b[3],
                               skinColor.b[4]);
    CpsQueueUpdateOf(this);
}

CICompositePlayer::~CICompositePlayer() {
    for (unsigned i = 0; i < COMPOSITE_COMPONENTS; ++i) {
        ComponentClear(&m_componentBase[i]);
        ComponentClear(&m_componentItem[i]);
    }
}

HModel CpsCreateSkinnedModel(uint32_t skeletonFileId, unsigned resolution, const float position[3],
                             uint32_t buildFlags) {
    HGrTexture blits[MODEL_NUM_TEX_BLITIDS] = {};
    blits[1] = CpsTexCreate(1, resolution, GR_TEXTURE_ENABLE_MODIFICATION);
    // Build flag bit 0 asks for texture 1 alone, as CpsPlayerCreateItemModel does; otherwise 2 and
    // 0 are created as well.
    if (!(buildFlags & 1)) {
        blits[2] = CpsTexCreate(2, resolution, GR_TEXTURE_ENABLE_MODIFICATION);
        blits[0] = CpsTexCreate(0, resolution, GR_TEXTURE_ENABLE_MODIFICATION);
    }
    // The character screens draw composites without a map: the archive's cube then.
    HGrTexture cube = MapIsCreated() ? MapGetCubeMap(1) : nullptr;
    if (cube) {
        // The map keeps its cube. Duplicating it lets the loop below close every slot in the same
        // way.
        blits[4] = (HGrTexture)HandleDuplicate(cube);
    } else {
        char16_t cubePath[4];
        FileIdToPath(cubePath, CPS_ENVIRONMENT_CUBE_FILE);
        if (FileArchiveExistsPath(nullptr, cubePath))
            blits[4] = (HGrTexture)GrTextureCubeCreateFromFile(cubePath, 0);
    }
    char16_t path[4] = {0};
    if (skeletonFileId)
        FileIdToPath(path, skeletonFileId);
    HModel model = ModelCreateWithSkeleton(path, MathVec3{position[0], position[1], position[2]}, buildFlags, blits);
    ASSERTMSG(model, "model");
    // Gives up this function's references once the model has been created from them, also when
    // that failed.
    for (HGrTexture texture : blits)
        HandleCloseSafe(texture);
    return model;
}

float CpsGetBodyScale(uint32_t appearance, unsigned sex, unsigned profession) {
    if (!CpsCheck(profession < CHAR_PROFESSIONS, "profession < arrsize(s_scaleBase)"))
        profession = 0;
    float lo = s_scaleBase[profession] - 0.08f, hi = s_scaleBase[profession] + 0.08f;
    if (sex == 1) {
        lo -= 0.06f;
        hi -= 0.06f;
    }
    // The four bits are a signed number moved up by 8: raw 8 is -8 and gives 0, raw 0 gives 8, raw
    // 7 gives 15. With base 1.0 and sex 0 the range is 0.92 to 1.08, so raw 0 gives 0.92 + 8 *
    // 0.16 / 15, about 1.005. Sex 1 moves the whole range down by 0.06.
    const unsigned raw = Field(appearance, FIELD_HEIGHT);
    const int height = (int)(raw & 0x8 ? raw | ~0xFu : raw) + 8; // signed 4 bits, 0 .. 15
    return lo + (float)height * (hi - lo) / 15.0f;
}

bool CpsValidateAppearance(uint32_t flags, unsigned race, unsigned sex, unsigned profession, bool log) {
    // The range checks come first because the three values are used as table indexes below.
    if (!CpsCheck(race < CPS_PLAYER_RACES, "race < CHAR_APPEARANCE_RACES") ||
        !CpsCheck(sex < CHAR_APPEARANCE_SEXES, "sex < CHAR_APPEARANCE_SEXES") ||
        !CpsCheck(profession < CHAR_PROFESSIONS, "prof < CHAR_PROFESSIONS"))
        return false;
    const char* missing = nullptr;
    unsigned count = 0;
    // Only the first entry of each list is tested. The chain stops at the first gap, and an id is
    // known to be non-zero before SexGeometry looks up its record.
    const uint32_t skeleton = FirstId((flags & 1) + 1, race, profession);
    if (!skeleton || !SexGeometry(skeleton, sex))
        missing = "Missing skeleton";
    else if (!FirstId(sex ? 10 : 11, race, profession))
        missing = "Missing face";
    else if (!FirstId(sex ? 12 : 13, race, profession))
        missing = "Missing hair";
    else if (!ConstColorSkinGetInfo(race, sex, profession, &count) || !count)
        missing = "Missing skin color";
    else if (!ConstColorHairGetInfo(race, sex, profession, &count) || !count)
        missing = "Missing hair color";
    // Types 3 to 6 are the four body parts; each needs a first record and a geometry file for this
    // sex.
    for (unsigned type = 3; !missing && type <= 6; ++type) {
        const uint32_t first = FirstId(type, race, profession);
        if (!first)
            missing = "Missing base composite";
        else if (!SexGeometry(first, sex))
            missing = "Missing base geometry";
    }
    if (missing && log)
        LogAppearance(missing, race, sex, profession);
    return missing == nullptr;
}

// ---- appearance ----------------------------------------------------------------------------

bool CICompositePlayer::SetAppearance(uint32_t appearance, float* scale) {
    ASSERTMSG(m_model, "m_model");
    // Written first so that the early returns below still report the present scale.
    if (scale)
        *scale = m_model ? ModelGetScale(m_model) : 1.0f;
    if (appearance == m_appearance)
        return true;
    // Compares with the stored word, which is why m_appearance is replaced only at the very end.
    auto changed = [&](unsigned field) { return Field(appearance, field) != Field(m_appearance, field); };
    // These three decide the skeleton and the lists everything else was chosen from. False tells
    // the caller that this composite cannot take the new look, and nothing in it has changed.
    if (changed(FIELD_PROFESSION) || changed(FIELD_RACE) || changed(FIELD_SEX))
        return false;
    const float s = CpsGetBodyScale(appearance, m_sex, m_profession);
    if (changed(FIELD_HEIGHT) && m_model)
        ModelSetScale(m_model, s);
    if (scale)
        *scale = s;
    if (changed(FIELD_SKIN_COLOR)) {
        ConstDye skin;
        if (SelectColor(appearance, FIELD_SKIN_COLOR, &skin))
            for (unsigned i : {0u, 3u, 4u, 5u, 6u})
                if (m_componentBase[i].id)
                    ComponentSetColorB(&m_componentBase[i], skin.b[0], skin.b[1], skin.b[2], skin.b[3], skin.b[4]);
        // The skin colour lies on five components, so every one is marked for repainting; no
        // geometry changes.
        m_textureDirty = 0xFFFF;
    }
    // Both colours are painted on the face, so a change of either sets it up again. Its geometry
    // is marked only when the face itself differs.
    if (changed(FIELD_FACE) || changed(FIELD_HAIR_COLOR) || changed(FIELD_SKIN_COLOR)) {
        SetupFace(SelectFace(appearance), appearance);
        m_textureDirty |= 0x1;
        if (changed(FIELD_FACE))
            m_geometryDirty |= 0x1;
    }
    if (changed(FIELD_HAIR_COLOR) || changed(FIELD_HAIR_STYLE)) {
        SetupHair(SelectHair(appearance), appearance);
        m_textureDirty |= 0x4;
        if (changed(FIELD_HAIR_STYLE))
            m_geometryDirty |= 0x4;
    }
    // A change of height alone marks nothing, as the scale has already gone to the model.
    if (m_textureDirty)
        CpsQueueUpdateOf(this);
    m_appearance = appearance;
    return true;
}

// ---- items ---------------------------------------------------------------------------------

// The component an item's composite record names; none for an id the records do not
// hold, which item data from the server can name.
static unsigned RecordComponent(uint32_t id) {
    const uint32_t type = CpsGetType(id);
    return type < CPS_TYPES ? ConstCompositeGetComponent(type) : COMPOSITE_COMPONENT_NONE;
}

// The result is either a valid index into the component arrays or COMPOSITE_COMPONENT_NONE, so
// callers need to test for that one value only. The where text names the calling method in the
// log.
unsigned CICompositePlayer::ItemComponent(uint32_t fileId, const char* where) {
    const unsigned c = RecordComponent(fileId);
    if (c == COMPOSITE_COMPONENT_NONE) {
        LogMsgAnsi(LOG_ERROR, "Composite: CICompositePlayer::%s(): Undefined component for composite item %u.", where,
                   fileId);
        return COMPOSITE_COMPONENT_NONE;
    }
    ASSERTMSG(c < COMPOSITE_COMPONENTS, "component < arrsize(m_componentItem)");
    return c < COMPOSITE_COMPONENTS ? c : COMPOSITE_COMPONENT_NONE;
}

void CICompositePlayer::SetItem(uint32_t id, uint16_t dye, uint32_t itemFlags, uint8_t tint) {
    const CpsDataRecord* record = CpsDataGetRecord(id);
    // The profession in the record must equal the composite's own; a mismatch is refused before
    // any component is touched.
    if ((record->word0 >> CPS_WORD0_PROFESSION_SHIFT & 0xF) != m_profession) {
        LogMsgAnsi(LOG_ERROR, "Composite: Composite item %u is not compatible with character profession %u", id,
                   m_profession);
        return;
    }
    if (record->word0 & CPS_WORD0_DEVELOPMENT) {
        LogMsgAnsi(LOG_ERROR,
                   "Composite: Composite::ValidateComposite(): Composite item %u marked with DEV flag used in LIVE build",
                   id);
        return;
    }
    const unsigned c = ItemComponent(id, "SetItem");
    if (c == COMPOSITE_COMPONENT_NONE)
        return;
    CpsComponent* component = &m_componentItem[c];
    // The same id again means only the dye may differ, so setup and geometry are skipped.
    // RecolorItem depends on this.
    if (component->id != id) {
        Setup(component, c, id, true);
        m_geometryDirty |= 1u << c;
    }
    if (!ConstItemColorIsIdentity(dye, itemFlags)) {
        ConstColorShift shift;
        ConstItemColorUnpack(dye, itemFlags, tint, &shift);
        ComponentSetDye(component, shift.shift0, shift.shift1, shift.angle, shift.shift3, shift.shift4);
    }
    // Hides base and item parts alike: a piece of body set 15 clears bits 0 to 2 in both
    // visibility masks.
    if (const uint16_t hide = HiddenBy(id))
        SetVisibility(0, hide, 0, hide);
    // Marked even when the id is unchanged, because a new dye still needs painting.
    m_textureDirty |= 1u << c;
    CpsQueueUpdateOf(this);
}

void CICompositePlayer::AddItem(unsigned slot) {
    // Slots 7 and 8 put no part of their own into a component here; they only decide which of
    // components 0 to 2 may show.
    if (slot == 8 || slot == 7) {
        if (slot == 8) {
            ComponentClear(&m_componentItem[1]);
            ComponentClear(&m_componentItem[2]);
            m_geometryDirty |= 0x6;
            m_textureDirty |= 0x6;
        }
        // The body-hiding costume is tested first, as its mask 0x7 already covers the face bit
        // that a costume head would hide.
        if (m_slotItemData[7].fileId == CPS_COSTUME_BODY_HIDING) {
            SetVisibility(0, 0x7, 0, 0x7);
            return;
        }
        // Shows all three components and only then hides the face again if needed. The other way
        // round would undo the hiding, and without the first step a mask left by an earlier
        // costume would remain.
        SetVisibility(0x7, 0, 0x7, 0);
        if (IsCostumeHead(m_slotItemData[8].fileId))
            SetVisibility(0, 0x1, 0, 0x1);
        return;
    }
    const ItemData& data = m_slotItemData[slot];
    if (!CpsCheck(data.fileId != 0, "itemData.fileId"))
        return;
    // Composite items become parts of the skinned model through SetItem; other items are left to
    // the base class.
    if (data.flags & ITEM_FLAG_COMPOSITE)
        SetItem(data.fileId, data.dye, data.flags, data.material);
    else
        CCpsBase::AddItem(slot);
}

void CICompositePlayer::RecolorItem(unsigned slot) {
    // The costume slots' looks reach the character through the parts they put in the
    // armour slots; those are recoloured there.
    if (slot == 7 || slot == 8)
        return;
    const ItemData& data = m_slotItemData[slot];
    if (data.flags & ITEM_FLAG_COMPOSITE)
        SetItem(data.fileId, data.dye, data.flags, data.material);
    else
        CCpsBase::RecolorItem(slot);
}

void CICompositePlayer::RemoveItem(unsigned slot) {
    // Slot 7 is read as the costume being taken off, so its data must still be in place when this
    // is called.
    if (slot == 7) {
        if (m_slotItemData[7].fileId == CPS_COSTUME_BODY_HIDING)
            SetVisibility(0x7, 0, 0x7, 0);
        // The step before may have shown the face, which a costume head still worn in slot 8 must
        // keep hidden.
        if (IsCostumeHead(m_slotItemData[8].fileId))
            SetVisibility(0, 0x1, 0, 0x1);
        return;
    }
    if (slot == 8) {
        if (IsCostumeHead(m_slotItemData[8].fileId))
            SetVisibility(0x1, 0, 0x1, 0);
        // The mirror case: the body costume in slot 7 stays on, so its wider mask is put back
        // after the head is gone.
        if (m_slotItemData[7].fileId == CPS_COSTUME_BODY_HIDING)
            SetVisibility(0, 0x7, 0, 0x7);
        return;
    }
    const ItemData& data = m_slotItemData[slot];
    if (!(data.flags & ITEM_FLAG_COMPOSITE)) {
        CCpsBase::RemoveItem(slot);
        return;
    }
    const unsigned c = ItemComponent(data.fileId, "RemoveItem");
    if (c == COMPOSITE_COMPONENT_NONE)
        return;
    // Collects the bits to mark: removing component 2 takes component 1 with it and gives 0x4 |
    // 0x2 = 0x6.
    uint16_t bits = (uint16_t)(1u << c);
    ComponentClear(&m_componentItem[c]);
    // Components 1 and 2 are one piece of armour on two parts: neither stays alone.
    if (c == 2) {
        ComponentClear(&m_componentItem[1]);
        bits |= 0x2;
    } else if (c == 1) {
        ComponentClear(&m_componentItem[2]);
        bits |= 0x4;
    }
    m_geometryDirty |= bits;
    m_textureDirty |= bits;
    // A piece that hid the face or hair shows them again when it goes, unless a worn
    // costume still hides them.
    const uint16_t hid = HiddenBy(data.fileId);
    // Shows first and hides afterwards, so that what a worn costume covers ends up hidden.
    if (hid) {
        SetVisibility(hid, 0, hid, 0);
        if (m_slotItemData[7].fileId == CPS_COSTUME_BODY_HIDING)
            SetVisibility(0, 0x7, 0, 0x7);
        else if (IsCostumeHead(m_slotItemData[8].fileId))
            SetVisibility(0, 0x1, 0, 0x1);
    }
    // SetVisibility queues as well, but it runs only for a piece that hid something.
    CpsQueueUpdateOf(this);
}

uint16_t CICompositePlayer::HiddenBy(uint32_t id) {
    const unsigned bodySet = ConstCostumeFindBodySet(id, m_profession);
    const unsigned hatSet = ConstCostumeFindHatSet(id, m_profession);
    // The body set is tested before the hat set, so the wider mask wins if an id is found in both.
    if (bodySet == 15)
        return 0x7;
    if (hatSet == 10 || hatSet == 12 || hatSet == 13 || hatSet == 16 || hatSet == 17)
        return 0x1;
    return 0;
}

void CICompositePlayer::SetVisibility(uint16_t showBase, uint16_t hideBase, uint16_t showItem, uint16_t hideItem) {
    // A bit in both show and hide ends up shown, since hide is applied first. Hiding 0x7 from
    // 0xFFFF leaves 0xFFF8 and marks just those three bits dirty; asking for the present state
    // marks nothing.
    const uint16_t base = (uint16_t)((m_baseVisible & ~hideBase) | showBase);
    const uint16_t item = (uint16_t)((m_itemVisible & ~hideItem) | showItem);
    const uint16_t changed = (uint16_t)((base ^ m_baseVisible) | (item ^ m_itemVisible));
    m_baseVisible = base;
    m_itemVisible = item;
    m_geometryDirty |= changed;
    m_textureDirty |= changed;
    CpsQueueUpdateOf(this);
}

void CICompositePlayer::ResetItems() {
    // Clears the item parts only, so the base parts show through at the next Update. The
    // visibility masks stay as they are.
    for (CpsComponent& component : m_componentItem)
        ComponentClear(&component);
    m_geometryDirty = m_textureDirty = 0xFFFF;
    CpsQueueUpdateOf(this);
}

void CICompositePlayer::ClearEmblem() {
    // The emblem is base component 7, hence bit 0x80 in the dirty masks.
    ComponentClear(&m_componentBase[7]);
    m_geometryDirty |= 0x80;
    m_textureDirty |= 0x80;
    CpsQueueUpdateOf(this);
}

void CICompositePlayer::SetEmblem(uint32_t teamColorId, const CpsTabard* tabard) {
    unsigned count = 0;
    const uint16_t* ids = CpsDataGetIds(9, m_race, m_profession, &count);
    // Without an emblem list nothing has been changed yet, and any earlier emblem remains.
    if (!ids || !count) {
        LogMsgAnsi(LOG_ERROR, "Composite: no emblems found for profession %u", m_profession);
        return;
    }
    // The emblem is painted straight into the model's texture, not during Update. The getter
    // returned a new reference, so it is closed after painting.
    if (HGrTexture texture = CpsModelGetBlitTexture(m_model, CPS_BLIT_EMBLEM)) {
        CpsTexPaintEmblem(texture, m_resolution, teamColorId, tabard);
        HandleClose(texture);
    } else {
        LogMsgAnsi(LOG_ERROR, "Composite: emblem texture not found in model for profession %u", m_profession);
    }
    // Colour id 0 leaves the model's parameter as it was. Otherwise the channels are scaled to
    // 0..1, so red, green and blue of 255, 128 and 0 become 1.0, about 0.502 and 0.0; the fourth
    // value is always 0.
    if (teamColorId && m_model) {
        uint32_t argb = 0;
        ConstColorGetArgb(&argb, teamColorId);
        const float color[4] = {(float)(argb >> 16 & 0xFF) / 255.0f, (float)(argb >> 8 & 0xFF) / 255.0f,
                                (float)(argb & 0xFF) / 255.0f, 0.0f};
        ModelSetColorParam(m_model, 3, color);
    }
    // The old id is read before Setup replaces it. The same emblem in other colours then needs
    // repainting but no new geometry.
    const uint32_t old = m_componentBase[7].id;
    Setup(&m_componentBase[7], 7, ids[0], false);
    m_textureDirty |= 0x80;
    if (old != ids[0])
        m_geometryDirty |= 0x80;
    CpsQueueUpdateOf(this);
}

// ---- update --------------------------------------------------------------------------------

bool CICompositePlayer::Update() {
    // The face, component 1 and the hair share texture space: one repaints all three.
    if (m_textureDirty & 0x7)
        m_textureDirty |= 0x7;
    const bool rv = CCpsBase::Update();
    ASSERTMSG(rv, "rv");
    // Walks every bit of the mask, not only the component bits. A bit without a component is
    // dropped, because it could never be polled and would keep Update from reporting that it is
    // done.
    for (unsigned i = 0; i < 32; ++i) {
        if (!(m_pending & (1u << i)))
            continue;
        ASSERTMSG(i < COMPOSITE_COMPONENTS, "component < arrsize(m_componentBase)");
        if (i >= COMPOSITE_COMPONENTS) {
            m_pending &= ~(1u << i);
            continue;
        }
        bool basePending = false, itemPending = false;
        ComponentPoll(&m_componentBase[i], &basePending);
        ComponentPoll(&m_componentItem[i], &itemPending);
        // One bit serves both parts of a component, so it is cleared only when neither is waiting.
        // The component is then listed and painted again with the data that arrived.
        if (!basePending && !itemPending) {
            m_pending &= ~(1u << i);
            m_geometryDirty |= (uint16_t)(1u << i);
            m_textureDirty |= (uint16_t)(1u << i);
        }
    }
    // True means nothing is left to wait for; false means some part is still pending and Update
    // has to run again.
    if (!m_geometryDirty && !m_textureDirty)
        return m_pending == 0;

    // Fills the table with 0xFF, which lies outside the list and so means no geometry. The list is
    // rebuilt from scratch and old positions would be wrong.
    memset(m_componentClassIndex, 0xFF, sizeof(m_componentClassIndex));
    // A component adds at most two entries, its base and an item lying over it, so
    // CPS_GEOMETRY_LIST must be at least twice COMPOSITE_COMPONENTS.
    uint32_t list[CPS_GEOMETRY_LIST];
    unsigned n = 0;
    for (unsigned i = 0; i < COMPOSITE_COMPONENTS; ++i) {
        const uint16_t b = (uint16_t)(1u << i);
        const bool baseShows = (b & m_baseVisible) && m_componentBase[i].id;
        const bool itemShows = (b & m_itemVisible) && m_componentItem[i].id;
        bool overlay = false;
        const uint32_t g = itemShows ? ComponentGetGeometry(&m_componentItem[i], &overlay) : 0;
        if (baseShows) {
            // The base geometry is left out only when a visible item has geometry that replaces
            // it. An overlay item is listed after the base, and an item without geometry just
            // paints over it.
            if (!(itemShows && g && !overlay)) {
                bool baseOverlay = false;
                if (const uint32_t baseGeometry = ComponentGetGeometry(&m_componentBase[i], &baseOverlay))
                    list[n++] = baseGeometry;
            }
            // The base is painted before the item of the same component, so the item's paint lands
            // on top. This happens even when the base geometry was left out.
            if (b & m_textureDirty && m_model)
                ComponentApply(&m_componentBase[i], m_model, m_profession, m_sex, i, m_resolution);
        }
        if (itemShows) {
            if (g) {
                // Taken before the increment, so it is the item's own position: with two entries
                // already listed, the item gets 2.
                m_componentClassIndex[i] = (uint8_t)n;
                list[n++] = g;
            }
            if (b & m_textureDirty && m_model)
                ComponentApply(&m_componentItem[i], m_model, m_profession, m_sex, i, m_resolution);
        }
    }
    // An empty list is not handed over; the model and m_geometryList keep the last one. A change
    // of texture alone skips this step too.
    if (n > 0 && m_geometryDirty && m_model) {
        ModelSetGeometryFileIds(m_model, n, list, m_geometryFlags);
        memcpy(m_geometryList, list, n * sizeof(list[0]));
        m_geometryCount = n;
    }
    // Cleared even while parts are pending, since the poll above marks each of those again when it
    // is ready.
    m_geometryDirty = m_textureDirty = 0;
    return m_pending == 0;
}

bool CICompositePlayer::AcceptLinkModel(HModel model) {
    // Link models are accepted at once unless bit 2 of the creation flags is set; then only a
    // loaded one will do.
    return !(m_flags & 0x4) || ModelIsLoaded(model);
}

uint32_t CICompositePlayer::GetItemClassFlags(unsigned slot) {
    const ItemData& data = m_slotItemData[slot];
    if (!m_slotItemId[slot] && !data.fileId)
        return 0;
    if (!(data.flags & ITEM_FLAG_COMPOSITE))
        return CCpsBase::GetItemClassFlags(slot);
    const unsigned c = ItemComponent(data.fileId, "GetItemClassFlags");
    if (c == COMPOSITE_COMPONENT_NONE)
        return 0;
    const uint8_t index = m_componentClassIndex[c];
    // The 0xFF marker fails the range test and gives 0. An item listed third has index 2 and reads
    // m_geometryFlags[2].
    return index < CPS_GEOMETRY_LIST ? m_geometryFlags[index] : 0;
}

void CICompositePlayer::GetSummary(CompositeSummary* summary) const {
    static const unsigned s_summarySlots[5] = {4, 2, 6, 3, 5};
    // Zeroes the count and the unused entries. The loop then packs the composite items from the
    // front, in the order of the slot table, and skips the other slots.
    memset(summary, 0, sizeof(*summary));
    summary->appearance = m_appearance;
    for (unsigned slot : s_summarySlots) {
        const ItemData& data = m_slotItemData[slot];
        if (!(data.flags & ITEM_FLAG_COMPOSITE))
            continue;
        const unsigned n = summary->count++;
        summary->fileId[n] = data.fileId;
        summary->dye[n] = data.dye;
        // The tint is reported only with the custom colour flag: material 5 gives 5, material 0
        // gives 43, and without the flag it is 0.
        summary->tint[n] = data.flags & ITEM_FLAG_CUSTOM_COLOR ? (data.material ? data.material : 43u) : 0u;
    }
}

// ---- item models and icons -----------------------------------------------------------------

HModel CpsPlayerCreateItemModel(CICompositePlayer* player, uint32_t itemId, const float position[3]) {
    // A bad item argument is answered with null, while an item whose data cannot produce a model
    // gets EmptyModel.
    if (!CpsCheck(itemId != 0, "itemId"))
        return nullptr;
    const ItemData* data = ItemCliGetData(itemId);
    if (!CpsCheck((data->flags & ITEM_FLAG_COMPOSITE) != 0, "data.flags & ITEM_FLAG_COMPOSITE"))
        return nullptr;
    const uint32_t id = data->fileId;
    if (!CpsIsItemComposite(id)) {
        LogMsgAnsi(LOG_ERROR, "Composite: CICompositePlayer::CreateItemModel(): Composite id %u is not an item.", id);
        return EmptyModel();
    }
    const CpsDataRecord* record = CpsDataGetRecord(id);
    char16_t path[4];
    // A record with this file has a ready model and needs neither skeleton nor painting.
    if (record->file[10]) {
        FileIdToPath(path, record->file[10]);
        return ModelCreateFromFile(path, MathVec3{0, 0, 0});
    }
    // The player may be null; sex 0 is assumed then.
    const unsigned sex = player ? player->m_sex : 0;
    uint32_t geometry = record->file[sex == 1 ? CPS_FILE_BASE_FEMALE : 0];
    // An item made for one sex only is shown with the other sex's geometry instead of not at all.
    if (!geometry)
        geometry = record->file[sex == 1 ? 0 : CPS_FILE_BASE_FEMALE];
    if (!geometry) {
        LogMsgAnsi(LOG_ERROR, "Composite: CICompositePlayer::CreateItemModel(): No geometry defined for composite id %u.",
                   id);
        return EmptyModel();
    }
    // The profession comes from the item's record, not from the player, so items of other
    // professions can be shown too.
    const unsigned profession = record->word0 >> CPS_WORD0_PROFESSION_SHIFT & 0xF;
    const uint32_t chapter = profession < CHAR_PROFESSIONS ? ConstCharGetProfChapter(profession) : 0;
    // Chapters count from 1 and tables from 0: chapter 3 uses table 2, and chapter 0 falls back to
    // table 0.
    const uint32_t skeletonId = FirstId(1, chapter ? chapter - 1 : 0, profession);
    const uint32_t skeleton = skeletonId ? SexGeometry(skeletonId, sex) : 0;
    if (!skeleton) {
        LogMsgAnsi(LOG_ERROR, "Composite: Failed to find skeleton for composite item %u", id);
        return EmptyModel();
    }
    // Build flag 1 limits the painted textures to the one an item needs. The resolution of 1 is
    // repeated in the setup and paint calls below and must stay the same in all three.
    HModel model = CpsCreateSkinnedModel(skeleton, 1, position, 1);
    if (!model)
        return EmptyModel();
    FileIdToPath(path, geometry);
    const char16_t* names[1] = {path};
    ModelSetGeometryFiles(model, 1, names, nullptr);
    // A component that lives only for this call: set up, dyed, painted once into the model and
    // cleared again. Setup gets a null pending pointer, as nothing polls this component later.
    CpsComponent temporary;
    ComponentInit(&temporary);
    ComponentSetup(&temporary, id, sex, 1, nullptr);
    if (!ConstItemColorIsIdentity(data->dye, data->flags)) {
        ConstColorShift shift;
        ConstItemColorUnpack(data->dye, data->flags, data->material, &shift);
        ComponentSetDye(&temporary, shift.shift0, shift.shift1, shift.angle, shift.shift3, shift.shift4);
    }
    const unsigned component = RecordComponent(id);
    // An item type without a component leaves the model unpainted, but the model is still
    // returned.
    if (component < COMPOSITE_COMPONENTS)
        ComponentApply(&temporary, model, profession, sex, component, 1);
    ComponentClear(&temporary);
    return model;
}

uint32_t CpsPlayerGetCompositeGeometry(CICompositePlayer* player, uint32_t id) {
    if (!CpsIsItemComposite(id)) {
        LogMsgAnsi(LOG_ERROR, "Composite: CICompositePlayer::GetCompositeGeometry(): Composite id %u is not an item.",
                   id);
        return 0;
    }
    const CpsDataRecord* record = CpsDataGetRecord(id);
    if (record->file[10])
        return record->file[10];
    // Unlike CpsPlayerCreateItemModel this does not try the other sex: a missing file is logged
    // and 0 is returned.
    const uint32_t geometry = record->file[player && player->m_sex == 1 ? CPS_FILE_BASE_FEMALE : 0];
    if (!geometry)
        LogMsgAnsi(LOG_ERROR,
                   "Composite: CICompositePlayer::GetCompositeGeometry(): Composite id %u does not have a geometry "
                   "file.",
                   id);
    return geometry;
}

// ---- the API's reach -----------------------------------------------------------------------

CICompositePlayer* CpsPlayerCreate(uint32_t flags, uint32_t resolution, uint32_t appearance, const float position[3],
                                   HModel* model, float* scale) {
    // Returns the bare object; unlike the monster functions, no handle is created here.
    return new CICompositePlayer(flags, resolution, appearance, position, model, scale);
}

bool CpsPlayerSetAppearance(CICompositePlayer* player, uint32_t appearance, float* scale) {
    // This and the forwarders below use the pointer untested, so the caller must already have
    // ruled out null, for instance with the result of CpsPlayerFromHandle.
    return player->SetAppearance(appearance, scale);
}

void CpsPlayerSetItem(CICompositePlayer* player, uint32_t id, uint16_t dye, uint32_t itemFlags, uint8_t tint) {
    player->SetItem(id, dye, itemFlags, tint);
}

void CpsPlayerSetVisibility(CICompositePlayer* player, uint16_t showBase, uint16_t hideBase, uint16_t showItem,
                            uint16_t hideItem) {
    player->SetVisibility(showBase, hideBase, showItem, hideItem);
}

void CpsPlayerSetEmblem(CICompositePlayer* player, uint32_t teamColorId, const CpsTabard* tabard) {
    player->SetEmblem(teamColorId, tabard);
}

void CpsPlayerClearEmblem(CICompositePlayer* player) {
    player->ClearEmblem();
}

void CpsPlayerResetItems(CICompositePlayer* player) {
    player->ResetItems();
}

void CpsPlayerGetSummary(CICompositePlayer* player, CompositeSummary* summary) {
    player->GetSummary(summary);
}

CCpsBase* CpsPlayerBase(CICompositePlayer* player) {
    // The shared header only declares the player class, so the conversion to its base has to be
    // made here, where the inheritance is known.
    return player;
}

const CpsPlayerTestView* CpsPlayerGetTestView(const void* handle, CpsPlayerTestView* view) {
    const CICompositePlayer* p = CpsPlayerFromHandle(handle);
    if (!p)
        return nullptr;
    view->baseVisible = p->m_baseVisible;
    view->itemVisible = p->m_itemVisible;
    view->geometryDirty = p->m_geometryDirty;
    view->textureDirty = p->m_textureDirty;
    view->pending = p->m_pending;
    view->race = p->m_race;
    view->sex = p->m_sex;
    view->profession = p->m_profession;
    // Copies just the entries in use, so the view does not depend on the composite afterwards. The
    // list is the one last given to the model and may lag behind changes still marked dirty.
    view->geometry.assign(p->m_geometryList, p->m_geometryList + p->m_geometryCount);
    for (unsigned i = 0; i < COMPOSITE_COMPONENTS; ++i) {
        view->baseId[i] = p->m_componentBase[i].id;
        view->itemId[i] = p->m_componentItem[i].id;
        // Reports only whether a colour is set, not which one.
        view->baseColorA[i] = p->m_componentBase[i].colorA != nullptr;
        view->baseColorB[i] = p->m_componentBase[i].colorB != nullptr;
    }
    return view;
}
