// CtlEditLocal: the edit control's object, shared by the single-line edit and the
// multi-line edit that extends it. Only the edit's own sources include it.
//
// The text is always terminated and its count (terminator included) never exceeds the
// maximum once an operation has finished; the caret, the anchor and every clause stay
// inside the text, whatever the input method hands in.
#pragma once

#include "Engine/Controls/CtlLocal.h"

class CCtlEdit {
public:
    CCtlEdit(uint32_t frameId);
    CCtlEdit(const CCtlEdit&) = delete;
    CCtlEdit& operator=(const CCtlEdit&) = delete;

    // The operations a variant of the edit replaces, in this order.
    virtual ~CCtlEdit();
    virtual void SetCursorFromPoint(FrameVec2 point);
    virtual void SetText(const char16_t* text);
    virtual void Paint(const FrameMsgPaint* paint);
    virtual void OnCreated();
    // false when the frame died meanwhile (a parent's handler destroyed it).
    virtual bool OnKeyCommand(const FrameMsgKey* key);
    virtual void OnMouseDown(const FrameMsgMouse* mouse);
    virtual void OnWheel(int32_t delta);
    virtual void OnChildNotify(const FrameMsgNotify* notify);

    uint32_t m_frameId;
    uint32_t m_cursorIndex = 0;
    uint32_t m_selectionIndex = 0;
    TArray<CtlEditClause> m_clauses{21};
    uint32_t m_composing = 0;
    uint32_t m_imeActive = 0;
    uint32_t m_targetAsSelection = 0;
    uint32_t m_imeStatusFlags = 0;
    uint32_t m_imeMode = 0;
    FrameVec2 m_imeAnchor = {0, 0};
    float m_scrollOffset = 0;
    uint32_t m_maxCharCount = 0xFFFF;
    uint32_t m_readOnly = 0;
    TArray<char16_t> m_text{128};
    CtlTextStore m_hint;
    TArray<uint32_t> m_markers{64};
    FrameVec2 m_pressPoint = {0, 0};

    // ---- shared behaviour -------------------------------------------------------------------
    bool Has(uint32_t styles) const { return FrameTestStyles(m_frameId, styles) != 0; }
    uint32_t Length() const { return m_text.Count() - 1; }
    uint32_t SelMin() const { return m_cursorIndex < m_selectionIndex ? m_cursorIndex : m_selectionIndex; }
    uint32_t SelMax() const { return m_cursorIndex > m_selectionIndex ? m_cursorIndex : m_selectionIndex; }
    bool HintShown() const { return Length() == 0 && !m_composing && m_hint.Decoded(); }
    // This edit may talk to the platform's input method.
    bool IsImeTarget() const;
    // The text shown: the hint, stars for a password, or the text.
    const char16_t* DisplayText(TArray<char16_t>* scratch) const;
    uint32_t Room() const;
    bool Insert(uint32_t index, const char16_t* source, uint32_t count);
    bool Delete(uint32_t min, uint32_t max);
    void DeleteSelection() { Delete(SelMin(), SelMax()); }
    void Normalise(bool filter, bool force);
    void HandSelectionToIme() const;
    void Redraw(bool resize) const;
    // Sends the notification; false when the frame is gone afterwards.
    bool Notify(uint32_t notifyId) const;
    void CompleteComposition() const;
    void Copy() const;
    bool Cut();
    bool Paste();
    bool OnCharacter(const FrameMsgKey* key);
    bool OnFocus(bool gained);
    // false when the frame is gone afterwards.
    bool EndIme(bool notify);
    void OnImeCursor(const FrameMsgImeSelection* selection);
    bool OnImeComposition(const FrameMsgImeComposition* composition);
    void OpenImeWindow(int32_t childCode, const void* record);
    void PlaceImeWindows() const;
    void UpdateCapsLock(bool on);
    void FadeOutCapsLock() const;
    void PlaceCapsLock(const FrameMsgSize* size) const;
    uint32_t PrevWordStart(uint32_t index) const;
    uint32_t NextWordStart(uint32_t index) const;
    float MeasureWidth(const char16_t* text, uint32_t chars) const;
    // The boundary among the first chars characters of text nearest to x (from the text's
    // left edge): the caret place of a click.
    uint32_t NearestBoundary(const char16_t* text, uint32_t chars, float x) const;
    // The runs of one marker value among the first chars characters, for the values that
    // have colours: draw(start, end, value).
    template <class Draw>
    void ForEachColouredMarkerRun(uint32_t chars, Draw&& draw) const {
        const uint32_t markerEnd = m_markers.Count() < chars ? m_markers.Count() : chars;
        for (uint32_t start = 0; start < markerEnd;) {
            const uint32_t value = m_markers[start];
            uint32_t end = start + 1;
            while (end < markerEnd && m_markers[end] == value)
                ++end;
            if (value == 1 || value == 8 || value == 9)
                draw(start, end, value);
            start = end;
        }
    }
};

// Where painting puts the caret, the selection and the scroll focus.
struct CtlEditVisualFocus {
    uint32_t primary, secondary, caret, selectionEnd;
    bool showCaret;
    bool blink; // the selection blinks in the caret layer
};
CtlEditVisualFocus CtlEditGetVisualFocus(const CCtlEdit& edit);

// A solid quad of the colour in the layer: the edit's pieces and its input-method windows.
void CtlEditFillSolid(uint32_t frameId, const float rect[4], uint32_t color, uint32_t layer, HGrModel* modelOut);

// The next of the zero-terminated texts packed one after another in data, never reading
// at or past limit characters (a last text without its terminator ends there): out gets
// it with a terminator, *at moves past it. Outside texts (the input method's lists, a
// caller's candidates) are walked only through this.
void CtlEditNextPackedText(const char16_t* data, uint32_t limit, uint32_t* at, TArray<char16_t>* out);

// The multi-line edit's object (CTL_EDIT_STYLE_MULTILINE), made in place of the edit's.
CCtlEdit* CtlEditMultiLineNew(uint32_t frameId);

// The filter every character that enters the text passes: the character as it is kept,
// or 0 when it is refused. prev and next are its neighbours (0 at either end).
char16_t CtlEditFilter(char16_t c, char16_t prev, char16_t next, uint32_t styles);
