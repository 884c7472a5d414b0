// GmMapFrontier: the border between the two factions of world 2, drawn as soft ribbons,
// one model per faction, each ribbon on its own faction's side of the border.
//
// Every location with an owner is a control point; each faction gets an influence field
// from the points around it, and the border is the zero line of own minus other
// influence, found on a coarse raster by marching squares, linked into chains and
// turned into textured strips. Models are rebuilt lazily: any change of the inputs
// marks every faction dirty, and a clean faction hands back its cached model.
//
// Guarantees: the result is the same on every run (chain members are numbered as they
// are made, and chains are ordered and closed chains represented by those numbers,
// never by addresses). Ownership comes from the server: whatever the owners, positions
// and fall-off, every intercept ends in exactly one chain, a closed chain has no head,
// nothing is read outside the raster's cell buffer, and a cell whose crossings do not
// pair up (a corner exactly on the zero line) ends its chain there instead of failing.
#include "Game/Ui/Game/Map/GmMapLocal.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Random.h"
#include "Engine/Gr/Img/Img.h"
#include "Game/Const/Const.h"
#include "Game/Const/ConstMission.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

// Indexed by faction number, so the order of the entries decides which faction gets which ribbon.
constexpr uint32_t RIBBON_TEXTURES[GM_MAP_FRONTIER_FACTIONS] = {265588, 265590};
constexpr float RIBBON_WIDTH = 32;
// BuildRibbon keeps the running texture coordinate near this range. It is a whole number, so
// taking it off shifts a repeating texture by whole repeats and the pattern stays in phase.
constexpr float U_WRAP = 1000;
constexpr unsigned RIBBON_VERTICES_PER_CHAIN = 100;
// With at most 65536 vertices the highest index is 65535, the largest value a uint16_t holds.
constexpr unsigned MAX_RIBBON_VERTICES = 0x10000; // 16-bit indices
constexpr float CHANGE_TOLERANCE = 0.01f;
constexpr float POSITION_TOLERANCE = 0.001f;
constexpr float BIAS_TOLERANCE = 0.0001f;
constexpr uint32_t FALLBACK_LAYER_FLAGS = 0x142;
constexpr uint32_t RIBBON_MATERIAL_FLAGS = 0x10003E0;

// A NaN on either side makes the comparison false, so the setters below treat it as a change and
// not as an equal value.
bool Near(float a, float b, float tolerance) {
    return std::fabs(a - b) <= tolerance;
}

// The two-stage ribbon material: the texture blended by its alpha and the vertex alpha.
HGrMaterial TwoStageMaterial(HGrTexture texture) {
    const uint32_t bufferOp = 7, stageCount = 2;
    const uint32_t argBits[2] = {0x23, 8};
    const HGrTexture textures[2] = {texture, nullptr};
    const uint32_t colourOps[2] = {0, 0x10}, alphaOps[2] = {0x0D, 0x0D};
    const uint32_t texFlags[2] = {0x100, 0};
    const int32_t texArray[2] = {0, -1};
    return GrMaterialCreatePasses(1, &bufferOp, &stageCount, 2, argBits, textures, colourOps, alphaOps, texFlags,
                                  texArray, nullptr, RIBBON_MATERIAL_FLAGS, 0);
}

HGrMaterial SingleStageMaterial(HGrTexture texture) {
    const uint32_t op = 7, layerFlags = FALLBACK_LAYER_FLAGS;
    return GrMaterialCreate(1, &texture, &op, &layerFlags, nullptr, nullptr, 0, 0);
}

HGrMaterial RibbonMaterial(uint32_t faction) {
    char16_t path[16];
    FileIdToPath(path, RIBBON_TEXTURES[faction]);
    HGrTexture texture = GrTextureCreateFromFile(path, 0);
    // A null result is allowed here: GetFactionModel puts a random colour material in its place
    // when it first builds the faction.
    if (!texture)
        return nullptr;
    HGrMaterial material = TwoStageMaterial(texture);
    // A device that cannot draw both stages gets the blend in one.
    if (!material || (GrDeviceIsCreated() && !GrDeviceValidateMaterial(nullptr, material))) {
        HandleCloseSafe(material);
        material = SingleStageMaterial(texture);
    }
    // The texture handle opened here is closed whichever material was made; the caller receives
    // just the material and has to close it.
    HandleClose(texture);
    return material;
}

