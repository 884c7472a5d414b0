// A fake of the framework's thread manager for the tests: document managers, one
// context over the program's text store, the two compartments, candidate and
// reading elements, display attributes by atom (atom 100 + n is attribute n) and a
// message pump over the headless window model. Objects stay owned by the fake;
// the program's Release calls are counted only.
#pragma once

#include "Platform/Ime/PlatTsf.h"
#include "Platform/Window/PlatWindow.h"

#include <map>
#include <string>
#include <vector>

// Answers the program's text service calls from plain fields that a test fills in, and keeps the
// sinks and requests it receives so that the test can play the framework's side. The program
// starts at FakeThreadMgr, which hands out pointers to its own document managers and compartments
// and to the elements a test registers. FakeDocMgr::CreateContext then captures the program's text
// store and composition sink. Tests call the stored sinks themselves, except that
// FakeCompartment::Set notifies its own. The manager and the registered elements must outlive the
// program's use of them, and nothing here locks.
struct FakeCompartment final : PlatTsfCompartment {
    PlatGuid guid = {};
    PlatVariant value = {PLAT_VT_I4, 0};
    ITfCompartmentEventSink* sink = nullptr;
    void Release() override {}
    HRESULT GetValue(PlatVariant* v) override {
        *v = value;
        return S_OK;
    }
    // Holds one sink, so a second advise replaces the first. The cookie is a fixed number that
    // UnadviseSink does not check.
    HRESULT AdviseSink(ITfCompartmentEventSink* s, uint32_t* cookie) override {
        sink = s;
        *cookie = 7;
        return S_OK;
    }
    HRESULT UnadviseSink(uint32_t) override {
        sink = nullptr;
        return S_OK;
    }
    // Plays a change made by the framework or the user. The value is stored before the sink is
    // called, so a GetValue from inside OnChange reads the new one. The sink is also called when
    // the value is the same as before; without a sink the value is only stored.
    void Set(int32_t v) {
        value = {PLAT_VT_I4, v};
        if (sink)
            sink->OnChange(guid);
    }
};

struct FakeContext final : PlatTsfContext {
    ITfTextEditSink* editSink = nullptr;
    // What EnumAttributes reports. The test fills it before it triggers the edit.
    std::vector<PlatTsfPropRange> props;
    // Counts TerminateComposition calls. The composition sink is not called from there, so a test
    // that needs the end of a composition reported has to do that itself.
    int terminated = 0;
    void Release() override {}
    HRESULT AdviseTextEditSink(ITfTextEditSink* sink, uint32_t* cookie) override {
        editSink = sink;
        *cookie = 3;
        return S_OK;
    }
    HRESULT UnadviseSink(uint32_t) override {
        editSink = nullptr;
        return S_OK;
    }
    // Ignores the edit cookie and the range and returns every entry of props. The caller gets a
    // pointer into the vector, which holds only until props is next changed.
    HRESULT EnumAttributes(uint32_t, const PlatTsfRange&, const PlatTsfPropRange** ranges, unsigned* count) override {
        *ranges = props.data();
        *count = (unsigned)props.size();
        return S_OK;
    }
    HRESULT TerminateComposition() override {
        ++terminated;
        return S_OK;
    }
};

struct FakeDocMgr final : PlatTsfDocumentMgr {
    ITextStoreACP* store = nullptr;
    ITfContextOwnerCompositionSink* composition = nullptr;
    FakeContext context;
    void Release() override {}
    // Keeps the store and the composition sink for the test and returns the embedded context. A
    // second call overwrites both and returns the same context.
    HRESULT CreateContext(uint32_t, uint32_t, ITextStoreACP* s, ITfContextOwnerCompositionSink* c, PlatTsfContext** out,
                          uint32_t* cookie) override {
        store = s;
        composition = c;
        *out = &context;
        *cookie = 11;
        return S_OK;
    }
    // Push and Pop succeed without recording anything, so a test cannot tell from the fake whether
    // the context was pushed.
    HRESULT Push(PlatTsfContext*) override { return S_OK; }
    HRESULT Pop(uint32_t) override { return S_OK; }
};

