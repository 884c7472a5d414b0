// PlatGl: opens EGL with dlopen, makes one headless OpenGL 3.3 core context and
// fills the function table. Every failure is an answer ("no libEGL", "no OpenGL 3.3
// context", "glFoo missing") logged once, never a crash; a half-made context is
// taken down again.
//
// Why our own table over a loader library: the executor uses a few dozen functions,
// a library would be one more package to find at run time, and EGL's
// eglGetProcAddress hands out core functions too (EGL_KHR_get_all_proc_addresses),
// so one lookup path serves all of them; on the desktop, SDL's lookup does the same.
//
// On the desktop the context is SDL's (the window presenter makes it), so frames go
// to the windows through their own buffers; a desktop that cannot give one leaves the
// headless context to draw, and presenting then reads the frame back.
#include "Platform/Gl/PlatGl.h"

#include "Base/Rtl/Log.h"
#include "Platform/Window/PlatWindow.h"

#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <type_traits>

namespace {

typedef void* EGLDisplay;
typedef void* EGLConfig;
typedef void* EGLContext;
typedef void* EGLSurface;
typedef int32_t EGLint;
typedef unsigned EGLBoolean;
typedef unsigned EGLenum;

enum : EGLint {
    kEglNone = 0x3038,
    kEglExtensions = 0x3055,
    kEglHeight = 0x3056,
    kEglWidth = 0x3057,
    kEglSurfaceType = 0x3033,
    kEglPbufferBit = 0x0001,
    kEglRenderableType = 0x3040,
    kEglOpenGlBit = 0x0008,
    kEglOpenGlApi = 0x30A2,
    kEglMajor = 0x3098,
    kEglMinor = 0x30FB,
    kEglProfileMask = 0x30FD,
    kEglCoreProfileBit = 0x1,
    kEglPlatformSurfaceless = 0x31DD,
};

struct Egl {
    void* (*GetProcAddress)(const char*);
    EGLDisplay (*GetPlatformDisplay)(EGLenum, void*, const EGLint*);
    EGLDisplay (*GetDisplay)(void*);
    EGLBoolean (*Initialize)(EGLDisplay, EGLint*, EGLint*);
    EGLBoolean (*Terminate)(EGLDisplay);
    const char* (*QueryString)(EGLDisplay, EGLint);
    EGLBoolean (*BindAPI)(EGLenum);
    EGLBoolean (*ChooseConfig)(EGLDisplay, const EGLint*, EGLConfig*, EGLint, EGLint*);
    EGLContext (*CreateContext)(EGLDisplay, EGLConfig, EGLContext, const EGLint*);
    EGLBoolean (*DestroyContext)(EGLDisplay, EGLContext);
    EGLSurface (*CreatePbufferSurface)(EGLDisplay, EGLConfig, const EGLint*);
    EGLBoolean (*MakeCurrent)(EGLDisplay, EGLSurface, EGLSurface, EGLContext);
    EGLContext (*GetCurrentContext)();
};

const char* s_library = "libEGL.so.1";
bool s_tried = false;
const char* s_why = nullptr;
char s_whyText[160];
void* s_handle = nullptr;
Egl s_egl;
EGLDisplay s_display = nullptr;
EGLContext s_context = nullptr;
EGLSurface s_surface = nullptr;
PlatGl s_gl;
bool s_desktop = false;     // the context is the desktop's
bool s_desktopLost = false; // tests took it away

bool HasWord(const char* list, const char* word) {
    const size_t n = strlen(word);
    for (const char* at = list; at && (at = strstr(at, word)); at += n)
        if ((at == list || at[-1] == ' ') && (at[n] == ' ' || at[n] == 0))
            return true;
    return false;
}

// Takes down a half-made context and its display.
void Drop() {
    if (s_context)
        s_egl.MakeCurrent(s_display, nullptr, nullptr, nullptr), s_egl.DestroyContext(s_display, s_context);
    if (s_display)
        s_egl.Terminate(s_display);
    s_context = s_display = s_surface = nullptr;
}

const char* Fail(const char* why) {
    Drop();
    if (s_handle)
        dlclose(s_handle);
    s_handle = nullptr;
    return why;
}

// A context on a display: surfaceless when EGL allows it, else on a 16 x 16 pbuffer.
bool MakeContext(EGLDisplay display) {
    EGLint major = 0, minor = 0;
    if (!s_egl.Initialize(display, &major, &minor))
        return false;
    s_display = display;
    if (!s_egl.BindAPI(kEglOpenGlApi))
        return false;
    const char* extensions = s_egl.QueryString(display, kEglExtensions);
    const bool surfaceless = HasWord(extensions, "EGL_KHR_surfaceless_context");
    const EGLint configAttribs[] = {kEglRenderableType, kEglOpenGlBit, kEglSurfaceType, kEglPbufferBit, kEglNone};
    EGLConfig config = nullptr;
    EGLint configs = 0;
    const bool haveConfig = s_egl.ChooseConfig(display, configAttribs, &config, 1, &configs) && configs > 0;
    if (!haveConfig && !(surfaceless && HasWord(extensions, "EGL_KHR_no_config_context")))
        return false;
    const EGLint contextAttribs[] = {kEglMajor, 3, kEglMinor, 3, kEglProfileMask, kEglCoreProfileBit, kEglNone};
    s_context = s_egl.CreateContext(display, haveConfig ? config : nullptr, nullptr, contextAttribs);
    if (!s_context)
        return false;
    if (!surfaceless) {
        const EGLint pbufferAttribs[] = {kEglWidth, 16, kEglHeight, 16, kEglNone};
        s_surface = s_egl.CreatePbufferSurface(display, config, pbufferAttribs);
        if (!s_surface)
            return false;
    }
    return s_egl.MakeCurrent(display, s_surface, s_surface, s_context) != 0;
}

bool FillTable(void* (*lookup)(const char*));

const char* Start() {
    s_handle = dlopen(s_library, RTLD_NOW | RTLD_LOCAL);
    if (!s_handle)
        return Fail("no EGL library");
    s_egl.GetProcAddress = (void* (*)(const char*))dlsym(s_handle, "eglGetProcAddress");
    if (!s_egl.GetProcAddress)
        return Fail("EGL without eglGetProcAddress");
    bool all = true;
    auto fetch = [&](auto& slot, const char* name) {
        slot = (std::remove_reference_t<decltype(slot)>)s_egl.GetProcAddress(name);
        all = all && slot;
    };
    fetch(s_egl.GetDisplay, "eglGetDisplay");
    fetch(s_egl.Initialize, "eglInitialize");
    fetch(s_egl.Terminate, "eglTerminate");
    fetch(s_egl.QueryString, "eglQueryString");
    fetch(s_egl.BindAPI, "eglBindAPI");
    fetch(s_egl.ChooseConfig, "eglChooseConfig");
    fetch(s_egl.CreateContext, "eglCreateContext");
    fetch(s_egl.DestroyContext, "eglDestroyContext");
    fetch(s_egl.CreatePbufferSurface, "eglCreatePbufferSurface");
    fetch(s_egl.MakeCurrent, "eglMakeCurrent");
    fetch(s_egl.GetCurrentContext, "eglGetCurrentContext");
    if (!all)
        return Fail("EGL lacks a function");
    s_egl.GetPlatformDisplay =
        (EGLDisplay(*)(EGLenum, void*, const EGLint*))s_egl.GetProcAddress("eglGetPlatformDisplayEXT");
    const char* client = s_egl.QueryString(nullptr, kEglExtensions);
    bool made = false;
    if (s_egl.GetPlatformDisplay && HasWord(client, "EGL_MESA_platform_surfaceless")) {
        if (EGLDisplay display = s_egl.GetPlatformDisplay(kEglPlatformSurfaceless, nullptr, nullptr))
            made = MakeContext(display);
        if (!made)
            Drop();
    }
    if (!made) {
        EGLDisplay display = s_egl.GetDisplay(nullptr);
        if (!display || !MakeContext(display))
            return Fail("no OpenGL 3.3 context");
    }
    if (!FillTable(s_egl.GetProcAddress))
        return Fail("OpenGL lacks a function");
    return nullptr;
}

// The desktop's context, when the presenter runs and the desktop has OpenGL 3.3.
bool StartOnDesktop() {
    if (!PlatWindowHasPresenter())
        return false;
    const char* why = nullptr;
    const PlatWindowGlProc proc = PlatWindowGlStart(&why);
    if (!proc)
        return false;
    if (!PlatWindowGlMakeCurrent() || !FillTable(proc)) {
        LogMsgAnsi(LOG_DEBUG, "Gl: the desktop's OpenGL lacks a function: drawing headless");
        s_gl = PlatGl{};
        return false;
    }
    s_desktop = s_gl.desktop = true;
    return true;
}

// Fetches every function of the table through a lookup and reads the extensions;
// false when one is missing.
bool FillTable(void* (*lookup)(const char*)) {
    bool all = true;
    auto fetch = [&](auto& slot, const char* name) {
        slot = (std::remove_reference_t<decltype(slot)>)lookup(name);
        all = all && slot;
    };
#define PLAT_GL_FETCH(result, name, params) fetch(s_gl.name, #name);
    PLAT_GL_FUNCTIONS(PLAT_GL_FETCH)
#undef PLAT_GL_FETCH
    if (!all)
        return false;
    GLint count = 0;
    s_gl.glGetIntegerv(GL_NUM_EXTENSIONS, &count);
    for (GLint i = 0; i < count; ++i) {
        const char* name = (const char*)s_gl.glGetStringi(GL_EXTENSIONS, (GLuint)i);
        if (name && !strcmp(name, "GL_EXT_texture_compression_s3tc"))
            s_gl.s3tc = true;
        if (name &&
            (!strcmp(name, "GL_ARB_texture_filter_anisotropic") || !strcmp(name, "GL_EXT_texture_filter_anisotropic")))
            s_gl.anisotropic = true;
    }
    const char* renderer = (const char*)s_gl.glGetString(GL_RENDERER);
    snprintf(s_gl.renderer, sizeof(s_gl.renderer), "%s", renderer ? renderer : "?");
    return true;
}

} // namespace