// A flat material of a random colour, half transparent, for a faction without one.
HGrMaterial RandomColourMaterial() {
    const ImgDims dims = {4, 4}; // the smallest texture a device takes
    // The top byte 0x80 is an alpha of 128 out of 255; the random part fills the 24 colour bits
    // below it.
    const uint32_t colour = 0x80000000 | (RandomGet() & 0xFFFFFF);
    uint32_t texels[16];
    for (uint32_t& texel : texels)
        texel = colour;
    return GmMapImageMaterial(GR_FORMAT_ARGB8888, dims, texels, sizeof(texels), 7, FALLBACK_LAYER_FLAGS, 0, 0);
}

// One raster column's last sample and the hooks its cell handed on.
struct Cell {
    // The open chain end on this cell's right edge, which the next column takes in as its left
    // end.
    GmMapFrontierNode* rightHook;
    // The open chain end on this cell's top edge, which the same column takes in as its bottom end
    // one row later.
    GmMapFrontierNode* topHook;
    GmMapFrontierSample sample;
};

// Reverses an open chain given by its head; the old head becomes the tail.
void Reverse(GmMapFrontierNode* head) {
    // Needs an open chain: the loop stops at a null link, and a closed chain has none. The next
    // node is saved first because the swap overwrites the link being followed.
    for (GmMapFrontierNode* node = head; node;) {
        GmMapFrontierNode* next = node->next;
        std::swap(node->prev, node->next);
        node = next;
    }
}

// Sets just the two links that face each other, so both must be free beforehand; an old neighbour
// would otherwise keep pointing at a node that no longer points back.
void Append(GmMapFrontierNode* tail, GmMapFrontierNode* node) {
    tail->next = node;
    node->prev = tail;
}

// Joins the two incoming ends of one cell. Linking a tail to a head of the same chain
// closes it into a loop; two heads or two tails always belong to different chains.
void Join(GmMapFrontierNode* bottom, GmMapFrontierNode* left) {
    if (bottom->IsTail() && left->IsHead()) {
        // Chain B1, B2 and chain L1, L2 with B2 and L1 meeting here become B1, B2, L1, L2; neither
        // chain has to be turned round.
        Append(bottom, left);
    } else if (left->IsTail() && bottom->IsHead()) {
        Append(left, bottom);
    } else if (bottom->IsHead()) {
        // Two heads: the bottom chain, reversed, leads into the left one.
        Reverse(bottom);
        // After the reversal the bottom node is a tail. B1, B2 and L1, L2 meeting at B1 and L1
        // become B2, B1, L1, L2.
        Append(bottom, left);
    } else {
        // Two tails: the left chain continues into the bottom chain reversed.
        GmMapFrontierNode* head = bottom;
        // Reverse has to start at the head. The walk ends because bottom is a tail here, so its
        // chain is open.
        while (head->prev)
            head = head->prev;
        Reverse(head);
        // B1, B2 and L1, L2 meeting at B2 and L2 become L1, L2, B2, B1.
        Append(left, bottom);
    }
}

} // namespace

// ---- chains ----------------------------------------------------------------------------------
void GmMapFrontierLinkCell(GmMapFrontierNode* right, GmMapFrontierNode* top, GmMapFrontierNode* bottom,
                           GmMapFrontierNode* left, GmMapFrontierNode** outRight, GmMapFrontierNode** outTop,
                           TArray<GmMapFrontierNode*>* hooks) {
    *outRight = *outTop = nullptr;
    // A new intercept must come in unlinked, since Append would overwrite its links and leave its
    // old neighbours pointing at it.
    ASSERTMSG(!right || !right->IsLinked(), "!rightIntercept || !rightIntercept->IsLinked()");
    ASSERTMSG(!top || !top->IsLinked(), "!topIntercept || !topIntercept->IsLinked()");
    if (!right && !top && !bottom && !left)
        return;
    // With crossings on all four edges this pairs bottom with left, and the code at the end pairs
    // top with right, so that ambiguous case is always settled the same way.
    if (bottom && left) {
        Join(bottom, left);
    } else if (bottom || left) {
        GmMapFrontierNode* end = bottom ? bottom : left;
        // Right is preferred when both new intercepts exist. The top one is then left over and
        // starts its own chain below.
        GmMapFrontierNode* target = right ? right : top;
        if (!target)
            return; // a corner on the zero line: the chain ends in this cell
        // A chain can grow at either end. Growing at the head puts a new node in front of the one
        // stored in hooks, which is why GmMapFrontierFinishChains later walks back to the real
        // head.
        if (end->IsTail())
            Append(end, target);
        else
            Append(target, end);
        (target == right ? *outRight : *outTop) = target;
        // The intercept just linked is cleared so that the code below does not start a second
        // chain with it.
        if (target == right)
            right = nullptr;
        else
            top = nullptr;
    }
    // New intercepts start a chain of their own: top, then right.
    *outRight = right ? right : *outRight;
    *outTop = top ? top : *outTop;
    // Top becomes the head and right the tail, and both stay open for the neighbouring cells
    // through the two outputs.
    if (right && top)
        Append(top, right);
    // One hook is stored for each chain started. Chains joined later leave several hooks on one
    // chain; those duplicates are removed in GmMapFrontierFinishChains.
    if (top || right)
        ArrayAdd(hooks, top ? top : right);
}

