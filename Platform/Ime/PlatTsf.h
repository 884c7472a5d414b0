// PlatTsf: our own declarations of the Text Services Framework interfaces the
// program talks to, and the stand-in for the framework's thread manager.
//
// The program is a framework client: it implements the text store and the sinks
// (the abstract classes marked "program side") and calls the framework through
// the ones marked "framework side". Linux has no framework, so the framework side
// is a single stand-in object (thread manager with its keystroke manager, message
// pump, category and display-attribute managers, profiles, compartment manager and
// UI-element manager) made by a factory that tests install; without a factory the
// framework is unavailable, as on a system that lacks it. Result codes and flags
// keep the values clients know, so records and logs keep their meaning.
#pragma once

#include <cstddef>
#include <cstdint>

struct PlatMsg;

typedef int32_t HRESULT;

constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOTIMPL = (HRESULT)0x80004001;
constexpr HRESULT E_NOINTERFACE = (HRESULT)0x80004002;
constexpr HRESULT E_FAIL = (HRESULT)0x80004005;
constexpr HRESULT E_UNEXPECTED = (HRESULT)0x8000FFFF;
constexpr HRESULT E_OUTOFMEMORY = (HRESULT)0x8007000E;
constexpr HRESULT E_INVALIDARG = (HRESULT)0x80070057;
constexpr HRESULT TS_S_ASYNC = 0x00040300;
constexpr HRESULT TS_E_INVALIDPOS = (HRESULT)0x80040200;
constexpr HRESULT TS_E_NOLOCK = (HRESULT)0x80040201;
constexpr HRESULT TS_E_NOLAYOUT = (HRESULT)0x80040206;
constexpr HRESULT TS_E_SYNCHRONOUS = (HRESULT)0x80040208;
constexpr HRESULT CONNECT_E_NOCONNECTION = (HRESULT)0x80040200;
constexpr HRESULT CONNECT_E_ADVISELIMIT = (HRESULT)0x80040201;
constexpr HRESULT DV_E_FORMATETC = (HRESULT)0x80040064;
constexpr HRESULT DV_E_TYMED = (HRESULT)0x80040069;
constexpr HRESULT DV_E_DVASPECT = (HRESULT)0x8004006B;
constexpr HRESULT DATA_S_SAMEFORMATETC = 0x00040130;
constexpr HRESULT STG_E_MEDIUMFULL = (HRESULT)0x80030070;

inline bool PlatSucceeded(HRESULT hr) {
    return hr >= 0;
}

enum : uint32_t {
    TS_LF_SYNC = 0x1,
    TS_LF_READ = 0x2,
    TS_LF_READWRITE = 0x6,
    TS_SS_REGIONS = 0x2,
    TS_IAS_NOQUERY = 0x1,
    TS_IAS_QUERYONLY = 0x2,
    TS_AE_NONE = 0,
    TS_AE_START = 1,
    TS_AE_END = 2,
    TS_LC_CHANGE = 1,
    TS_ATTR_FIND_WANT_VALUE = 0x8,
    TS_DEFAULT_SELECTION = 0xFFFFFFFF,
    TF_TMAE_UIELEMENTENABLEDONLY = 0x4,
    TF_POPF_ALL = 0x1,
    TF_CLUIE_STRING = 0x2,
    TF_IPSINK_FLAG_ACTIVE = 0x1,
    TF_PROFILETYPE_INPUTPROCESSOR = 1,
    TF_PROFILETYPE_KEYBOARDLAYOUT = 2,
    PLAT_VT_EMPTY = 0,
    PLAT_VT_I4 = 3,
    PLAT_VT_BOOL = 11,
    PLAT_CF_UNICODETEXT = 13,
    PLAT_DVASPECT_CONTENT = 1,
    PLAT_TYMED_HGLOBAL = 1,
};

struct PlatGuid {
    uint32_t d1;
    uint16_t d2, d3;
    uint8_t d4[8];
};
inline bool operator==(const PlatGuid& a, const PlatGuid& b) {
    if (a.d1 != b.d1 || a.d2 != b.d2 || a.d3 != b.d3)
        return false;
    for (int i = 0; i < 8; ++i)
        if (a.d4[i] != b.d4[i])
            return false;
    return true;
}

struct PlatVariant {
    uint16_t vt;
    int32_t value; // VT_I4, or VT_BOOL as 0 / -1
};

// A range of character positions (ACP), end exclusive.
struct PlatTsfRange {
    int32_t start, end;
};

