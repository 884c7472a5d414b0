// Ctf: the game window as a Text Services Framework client that owns its text.
//
// A text store mirrors the focused edit box's text; the thread manager runs with UI
// elements only, so candidate and reading windows are the program's own. Every
// composition, candidate page, reading string, selection change and open/close
// change becomes the same payload records as the IMM32 side makes, posted to the
// input queue as the internal messages 0x8004 to 0x800A. Positions the framework
// hands in are clamped to the text; the per-position attribute array covers
// positions 0 to 255 and attributes beyond it are dropped.
#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Os/Posix/Exe/ExeHeap.h"
#include "Base/Os/Posix/Ime/CtfLocal.h"
#include "Base/Os/Posix/OsInput.h"
#include "Base/Rtl/Mem.h"
#include "Platform/Window/PlatWindow.h"

// Carries input method events from the framework to the program, and the program's text, selection
// and focus back, with the shared state in s_tsf. CtfStart makes the thread manager, two document
// managers and two sinks; CtfAttachWindow then activates the manager and ties the text store to
// the real document; CtfEnable gives that document the focus. The framework edits the store under
// a lock it requests, and when an edit ends CtfTextEditSink turns the store's state into one
// composition payload. Candidate pages, reading strings and open state leave through their own
// sinks. What goes to the queue passes through Post, and CtfShutdown also cleans up after a partly
// finished start.
const PlatGuid GUID_TFCAT_TIP_KEYBOARD = {0x34745C63, 0xB2F0, 0x4784, {0x8B, 0x67, 0x5E, 0x12, 0xC8, 0x70, 0x1A, 0x31}};
const PlatGuid GUID_PROP_MODEBIAS = {0x372E0716, 0x974F, 0x40AC, {0xA0, 0x88, 0x08, 0xCD, 0xC9, 0x2E, 0xBF, 0xBC}};
const PlatGuid TSATTRID_Text_Orientation = {
    0x6BAB707F, 0x8785, 0x4C39, {0x8B, 0x52, 0x96, 0xF8, 0x78, 0x30, 0x3F, 0xFB}};
const PlatGuid TSATTRID_Text_VerticalWriting = {
    0x6BBA8195, 0x046F, 0x4EA9, {0xB3, 0x11, 0x97, 0xFD, 0x66, 0xC4, 0x27, 0x4B}};
const PlatGuid GUID_NULL_ID = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};

namespace {

const PlatGuid kProfileOwnUi = {0x037B2C25, 0x480C, 0x4D7F, {0xB0, 0x27, 0xD6, 0xCA, 0x6B, 0x69, 0x78, 0x8A}};
// For language 0x0804 a candidate element with this GUID is laid out horizontally, any other one
// there vertically.
const PlatGuid kChsHorizontal = {0x414AC301, 0x8D95, 0x43C8, {0x99, 0xD0, 0x3F, 0x25, 0xE4, 0x07, 0x69, 0x45}};
// Indexed by position in the whole text, not in the composition: a composition of 10 characters
// starting at 250 has attributes for 250 to 255 only, and one starting at 256 has none.
constexpr unsigned ATTR_POSITIONS = 256;
constexpr unsigned COMP_CHARS = 255;

class CtfTextStore;
class CtfUiElementSink;
class CtfProfileSink;
class CtfTextEditSink;

struct Tsf {
    PlatTsfThreadMgr* tm;
    PlatTsfDocumentMgr* docMgr;
    PlatTsfDocumentMgr* emptyDocMgr;
    uint32_t clientId;
    CtfTextStore* store;
    CtfUiElementSink* uiSink;
    CtfProfileSink* profileSink;
    CtfTextEditSink* editSink;
    CtfCompartmentSink* compartments;
    // enabled says which document gets the focus and lets open state and selection reports out.
    // systemUi leaves the candidate and reading windows to the framework. shuttingDown makes Post
    // discard whatever teardown still triggers.
    bool enabled, systemUi, shuttingDown;
    // 0 while the active input processor is kProfileOwnUi, else 1, which is also the starting
    // value. It goes out with each candidate page as readingLayout.
    uint32_t profileFlag;
};
Tsf s_tsf = {};

// Takes over the payload: it is either handed to ImePost or freed here during shutdown, so a
// caller must not touch it afterwards. It has to come from the Mem allocator, because MemFree
// releases it.
void Post(uint32_t message, void* payload) {
    if (s_tsf.shuttingDown) {
        MemFree(payload);
        return;
    }
    ImePost(message, 0, 0, payload);
}

// The record is copied to the heap because Post takes ownership of its payload, while callers
// build theirs on the stack.
void PostRecord(const OsInputRecord& r) {
    OsInputRecord* p = (OsInputRecord*)MEM_ALLOC(sizeof(OsInputRecord), MEM_FLAG_ZERO);
    *p = r;
    Post(IME_MSG_RECORD, p);
}

// 0 when there is no thread manager or the query fails; callers treat that as a language that is
// not Korean.
uint16_t CurrentLanguage() {
    uint16_t lang = 0;
    if (s_tsf.tm && !PlatSucceeded(s_tsf.tm->GetCurrentLanguage(&lang)))
        lang = 0;
    return lang;
}

// A sink's connection to the source it was advised to, so that it can unadvise.
template <class TSource>
struct SinkAdvice {
    // Null means not advised. Unadvise then does nothing, so it may be called twice or after a
    // failed advise.
    TSource* source = nullptr;
    uint32_t cookie = 0xFFFFFFFF;

    // hr: the source's advise call, which filled cookie.
    bool Took(TSource* from, HRESULT hr) {
        // The advise call is an argument of Took, so it has already run and filled cookie by the
        // time this test is made. On failure source stays null and the cookie is never used.
        if (!PlatSucceeded(hr))
            return false;
        source = from;
        return true;
    }
    void Unadvise() {
        if (source)
            source->UnadviseSink(cookie);
        source = nullptr;
        cookie = 0xFFFFFFFF;
    }
};

// ---- the text store -------------------------------------------------------------------------------

struct Attr {
    // Set by a request call and cleared once RetrieveRequestedAttrs has handed the value out.
    bool requested;
    const PlatGuid* guid;
    PlatVariant value, defaultValue;
};

// The document the framework edits. It is both the text store and the composition sink of the one
// context. The framework's methods check the lock and answer with result codes; the overloads of
// SetText and SetSelection further down are the program's own and do nothing while the framework
// holds a lock. Positions are UTF-16 units from the start of the text.
class CtfTextStore final : public ITextStoreACP, public ITfContextOwnerCompositionSink {
public:
    explicit CtfTextStore(uint32_t window) : m_window(window) {
        ImeTextAssign(&m_text, nullptr, 0);
        uint32_t atom = 0;
        if (s_tsf.tm)
            s_tsf.tm->GetGuidAtom(GUID_NULL_ID, &atom);
        // The mode bias default is the atom of the null GUID, so it has to be asked of the thread
        // manager at run time; without a manager it stays 0. The other two defaults are plain
        // zeros.
        m_attrs[0] = {false, &GUID_PROP_MODEBIAS, {PLAT_VT_EMPTY, 0}, {PLAT_VT_I4, (int32_t)atom}};
        m_attrs[1] = {false, &TSATTRID_Text_Orientation, {PLAT_VT_EMPTY, 0}, {PLAT_VT_I4, 0}};
        m_attrs[2] = {false, &TSATTRID_Text_VerticalWriting, {PLAT_VT_EMPTY, 0}, {PLAT_VT_BOOL, 0}};
    }