// Replaces every hook by its chain's representative, the head of an open chain or the lowest
// numbered node of a closed one, then sorts and drops repeats so that each chain is listed once.
// Run it after the last cell is linked, because a later join could change the heads.
void GmMapFrontierFinishChains(TArray<GmMapFrontierNode*>* hooks) {
    ASSERTMSG(hooks, "chainHooks");
    if (!hooks)
        return;
    for (GmMapFrontierNode*& hook : *hooks) {
        ASSERTMSG(hook, "chainHook");
        if (!hook)
            continue;
        GmMapFrontierNode* node = hook;
        bool closed = false;
        while (node->prev) {
            node = node->prev;
            // Coming back to the starting node is what marks a loop; without this test the walk
            // along prev would never end.
            if (node == hook) {
                closed = true;
                break;
            }
        }
        if (closed) {
            // Hooks at different places on one loop must arrive at the same node, or the loop
            // would be listed and drawn more than once. The lowest sequence number gives them a
            // common choice.
            GmMapFrontierNode* fixed = hook;
            for (GmMapFrontierNode* n = hook->next; n != hook; n = n->next)
                fixed = n->sequence < fixed->sequence ? n : fixed;
            node = fixed;
        }
        hook = node;
    }
    GmMapFrontierNode** begin = hooks->begin();
    // Null slots have to go before the sort, whose comparison reads through both pointers.
    GmMapFrontierNode** end = std::remove(begin, hooks->end(), nullptr);
    std::sort(begin, end, [](const GmMapFrontierNode* a, const GmMapFrontierNode* b) {
        return a->sequence < b->sequence;
    });
    // Sequence numbers differ between nodes, so equal pointers are neighbours after the sort.
    // Representatives numbered 5, 2, 5 sort to 2, 5, 5 and end as 2, 5.
    end = std::unique(begin, end);
    ArraySetCount(hooks, (unsigned)(end - begin));
}

// Checks the finished chains against the node list and returns a description of the first fault
// found, or null if there is none. It changes nothing in the state.
const char* GmMapFrontierChainFault(const CGmMapFrontierState& state) {
    std::vector<const GmMapFrontierNode*> seen;
    seen.reserve(state.m_nodes.Count());
    const GmMapFrontierNode* previousHead = nullptr;
    for (const GmMapFrontierNode* head : state.m_heads) {
        if (!head)
            return "empty chain slot";
        // Strictly rising numbers also rule out the same head being listed twice.
        if (previousHead && head->sequence <= previousHead->sequence)
            return "heads out of order";
        previousHead = head;
        const bool closed = head->prev != nullptr;
        const GmMapFrontierNode* node = head;
        do {
            // Bounds the walk. Links that run into a loop which misses the head would otherwise
            // keep it going forever.
            if (seen.size() >= state.m_nodes.Count())
                return "more chain members than nodes";
            seen.push_back(node);
            if (node->next && node->next->prev != node)
                return "links disagree";
            if (closed && node->sequence < head->sequence)
                return "closed chain not entered at its first member";
            if (!closed && node != head && !node->prev)
                return "second head in a chain";
            node = node->next;
        } while (node && node != head);
    }
    std::sort(seen.begin(), seen.end(),
              [](const GmMapFrontierNode* a, const GmMapFrontierNode* b) { return a->sequence < b->sequence; });
    // Sorting by sequence has put repeated pointers side by side, so comparing neighbours is
    // enough.
    for (size_t i = 1; i < seen.size(); ++i)
        if (seen[i] == seen[i - 1])
            return "node reached twice";
    // No node was seen twice at this point, so equal counts mean that every node belongs to a
    // listed chain.
    if (seen.size() != state.m_nodes.Count())
        return "nodes outside every chain";
    return nullptr;
}

