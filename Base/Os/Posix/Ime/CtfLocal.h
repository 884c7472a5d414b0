// CtfLocal: the framework side's objects shared by its files.
#pragma once

#include "Base/Os/Posix/Ime/ImeLocal.h"
#include "Platform/Ime/PlatTsf.h"

// Watches compartments of the thread manager and calls back on each change.
class CtfCompartmentSink final : public ITfCompartmentEventSink {
public:
    typedef void (*Callback)(const PlatGuid& guid, uintptr_t user);
    CtfCompartmentSink(Callback callback, uintptr_t user) : m_callback(callback), m_user(user) {}
    ~CtfCompartmentSink() { UnwatchAll(); }
    // Adds the compartment (unadvised first when it is watched already); false on failure.
    bool Watch(PlatTsfThreadMgr* tm, const PlatGuid& guid);
    void UnwatchAll();
    HRESULT OnChange(const PlatGuid& guid) override;

private:
    struct Entry {
        PlatGuid guid;
        PlatTsfCompartment* compartment;
        uint32_t cookie; // 0xFFFFFFFF: none
    };
    Callback m_callback;
    uintptr_t m_user;
    TArray<Entry> m_entries{10};
};

// The data object of formatted text (count characters; reference count 1).
IDataObject* CtfCreateDataObject(const char16_t* text, unsigned count);

// Reads a compartment's 32-bit value: false when it cannot be read as one.
bool CtfReadCompartment(PlatTsfThreadMgr* tm, const PlatGuid& guid, int32_t* value);

extern const PlatGuid GUID_COMPARTMENT_KEYBOARD_OPENCLOSE;
extern const PlatGuid GUID_COMPARTMENT_KOREAN_MODE;
extern const PlatGuid GUID_TFCAT_TIP_KEYBOARD;
extern const PlatGuid GUID_PROP_MODEBIAS;
extern const PlatGuid TSATTRID_Text_Orientation;
extern const PlatGuid TSATTRID_Text_VerticalWriting;
extern const PlatGuid GUID_NULL_ID;
