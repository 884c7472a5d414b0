// AtModelNumber: the damage and heal numbers over agents. A number is a row of digit
// glyphs cut from one glyph texture (a 4 x 4 grid: the ten digits, minus and plus),
// whose colours tell a gain, a loss and the other kinds apart; a number caused by a
// skill shows the skill's icon beside it or its name under it.
//
// Guarantees: any 32-bit value is drawn (a sign and at most five digits: a larger
// magnitude shows its five lowest); a skill id the skill table does not hold shows
// neither icon nor name and the number still flies; the icon's slot in the shared
// image list is given back when the number goes.
#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Os/Posix/Exe/ExeHeap.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/File.h"
#include "Engine/Controls/Ctl.h"
#include "Game/AgentView/AgentView.h"
#include "Game/Const/Const.h"
#include "Game/Ui/Game/AgentText/AtModelLocal.h"
#include "Game/Ui/UiIcon.h"

#include <algorithm>

namespace {

constexpr float AT_NUMBER_OFFSET_Y = -20.0f; // under the body anchor
constexpr float AT_GLYPH_STEP = 16.0f;       // glyphs overlap by half
constexpr float AT_GLYPH_SIZE = 32.0f;
constexpr float AT_NUMBER_HEIGHT = 52.0f;
constexpr float AT_ICON_GAP = 10.0f;
constexpr uint32_t AT_NUMBER_FVF = 0x101; // position and one texture set
constexpr uint32_t AT_NUMBER_TEXTURE_FLAGS = 32;
constexpr uint32_t AT_NUMBER_TEXTURE_OP = 7;
constexpr uint32_t AT_NUMBER_LAYER_FLAGS = 18;
constexpr uint32_t AT_NUMBER_MATERIAL_FLAGS = 992;
constexpr unsigned AT_NUMBER_SORT_ORDER = 11;
constexpr uint32_t AT_NAME_CODE = 2;
constexpr uint32_t AT_NAME_STYLES = 0x184200;
constexpr uint32_t AT_NAME_FONT_FLAGS = 16;
constexpr float AT_NAME_OFFSET_Y = -20.0f;
constexpr uint32_t AT_NAME_FRIENDLY = 0xFFFFFF00;
constexpr uint32_t AT_NAME_OTHER = 0xFFFF8080;
constexpr uint8_t AT_HOSTILE = 3;

AtGlyphRect s_glyphs[FLOATER_CHARACTERS];
bool s_glyphsFilled;
HFrameImageList s_imageList;
HGrMaterial s_materials[AT_NUMBER_MATERIALS];

HGrMaterial LoadMaterial(uint32_t file) {
    char16_t path[8];
    FileIdToPath(path, file);
    HGrTexture texture = GrTextureCreateFromFile(path, AT_NUMBER_TEXTURE_FLAGS);
    const uint32_t op = AT_NUMBER_TEXTURE_OP, layer = AT_NUMBER_LAYER_FLAGS;
    HGrMaterial material =
        GrMaterialCreate(1, &texture, &op, &layer, nullptr, nullptr, AT_NUMBER_MATERIAL_FLAGS, AT_NUMBER_SORT_ORDER);
    // The material holds the texture now.
    HandleCloseSafe(texture);
    return material;
}

// A source that is set, still there and not hostile.
bool FriendlySource(uint32_t source) {
    return source && AtGetSources()->agentValid(source) && AtModelGetSources()->allegiance(source) != AT_HOSTILE;
}

} // namespace

void AtModelNumberInitialize() {
    AtModelFloatInitialize();
    if (!s_glyphsFilled) {
        for (uint32_t i = 0; i < FLOATER_CHARACTERS; ++i) {
            const float u = (float)(i % 4) * 0.25f, v = (float)(i / 4) * 0.25f;
            s_glyphs[i] = AtGlyphRect{u, v, u + 0.25f, v + 0.25f};
        }
        s_glyphsFilled = true;
    }
    if (!s_imageList)
        s_imageList = UiIconCreateSkillList(1, 1);
    for (uint32_t i = 0; i < AT_NUMBER_MATERIALS; ++i)
        if (!s_materials[i])
            s_materials[i] = LoadMaterial(AT_NUMBER_TEXTURE_FILE[i]);
}

void AtModelNumberShutdown() {
    for (HGrMaterial& material : s_materials) {
        HandleCloseSafe(material);
        material = nullptr;
    }
    HandleCloseSafe(s_imageList);
    s_imageList = nullptr;
}