unsigned GmMapFrontierAlpha(float other, float low, float high) {
    // Written as a negation so that a NaN influence gives 0. The division below is reached only
    // when other lies strictly between low and high, so an empty band, low equal to high, acts as
    // a hard step and never divides by zero.
    if (!(other > low))
        return 0;
    if (other >= high)
        return 255;
    // With a band from 0.17 to 0.18 an influence of 0.175 lies halfway and gives about 127.
    return (unsigned)std::floor((other - low) / (high - low) * 255);
}

// ---- the state -------------------------------------------------------------------------------
CGmMapFrontierState::CGmMapFrontierState() = default;

CGmMapFrontierState::~CGmMapFrontierState() {
    FreeChains();
    // The head is fetched anew on every pass, since the record just handled has been unlinked and
    // deleted.
    while (GmMapFactionRecord* record = m_records.Head()) {
        HandleCloseSafe(record->material);
        HandleCloseSafe(record->model);
        m_records.Remove(record);
        delete record;
    }
    while (GmMapControlPoint* point = m_points.Head()) {
        m_points.Remove(point);
        delete point;
    }
}

// Sets flags only; the old models are kept until GetFactionModel is next asked for them.
void CGmMapFrontierState::MarkDirty() {
    for (GmMapFactionRecord* r = m_records.Head(); r; r = m_records.Next(r))
        r->dirty = true;
}

void CGmMapFrontierState::SetControlPoint(uint32_t mission, uint32_t faction, float x, float y) {
    GmMapControlPoint* point = HashFindDword(&m_points, mission);
    if (!point) {
        point = new GmMapControlPoint{mission, {}, faction, x, y};
        HashLinkInit(&point->hashLink);
        m_points.Add(point, HashKeyDword(mission));
    } else if (point->faction == faction && Near(point->x, x, POSITION_TOLERANCE) &&
               Near(point->y, y, POSITION_TOLERANCE)) {
        // The comparison is with the stored position, which is left as it was, so a slow drift
        // still counts once it adds up to more than the tolerance.
        return;
    }
    point->faction = faction;
    point->x = x;
    point->y = y;
    MarkDirty();
}

void CGmMapFrontierState::RemoveControlPoint(uint32_t mission) {
    GmMapControlPoint* point = HashFindDword(&m_points, mission);
    if (!point)
        return;
    m_points.Remove(point);
    delete point;
    MarkDirty();
}

void CGmMapFrontierState::SetFalloff(float a, float start, float end, float bias) {
    ASSERTMSG(start < end, "falloffStartDistance < falloffEndDistance");
    // Also turns away NaN distances, and keeps end - start above zero for the slope division
    // below.
    if (!(start < end))
        return;
    // The distance a is where the weight 1 / (k * d + 1) falls to one half, provided it lies
    // before start.
    const float k = 1 / a;
    if (Near(k, m_k, CHANGE_TOLERANCE) && Near(start, m_start, CHANGE_TOLERANCE) &&
        Near(end, m_end, CHANGE_TOLERANCE) && Near(bias, m_bias, BIAS_TOLERANCE))
        return;
    m_k = k;
    m_start = start;
    m_end = end;
    m_bias = bias;
    m_endSquared = end * end;
    // Up to start the weight is 1 / (k * d + 1); from there a straight line takes it to zero at
    // end, meeting the curve at start. With a = 20, start = 500 and end = 1000, k is 0.05 and the
    // weight at 500 is 1/26, about 0.0385; at 750 it is half of that. These values are kept so
    // that SampleField need not work them out for every point.
    m_w0 = 1 / (k * start + 1);
    m_slope = m_w0 / (end - start);
    m_slopeEnd = m_slope * end;
    MarkDirty();
}

// The cell size sets the cost of a rebuild: halving it gives about four times as many samples,
// each of which visits every control point.
void CGmMapFrontierState::SetCellSize(float cell) {
    if (Near(cell, m_cell, CHANGE_TOLERANCE))
        return;
    m_cell = cell;
    MarkDirty();
}

void CGmMapFrontierState::SetAlphaBand(float low, float high) {
    if (Near(low, m_alphaLow, CHANGE_TOLERANCE) && Near(high, m_alphaHigh, CHANGE_TOLERANCE))
        return;
    m_alphaLow = low;
    m_alphaHigh = high;
    MarkDirty();
}

