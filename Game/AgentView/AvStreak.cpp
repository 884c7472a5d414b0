// AvStreak: weapon streaks, the ribbons a swung blade or a flying arrow leaves: quads
// swept between the followed model's two blade points, made at a steady rate for the
// streak's duration and faded out over the class's segment life.
//
// Guarantees: a streak makes floor(maximum x age / duration) segments by its age, never
// more than its class allows; each new segment continues the last one along a smooth
// curve through the blade's last three positions; faded segment slots are reused before
// the geometry grows. A streak ends when every segment faded after creation stopped, or
// at once when the followed model lost its points; it is drawn as one graphics model
// and lives on after its handle is closed until it ends. Game thread only.
#include "Game/AgentView/AvLocal.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Prop.h"
#include "Engine/Gr/Gr.h"
#include "Game/Const/Programmer/ConstColor.h"
#include "Game/Const/Programmer/ConstStreak.h"

#include <cmath>
#include <cstddef>

namespace {

constexpr uint32_t kStreakPointKey = 0x5D820664;
constexpr uint32_t kStreakFvf = 0x109; // position, colour, one texture-coordinate set
constexpr uint32_t kStreakTextureFlags = GR_TEXTURE_ENABLE_MODIFICATION;
constexpr uint32_t kStreakSolidColour = 0xFFC04040;
constexpr uint32_t kStreakTextureOp = 7;
constexpr uint32_t kStreakLayerWord = 0x42;
constexpr uint32_t kStreakMaterialFlags = 0xC2;
constexpr uint32_t kStreakCategory = 2;
// Each segment is one quad drawn as two triangles, so two of its six vertices repeat corners.
// Buffer positions are always slot times this count.
constexpr unsigned kStreakVertices = 6;
// Texture distance covered by one segment. It multiplies the running segment count, so the
// texture's u reaches 1.0 after ten segments and carries on across reused slots.
constexpr float kStreakUStep = 0.1f;

// Field order and size must match the format in kStreakFvf, because the locked buffer is written
// directly through this type: 12 bytes of position, 4 of colour and 8 of texture coordinates.
struct StreakVertex {
    float x, y, z;
    uint32_t color; // ARGB; only the opacity byte changes
    float u, v;
};
static_assert(sizeof(StreakVertex) == 24, "the streak vertex keeps its 24 bytes");

// State of one streak. It holds its own handles to the followed model, the vertex buffer and the
// graphics model, closed when the last reference goes. While it is linked in s_streaks, the list
// holds one of those references.
class CStreak : public CHandleObject {
public:
    ~CStreak() override {
        HandleCloseSafe(m_followed);
        HandleCloseSafe(m_dynaset);
        HandleCloseSafe(m_model);
    }
    float m_age = 0.0f;
    const ConstStreakClass* m_class = nullptr;
    // Opacity of a newly made edge, 0 to 255; older edges count down from it.
    uint8_t m_opacity = 0;
    float m_createRate = 0.0f;
    HGrDynaset m_dynaset = nullptr;
    // Opacity steps lost per second: an opacity of 200 and a segment life of 0.5 s give 400.
    float m_fadeRate = 0.0f;
    float m_segmentLife = 0.0f;
    HGrModel m_model = nullptr;
    // Blade points of the last two steps that made segments. Together with the newly read points
    // they are the three positions the curve needs.
    MathVec3 m_prevA = {}, m_prevB = {};
    MathVec3 m_curA = {}, m_curB = {};
    // Slot of the newest segment, whose leading edge the next one continues, or -1 when there is
    // none to continue.
    int32_t m_lastSegment = -1;
    // The box starts inside out, so the first point passed to Grow sets both corners. It never
    // shrinks when segments fade.
    MathVec3 m_boxMax = {-INFINITY, -INFINITY, -INFINITY};
    MathVec3 m_boxMin = {INFINITY, INFINITY, INFINITY};
    // Slots in the vertex buffer. This counts space, whereas m_created counts segments ever made,
    // so m_created can be larger once slots are reused.
    uint32_t m_allocated = 0;
    HModel m_followed = nullptr;
    uint32_t m_created = 0;
    TLink m_link;
};

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
// The list finds its link inside the object by byte offset. CStreak has virtual functions, which
// is why the compiler's offsetof warning is silenced around this line.
constexpr int kStreakLinkOffset = (int)offsetof(CStreak, m_link);
#pragma GCC diagnostic pop

TList<CStreak>* s_streaks;
// Scratch list shared by the streaks. Its slots belong to the streak being updated and are valid
// only within that one StreakUpdate call.
TArray<uint32_t> s_freeSlots;

TList<CStreak>& Streaks() {
    if (!s_streaks)
        s_streaks = new TList<CStreak>(kStreakLinkOffset);
    return *s_streaks;
}

uint8_t Opacity(const StreakVertex& v) {
    return (uint8_t)(v.color >> 24);
}

// The opacity must already be within 0 to 255, since higher bits are lost in the shift.
void SetOpacity(StreakVertex* v, uint32_t opacity) {
    v->color = (v->color & 0x00FFFFFF) | (opacity << 24);
}

StreakVertex MakeVertex(const MathVec3& p, uint32_t opacity, float u, float v) {
    return StreakVertex{p.x, p.y, p.z, (opacity << 24) | 0x00FFFFFF, u, v};
}

void Grow(CStreak* s, const MathVec3& p) {
    s->m_boxMin = MathVec3{std::fmin(s->m_boxMin.x, p.x), std::fmin(s->m_boxMin.y, p.y), std::fmin(s->m_boxMin.z, p.z)};
    s->m_boxMax = MathVec3{std::fmax(s->m_boxMax.x, p.x), std::fmax(s->m_boxMax.y, p.y), std::fmax(s->m_boxMax.z, p.z)};
}

// Each unlock passes the whole box gathered so far, so Grow must have run for the new vertices
// first.
void Unlock(CStreak* s) {
    const float boxMin[3] = {s->m_boxMin.x, s->m_boxMin.y, s->m_boxMin.z};
    const float boxMax[3] = {s->m_boxMax.x, s->m_boxMax.y, s->m_boxMax.z};
    GrDynasetUnlockVertices(s->m_dynaset, boxMin, boxMax);
}

// The curve through p0, p1 and p2 at t: S(0) = p1, S(1) = p2.
MathVec3 Curve(float t, const MathVec3& p0, const MathVec3& p1, const MathVec3& p2) {
    // The weights always sum to 1. At t = 0.5, h is 0.15625, giving 0.6875 of p1, -0.09375 of p0
    // and 0.40625 of p2; the small negative share of p0 bends the path to follow the earlier
    // motion.
    const float h = 0.75f * t * t - 0.25f * t * t * t;
    const float k1 = 1.0f - 2.0f * h, k0 = h - t * 0.5f, k2 = h + t * 0.5f;
    return MathVec3{k1 * p1.x + k0 * p0.x + k2 * p2.x, k1 * p1.y + k0 * p0.y + k2 * p2.y,
                    k1 * p1.z + k0 * p0.z + k2 * p2.z};
}

// Fills one slot with a quad from the previous leading edge to a new one at fraction l of this
// step. The vertices must be locked and m_created not yet raised, as it gives the texture
// position.
void BuildSegment(CStreak* s, StreakVertex* vertices, uint32_t slot, float l, const MathVec3& newA,
                  const MathVec3& newB) {
    MathVec3 trailA = s->m_curA, trailB = s->m_curB;
    uint32_t trailOpacityA = s->m_opacity, trailOpacityB = s->m_opacity;
    // Reading the edge back from the buffer joins the quads without a gap, and takes its already
    // faded opacity so that no brightness seam shows.
    if (s->m_lastSegment >= 0) {
        const StreakVertex* last = vertices + (size_t)s->m_lastSegment * kStreakVertices;
        trailA = MathVec3{last[2].x, last[2].y, last[2].z};
        trailOpacityA = Opacity(last[2]);
        trailB = MathVec3{last[5].x, last[5].y, last[5].z};
        trailOpacityB = Opacity(last[5]);
    }
    MathVec3 leadA = newA, leadB = newB;
    uint32_t leadOpacityA = s->m_opacity, leadOpacityB = s->m_opacity;
    if (l != 1.0f) {
        leadA = Curve(l, s->m_prevA, s->m_curA, newA);
        leadB = Curve(l, s->m_prevB, s->m_curB, newB);
        // Segments made in one step get graded opacities: from a trailing 100 to a full 200, l =
        // 0.5 gives 150.
        leadOpacityA = MathRoundToUnsigned((float)trailOpacityA + l * ((float)s->m_opacity - (float)trailOpacityA));
        leadOpacityB = MathRoundToUnsigned((float)trailOpacityB + l * ((float)s->m_opacity - (float)trailOpacityB));
    }
    const float u = (float)s->m_created * kStreakUStep;
    StreakVertex* v = vertices + (size_t)slot * kStreakVertices;
    v[0] = MakeVertex(trailB, trailOpacityB, u, 0.0f);
    v[1] = MakeVertex(trailA, trailOpacityA, u, 1.0f);
    v[2] = MakeVertex(leadA, leadOpacityA, u + kStreakUStep, 1.0f);
    v[3] = v[0];
    v[4] = v[2];
    v[5] = MakeVertex(leadB, leadOpacityB, u + kStreakUStep, 0.0f);
    Grow(s, leadA);
    Grow(s, leadB);
}

// One step of a streak; true when it ended.
bool StreakUpdate(CStreak* s, float seconds) {
    bool ended = true;
    ArraySetCount(&s_freeSlots, 0u);
    StreakVertex* vertices = nullptr;
    if (s->m_allocated) {
        const uint32_t fade = MathRoundToUnsigned(seconds * s->m_fadeRate);
        vertices = (StreakVertex*)GrDynasetLockVertices(s->m_dynaset, s->m_allocated * kStreakVertices);
        for (uint32_t slot = 0; vertices && slot < s->m_allocated; ++slot) {
            StreakVertex* v = vertices + (size_t)slot * kStreakVertices;
            // Only the four distinct corners are faded; the two repeated ones are copied
            // afterwards so both triangles stay alike.
            for (unsigned k : {0u, 1u, 2u, 5u}) {
                const uint32_t opacity = Opacity(v[k]);
                SetOpacity(&v[k], opacity > fade ? opacity - fade : 0u);
            }
            SetOpacity(&v[3], Opacity(v[0]));
            SetOpacity(&v[4], Opacity(v[2]));
            // The leading edge is the newer one and never fainter than the trailing edge, so once
            // it reaches zero the whole quad is invisible.
            if (!Opacity(v[2]) && !Opacity(v[5])) {
                ArrayAdd(&s_freeSlots, slot);
                // This slot may now be overwritten, so its edge can no longer be continued; the
                // next segment starts from the stored blade points instead.
                if (s->m_lastSegment == (int32_t)slot)
                    s->m_lastSegment = -1;
            } else {
                ended = false;
            }
        }
    }
    if (!s->m_created)
        ended = false;
    s->m_age += seconds;
    ASSERTMSG(s->m_age >= 0.0f, "m_age >= 0.0f");
    ASSERTMSG(s->m_createRate >= 0.0f, "m_createRate >= 0.0f");
    // With 30 segments over 0.6 s the rate is 50 per second: at age 0.11 s, 5.5 rounds down to 5,
    // and past 0.6 s the target stays at 30.
    const float due = std::fmin(s->m_createRate * s->m_age, (float)s->m_class->maxSegments);
    const uint32_t target = MathFloorToUnsigned(due);
    if (s->m_created < target) {
        MathVec3 points[2];
        const bool read = AvUtilGetActionPoints(s->m_followed, kStreakPointKey, 2, points);
        if (!read || points[0].x == INFINITY) {
            // The blade is gone (its model lost the points): the streak stops here.
            ended = true;
        } else {
            if (!s->m_created) {
                Grow(s, points[0]);
                Grow(s, points[1]);
            }
            ended = false;
            // Spreads the missing segments evenly over the step: with 2 made and 5 due, l runs
            // 1/3, 2/3 and then exactly 1.
            const float step = 1.0f / (float)(target - s->m_created);
            float l = step;
            while (s->m_created < target) {
                uint32_t slot;
                if (s_freeSlots.Count()) {
                    slot = s_freeSlots[s_freeSlots.Count() - 1];
                    ArraySetCount(&s_freeSlots, s_freeSlots.Count() - 1);
                } else {
                    slot = s->m_allocated++;
                    if (vertices)
                        Unlock(s);
                    // The buffer is locked again at its larger size, so the old pointer must not
                    // be used any more. Earlier vertices have to survive this, because
                    // BuildSegment reads the last edge from them.
                    vertices = (StreakVertex*)GrDynasetLockVertices(s->m_dynaset, s->m_allocated * kStreakVertices);
                    if (!vertices)
                        break;
                }
                // The last of the step lands exactly on the new points.
                BuildSegment(s, vertices, slot, s->m_created + 1 == target ? 1.0f : l, points[0], points[1]);
                ++s->m_created;
                s->m_lastSegment = (int32_t)slot;
                l += step;
            }
            // Moved on only after the loop, since all segments of one step must lie on the same
            // curve.
            s->m_prevA = s->m_curA;
            s->m_prevB = s->m_curB;
            s->m_curA = points[0];
            s->m_curB = points[1];
        }
    }
    if (vertices)
        Unlock(s);
    return ended;
}

CStreak* StreakOf(HStreak streak) {
    return streak ? dynamic_cast<CStreak*>(HandleGetObject(streak, 0)) : nullptr;
}

} // namespace

