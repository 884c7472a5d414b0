// GrView: view snapshots: the projection and view frozen with the frustum's corners
// and planes in world space, shared by every model given a view until transform 0
// or 1 changes.
//
// Guarantees: one snapshot per unchanged view; a snapshot held by models survives
// a change with their references, and the last release recycles it (its id
// returned) instead of freeing it, so after the first frames a camera change
// allocates nothing. The spare snapshots are freed when the last device goes.
#include "Engine/Gr/GrLocal.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/RtlMath.h"

#include <cmath>

namespace {

// Holds one reference to the snapshot of the present view. Null means the view has changed or
// nothing has asked for it yet, and the next GrViewGetCurrent builds one.
GrViewSnapshot* s_current;
// Spare snapshots form a singly linked queue through m_nextSpare: appended at the tail, taken from
// the head. Each keeps a reference count of 1 while it waits, so reuse needs no new reference.
GrViewSnapshot* s_spareHead;
GrViewSnapshot* s_spareTail;

constexpr float NEAR_W = 1.0f / 1024.0f;

void SpareAppend(GrViewSnapshot* snapshot) {
    snapshot->m_nextSpare = nullptr;
    if (s_spareTail)
        s_spareTail->m_nextSpare = snapshot;
    else
        s_spareHead = snapshot;
    s_spareTail = snapshot;
}

GrViewSnapshot* SparePopHead() {
    GrViewSnapshot* head = s_spareHead;
    if (!head)
        return nullptr;
    s_spareHead = head->m_nextSpare;
    // An emptied list must drop its tail too, or the next SpareAppend would link behind a snapshot
    // already handed out and leave the head null.
    if (!s_spareHead)
        s_spareTail = nullptr;
    head->m_nextSpare = nullptr;
    return head;
}

// Finds the snapshot by walking from the head, since the links run one way. Does nothing when it
// is not on the list, so the destructor can call it for any snapshot.
void SpareUnlink(GrViewSnapshot* snapshot) {
    GrViewSnapshot* previous = nullptr;
    for (GrViewSnapshot* s = s_spareHead; s; previous = s, s = s->m_nextSpare) {
        if (s != snapshot)
            continue;
        (previous ? previous->m_nextSpare : s_spareHead) = s->m_nextSpare;
        if (s_spareTail == s)
            s_spareTail = previous;
        s->m_nextSpare = nullptr;
        return;
    }
}

// Clip point (x', y', w') to world space through the kept inverse and the view.
void ClipToWorld(float out[3], const GrMatrix& inverseProjection, const GrMatrix& view, float x, float y, float w) {
    const GrMatrix& m = inverseProjection;
    float p[3];
    // The fourth column is added unscaled, so the input acts as (x, y, w, 1) and the result is a
    // view-space point that needs no divide.
    for (int r = 0; r < 3; ++r)
        p[r] = m.m[r][0] * x + m.m[r][1] * y + m.m[r][2] * w + m.m[r][3];
    GrMatrixInverseTransformPoint(view, out, p[0], p[1], p[2]);
}

void Sub(float out[3], const float a[3], const float b[3]) {
    for (int i = 0; i < 3; ++i)
        out[i] = a[i] - b[i];
}

float Dot(const float a[3], const float b[3]) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// n = normalise(u x v) with the approximate root; d = -n . through.
void PlaneFromCross(float out[4], const float u[3], const float v[3], const float through[3]) {
    float n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
    float k = Dot(n, n);
    MathFastRecipSqrt(&k);
    for (int i = 0; i < 3; ++i)
        out[i] = n[i] * k;
    // d is taken from the normal as scaled, so an error in the approximate root changes the
    // normal's length slightly but still leaves `through` on the plane.
    out[3] = -Dot(out, through);
}

// Plane of the triple (Pi, Pj, Pk): normal (Pk - Pj) x (Pi - Pj), through Pi.
void PlaneOf(float out[4], const float pi[3], const float pj[3], const float pk[3]) {
    float u[3], v[3];
    Sub(u, pk, pj);
    Sub(v, pi, pj);
    PlaneFromCross(out, u, v, pi);
}

// Fills everything but the occluders, which GrViewRelease has already emptied on a reused
// snapshot. The matrices are copied, so later transform changes do not reach models holding this
// snapshot.
void Build(GrViewSnapshot* s) {
    ASSERTMSG(s->m_id == DDI_INVALID_ID, "m_id == DDI_INVALID_ID");
    ASSERTMSG(s->m_type == DDI_IDS, "m_type == DDI_IDS");
    if (s->m_id == DDI_INVALID_ID && s->m_type == DDI_IDS)
        GrIdAssign(s, DDI_KIND_VIEW);
    const GrMatrix& inverse = *GrTransformGetInverseTop();
    s->m_view = *GrTransformGetTop(GR_TRANSFORM_VIEW);
    s->m_projection = *GrTransformGetTop(GR_TRANSFORM_PROJECTION);

    // Corner 0 is the apex at w 0; corners 1 to 4 go round the far rectangle at w 1.
    static const float clip[5][3] = {{0, 0, 0}, {-1, -1, 1}, {1, -1, 1}, {1, 1, 1}, {-1, 1, 1}};
    for (int i = 0; i < 5; ++i)
        ClipToWorld(s->m_corners[i], inverse, s->m_view, clip[i][0], clip[i][1], clip[i][2]);
    const float(*c)[3] = s->m_corners;
    if (!(s->m_projection.flags & GR_MATRIX_ORTHOGRAPHIC)) {
        // Planes 0 to 3 are the sides x = -1, y = -1, x = 1 and y = 1; plane 4 is the far one. If
        // clip axes mapped straight to world axes, plane 0 would have a normal of about (-0.71, 0,
        // -0.71) and d 0, so the inside point (0, 0, 0.5) gives a negative distance: normals point
        // outwards.
        PlaneOf(s->m_planes[0], c[1], c[4], c[0]);
        PlaneOf(s->m_planes[1], c[2], c[1], c[0]);
        PlaneOf(s->m_planes[2], c[3], c[2], c[0]);
        PlaneOf(s->m_planes[3], c[4], c[3], c[0]);
        PlaneOf(s->m_planes[4], c[1], c[2], c[3]);
    } else {
        // An orthographic view has no apex: corner 0 is only the centre of the near rectangle, and
        // sides drawn through it would slant. Each side takes its third point from the near
        // rectangle instead.
        static const float nearClip[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
        float n[4][3];
        for (int i = 0; i < 4; ++i)
            ClipToWorld(n[i], inverse, s->m_view, nearClip[i][0], nearClip[i][1], 0);
        PlaneOf(s->m_planes[0], c[1], c[4], n[3]);
        PlaneOf(s->m_planes[1], c[2], c[1], n[0]);
        PlaneOf(s->m_planes[2], c[3], c[2], n[1]);
        PlaneOf(s->m_planes[3], c[4], c[3], n[2]);
        GrPlaneFromPoints(s->m_planes[4], c[3], c[4], c[1]);
    }
    float nearCentre[3];
    ClipToWorld(nearCentre, inverse, s->m_view, 0, 0, NEAR_W);
    float mean[3];
    for (int i = 0; i < 3; ++i)
        mean[i] = (c[1][i] + c[2][i] + c[3][i] + c[4][i]) * 0.25f;
    float d[3];
    Sub(d, mean, nearCentre);
    // Depth runs from the centre of the view at NEAR_W to the centre of the far rectangle.
    s->m_depth = sqrtf(Dot(d, d));
}

} // namespace

GrViewSnapshot::~GrViewSnapshot() {
    SpareUnlink(this);
}

// Builds on first use after a change. The result carries no reference for the caller, so whoever
// keeps it past the next GrViewInvalidate must add one and give it back through GrViewRelease.
GrViewSnapshot* GrViewGetCurrent() {
    if (s_current)
        return s_current;
    ASSERTMSG(GrDeviceIsCreated(), "IGrDeviceGetCount()");
    GrViewSnapshot* snapshot = SparePopHead();
    if (!snapshot) {
        snapshot = new GrViewSnapshot;
        HandleObjectAddRef(snapshot);
    }
    s_current = snapshot;
    ASSERTMSG(snapshot->m_refCount.load() == 1, "m_current->GetRefCount() == 1");
    Build(snapshot);
    return snapshot;
}

// A count of 1 means the caller holds the last reference. That reference is not dropped but passes
// to the spare list, which is why GrViewGetCurrent finds a count of 1 on a reused snapshot.
void GrViewRelease(GrViewSnapshot* snapshot) {
    if (snapshot->m_refCount.load() != 1) {
        HandleObjectRelease(snapshot);
        return;
    }
    ASSERTMSG(snapshot->m_id != DDI_INVALID_ID, "m_id != DDI_INVALID_ID");
    ASSERTMSG(snapshot->m_type < DDI_IDS, "m_type < DDI_IDS");
    GrIdRelease(snapshot);
    // Without this the next view built in this snapshot would inherit the old view's occluders.
    ArrayResize(&snapshot->m_occluders, 0, 0);
    SpareAppend(snapshot);
}

void GrViewInvalidate() {
    if (!s_current)
        return;
    GrViewSnapshot* current = s_current;
    s_current = nullptr;
    GrViewRelease(current);
}

// Takes 12 floats (four corners) per quad and stores 20 (five planes): the quad's own, then one
// through the eye and each edge. They replace the current snapshot's occluders and do not carry
// over to the next snapshot, so they must be set again after a view change.
void GrViewSetOccluders(unsigned count, const float* quads) {
    GrViewSnapshot* s = GrViewGetCurrent();
    ArrayResize(&s->m_occluders, 20 * count, 20 * count);
    float eye[3];
    GrMatrixInverseTransformPoint(s->m_view, eye, 0, 0, 0);
    for (unsigned q = 0; q < count; ++q) {
        const float(*quad)[3] = (const float(*)[3])(quads + 12 * q);
        float(*planes)[4] = (float(*)[4])(s->m_occluders.Data() + 20 * q);
        PlaneOf(planes[0], quad[0], quad[1], quad[2]);
        float toEye[3];
        Sub(toEye, eye, quad[0]);
        // Winding decides the sign of all five planes together. For the quad (0,0,1), (1,0,1),
        // (1,1,1), (0,1,1) and eye (0.5, 0.5, 0), plane 0 starts as (0, 0, 1, -1) and the eye
        // gives -1, so all are negated. A point hidden behind the quad, such as (0.5, 0.5, 2), is
        // then negative on every plane, whichever way the corners run.
        const bool flipped = Dot(planes[0], toEye) < 0;
        for (int i = 1; i <= 4; ++i) {
            const float* a = quad[i - 1];
            // The modulo closes the loop: the fourth edge runs from corner 3 back to corner 0.
            const float* b = quad[i % 4];
            float u[3], v[3];
            Sub(u, b, a);
            Sub(v, eye, a);
            PlaneFromCross(planes[i], u, v, eye);
        }
        if (flipped)
            for (int p = 0; p < 5; ++p)
                for (float& value : planes[p])
                    value = -value;
    }
}

void GrViewGetFrustum(GrViewSnapshot* snapshot, const float (**planes)[4], const float (**corners)[3]) {
    *planes = snapshot->m_planes;
    *corners = snapshot->m_corners;
}

// The pointers lead into the snapshot, so they last only while it is held, and the occluder planes
// only until they are next set. Two quads give 40 floats, hence 10 planes.
void GrViewGetCullData(GrViewSnapshot* snapshot, uint32_t* id, const float (**planes)[4], float* depth,
                       unsigned* occluderPlaneCount, const float** occluderPlanes) {
    *id = snapshot->m_id;
    *planes = snapshot->m_planes;
    *depth = snapshot->m_depth;
    *occluderPlaneCount = snapshot->m_occluders.Count() / 4;
    *occluderPlanes = snapshot->m_occluders.Data();
}

// Looks the view up by id rather than by pointer. When the id does not lead to a view it answers 0
// and leaves the outputs unwritten.
int GrViewGetDeviceMatrices(uint32_t snapshotId, float view[4][4], float projection[4][4], float eye[3]) {
    GrViewSnapshot* s = (GrViewSnapshot*)GrIdDerefId(DDI_KIND_VIEW, snapshotId);
    if (!s || s->m_type != DDI_KIND_VIEW)
        return 0;
    GrMatrixToDeviceAffine(s->m_view, view);
    if (s->m_projection.flags & GR_MATRIX_ORTHOGRAPHIC)
        GrMatrixToDeviceAffine(s->m_projection, projection);
    else
        GrMatrixToDeviceProjection(s->m_projection, projection);
    GrMatrixInverseTransformPoint(s->m_view, eye, 0, 0, 0);
    return 1;
}

void GrViewShutdown() {
    // Comes first so that a current snapshot nobody else holds joins the spare list and is freed
    // by the loop below.
    GrViewInvalidate();
    while (GrViewSnapshot* curr = s_spareHead) {
        ASSERTMSG(curr->m_id == DDI_INVALID_ID, "curr->GetId() == DDI_INVALID_ID");
        ASSERTMSG(curr->m_type == DDI_IDS, "curr->GetType() == DDI_IDS");
        ASSERTMSG(curr->m_refCount.load() == 1, "curr->GetRefCount() == 1");
        // Dropping the last reference runs the destructor, whose SpareUnlink moves s_spareHead on;
        // the loop depends on that to advance.
        HandleObjectRelease(curr);
        ASSERTMSG(curr != s_spareHead, "curr != m_spareList.Head()");
        if (curr == s_spareHead) // a snapshot something still holds: leave it, stop looping
            SparePopHead();
    }
}

GrViewSnapshot* GrViewGetSpareHead() {
    return s_spareHead;
}

unsigned GrViewGetSpareCount() {
    unsigned count = 0;
    for (GrViewSnapshot* s = s_spareHead; s; s = s->m_nextSpare)
        ++count;
    return count;
}
