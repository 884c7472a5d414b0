// CreditsCategory: one category of the credits window: title, subtitle, a list of names
// at full width and two columns of names below it.
//
// Children are kept by code, so a refill after a language change updates the entries it
// still has, adds the new ones and destroys the surplus; the layout walks each code range
// from its first code and stops at the first missing child. The decoded texts come from
// string files (outside data): an entry that would leave its code range is logged and
// dropped, never created.
#include "Game/Ui/Game/Credits/Credits.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Text/Text.h"

#include <algorithm>

namespace {

// Turns a category row's text ids into child frames and stacks them. Creation makes the headings
// and asks for the list and column texts to be decoded; each answer returns as a message whose
// slot selects the code range that Fill writes. Fill reuses, adds and destroys entry children,
// after which the procedure asks for a new size and layout. Measure and Layout visit the children
// through the same Walk and fit them to the same widths, so they have to change together. A
// language message starts again at the decoding.
constexpr uint32_t HEADING_STYLES = 0x300;
constexpr uint32_t TEXT_CLASS_STYLE = 0x80000;
constexpr uintptr_t ENTRY_FONT = 64;
constexpr const char16_t* ENTRY_DELIMITERS = u";\""; // '"' too: a quoted entry runs to its closing quote

class CCreditsCategoryFrame final : public CCtlInstance {
public:
    // The ids are kept so that Decode can run again after a language change. TEXT_STRING_NONE here
    // also tells Fill that the list codes are free for a lone column entry.
    uint32_t m_listText = TEXT_STRING_NONE;
    uint32_t m_columnText = TEXT_STRING_NONE;

