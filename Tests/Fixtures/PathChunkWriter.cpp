// PathChunkWriter: see PathChunkWriter.h.
#include "Tests/Fixtures/PathChunkWriter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>

namespace {

// A growing buffer that writes its integers low byte first, whatever the byte order of the
// machine. Nested parts are built in their own Out and then added.
struct Out {
    std::vector<uint8_t> bytes;

    void U8(uint8_t v) { bytes.push_back(v); }
    void U16(uint16_t v) {
        U8((uint8_t)v);
        U8((uint8_t)(v >> 8));
    }
    void U32(uint32_t v) {
        U16((uint16_t)v);
        U16((uint16_t)(v >> 16));
    }
    void F32(float f) {
        uint32_t v;
        // Copies the float's bits as they are; a cast would convert the value instead.
        memcpy(&v, &f, 4);
        U32(v);
    }
    void Append(const std::vector<uint8_t>& more) { bytes.insert(bytes.end(), more.begin(), more.end()); }
    // A bloated field: {u8 tag, u32 size} and the content.
    void Field(uint8_t tag, const Out& content) {
        U8(tag);
        // The size stands before the content, which is why a field's content has to be complete
        // before it is added.
        U32((uint32_t)content.bytes.size());
        Append(content.bytes);
    }
};

// Two floats a point and no count, so the caller must write the count elsewhere: in tag 0 for a
// plane, or in front of the points for a chunk's seeds.
Out Points(const std::vector<PcwPoint>& points) {
    Out o;
    for (const PcwPoint& p : points) {
        o.F32(p[0]);
        o.F32(p[1]);
    }
    return o;
}

Out Words(const std::vector<uint32_t>& words) {
    Out o;
    for (uint32_t w : words)
        o.U32(w);
    return o;
}

} // namespace

// Writes the plane count and then each plane's fields in a fixed order that does not follow the
// tag numbers. Tag 0 comes first because the arrays after it carry no element counts of their own.
std::vector<uint8_t> PcwPathMapsContent(const std::vector<PcwPlane>& planes) {
    Out o;
    o.U32((uint32_t)planes.size());
    for (const PcwPlane& p : planes) {
        // A test can set counts that disagree with the arrays. The arrays are still written at
        // their real length, and so are the field sizes.
        const std::array<uint32_t, 8> counts =
            p.counts ? *p.counts
                     : std::array<uint32_t, 8>{(uint32_t)p.seeds.size(),      (uint32_t)p.vertices.size(),
                                               (uint32_t)p.trapezoids.size(), (uint32_t)p.xNodes.size(),
                                               (uint32_t)p.yNodes.size(),     (uint32_t)p.sinks.size(),
                                               (uint32_t)p.portals.size(),    (uint32_t)p.portalTrapezoids.size()};
        Out c;
        for (uint32_t n : counts)
            c.U32(n);
        o.Field(0, c);
        o.Field(11, Points(p.seeds));
        o.Field(1, Points(p.vertices));
        Out t;
        for (const PcwTrapezoid& z : p.trapezoids) {
            // A negative neighbour means none, and its bits go out unchanged: -1 becomes FF FF FF
            // FF.
            for (int32_t n : z.above)
                t.U32((uint32_t)n);
            for (int32_t n : z.below)
                t.U32((uint32_t)n);
            t.U16(z.portalLeft);
            t.U16(z.portalRight);
            // The two heights come first, then the x values of the top and of the bottom.
            for (float f : {z.topY, z.bottomY, z.topLeftX, z.topRightX, z.bottomLeftX, z.bottomRightX})
                t.F32(f);
        }
        o.Field(2, t);
        Out root;
        // Only the root's kind is stored, 1 for a Y node, so a plane's builder has to make its
        // root the first node of that kind.
        root.U8(p.rootKind);
        o.Field(3, root);
        Out x;
        for (const PcwXNode& n : p.xNodes)
            for (uint32_t w : {n.start, n.end, n.child0, n.child1})
                x.U32(w);
        o.Field(4, x);
        Out y;
        for (const PcwYNode& n : p.yNodes)
            for (uint32_t w : {n.vertex, n.child0, n.child1})
                y.U32(w);
        o.Field(5, y);
        o.Field(6, Words(p.sinks));
        // The trapezoid lists go before the portals, although tag 0 counts the portals first.
        o.Field(10, Words(p.portalTrapezoids));
        Out portals;
        for (const PcwPortal& n : p.portals) {
            // Each portal takes nine bytes: four 16-bit values and the flags, with no padding
            // between portals.
            for (uint16_t w : {n.trapezoidCount, n.first, n.targetPlane, n.pairId})
                portals.U16(w);
            portals.U8(n.flags);
        }
        o.Field(9, portals);
    }
    return o.bytes;
}