GmMapFactionRecord* CGmMapFrontierState::FindOrCreateRecord(uint32_t faction) {
    GmMapFactionRecord* record = HashFindDword(&m_records, faction);
    if (!record) {
        // The record starts dirty, so the first request for its model builds one.
        record = new GmMapFactionRecord{faction, {}, nullptr, 1.0f, nullptr, true};
        HashLinkInit(&record->hashLink);
        m_records.Add(record, HashKeyDword(faction));
    }
    return record;
}

// Sums the weights of the faction's own points and of all others at one position. The resulting
// value is positive where the faction outweighs the rest by more than the bias, and its sign
// changes are what TraceChains looks for.
GmMapFrontierSample CGmMapFrontierState::SampleField(uint32_t faction, float px, float py) const {
    float own = 0, other = 0;
    float ownGrad[2] = {0, 0}, otherGrad[2] = {0, 0};
    for (const GmMapControlPoint* c = m_points.Head(); c; c = m_points.Next(c)) {
        const float dx = c->x - px, dy = c->y - py;
        const float d2 = dx * dx + dy * dy;
        // Comparing squares saves the root for points out of reach. The negated form also skips a
        // point whose distance is NaN, which would otherwise spoil both sums.
        if (!(d2 < m_endSquared))
            continue;
        const float d = std::sqrt(d2);
        float w, s;
        if (d < m_start) {
            w = 1 / (m_k * d + 1);
            // The steepness of the curve 1 / (k * d + 1) is k * w * w; on the straight part it is
            // the constant slope.
            s = m_k * w * w;
        } else {
            w = m_slopeEnd - m_slope * d;
            s = m_slope;
        }
        // Points away from C, scaled by the slope; on C itself there is no direction.
        const float scale = d > 0 ? -(s / d) : 0;
        float* grad = c->faction == faction ? ownGrad : otherGrad;
        (c->faction == faction ? own : other) += w;
        grad[0] += scale * dx;
        grad[1] += scale * dy;
    }
    // Squeezes each sum from zero upwards into the range 0 to 1, so that many points together
    // cannot grow without limit: a sum of 1 gives 0.5 and a sum of 3 gives 0.75.
    const float a = 1 - 1 / (own + 1), b = 1 - 1 / (other + 1);
    GmMapFrontierSample sample;
    sample.value = a - b - m_bias;
    // BuildRibbon scales this vector to a fixed length, so at a node its direction decides where
    // the ribbon lies and its size does not.
    sample.gradX = ownGrad[0] / (own + 1) - otherGrad[0] / (other + 1);
    sample.gradY = ownGrad[1] / (own + 1) - otherGrad[1] / (other + 1);
    sample.other = other;
    return sample;
}

// Gives the box as lowest x, lowest y, highest x, highest y. Columns and rows stay zero when there
// are no points or the size is unusable, and TraceChains then traces nothing.
void CGmMapFrontierState::CalculateRasterBounds(float bounds[4], unsigned* columns, unsigned* rows) const {
    bounds[0] = bounds[1] = bounds[2] = bounds[3] = 0;
    *columns = *rows = 0;
    const GmMapControlPoint* first = m_points.Head();
    if (!first)
        return;
    const float reach = std::isnan(m_end) ? 1000.0f : m_end;
    bool started = false;
    for (const GmMapControlPoint* c = first; c; c = m_points.Next(c)) {
        ASSERTMSG(!std::isnan(c->x), "!isnan(controlPoint->position.x)");
        ASSERTMSG(!std::isnan(c->y), "!isnan(controlPoint->position.y)");
        if (std::isnan(c->x) || std::isnan(c->y))
            continue;
        // The first usable point seeds the box; starting from the zeros set above would stretch it
        // to include the origin.
        if (!started) {
            bounds[0] = bounds[2] = c->x;
            bounds[1] = bounds[3] = c->y;
            started = true;
        }
        bounds[0] = std::min(bounds[0], c->x - reach);
        bounds[1] = std::min(bounds[1], c->y - reach);
        bounds[2] = std::max(bounds[2], c->x + reach);
        bounds[3] = std::max(bounds[3], c->y + reach);
    }
    const float width = bounds[2] - bounds[0], height = bounds[3] - bounds[1];
    if (std::isnan(width) || std::isnan(height)) {
        LogMsgAnsi(LOG_DEBUG, "NaN from CalculateRasterBounds: %g, %g, %g, %g, %g, %g", bounds[0], bounds[2],
                   bounds[1], bounds[3], width, height);
        return;
    }
    // A single point with a reach of 1000 and cells of 25 gives 2000 / 25 = 80 columns and as many
    // rows. The counts stay floats until the range check, because NaN or an oversized value must
    // not be converted to unsigned.
    const float c = std::ceil(width / m_cell), r = std::ceil(height / m_cell);
    // A raster the 16-bit world of the map could not hold is no frontier.
    if (!(c >= 0 && c < 65536 && r >= 0 && r < 65536))
        return;
    *columns = (unsigned)c;
    *rows = (unsigned)r;
}