    int32_t Length() const { return (int32_t)ImeTextLength(m_text); }
    bool Locked() const { return m_locked; }
    bool CanRead() const { return m_locked; }
    // The whole mask is compared because the read bit is part of TS_LF_READWRITE: testing for a
    // nonzero result would let a read lock pass as a write lock.
    bool CanWrite() const { return m_locked && (m_lockFlags & TS_LF_READWRITE) == TS_LF_READWRITE; }

    // ---- ITextStoreACP --------------------------------------------------------------------------
    HRESULT AdviseSink(PlatTsfIid iid, ITextStoreACPSink* sink, uint32_t mask) override {
        if (iid != PLAT_IID_ITEXTSTOREACPSINK || !sink)
            return E_INVALIDARG;
        // One sink at a time. The same sink may advise again, which just replaces its mask; a
        // different one has to wait for UnadviseSink.
        if (m_sink && m_sink != sink)
            return CONNECT_E_ADVISELIMIT;
        m_sink = sink;
        m_mask = mask;
        return S_OK;
    }
    HRESULT UnadviseSink(ITextStoreACPSink* sink) override {
        if (!sink || sink != m_sink)
            return CONNECT_E_NOCONNECTION;
        m_sink = nullptr;
        m_mask = 0;
        return S_OK;
    }
    // Grants the lock by calling the sink's OnLockGranted before returning, so the edit is over
    // when this returns. The sink may ask again from inside that call: a synchronous request is
    // refused, an upgrade from read to read-write is queued, and anything else fails. These
    // outcomes go into result while the method itself returns S_OK.
    HRESULT RequestLock(uint32_t flags, HRESULT* result) override {
        if (!m_sink)
            return E_UNEXPECTED;
        if (!result)
            return E_INVALIDARG;
        if (m_locked) {
            if (flags & TS_LF_SYNC)
                *result = TS_E_SYNCHRONOUS;
            else if ((m_lockFlags & TS_LF_READWRITE) == TS_LF_READ && (flags & TS_LF_READWRITE) == TS_LF_READWRITE) {
                // Run by AfterUnlock once the read lock is gone. One flag is enough: several
                // upgrade requests under one read lock lead to a single write lock.
                m_pendingWrite = true;
                *result = TS_S_ASYNC;
            } else {
                *result = E_FAIL;
            }
            return S_OK;
        }
        m_locked = true;
        // Masking drops TS_LF_SYNC, so m_lockFlags holds just the access bits that CanWrite and
        // the upgrade test compare.
        m_lockFlags = flags & TS_LF_READWRITE;
        *result = m_sink->OnLockGranted(flags & TS_LF_READWRITE);
        m_locked = false;
        m_lockFlags = 0;
        // Must come after m_locked is cleared, otherwise the queued write request would land in
        // the already locked branch above.
        AfterUnlock();
        return S_OK;
    }
    // A queued write lock, then a layout change made under the lock.
    void AfterUnlock() {
        if (m_pendingWrite && m_sink) {
            // Cleared before the request, because RequestLock ends in AfterUnlock again; with the
            // flag still set the two would call each other without end. That inner call also sends
            // a waiting layout change, so the test below then finds nothing left to do.
            m_pendingWrite = false;
            HRESULT r;
            RequestLock(TS_LF_READWRITE, &r);
        }
        if (m_layoutChanged && m_sink) {
            m_layoutChanged = false;
            m_sink->OnLayoutChange(TS_LC_CHANGE, 0);
        }
    }
    HRESULT GetStatus(uint32_t* dynamicFlags, uint32_t* staticFlags) override {
        if (!dynamicFlags || !staticFlags)
            return E_INVALIDARG;
        *dynamicFlags = 0;
        *staticFlags = TS_SS_REGIONS;
        return S_OK;
    }
    // Any range inside the text can be replaced as it stands, so the range is returned unchanged.
    // No lock is needed.
    HRESULT QueryInsert(int32_t start, int32_t end, uint32_t, int32_t* resultStart, int32_t* resultEnd) override {
        if (end < start || end > Length() || start < 0 || !resultStart || !resultEnd)
            return E_INVALIDARG;
        *resultStart = start;
        *resultEnd = end;
        return S_OK;
    }
    HRESULT GetSelection(uint32_t index, uint32_t count, TsSelection* selections, uint32_t* fetched) override {
        if (!CanRead())
            return TS_E_NOLOCK;
        if ((index != TS_DEFAULT_SELECTION && index > 1) || !fetched)
            return E_INVALIDARG;
        *fetched = 0;
        if (!count)
            return S_OK;
        if (!selections)
            return E_INVALIDARG;
        TsSelection& s = selections[0];
        s.start = m_selStart;
        s.end = m_selEnd;
        s.interim = m_interim;
        // An interim selection has no active end. Otherwise the cursor decides: at the start of
        // the selection it is the start, anywhere else the end. With an empty selection both
        // coincide and the start is reported.
        s.activeEnd = m_interim ? TS_AE_NONE : m_cursor == m_selStart ? TS_AE_START : TS_AE_END;
        *fetched = 1;
        return S_OK;
    }
    HRESULT SetSelection(uint32_t count, const TsSelection* selections) override {
        if (!CanWrite())
            return TS_E_NOLOCK;
        if (count != 1 || !selections)
            return E_INVALIDARG;
        int32_t length = Length();
        // The end is clamped against the already clamped start, so start <= end <= length holds
        // for whatever comes in. With 5 characters, 7 to 3 becomes 5 to 5.
        m_selStart = Clamp(selections[0].start, 0, length);
        m_selEnd = Clamp(selections[0].end, m_selStart, length);
        m_interim = selections[0].interim;
        m_cursor = (!m_interim && selections[0].activeEnd == TS_AE_START) ? m_selStart : m_selEnd;
        // During a composition no separate record is sent, since the composition payload carries
        // selection and cursor itself.
        if (!m_composing && s_tsf.enabled && !s_tsf.shuttingDown) {
            OsInputRecord r = {};
            r.kind = OS_INPUT_IME_SELECTION;
            r.x = m_cursor;
            r.value = m_selStart;
            r.flags = (uint32_t)m_selEnd;
            PostRecord(r);
        }
        return S_OK;
    }
    // Copies as much of start to end as fits into textSize and sets next to where the caller
    // should go on. For a text of 10 units, start 2, end -1 and a buffer of 4, the range is 8
    // units, 4 are copied and next becomes 6. Without a buffer nothing is counted and next stays
    // at start. A start at the very end of the text succeeds with zero units.
    HRESULT GetText(int32_t start, int32_t end, char16_t* text, uint32_t textSize, uint32_t* textCount, TsRunInfo* runs,
                    uint32_t runSize, uint32_t* runCount, int32_t* next) override {
        if (!CanRead())
            return TS_E_NOLOCK;
        if (!textCount || !runCount || !next)
            return E_INVALIDARG;
        int32_t length = Length();
        *textCount = 0;
        *runCount = 0;
        *next = start;
        if (start < 0 || start > length)
            return TS_E_INVALIDPOS;
        if (start == length)
            return S_OK;
        // An end of -1 means up to the end of the text; an end before start or past the text is
        // treated the same way instead of being refused.
        if (end == -1 || end < start || end > length)
            end = length;
        uint32_t n = (uint32_t)(end - start);
        if (n > textSize)
            n = textSize;
        if (n && text)
            MemCopy(text, m_text.Data() + start, n * 2);
        else if (!text)
            n = 0;
        *textCount = n;
        if (runs && runSize && n) {
            runs[0] = TsRunInfo{n, 0};
            *runCount = 1;
        }
        *next = start + (int32_t)n;
        return S_OK;
    }
    // Selects the range and lets InsertTextAtSelection replace it, so the selection afterwards
    // covers the new text. Replacing 1 to 3 of "abcd" by one character gives a selection of 1 to 2
    // and a change of old end 3, new end 2.
    HRESULT SetText(uint32_t, int32_t start, int32_t end, const char16_t* text, uint32_t count,
                    TsTextChange* change) override {
        if (!CanWrite())
            return TS_E_NOLOCK;
        int32_t length = Length();
        m_selStart = Clamp(start, 0, length);
        m_selEnd = Clamp(end, m_selStart, length);
        m_interim = false;
        return InsertTextAtSelection(TS_IAS_NOQUERY, text, count, nullptr, nullptr, change);
    }
    HRESULT GetFormattedText(int32_t start, int32_t end, IDataObject** data) override {
        if (!CanRead())
            return TS_E_NOLOCK;
        int32_t length = Length();
        if (!data || start < 0 || start > length)
            return E_INVALIDARG;
        if (end == -1 || end > length)
            end = length;
        if (end < start)
            return E_INVALIDARG;
        *data = CtfCreateDataObject(m_text.Data() + start, (unsigned)(end - start));
        return S_OK;
    }
    HRESULT GetEmbedded() override { return E_NOTIMPL; }
    HRESULT QueryInsertEmbedded(bool* insertable) override {
        if (!insertable)
            return E_INVALIDARG;
        *insertable = false;
        return S_OK;
    }
    HRESULT InsertEmbedded() override { return E_NOTIMPL; }
    // With TS_IAS_QUERYONLY it just reports where the text would go, for which a read lock will
    // do. Otherwise it replaces the selection, leaves the inserted text selected and puts the
    // cursor behind it. A null text with a nonzero count is refused only together with
    // TS_IAS_NOQUERY; otherwise it counts as empty and deletes the selection.
    HRESULT InsertTextAtSelection(uint32_t flags, const char16_t* text, uint32_t count, int32_t* start, int32_t* end,
                                  TsTextChange* change) override {
        if ((flags & TS_IAS_NOQUERY) && (flags & TS_IAS_QUERYONLY))
            return E_INVALIDARG;
        if ((flags & TS_IAS_NOQUERY) && !text && count)
            return E_INVALIDARG;
        if (flags & TS_IAS_QUERYONLY) {
            if (!CanRead())
                return TS_E_NOLOCK;
            if (!start || !end)
                return E_INVALIDARG;
            *start = m_selStart;
            *end = m_selEnd;
            return S_OK;
        }
        if (!CanWrite())
            return TS_E_NOLOCK;
        if (!text)
            count = 0;
        // The old bounds are kept because change must describe the range before the edit, while
        // the members are overwritten with the new one.
        int32_t oldStart = m_selStart, oldEnd = m_selEnd;
        ImeTextReplace(&m_text, oldStart, oldEnd, text, count);
        m_selStart = oldStart;
        m_selEnd = oldStart + (int32_t)count;
        m_cursor = m_selEnd;
        m_interim = false;
        if (!(flags & TS_IAS_NOQUERY) && start && end) {
            *start = m_selStart;
            *end = m_selEnd;
        }
        if (change)
            *change = TsTextChange{oldStart, oldEnd, m_selEnd};
        // Just noted here: the text is still locked, and AfterUnlock tells the sink once the lock
        // is released.
        m_layoutChanged = true;
        return S_OK;
    }
    HRESULT InsertEmbeddedAtSelection() override { return E_NOTIMPL; }
    HRESULT RequestSupportedAttrs(uint32_t flags, uint32_t filterCount, const PlatGuid* filter) override {
        return MarkRequested(flags, filterCount, filter);
    }
    HRESULT RequestAttrsAtPosition(int32_t position, uint32_t filterCount, const PlatGuid* filter,
                                   uint32_t flags) override {
        if (position < 0 || position > Length())
            return TS_E_INVALIDPOS;
        return MarkRequested(flags, filterCount, filter);
    }
    HRESULT RequestAttrsTransitioningAtPosition() override { return E_NOTIMPL; }
    HRESULT FindNextAttrTransition() override { return E_NOTIMPL; }
    // Hands out the attributes marked by an earlier request, at most count of them. Those that do
    // not fit stay marked and come with the next call.
    HRESULT RetrieveRequestedAttrs(uint32_t count, TsAttrVal* values, uint32_t* fetched) override {
        if (!fetched || (count && !values))
            return E_INVALIDARG;
        *fetched = 0;
        for (Attr& a : m_attrs) {
            if (!a.requested || *fetched >= count)
                continue;
            values[*fetched] = TsAttrVal{*a.guid, 0, a.value};
            ++*fetched;
            a.requested = false;
        }
        return S_OK;
    }
    HRESULT GetEndACP(int32_t* end) override {
        if (!CanRead())
            return TS_E_NOLOCK;
        if (!end)
            return E_INVALIDARG;
        *end = Length();
        return S_OK;
    }
    HRESULT GetActiveView(uint32_t* view) override {
        if (!view)
            return E_INVALIDARG;
        *view = 0;
        return S_OK;
    }
    HRESULT GetACPFromPoint() override { return E_NOTIMPL; }
    // The same rectangle is reported for every range: the one last given to CtfSetTextRect, in
    // client coordinates. The clipping test therefore runs against the client size first, and only
    // then are the two corners converted to screen coordinates.
    HRESULT GetTextExt(uint32_t view, int32_t, int32_t, TsRect* rect, bool* clipped) override {
        if (view != 0 || !rect || !clipped)
            return E_INVALIDARG;
        int w, h;
        if (!m_window || !PlatWindowGetClientSize(m_window, &w, &h))
            return TS_E_NOLAYOUT;
        *clipped = !(m_rect.left >= 0 && m_rect.top >= 0 && m_rect.right <= w && m_rect.bottom <= h);
        int l = m_rect.left, t = m_rect.top, r = m_rect.right, b = m_rect.bottom;
        PlatWindowClientToScreen(m_window, &l, &t);
        PlatWindowClientToScreen(m_window, &r, &b);
        *rect = TsRect{l, t, r, b};
        return S_OK;
    }
    HRESULT GetScreenExt(uint32_t view, TsRect* rect) override {
        if (view != 0 || !rect)
            return E_INVALIDARG;
        int w, h, l = 0, t = 0;
        if (!m_window || !PlatWindowGetClientSize(m_window, &w, &h))
            return TS_E_NOLAYOUT;
        PlatWindowClientToScreen(m_window, &l, &t);
        *rect = TsRect{l, t, l + w, t + h};
        return S_OK;
    }
    HRESULT GetWnd(uint32_t view, uint32_t* window) override {
        if (view != 0 || !window)
            return E_INVALIDARG;
        *window = m_window;
        return S_OK;
    }