// Only the obstacles get a count. The cells go out without one, so their number has to follow from
// width and height.
std::vector<uint8_t> PcwObstaclesContent(const PcwObstacleGrid& grid) {
    Out o;
    o.U16(grid.width);
    o.U16(grid.height);
    o.U16((uint16_t)grid.obstacles.size());
    for (const auto& cell : grid.cells) {
        o.U8(cell.first);
        o.U16(cell.second);
    }
    for (const auto& ob : grid.obstacles)
        for (float f : ob)
            o.F32(f);
    return o.bytes;
}

// Each field carries its size, unlike in PcwStripped. OwBloatedChunk cuts this output at fixed
// offsets, so the header and the fields for tags 7 and 8 must keep their place and form.
std::vector<uint8_t> PcwBloated(const PcwChunk& chunk) {
    Out o;
    o.U32(0xEEFE704C);
    o.U32(12);
    o.U32(chunk.sequence);
    Out seeds;
    // The count has 16 bits, so a list must stay below 65536 entries to be written truly.
    seeds.U16((uint16_t)chunk.seeds.size());
    seeds.Append(Points(chunk.seeds).bytes);
    o.Field(7, seeds);
    Out maps;
    maps.bytes = PcwPathMapsContent(chunk.planes);
    o.Field(8, maps);
    Out props;
    props.U16((uint16_t)chunk.propList.size());
    for (uint16_t p : chunk.propList)
        props.U16(p);
    o.Field(12, props);
    Out obstacles;
    obstacles.bytes = PcwObstaclesContent(chunk.obstacles);
    o.Field(13, obstacles);
    Out check;
    check.U32(chunk.checksum);
    check.U8(chunk.stale);
    o.Field(14, check);
    // The closing tag has a size too, which is 0.
    o.Field(255, Out());
    return o.bytes;
}

// The short form: the same signature, but the 12 takes a single byte and tags are followed
// directly by their content without a size. Without seeds it is 19 bytes long, and each seed adds
// 8.
std::vector<uint8_t> PcwStripped(uint32_t sequence, const std::vector<PcwPoint>& seeds, uint32_t checksum) {
    Out o;
    o.U32(0xEEFE704C);
    o.U8(12);
    o.U32(sequence);
    o.U8(7);
    o.U16((uint16_t)seeds.size());
    o.Append(Points(seeds).bytes);
    o.U8(14);
    o.U32(checksum);
    // Takes the place of the stale byte that PcwBloated writes after its checksum.
    o.U8(0);
    o.U8(255);
    return o.bytes;
}