struct FakeElement final : PlatTsfUiElement {
    PlatTsfElementKind kind = PLAT_TSF_ELEMENT_CANDIDATES;
    PlatGuid guid = {};
    // The flags GetUpdatedFlags reports. A test sets others to announce a change of something else
    // than the string.
    uint32_t updated = TF_CLUIE_STRING;
    std::vector<std::u16string> strings;
    std::vector<uint32_t> pages;
    uint32_t current = 0, selection = 0;
    bool vertical = false;
    // Negative means that there is no error index, and GetErrorIndex then fails.
    int32_t error = -1;
    int aborted = 0;
    // Every index passed to SetSelection, in order. The selection field is not changed by it, so
    // GetSelection keeps giving the test's value.
    std::vector<uint32_t> selected;
    void Release() override {}
    PlatTsfElementKind Kind() override { return kind; }
    HRESULT GetGuid(PlatGuid* g) override {
        *g = guid;
        return S_OK;
    }
    HRESULT GetUpdatedFlags(uint32_t* f) override {
        *f = updated;
        return S_OK;
    }
    HRESULT GetCount(uint32_t* c) override {
        *c = (uint32_t)strings.size();
        return S_OK;
    }
    HRESULT GetSelection(uint32_t* i) override {
        *i = selection;
        return S_OK;
    }
    HRESULT GetCurrentPage(uint32_t* p) override {
        *p = current;
        return S_OK;
    }
    // Reports the full number of pages even if out is null or too small, so a caller can ask for
    // the count first. With pages {0, 9, 18} and size 2 it writes 0 and 9 and reports 3.
    HRESULT GetPageIndex(uint32_t* out, uint32_t size, uint32_t* count) override {
        *count = (uint32_t)pages.size();
        for (uint32_t i = 0; out && i < size && i < pages.size(); ++i)
            out[i] = pages[i];
        return S_OK;
    }
    // Replaces the page starts, so a later GetPageIndex returns the program's own paging.
    HRESULT SetPageIndex(const uint32_t* p, uint32_t n) override {
        pages.assign(p, p + n);
        return S_OK;
    }
    // Cuts the string to fit and reports the length without the terminator: five characters into a
    // buffer of 4 give three characters, a zero and length 3. The buffer needs room for at least
    // the terminator.
    HRESULT GetString(uint32_t index, char16_t* text, uint32_t chars, uint32_t* length) override {
        if (index >= strings.size())
            return E_INVALIDARG;
        const std::u16string& s = strings[index];
        uint32_t n = (uint32_t)s.size() < chars - 1 ? (uint32_t)s.size() : chars - 1;
        s.copy(text, n);
        text[n] = 0;
        *length = n;
        return S_OK;
    }
    HRESULT IsVerticalOrderPreferred(bool* v) override {
        *v = vertical;
        return S_OK;
    }
    HRESULT GetErrorIndex(uint32_t* i) override {
        if (error < 0)
            return E_FAIL;
        *i = (uint32_t)error;
        return S_OK;
    }
    HRESULT Abort() override {
        ++aborted;
        return S_OK;
    }
    HRESULT SetSelection(uint32_t index) override {
        selected.push_back(index);
        return S_OK;
    }
};

struct FakeThreadMgr final : PlatTsfThreadMgr {
    FakeDocMgr docs[2];
    // Index of the next entry of docs to hand out. It is not reset by Deactivate, so one fake
    // serves a single activation that makes two managers.
    int docsMade = 0;
    PlatTsfDocumentMgr* focus = nullptr;
    ITfUIElementSink* uiSink = nullptr;
    ITfInputProcessorProfileActivationSink* profileSink = nullptr;
    FakeCompartment openClose, korean;
    // Elements by the id the test announces through uiSink. The pointers belong to the test.
    std::map<uint32_t, FakeElement*> elements;
    uint16_t language = 0x0411;
    bool activated = false;
    std::vector<uint32_t> eatKeys; // virtual keys the text service keeps

