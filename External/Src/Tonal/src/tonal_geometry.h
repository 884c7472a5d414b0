// tonal_geometry: occluding geometry for 3-D sound.
//
// A geometry object holds polygons in its own space and is placed in the
// world by a position and a rotation. Its polygons sit in a spatial tree
// (tonal_geometry_tree.h); the system keeps its geometry objects in another
// one, by their world boxes. Along a segment (from the listener to a source)
// every polygon the segment passes through multiplies the direct and the
// reverberant transmission by one minus its occlusion; the walk ends early
// once both have fallen below 0.05.
//
// No entry point of the engine makes geometry: the system's tree stays empty
// in the game, and its occlusion query then answers no occlusion. Geometry
// is made through `SystemI::createGeometry`. Changes (polygons, position,
// rotation) are kept pending until `update`, which the system's query also
// runs for every geometry with pending changes, so no query sees a stale
// tree. Everything lives in one allocation per geometry; the system frees
// the geometry objects left when it goes.
#pragma once

#include "External/Src/Tonal/src/tonal_geometry_tree.h"
#include "External/Src/Tonal/src/tonal_linkedlist.h"

#include <stdint.h>

namespace Tonal {

class SystemI;

enum : uint32_t {
    TONAL_POLYGON_DOUBLE_SIDED = 0x1, // occludes segments in both directions
    TONAL_POLYGON_DEGENERATE = 0x2,   // its vertices span no plane: it has no normal
};
constexpr uint32_t TONAL_POLYGON_COUNT = 0xFFFF;          // vertex count, low 16 bits of the count word
constexpr uint32_t TONAL_POLYGON_NOT_INSERTED = 1u << 17; // kept out of the tree

constexpr float TONAL_GEOMETRY_STOP = 0.05f; // both transmissions below this: fully occluded

struct Polygon : GeometryNode {
    Polygon* m_nextDirty; // null when clean; the last dirty polygon points to itself
    GeometryNode m_spare; // the internal node this polygon gives its tree
    float m_normal[3];
    float m_distance;
    float m_directOcclusion; // 0 ... 1
    float m_reverbOcclusion; // 0 ... 1
    uint32_t m_sides;        // TONAL_POLYGON_DOUBLE_SIDED, TONAL_POLYGON_DEGENERATE
    uint32_t m_countFlags;   // vertex count and TONAL_POLYGON_NOT_INSERTED
    float* m_vertices;       // x, y, z per vertex

    int vertexCount() const { return (int)(m_countFlags & TONAL_POLYGON_COUNT); }
    // The plane (normal by the fan's summed cross products) and the box
    // (the vertices' box widened by 1% of its largest extent on each side).
    void computePlaneAndBox();
};

class GeometryI : public GeometryNode {
public:
    // Rotation matrices are row-major: world = rotation x local + position.
    int addPolygon(float directOcclusion, float reverbOcclusion, bool doubleSided, int vertexCount,
                   const float* vertices, int* index);
    int setPolygonAttributes(int index, float directOcclusion, float reverbOcclusion, bool doubleSided);
    int setPolygonVertex(int index, int vertex, const float position[3]);
    // Keeps a polygon out of the tree (it then never occludes) or lets it in.
    int setPolygonInserted(int index, bool inserted);
    int setPosition(const float position[3]);
    // 37 for a matrix without an inverse.
    int setRotation(const float rotation[9]);

    // Takes every dirty polygon off the dirty list into the tree, then
    // recomputes the local and world boxes and places the geometry in the
    // system's tree.
    int update();
    // Multiplies *direct and *reverb down for each polygon the segment
    // passes through (points in world space); false when they both fell
    // below TONAL_GEOMETRY_STOP, which stops the walk. *hit tells whether
    // any polygon was hit.
    bool testSegment(const float p0[3], const float p1[3], float* direct, float* reverb, bool* hit) const;
    // Leaves the system's tree and frees the object.
    int release();

    SystemI* m_system;
    LinkedListNode m_link; // in the system's list of geometry; data = this
    Polygon* m_dirtyHead;  // polygons changed since the last update
    bool m_pending;        // something changed since the last update
    float m_position[3];
    float m_rotation[9];
    float m_inverse[9];
    float m_localBox[6]; // the world box is the header's box
    GeometryTree m_tree; // the polygons
    bool m_inSystemTree;
    GeometryI* m_nextHit; // in the system's list of geometry hit by the last query
    bool m_hit;
    Polygon* m_polygons;
    int m_maxPolygons;
    int m_numPolygons;
    float* m_vertices;
    int m_maxVertices;
    int m_numVertices;

private:
    void markDirty(Polygon* polygon);
};

// The system's share: its tree of geometry objects.
class GeometryManager {
public:
    GeometryManager();

    // Direct and reverb occlusion between two points: both transmissions
    // start at 1 and are multiplied down by every geometry along the
    // segment; the answers are 1 minus each.
    int occlusion(const float listener[3], const float source[3], float* direct, float* reverb);
    // The update's step: clears the changed flag.
    void update() { m_changed = false; }
    // Forgets the geometry hit by the last query.
    void resetHits();

    // Inserts the geometry into the tree or updates it there.
    void place(GeometryI* geometry);
    // Takes a geometry about to be freed out of the tree and the hit list.
    void forget(GeometryI* geometry);

    GeometryTree m_tree;
    LinkedListNode m_geometryHead; // every geometry of the system
    GeometryI* m_hits;
    bool m_changed;
};

// Makes the system's manager on first use; 37 for counts below 1, 42 when
// memory runs out.
int geometryCreate(SystemI* system, int maxPolygons, int maxVertices, GeometryI** geometry);
// Frees every geometry of the system and its manager (the system is going).
void geometryReleaseAll(SystemI* system);

} // namespace Tonal