// ---- shapes ---------------------------------------------------------------------------------------
namespace {

// Equal points are not merged, so each call yields a new index.
uint32_t AddVertex(PcwPlane* plane, float x, float y) {
    plane->vertices.push_back({x, y});
    return (uint32_t)plane->vertices.size() - 1;
}

// Reserves a node now, so a parent precedes its children; the children are set later.
uint32_t NewX(PcwPlane* plane, uint32_t start, uint32_t end) {
    // The line runs from its upper vertex to its lower one in the calls here. child0 is then the
    // side with smaller x and child1 the side with larger x; a child left at PCW_NONE leads to no
    // trapezoid.
    plane->xNodes.push_back({start, end, PCW_NONE, PCW_NONE});
    return (uint32_t)plane->xNodes.size() - 1;
}

// Splits at the height of its vertex, whose x plays no part in the trees built here. child0 is the
// part above and child1 the part below.
uint32_t NewY(PcwPlane* plane, uint32_t vertex) {
    plane->yNodes.push_back({vertex, PCW_NONE, PCW_NONE});
    return (uint32_t)plane->yNodes.size() - 1;
}

// The result is the sink's own index, which need not equal the trapezoid's.
uint32_t AddSink(PcwPlane* plane, uint32_t trapezoid) {
    plane->sinks.push_back(trapezoid);
    return (uint32_t)plane->sinks.size() - 1;
}

} // namespace

// Adds a trapezoid with a small search tree of its own. A point below the top, above the bottom,
// right of the left side and left of the right side reaches the sink; any other ends at PCW_NONE.
// The return value refers to the top node, so a larger tree can hang the box in as a child.
uint32_t PcwAddBoxedTrapezoid(PcwPlane* plane, const PcwTrapezoid& z) {
    plane->trapezoids.push_back(z);
    const uint32_t index = (uint32_t)plane->trapezoids.size() - 1;
    const uint32_t tl = AddVertex(plane, z.topLeftX, z.topY);
    const uint32_t tr = AddVertex(plane, z.topRightX, z.topY);
    const uint32_t bl = AddVertex(plane, z.bottomLeftX, z.bottomY);
    const uint32_t br = AddVertex(plane, z.bottomRightX, z.bottomY);
    const uint32_t top = NewY(plane, tl);
    const uint32_t bottom = NewY(plane, bl);
    const uint32_t left = NewX(plane, tl, bl);
    const uint32_t right = NewX(plane, tr, br);
    const uint32_t sink = AddSink(plane, index);
    // Each node gets one child, the side that faces the inside of the box.
    plane->yNodes[top].child1 = PcwY(bottom);
    plane->yNodes[bottom].child0 = PcwX(left);
    plane->xNodes[left].child1 = PcwX(right);
    plane->xNodes[right].child0 = PcwSink(sink);
    return PcwY(top);
}

PcwPlane PcwSingleTrapezoidPlane(const PcwTrapezoid& trapezoid) {
    PcwPlane plane;
    // The root is a Y node: in an empty plane the box's top becomes Y node 0.
    plane.rootKind = 1;
    PcwAddBoxedTrapezoid(&plane, trapezoid);
    return plane;
}

// y grows upwards, so y1 is the top. Neighbours and portals keep the defaults of PcwTrapezoid.
PcwTrapezoid PcwRect(float x0, float y0, float x1, float y1) {
    PcwTrapezoid z;
    z.topY = y1;
    z.bottomY = y0;
    z.topLeftX = z.bottomLeftX = x0;
    z.topRightX = z.bottomRightX = x1;
    return z;
}

PcwPlane PcwSquarePlane(float x0, float y0, float x1, float y1) {
    return PcwSingleTrapezoidPlane(PcwRect(x0, y0, x1, y1));
}

// Two squares meeting at x = 100, each with one portal to the other plane on the shared side. The
// first portal's pair id is 5, so the two ids agree only when secondPairId is 5 as well; another
// value makes a pair that does not match.
PcwChunk PcwPortalPlanes(uint16_t secondPairId, uint8_t flags) {
    PcwPlane a = PcwSquarePlane(0, 0, 100, 100), b = PcwSquarePlane(100, 0, 200, 100);
    // An index into the plane's own portals, not into those of the other plane.
    a.trapezoids[0].portalRight = 0;
    a.portalTrapezoids = {0};
    // One trapezoid, starting at entry 0 of portalTrapezoids, leading to plane 1.
    a.portals = {{1, 0, 1, 5, flags}};
    b.trapezoids[0].portalLeft = 0;
    b.portalTrapezoids = {0};
    b.portals = {{1, 0, 0, secondPairId, flags}};
    PcwChunk chunk;
    chunk.planes = {a, b};
    return chunk;
}