void CGmMapFrontierState::TraceChains(uint32_t faction) {
    float bounds[4];
    unsigned columns = 0, rows = 0;
    CalculateRasterBounds(bounds, &columns, &rows);
    ArrayReserveMore(&m_heads, std::max(columns, rows));
    // One row of cells is enough, as each cell needs just its left and lower neighbours. Slot 0
    // stands for the left border and is never written; its value of zero and empty hooks mean that
    // no crossing comes from outside.
    std::vector<Cell> cells((size_t)columns + 1, Cell{});
    uint32_t sequence = m_nodes.Count();
    // Makes a node at fraction t of the way from sample a to sample b. The state's node list owns
    // it, and the counter numbers nodes in scan order, which keeps the chain order repeatable.
    auto newNode = [&](float x, float y, const GmMapFrontierSample& a, const GmMapFrontierSample& b, float t) {
        GmMapFrontierNode* node = new GmMapFrontierNode{nullptr,
                                                        nullptr,
                                                        x,
                                                        y,
                                                        a.gradX + (b.gradX - a.gradX) * t,
                                                        a.gradY + (b.gradY - a.gradY) * t,
                                                        a.other + (b.other - a.other) * t,
                                                        sequence++};
        ArrayAdd(&m_nodes, node);
        return node;
    };
    for (unsigned r = 0; r < rows; ++r) {
        const float y = bounds[1] + (float)(r + 1) * m_cell;
        for (unsigned c = 0; c < columns; ++c) {
            const float x = bounds[0] + (float)(c + 1) * m_cell;
            const GmMapFrontierSample cur = SampleField(faction, x, y);
            // Both neighbours must be read before cells[c + 1] is overwritten at the end of the
            // pass. Slot c already holds this row, while slot c + 1 still holds the row before.
            const Cell below = cells[c + 1]; // the previous row's sample in this column
            const Cell left = cells[c];      // this row's sample one column to the left
            GmMapFrontierNode* right = nullptr;
            GmMapFrontierNode* top = nullptr;
            // The current sample is the cell's upper right corner, so this tests its right edge.
            // The test is strict: a sample of exactly zero makes no crossing on its edges, and t
            // never divides by zero.
            if (cur.value * below.sample.value < 0) {
                // With -1 below and 3 here, t is 0.25, so for a cell of 25 the node lies 18.75
                // under the current sample, a quarter of the way up the edge.
                const float t = -below.sample.value / (cur.value - below.sample.value);
                right = newNode(x, y - (1 - t) * m_cell, below.sample, cur, t);
            }
            if (cur.value * left.sample.value < 0) {
                const float t = -left.sample.value / (cur.value - left.sample.value);
                top = newNode(x - (1 - t) * m_cell, y, left.sample, cur, t);
            }
            Cell out = {nullptr, nullptr, cur};
            GmMapFrontierLinkCell(right, top, below.topHook, left.rightHook, &out.rightHook, &out.topHook, &m_heads);
            cells[c + 1] = out;
        }
    }
    GmMapFrontierFinishChains(&m_heads);
}

void CGmMapFrontierState::FreeChains() {
    for (GmMapFrontierNode* node : m_nodes)
        delete node;
    ArraySetCount(&m_nodes, 0);
    // The heads point at nodes deleted above and own nothing themselves, so the list is only
    // emptied.
    ArraySetCount(&m_heads, 0);
}