// Returns null both on refusal and for a fire-and-forget streak that was made, so null alone does
// not mean failure. The duration test also rejects NaN, and it protects the division for the
// creation rate.
HStreak StreakCreate(uint32_t streakClass, HModel model, float duration, uint32_t flags) {
    ASSERTMSG(streakClass < STREAK_CLASSES, "streakClass < STREAK_CLASSES");
    ASSERTMSG(duration < 60.0f, "duration < 60.0f");
    // Class 0 is no streak: one would never make a segment and so never end.
    if (!streakClass || streakClass >= STREAK_CLASSES || !model || !(duration > 0.0f))
        return nullptr;
    // Streaks are graphics objects: contexts that draw nothing make none.
    if (!PropIsInteractive())
        return nullptr;
    MathVec3 points[2];
    if (!AvUtilGetActionPoints(model, kStreakPointKey, 2, points) || !std::isfinite(points[0].x))
        return nullptr;
    const ConstStreakClass* row = ConstStreakGetClass(streakClass);
    CStreak* s = new CStreak();
    s->m_class = row;
    s->m_opacity = row->opacity;
    s->m_createRate = (float)row->maxSegments / duration;
    s->m_fadeRate = (float)row->opacity / row->segmentLife;
    s->m_segmentLife = row->segmentLife;
    // With both earlier positions equal, the first curve is a straight line to the next points.
    s->m_prevA = s->m_curA = points[0];
    s->m_prevB = s->m_curB = points[1];
    s->m_dynaset = GrDynasetCreate(kStreakFvf, 0);
    HGrTexture texture;
    if (row->textureFile) {
        char16_t path[8];
        FileIdToPath(path, row->textureFile);
        texture = GrTextureCreateFromFile(path, kStreakTextureFlags);
    } else {
        texture = GrBuildSolidTextureEx(kStreakSolidColour, kStreakTextureFlags);
    }
    if (texture) {
        float shift[3];
        ConstColorUnpackTint((uint8_t)row->hue, (uint8_t)row->saturation, (uint8_t)row->value, shift);
        GrTextureAdjustColor(texture, 0.0f, 1.0f, shift[0], shift[1], shift[2]);
    }
    const uint32_t op = kStreakTextureOp, layer = kStreakLayerWord;
    HGrMaterial material = GrMaterialCreate(1, &texture, &op, &layer, nullptr, nullptr, kStreakMaterialFlags, 0);
    // The local texture and material handles are closed here on every path; the streak itself
    // keeps only the buffer and the model.
    HandleCloseSafe(texture);
    const void* geometry = s->m_dynaset;
    if (s->m_dynaset && material)
        s->m_model = GrModelCreate(1, &geometry, &material, nullptr, nullptr);
    HandleCloseSafe(material);
    if (s->m_model) {
        // The vertices hold the blade points as read, so the model gets an identity transform.
        // Push and pop leave the caller's world transform unchanged.
        GrTransformPush(GR_TRANSFORM_WORLD);
        GrTransformIdentity(GR_TRANSFORM_WORLD);
        GrModelSetTransform(s->m_model, 0);
        GrTransformPop(GR_TRANSFORM_WORLD, 1);
        GrModelSetCategory(s->m_model, kStreakCategory);
    }
    s->m_followed = (HModel)HandleDuplicate(model);
    // Without graphics there is nothing to draw: no streak.
    if (!s->m_model) {
        HandleObjectDelete(s, 1);
        return nullptr;
    }
    // This reference belongs to the list, and it keeps the streak alive after the caller closes
    // the handle. StreakCollectModels or StreakShutdown releases it.
    HandleObjectAddRef(s);
    Streaks().LinkBefore(s);
    if (flags & AV_STREAK_FIRE_AND_FORGET)
        return nullptr;
    return (HStreak)HandleCreate(s, "HStreak", 0, nullptr, nullptr);
}