namespace {

// The x range of one trapezoid within a row. The index serves both as trapezoid and as sink
// number.
struct Brick {
    float x0, x1;
    uint32_t index;
};

// Builds the search tree for rows of bricks: Rows halves the rows by height, Row puts the two end
// walls around one, and RowTree halves its bricks by x. Rows are listed from the bottom up and
// bricks from left to right, without gaps, and rowY has one entry more than rows.
struct MazeBuilder {
    PcwPlane* plane;
    std::vector<std::vector<Brick>> rows;
    std::vector<float> rowY; // the rows' bottoms, then the top of the last row

    // Covers the bricks from lo up to but not including hi, and needs at least one. Five bricks
    // are split into 2 and 3 at the left side of the third, so the depth grows with the logarithm
    // of the row's length.
    uint32_t RowTree(unsigned row, unsigned lo, unsigned hi) {
        const std::vector<Brick>& bricks = rows[row];
        if (hi - lo == 1)
            return PcwSink(bricks[lo].index);
        const unsigned mid = (lo + hi) / 2;
        const float x = bricks[mid].x0;
        const uint32_t node = NewX(plane, AddVertex(plane, x, rowY[row + 1]), AddVertex(plane, x, rowY[row]));
        // The recursion adds nodes and may move the array, so the children are kept in locals and
        // stored through the index afterwards.
        const uint32_t left = RowTree(row, lo, mid);
        const uint32_t right = RowTree(row, mid, hi);
        plane->xNodes[node].child0 = left;
        plane->xNodes[node].child1 = right;
        return PcwX(node);
    }

    // The row's bricks between walls at its two ends.
    uint32_t Row(unsigned row) {
        const float top = rowY[row + 1], bottom = rowY[row];
        const float x0 = rows[row].front().x0, x1 = rows[row].back().x1;
        const uint32_t left = NewX(plane, AddVertex(plane, x0, top), AddVertex(plane, x0, bottom));
        const uint32_t right = NewX(plane, AddVertex(plane, x1, top), AddVertex(plane, x1, bottom));
        // Right of the left wall comes the right wall, and left of that the bricks. The outer
        // sides stay at PCW_NONE.
        plane->xNodes[left].child1 = PcwX(right);
        plane->xNodes[right].child0 = RowTree(row, 0, (unsigned)rows[row].size());
        return PcwX(left);
    }

    // Rows from lo up to but not including hi, at least one. The later rows lie higher, so they
    // become child0.
    uint32_t Rows(unsigned lo, unsigned hi) {
        if (hi - lo == 1)
            return Row(lo);
        const unsigned mid = (lo + hi) / 2;
        const uint32_t node = NewY(plane, AddVertex(plane, 0, rowY[mid]));
        const uint32_t above = Rows(mid, hi);
        const uint32_t below = Rows(lo, mid);
        plane->yNodes[node].child0 = above;
        plane->yNodes[node].child1 = below;
        return PcwY(node);
    }
};

// Looks up the group of a brick, shortening the path as it goes.
unsigned Find(std::vector<unsigned>& parent, unsigned a) {
    while (parent[a] != a)
        a = parent[a] = parent[parent[a]];
    return a;
}

} // namespace