    // ---- ITfContextOwnerCompositionSink ---------------------------------------------------------
    HRESULT OnStartComposition(const PlatTsfRange*, bool* ok) override {
        m_composing = true;
        // Attributes belong to one composition. They count again only after ReadAttributes has
        // stored a range for this one.
        m_attrsValid = false;
        m_interim = false;
        if (ok)
            *ok = true;
        return S_OK;
    }
    // Records the composition's new range and a copy of its text. The range is clamped to the
    // text, and nothing is posted here; the payload goes out when the edit ends.
    HRESULT OnUpdateComposition(const PlatTsfRange* old, const PlatTsfRange* updated) override {
        if (!updated)
            return S_OK;
        int32_t length = Length();
        int32_t start = Clamp(updated->start, 0, length), end = Clamp(updated->end, start, length);
        // When the composition has lost characters at its front, a cursor left before the new
        // start is pulled up to it. From 3 to 8 shrinking to 5 to 8, a cursor at 4 moves to 5 and
        // one at 7 stays.
        if (old && start > old->start && end - start < old->end - old->start)
            m_cursor = m_cursor > start ? m_cursor : start;
        unsigned n = (unsigned)(end - start);
        // The copy is cut to what m_compText can hold, while m_compEnd keeps the full end of the
        // range.
        if (n > COMP_CHARS)
            n = COMP_CHARS;
        if (n == m_compLength && !MemCmp(m_compText, m_text.Data() + start, n * 2))
            return S_OK;
        MemCopy(m_compText, m_text.Data() + start, n * 2);
        m_compText[n] = 0;
        m_compLength = n;
        m_compStart = start;
        m_compEnd = end;
        return S_OK;
    }
    // Collapses the composition to a point at the end of its range, or at the selection's end when
    // no range is given. After a non-empty range the cursor goes to the end of the selection.
    HRESULT OnEndComposition(const PlatTsfRange* range) override {
        if (range && range->end > range->start)
            m_cursor = m_selEnd;
        m_composing = false;
        int32_t at = range ? Clamp(range->end, 0, Length()) : m_selEnd;
        m_compStart = m_compEnd = at;
        m_compLength = 0;
        m_compText[0] = 0;
        m_attrsValid = false;
        m_interim = false;
        return S_OK;
    }