struct TsSelection {
    int32_t start, end;
    uint32_t activeEnd; // TS_AE_*
    bool interim;
};
struct TsTextChange {
    int32_t start, oldEnd, newEnd;
};
struct TsRunInfo {
    uint32_t count;
    uint32_t type; // 0: plain
};
struct TsAttrVal {
    PlatGuid attribute;
    uint32_t overlapId;
    PlatVariant value;
};
struct TsRect {
    int32_t left, top, right, bottom;
};

// One display attribute sub-range as the attribute property gives it.
struct PlatTsfPropRange {
    int32_t start, end;
    PlatVariant value; // VT_I4: the GUID atom of the display attribute
};

// Global memory blocks as clipboard-style data travels in them.
typedef struct PlatGlobalBlock* PlatHGlobal;
enum : uint32_t {
    PLAT_GMEM_FIXED = 0x0000,
    PLAT_GMEM_MOVEABLE = 0x0002,
    PLAT_GMEM_ZEROINIT = 0x0040,
    PLAT_GMEM_SHARE = 0x2000,
};
PlatHGlobal PlatGlobalAlloc(uint32_t flags, size_t bytes); // null on failure
void* PlatGlobalLock(PlatHGlobal block);                   // null on failure
bool PlatGlobalUnlock(PlatHGlobal block);
size_t PlatGlobalSize(PlatHGlobal block);
void PlatGlobalFree(PlatHGlobal block);
// Tests: the next locks fail while set.
void PlatGlobalFailLocks(bool fail);

struct PlatFormatEtc {
    uint32_t format;
    const void* targetDevice;
    uint32_t aspect;
    int32_t index;
    uint32_t tymed;
};
struct PlatStgMedium {
    uint32_t tymed;
    PlatHGlobal global;
};

// ---- program side ---------------------------------------------------------------------------
class ITextStoreACPSink {
public:
    virtual HRESULT OnLockGranted(uint32_t flags) = 0;
    virtual HRESULT OnLayoutChange(uint32_t code, uint32_t view) = 0;

protected:
    ~ITextStoreACPSink() = default;
};

class ITfEditRecord {
public:
    // The ranges whose display attribute property changed in the edit.
    virtual unsigned GetAttributeChanges(const PlatTsfRange** ranges) = 0;

protected:
    ~ITfEditRecord() = default;
};

class ITfTextEditSink {
public:
    virtual HRESULT OnEndEdit(ITfEditRecord* record) = 0;

protected:
    ~ITfTextEditSink() = default;
};

class ITfContextOwnerCompositionSink {
public:
    virtual HRESULT OnStartComposition(const PlatTsfRange* range, bool* ok) = 0;
    // old: the composition's range so far; updated: its new range (null: none).
    virtual HRESULT OnUpdateComposition(const PlatTsfRange* old, const PlatTsfRange* updated) = 0;
    virtual HRESULT OnEndComposition(const PlatTsfRange* range) = 0;

protected:
    ~ITfContextOwnerCompositionSink() = default;
};

class ITfUIElementSink {
public:
    virtual HRESULT BeginUIElement(uint32_t id, bool* show) = 0;
    virtual HRESULT UpdateUIElement(uint32_t id) = 0;
    virtual HRESULT EndUIElement(uint32_t id) = 0;

protected:
    ~ITfUIElementSink() = default;
};

class ITfInputProcessorProfileActivationSink {
public:
    virtual HRESULT OnActivated(uint32_t profileType, uint16_t languageId, const PlatGuid& category,
                                const PlatGuid& profile, uint32_t flags) = 0;

protected:
    ~ITfInputProcessorProfileActivationSink() = default;
};

class ITfCompartmentEventSink {
public:
    virtual HRESULT OnChange(const PlatGuid& compartment) = 0;

protected:
    ~ITfCompartmentEventSink() = default;
};

class IDataObject {
public:
    virtual void Release() = 0;
    virtual HRESULT GetData(const PlatFormatEtc& format, PlatStgMedium* medium) = 0;
    virtual HRESULT GetDataHere(const PlatFormatEtc& format, PlatStgMedium* medium) = 0;
    virtual HRESULT QueryGetData(const PlatFormatEtc& format) = 0;
    virtual HRESULT GetCanonicalFormatEtc(const PlatFormatEtc& in, PlatFormatEtc* out) = 0;
    virtual HRESULT SetData() = 0;
    virtual HRESULT EnumFormatEtc() = 0;
    virtual HRESULT DAdvise() = 0;
    virtual HRESULT DUnadvise() = 0;
    virtual HRESULT EnumDAdvise() = 0;

protected:
    ~IDataObject() = default;
};