namespace {

// The bricks' trapezoids, the joints between rows opened along a seeded spanning tree
// (and then each further joint with the chance `extra`), the graph and the walls.
PcwMaze MakeBrickRows(MazeBuilder& b, PcwMaze& maze, uint32_t count, uint32_t seed, float extra) {
    // b.plane must point to this same plane, since the nodes are added through b and the
    // trapezoids directly.
    PcwPlane& plane = maze.plane;
    const unsigned rows = (unsigned)b.rows.size();
    // Sized at once because the trapezoids are filled in by brick index, which has to run from 0
    // to count - 1 without gaps.
    plane.trapezoids.resize(count);
    for (unsigned r = 0; r < rows; ++r)
        for (const Brick& k : b.rows[r]) {
            PcwTrapezoid& z = plane.trapezoids[k.index];
            z.topY = b.rowY[r + 1];
            z.bottomY = b.rowY[r];
            z.topLeftX = z.bottomLeftX = k.x0;
            z.topRightX = z.bottomRightX = k.x1;
        }

    // Pairs of bricks in adjacent rows whose x ranges overlap by more than a point. Bricks that
    // meet only at a corner make no joint.
    std::vector<std::pair<uint32_t, uint32_t>> joints; // {below, above}
    for (unsigned r = 0; r + 1 < rows; ++r)
        for (const Brick& lower : b.rows[r])
            for (const Brick& upper : b.rows[r + 1])
                if (std::min(lower.x1, upper.x1) - std::max(lower.x0, upper.x0) > 0)
                    joints.push_back({lower.index, upper.index});
    PcwRandom random(seed);
    // The shuffle decides which joints the tree takes, and so gives each seed its own maze.
    for (size_t i = joints.size(); i > 1; --i)
        std::swap(joints[i - 1], joints[random.Below((uint32_t)i)]);
    std::vector<unsigned> parent(count);
    std::iota(parent.begin(), parent.end(), 0u);
    std::vector<std::pair<uint32_t, uint32_t>> open;
    for (const auto& j : joints) {
        // A joint between two groups must open, or some brick could stay cut off. One within a
        // group only adds a loop, so it is left to chance.
        const unsigned a = Find(parent, j.first), c = Find(parent, j.second);
        if (a != c) {
            parent[a] = c;
            open.push_back(j);
        } else if (extra > 0 && random.Unit() < extra) {
            open.push_back(j);
        }
    }
    // Neighbours in x order, as the rows list them.
    std::sort(open.begin(), open.end());
    for (const auto& j : open) {
        // There are two places on each side, filled from left to right thanks to the sort. A third
        // neighbour would overwrite the second, so callers must lay bricks that touch at most two
        // above and two below.
        PcwTrapezoid& lower = plane.trapezoids[j.first];
        PcwTrapezoid& upper = plane.trapezoids[j.second];
        (lower.above[0] < 0 ? lower.above[0] : lower.above[1]) = (int32_t)j.second;
        (upper.below[0] < 0 ? upper.below[0] : upper.below[1]) = (int32_t)j.first;
    }

    // The graph: Y nodes over the rows between the top and bottom walls, then X nodes.
    const float width = b.rows[0].back().x1;
    // These two come before the rows' nodes so that the top is Y node 0, the root that rootKind 1
    // calls for.
    const uint32_t top = NewY(&plane, AddVertex(&plane, 0, b.rowY[rows]));
    const uint32_t bottom = NewY(&plane, AddVertex(&plane, 0, b.rowY[0]));
    plane.yNodes[top].child1 = PcwY(bottom);
    plane.yNodes[bottom].child0 = b.Rows(0, rows);
    // RowTree has already used brick indices as sink numbers. Adding the sinks in trapezoid order
    // makes sink i lead to trapezoid i.
    for (uint32_t i = 0; i < count; ++i)
        AddSink(&plane, i);

    for (unsigned r = 0; r <= rows; ++r)
        maze.walls.push_back({0, b.rowY[r], width, b.rowY[r]});
    for (unsigned r = 0; r < rows; ++r) {
        for (const Brick& k : b.rows[r])
            maze.walls.push_back({k.x0, b.rowY[r], k.x0, b.rowY[r + 1]});
        maze.walls.push_back({width, b.rowY[r], width, b.rowY[r + 1]});
    }
    return maze;
}

} // namespace