    // ---- the program's side ---------------------------------------------------------------------
    void SetText(const char16_t* text, unsigned count) {
        // Under a lock the framework is working with positions in the current text, so the
        // program's text is dropped instead of changing it underneath. The caller gets no notice.
        if (m_locked)
            return;
        ImeTextAssign(&m_text, text, count);
        int32_t length = Length();
        m_selStart = Clamp(m_selStart, 0, length);
        m_selEnd = Clamp(m_selEnd, m_selStart, length);
        m_cursor = Clamp(m_cursor, 0, length);
        AfterUnlock();
    }
    // Accepts the bounds in either order. The return value is the larger bound as given, not
    // clamped to the text: start 5 and end 2 return 5 even if the text has 3 characters. Under a
    // lock nothing changes and end comes back as passed.
    int SetSelection(int32_t cursor, int32_t start, int32_t end) {
        if (m_locked)
            return end;
        if (start > end) {
            int32_t t = start;
            start = end;
            end = t;
        }
        int32_t length = Length();
        m_cursor = Clamp(cursor, 0, length);
        m_selStart = Clamp(start, 0, length);
        m_selEnd = Clamp(end, m_selStart, length);
        AfterUnlock();
        return end;
    }
    void SetRect(const TsRect& rect) { m_rect = rect; }
    void ClearComposing() { m_composing = false; }

    // Display attributes of the changed ranges into the per-position array.
    void ReadAttributes(PlatTsfContext* context, uint32_t editCookie, const PlatTsfRange* ranges, unsigned count);
    ImeComposition* MakeComposition() const;

    // Set by CtfAttachWindow and released by CtfShutdown before the store is deleted.
    // ReadAttributes does nothing while it is null.
    PlatTsfContext* m_context = nullptr;
    uint32_t m_editCookie = 0;

private:
    static int32_t Clamp(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : v; }
    HRESULT MarkRequested(uint32_t flags, uint32_t filterCount, const PlatGuid* filter) {
        if (filterCount && !filter)
            return E_INVALIDARG;
        (void)flags; // with or without the value wanted, the default is what we hold
        // Attributes the store does not hold are passed over without an error, so a filter may
        // name any GUID.
        for (uint32_t i = 0; i < filterCount; ++i)
            for (Attr& a : m_attrs)
                if (*a.guid == filter[i]) {
                    a.requested = true;
                    a.value = a.defaultValue;
                }
        return S_OK;
    }

