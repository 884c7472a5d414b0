// CtlTextSelectableRows: the selectable list of named rows that the row tests share:
// "Item1", "item10", "item2" and "item9" (codes 0 to 3, added in that order), sorted by
// the rows' natural compare, the selection kept when the selected row goes.
#pragma once

#include "Engine/Controls/Ctl.h"

inline uint32_t CtlTestSortedRowList(uint32_t parent, FrameVec2 pos, FrameVec2 dims) {
    const uint32_t list =
        FrameCreate(parent, CTL_FRAMELIST_STYLE_KEEP_SELECTION, 1, CtlFrameListSelectProc, nullptr, nullptr);
    FrameMove(list, pos, dims);
    const char16_t* names[] = {u"Item1", u"item10", u"item2", u"item9"};
    for (int32_t code = 0; code < 4; ++code) {
        const uint32_t row = CtlFrameListAddItem(list, 0, code, CtlTextSelectableProc, nullptr);
        FrameSendMessage(row, 79, (void*)names[code], nullptr);
    }
    CtlSendMsg84Value(list, (uintptr_t)&CtlTextSelectableSortHandler);
    return list;
}
