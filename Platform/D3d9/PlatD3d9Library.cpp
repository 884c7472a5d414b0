// PlatD3d9Library: the libraries our stand-ins provide inside the program, as
// LoadLibraryA, GetProcAddress and FreeLibrary find them, with the hiding and the
// counts tests need. A library is "loaded" while it holds references; nothing is
// mapped, so a library freed and loaded again gives the same module.
#include "Platform/D3d9/PlatD3d9Local.h"
#include "Platform/DDraw/PlatDDraw.h"
#include "Platform/Dxgi/PlatDxgi.h"

#include <cstring>
#include <set>
#include <string>
#include <strings.h>

struct PlatD3d9Library {
    const char* name;
    const char* entryName;
    void* entry;
    UINT refs;
    UINT loads;
    UINT frees;
    bool hidden;
};

namespace {

PlatD3d9Library s_libraries[] = {
    {"d3d9.dll", "Direct3DCreate9", (void*)&Direct3DCreate9, 0, 0, 0, false},
    {"dxgi.dll", "CreateDXGIFactory", (void*)&CreateDXGIFactory, 0, 0, 0, false},
    {"ddraw.dll", "DirectDrawCreate", (void*)&DirectDrawCreate, 0, 0, 0, false},
};

// Hidden entry points, by name (case matters for entry points, as on Windows).
std::set<std::string> s_hiddenEntries;

PlatD3d9Library* Find(const char* name) {
    if (!name)
        return nullptr;
    for (PlatD3d9Library& library : s_libraries)
        if (!strcasecmp(library.name, name))
            return &library;
    return nullptr;
}

} // namespace

HMODULE PlatD3d9LoadLibrary(const char* name) {
    PlatD3dCall call("LoadLibraryA");
    call.S("name", name);
    PlatD3d9Library* library = Find(name);
    if (library)
        ++library->loads;
    if (!library || library->hidden) {
        call.S("module", "null").DoneVoid();
        return nullptr;
    }
    ++library->refs;
    call.S("module", library->name).U("refs", library->refs).DoneVoid();
    return library;
}

void* PlatD3d9GetProcAddress(HMODULE module, const char* name) {
    PlatD3dCall call("GetProcAddress");
    call.S("module", module ? module->name : "null").S("name", name);
    void* entry = nullptr;
    if (module && module->refs && name && !strcmp(name, module->entryName) && !s_hiddenEntries.count(name))
        entry = module->entry;
    call.S("found", entry ? "yes" : "no").DoneVoid();
    return entry;
}

BOOL PlatD3d9FreeLibrary(HMODULE module) {
    PlatD3dCall call("FreeLibrary");
    call.S("module", module ? module->name : "null");
    if (!module || !module->refs) {
        call.S("freed", "no").DoneVoid();
        return 0;
    }
    --module->refs;
    ++module->frees;
    call.U("refs", module->refs).DoneVoid();
    return 1;
}

void PlatD3d9HideLibrary(const char* name, bool hidden) {
    if (PlatD3d9Library* library = Find(name))
        library->hidden = hidden;
}

void PlatD3d9HideEntryPoint(const char* name, bool hidden) {
    if (!name)
        return;
    if (hidden)
        s_hiddenEntries.insert(name);
    else
        s_hiddenEntries.erase(name);
}

UINT PlatD3d9LibraryLoads(const char* name) {
    const PlatD3d9Library* library = Find(name);
    return library ? library->loads : 0;
}

UINT PlatD3d9LibraryFrees(const char* name) {
    const PlatD3d9Library* library = Find(name);
    return library ? library->frees : 0;
}

UINT PlatD3d9LibraryRefs(const char* name) {
    const PlatD3d9Library* library = Find(name);
    return library ? library->refs : 0;
}

void PlatD3dLibraryResetForTests() {
    // References stay: they belong to whoever loaded the library.
    for (PlatD3d9Library& library : s_libraries) {
        library.loads = library.frees = 0;
        library.hidden = false;
    }
    s_hiddenEntries.clear();
    PlatDxgiResetForTests();
    PlatDDrawResetForTests();
}