const AtGlyphRect& AtModelNumberGlyph(uint32_t glyph) {
    ASSERTMSG(glyph < FLOATER_CHARACTERS, "index < arrsize(s_glyphs)");
    return s_glyphs[glyph < FLOATER_CHARACTERS ? glyph : 0];
}

HGrMaterial AtModelNumberGetMaterial(uint32_t index) {
    return index < AT_NUMBER_MATERIALS ? s_materials[index] : nullptr;
}

HFrameImageList AtModelNumberGetImageList() {
    return s_imageList;
}

uint32_t AtModelNumberMaterialIndex(uint32_t kind, int32_t value, uint32_t sourceAgentId) {
    if (kind == 2)
        return AT_NUMBER_MATERIAL_KIND_2;
    if (kind != 0)
        return AT_NUMBER_MATERIAL_OTHER;
    if (value > 0)
        return AT_NUMBER_MATERIAL_GAIN;
    return FriendlySource(sourceAgentId) ? AT_NUMBER_MATERIAL_LOSS_FRIENDLY : AT_NUMBER_MATERIAL_LOSS_HOSTILE;
}

AtDigitRow AtModelNumberDigits(int32_t value) {
    AtDigitRow row = {};
    // The magnitude in unsigned arithmetic: the most negative value has no positive twin.
    const uint32_t magnitude = value < 0 ? 0u - (uint32_t)value : (uint32_t)value;
    if (value == 0)
        row.n = 1;
    else
        row.n = magnitude < 10 ? 2 : magnitude < 100 ? 3 : magnitude < 1000 ? 4 : magnitude < 10000 ? 5 : 6;
    row.width = AT_GLYPH_STEP * (float)row.n;
    row.x0 = -8.0f * (float)row.n;
    if (value == 0) {
        row.glyph[0] = 0;
        return row;
    }
    row.glyph[0] = value < 0 ? AT_GLYPH_MINUS : AT_GLYPH_PLUS;
    uint32_t rest = magnitude;
    for (uint32_t position = row.n - 1; position >= 1; --position) {
        row.glyph[position] = rest % 10;
        rest /= 10;
    }
    return row;
}

void AtModelNumberAddGlyph(AtGlyphVertex* v, uint16_t* index, uint16_t base, float x0, uint32_t position,
                           uint32_t glyph) {
    const AtGlyphRect& g = AtModelNumberGlyph(glyph);
    const float x = x0 + AT_GLYPH_STEP * (float)position;
    // The image's top at the quad's top (frames grow upward).
    v[0] = AtGlyphVertex{x, 0, 0, g.uMin, g.vMax};
    v[1] = AtGlyphVertex{x + AT_GLYPH_SIZE, 0, 0, g.uMax, g.vMax};
    v[2] = AtGlyphVertex{x, AT_GLYPH_SIZE, 0, g.uMin, g.vMin};
    v[3] = AtGlyphVertex{x + AT_GLYPH_SIZE, AT_GLYPH_SIZE, 0, g.uMax, g.vMin};
    const uint16_t quad[6] = {0, 1, 2, 2, 1, 3};
    for (unsigned i = 0; i < 6; ++i)
        index[i] = (uint16_t)(base + quad[i]);
}

// ---- the number ---------------------------------------------------------------------------------
AtModelNumber::AtModelNumber(uint32_t frameId) : AtModelFloat(frameId) {}

AtModelNumber::~AtModelNumber() {
    if (m_skillImage != (uint32_t)-1 && s_imageList)
        FrameImageListFreeIndex(s_imageList, m_skillImage);
    m_skillImage = (uint32_t)-1;
}