enum PlatTsfIid : uint32_t { PLAT_IID_ITEXTSTOREACPSINK, PLAT_IID_OTHER };

// The program's text store, as the framework sees it.
class ITextStoreACP {
public:
    virtual HRESULT AdviseSink(PlatTsfIid iid, ITextStoreACPSink* sink, uint32_t mask) = 0;
    virtual HRESULT UnadviseSink(ITextStoreACPSink* sink) = 0;
    // S_OK with *result the grant's result, TS_S_ASYNC (queued) or an error.
    virtual HRESULT RequestLock(uint32_t flags, HRESULT* result) = 0;
    virtual HRESULT GetStatus(uint32_t* dynamicFlags, uint32_t* staticFlags) = 0;
    virtual HRESULT QueryInsert(int32_t start, int32_t end, uint32_t count, int32_t* resultStart,
                                int32_t* resultEnd) = 0;
    virtual HRESULT GetSelection(uint32_t index, uint32_t count, TsSelection* selections, uint32_t* fetched) = 0;
    virtual HRESULT SetSelection(uint32_t count, const TsSelection* selections) = 0;
    virtual HRESULT GetText(int32_t start, int32_t end, char16_t* text, uint32_t textSize, uint32_t* textCount,
                            TsRunInfo* runs, uint32_t runSize, uint32_t* runCount, int32_t* next) = 0;
    virtual HRESULT SetText(uint32_t flags, int32_t start, int32_t end, const char16_t* text, uint32_t count,
                            TsTextChange* change) = 0;
    // A data object holding the text from start to end (-1: to the end); Release it.
    virtual HRESULT GetFormattedText(int32_t start, int32_t end, IDataObject** data) = 0;
    virtual HRESULT GetEmbedded() = 0;
    virtual HRESULT QueryInsertEmbedded(bool* insertable) = 0;
    virtual HRESULT InsertEmbedded() = 0;
    virtual HRESULT InsertTextAtSelection(uint32_t flags, const char16_t* text, uint32_t count, int32_t* start,
                                          int32_t* end, TsTextChange* change) = 0;
    virtual HRESULT InsertEmbeddedAtSelection() = 0;
    virtual HRESULT RequestSupportedAttrs(uint32_t flags, uint32_t filterCount, const PlatGuid* filter) = 0;
    virtual HRESULT RequestAttrsAtPosition(int32_t position, uint32_t filterCount, const PlatGuid* filter,
                                           uint32_t flags) = 0;
    virtual HRESULT RequestAttrsTransitioningAtPosition() = 0;
    virtual HRESULT FindNextAttrTransition() = 0;
    virtual HRESULT RetrieveRequestedAttrs(uint32_t count, TsAttrVal* values, uint32_t* fetched) = 0;
    virtual HRESULT GetEndACP(int32_t* end) = 0;
    virtual HRESULT GetActiveView(uint32_t* view) = 0;
    virtual HRESULT GetACPFromPoint() = 0;
    virtual HRESULT GetTextExt(uint32_t view, int32_t start, int32_t end, TsRect* rect, bool* clipped) = 0;
    virtual HRESULT GetScreenExt(uint32_t view, TsRect* rect) = 0;
    virtual HRESULT GetWnd(uint32_t view, uint32_t* window) = 0;

protected:
    ~ITextStoreACP() = default;
};

// ---- framework side ---------------------------------------------------------------------------
class PlatTsfContext {
public:
    virtual void Release() = 0;
    virtual HRESULT AdviseTextEditSink(ITfTextEditSink* sink, uint32_t* cookie) = 0;
    virtual HRESULT UnadviseSink(uint32_t cookie) = 0;
    // The display attribute sub-ranges over a range (edit cookie of the text store).
    virtual HRESULT EnumAttributes(uint32_t editCookie, const PlatTsfRange& range, const PlatTsfPropRange** ranges,
                                   unsigned* count) = 0;
    virtual HRESULT TerminateComposition() = 0;

protected:
    ~PlatTsfContext() = default;
};

class PlatTsfDocumentMgr {
public:
    virtual void Release() = 0;
    virtual HRESULT CreateContext(uint32_t clientId, uint32_t flags, ITextStoreACP* store,
                                  ITfContextOwnerCompositionSink* compositionSink, PlatTsfContext** context,
                                  uint32_t* editCookie) = 0;
    virtual HRESULT Push(PlatTsfContext* context) = 0;
    virtual HRESULT Pop(uint32_t flags) = 0;

protected:
    ~PlatTsfDocumentMgr() = default;
};