    uint32_t m_window;
    ITextStoreACPSink* m_sink = nullptr;
    uint32_t m_mask = 0;
    bool m_locked = false;
    uint32_t m_lockFlags = 0;
    bool m_pendingWrite = false;
    bool m_layoutChanged = false;
    Attr m_attrs[3];
    bool m_composing = false;
    char16_t m_compText[COMP_CHARS + 1] = {};
    unsigned m_compLength = 0;
    int32_t m_compStart = 0, m_compEnd = 0;
    bool m_attrsValid = false;
    // Entries mean something only while m_attrsValid is set. Starting or ending a composition
    // clears that flag and leaves the array alone.
    uint8_t m_attrCodes[ATTR_POSITIONS] = {};
    TArray<char16_t> m_text{256};
    // Kept so that 0 <= m_selStart <= m_selEnd <= Length(). The cursor is kept inside the text
    // too, but the program may set it apart from both ends of the selection.
    int32_t m_selStart = 0, m_selEnd = 0, m_cursor = 0;
    bool m_interim = false;
    TsRect m_rect = {0, 0, 0, 0};
};

// Resolves each changed range in steps: the context lists its sub-ranges with an atom, the thread
// manager turns the atom into a GUID and the GUID into a display attribute, and ImeAttributeCode
// maps that to the code stored per position. A range that cannot be listed is skipped and the
// others are still read.
void CtfTextStore::ReadAttributes(PlatTsfContext* context, uint32_t editCookie, const PlatTsfRange* ranges,
                                  unsigned count) {
    if (!context || !s_tsf.tm)
        return;
    for (unsigned i = 0; i < count; ++i) {
        const PlatTsfPropRange* subs = nullptr;
        unsigned n = 0;
        if (!PlatSucceeded(context->EnumAttributes(editCookie, ranges[i], &subs, &n)) || !subs)
            continue;
        for (unsigned k = 0; k < n; ++k) {
            const PlatTsfPropRange& sub = subs[k];
            // Stays in force when the value is not an integer atom or one of the two lookups
            // fails, so the positions still get a defined code.
            uint32_t code = 6;
            PlatGuid guid;
            uint32_t attribute;
            if (sub.value.vt == PLAT_VT_I4 && PlatSucceeded(s_tsf.tm->GetGuid((uint32_t)sub.value.value, &guid)) &&
                PlatSucceeded(s_tsf.tm->GetDisplayAttribute(guid, &attribute)))
                code = (uint32_t)ImeAttributeCode(attribute);
            // A sub-range reaching past the composition is left out whole, not cut. It is compared
            // with the range last stored by OnUpdateComposition.
            if (sub.end > m_compEnd)
                continue;
            // Positions past the array are dropped: they are never written.
            for (int32_t p = sub.start < 0 ? 0 : sub.start; p < sub.end && p < (int32_t)ATTR_POSITIONS; ++p)
                m_attrCodes[p] = (uint8_t)code;
            m_attrsValid = true;
        }
    }
}

// Builds a new payload from the whole text, the selection and the attribute runs; the caller owns
// it and passes it to Post. Without valid attributes it has no runs, and it is built outside a
// composition as well, with the composing field 0.
ImeComposition* CtfTextStore::MakeComposition() const {
    ImeRun runs[IME_MAX_RUNS];
    unsigned runCount = 0;
    if (m_attrsValid) {
        int32_t end = m_compStart + (int32_t)m_compLength;
        if (end > (int32_t)ATTR_POSITIONS)
            end = (int32_t)ATTR_POSITIONS;
        for (int32_t p = m_compStart < 0 ? 0 : m_compStart; p < end && runCount < IME_MAX_RUNS; ++p) {
            // Neighbouring positions with equal codes are merged into one run. Codes 1, 1, 2 at
            // positions 4 to 6 give the runs 4 to 6 with 1 and 6 to 7 with 2, ends being
            // exclusive. The loop condition stops at IME_MAX_RUNS, so runs is not overfilled.
            if (runCount && runs[runCount - 1].end == p && runs[runCount - 1].attribute == m_attrCodes[p])
                runs[runCount - 1].end = p + 1;
            else
                runs[runCount++] = ImeRun{p, p + 1, m_attrCodes[p]};
        }
    }
    ImeComposition head = {(uint32_t)m_selStart,
                           (uint32_t)m_selEnd,
                           (uint32_t)m_cursor,
                           m_composing ? 1u : 0u,
                           m_interim ? 1u : 0u,
                           0,
                           0,
                           0};
    return ImeBuildComposition(head, m_text.Data(), m_text.Count(), runs, runCount);
}

// ---- sinks ------------------------------------------------------------------------------------------

class CtfTextEditSink final : public ITfTextEditSink {
public:
    // Attributes are read first because MakeComposition builds its runs from them. A null record
    // or null ranges means no attribute changes, yet the payload is still sent, as text or
    // selection may have changed.
    HRESULT OnEndEdit(ITfEditRecord* record) override {
        CtfTextStore* store = s_tsf.store;
        if (!store)
            return S_OK;
        const PlatTsfRange* ranges = nullptr;
        unsigned n = record ? record->GetAttributeChanges(&ranges) : 0;
        store->ReadAttributes(store->m_context, store->m_editCookie, ranges, ranges ? n : 0);
        // Tested here although Post tests it too, so that no payload is built just to be freed.
        if (!s_tsf.shuttingDown)
            Post(IME_MSG_COMPOSITION, store->MakeComposition());
        return S_OK;
    }
    bool Advise(PlatTsfContext* context) {
        return context && m_advice.Took(context, context->AdviseTextEditSink(this, &m_advice.cookie));
    }
    void Unadvise() { m_advice.Unadvise(); }
    void Release() {
        // Unadvise has to come before Release: a sink deleted while still advised would leave its
        // source with a dangling pointer.
        ASSERTMSG(m_advice.source == nullptr, "m_pic == NULL");
        delete this;
    }

private:
    SinkAdvice<PlatTsfContext> m_advice;
};

class CtfUiElementSink final : public ITfUIElementSink {
public:
    // Tells the framework whether to draw the element itself. That stays true for system UI, for
    // an element that cannot be fetched and for kinds other than candidates and reading, which are
    // the two the program draws.
    HRESULT BeginUIElement(uint32_t id, bool* show) override {
        if (!show)
            return E_INVALIDARG;
        *show = true;
        if (s_tsf.systemUi)
            return S_OK;
        PlatTsfUiElement* el = Element(id);
        if (!el)
            return S_OK;
        PlatTsfElementKind kind = el->Kind();
        if (kind == PLAT_TSF_ELEMENT_CANDIDATES || kind == PLAT_TSF_ELEMENT_READING)
            *show = false;
        if (kind == PLAT_TSF_ELEMENT_CANDIDATES) {
            ++m_open;
            uint16_t lang = CurrentLanguage();
            // The low 10 bits are the primary language. The exact test for 0x0804 has to stand
            // before the one for 0x04, because 0x0804 & 0x3FF is 0x04 as well. So 0x0404 gives
            // vertical, 0x0412 horizontal, and 0x0804 depends on the element's GUID.
            uint32_t primary = lang & 0x3FF;
            if (primary == 0x11)
                m_vertical = 1;
            else if (lang == 0x0804) {
                PlatGuid guid;
                m_vertical = PlatSucceeded(el->GetGuid(&guid)) && guid == kChsHorizontal ? 0 : 1;
            } else
                m_vertical = primary == 0x04 ? 1 : 0;
        }
        // GetUIElement hands over a reference, so each path on which Element returned an element
        // has to end in Release.
        el->Release();
        return S_OK;
    }
    HRESULT UpdateUIElement(uint32_t id) override {
        if (s_tsf.systemUi)
            return S_OK;
        PlatTsfUiElement* el = Element(id);
        if (!el)
            return S_OK;
        if (el->Kind() == PLAT_TSF_ELEMENT_CANDIDATES)
            UpdateCandidates(id, el);
        else if (el->Kind() == PLAT_TSF_ELEMENT_READING)
            UpdateReading(el);
        el->Release();
        return S_OK;
    }
    HRESULT EndUIElement(uint32_t id) override {
        if (s_tsf.systemUi)
            return S_OK;
        PlatTsfUiElement* el = Element(id);
        if (!el)
            return S_OK;
        if (el->Kind() == PLAT_TSF_ELEMENT_CANDIDATES) {
            if (m_open)
                --m_open;
            // The close message waits for the last open candidate element and is sent only if a
            // page was shown, so the program never gets a close without an open before it.
            if (!m_open && m_shown) {
                m_shown = false;
                Post(IME_MSG_CAND_CLOSE, nullptr);
            }
        } else if (el->Kind() == PLAT_TSF_ELEMENT_READING) {
            m_readingShown = false;
            Post(IME_MSG_READING_CLOSE, nullptr);
        }
        el->Release();
        return S_OK;
    }
    bool Advise(PlatTsfThreadMgr* tm) { return m_advice.Took(tm, tm->AdviseUiElementSink(this, &m_advice.cookie)); }
    void Unadvise() { m_advice.Unadvise(); }
    void Release() {
        ASSERTMSG(m_advice.source == nullptr, "m_ptm == NULL");
        delete this;
    }
    bool Shown() const { return m_shown; }
    uint32_t LastId() const { return m_lastId; }

private:
    static PlatTsfUiElement* Element(uint32_t id) {
        PlatTsfUiElement* el = nullptr;
        if (!s_tsf.tm || !PlatSucceeded(s_tsf.tm->GetUIElement(id, &el)))
            return nullptr;
        return el;
    }
    void UpdateCandidates(uint32_t id, PlatTsfUiElement* el);
    // Posts the reading string with its layout and error position. If the string cannot be read
    // nothing is posted, and an unknown layout counts as horizontal.
    void UpdateReading(PlatTsfUiElement* el) {
        char16_t text[COMP_CHARS + 1] = {};
        uint32_t length = 0;
        if (!PlatSucceeded(el->GetString(0, text, COMP_CHARS + 1, &length)))
            return;
        // GetString reports the length itself, so it is limited to what the buffer can hold before
        // it is used as a count.
        if (length > COMP_CHARS)
            length = COMP_CHARS;
        bool vertical = false;
        if (!PlatSucceeded(el->IsVerticalOrderPreferred(&vertical)))
            vertical = false;
        uint32_t error;
        // -1 stands for no error position.
        int32_t errorIndex = PlatSucceeded(el->GetErrorIndex(&error)) ? (int32_t)error : -1;
        m_readingShown = true;
        if (!s_tsf.shuttingDown)
            Post(IME_MSG_READING_OPEN, ImeBuildReading(!vertical, text, length, errorIndex));
    }

