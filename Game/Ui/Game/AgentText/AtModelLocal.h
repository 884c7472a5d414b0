// AtModelLocal: the floaters drawn as small models (numbers and model texts), for this
// folder's files and their tests only. They are floating items (AtFloat) that rise
// along fixed key curves of scale, opacity and height instead of the lines' steady
// climb.
#pragma once

#include "Base/Rtl/Array.h"
#include "Game/Ui/Game/AgentText/AtLocal.h"

#include <cstdint>

// ---- key curves ---------------------------------------------------------------------------------
struct AtModelFloatKey {
    float time; // seconds
    float value;
};
struct AtModelFloatCurve {
    const AtModelFloatKey* keys;
    uint32_t cubic; // nonzero: Catmull-Rom through the keys, else straight lines
    uint32_t keyCount;
};
// One motion: its length, then how large, how opaque and how high over time.
struct AtModelFloatSpline {
    float duration; // the latest last key of the three curves
    AtModelFloatCurve scale;
    AtModelFloatCurve opacity;
    AtModelFloatCurve rise;
};
constexpr uint32_t FLOATER_SPLINES = 3;
enum : uint32_t {
    AT_SPLINE_GAIN = 0, // numbers above 0
    AT_SPLINE_LOSS = 1, // numbers of 0 and below
    AT_SPLINE_TEXT = 2, // model texts
};
// The motions, filled by AtModelFloatInitialize (null before).
const AtModelFloatSpline* AtModelFloatGetSpline(uint32_t spline);
// The curve's value at a time (keys sorted by time; none gives 0).
float AtModelFloatEvalCurve(const AtModelFloatKey* keys, uint32_t keyCount, float time, uint32_t cubic);

// What the model floaters read besides the agents: the interface scale, the user's
// floater scale and the camera's eye. Tests replace them; the defaults ask the frame
// system, the preferences and the game camera.
struct AtModelSources {
    float (*interfaceScale)();
    uint32_t (*floaterScale)();
    void (*eye)(float out[3]);
    uint8_t (*allegiance)(uint32_t agent); // 3 is hostile
    bool stepAside;                        // false: new floaters skip the sideways step (timing)
};
AtModelSources* AtModelGetSources();
void AtModelResetSources();

// ---- the common model floater -------------------------------------------------------------------
class AtModelFloat : public AtFloat {
public:
    explicit AtModelFloat(uint32_t frameId);
    ~AtModelFloat() override;
    void Update() override;
    void Tick(float seconds) override;
    FrameVec2 CalcSize(FrameVec2 maxDims) override;

    // Called by the concrete Create once the model and its size are known.
    void Start();
    // Puts the model into its content layer while that layer is rebuilt.
    void Paint(const FrameMsgPaint* paint);
    // The base scale a floater starting now gets (kept for its whole motion).
    float BaseScale() const;
    // Gives the model its scale, its horizontal middle on the frame's.
    void SetModelScale(float scale);

    FrameVec2 m_startOffset = {0, 0};
    HGrModel m_model = nullptr;
    float m_width = 0, m_height = 0; // model units, before scaling
    float m_opacity = 0;
    uint32_t m_sourceAgentId = 0;
    uint32_t m_spline = AT_SPLINE_GAIN;
    float m_time = 0;
    float m_baseScale = 1.0f;
    bool m_started = false; // placed and in the float list
    float m_modelCentre = 0; // the middle of the model's horizontal extent, model units
};

void AtModelFloatInitialize();
// The number and text procedures end in it (paint, size query, tick); the rest goes on
// to the floating line's procedure.
int32_t AtModelFloatProc(const FrameMsgHdr* hdr, void* msg, void* result);

// ---- numbers ------------------------------------------------------------------------------------
constexpr uint32_t FLOATER_CHARACTERS = 12; // digits 0-9, minus, plus
enum : uint32_t {
    AT_GLYPH_MINUS = 10,
    AT_GLYPH_PLUS = 11,
};
constexpr uint32_t AT_NUMBER_GLYPHS_MAX = 6; // a sign and five digits
struct AtGlyphRect {
    float uMin, vMin, uMax, vMax;
};
const AtGlyphRect& AtModelNumberGlyph(uint32_t glyph);

// The digit row of a value: the glyphs from the left, their count, the row's width and
// its left end in model units.
struct AtDigitRow {
    uint32_t glyph[AT_NUMBER_GLYPHS_MAX];
    uint32_t n;
    float width;
    float x0;
};
AtDigitRow AtModelNumberDigits(int32_t value);

// One glyph quad: four vertices of position and one texture set (five floats each) and
// six indices, the quad's first vertex being base.
struct AtGlyphVertex {
    float x, y, z, u, v;
};
void AtModelNumberAddGlyph(AtGlyphVertex* vertices, uint16_t* indices, uint16_t base, float x0, uint32_t position,
                           uint32_t glyph);

// The five number materials by use, and which one a number takes.
enum : uint32_t {
    AT_NUMBER_MATERIAL_GAIN = 0,
    AT_NUMBER_MATERIAL_KIND_2 = 1,
    AT_NUMBER_MATERIAL_OTHER = 2,
    AT_NUMBER_MATERIAL_LOSS_HOSTILE = 3,
    AT_NUMBER_MATERIAL_LOSS_FRIENDLY = 4,
    AT_NUMBER_MATERIALS = 5,
};
constexpr uint32_t AT_NUMBER_TEXTURE_FILE[AT_NUMBER_MATERIALS] = {265565, 265566, 265569, 265567, 265568};
uint32_t AtModelNumberMaterialIndex(uint32_t kind, int32_t value, uint32_t sourceAgentId);
HGrMaterial AtModelNumberGetMaterial(uint32_t index);
HFrameImageList AtModelNumberGetImageList();

class AtModelNumber : public AtModelFloat {
public:
    explicit AtModelNumber(uint32_t frameId);
    ~AtModelNumber() override;
    void Create(const void* request) override;
    void BuildModel();

    uint32_t m_skillId = 0;
    uint32_t m_skillImage = (uint32_t)-1;
    uint32_t m_skillDisplay = 0;
};

void AtModelNumberInitialize();
void AtModelNumberShutdown();

// ---- model texts --------------------------------------------------------------------------------
class AtModelText : public AtModelFloat {
public:
    explicit AtModelText(uint32_t frameId);
    void Create(const void* request) override;
    // text: the decoded text, or null when the decode gave none.
    void OnTextDecoded(const char16_t* text);
    // The decoded text held, null before one arrived.
    const char16_t* Decoded() const;

    uint32_t m_textColour = 0; // ARGB
    TArray<char16_t> m_text{128}; // the coded text, then the decoded one, each terminated
    uint32_t m_decoded = (uint32_t)-1;
    uint32_t m_textStyle = 0;
};

void AtModelTextInitialize();
