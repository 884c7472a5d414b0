// CpsMonster: monster composites and the composites made of plain files, and the
// monster models with their hue-shifted skins.
//
// A monster class's skin is shifted in hue, saturation and value by the agent's
// appearance word; the shifted skin is kept per class, so the monsters of one class
// share one texture instead of each painting its own. Appearance words, class records
// and composite ids come from the server: nothing of them is trusted beyond logging.
#include "Game/Composite/CpsLocal.h"

#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Gr/Img/Img.h"
#include "Engine/Model/Model.h"
#include "Game/Char/Cli/CharCli.h"
#include "Game/Mission/Mission.h"

namespace {

// Builds monster and file models and hands each out as an HComposite wrapping a CCpsMonster.
// CpsCreateMonsterComposite gets its model from CpsCacheCreateMonsterModel, which takes the skin
// from the class-keyed map or from the class's skin file, builds the model and, on a first build,
// shifts the skin and stores it. The first agent whose skin is stored therefore sets the look of
// its class until the map is emptied. CpsSetAgentGeometry can later replace the geometry list of a
// composite that already exists.
constexpr unsigned CPS_MONSTER_GEOMETRY_MAX = 7;
constexpr uint32_t CPS_CLASS_FLAG_COMPOSITE = 0x4;
constexpr uint32_t CPS_CLASS_FLAG_OUTPOST = 0x8000;
constexpr uint32_t CPS_MONSTER_KEY = 0xD0997AE3;
constexpr unsigned CPS_BLIT_SKIN_ID = 0; // MODEL_TEX_BLITID_SKIN

class CCpsMonster : public CCpsBase {
public:
    CCpsMonster() : CCpsBase(CPS_KIND_MONSTER) {}
};

// The agent's composite ids (its geometry), at most seven.
unsigned MonsterGeometryIds(uint32_t agent, uint32_t ids[CPS_MONSTER_GEOMETRY_MAX]) {
    unsigned count = 0;
    uint32_t iterator = 0, id = 0;
    // The iterator starts at 0 and carries the position between calls. The limit is tested before
    // the write, so an eighth id is logged and dropped and ids[7] is never touched.
    while (CharCliCharacterEnumCompositeData(agent, &iterator, &id)) {
        if (count == CPS_MONSTER_GEOMETRY_MAX) {
            LogMsgAnsi(LOG_PERF,
                       "Composite: CharCliCharacterEnumCompositeData() returned more than %u composite ids and the "
                       "model geometry was truncated.",
                       CPS_MONSTER_GEOMETRY_MAX);
            break;
        }
        ids[count++] = id;
    }
    return count;
}

// An agent without class data counts as having no flags, which sends callers down the plain
// one-file path.
uint32_t AgentClassFlags(uint32_t agent) {
    const CharClassData* data = CharCliAgentGetClassData(agent);
    return data ? data->flags : 0;
}

HModel CreateFromId(uint32_t fileId, const MathVec3& position, uint32_t flags, const HGrTexture* blits) {
    char16_t path[4] = {0};
    if (fileId)
        FileIdToPath(path, fileId);
    return ModelCreate(path, position, flags, blits);
}

} // namespace

HModel CpsCacheCreateMonsterModel(uint32_t agent, uint32_t classId, const float position[3]) {
    const MathVec3 at = {position[0], position[1], position[2]};
    const uint32_t a = CharCliAgentGetAppearance(agent);
    // Only the low 24 bits shift the skin; the top byte is the scale percent. 0x64000000 means
    // scale 100 and no shift.
    const bool hueShift = (a & 0xFFFFFF) != 0;
    const CharClassData* classData = CharCliGetClassData(classId);
    const uint32_t modelFile = classData ? classData->wordA : 0;
    const uint32_t skinFile = classData ? classData->wordB : 0;

    HGrTexture blits[MODEL_NUM_TEX_BLITIDS] = {};
    CpsCacheMap* skins = CpsCacheMonsterSkins();
    auto cached = skins->find(classId);
    const bool fromCache = cached != skins->end();
    if (fromCache) {
        // The duplicate is this function's own reference, so the close further down leaves the
        // map's reference alone.
        blits[CPS_BLIT_SKIN_ID] = (HGrTexture)HandleDuplicate(cached->second.texture);
    } else if (skinFile) {
        char16_t path[4];
        FileIdToPath(path, skinFile);
        // Modification must be enabled because GrTextureAdjustColor rewrites the pixels below.
        blits[CPS_BLIT_SKIN_ID] = GrTextureCreateFromFile(path, GR_TEXTURE_ENABLE_MODIFICATION);
    }

    const uint32_t classFlags = AgentClassFlags(agent);
    const uint32_t buildFlags = (classFlags & CPS_CLASS_FLAG_OUTPOST) && MissionCliGetMap() == 0 ? 4 : 0;
    HModel model = nullptr;
    if (classFlags & CPS_CLASS_FLAG_COMPOSITE) {
        uint32_t ids[CPS_MONSTER_GEOMETRY_MAX];
        const unsigned count = MonsterGeometryIds(agent, ids);
        // A composite class with no ids builds nothing here and falls through to the plain model,
        // as does a failed skeleton build.
        if (count) {
            char16_t path[4] = {0};
            if (modelFile)
                FileIdToPath(path, modelFile);
            model = ModelCreateWithSkeleton(path, at, buildFlags, blits);
            if (model)
                ModelSetGeometryFileIds(model, count, ids, nullptr);
        }
    }
    if (!model)
        model = CreateFromId(modelFile, at, buildFlags, blits);
    if (model) {
        // The keyed value is the model's sound-script value of that name hash.
        if (classFlags & CPS_CLASS_FLAG_OUTPOST)
            ModelSetSoundScriptValue(model, CPS_MONSTER_KEY, 1);
        ModelSetCategory(model, 1);
    }
    // Drops the reference taken above whether or not a model was built. The slot is still null for
    // a class with neither a stored skin nor a skin file.
    HandleCloseSafe(blits[CPS_BLIT_SKIN_ID]);

    // A skin from the map has been shifted already, and a second pass would add to the first.
    if (!model || fromCache || (!hueShift && !skinFile))
        return model;
    HGrTexture skin = CpsModelGetBlitTexture(model, CPS_BLIT_SKIN_ID);
    if (hueShift) {
        if (skin) {
            // The three bytes are signed. For 0xF60A in the low half and 0x14 above it, hue is 10
            // * 0.0628 = 0.628, saturation 1 - 0.10 = 0.9 and value 1 + 0.20 = 1.2.
            GrTextureAdjustColor(skin, 0.0f, 1.0f, (float)(int8_t)(a & 0xFF) * 0.0628f,
                                 1.0f + (float)(int8_t)(a >> 8 & 0xFF) * 0.01f,
                                 1.0f + (float)(int8_t)(a >> 16 & 0xFF) * 0.01f);
        } else {
            LogMsgAnsi(LOG_ERROR,
                       "Composite: Monster class %u specifies a hue shift but model does not use "
                       "MODEL_TEX_BLITID_SKIN.  FileId=%x.",
                       classId, modelFile);
        }
    }
    // The map keeps the new reference that CpsModelGetBlitTexture returned, so it is not closed
    // here. An unshifted skin from a skin file is stored too.
    if (skin)
        (*skins)[classId] = CpsCacheEntry{classId, false, skin};
    return model;
}

