// PlatD3d9Execute: who draws a device's draws. Every draw is checked and its vertices
// shaded once, the same way for every executor; the pixels then come from the
// reference rasteriser or from the OpenGL executor the device was given at creation.
//
// Guarantees: the device's caps, results and call lines do not depend on the executor,
// except the rasteriser's notes on how it sampled ("sampler=..."), which only it writes.
// Host memory of every surface stays the truth for everything outside a draw: the
// executor brings it up to date before anyone reads or writes it (PlatD3dHostUse), so
// locks, copies, clears, reading back and presenting see what the draws drew. A draw
// the executor cannot draw is drawn by the rasteriser on host memory instead.
//
// Choice: the variable QV_D3D9_EXECUTOR (tests), else the registry value "Executor"
// under the current user's "Software\Veldrun\Direct3D" key, each "opengl",
// "reference" or "auto". Auto takes OpenGL when the windows are on a desktop and
// OpenGL can draw here; a forced OpenGL that cannot says so once in the log and draws
// with the rasteriser.
#include "Platform/D3d9/PlatD3d9Local.h"

#include "Base/Rtl/Log.h"
#include "Platform/Registry/PlatRegistry.h"
#include "Platform/Window/PlatWindow.h"

#include <cstdlib>
#include <cstring>

namespace {

PlatD3dExecutor* s_active = nullptr; // the OpenGL executor once one has been made
bool s_forcedLogged = false;

enum class Choice { Auto, OpenGl, Reference };

bool Named(const char* text, Choice* choice) {
    if (!strcmp(text, "opengl"))
        *choice = Choice::OpenGl;
    else if (!strcmp(text, "reference"))
        *choice = Choice::Reference;
    else if (!strcmp(text, "auto"))
        *choice = Choice::Auto;
    else
        return false;
    return true;
}

Choice Chosen() {
    Choice choice = Choice::Auto;
    if (const char* env = getenv("QV_D3D9_EXECUTOR"); env && *env) {
        if (!Named(env, &choice))
            LogMsgAnsi(LOG_ERROR, "D3d9: QV_D3D9_EXECUTOR \"%s\" is none of opengl, reference, auto", env);
        return choice;
    }
    PlatHKey key = nullptr;
    if (PlatRegOpenKey(PLAT_HKEY_CURRENT_USER, u"Software\\Veldrun\\Direct3D", PLAT_KEY_QUERY_VALUE, &key) !=
        PLAT_REG_SUCCESS)
        return choice;
    char16_t value[16] = {};
    uint32_t type = 0, bytes = sizeof(value) - sizeof(char16_t);
    if (PlatRegQueryValue(key, u"Executor", &type, value, &bytes) == PLAT_REG_SUCCESS && type == PLAT_REG_SZ) {
        char narrow[16] = {};
        for (unsigned i = 0; i + 1 < 16 && value[i]; ++i)
            narrow[i] = value[i] < 0x80 ? (char)value[i] : '?';
        if (!Named(narrow, &choice))
            LogMsgAnsi(LOG_ERROR, "D3d9: the registry's executor \"%s\" is none of opengl, reference, auto", narrow);
    }
    PlatRegCloseKey(key);
    return choice;
}

} // namespace

PlatD3dExecutor* PlatD3dSelectExecutor() {
    const Choice choice = Chosen();
    if (choice == Choice::Reference || (choice == Choice::Auto && !PlatWindowHasPresenter()))
        return nullptr;
    const char* why = nullptr;
    PlatD3dExecutor* gl = PlatD3dOpenGlExecutor(&why);
    if (gl) {
        s_active = gl;
        return gl;
    }
    if (choice == Choice::OpenGl && !s_forcedLogged) {
        s_forcedLogged = true;
        LogMsgAnsi(LOG_ERROR, "D3d9: OpenGL was asked for but cannot draw here (%s): the reference rasteriser draws",
                   why ? why : "unknown");
    }
    return nullptr;
}

HRESULT PlatD3dExecuteDraw(IDirect3DDevice9* device, const PlatD3dDraw& draw, PlatD3dCall& call) {
    PlatD3dExecutor* executor = device->m_executor;
    if (!executor)
        return PlatD3dRasterDraw(device, draw, call);
    PlatD3dPrepared prepared;
    const HRESULT result = PlatD3dPrepareDraw(draw, call, &prepared);
    if (result != D3D_OK || !prepared.drawable)
        return result;
    if (executor->Draw(draw, prepared))
        return D3D_OK;
    // The rasteriser works on host memory: bring what it reads and writes there.
    const PlatD3dState& state = draw.state;
    PlatD3dHostUse(state.renderTarget, true);
    PlatD3dHostUse(state.depthStencil, true);
    for (IDirect3DBaseTexture9* texture : state.textures)
        if (texture && texture->m_surfaces)
            for (UINT i = 0; i < texture->m_faces * texture->m_levels; ++i)
                PlatD3dHostUse(texture->m_surfaces[i], false);
    return PlatD3dRasterExecute(device, draw, prepared, call);
}

void PlatD3dHostUse(IDirect3DSurface9* surface, bool write, bool whole) {
    if (s_active && surface)
        s_active->HostUse(surface, write, whole);
}

void PlatD3dExecutorForget(const PlatD3dObject* object) {
    if (s_active)
        s_active->Forget(object);
}

const char* PlatD3d9ExecutorName(const IDirect3DDevice9* device) {
    return device && device->m_executor ? device->m_executor->Name() : "reference";
}
