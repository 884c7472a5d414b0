// CtfCompartment: watching the framework's compartments (open/close, the Korean
// input mode). A compartment that cannot be advised is not kept, so unwatching
// touches only what was set up.
#include "Base/Os/Posix/Ime/CtfLocal.h"

const PlatGuid GUID_COMPARTMENT_KEYBOARD_OPENCLOSE = {
    0x58273AAD, 0x01BB, 0x4164, {0x95, 0xC6, 0x75, 0x5B, 0xA0, 0xB5, 0x16, 0x2D}};
const PlatGuid GUID_COMPARTMENT_KOREAN_MODE = {
    0x91656349, 0x4BA9, 0x4143, {0xA1, 0xAE, 0x7F, 0xBC, 0x20, 0xB6, 0x31, 0xBC}};

bool CtfCompartmentSink::Watch(PlatTsfThreadMgr* tm, const PlatGuid& guid) {
    for (unsigned i = 0; i < m_entries.Count(); ++i) {
        Entry& e = m_entries[i];
        if (!(e.guid == guid))
            continue;
        // Watched already: advise anew.
        if (e.cookie != 0xFFFFFFFF)
            e.compartment->UnadviseSink(e.cookie);
        e.compartment->Release();
        for (unsigned k = i + 1; k < m_entries.Count(); ++k)
            m_entries[k - 1] = m_entries[k];
        ArraySetCount(&m_entries, m_entries.Count() - 1);
        break;
    }
    Entry e = {guid, nullptr, 0xFFFFFFFF};
    if (!tm || !PlatSucceeded(tm->GetCompartment(guid, &e.compartment)) || !e.compartment)
        return false;
    if (!PlatSucceeded(e.compartment->AdviseSink(this, &e.cookie))) {
        e.compartment->Release();
        return false;
    }
    ArrayAdd(&m_entries, e);
    return true;
}

void CtfCompartmentSink::UnwatchAll() {
    for (Entry& e : m_entries) {
        if (e.cookie != 0xFFFFFFFF)
            e.compartment->UnadviseSink(e.cookie);
        e.compartment->Release();
    }
    ArrayClear(&m_entries);
}

HRESULT CtfCompartmentSink::OnChange(const PlatGuid& guid) {
    if (m_callback)
        m_callback(guid, m_user);
    return S_OK;
}

bool CtfReadCompartment(PlatTsfThreadMgr* tm, const PlatGuid& guid, int32_t* value) {
    *value = 0;
    PlatTsfCompartment* c = nullptr;
    if (!tm || !PlatSucceeded(tm->GetCompartment(guid, &c)) || !c)
        return false;
    PlatVariant v = {PLAT_VT_EMPTY, 0};
    bool ok = PlatSucceeded(c->GetValue(&v)) && v.vt == PLAT_VT_I4;
    c->Release();
    // A value of another type comes from the text service, not from us: it reads
    // as closed rather than stopping the program.
    if (ok)
        *value = v.value;
    return ok;
}
