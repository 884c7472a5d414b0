// PlatCom: the little of COM the device back ends use.
//
// `CoInitialize` and `CoUninitialize` are counted per thread (the first call on
// a thread answers S_OK, later ones S_FALSE), `CoCreateInstance` makes objects
// from an in-process class table, `CoTaskMemAlloc`/`CoTaskMemFree` are the task
// allocator, and every object counts itself live from creation to its last
// release, so tests can check that nothing leaked.
#pragma once

#include <stddef.h>
#include <stdint.h>

typedef int32_t PlatHResult;

constexpr PlatHResult PLAT_S_OK = 0;
constexpr PlatHResult PLAT_S_FALSE = 1;
constexpr PlatHResult PLAT_E_NOINTERFACE = (int32_t)0x80004002;
constexpr PlatHResult PLAT_E_POINTER = (int32_t)0x80004003;
constexpr PlatHResult PLAT_E_FAIL = (int32_t)0x80004005;
constexpr PlatHResult PLAT_E_OUTOFMEMORY = (int32_t)0x8007000E;
constexpr PlatHResult PLAT_E_INVALIDARG = (int32_t)0x80070057;
constexpr PlatHResult PLAT_REGDB_E_CLASSNOTREG = (int32_t)0x80040154;

struct PlatGuid {
    uint32_t data1;
    uint16_t data2;
    uint16_t data3;
    uint8_t data4[8];
};
static_assert(sizeof(PlatGuid) == 16, "a GUID is 16 bytes");
bool PlatGuidEqual(const PlatGuid& a, const PlatGuid& b);

// The base of every object: reference counted, asked for its interfaces.
class PlatUnknown {
public:
    PlatUnknown();
    virtual ~PlatUnknown();
    virtual PlatHResult QueryInterface(const PlatGuid& iid, void** object);
    uint32_t AddRef();
    uint32_t Release();

protected:
    // True for the interfaces this object has besides the base.
    virtual bool hasInterface(const PlatGuid& iid) const { return false; }

private:
    uint32_t m_refs = 1;
};

PlatHResult CoInitialize(void* reserved);
void CoUninitialize();
PlatHResult CoCreateInstance(const PlatGuid& clsid, void* outer, uint32_t context, const PlatGuid& iid, void** object);
void* CoTaskMemAlloc(size_t bytes);
void CoTaskMemFree(void* memory);

enum : uint32_t { PLAT_CLSCTX_ALL = 0x17 };

// Makes an object of a class for `iid` (the class table's entries).
typedef PlatHResult (*PlatComFactory)(const PlatGuid& iid, void** object);

// Classes installed at run time (what an installer would register, such as audio
// drivers): CoCreateInstance of `clsid` calls `factory` with the clsid asked.
// Registering a clsid again replaces its entry; false when the table is full.
typedef PlatHResult (*PlatComClassFactory)(const PlatGuid& clsid, const PlatGuid& iid, void** object);
bool PlatComRegisterClass(const PlatGuid& clsid, PlatComClassFactory factory);
void PlatComUnregisterClass(const PlatGuid& clsid);

// ---- test controls ----------------------------------------------------------------------
int PlatComLiveObjects();
// CoInitialize calls not yet matched by CoUninitialize, over all threads.
int PlatComOpenInits();
// Task allocations not yet freed.
int PlatComLiveTaskMemory();
// Makes CoCreateInstance fail with `result` (0: succeed again).
void PlatComFailCreate(PlatHResult result);