class PlatTsfCompartment {
public:
    virtual void Release() = 0;
    virtual HRESULT GetValue(PlatVariant* value) = 0;
    virtual HRESULT AdviseSink(ITfCompartmentEventSink* sink, uint32_t* cookie) = 0;
    virtual HRESULT UnadviseSink(uint32_t cookie) = 0;

protected:
    ~PlatTsfCompartment() = default;
};

enum PlatTsfElementKind : uint32_t { PLAT_TSF_ELEMENT_OTHER, PLAT_TSF_ELEMENT_CANDIDATES, PLAT_TSF_ELEMENT_READING };

// A UI element: a candidate list (with its behaviour) or reading information.
class PlatTsfUiElement {
public:
    virtual void Release() = 0;
    virtual PlatTsfElementKind Kind() = 0;
    virtual HRESULT GetGuid(PlatGuid* guid) = 0;
    virtual HRESULT GetUpdatedFlags(uint32_t* flags) = 0;
    virtual HRESULT GetCount(uint32_t* count) = 0;
    virtual HRESULT GetSelection(uint32_t* index) = 0;
    virtual HRESULT GetCurrentPage(uint32_t* page) = 0;
    // pages null: the page count only.
    virtual HRESULT GetPageIndex(uint32_t* pages, uint32_t size, uint32_t* pageCount) = 0;
    virtual HRESULT SetPageIndex(const uint32_t* pages, uint32_t pageCount) = 0;
    // Candidate index (ignored for reading information); chars: at most 255 copied, terminated.
    virtual HRESULT GetString(uint32_t index, char16_t* text, uint32_t chars, uint32_t* length) = 0;
    virtual HRESULT IsVerticalOrderPreferred(bool* vertical) = 0;
    virtual HRESULT GetErrorIndex(uint32_t* index) = 0;
    virtual HRESULT Abort() = 0;
    virtual HRESULT SetSelection(uint32_t index) = 0;

protected:
    ~PlatTsfUiElement() = default;
};

class PlatTsfThreadMgr {
public:
    virtual void Release() = 0;
    virtual HRESULT ActivateEx(uint32_t* clientId, uint32_t flags) = 0;
    virtual HRESULT Deactivate() = 0;
    virtual HRESULT CreateDocumentMgr(PlatTsfDocumentMgr** manager) = 0;
    virtual HRESULT SetFocus(PlatTsfDocumentMgr* manager) = 0;
    virtual HRESULT AdviseUiElementSink(ITfUIElementSink* sink, uint32_t* cookie) = 0;
    virtual HRESULT AdviseProfileSink(ITfInputProcessorProfileActivationSink* sink, uint32_t* cookie) = 0;
    virtual HRESULT UnadviseSink(uint32_t cookie) = 0;
    virtual HRESULT GetCompartment(const PlatGuid& guid, PlatTsfCompartment** compartment) = 0;
    virtual HRESULT GetUIElement(uint32_t id, PlatTsfUiElement** element) = 0;
    virtual HRESULT GetCurrentLanguage(uint16_t* languageId) = 0;
    virtual HRESULT GetGuid(uint32_t atom, PlatGuid* guid) = 0;            // category manager
    virtual HRESULT GetGuidAtom(const PlatGuid& guid, uint32_t* atom) = 0; // category manager
    virtual HRESULT GetDisplayAttribute(const PlatGuid& guid, uint32_t* attribute) = 0;
    // Message pump; *result is the BOOL of the message call.
    virtual HRESULT GetMessage(PlatMsg* msg, bool* result) = 0;
    virtual HRESULT PeekMessage(PlatMsg* msg, bool* result) = 0;
    virtual HRESULT TestKeyDown(uintptr_t wParam, intptr_t lParam, bool* eaten) = 0;
    virtual HRESULT KeyDown(uintptr_t wParam, intptr_t lParam, bool* eaten) = 0;
    virtual HRESULT TestKeyUp(uintptr_t wParam, intptr_t lParam, bool* eaten) = 0;
    virtual HRESULT KeyUp(uintptr_t wParam, intptr_t lParam, bool* eaten) = 0;

protected:
    ~PlatTsfThreadMgr() = default;
};

// The framework: the factory makes the thread manager (null: unavailable).
typedef PlatTsfThreadMgr* (*PlatTsfFactory)();
void PlatTsfSetFactory(PlatTsfFactory factory);
PlatTsfThreadMgr* PlatTsfCreateThreadMgr();