// Lays bricks in a running bond: even rows have whole bricks, odd rows begin and end with a half
// one. With 3 columns of width 10 the borders are 0, 10, 20, 30 and then 0, 5, 15, 25, 30, so a
// brick never touches more than two in a neighbouring row.
PcwMaze PcwMakeMaze(unsigned columns, unsigned rows, float w, float h, uint32_t seed) {
    PcwMaze maze;
    maze.plane.rootKind = 1;
    MazeBuilder b{&maze.plane, {}, {}};
    const float width = columns * w;
    uint32_t count = 0;
    for (unsigned r = 0; r < rows; ++r) {
        std::vector<Brick> row;
        if (r % 2 == 0) {
            for (unsigned c = 0; c < columns; ++c)
                row.push_back({c * w, (c + 1) * w, count++});
        } else {
            row.push_back({0, w / 2, count++});
            for (unsigned c = 0; c + 1 < columns; ++c)
                row.push_back({w / 2 + c * w, w / 2 + (c + 1) * w, count++});
            row.push_back({width - w / 2, width, count++});
        }
        b.rows.push_back(row);
    }
    for (unsigned r = 0; r <= rows; ++r)
        b.rowY.push_back(r * h);
    // With no extra joints the open ones form a plain spanning tree, with a single way between two
    // bricks.
    return MakeBrickRows(b, maze, count, seed, 0);
}

// The count is a target, not a promise, because rows differ in length; the bricks really made are
// counted in `made`. A count of 200 gives 10 rows and starts with 20 columns.
PcwMaze PcwMakeRooms(unsigned count, float size, uint32_t seed) {
    PcwMaze maze;
    maze.plane.rootKind = 1;
    MazeBuilder b{&maze.plane, {}, {}};
    // A changed seed, so the layout does not draw the same numbers as the shuffle in
    // MakeBrickRows.
    PcwRandom random(seed ^ 0x5EED5u);
    const unsigned rows = std::max(2u, (unsigned)std::lround(std::sqrt(count / 2.0)));
    const unsigned columns = std::max(1u, (count + rows / 2) / rows);
    // Row heights between 0.5 and 1.5 of the mean, scaled to fill the square.
    std::vector<float> heights(rows);
    float sum = 0;
    for (float& v : heights)
        sum += v = 0.5f + random.Unit();
    b.rowY.push_back(0);
    // The last height is set to size itself, so rounding in the running sum cannot leave a gap at
    // the top.
    for (unsigned r = 0; r < rows; ++r)
        b.rowY.push_back(r + 1 == rows ? size : b.rowY.back() + heights[r] / sum * size);
    // The first row's borders at random; each next row has one border inside every brick
    // of the row below (between 20 and 80 % of its width), so bricks interleave and each
    // touches at most two bricks above and two below.
    std::vector<float> borders = {0};
    // Border c stays within half a mean width of its even position, so the borders remain in
    // order.
    for (unsigned c = 1; c < columns; ++c)
        borders.push_back(size * (c + random.Unit() - 0.5f) / columns);
    borders.push_back(size);
    uint32_t made = 0;
    for (unsigned r = 0; r < rows; ++r) {
        std::vector<Brick> row;
        for (size_t i = 0; i + 1 < borders.size(); ++i)
            row.push_back({borders[i], borders[i + 1], made++});
        b.rows.push_back(row);
        std::vector<float> next = {0};
        // Rows alternate between n and n + 1 bricks: after a longer row the first and last
        // bricks get no border above them.
        const bool shorter = r % 2 && borders.size() > 3;
        // The next row has a border for each brick below, or for each but the two outer ones. From
        // 3 bricks come 3 inner borders and 4 bricks; from those 4 come 2 inner borders and 3
        // bricks again.
        for (size_t i = shorter ? 1 : 0; i + (shorter ? 2 : 1) < borders.size(); ++i)
            next.push_back(borders[i] + (borders[i + 1] - borders[i]) * (0.2f + 0.6f * random.Unit()));
        next.push_back(size);
        borders.swap(next);
    }
    // About half of the joints the tree does not need are opened too, so there are several ways
    // round.
    return MakeBrickRows(b, maze, made, seed, 0.5f);
}