    SinkAdvice<PlatTsfThreadMgr> m_advice;
    // Candidate element of the latest update. CtfCandidateSelect and CtfCandidateAbort act on it,
    // after checking Shown.
    uint32_t m_lastId = 0;
    bool m_shown = false;
    // Number of candidate elements begun and not yet ended; m_shown in contrast says whether a
    // page has been posted.
    unsigned m_open = 0;
    uint32_t m_vertical = 0;
    bool m_readingShown = false;
};

// The page starts the element shows; *got of them are usable. False when it cannot tell.
bool ReadPageIndex(PlatTsfUiElement* el, TArray<uint32_t>* pages, uint32_t* got) {
    uint32_t pageCount = 0;
    *got = 0;
    // Asked twice: first without a buffer for the number of pages, then for the page starts. An
    // element with no pages is a success with *got at 0, so callers must compare an index with
    // *got before reading pages.
    if (!PlatSucceeded(el->GetPageIndex(nullptr, 0, &pageCount)))
        return false;
    ArraySetCount(pages, pageCount ? pageCount : 1);
    if (pageCount && !PlatSucceeded(el->GetPageIndex(pages->Data(), pageCount, got)))
        return false;
    if (*got > pageCount)
        *got = pageCount;
    return true;
}

// Pages of 10 when the service shows any page of 10 or more, else of 9.
void Repaginate(PlatTsfUiElement* el) {
    uint32_t count = 0, got = 0;
    TArray<uint32_t> pages;
    if (!PlatSucceeded(el->GetCount(&count)) || !ReadPageIndex(el, &pages, &got))
        return;
    uint32_t size = 9;
    for (uint32_t i = 0; i < got; ++i) {
        // The last page has no following start and ends at count. For 25 candidates with starts 0,
        // 10 and 20 the first page has 10, so the size is 10. For 12 with starts 0, 5 and 10 no
        // page reaches 10, and the new starts are 0 and 9.
        uint32_t end = i + 1 < got ? pages[i + 1] : count;
        if (end > pages[i] && end - pages[i] >= 10)
            size = 10;
    }
    TArray<uint32_t> fresh;
    for (uint32_t start = 0; start < count; start += size)
        ArrayAdd(&fresh, start);
    if (fresh.Count())
        el->SetPageIndex(fresh.Data(), fresh.Count());
}

// Sends the current page as one block. Any failed query before the block is allocated leaves the
// page on screen as it was.
void CtfUiElementSink::UpdateCandidates(uint32_t id, PlatTsfUiElement* el) {
    m_lastId = id;
    uint32_t flags = 0;
    // Pages are redone only when the strings changed, and before they are read below, so that
    // start and end come from the new division.
    if (PlatSucceeded(el->GetUpdatedFlags(&flags)) && (flags & TF_CLUIE_STRING))
        Repaginate(el);
    uint32_t count = 0, selection = 0, current = 0, got = 0;
    if (!PlatSucceeded(el->GetCount(&count)))
        return;
    int32_t shownSelection = PlatSucceeded(el->GetSelection(&selection)) ? (int32_t)selection : -1;
    TArray<uint32_t> pages;
    if (!PlatSucceeded(el->GetCurrentPage(&current)) || !ReadPageIndex(el, &pages, &got))
        return;
    // With starts 0, 9 and 18, current page 2 and 25 candidates, start is 18 and end falls back to
    // 25, which gives 7 candidates. An unknown page starts at 0. The checks that follow keep start
    // <= end <= count, so the unsigned end - start cannot wrap.
    uint32_t start = current < got ? pages[current] : 0;
    uint32_t end = current + 1 < got ? pages[current + 1] : count;
    if (start > count)
        start = count;
    if (end > count || end < start)
        end = count;
    // Limits the number of strings copied into the fixed-size payload.
    if (end - start > IME_PAGE_MAX)
        end = start + IME_PAGE_MAX;
    if (s_tsf.shuttingDown)
        return;
    ImeCandidates* out = (ImeCandidates*)MEM_ALLOC(sizeof(ImeCandidates), MEM_FLAG_ZERO);
    unsigned at = 0;
    for (uint32_t i = start; i < end; ++i) {
        char16_t text[COMP_CHARS + 1] = {};
        uint32_t length = 0;
        // An unreadable candidate becomes an empty string and still takes its place, so the later
        // ones keep their index on the page.
        if (!PlatSucceeded(el->GetString(i, text, COMP_CHARS + 1, &length)))
            length = 0;
        if (length > COMP_CHARS)
            length = COMP_CHARS;
        // at counts UTF-16 units, the extra 1 being the place of the terminator, so the strings
        // lie one after the other. That is why bytes is at * 2.
        at += ImeCopyCandidateText(out->strings + at, text, length) + 1;
        ++out->copied;
    }
    out->vertical = m_vertical;
    out->count = count;
    out->readingLayout = s_tsf.profileFlag;
    // The index as the element reports it, not relative to pageStart; -1 when it cannot be read.
    out->selection = shownSelection;
    out->pageStart = start;
    // At least 9, even for a short last page: 7 copied strings give 9, 10 give 10.
    out->pageCount = out->copied > 9 ? out->copied : 9;
    out->bytes = at * 2;
    // The first page opens the window and later ones change it, until EndUIElement clears m_shown.
    Post(m_shown ? IME_MSG_CAND_CHANGE : IME_MSG_CAND_OPEN, out);
    m_shown = true;
}

// ---- open state ---------------------------------------------------------------------------------------

bool IsKorean(uint32_t lang) {
    return (lang & 0x3FF) == 0x12;
}

// Korean has its own mode compartment, of which only the value 1 counts as open. For other
// languages the keyboard's open/close value is returned as read.
int32_t ReadOpenState(uint32_t lang) {
    int32_t value = 0;
    if (IsKorean(lang))
        return CtfReadCompartment(s_tsf.tm, GUID_COMPARTMENT_KOREAN_MODE, &value) && value == 1 ? 1 : 0;
    CtfReadCompartment(s_tsf.tm, GUID_COMPARTMENT_KEYBOARD_OPENCLOSE, &value);
    return value;
}

// Reports are dropped while the program has input disabled. Nothing is lost by that, as CtfEnable
// reads and reports the state afresh.
void ReportOpenState(int32_t open, uint32_t lang) {
    if (!s_tsf.enabled || s_tsf.shuttingDown)
        return;
    OsInputRecord r = {};
    r.kind = OS_INPUT_IME_STATE;
    r.x = 1;
    r.value = open;
    r.flags = ImeLangFromLayout(lang);
    PostRecord(r);
}

// Both compartments are watched, but only the one that ReadOpenState uses for the current language
// is reported; a change in the other says nothing about the open state.
void OnCompartmentChange(const PlatGuid& guid, uintptr_t) {
    uint16_t lang = CurrentLanguage();
    if (IsKorean(lang)) {
        if (!(guid == GUID_COMPARTMENT_KOREAN_MODE))
            return;
    } else if (!(guid == GUID_COMPARTMENT_KEYBOARD_OPENCLOSE)) {
        return;
    }
    ReportOpenState(ReadOpenState(lang), lang);
}

void WatchCompartments() {
    // A profile can be activated before CtfAttachWindow has made the compartment sink. There is
    // nothing to watch with then, and CtfAttachWindow calls this again.
    if (!s_tsf.compartments)
        return;
    s_tsf.compartments->Watch(s_tsf.tm, GUID_COMPARTMENT_KEYBOARD_OPENCLOSE);
    s_tsf.compartments->Watch(s_tsf.tm, GUID_COMPARTMENT_KOREAN_MODE);
}

class CtfProfileSink final : public ITfInputProcessorProfileActivationSink {
public:
    HRESULT OnActivated(uint32_t profileType, uint16_t languageId, const PlatGuid& category, const PlatGuid& profile,
                        uint32_t flags) override {
        // Deactivations and profiles that are not keyboards are ignored.
        if (!(flags & TF_IPSINK_FLAG_ACTIVE) || !(category == GUID_TFCAT_TIP_KEYBOARD))
            return S_OK;
        // A profile that is not an input processor reports the plain open/close value with
        // language 0. It leaves profileFlag as the last input processor set it.
        if (profileType != TF_PROFILETYPE_INPUTPROCESSOR) {
            int32_t value = 0;
            CtfReadCompartment(s_tsf.tm, GUID_COMPARTMENT_KEYBOARD_OPENCLOSE, &value);
            ReportOpenState(value, 0);
            return S_OK;
        }
        // The language comes from the notification, not from CurrentLanguage, so the report
        // matches the profile being activated.
        ReportOpenState(ReadOpenState(languageId), languageId);
        s_tsf.profileFlag = profile == kProfileOwnUi ? 0 : 1;
        WatchCompartments();
        return S_OK;
    }
    bool Advise(PlatTsfThreadMgr* tm) { return m_advice.Took(tm, tm->AdviseProfileSink(this, &m_advice.cookie)); }
    void Unadvise() { m_advice.Unadvise(); }
    void Release() {
        ASSERTMSG(m_advice.source == nullptr, "m_ptm == NULL");
        delete this;
    }

private:
    SinkAdvice<PlatTsfThreadMgr> m_advice;
};

OsInputMsg FromPlat(const PlatMsg& m) {
    return OsInputMsg{m.window, m.message, m.wParam, m.lParam, 0};
}

} // namespace

