// OutlineWriter: seeded walkable outlines and their brute-force containment.
#include "Tests/Fixtures/OutlineWriter.h"

#include "Base/Rtl/Array.h"
#include "Engine/Map/Services/MapServices.h"
#include "Tests/Fixtures/PathChunkWriter.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace {

// Rounds to the nearest quarter, which a double holds exactly: 10.13 becomes 10.25.
double Quarter(double v) {
    return std::round(v * 4.0) / 4.0;
}

// The length of rings is also the map count that OwBuildAll passes on, so each map with walls
// needs an entry, even an empty one.
void EnsureMap(OwSet* set, uint16_t map) {
    if (set->rings.size() <= map)
        set->rings.resize((size_t)map + 1);
}

// Finds a set's representative and points each visited entry at its grandparent on the way, which
// keeps later searches short.
unsigned FindRoot(std::vector<unsigned>& parent, unsigned a) {
    while (parent[a] != a)
        a = parent[a] = parent[parent[a]];
    return a;
}

} // namespace

// A segment that PathSegmentMake turns down is left out without notice.
void OwAddWall(OwSet* set, uint16_t map, double x0, double y0, double x1, double y1, int16_t portal) {
    PathSegment s;
    if (!PathSegmentMake(x0, y0, x1, y1, map, portal, &s))
        return;
    // Inserting after the last wall of the same or a lower map keeps the list sorted by map
    // whatever the order of calls, and keeps the walls of one map in the order they were added.
    auto at = std::upper_bound(set->segments.begin(), set->segments.end(), map,
                               [](uint16_t m, const PathSegment& e) { return m < e.map; });
    set->segments.insert(at, s);
    EnsureMap(set, map);
}

void OwAddRing(OwSet* set, uint16_t map, const OwRing& ring,
               const std::vector<std::pair<unsigned, int16_t>>& portalEdges) {
    // The ring is kept for OwInside and its edges become the walls the builder sees, so both
    // describe the same area.
    EnsureMap(set, map);
    set->rings[map].push_back(ring);
    for (size_t i = 0; i < ring.size(); ++i) {
        const OwPoint& a = ring[i];
        // Edge i runs from corner i to the next one, and the last edge returns to corner 0;
        // portalEdges counts edges this way.
        const OwPoint& b = ring[(i + 1) % ring.size()];
        // -1 marks a plain wall.
        int16_t portal = -1;
        for (const auto& pe : portalEdges)
            if (pe.first == i)
                portal = pe.second;
        OwAddWall(set, map, a[0], a[1], b[0], b[1], portal);
    }
}

OwSet OwPolygonWithHoles(uint32_t seed, unsigned holes) {
    OwSet set;
    PcwRandom random(seed);
    const unsigned corners = 8 + random.Below(10);
    OwRing outer;
    for (unsigned i = 0; i < corners; ++i) {
        // Each corner keeps to the middle 60 % of its own sector, so the angles rise and the
        // outline cannot cross itself. Neighbours are at most 1.6 sectors apart: 72 degrees with
        // eight corners, which leaves an edge about 161.8 from the centre at radius 200.
        const double angle = (i + 0.2 + 0.6 * random.Unit()) * 2.0 * M_PI / corners;
        const double radius = 200.0 + 200.0 * random.Unit();
        outer.push_back({Quarter(radius * std::cos(angle)), Quarter(radius * std::sin(angle))});
    }
    OwAddRing(&set, 0, outer);
    // Holes on a coarse grid well inside the outline (with eight corners or more no edge
    // comes nearer the centre than 160, and the grid's corners lie 156 from it), so they
    // never meet the outline or one another.
    std::vector<unsigned> slots(16);
    std::iota(slots.begin(), slots.end(), 0u);
    for (size_t i = slots.size(); i > 1; --i)
        std::swap(slots[i - 1], slots[random.Below((uint32_t)i)]);
    unsigned made = 0;
    for (unsigned slot : slots) {
        if (made == holes)
            break;
        if (slot == 5) // the seed's slot stays open
            continue;
        // Slot 6 is column 2, row 1, so its corner is at (0, -55).
        const double x0 = -110.0 + 55.0 * (slot % 4), y0 = -110.0 + 55.0 * (slot / 4);
        // At most 35 wide and shifted by at most 5, a hole takes up to 40 of its slot's 55 units,
        // so neighbouring holes keep a gap.
        const double size = 15.0 + Quarter(20.0 * random.Unit());
        const double dx = Quarter(5.0 * random.Unit()), dy = Quarter(5.0 * random.Unit());
        OwAddRing(&set, 0,
                  {{x0 + dx, y0 + dy},
                   {x0 + dx + size, y0 + dy},
                   {x0 + dx + size, y0 + dy + size},
                   {x0 + dx, y0 + dy + size}});
        ++made;
    }
    // The middle of slot 5, the one left without a hole; at most 15 holes can therefore be made.
    set.seeds.push_back({-110.0 + 55.0 + 27.5, -110.0 + 55.0 + 27.5, 0});
    return set;
}