void AtModelNumber::BuildModel() {
    ASSERT(m_skillImage == (unsigned)-1);
    HGrMaterial materials[2] = {s_materials[AtModelNumberMaterialIndex(m_kind, m_value, m_sourceAgentId)], nullptr};

    const AtDigitRow row = AtModelNumberDigits(m_value);
    m_width = row.width;
    m_height = AT_NUMBER_HEIGHT;
    // The glyphs reach from x0 to the last one's right edge, past the row's width.
    float right = row.x0 + AT_GLYPH_STEP * (float)(row.n - 1) + AT_GLYPH_SIZE;
    // The geoset takes both blocks over.
    AtGlyphVertex* vertices = (AtGlyphVertex*)MEM_ALLOC(row.n * 4 * sizeof(AtGlyphVertex), 0);
    uint16_t* indices = (uint16_t*)MEM_ALLOC(row.n * 6 * sizeof(uint16_t), 0);
    for (uint32_t i = 0; i < row.n; ++i)
        AtModelNumberAddGlyph(vertices + 4 * i, indices + 6 * i, (uint16_t)(4 * i), row.x0, i, row.glyph[i]);
    HGrGeoset geosets[2] = {GrGeosetCreate(row.n * 4, AT_NUMBER_FVF, vertices, row.n * 6, indices,
                                           GR_GEOSET_ADOPT_INDICES | GR_GEOSET_ADOPT_VERTICES),
                            nullptr};
    unsigned count = 1;

    if (m_skillId && m_skillDisplay == 1 && s_imageList) {
        m_skillImage = FrameImageListAllocIndex(s_imageList);
        UiIconDrawSkill(s_imageList, m_skillImage, m_skillId, 0);
        FrameVec2 size = {0, 0}, pos = {0, 0};
        materials[1] = FrameImageListGetImage(s_imageList, m_skillImage, &size, &pos);
        const float x = row.x0 + m_width + AT_ICON_GAP;
        const AtGlyphVertex icon[4] = {
            {x, 0, 0, pos.x, pos.y + size.y},
            {x + AT_GLYPH_SIZE, 0, 0, pos.x + size.x, pos.y + size.y},
            {x, AT_GLYPH_SIZE, 0, pos.x, pos.y},
            {x + AT_GLYPH_SIZE, AT_GLYPH_SIZE, 0, pos.x + size.x, pos.y},
        };
        const uint16_t iconIndices[6] = {0, 2, 1, 1, 2, 3};
        geosets[1] = GrGeosetCreate(4, AT_NUMBER_FVF, icon, 6, iconIndices, 0);
        m_width += AT_ICON_GAP + AT_GLYPH_SIZE;
        right = x + AT_GLYPH_SIZE;
        if (geosets[1] && materials[1])
            count = 2;
    }

    m_modelCentre = (row.x0 + right) / 2;
    if (geosets[0] && materials[0]) {
        const void* geometry[2] = {geosets[0], geosets[1]};
        m_model = GrModelCreate(count, geometry, materials, nullptr, nullptr);
    }
    HandleCloseSafe(geosets[0]);
    HandleCloseSafe(geosets[1]);
    HandleCloseSafe(materials[1]);
}

void AtModelNumber::Create(const void* request) {
    const AvFloatNumberMsg* msg = (const AvFloatNumberMsg*)request;
    ASSERTMSG(msg, "msg.createParam");
    m_offset.y = AT_NUMBER_OFFSET_Y;
    if (msg) {
        m_agent = msg->agent;
        m_kind = msg->value; // the record's second word is the kind
        m_value = (int32_t)msg->w9;
        m_skillId = msg->w6;
        m_skillDisplay = msg->w7;
        m_sourceAgentId = msg->w8;
    }
    m_width = m_height = m_time = 0;
    m_spline = m_value > 0 ? AT_SPLINE_GAIN : AT_SPLINE_LOSS;
    // The skill id is the server's: one past the table shows the number alone.
    if (m_skillId >= SKILLS) {
        LogMsg(LOG_ERROR, u"AtModelNumber: skill %u is outside the skill table; the number shows no skill", m_skillId);
        m_skillId = 0;
    }
    BuildModel();

    if (m_skillId && m_skillDisplay == 2) {
        const uint32_t name = FrameCreate(m_frameId, AT_NAME_STYLES, AT_NAME_CODE, CtlTextProc, nullptr, nullptr);
        CtlSendMsg74Value(name, FriendlySource(m_sourceAgentId) ? AT_NAME_FRIENDLY : AT_NAME_OTHER);
        if (msg && msg->name)
            CtlSendMsg76Value(name, (uintptr_t)msg->name);
        CtlSendMsg75Value(name, AT_NAME_FONT_FLAGS);
        if (msg)
            FrameSetTextStyle(name, (int32_t)msg->w4);
        const FrameVec2 text = FrameCalcFitDims(name, FrameVec2{0, 0});
        FrameMove(name, FrameVec2{(m_width - text.x) / 2, AT_NAME_OFFSET_Y}, text);
        m_width = std::max(m_width, text.x);
        m_height += text.y;
    }
    Start();
}

int32_t AtModelNumberProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    if (hdr->frameId && hdr->msgId == FRAME_MSG_CREATE) {
        AtModelNumber* number = new AtModelNumber(hdr->frameId);
        *hdr->param = (AtFloat*)number;
        number->Create(msg ? *(void* const*)msg : nullptr);
        return FrameDefProc(hdr, msg, result);
    }
    return AtModelFloatProc(hdr, msg, result);
}