    FakeThreadMgr() {
        openClose.guid = {0x58273AAD, 0x01BB, 0x4164, {0x95, 0xC6, 0x75, 0x5B, 0xA0, 0xB5, 0x16, 0x2D}};
        korean.guid = {0x91656349, 0x4BA9, 0x4143, {0xA1, 0xAE, 0x7F, 0xBC, 0x20, 0xB6, 0x31, 0xBC}};
    }
    // Depends on the order in which the program creates its managers. Before the second has its
    // context, the store and sink in it are null.
    FakeDocMgr& Doc() { return docs[1]; } // the second made holds the program's context
    void Release() override {}
    HRESULT ActivateEx(uint32_t* clientId, uint32_t) override {
        activated = true;
        *clientId = 42;
        return S_OK;
    }
    HRESULT Deactivate() override {
        activated = false;
        return S_OK;
    }
    // A third request fails, which shows up a program that makes more managers than expected.
    HRESULT CreateDocumentMgr(PlatTsfDocumentMgr** m) override {
        if (docsMade >= 2)
            return E_FAIL;
        *m = &docs[docsMade++];
        return S_OK;
    }
    HRESULT SetFocus(PlatTsfDocumentMgr* m) override {
        focus = m;
        return S_OK;
    }
    HRESULT AdviseUiElementSink(ITfUIElementSink* s, uint32_t* cookie) override {
        uiSink = s;
        *cookie = 1;
        return S_OK;
    }
    HRESULT AdviseProfileSink(ITfInputProcessorProfileActivationSink* s, uint32_t* cookie) override {
        profileSink = s;
        *cookie = 2;
        return S_OK;
    }
    // The cookies 1 and 2 given out above tell the two sinks apart. Any other cookie changes
    // nothing and still succeeds.
    HRESULT UnadviseSink(uint32_t cookie) override {
        if (cookie == 1)
            uiSink = nullptr;
        if (cookie == 2)
            profileSink = nullptr;
        return S_OK;
    }
    // Knows only the two compartments whose ids the constructor sets; any other id is refused.
    HRESULT GetCompartment(const PlatGuid& guid, PlatTsfCompartment** c) override {
        if (guid == openClose.guid)
            *c = &openClose;
        else if (guid == korean.guid)
            *c = &korean;
        else
            return E_INVALIDARG;
        return S_OK;
    }
    HRESULT GetUIElement(uint32_t id, PlatTsfUiElement** e) override {
        auto it = elements.find(id);
        if (it == elements.end())
            return E_INVALIDARG;
        *e = it->second;
        return S_OK;
    }
    HRESULT GetCurrentLanguage(uint16_t* l) override {
        *l = language;
        return S_OK;
    }
    // Puts the atom into d1 and leaves the rest zero, so GetGuidAtom and GetDisplayAttribute can
    // get it back without a table.
    HRESULT GetGuid(uint32_t atom, PlatGuid* g) override {
        *g = PlatGuid{atom, 0, 0, {}};
        return S_OK;
    }
    HRESULT GetGuidAtom(const PlatGuid& g, uint32_t* atom) override {
        *atom = g.d1;
        return S_OK;
    }
    // Atom 102 gives attribute 2, while 99 fails as an atom without a display attribute.
    HRESULT GetDisplayAttribute(const PlatGuid& g, uint32_t* attribute) override {
        if (g.d1 < 100)
            return E_FAIL;
        *attribute = g.d1 - 100;
        return S_OK;
    }
    // The message result goes into r, and the HRESULT reports success even when r is false.
    // PeekMessage does the same.
    HRESULT GetMessage(PlatMsg* m, bool* r) override {
        *r = PlatWindowGetMessage(m);
        return S_OK;
    }
    HRESULT PeekMessage(PlatMsg* m, bool* r) override {
        *r = PlatWindowPeekMessage(m);
        return S_OK;
    }
    bool Eats(uintptr_t key) {
        for (uint32_t k : eatKeys)
            if (k == key)
                return true;
        return false;
    }
    // The test call and the real call ask the same list, for key down and key up alike, so they
    // agree as long as eatKeys is not changed in between.
    HRESULT TestKeyDown(uintptr_t w, intptr_t, bool* eaten) override {
        *eaten = Eats(w);
        return S_OK;
    }
    HRESULT KeyDown(uintptr_t w, intptr_t, bool* eaten) override {
        *eaten = Eats(w);
        return S_OK;
    }
    HRESULT TestKeyUp(uintptr_t w, intptr_t, bool* eaten) override {
        *eaten = Eats(w);
        return S_OK;
    }
    HRESULT KeyUp(uintptr_t w, intptr_t, bool* eaten) override {
        *eaten = Eats(w);
        return S_OK;
    }
};