const PlatGl* PlatGlStart(const char** why) {
    if (!s_tried) {
        s_tried = true;
        s_why = StartOnDesktop() ? nullptr : Start();
        if (s_why) {
            snprintf(s_whyText, sizeof(s_whyText), "%s", s_why);
            s_why = s_whyText;
            LogMsgAnsi(LOG_DEBUG, "Gl: OpenGL is not available here: %s", s_why);
        } else {
            LogMsgAnsi(LOG_DEBUG, "Gl: drawing with OpenGL on %s%s", s_gl.renderer,
                       s_desktop ? ", in the desktop's own context" : ", headless");
        }
    }
    if (why)
        *why = s_why;
    return s_why ? nullptr : &s_gl;
}

bool PlatGlMakeCurrent() {
    if (s_desktop)
        return !s_desktopLost && PlatWindowGlMakeCurrent();
    if (!s_context)
        return false;
    if (s_egl.GetCurrentContext() == s_context)
        return true;
    return s_egl.MakeCurrent(s_display, s_surface, s_surface, s_context) != 0;
}

bool PlatGlShow(uint32_t window, int interval, int* width, int* height) {
    *width = *height = 0;
    return s_desktop && !s_desktopLost && PlatWindowGlTarget(window, interval, width, height);
}

void PlatGlSwap(uint32_t window) {
    if (s_desktop && !s_desktopLost)
        PlatWindowGlSwap(window);
}

void PlatGlLoseForTests() {
    if (s_desktop)
        s_desktopLost = true;
    if (s_context) {
        s_egl.MakeCurrent(s_display, nullptr, nullptr, nullptr);
        s_egl.Terminate(s_display);
    }
}

void PlatGlSetLibraryForTests(const char* name) {
    if (!s_tried)
        s_library = name ? name : "libEGL.so.1";
}