HModel CpsCacheCreateModel(uint32_t skeletonFileId, uint32_t geometryFileId, const float position[3]) {
    const MathVec3 at = {position[0], position[1], position[2]};
    char16_t path[4] = {0};
    if (skeletonFileId)
        FileIdToPath(path, skeletonFileId);
    HModel model = nullptr;
    // Without a geometry file the first id is loaded as a complete model rather than as a
    // skeleton.
    if (geometryFileId) {
        model = ModelCreateWithSkeleton(path, at, 0, nullptr);
        if (model)
            ModelSetGeometryFileIds(model, 1, &geometryFileId, nullptr);
    }
    if (!model)
        model = ModelCreate(path, at, 0, nullptr);
    if (model)
        ModelSetCategory(model, 1);
    return model;
}

HComposite CpsCreateMonsterComposite(uint32_t agentId, uint32_t classId, const float position[3], HModel* model,
                                     float* scale) {
    static const float s_origin[3] = {0, 0, 0};
    CCpsMonster* c = new CCpsMonster();
    c->m_model = CpsCacheCreateMonsterModel(agentId, classId, position ? position : s_origin);
    ASSERTMSG(c->m_model, "model");
    // Scale percent 0 is an agent without an appearance yet, not a model of no size.
    const uint32_t percent = CharCliAgentGetAppearance(agentId) >> 24;
    // 120 percent gives 1.2. For 0 and 100 the factor is 1, so the model is left as built.
    const float s = percent ? (float)percent * 0.01f : 1.0f;
    if (c->m_model && percent && percent != 100)
        ModelSetScale(c->m_model, s);
    // The caller receives a reference of its own and must close it; the composite keeps m_model.
    if (model)
        *model = c->m_model ? (HModel)HandleDuplicate(c->m_model) : nullptr;
    if (scale)
        *scale = s;
    return (HComposite)HandleCreate(c, "HComposite", CPS_HANDLE_KEY, nullptr, nullptr);
}

HComposite CpsCreateFileComposite(uint32_t skeletonFileId, uint32_t geometryFileId, const float position[3],
                                  HModel* model, float* scale) {
    static const float s_origin[3] = {0, 0, 0};
    CCpsMonster* c = new CCpsMonster();
    c->m_model = CpsCacheCreateModel(skeletonFileId, geometryFileId, position ? position : s_origin);
    ASSERTMSG(c->m_model, "model");
    if (model)
        *model = c->m_model ? (HModel)HandleDuplicate(c->m_model) : nullptr;
    if (scale)
        *scale = 1.0f;
    return (HComposite)HandleCreate(c, "HComposite", CPS_HANDLE_KEY, nullptr, nullptr);
}

void CpsSetAgentGeometry(const void* composite, uint32_t agentId) {
    CCpsBase* c = CpsFromHandle(composite);
    if (!c || !CpsCheck(agentId != 0, "agentId") || !c->m_model)
        return;
    if (!(AgentClassFlags(agentId) & CPS_CLASS_FLAG_COMPOSITE))
        return;
    uint32_t ids[CPS_MONSTER_GEOMETRY_MAX];
    const unsigned count = MonsterGeometryIds(agentId, ids);
    // An empty enumeration leaves the geometry the model already has.
    if (count)
        ModelSetGeometryFileIds(c->m_model, count, ids, nullptr);
}
