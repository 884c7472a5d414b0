// CtfDataOjb: the data object the text store hands out for formatted text: the
// text as UTF-16 with its terminator, in global memory, in one format only.
#include "Base/Os/Posix/Ime/CtfLocal.h"
#include "Base/Rtl/Mem.h"

namespace {

// Holds one private UTF-16 copy of the text and serves it as Unicode text in global memory.
// GetData allocates a block of the size TextBytes reports and lets GetDataHere fill it, so both
// ways of asking share one copy routine. An empty text keeps m_text null and is served as a lone
// terminator of 2 bytes. The object starts with one reference, and the Release that drops the last
// one frees the copy and the object.
class CtfDataObject final : public IDataObject {
public:
    CtfDataObject(const char16_t* text, unsigned count) {
        if (!count)
            return; // an empty text holds no memory
        // One element more than count leaves room for the terminator: 5 characters take 12 bytes.
        m_text = PlatGlobalAlloc(PLAT_GMEM_FIXED, (count + 1) * 2);
        if (!m_text)
            return;
        char16_t* p = (char16_t*)PlatGlobalLock(m_text);
        if (p) {
            MemCopy(p, text, count * 2);
            p[count] = 0;
            PlatGlobalUnlock(m_text);
        }
    }
    void Release() override {
        if (--m_refs)
            return;
        PlatGlobalFree(m_text);
        delete this;
    }
    HRESULT GetData(const PlatFormatEtc& format, PlatStgMedium* medium) override {
        if (format.format != PLAT_CF_UNICODETEXT || !medium)
            return E_INVALIDARG;
        PlatHGlobal h = PlatGlobalAlloc(PLAT_GMEM_MOVEABLE | PLAT_GMEM_ZEROINIT | PLAT_GMEM_SHARE, TextBytes());
        if (!h)
            return E_OUTOFMEMORY;
        medium->tymed = PLAT_TYMED_HGLOBAL;
        medium->global = h;
        // GetDataHere tests tymed and locks global, so both must be set before the call.
        HRESULT hr = GetDataHere(format, medium);
        // On failure the block is freed here and the handle cleared, so the caller is not left
        // with a handle to freed memory.
        if (!PlatSucceeded(hr)) {
            PlatGlobalFree(h);
            medium->global = nullptr;
        }
        return hr;
    }
    HRESULT GetDataHere(const PlatFormatEtc& format, PlatStgMedium* medium) override {
        if (format.format != PLAT_CF_UNICODETEXT)
            return DV_E_FORMATETC;
        if (!medium || !(medium->tymed & PLAT_TYMED_HGLOBAL))
            return DV_E_TYMED;
        void* dst = PlatGlobalLock(medium->global);
        if (!dst)
            return E_FAIL;
        HRESULT hr = S_OK;
        // A block shorter than the text is refused whole, with nothing copied; the unlock below
        // still runs on this path.
        if (PlatGlobalSize(medium->global) < TextBytes()) {
            hr = STG_E_MEDIUMFULL;
        } else if (m_text) {
            const void* src = PlatGlobalLock(m_text);
            if (src) {
                MemCopy(dst, src, TextBytes());
                PlatGlobalUnlock(m_text);
            } else {
                hr = E_FAIL;
            }
        } else {
            MemZero(dst, 2);
        }
        PlatGlobalUnlock(medium->global);
        return hr;
    }
    HRESULT QueryGetData(const PlatFormatEtc& format) override {
        if (!(format.aspect & PLAT_DVASPECT_CONTENT))
            return DV_E_DVASPECT;
        if (format.format == PLAT_CF_UNICODETEXT && (format.tymed & PLAT_TYMED_HGLOBAL))
            return S_OK;
        return DV_E_TYMED;
    }
    HRESULT GetCanonicalFormatEtc(const PlatFormatEtc& in, PlatFormatEtc* out) override {
        if (!out)
            return E_INVALIDARG;
        *out = in;
        out->targetDevice = nullptr;
        return DATA_S_SAMEFORMATETC;
    }
    HRESULT SetData() override { return E_NOTIMPL; }
    HRESULT EnumFormatEtc() override { return E_NOTIMPL; }
    HRESULT DAdvise() override { return E_NOTIMPL; }
    HRESULT DUnadvise() override { return E_NOTIMPL; }
    HRESULT EnumDAdvise() override { return E_NOTIMPL; }

private:
    // GetData sizes its block with this too, which is why the size test in GetDataHere passes for
    // it.
    size_t TextBytes() const { return m_text ? PlatGlobalSize(m_text) : 2; }
    unsigned m_refs = 1;
    PlatHGlobal m_text = nullptr;
};

} // namespace

IDataObject* CtfCreateDataObject(const char16_t* text, unsigned count) {
    return new CtfDataObject(text, count);
}