void CGmMapFrontierState::BuildRibbon(float uScale, TArray<GmMapRibbonVertex>* vertices,
                                      TArray<uint16_t>* indices) const {
    ArrayReserveMore(vertices, m_heads.Count() * RIBBON_VERTICES_PER_CHAIN);
    struct Point {
        float x, y, outerX, outerY, midX, midY;
        unsigned alpha;
    };
    auto pointOf = [&](const GmMapFrontierNode* n) {
        float ox = 0, oy = 0;
        const float length = std::sqrt(n->gradX * n->gradX + n->gradY * n->gradY);
        if (length > 0) {
            // The gradient points away from the faction's own points and towards the others', so
            // the minus sign moves the outer edge onto the faction's own side. With a zero
            // gradient the offset stays zero and both edges coincide.
            ox = n->gradX / length * -RIBBON_WIDTH;
            oy = n->gradY / length * -RIBBON_WIDTH;
        }
        return Point{n->x, n->y, n->x + ox, n->y + oy, n->x + ox / 2, n->y + oy / 2,
                     GmMapFrontierAlpha(n->other, m_alphaLow, m_alphaHigh)};
    };
    auto emit = [&](const Point& p, float u) {
        const uint32_t colour = (uint32_t)p.alpha << 24 | 0xFFFFFF;
        // The outer vertex comes first and the border vertex second; the triangle indices below
        // depend on this order.
        ArrayAdd(vertices, GmMapRibbonVertex{p.outerX, p.outerY, 0, colour, u, 1});
        ArrayAdd(vertices, GmMapRibbonVertex{p.x, p.y, 0, colour, u, 0});
    };
    for (const GmMapFrontierNode* head : m_heads) {
        ASSERTMSG(head, "*chainHeadPtr");
        if (!head)
            continue;
        float u = 0;
        bool restart = true;
        Point p = pointOf(head);
        for (const GmMapFrontierNode* node = head; node->next;) {
            const GmMapFrontierNode* next = node->next;
            if (u > U_WRAP) {
                u -= U_WRAP;
                // A restart emits the current point again with the lowered coordinate. Without it
                // the next quad would run from the old value, say 1003, to one just above 3 and
                // squeeze the texture backwards.
                restart = true;
            } else if (u < -U_WRAP) {
                u += U_WRAP;
                restart = true;
            }
            const Point n = pointOf(next);
            // The vector between the middles of the segment's outer and border edges. Its length
            // is the mean ribbon width: 32 when both ends are offset the same way, less where they
            // turn apart.
            const float edgeX = (p.outerX + n.outerX) / 2 - (p.x + n.x) / 2;
            const float edgeY = (p.outerY + n.outerY) / 2 - (p.y + n.y) / 2;
            const float width = std::sqrt(edgeX * edgeX + edgeY * edgeY);
            const float dx = n.midX - p.midX, dy = n.midY - p.midY;
            // Advancing by length over width keeps the texture's proportions. A segment 25 long
            // and 32 wide with a scale of 0.5 adds about 0.39; a ribbon of no width adds nothing,
            // which avoids the division by zero.
            const float nextU = width > 0 ? u + std::sqrt(dx * dx + dy * dy) / width * uScale : u;
            if (!p.alpha && !n.alpha) {
                // A segment invisible at both ends is left out, so the next visible one cannot
                // share its vertices and has to emit its own starting pair.
                restart = true;
            } else if (vertices->Count() + 4 <= MAX_RIBBON_VERTICES) {
                // The limit check leaves room for four vertices even if two will do. Once it fails
                // it keeps failing, since the count never shrinks, and the rest of the ribbon is
                // left out.
                if (restart)
                    emit(p, u);
                restart = false;
                emit(n, nextU);
                const unsigned c = vertices->Count();
                ASSERTMSG(c >= 4, "vertices.Count() >= 4");
                // The last four vertices are outer and border of p, then outer and border of n.
                // With c = 4 the triangles are 0, 1, 2 and 2, 1, 3, which share the diagonal.
                const uint16_t triangles[6] = {(uint16_t)(c - 4), (uint16_t)(c - 3), (uint16_t)(c - 2),
                                               (uint16_t)(c - 2), (uint16_t)(c - 3), (uint16_t)(c - 1)};
                for (uint16_t index : triangles)
                    ArrayAdd(indices, index);
            }
            u = nextU;
            p = n;
            node = next;
            if (node == head)
                break; // a closed chain ends after the segment back to its head
        }
    }
}