// Opens borders in shuffled order as long as they join two separate groups of cells; the others
// stay as walls. The open borders form a spanning tree, so there is exactly one way between two
// cells.
OwSet OwMaze(unsigned columns, unsigned rows, double cell, uint32_t seed) {
    OwSet set;
    const double w = columns * cell, h = rows * cell;
    set.rings.resize(1);
    // The ring is the outer rectangle alone: inner walls have no area, so OwInside ignores them
    // while OwEdgeDistance, which goes by the segments, sees them.
    set.rings[0].push_back({{0, 0}, {w, 0}, {w, h}, {0, h}});
    // Cell borders: horizontal (between (c, r - 1) and (c, r)) and vertical ones.
    struct Border {
        unsigned a, b;
        double x0, y0, x1, y1;
    };
    // A maze of 3 columns and 2 rows has 7 inner borders; the tree opens 5 of them and 2 remain as
    // walls.
    std::vector<Border> inner;
    for (unsigned r = 0; r < rows; ++r)
        for (unsigned c = 0; c < columns; ++c) {
            if (c + 1 < columns)
                inner.push_back(
                    {r * columns + c, r * columns + c + 1, (c + 1) * cell, r * cell, (c + 1) * cell, (r + 1) * cell});
            if (r + 1 < rows)
                inner.push_back(
                    {r * columns + c, (r + 1) * columns + c, c * cell, (r + 1) * cell, (c + 1) * cell, (r + 1) * cell});
        }
    PcwRandom random(seed);
    for (size_t i = inner.size(); i > 1; --i)
        std::swap(inner[i - 1], inner[random.Below((uint32_t)i)]);
    std::vector<unsigned> parent(columns * rows);
    std::iota(parent.begin(), parent.end(), 0u);
    std::vector<Border> walls;
    for (const Border& b : inner) {
        // Equal roots mean the two cells are already joined, and opening this border would close a
        // loop.
        const unsigned x = FindRoot(parent, b.a), y = FindRoot(parent, b.b);
        if (x != y)
            parent[x] = y;
        else
            walls.push_back(b);
    }
    // The outer walls cell by cell, so collinear walls touch end to end.
    for (unsigned c = 0; c < columns; ++c) {
        OwAddWall(&set, 0, c * cell, 0, (c + 1) * cell, 0);
        OwAddWall(&set, 0, c * cell, h, (c + 1) * cell, h);
    }
    for (unsigned r = 0; r < rows; ++r) {
        OwAddWall(&set, 0, 0, r * cell, 0, (r + 1) * cell);
        OwAddWall(&set, 0, w, r * cell, w, (r + 1) * cell);
    }
    for (const Border& b : walls)
        OwAddWall(&set, 0, b.x0, b.y0, b.x1, b.y1);
    // The middle of the first cell, clear of walls whatever the maze looks like.
    set.seeds.push_back({cell * 0.5, cell * 0.5, 0});
    return set;
}