// Advances each streak by one step and appends the models of those still running; a streak that
// ends is not drawn in that step.
bool StreakCollectModels(float seconds, TArray<HGrModel>* list) {
    // The list may already hold other models, so the view is set only from this position on.
    const unsigned first = list->Count();
    TList<CStreak>& streaks = Streaks();
    for (CStreak* s = streaks.Head(); s;) {
        // Fetched before the update, because an ended streak is unlinked and may be destroyed.
        CStreak* next = streaks.Next(s);
        if (StreakUpdate(s, seconds)) {
            streaks.Unlink(s);
            HandleObjectRelease(s);
        } else {
            ArrayAdd(list, s->m_model);
        }
        s = next;
    }
    const unsigned added = list->Count() - first;
    if (added)
        GrModelsSetView(added, list->Data() + first);
    return added != 0;
}

void StreakShutdown() {
    AvSeamRecord("StreakShutdown");
    if (s_streaks) {
        while (CStreak* s = s_streaks->Head()) {
            s_streaks->Unlink(s);
            HandleObjectRelease(s);
        }
        delete s_streaks;
        s_streaks = nullptr;
    }
    ArrayClear(&s_freeSlots);
}

// Gives false for a null handle or one to another kind of object. The buffer handle in the result
// is still the streak's own, so the caller must not close it.
bool StreakGetState(HStreak streak, StreakState* out) {
    const CStreak* s = StreakOf(streak);
    if (!s)
        return false;
    *out = StreakState{s->m_created, s->m_allocated, s->m_lastSegment, s->m_age, s->m_dynaset};
    return true;
}

// Reads s_streaks directly, so that counting does not create the list.
unsigned StreakGetCount() {
    unsigned count = 0;
    if (s_streaks)
        for (CStreak* s = s_streaks->Head(); s; s = s_streaks->Next(s))
            ++count;
    return count;
}