    void Create(const CreditsCategory* row);
    void Decode();
    void Fill(int32_t first, int32_t term, const char16_t* text);
    void Layout(float width);
    FrameVec2 Measure(float width);
};

uint32_t Child(uint32_t frameId, int32_t code) {
    return FrameGetChild(frameId, code);
}

void CCreditsCategoryFrame::Create(const CreditsCategory* row) {
    m_listText = row->listText;
    m_columnText = row->columnText;
    if (row->title != TEXT_STRING_NONE) {
        const uint32_t title = FrameCreate(m_frameId, HEADING_STYLES, CREDITS_CODE_TITLE, CreditsTitleProc, nullptr, nullptr);
        // Headings receive coded text, whereas entries are cut from decoded plain text; Decode
        // therefore repeats only the two entry texts.
        CtlTextSetCodedText(title, TextMakeCoded(row->title));
    }
    if (row->subtitle != TEXT_STRING_NONE) {
        const uint32_t subtitle =
            FrameCreate(m_frameId, HEADING_STYLES, CREDITS_CODE_SUBTITLE, CreditsSubtitleProc, nullptr, nullptr);
        CtlTextSetCodedText(subtitle, TextMakeCoded(row->subtitle));
    }
    Decode();
}

// Only sends the requests; the entries are filled when FRAME_MSG_TEXT_DECODED brings the text back
// with the slot given here. A text that is TEXT_STRING_NONE asks for nothing, so its Fill does not
// run.
void CCreditsCategoryFrame::Decode() {
    if (m_listText != TEXT_STRING_NONE)
        FrameTextDecode(m_frameId, TextMakeCoded(m_listText), CREDITS_DECODE_LIST);
    if (m_columnText != TEXT_STRING_NONE)
        FrameTextDecode(m_frameId, TextMakeCoded(m_columnText), CREDITS_DECODE_COLUMN);
}

// Destroys the children from code on, up to the first missing one or term.
void DestroyFrom(uint32_t frameId, int32_t code, int32_t term) {
    // Relies on the codes of a range being used without gaps: a child behind a gap would not be
    // reached.
    for (; code < term; ++code) {
        const uint32_t child = Child(frameId, code);
        if (!child)
            break;
        FrameDestroy(child);
    }
}

// Writes the entries to consecutive codes from first on, reusing the children already there, then
// removes what is left of a longer earlier text. A null text counts as empty and so clears the
// range.
void CCreditsCategoryFrame::Fill(int32_t first, int32_t term, const char16_t* text) {
    ASSERTMSG(first < term, "childCodeFirst < childCodeTerm");
    if (!text)
        text = u"";
    const char16_t* cursor = text;
    TArray<char16_t> entry;
    int32_t code = first;
    bool single = false;
    while (StrTokenArray(&cursor, &entry, ENTRY_DELIMITERS)) {
        if (code == first && first == CREDITS_CODE_COLUMN && m_listText == TEXT_STRING_NONE) {
            // A lone column entry in a category without a list reads as a list of one.
            const char16_t* rest = cursor;
            // Looks one entry ahead on a copy of the cursor, so the main loop still reads that
            // entry itself. "A" alone goes to code 2 at full width; "A;B" goes to 0x1000003 on the
            // left and 0x1000004 on the right.
            TArray<char16_t> next;
            if (!StrTokenArray(&rest, &next, ENTRY_DELIMITERS)) {
                single = true;
                // Code and term move to the list range together, so the limit check and the
                // clean-up below work on that range. The parameter first keeps the column code, by
                // which the last step recognises a column text.
                code = CREDITS_CODE_LIST;
                term = CREDITS_CODE_LIST_END;
            }
        }
        // Tested before the child is looked up or created: a code at term is outside the range,
        // and going on could run into the codes of the columns.
        if (code >= term) {
            LogMsgAnsi(LOG_ERROR, "Credits: text of category %d has more entries than codes %d to %d",
                       (int)FrameGetCode(m_frameId), (int)first, (int)term - 1);
            break;
        }
        uint32_t child = Child(m_frameId, code);
        if (!child)
            child = FrameCreate(m_frameId, 0, code, CreditsEntryProc, nullptr, nullptr);
        CtlTextSetText(child, entry.Data());
        ArrayClear(&entry);
        ++code;
    }
    // Code now stands one past the last entry written. If five entries become three, codes 2 to 4
    // are updated and 5 and 6 destroyed.
    DestroyFrom(m_frameId, code, term);
    // The column text switches between its lone full-width entry and its columns with the
    // language: the form it no longer has must not linger.
    if (first == CREDITS_CODE_COLUMN && m_listText == TEXT_STRING_NONE) {
        // A lone entry went to the list codes, so the column codes are emptied; otherwise, with an
        // empty text too, the list codes are. The condition on m_listText protects the entries of
        // a category that has a list of its own.
        if (single)
            DestroyFrom(m_frameId, CREDITS_CODE_COLUMN, CREDITS_CODE_COLUMN_END);
        else
            DestroyFrom(m_frameId, CREDITS_CODE_LIST, CREDITS_CODE_LIST_END);
    }
}

// Calls place(child, code) for the stacked children, then the two columns.
template <class Stacked, class Column>
void Walk(uint32_t frameId, Stacked stacked, Column column) {
    // Either heading may be absent, so a missing one is skipped; in the ranges below the first
    // missing child ends the run.
    for (int32_t code : {(int32_t)CREDITS_CODE_TITLE, (int32_t)CREDITS_CODE_SUBTITLE})
        if (const uint32_t child = Child(frameId, code))
            stacked(child);
    for (int32_t code = CREDITS_CODE_LIST; code < CREDITS_CODE_LIST_END; ++code) {
        const uint32_t child = Child(frameId, code);
        if (!child)
            break;
        stacked(child);
    }
    // Finishes the left column before the right. Stepping by 2 splits the entries by parity: of
    // three, the first and third (0x1000003, 0x1000005) go left and the second (0x1000004) goes
    // right.
    for (int side = 0; side < 2; ++side)
        for (int32_t code = CREDITS_CODE_COLUMN + side; code < CREDITS_CODE_COLUMN_END; code += 2) {
            const uint32_t child = Child(frameId, code);
            if (!child)
                break;
            column(side, child);
        }
}

void CCreditsCategoryFrame::Layout(float width) {
    // Top to bottom: y counts down from the top edge of the client area.
    const FrameRect client = FrameGetClientRect(m_frameId);
    const float height = client.top - client.bottom;
    float y = height;
    float columnY[2] = {0, 0};
    const float half = width / 2;
    Walk(
        m_frameId,
        [&](uint32_t child) {
            const FrameVec2 dims = FrameCalcFitDims(child, FrameVec2{width, 0});
            // Subtracted before the move because the position is the child's lower edge: in a
            // height of 100, a title 30 high is placed at y = 70.
            y -= dims.y;
            FrameMove(child, FrameVec2{0, y}, FrameVec2{width, dims.y});
        },
        [&](int side, uint32_t child) {
            const FrameVec2 dims = FrameCalcFitDims(child, FrameVec2{half, 0});
            columnY[side] += dims.y;
            // Both columns hang from the y where the stacked children ended, which is final here
            // because Walk visits those first. With y = 40, entries 10 high in one column land at
            // 30 and then 20; side * half shifts the right column by half the width.
            FrameMove(child, FrameVec2{side * half, y - columnY[side]}, FrameVec2{half, dims.y});
        });
}

// Must fit the children to the same widths as Layout, full for stacked ones and half for columns,
// or wrapped text would get a height other than the one measured.
FrameVec2 CCreditsCategoryFrame::Measure(float width) {
    float stackedHeight = 0, stackedWidth = 0;
    float columnHeight[2] = {0, 0}, columnWidth[2] = {0, 0};
    const float half = width / 2;
    Walk(
        m_frameId,
        [&](uint32_t child) {
            const FrameVec2 dims = FrameCalcFitDims(child, FrameVec2{width, 0});
            stackedHeight += dims.y;
            stackedWidth = std::max(stackedWidth, dims.x);
        },
        [&](int side, uint32_t child) {
            const FrameVec2 dims = FrameCalcFitDims(child, FrameVec2{half, 0});
            columnHeight[side] += dims.y;
            columnWidth[side] = std::max(columnWidth[side], dims.x);
        });
    // The columns stand side by side, so their widths add up but only the taller one counts for
    // height: 60 stacked over columns of 40 and 20 gives 60 + 40 = 100.
    return FrameVec2{std::max(stackedWidth, columnWidth[0] + columnWidth[1]),
                     stackedHeight + std::max(columnHeight[0], columnHeight[1])};
}

// Layers a style, a font and a border over CtlTextProc. The class query names that base and adds
// its style bit; messages not handled here go on through FrameDefProc.
template <int32_t Style>
int32_t CreditsTextProc(const FrameMsgHdr* hdr, void* msg, void* result, FrameRect border) {
    if (hdr->msgId == FRAME_MSG_GET_CLASS) {
        FrameMsgGetClass* query = (FrameMsgGetClass*)msg;
        *query->baseProc = CtlTextProc;
        if (query->styles)
            *query->styles |= TEXT_CLASS_STYLE;
        return 0;
    }
    if (!hdr->frameId)
        return 0;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            // Runs first, so the base class has handled the creation before the text style and
            // font are applied; its answer is what the caller gets.
            const int32_t answer = FrameDefProc(hdr, msg, result);
            FrameSetTextStyle(hdr->frameId, Style);
            CtlSendMsg75Value(hdr->frameId, ENTRY_FONT);
            return answer;
        }
        case FRAME_MSG_GET_BORDER:
            // The border is written only when there is somewhere to put it, yet the message counts
            // as answered either way.
            if (result)
                *(FrameRect*)result = border;
            return 1;
        default:
            return FrameDefProc(hdr, msg, result);
    }
}

} // namespace