// The corners at y 40 and 60 cut each bank's inner side into wall, portal and wall, so the portal
// edges match the ends of the deck exactly.
OwSet OwBridge() {
    OwSet set;
    // Map 0: the two banks; the inner edge of each holds a portal at y 40..60.
    OwAddRing(&set, 0, {{0, 0}, {100, 0}, {100, 40}, {100, 60}, {100, 100}, {0, 100}}, {{2, 0}});
    OwAddRing(&set, 0, {{200, 0}, {300, 0}, {300, 100}, {200, 100}, {200, 60}, {200, 40}}, {{4, 1}});
    // The order within a map gives the index the edges name: index 0 is pair 1 and index 1 is pair
    // 2, on both maps.
    set.portals.push_back({0, 1, 1, 0});
    set.portals.push_back({0, 1, 2, 0});
    // Map 1: the deck, its ends the two portals.
    OwAddRing(&set, 1, {{100, 40}, {200, 40}, {200, 60}, {100, 60}}, {{1, 1}, {3, 0}});
    set.portals.push_back({1, 0, 1, 0});
    set.portals.push_back({1, 0, 2, 0});
    set.seeds.push_back({50, 50, 0});
    set.seeds.push_back({250, 50, 0});
    set.seeds.push_back({150, 50, 1});
    return set;
}

bool OwInside(const OwSet& set, unsigned map, double x, double y) {
    if (map >= set.rings.size())
        return false;
    bool inside = false;
    for (const OwRing& ring : set.rings[map])
        for (size_t i = 0, j = ring.size() - 1; i < ring.size(); j = i++) {
            const OwPoint& a = ring[i];
            const OwPoint& b = ring[j];
            // Comparing with > at both ends counts a corner shared by two edges once, and leaves
            // out horizontal edges, which would divide by zero. Each crossing flips the result, so
            // a hole inside the outline comes out as outside.
            if ((a[1] > y) != (b[1] > y) && x < (b[0] - a[0]) * (y - a[1]) / (b[1] - a[1]) + a[0])
                inside = !inside;
        }
    return inside;
}

// Measures to portals as well as walls. A map without segments gives infinity.
double OwEdgeDistance(const OwSet& set, unsigned map, double x, double y) {
    double best = INFINITY;
    for (const PathSegment& s : set.segments) {
        if (s.map != map)
            continue;
        const double len = s.vector.x * s.vector.x + s.vector.y * s.vector.y;
        double t = ((x - s.start.x) * s.vector.x + (y - s.start.y) * s.vector.y) / len;
        // Keeps the nearest point on the wall itself. For a wall from (0, 0) to (10, 0) and the
        // point (13, 4), t is 1.3 and becomes 1, so the distance is 5.
        t = std::clamp(t, 0.0, 1.0);
        const double dx = s.start.x + t * s.vector.x - x, dy = s.start.y + t * s.vector.y - y;
        best = std::min(best, std::sqrt(dx * dx + dy * dy));
    }
    return best;
}

int OwBuildAll(const OwSet& set, std::vector<uint8_t>* content) {
    TArray<uint8_t> out;
    const int ok = PathBuildAllMaps(MAP_STAGE_BLOAT, (unsigned)set.rings.size(), (unsigned)set.segments.size(),
                                    set.segments.data(), (unsigned)set.portals.size(), set.portals.data(),
                                    (unsigned)set.seeds.size(), set.seeds.data(), nullptr, &out);
    // The content is replaced even when the build fails, so the return value has to be checked
    // first.
    content->assign(out.Data(), out.Data() + out.Count());
    return ok;
}

std::vector<uint8_t> OwBloatedChunk(const OwSet& set, const std::vector<uint8_t>& content) {
    // The writer's chunk with no planes, its 4-byte tag 8 content replaced.
    PcwChunk chunk;
    // One entry of 0 for each map.
    chunk.propList.assign(set.rings.size(), 0);
    std::vector<uint8_t> bytes = PcwBloated(chunk);
    // Three 32-bit words, then tag 7 with its size and its 16-bit count of 0, so tag 8 starts at
    // byte 19. This must follow PcwBloated's layout.
    const size_t tag8 = 12 + 5 + 2; // header, tag 7 with no seeds
    const uint32_t size = (uint32_t)content.size();
    std::vector<uint8_t> out(bytes.begin(), bytes.begin() + (ptrdiff_t)tag8);
    out.push_back(8);
    for (int i = 0; i < 4; ++i)
        out.push_back((uint8_t)(size >> (8 * i)));
    out.insert(out.end(), content.begin(), content.end());
    // Steps over the old tag 8: five bytes of tag and size and the 32-bit plane count of 0. The
    // later fields follow unchanged.
    out.insert(out.end(), bytes.begin() + (ptrdiff_t)(tag8 + 5 + 4), bytes.end());
    return out;
}