namespace {

// Places separate rectangles by cutting the square into one cell for each, and builds the search
// tree from the same cuts. Nodes and walls go straight into `out`.
struct RectangleBuilder {
    PcwMaze* out;
    PcwRandom random;

    // Splits the area into n cells and returns the reference to its subtree; n must be at least 1.
    uint32_t Split(float x0, float y0, float x1, float y1, unsigned n) {
        PcwPlane* plane = &out->plane;
        if (n == 1) {
            const float w = x1 - x0, h = y1 - y0;
            PcwTrapezoid z;
            // Each side is drawn in by 5 to 25 % of the cell, so at least half of the width and
            // height remains and rectangles in neighbouring cells do not touch.
            z.topLeftX = z.bottomLeftX = x0 + w * (0.05f + 0.2f * random.Unit());
            z.topRightX = z.bottomRightX = x1 - w * (0.05f + 0.2f * random.Unit());
            z.bottomY = y0 + h * (0.05f + 0.2f * random.Unit());
            z.topY = y1 - h * (0.05f + 0.2f * random.Unit());
            out->walls.push_back({z.topLeftX, z.topY, z.topRightX, z.topY});
            out->walls.push_back({z.bottomLeftX, z.bottomY, z.bottomRightX, z.bottomY});
            out->walls.push_back({z.topLeftX, z.bottomY, z.topLeftX, z.topY});
            out->walls.push_back({z.topRightX, z.bottomY, z.topRightX, z.topY});
            return PcwAddBoxedTrapezoid(plane, z);
        }
        const unsigned first = n / 2;
        // The cut follows the share of rectangles, varied by up to a tenth: for n = 5 the first
        // part gets 2 of them and between 0.36 and 0.44 of the length.
        const float share = (float)first / n * (0.9f + 0.2f * random.Unit());
        // Cutting the longer side keeps cells from growing thin; a square is cut on x.
        if (x1 - x0 >= y1 - y0) {
            const float cut = x0 + (x1 - x0) * share;
            const uint32_t node = NewX(plane, AddVertex(plane, cut, y1), AddVertex(plane, cut, y0));
            const uint32_t left = Split(x0, y0, cut, y1, first);
            const uint32_t right = Split(cut, y0, x1, y1, n - first);
            plane->xNodes[node].child0 = left;
            plane->xNodes[node].child1 = right;
            return PcwX(node);
        }
        const float cut = y0 + (y1 - y0) * share;
        const uint32_t node = NewY(plane, AddVertex(plane, x0, cut));
        // The upper part takes the remaining n - first rectangles, since share was measured from
        // y0.
        const uint32_t above = Split(x0, cut, x1, y1, n - first);
        const uint32_t below = Split(x0, y0, x1, cut, first);
        plane->yNodes[node].child0 = above;
        plane->yNodes[node].child1 = below;
        return PcwY(node);
    }
};

} // namespace

PcwMaze PcwMakeRectangles(unsigned count, float size, uint32_t seed) {
    PcwMaze map;
    RectangleBuilder b{&map, PcwRandom(seed)};
    const uint32_t root = b.Split(0, 0, size, size, count);
    // The reference tells the root's kind. A square with more than one rectangle is cut on x
    // first, which gives an X node and 0; a single rectangle gives the top Y node of its box and
    // 1.
    map.plane.rootKind = root >= 0x40000000 ? 1 : 0;
    return map;
}
