// CtlLayout: the layout builder. Measuring walks the description bottom up (a member's
// size within what its group has left); applying walks it top down, narrowing each group
// to its measured size inside the free rectangle and placing each child frame with the
// frame system's margins operations, which use up the rectangle as the nodes consume it.
#include "Engine/Controls/CtlLayout.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/Pool.h"

#include <algorithm>
#include <limits>
#include <new>

namespace Ui {

namespace {

// Stands for "no limit" on an axis. SetDims and Measure put it in place of a 0 maximum, because a
// plain 0 would win every std::min in MeasureNode and leave the node no room at all.
constexpr float NO_LIMIT = 100000;
constexpr uint32_t CONSUME = CLayoutBase::CONSUME_H | CLayoutBase::CONSUME_V;

// Shared by the nodes of every layout in the process, so the count below covers all layouts and
// not just one.
TPool s_pool = {};
unsigned s_live = 0; // nodes out of the pool; the pool's chunks go when the last returns

using Node = CLayoutBase::SizeNode;

// Callers carry on after this with a fallback of their own: a 0 size, zero flags or the last index
// of the list.
void Report(const char* text) {
    ErrAssertFailed(text, __FILE__, __LINE__);
}

} // namespace

// Runs every check instead of stopping at the first, so one bad value may give several reports.
// CENTER (0x2) lies in both masks and satisfies both axes by itself. LEFT alone (0x4) passes the
// horizontal check but breaks the vertical one, since 0x4 & 0x53 is 0.
bool CLayoutBase::ValidateMarginFlags(uint32_t f) {
    using L = CLayoutBase;
    const struct {
        bool bad;
        const char* text;
    } checks[] = {
        {!(f & L::HORIZONTAL_MASK), "marginFlags & HORIZONTAL_MASK"},
        {!(f & L::VERTICAL_MASK), "marginFlags & VERTICAL_MASK"},
        {(f & L::LEFT) && (f & L::RIGHT), "!(((marginFlags) & (LEFT)) && ((marginFlags) & (RIGHT)))"},
        {(f & L::BOTTOM) && (f & L::TOP), "!(((marginFlags) & (BOTTOM)) && ((marginFlags) & (TOP)))"},
        {(f & L::FILL_H) && (f & (L::LEFT | L::RIGHT)),
         "!(((marginFlags) & (FILL_H)) && ((marginFlags) & (LEFT | RIGHT)))"},
        {(f & L::FILL_V) && (f & (L::BOTTOM | L::TOP)),
         "!(((marginFlags) & (FILL_V)) && ((marginFlags) & (BOTTOM | TOP)))"},
    };
    bool valid = true;
    for (const auto& c : checks)
        if (c.bad) {
            Report(c.text);
            valid = false;
        }
    return valid;
}

namespace {

// One axis of the sizing request: exact dims (unless the node fills that axis), at least
// the minimum, or at most the maximum less the margins. shift 0 is the width's bits, 3 the
// height's; a 0 dimension asks nothing.
float SizeInput(float dim, uint8_t dimsFlags, bool fill, float marginSum, unsigned shift, uint32_t* inputMask) {
    // A 0 leaves inputMask untouched for this axis, so the sizing request says nothing about it.
    if (!dim)
        return 0;
    // A filled axis ignores the exact size. SetDims keeps just one of the three kinds, so such a
    // node falls through to the final return and asks nothing.
    if ((dimsFlags & Node::DIMS_EXACT_SIZE) && !fill) {
        *inputMask |= FrameMarginsParams::INPUT_WIDTH << shift;
        return dim;
    }
    if (dimsFlags & Node::DIMS_MIN) {
        *inputMask |= FrameMarginsParams::INPUT_WIDTH_MIN << shift;
        return dim;
    }
    if (dimsFlags & Node::DIMS_MAX) {
        *inputMask |= FrameMarginsParams::INPUT_WIDTH_MAX << shift;
        // A maximum includes the margins, as in MeasureNode: a maximum of 200 with margins of 10
        // and 10 asks for at most 180. Exact and minimum sizes are returned without this
        // deduction, since there the margins come on top.
        return std::max(0.0f, dim - marginSum);
    }
    return 0;
}

bool RectValid(const FrameRect& r) {
    // Top is compared against bottom this way round because y grows upwards. An empty rectangle
    // still counts as valid.
    return r.right >= r.left && r.top >= r.bottom;
}

} // namespace

// ---- size nodes --------------------------------------------------------------------------------

void CLayoutBase::SizeNode::SetDims(FrameVec2 dims, uint32_t dimsType) {
    uint8_t kind;
    switch (dimsType) {
        case DIMS_MAXIMUM:
            kind = DIMS_MAX;
            // For the other two kinds a 0 component stays 0 and later means that nothing is asked
            // on that axis.
            dims.x = dims.x ? dims.x : NO_LIMIT;
            dims.y = dims.y ? dims.y : NO_LIMIT;
            break;
        case DIMS_MINIMUM:
            kind = DIMS_MIN;
            break;
        case DIMS_EXACT:
            kind = DIMS_EXACT_SIZE;
            break;
        default:
            Report("No valid case for switch variable 'dimsType'");
            // An unknown type leaves both the old dims and the old kind in force.
            return;
    }
    m_dims = dims;
    // The new kind replaces the previous one, so the last call wins, while KEEP_SPACE survives the
    // change.
    m_dimsFlags = (uint8_t)((m_dimsFlags & ~(DIMS_MAX | DIMS_MIN | DIMS_EXACT_SIZE)) | kind);
}

void CLayoutBase::SizeNode::SetMargins(const FrameRect& rect) {
    m_margins = rect;
}

void CLayoutBase::SizeNode::SetKeepSpace(bool flag) {
    m_dimsFlags = (uint8_t)(flag ? m_dimsFlags | KEEP_SPACE : m_dimsFlags & ~KEEP_SPACE);
}

// ---- building ---------------------------------------------------------------------------------------

CLayoutBase::CLayoutBase() = default;

CLayoutBase::~CLayoutBase() {
    Clear();
}

// Invalidates every SizeNode pointer handed out by BeginColumn, BeginRow and AddFrame. Null
// entries are group ends and own nothing, so they are skipped.
void CLayoutBase::Clear() {
    for (Node* node : m_nodes)
        if (node) {
            // The node was built by placement new in pool memory, so its destructor has to be
            // called by hand before the memory goes back.
            node->~SizeNode();
            PoolFree(&s_pool, node);
            if (!--s_live)
                PoolDestroy(&s_pool);
        }
    ArrayClear(&m_nodes);
}

// Child codes are looked up under this frame. Measure and Apply assert that it is set as soon as
// the list has nodes.
void CLayoutBase::SetFrame(uint32_t frameId) {
    m_frameId = frameId;
}

// The table is indexed by hPlace, then vPlace. Placement 0, 2 gives 0x05 (LEFT and BOTTOM); with
// consume both use-up bits join it and the result is 0x185.
uint32_t CLayoutBase::CalcMarginFlags(uint32_t hPlace, uint32_t vPlace, int consume) {
    static const uint32_t s_table[4][4] = {
        {0x14, 0x06, 0x05, 0x44},
        {0x12, 0x02, 0x03, 0x42},
        {0x18, 0x0A, 0x09, 0x48},
        {0x30, 0x22, 0x21, 0x60},
    };
    // Both checks guard the table index. The 0 they return is no valid placement, and no entry of
    // the table is 0, so callers can tell a refused placement by it.
    if (hPlace > 3) {
        Report("No valid case for switch variable 'hPlace'");
        return 0;
    }
    if (vPlace > 3) {
        Report("No valid case for switch variable 'vPlace'");
        return 0;
    }
    uint32_t flags = s_table[hPlace][vPlace];
    // A centred node touches no edge of the free rectangle, so there is no side from which its
    // room could be taken away.
    if (consume) {
        if (hPlace != PLACE_CENTER)
            flags |= CONSUME_H;
        if (vPlace != PLACE_CENTER)
            flags |= CONSUME_V;
    }
    return flags;
}

// Adds a node at the end of the flat list, which makes it a member of the group still open.
// Validation only reports: a node with bad flags is added all the same.
CLayoutBase::SizeNode* CLayoutBase::Append(uint32_t type, uint32_t flags, bool validate) {
    if (validate)
        ValidateMarginFlags(flags);
    void* memory = PoolAlloc(&s_pool, sizeof(Node), "CLayout::SizeNode");
    // Must stay paired with the decrement in Clear, which destroys the shared pool when the count
    // reaches 0.
    ++s_live;
    Node* node = new (memory) Node();
    node->m_code = 0;
    // Custom nodes keep these infinite dims. They carry no dims kind, so the measuring and
    // applying steps that test the kind pass them by.
    node->m_dims = {std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity()};
    node->m_marginFlags = flags;
    node->m_type = type;
    // Every other node starts with the maximum kind and no limit, so a node whose caller sets no
    // dims is bounded just by its surroundings.
    if (type != CODE_CUSTOM)
        node->SetDims(FrameVec2{0, 0}, DIMS_MAXIMUM);
    ArrayAdd(&m_nodes, node);
    return node;
}

CLayoutBase::SizeNode* CLayoutBase::BeginColumn(uint32_t hPlace, uint32_t vPlace, int consume) {
    const uint32_t flags = CalcMarginFlags(hPlace, vPlace, consume);
    // Zero flags come only from a placement that CalcMarginFlags has already reported, so for the
    // first node the second round of reports is skipped.
    return Append(CODE_COLUMN, flags, m_nodes.Count() != 0 || flags != 0);
}

CLayoutBase::SizeNode* CLayoutBase::BeginRow(uint32_t hPlace, uint32_t vPlace, int consume) {
    const uint32_t flags = CalcMarginFlags(hPlace, vPlace, consume);
    return Append(CODE_ROW, flags, m_nodes.Count() != 0 || flags != 0);
}

CLayoutBase::SizeNode* CLayoutBase::AddFrame(int32_t code, uint32_t hPlace, uint32_t vPlace, int consume) {
    // A frame needs a group around it. The check sees only that the list has entries, not that a
    // group is still open.
    ASSERTMSG(m_nodes.Count() != 0, "m_nodes.Count() != 0");
    Node* node = Append(CODE_FRAME, CalcMarginFlags(hPlace, vPlace, consume), true);
    node->m_code = code;
    return node;
}

// In a CLayout the gap counts along the stacking axis of its group. An amount of 8 placed left and
// top gets flags 0x194; in a column the width's consume bit is masked off, FilterCustomFlags then
// drops LEFT, and the 8 becomes height taken from the top.
void CLayoutBase::AddCustom(float amount, uint32_t hPlace, uint32_t vPlace) {
    uint32_t flags = CalcMarginFlags(hPlace, vPlace, 1);
    if (flags & (LEFT | RIGHT))
        flags |= CONSUME_H;
    if (flags & (BOTTOM | TOP))
        flags |= CONSUME_V;
    ASSERTMSG(flags, "marginFlags");
    // A gap is a fixed amount taken from one edge, so a placement that fills an axis has no
    // meaning for it.
    ASSERTMSG(!(flags & (FILL_H | FILL_V)), "!IS_TRUE(marginFlags & (FILL_H | FILL_V))");
    Node* node = Append(CODE_CUSTOM, flags, false);
    // Shares its storage with m_code, so it must be written after Append, which sets the code to
    // 0.
    node->m_amount = amount;
}

// The null closes the innermost open group. Each Begin needs one End, and the End of the top group
// has to be the last entry, which CheckEnd asserts after each pass.
void CLayoutBase::End() {
    ASSERTMSG(m_nodes.Count(), "m_nodes.Count()");
    ArrayAdd(&m_nodes, (Node*)nullptr);
}

uint32_t CLayout::FilterCustomFlags(uint32_t flags) const {
    // CENTER belongs to both masks, so dropping either axis drops the centre bit as well.
    if (!(flags & CONSUME_H))
        flags &= ~(uint32_t)HORIZONTAL_MASK;
    if (!(flags & CONSUME_V))
        flags &= ~(uint32_t)VERTICAL_MASK;
    return flags;
}

// ---- measuring ---------------------------------------------------------------------------------

bool CLayoutBase::IsPresent(const SizeNode* node) const {
    // Groups and gaps have no child frame behind them and count as present even when all their
    // members are missing.
    if (node->m_type != CODE_FRAME)
        return true;
    const uint32_t child = FrameGetChild(m_frameId, node->m_code);
    if (!child)
        return false;
    // Keep-space helps a hidden child only; a child that does not exist was already turned away
    // above.
    return FrameIsShown(child) || (node->m_dimsFlags & SizeNode::KEEP_SPACE);
}

void CLayoutBase::CheckEnd(unsigned index) const {
    // The walk has to finish on the last entry. Stopping earlier means that something was added
    // after the top group was closed.
    ASSERTMSG(index == m_nodes.Count() - 1, "index == m_nodes.Count() - 1");
    ASSERTMSG(m_nodes.Data()[m_nodes.Count() - 1] == nullptr, "*m_nodes.Top() == NULL");
}

FrameVec2 CLayoutBase::MeasureNode(unsigned index, FrameVec2 maxDims, uint32_t consumeMask, unsigned* last) {
    *last = index;
    // Returns the node's size including its margins. *last receives the index of its last entry:
    // its own for a frame or gap, the closing null for a group, so the caller can step over a
    // whole subtree.
    const Node* node = index < m_nodes.Count() ? m_nodes.Data()[index] : nullptr;
    if (!node) {
        Report("node == NULL");
        return FrameVec2{0, 0};
    }
    const float mw = node->m_margins.left + node->m_margins.right;
    const float mh = node->m_margins.bottom + node->m_margins.top;
    FrameVec2 local = maxDims;
    // The maximum is applied before the margins come off. With 300 offered, a maximum of 200 and
    // margins of 10 and 10, the content gets 180, and adding the margins at the end gives at most
    // 200 again.
    if (node->m_dimsFlags & SizeNode::DIMS_MAX) {
        local.x = std::min(local.x, node->m_dims.x);
        local.y = std::min(local.y, node->m_dims.y);
    }
    bool known = false;
    FrameVec2 size = {0, 0};
    if (node->m_dimsFlags & SizeNode::DIMS_EXACT_SIZE) {
        // With both sizes fixed the members can't change the result. They are still walked below,
        // because the walk is what finds the end of the group.
        if (node->m_dims.x && node->m_dims.y) {
            known = true;
            size = node->m_dims;
        } else if (node->m_dims.x) {
            // One exact size replaces the offer on its axis, so the other axis is measured with
            // that size given, as for text wrapped to a fixed width.
            local.x = node->m_dims.x;
        } else if (node->m_dims.y) {
            local.y = node->m_dims.y;
        }
    }
    local.x = std::max(0.0f, local.x - mw);
    local.y = std::max(0.0f, local.y - mh);
    // Members use up local as they are measured, so the starting room is kept for the last test of
    // this method.
    const FrameVec2 localMax = local;
    const bool present = IsPresent(node);

    switch (node->m_type) {
        case CODE_FRAME:
            // A missing child, or a hidden one without keep-space, leaves size at 0 x 0 and gets
            // no margins below.
            if (present && !known)
                size = FrameCalcFitDims(FrameGetChild(m_frameId, node->m_code), local);
            break;
        case CODE_CUSTOM: {
            // Keeps just the consume bit of the group's stacking axis, so a gap in a column adds
            // height and one in a row adds width.
            const uint32_t flags =
                FilterCustomFlags((node->m_marginFlags & ~CONSUME) | (node->m_marginFlags & consumeMask));
            if (flags & (LEFT | RIGHT))
                size.x = node->m_amount;
            else if (flags & (BOTTOM | TOP))
                size.y = node->m_amount;
            break;
        }
        default: {
            const bool row = node->m_type == CODE_ROW;
            ASSERTMSG(!row || (node->m_marginFlags & HORIZONTAL_MASK), "node->m_marginFlags.TestBits(HORIZONTAL_MASK)");
            ASSERTMSG(row || (node->m_marginFlags & VERTICAL_MASK), "node->m_marginFlags.TestBits(VERTICAL_MASK)");
            // Rows stack along the width and columns along the height. Only members that consume
            // this axis push the following ones along.
            const uint32_t memberMask = row ? CONSUME_H : CONSUME_V;
            unsigned i = index + 1;
            for (;;) {
                if (i >= m_nodes.Count()) {
                    Report("node == NULL");
                    // The list ended without a closing null. The last index keeps the result
                    // inside the array for the caller.
                    i = m_nodes.Count() - 1;
                    break;
                }
                const Node* member = m_nodes.Data()[i];
                if (!member)
                    break;
                unsigned end = i;
                // The member is offered what the earlier consuming members left over, and end
                // moves past everything nested in it.
                FrameVec2 m = MeasureNode(i, local, memberMask, &end);
                // Without this cap a member answering more than it was offered would drive the
                // remaining room below 0.
                m.x = std::min(m.x, local.x);
                m.y = std::min(m.y, local.y);
                const bool consumes = member->m_marginFlags & memberMask;
                if (!known) {
                    if (row) {
                        // Consuming members add up and the others overlap them. In a row 100 wide,
                        // consuming members of 30 and 50 give 80 and leave 20; a third that does
                        // not consume and is 20 wide leaves the sum at 80.
                        if (consumes) {
                            size.x += m.x;
                            local.x -= m.x;
                            ASSERTMSG(local.x >= 0.0f, "localMaxDims.x >= 0.0f");
                            local.x = std::max(0.0f, local.x);
                        } else {
                            size.x = std::max(size.x, m.x);
                        }
                        size.y = std::max(size.y, m.y);
                    } else {
                        if (consumes) {
                            size.y += m.y;
                            local.y -= m.y;
                            ASSERTMSG(local.y >= 0.0f, "localMaxDims.y >= 0.0f");
                            local.y = std::max(0.0f, local.y);
                        } else {
                            size.y = std::max(size.y, m.y);
                        }
                        size.x = std::max(size.x, m.x);
                    }
                }
                // end is the member's last entry, so this also skips the null that closes a nested
                // group.
                i = end + 1;
            }
            *last = i;
            break;
        }
    }
    if (present) {
        // Fixed and minimum sizes are enforced on the content, and the margins are added
        // afterwards. Content of 40 x 10 with a minimum of 60 x 0 and margins of 5 on each side
        // gives 70 x 20.
        if (node->m_dimsFlags & SizeNode::DIMS_EXACT_SIZE) {
            size.x = node->m_dims.x ? node->m_dims.x : size.x;
            size.y = node->m_dims.y ? node->m_dims.y : size.y;
        }
        if (node->m_dimsFlags & SizeNode::DIMS_MIN) {
            size.x = std::max(size.x, node->m_dims.x);
            size.y = std::max(size.y, node->m_dims.y);
        }
        size.x += mw;
        size.y += mh;
    }
    // A node left with no room inside its margins answers the whole offer on that axis, whatever
    // its content measured.
    if (localMax.x == 0)
        size.x = maxDims.x;
    if (localMax.y == 0)
        size.y = maxDims.y;
    return size;
}

FrameVec2 CLayoutBase::Measure(FrameVec2 maxDims) {
    if (!m_nodes.Count())
        return FrameVec2{0, 0};
    ASSERTMSG(m_frameId, "m_frameId");
    maxDims.x = maxDims.x ? maxDims.x : NO_LIMIT;
    maxDims.y = maxDims.y ? maxDims.y : NO_LIMIT;
    unsigned last = 0;
    // The top group is measured as if it were a member of a column, and Apply passes the same
    // mask, so both passes treat it alike.
    const FrameVec2 size = MeasureNode(0, maxDims, CONSUME_V, &last);
    CheckEnd(last);
    return size;
}

// ---- applying ------------------------------------------------------------------------------------

unsigned CLayoutBase::ApplyNode(unsigned index, FrameRect* rect, uint32_t consumeMask) {
    // rect is the free room of the parent group: the node takes its share out of it, and the next
    // sibling gets what remains. Returns the index of the node's last entry, as MeasureNode does
    // through *last.
    const Node* node = index < m_nodes.Count() ? m_nodes.Data()[index] : nullptr;
    if (!node) {
        Report("node == NULL");
        return index;
    }
    uint32_t flags = node->m_marginFlags;
    // A purely centred node uses up nothing. Any other keeps only the consume bit of the parent's
    // stacking axis, so at most one of the two bits is set from here on.
    if ((flags & ~CONSUME) == CENTER)
        flags = CENTER;
    else
        flags &= ~(CONSUME & ~consumeMask);
    // Taken before the margin insets below, because MeasureNode subtracts the margins itself; the
    // narrowed rectangle would have them counted twice.
    FrameVec2 avail = {rect->right - rect->left, rect->top - rect->bottom};
    if (node->m_dimsFlags & SizeNode::DIMS_MAX) {
        avail.x = std::min(avail.x, node->m_dims.x);
        avail.y = std::min(avail.y, node->m_dims.y);
    }
    const FrameRect& m = node->m_margins;
    const float mw = m.left + m.right, mh = m.bottom + m.top;
    const bool present = IsPresent(node);
    const FrameRect before = *rect;
    if (present) {
        // Only the margin on the side the node is attached to is taken here; the opposite one
        // follows after placement. CENTER is a single bit for both axes, so it insets all four
        // sides.
        if (flags & (LEFT | CENTER | FILL_H))
            FrameMarginsInset(m.left, FRAME_MARGINS_LEFT, rect);
        if (flags & (RIGHT | CENTER | FILL_H))
            FrameMarginsInset(m.right, FRAME_MARGINS_RIGHT, rect);
        if (flags & (BOTTOM | CENTER | FILL_V))
            FrameMarginsInset(m.bottom, FRAME_MARGINS_BOTTOM, rect);
        if (flags & (TOP | CENTER | FILL_V))
            FrameMarginsInset(m.top, FRAME_MARGINS_TOP, rect);
    }
    unsigned last = index;
    switch (node->m_type) {
        case CODE_COLUMN:
        case CODE_ROW: {
            const bool row = node->m_type == CODE_ROW;
            unsigned end = index;
            // The measured size includes the margins, which are already off rect, so the next two
            // lines remove them to get the size of the members' area.
            FrameVec2 size = MeasureNode(index, avail, consumeMask, &end);
            size.x = std::max(0.0f, size.x - mw);
            size.y = std::max(0.0f, size.y - mh);
            // Members consume this copy. rect itself gives up the group's size once, further down,
            // and only on the axis where the group consumes.
            FrameRect group = *rect;
            if (flags & LEFT)
                group.right = group.left + size.x;
            else if (flags & RIGHT)
                group.left = group.right - size.x;
            else if ((flags & HORIZONTAL_MASK) == CENTER) {
                // In free room from 0 to 100 a group 40 wide spans 30 to 70. A group that fills
                // the axis matches none of these cases and keeps the full width.
                group.left = (rect->left + rect->right - size.x) / 2;
                group.right = group.left + size.x;
            }
            if (flags & BOTTOM)
                group.top = group.bottom + size.y;
            else if (flags & TOP)
                group.bottom = group.top - size.y;
            else if ((flags & VERTICAL_MASK) == CENTER) {
                group.bottom = (rect->bottom + rect->top - size.y) / 2;
                group.top = group.bottom + size.y;
            }
            unsigned i = index + 1;
            // Each call returns the last entry of its member, so adding 1 lands on the next
            // sibling or on the closing null.
            while (i < m_nodes.Count() && m_nodes.Data()[i])
                i = ApplyNode(i, &group, row ? CONSUME_H : CONSUME_V) + 1;
            if (i >= m_nodes.Count()) {
                Report("node == NULL");
                i = m_nodes.Count() - 1;
            }
            last = i;
            // Takes off the bare content size: the margin on the attached side is already gone,
            // and the far one goes at the end of this method.
            if (flags & CONSUME_V) {
                if (flags & BOTTOM)
                    FrameMarginsInset(size.y, FRAME_MARGINS_BOTTOM, rect);
                else if (flags & TOP)
                    FrameMarginsInset(size.y, FRAME_MARGINS_TOP, rect);
            } else if (flags & CONSUME_H) {
                if (flags & LEFT)
                    FrameMarginsInset(size.x, FRAME_MARGINS_LEFT, rect);
                else if (flags & RIGHT)
                    FrameMarginsInset(size.x, FRAME_MARGINS_RIGHT, rect);
            }
            break;
        }
        case CODE_FRAME:
            if (present) {
                FrameMarginsParams params = {};
                // fill is passed per axis, so a frame that fills its width still has its own
                // height request honoured.
                params.width = SizeInput(node->m_dims.x, node->m_dimsFlags, flags & FILL_H, mw, 0, &params.inputMask);
                params.height = SizeInput(node->m_dims.y, node->m_dimsFlags, flags & FILL_V, mh, 3, &params.inputMask);
                FrameSetMargins(FrameGetChild(m_frameId, node->m_code), flags, rect, &params);
            }
            break;
        case CODE_CUSTOM: {
            const uint32_t filtered = FilterCustomFlags(flags);
            if (filtered & FRAME_MARGINS_EDGE_FLAGS)
                FrameMarginsInset(node->m_amount, filtered, rect);
            break;
        }
        default:
            break;
    }
    // The far margin separates the node from its next sibling. A left group 40 wide with margins
    // of 5 and 3 moves the free left edge by 5 + 40 + 3 = 48.
    if (present) {
        if (flags & CONSUME_H) {
            if (flags & LEFT)
                FrameMarginsInset(m.right, FRAME_MARGINS_LEFT, rect);
            else if (flags & RIGHT)
                FrameMarginsInset(m.left, FRAME_MARGINS_RIGHT, rect);
        } else if (mw) {
            // The margins narrowed this axis for the node alone. Restoring it lets the siblings
            // start from the same edges.
            rect->left = before.left;
            rect->right = before.right;
        }
        if (flags & CONSUME_V) {
            if (flags & BOTTOM)
                FrameMarginsInset(m.top, FRAME_MARGINS_BOTTOM, rect);
            else if (flags & TOP)
                FrameMarginsInset(m.bottom, FRAME_MARGINS_TOP, rect);
        } else if (mh) {
            rect->bottom = before.bottom;
            rect->top = before.top;
        }
    }
    ASSERTMSG(RectValid(*rect), "MathRectIsValid");
    return last;
}

void CLayoutBase::Apply(const FrameRect& rect) {
    if (!m_nodes.Count())
        return;
    ASSERTMSG(m_frameId, "m_frameId");
    // The nodes use up this copy, so the caller's rectangle stays as it was.
    FrameRect free = rect;
    const unsigned last = ApplyNode(0, &free, CONSUME_V);
    CheckEnd(last);
}

} // namespace Ui
