// CtlLayout: the layout builder: a window describes the placement of its child frames as
// nested rows and columns once, then measures the description within maximum dims and
// applies it to its client rectangle on every size change.
//
// The description is a flat pre-order list of size nodes: a group (column or row) is
// followed by its members and a null entry that closes it; a finished description is one
// top group whose closing null is the last entry. Frame nodes hold child codes, not frame
// ids, so children may come and go between passes: a child that is missing, or hidden
// without keep-space, takes no room. Misuse is reported and the layout goes on with what
// it has.
#pragma once

#include "Engine/Frame/Frame.h"

#include "Base/Rtl/Array.h"

#include <cstdint>

namespace Ui {

class CLayoutBase {
public:
    // Margins flags (y grows upwards).
    enum : uint32_t {
        BOTTOM = 0x1,
        CENTER = 0x2, // centre on every axis that has no other bit
        LEFT = 0x4,
        RIGHT = 0x8,
        TOP = 0x10,
        FILL_H = 0x20,
        FILL_V = 0x40,
        CONSUME_H = 0x80,  // the node uses up its width of the free rectangle
        CONSUME_V = 0x100, // its height
        HORIZONTAL_MASK = 0x2E,
        VERTICAL_MASK = 0x53,
    };
    // Placements: hPlace 0 left, 1 centre, 2 right, 3 fill; vPlace 0 top, 1 centre, 2 bottom, 3 fill.
    enum : uint32_t { PLACE_START = 0, PLACE_CENTER = 1, PLACE_END = 2, PLACE_FILL = 3 };
    enum : uint32_t { DIMS_MAXIMUM = 0, DIMS_MINIMUM = 1, DIMS_EXACT = 2 };
    enum : uint32_t { CODE_COLUMN = 0, CODE_FRAME = 1, CODE_CUSTOM = 2, CODE_ROW = 3 };

    class SizeNode {
    public:
        enum : uint8_t { DIMS_MAX = 0x1, DIMS_MIN = 0x2, DIMS_EXACT_SIZE = 0x4, KEEP_SPACE = 0x8 };
        virtual ~SizeNode() = default;
        // dimsType DIMS_MAXIMUM (a 0 component means no limit), DIMS_MINIMUM or DIMS_EXACT.
        virtual void SetDims(FrameVec2 dims, uint32_t dimsType);
        // Space kept around the node: left, bottom, right, top.
        virtual void SetMargins(const FrameRect& rect);
        // A hidden child keeps its room.
        virtual void SetKeepSpace(bool flag);

        union {
            int32_t m_code; // frame nodes
            float m_amount; // custom nodes
        };
        FrameVec2 m_dims;
        uint8_t m_dimsFlags = 0;
        FrameRect m_margins = {0, 0, 0, 0};
        uint32_t m_marginFlags = 0;
        uint32_t m_type = CODE_COLUMN;
    };

    CLayoutBase();
    virtual ~CLayoutBase();
    CLayoutBase(const CLayoutBase&) = delete;
    CLayoutBase& operator=(const CLayoutBase&) = delete;

    // The margins flags of a placement; with consume, the node uses up its width unless
    // centred horizontally and its height unless centred vertically.
    static uint32_t CalcMarginFlags(uint32_t hPlace, uint32_t vPlace, int consume);
    // Reports every rule the flags break (each with its own text); true when they are valid.
    static bool ValidateMarginFlags(uint32_t marginFlags);

    void Clear(); // every node goes back, the list is empty
    void SetFrame(uint32_t frameId);
    SizeNode* BeginColumn(uint32_t hPlace, uint32_t vPlace, int consume);
    SizeNode* BeginRow(uint32_t hPlace, uint32_t vPlace, int consume);
    SizeNode* AddFrame(int32_t code, uint32_t hPlace, uint32_t vPlace, int consume);
    // A fixed amount of room (a gap) on the axes the placement names.
    void AddCustom(float amount, uint32_t hPlace, uint32_t vPlace);
    void End(); // closes the open group
    // The size of the content within maxDims (a 0 component: no limit).
    FrameVec2 Measure(FrameVec2 maxDims);
    // Places the children inside rect (the frame's client coordinates).
    void Apply(const FrameRect& rect);

protected:
    // The flags a custom node is inset by, given its flags.
    virtual uint32_t FilterCustomFlags(uint32_t flags) const { return flags; }

private:
    SizeNode* Append(uint32_t type, uint32_t flags, bool validate);
    bool IsPresent(const SizeNode* node) const;
    FrameVec2 MeasureNode(unsigned index, FrameVec2 maxDims, uint32_t consumeMask, unsigned* last);
    unsigned ApplyNode(unsigned index, FrameRect* rect, uint32_t consumeMask);
    void CheckEnd(unsigned index) const;

    uint32_t m_frameId = 0;
    TArray<SizeNode*> m_nodes{64};
};

// The layout of windows: a custom node takes room only on the axes it consumes.
class CLayout : public CLayoutBase {
protected:
    uint32_t FilterCustomFlags(uint32_t flags) const override;
};

} // namespace Ui