// ---- operations for the IMM32 side -------------------------------------------------------------------

bool CtfStart() {
    // A second start keeps the running state and counts as success.
    if (s_tsf.tm)
        return true;
    s_tsf = Tsf{};
    s_tsf.profileFlag = 1;
    s_tsf.tm = PlatTsfCreateThreadMgr();
    if (!s_tsf.tm)
        return false;
    if (!PlatSucceeded(s_tsf.tm->CreateDocumentMgr(&s_tsf.emptyDocMgr)) ||
        !PlatSucceeded(s_tsf.tm->CreateDocumentMgr(&s_tsf.docMgr))) {
        // CtfShutdown checks each member for null, so it can clean up after any of these steps. A
        // sink whose Advise failed is covered too, as its source is null and the assertion in
        // Release holds.
        CtfShutdown();
        return false;
    }
    s_tsf.uiSink = new CtfUiElementSink();
    if (!s_tsf.uiSink->Advise(s_tsf.tm)) {
        CtfShutdown();
        return false;
    }
    s_tsf.profileSink = new CtfProfileSink();
    if (!s_tsf.profileSink->Advise(s_tsf.tm)) {
        CtfShutdown();
        return false;
    }
    return true;
}

// Needs a successful CtfStart and works for one window only: once a store exists, further calls
// return false.
bool CtfAttachWindow(uint32_t window) {
    if (!s_tsf.tm || s_tsf.store)
        return false;
    // Comes before CreateContext, which needs the client id filled in here.
    if (!PlatSucceeded(s_tsf.tm->ActivateEx(&s_tsf.clientId, TF_TMAE_UIELEMENTENABLEDONLY)))
        return false;
    s_tsf.store = new CtfTextStore(window);
    PlatTsfContext* context = nullptr;
    uint32_t cookie = 0;
    if (!s_tsf.docMgr ||
        !PlatSucceeded(s_tsf.docMgr->CreateContext(s_tsf.clientId, 0, s_tsf.store, s_tsf.store, &context, &cookie)) ||
        !context)
        return false;
    // Set before the context is pushed and the edit sink advised, because OnEndEdit reads both
    // members as soon as edits arrive.
    s_tsf.store->m_context = context;
    s_tsf.store->m_editCookie = cookie;
    if (!PlatSucceeded(s_tsf.docMgr->Push(context)))
        return false;
    s_tsf.editSink = new CtfTextEditSink();
    s_tsf.editSink->Advise(context);
    s_tsf.compartments = new CtfCompartmentSink(OnCompartmentChange, 0);
    WatchCompartments();
    return true;
}