// Borders as {left, bottom, right, top}.
int32_t CreditsTitleProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    // The title keeps 64 below and 16 above its text, twice the subtitle's 32 and 8.
    return CreditsTextProc<9>(hdr, msg, result, FrameRect{0, 64, 0, 16});
}

int32_t CreditsSubtitleProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    return CreditsTextProc<8>(hdr, msg, result, FrameRect{0, 32, 0, 8});
}

int32_t CreditsEntryProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    return CreditsTextProc<0>(hdr, msg, result, FrameRect{4, 4, 4, 4});
}

int32_t CreditsCategoryProc(const FrameMsgHdr* hdr, void* msg, void* result) {
    const uint32_t frameId = hdr->frameId;
    if (!frameId)
        return FrameDefProc(hdr, msg, result);
    // No instance exists yet during create, so the lookup is left out and the create case sets the
    // pointer itself.
    CCreditsCategoryFrame* category =
        hdr->msgId == FRAME_MSG_CREATE ? nullptr : static_cast<CCreditsCategoryFrame*>(CtlInstanceFind(hdr));
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            // The message holds a pointer to the create value, which is itself the row pointer,
            // hence the double indirection.
            const CreditsCategory* row = msg ? *(const CreditsCategory* const*)msg : nullptr;
            ASSERTMSG(row, "msg.createParam");
            category = CtlInstanceCreate<CCreditsCategoryFrame>(hdr);
            FrameSetMouseFlags(frameId, 0, 0xFFFFFFFF);
            if (category && row)
                category->Create(row);
            // Also done without a row. Decode then finds both text ids still at TEXT_STRING_NONE
            // and requests nothing.
            FrameSubscribe(frameId, FRAME_MSG_LANGUAGE);
            break;
        }
        case FRAME_MSG_DESTROY:
            CtlInstanceDestroy<CCreditsCategoryFrame>(hdr);
            break;
        case FRAME_MSG_TEXT_DECODED: {
            const FrameMsgTextDecoded* decoded = (const FrameMsgTextDecoded*)msg;
            if (!category || !decoded)
                return 0;
            switch ((int)decoded->slot) {
                case CREDITS_DECODE_LIST:
                    category->Fill(CREDITS_CODE_LIST, CREDITS_CODE_LIST_END, decoded->text);
                    break;
                case (int)CREDITS_DECODE_COLUMN:
                    category->Fill(CREDITS_CODE_COLUMN, CREDITS_CODE_COLUMN_END, decoded->text);
                    break;
                default:
                    ASSERT_UNREACHABLE("No valid case for switch variable '(int)msg.userParam'");
                    return 0;
            }
            // New entries change both the height the category needs and the places of its
            // children, so size and layout are both renewed.
            FrameRequestResize(frameId);
            FrameInvalidateLayout(frameId);
            return 0;
        }
        // The old entries stay in place until the newly decoded texts arrive and Fill overwrites
        // them.
        case FRAME_MSG_LANGUAGE:
            if (category)
                category->Decode();
            break;
        case FRAME_MSG_SIZE:
            if (category && msg)
                category->Layout(((const FrameMsgSize*)msg)->width);
            break;
        case FRAME_MSG_CALC_SIZE: {
            const FrameMsgCalcSize* calc = (const FrameMsgCalcSize*)msg;
            if (category && calc && calc->answer) {
                *calc->answer = category->Measure(calc->maxDims.x);
                return 1;
            }
            break;
        }
        default:
            break;
    }
    return FrameDefProc(hdr, msg, result);
}