// Returns a duplicate of the cached handle, which the caller has to close, or null when the
// faction has no ribbon to draw.
HGrModel CGmMapFrontierState::GetFactionModel(uint32_t faction) {
    GmMapFactionRecord* record = FindOrCreateRecord(faction);
    if (record->dirty) {
        HandleCloseSafe(record->model);
        // Cleared at once because several paths below build no model, and the closed handle must
        // not be handed out.
        record->model = nullptr;
        if (!record->material)
            record->material = RandomColourMaterial();
        if (m_points.Head()) {
            TraceChains(faction);
            TArray<GmMapRibbonVertex> vertices;
            TArray<uint16_t> indices;
            BuildRibbon(record->uScale, &vertices, &indices);
            // The ribbon arrays hold all that is needed from here on, and the next faction's trace
            // must begin with empty node and head lists.
            FreeChains();
            if (indices.Count() && record->material) {
                HGrGeoset geoset = GrGeosetCreate(vertices.Count(), GM_MAP_RIBBON_FVF, vertices.Data(),
                                                  indices.Count(), indices.Data(), 0);
                if (geoset) {
                    const void* geometry = geoset;
                    record->model = GrModelCreate(1, &geometry, &record->material, nullptr, nullptr);
                    GmMapModelSetIdentity(record->model);
                    HandleClose(geoset);
                }
            }
        }
        // Cleared even if no model came out, so an empty result is cached too and not traced again
        // until an input changes.
        record->dirty = false;
    }
    return record->model ? (HGrModel)HandleDuplicate(record->model) : nullptr;
}

// ---- the owner -------------------------------------------------------------------------------
CGmMapFrontier::CGmMapFrontier(uint32_t world) : m_state(new CGmMapFrontierState()), m_world(world) {
    m_state->SetFalloff(1, 0, 1000, 0);
    m_state->SetCellSize(100);
    if (world == GM_MAP_FRONTIER_WORLD) {
        for (uint32_t faction = 0; faction < GM_MAP_FRONTIER_FACTIONS; ++faction) {
            GmMapFactionRecord* record = m_state->FindOrCreateRecord(faction);
            HGrMaterial material = RibbonMaterial(faction);
            HandleCloseSafe(record->material);
            record->material = material;
            if (record->model && material)
                GrModelSetMaterialAll(record->model, material);
            record->uScale = 0.5f;
        }
    }
    // These values replace the ones set above before any model is built, as models are made only
    // on request.
    m_state->SetFalloff(20, 500, 1000, 0);
    m_state->SetCellSize(25);
    // With the fall-off above, a single foreign point weighs 0.17 at a distance of about 98 and
    // 0.18 at about 91, so around one such point the ribbon fades in between those distances.
    m_state->SetAlphaBand(0.17f, 0.18f);
    UpdateControlPoints();
}

CGmMapFrontier::~CGmMapFrontier() {
    delete m_state;
}

// Can be called again whenever owners may have changed: points that stayed the same do not mark
// anything dirty, so the cached models survive.
void CGmMapFrontier::UpdateControlPoints() {
    if (m_world >= WORLD_KINDS)
        return;
    const GmMapSources* sources = GmMapGetSources();
    unsigned count = 0;
    const uint32_t* missions = sources->worldMissions(m_world, &count);
    for (unsigned i = 0; i < count; ++i) {
        const uint32_t mission = missions[i];
        if (mission >= MISSIONS)
            continue;
        const ConstMissionClientData* row = sources->mission(mission);
        // A zero in either coordinate counts as having no place on the map, and the mission gets
        // no control point.
        if (!row->x || !row->y)
            continue;
        const uint32_t owner = GmMapGetMissionFaction(mission);
        if (owner == GM_MAP_FACTION_NONE)
            m_state->RemoveControlPoint(mission);
        else
            m_state->SetControlPoint(mission, owner, (float)row->x, -(float)row->y);
    }
}

// Needs an empty list and adds handles that the caller then owns. For any world but the frontier
// world the list stays empty.
void CGmMapFrontier::BuildFrontierModels(TArray<HGrModel>* models) {
    ASSERTMSG(models, "frontierModels");
    ASSERTMSG(!models || !models->Count(), "!frontierModels->Count()");
    if (!models || models->Count() || m_world != GM_MAP_FRONTIER_WORLD)
        return;
    // A faction without a model is left out, so a position in the list is not a faction number.
    for (uint32_t faction = 0; faction < GM_MAP_FRONTIER_FACTIONS; ++faction)
        if (HGrModel model = m_state->GetFactionModel(faction))
            ArrayAdd(models, model);
}