// Takes things down with the thread manager last, since the sinks and the compartments still have
// to unadvise from it. It may be called with nothing started.
void CtfShutdown() {
    // Set first: the calls below can make the framework call back into the sinks, and nothing of
    // that may reach the queue.
    s_tsf.shuttingDown = true;
    // The edit sink is advised on the store's context, so it has to let go before that context is
    // released.
    if (s_tsf.editSink) {
        s_tsf.editSink->Unadvise();
        s_tsf.editSink->Release();
        s_tsf.editSink = nullptr;
    }
    if (s_tsf.store) {
        if (s_tsf.store->m_context)
            s_tsf.store->m_context->Release();
        s_tsf.store->m_context = nullptr;
        s_tsf.clientId = 0;
        delete s_tsf.store;
        s_tsf.store = nullptr;
    }
    if (s_tsf.emptyDocMgr)
        s_tsf.emptyDocMgr->Release();
    s_tsf.emptyDocMgr = nullptr;
    if (s_tsf.docMgr) {
        s_tsf.docMgr->Pop(TF_POPF_ALL);
        s_tsf.docMgr->Release();
    }
    s_tsf.docMgr = nullptr;
    if (s_tsf.uiSink) {
        s_tsf.uiSink->Unadvise();
        s_tsf.uiSink->Release();
        s_tsf.uiSink = nullptr;
    }
    if (s_tsf.profileSink) {
        s_tsf.profileSink->Unadvise();
        s_tsf.profileSink->Release();
        s_tsf.profileSink = nullptr;
    }
    if (s_tsf.compartments) {
        s_tsf.compartments->UnwatchAll();
        delete s_tsf.compartments;
        s_tsf.compartments = nullptr;
    }
    if (s_tsf.tm) {
        s_tsf.tm->Deactivate();
        s_tsf.tm->Release();
    }
    // Clears shuttingDown along with the rest, so CtfStart can run again.
    s_tsf = Tsf{};
}

void CtfEnable() {
    if (!s_tsf.tm)
        return;
    s_tsf.tm->SetFocus(s_tsf.docMgr);
    // Must precede the report, which ReportOpenState drops while enabled is false.
    s_tsf.enabled = true;
    uint16_t lang = CurrentLanguage();
    ReportOpenState(ReadOpenState(lang), lang);
}

void CtfDisable() {
    if (!s_tsf.tm)
        return;
    // Moves the focus to a document that never gets a context, so input methods have no text to
    // work on while the thread manager stays active.
    s_tsf.tm->SetFocus(s_tsf.emptyDocMgr);
    s_tsf.enabled = false;
}

// Gives the focus again to the document that fits the current setting, without changing the
// setting or reporting anything.
void CtfSetFocus() {
    if (s_tsf.tm)
        s_tsf.tm->SetFocus(s_tsf.enabled ? s_tsf.docMgr : s_tsf.emptyDocMgr);
}

bool CtfIsEnabled() {
    return s_tsf.enabled;
}

void CtfSetText(const char16_t* text, unsigned count) {
    if (s_tsf.store)
        s_tsf.store->SetText(text, count);
}

int CtfSetSelection(int32_t cursor, int32_t start, int32_t end) {
    return s_tsf.store ? s_tsf.store->SetSelection(cursor, start, end) : end;
}

int CtfSetTextRect(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    if (!s_tsf.store)
        return 0;
    s_tsf.store->SetRect(TsRect{left, top, right, bottom});
    return 1;
}

// Does nothing unless a candidate page has been posted and not closed, because LastId means
// nothing before that. The index goes to the element unchanged.
void CtfCandidateSelect(uint32_t index) {
    if (!s_tsf.uiSink || !s_tsf.uiSink->Shown() || !s_tsf.tm)
        return;
    PlatTsfUiElement* el = nullptr;
    if (PlatSucceeded(s_tsf.tm->GetUIElement(s_tsf.uiSink->LastId(), &el)) && el) {
        el->SetSelection(index);
        el->Release();
    }
}

void CtfCandidateAbort() {
    if (!s_tsf.uiSink || !s_tsf.uiSink->Shown() || !s_tsf.tm)
        return;
    PlatTsfUiElement* el = nullptr;
    if (PlatSucceeded(s_tsf.tm->GetUIElement(s_tsf.uiSink->LastId(), &el)) && el) {
        el->Abort();
        el->Release();
    }
}

void CtfTerminateComposition() {
    if (s_tsf.store && s_tsf.store->m_context)
        s_tsf.store->m_context->TerminateComposition();
}

// Composing is cleared first, so whatever the framework calls back while it ends the composition
// already finds the store not composing.
void CtfCompositionEnd() {
    if (s_tsf.store)
        s_tsf.store->ClearComposing();
    CtfTerminateComposition();
}

void CtfSetOwnUi(bool drawnByProgram) {
    bool systemUi = !drawnByProgram;
    if (systemUi == s_tsf.systemUi)
        return;
    // Has to run before the switch: the UI sink returns early once systemUi is set, and an element
    // closed after that would leave the program's candidate window without its close message.
    CtfCompositionEnd();
    s_tsf.systemUi = systemUi;
}

// Offers the key and, if the framework wants it, delivers it as well. True means the key was
// consumed and the program should not handle it again. A successful call that did not eat the key
// counts as false.
bool CtfTestKeyDown(uintptr_t wParam, intptr_t lParam) {
    bool eaten = false;
    if (!s_tsf.tm || !PlatSucceeded(s_tsf.tm->TestKeyDown(wParam, lParam, &eaten)) || !eaten)
        return false;
    // Reset so that the answer comes from KeyDown alone and not from the test before it.
    eaten = false;
    return s_tsf.tm->KeyDown(wParam, lParam, &eaten) == S_OK && eaten;
}

bool CtfTestKeyUp(uintptr_t wParam, intptr_t lParam) {
    bool eaten = false;
    if (!s_tsf.tm || !PlatSucceeded(s_tsf.tm->TestKeyUp(wParam, lParam, &eaten)) || !eaten)
        return false;
    eaten = false;
    return s_tsf.tm->KeyUp(wParam, lParam, &eaten) == S_OK && eaten;
}

// Fetches a message through the framework's pump and offers key messages to it at once. The
// message is returned either way, with eaten telling whether the framework took the key. False
// means no manager, a failed call or a false result from the pump, and msg is then left untouched.
bool CtfGetMessage(OsInputMsg* msg, bool* eaten) {
    *eaten = false;
    PlatMsg m;
    bool result = false;
    if (!s_tsf.tm || !PlatSucceeded(s_tsf.tm->GetMessage(&m, &result)) || !result)
        return false;
    *msg = FromPlat(m);
    if (m.message == PLAT_WM_KEYDOWN)
        *eaten = CtfTestKeyDown(m.wParam, m.lParam);
    else if (m.message == PLAT_WM_KEYUP)
        *eaten = CtfTestKeyUp(m.wParam, m.lParam);
    return true;
}

// Unlike CtfGetMessage it does not offer keys to the framework, so a key that is only looked at is
// not delivered to it from here.
bool CtfPeekMessage(OsInputMsg* msg) {
    PlatMsg m;
    bool result = false;
    if (!s_tsf.tm || !PlatSucceeded(s_tsf.tm->PeekMessage(&m, &result)) || !result)
        return false;
    *msg = FromPlat(m);
    return true;
}
