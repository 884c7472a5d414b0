// PlatD3d9Base: the stand-in's shared machinery: the format table and level layout,
// capability profiles, the call log with fault injection, the live-object list and
// the names the log prints. None of the numbers here are the platform's.
#include "Platform/D3d9/PlatD3d9Local.h"
#include "Platform/D3d9/PlatD3d9Shader.h"

#include "Base/Rtl/Log.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <vector>

namespace {

// ---- formats ------------------------------------------------------------------------------------
const PlatD3dFormatInfo s_formats[D3DFMT_COUNT] = {
    {"UNKNOWN", 0, 1, 1, false},
    {"R8G8B8", 24, 1, 1, false},
    {"A8R8G8B8", 32, 1, 1, false},
    {"X8R8G8B8", 32, 1, 1, false},
    {"R5G6B5", 16, 1, 1, false},
    {"X1R5G5B5", 16, 1, 1, false},
    {"A1R5G5B5", 16, 1, 1, false},
    {"A4R4G4B4", 16, 1, 1, false},
    {"R3G3B2", 8, 1, 1, false},
    {"A8", 8, 1, 1, false},
    {"A8R3G3B2", 16, 1, 1, false},
    {"X4R4G4B4", 16, 1, 1, false},
    {"A8P8", 16, 1, 1, false},
    {"P8", 8, 1, 1, false},
    {"L8", 8, 1, 1, false},
    {"A8L8", 16, 1, 1, false},
    {"A4L4", 8, 1, 1, false},
    {"V8U8", 16, 1, 1, false},
    {"V16U16", 32, 1, 1, false},
    {"G16R16", 32, 1, 1, false},
    {"R32F", 32, 1, 1, false},
    {"DXT1", 4, 4, 4, false},
    {"DXT2", 8, 4, 4, false},
    {"DXT3", 8, 4, 4, false},
    {"DXT4", 8, 4, 4, false},
    {"DXT5", 8, 4, 4, false},
    {"D16", 16, 1, 1, true},
    {"D24S8", 32, 1, 1, true},
    {"INDEX16", 0, 1, 1, false},
    {"INDEX32", 0, 1, 1, false},
};

// ---- profiles -----------------------------------------------------------------------------------
constexpr uint64_t kTextureFormats =
    D3DFMT_BIT(D3DFMT_A8R8G8B8) | D3DFMT_BIT(D3DFMT_X8R8G8B8) | D3DFMT_BIT(D3DFMT_R5G6B5) |
    D3DFMT_BIT(D3DFMT_X1R5G5B5) | D3DFMT_BIT(D3DFMT_A1R5G5B5) | D3DFMT_BIT(D3DFMT_A4R4G4B4) | D3DFMT_BIT(D3DFMT_A8) |
    D3DFMT_BIT(D3DFMT_L8) | D3DFMT_BIT(D3DFMT_A8L8) | D3DFMT_BIT(D3DFMT_V8U8) | D3DFMT_BIT(D3DFMT_DXT1) |
    D3DFMT_BIT(D3DFMT_DXT2) | D3DFMT_BIT(D3DFMT_DXT3) | D3DFMT_BIT(D3DFMT_DXT4) | D3DFMT_BIT(D3DFMT_DXT5);
// Each of these formats is in kTextureFormats too, so a render target format can also be sampled
// from.
constexpr uint64_t kTargetFormats =
    D3DFMT_BIT(D3DFMT_A8R8G8B8) | D3DFMT_BIT(D3DFMT_X8R8G8B8) | D3DFMT_BIT(D3DFMT_R5G6B5);
constexpr uint64_t kDepthFormats = D3DFMT_BIT(D3DFMT_D24S8) | D3DFMT_BIT(D3DFMT_D16);

// Starts from a zeroed struct, so a cap or list entry not set here reads as 0, meaning not
// offered. The full flag only raises limits or adds bits; modes, desktop and format masks are the
// same in both profiles.
PlatD3d9Profile MakeProfile(bool full) {
    PlatD3d9Profile p = {};
    snprintf(p.name, sizeof(p.name), "%s", full ? "full" : "minimal");
    p.adapterCount = 1;
    snprintf(p.identifier.Driver, sizeof(p.identifier.Driver), "qvd3d9.so");
    snprintf(p.identifier.Description, sizeof(p.identifier.Description), "Veldrun Direct3D 9 stand-in (%s)", p.name);
    snprintf(p.identifier.DeviceName, sizeof(p.identifier.DeviceName), "\\\\.\\DISPLAY1");
    // Four 16-bit parts from the top: 1 at bit 48, 0 at bit 32, 0 at bit 16 and 1 at bit 0.
    p.identifier.DriverVersion = (uint64_t)1 << 48 | (uint64_t)0 << 32 | 1; // 1.0.0.1
    D3DCAPS9& c = p.caps;
    c.DeviceType = D3DDEVTYPE_HAL;
    c.Caps2 = D3DCAPS2_FULLSCREENGAMMA;
    c.DevCaps = D3DDEVCAPS_HWTRANSFORMANDLIGHT | D3DDEVCAPS_HWRASTERIZATION | D3DDEVCAPS_PUREDEVICE;
    c.TextureCaps = D3DPTEXTURECAPS_POW2 | D3DPTEXTURECAPS_NONPOW2CONDITIONAL | D3DPTEXTURECAPS_CUBEMAP;
    c.TextureFilterCaps = D3DPTFILTERCAPS_MINFPOINT | D3DPTFILTERCAPS_MINFLINEAR | D3DPTFILTERCAPS_MAGFPOINT |
                          D3DPTFILTERCAPS_MAGFLINEAR | D3DPTFILTERCAPS_MIPFPOINT | D3DPTFILTERCAPS_MIPFLINEAR;
    // Copied before the full profile adds anisotropic minification below, so cube textures don't
    // report that filter in either profile. Moving this line down would change that.
    c.CubeTextureFilterCaps = c.TextureFilterCaps;
    c.MaxTextureWidth = c.MaxTextureHeight = full ? 8192 : 4096;
    c.MaxAnisotropy = 1;
    c.MaxUserClipPlanes = D3D_CLIP_PLANES;
    c.MaxTextureBlendStages = c.MaxSimultaneousTextures = full ? 8 : 4;
    c.MaxStreams = D3D_STREAMS;
    c.VertexShaderVersion = D3DVS_VERSION(1, 1);
    c.MaxVertexShaderConst = full ? 256 : 96;
    c.PixelShaderVersion = 0;
    if (full) {
        c.TextureFilterCaps |= D3DPTFILTERCAPS_MINFANISOTROPIC;
        c.MaxAnisotropy = 16;
        c.PixelShaderVersion = D3DPS_VERSION(2, 0);
        c.PixelShader1xMaxValue = 1.0f; // the least ps_1_x asks for, so that what draws here draws anywhere
    }
    const UINT sizes[][3] = {{640, 480, 60}, {800, 600, 60}, {1024, 768, 60}, {1280, 720, 60}, {1920, 1080, 60}};
    // modeCount begins at 0 from the zeroed struct and ends at 5; a new row in sizes also needs
    // room in p.modes.
    for (const auto& s : sizes)
        p.modes[p.modeCount++] = {s[0], s[1], s[2], D3DFMT_X8R8G8B8};
    p.desktop = {1920, 1080, 60, D3DFMT_X8R8G8B8};
    p.textureFormats = kTextureFormats;
    p.renderTargetFormats = kTargetFormats;
    p.depthFormats = kDepthFormats;
    // One bit per multisample type, numbered by its enum value: minimal has bit 0 alone (1), full
    // has bits 0 and 1 (3).
    p.multiSampleTypes = 1u << D3DMULTISAMPLE_NONE | (full ? 1u << D3DMULTISAMPLE_NONMASKABLE : 0);
    p.nonMaskableQualityLevels = full ? 4 : 0;
    return p;
}

PlatD3d9Profile s_profile;
// False until PlatD3d9UseProfile accepts a name; PlatD3d9GetProfile then picks a profile on first
// use.
bool s_profileChosen;

// ---- log, faults, validator ---------------------------------------------------------------------
// The newest lines only: a long session calls the device millions of times.
std::deque<std::string> s_log;
std::atomic<bool> s_recording{true}; // PlatD3d9SetRecording

// A fault armed for one method. nth counts from 1, and calls is the number of counted calls since
// arming. With fromThenOn the fault also hits the calls after the nth.
struct Fault {
    UINT nth;
    HRESULT result;
    bool fromThenOn;
    UINT calls;
};
std::map<std::string, Fault> s_faults;
// Scripted answers: the next calls of a method take them in order (D3D_OK: the call
// runs as usual).
std::map<std::string, std::deque<HRESULT>> s_scripts;
// Zero switches the behavior fault off, as no behavior can share a bit with it.
DWORD s_behaviorBits;
HRESULT s_behaviorResult;
// D3DFMT_UNKNOWN means no depth format is set to fail.
D3DFORMAT s_depthFault = D3DFMT_UNKNOWN;
HRESULT s_depthResult;
PlatD3d9ShaderValidator s_validator;
// Raised when an injected fault carries PLAT_D3D9_EXCEPTION, and lowered by PlatD3d9TakeException
// or PlatD3d9ClearFaults.
bool s_exceptionPending;

// ---- live objects -------------------------------------------------------------------------------
PlatD3dObject* s_firstLive;
// Tail of a doubly linked list kept in creation order; both ends are null when nothing is alive.
PlatD3dObject* s_lastLive;
uint32_t s_serial;
// Owns the text whose pointers PlatD3d9ListAlive hands out, so they last only until its next call.
std::vector<std::string> s_aliveLines;

} // namespace

// ---- formats and layout -------------------------------------------------------------------------

const PlatD3dFormatInfo* PlatD3dFormat(D3DFORMAT format) {
    // The enum value is the index, so the rows of s_formats must keep the enum's order.
    // D3DFMT_UNKNOWN gives a real entry with 0 bits, not null; null means out of range.
    return format < D3DFMT_COUNT ? &s_formats[format] : nullptr;
}

const char* PlatD3d9FormatName(D3DFORMAT format) {
    return format < D3DFMT_COUNT ? s_formats[format].name : "?";
}

// Gives the row pitch and total size of one mip level. For DXT1 at 5x5: 2 columns and 2 rows of
// blocks at 8 bytes each, so pitch is 16 and bytes is 32. A refusal at the first check leaves the
// outputs alone, but one for size at the end has already written them.
bool PlatD3dLevelLayout(D3DFORMAT format, UINT width, UINT height, uint32_t* pitch, uint64_t* bytes) {
    const PlatD3dFormatInfo* info = PlatD3dFormat(format);
    // Formats with 0 bits, such as UNKNOWN and the index formats, have no layout. The 65536 cap
    // keeps the rounding below from wrapping and the pitch within 32 bits.
    if (!info || !info->bitsPerPixel || !width || !height || width > 65536 || height > 65536)
        return false;
    // Rows and columns are rounded up to whole blocks; a row of blocks is one pitch.
    const uint64_t columns = (width + info->blockX - 1) / info->blockX;
    const uint64_t rows = (height + info->blockY - 1) / info->blockY;
    // Multiplies before dividing by 8, since a pixel of a block format can be half a byte: DXT1 is
    // 4*4*4/8 = 8.
    const uint64_t blockBytes = (uint64_t)info->blockX * info->blockY * info->bitsPerPixel / 8;
    *pitch = (uint32_t)(columns * blockBytes);
    *bytes = columns * rows * blockBytes;
    return *bytes && *bytes <= PLAT_D3D_MAX_BYTES;
}

// Bytes per vertex for a fixed-function format. XYZ with a diffuse color and one texture
// coordinate set is 12 + 4 + 8 = 24. Zero comes back for a position type not handled here, and
// also for an fvf with none of the counted parts.
UINT PlatD3d9FvfStride(DWORD fvf) {
    UINT stride = 0;
    switch (fvf & D3DFVF_POSITION_MASK) {
        case 0:
            break;
        case D3DFVF_XYZ:
            stride += 12;
            break;
        case D3DFVF_XYZRHW:
            stride += 16;
            break;
        // Three position floats and one blend weight.
        case D3DFVF_XYZB1:
            stride += 16;
            break;
        default:
            return 0;
    }
    if (fvf & D3DFVF_NORMAL)
        stride += 12;
    if (fvf & D3DFVF_DIFFUSE)
        stride += 4;
    // Each coordinate set is taken as two floats; the size bits for other widths are not read.
    stride += 8 * ((fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT);
    return stride;
}

// ---- profiles -----------------------------------------------------------------------------------

bool PlatD3d9UseProfile(const char* name) {
    // Needed because PlatD3d9GetProfile passes the result of getenv straight in, which is null
    // when the variable is unset.
    if (!name)
        return false;
    if (!strcmp(name, "minimal"))
        s_profile = MakeProfile(false);
    else if (!strcmp(name, "full"))
        s_profile = MakeProfile(true);
    else
        return false;
    s_profileChosen = true;
    return true;
}

// Returns the one shared profile, not a copy. PlatD3d9UseProfile overwrites it in place, so a
// pointer kept from earlier shows the new profile.
PlatD3d9Profile* PlatD3d9GetProfile() {
    if (!s_profileChosen) {
        const char* env = getenv("QV_D3D9_PROFILE");
        if (!PlatD3d9UseProfile(env)) {
            // An unset or empty variable falls back without a message; only a name that was really
            // given is reported.
            if (env && *env)
                LogMsgAnsi(LOG_ERROR, "D3d9: unknown profile \"%s\", using \"minimal\"", env);
            PlatD3d9UseProfile("minimal");
        }
    }
    return &s_profile;
}

// ---- the call log -------------------------------------------------------------------------------

namespace {

// Drops the oldest line before adding, so the log never exceeds PLAT_D3D9_LOG_LINES and every
// index shifts down by one once it is full.
void Keep(const std::string& line) {
    if (s_log.size() >= PLAT_D3D9_LOG_LINES)
        s_log.pop_front();
    s_log.push_back(line);
}

} // namespace

// Reads the recording switch once and keeps it for this call, so flipping it midway can't leave a
// line without its start or its end.
PlatD3dCall::PlatD3dCall(const char* method) : m_method(method), m_recording(PlatD3d9Recording()) {
    if (!m_recording)
        return;
    m_text = method;
    m_text += '(';
}

void PlatD3d9SetRecording(bool on) {
    // Relaxed order is enough: the flag publishes no other data.
    s_recording.store(on, std::memory_order_relaxed);
}

bool PlatD3d9Recording() {
    return s_recording.load(std::memory_order_relaxed);
}

// Writes the separator and the name; the caller has checked m_recording and appends the value. Two
// arguments end up as "a=1, b=2", with no comma before the first.
void PlatD3dCall::Next(const char* name) {
    if (!m_first)
        m_text += ", ";
    m_first = false;
    m_text += name;
    m_text += '=';
}

PlatD3dCall& PlatD3dCall::U(const char* name, uint64_t value) {
    if (!m_recording)
        return *this;
    Next(name);
    m_text += std::to_string(value);
    return *this;
}

PlatD3dCall& PlatD3dCall::I(const char* name, int64_t value) {
    if (!m_recording)
        return *this;
    Next(name);
    m_text += std::to_string(value);
    return *this;
}

PlatD3dCall& PlatD3dCall::X(const char* name, uint64_t value) {
    if (!m_recording)
        return *this;
    // Enough for 64 bits: "0x", 16 digits and the terminator take 19.
    char text[24];
    snprintf(text, sizeof(text), "0x%llx", (unsigned long long)value);
    Next(name);
    m_text += text;
    return *this;
}

PlatD3dCall& PlatD3dCall::F(const char* name, double value) {
    if (!m_recording)
        return *this;
    char text[32];
    // %g keeps six significant digits, so values that differ beyond that print alike.
    snprintf(text, sizeof(text), "%g", value);
    Next(name);
    m_text += text;
    return *this;
}

PlatD3dCall& PlatD3dCall::S(const char* name, const char* value) {
    if (!m_recording)
        return *this;
    Next(name);
    m_text += value ? value : "null";
    return *this;
}

PlatD3dCall& PlatD3dCall::O(const char* name, const PlatD3dObject* object) {
    if (!m_recording)
        return *this;
    Next(name);
    // The serial rather than the address, so a line doesn't depend on where the object was
    // allocated.
    m_text += object ? "#" + std::to_string(object->m_serial) : "null";
    return *this;
}

PlatD3dCall& PlatD3dCall::R(const char* name, const RECT* rect) {
    if (!m_recording)
        return *this;
    Next(name);
    if (!rect)
        m_text += "null";
    else
        m_text += "{" + std::to_string(rect->left) + "," + std::to_string(rect->top) + "," +
                  std::to_string(rect->right) + "," + std::to_string(rect->bottom) + "}";
    return *this;
}

// Decides whether this call fails instead of running. Scripts are asked before faults, and *result
// is written only when true is returned. Recording plays no part, so injection works with the log
// off.
bool PlatD3dCall::Injected(HRESULT* result) {
    // Most runs script and inject nothing: no look-up then.
    if (s_scripts.empty() && s_faults.empty())
        return false;
    if (auto script = s_scripts.find(m_method); script != s_scripts.end() && !script->second.empty()) {
        const HRESULT scripted = script->second.front();
        script->second.pop_front();
        // A scripted failure returns before the fault counter, so that call doesn't count towards
        // nth. A scripted D3D_OK goes on to the faults and may still fail there.
        if (scripted != D3D_OK) {
            *result = scripted;
            return true;
        }
    }
    auto it = s_faults.find(m_method);
    if (it == s_faults.end())
        return false;
    Fault& fault = it->second;
    ++fault.calls;
    // With nth 3, a single fault hits call 3 only; with fromThenOn it hits 3, 4, 5 and on. An nth
    // of 0 with fromThenOn hits from the first call.
    if (fault.calls == fault.nth || (fault.fromThenOn && fault.calls > fault.nth)) {
        *result = fault.result;
        if (fault.result == PLAT_D3D9_EXCEPTION)
            s_exceptionPending = true;
        return true;
    }
    return false;
}

// Closes and stores the line, then passes the result through unchanged so a method can return it
// directly. Without this or DoneVoid the call never reaches the log.
HRESULT PlatD3dCall::Done(HRESULT result) {
    if (!m_recording)
        return result;
    m_text += ") -> ";
    m_text += PlatD3d9ResultName(result);
    Keep(m_text);
    return result;
}

void PlatD3dCall::DoneVoid() {
    if (!m_recording)
        return;
    m_text += ')';
    Keep(m_text);
}

UINT PlatD3d9LogCount() {
    return (UINT)s_log.size();
}

// Index 0 is the oldest line kept. The pointer is good until that line is pushed out or the log is
// cleared.
const char* PlatD3d9LogLine(UINT index) {
    return index < s_log.size() ? s_log[index].c_str() : nullptr;
}

void PlatD3d9LogClear() {
    s_log.clear();
}

// ---- faults -------------------------------------------------------------------------------------

bool PlatD3d9TakeException() {
    // Reads and clears in one step, so one injected exception is reported once.
    const bool pending = s_exceptionPending;
    s_exceptionPending = false;
    return pending;
}

void PlatD3d9FailCall(const char* method, UINT nth, HRESULT result, bool fromThenOn) {
    // Arming a method again replaces its earlier fault and restarts the count at 0.
    s_faults[method] = Fault{nth, result, fromThenOn, 0};
}

void PlatD3d9ScriptCalls(const char* method, const HRESULT* results, UINT count) {
    std::deque<HRESULT>& script = s_scripts[method];
    // Appends, so answers still waiting from an earlier script are used first.
    script.insert(script.end(), results, results + count);
}

void PlatD3d9FailBehavior(DWORD behaviorBits, HRESULT result) {
    s_behaviorBits = behaviorBits;
    s_behaviorResult = result;
}

void PlatD3d9FailDepthFormat(D3DFORMAT format, HRESULT result) {
    s_depthFault = format;
    s_depthResult = result;
}

// Clearing the bits and the format is enough to disarm those two faults; their stored results are
// not read after that. The shader validator stays in place.
void PlatD3d9ClearFaults() {
    s_faults.clear();
    s_scripts.clear();
    s_exceptionPending = false;
    s_behaviorBits = 0;
    s_depthFault = D3DFMT_UNKNOWN;
}

bool PlatD3dBehaviorFault(DWORD behavior, HRESULT* result) {
    // One shared bit is enough to fail; the behavior need not contain all of them.
    if (!(behavior & s_behaviorBits))
        return false;
    *result = s_behaviorResult;
    return true;
}

bool PlatD3dDepthFault(D3DFORMAT format, HRESULT* result) {
    // The first test matters when the fault is off: without it, a query for D3DFMT_UNKNOWN would
    // match.
    if (s_depthFault == D3DFMT_UNKNOWN || format != s_depthFault)
        return false;
    *result = s_depthResult;
    return true;
}

void PlatD3d9SetVertexShaderValidator(PlatD3d9ShaderValidator validator) {
    s_validator = validator;
}

bool PlatD3dValidateVertexShader(const DWORD* tokens, UINT count) {
    // With no validator set, every shader is accepted. Otherwise it judges against the caps of the
    // current profile, which this may choose on first use.
    return !s_validator || s_validator(tokens, count, &PlatD3d9GetProfile()->caps);
}

// ---- live objects -------------------------------------------------------------------------------

PlatD3dObject::PlatD3dObject(uint32_t kind, const char* origin) : m_kind(kind), m_serial(++s_serial) {
    m_origin = PlatD3dDupText(origin ? origin : "");
    PlatD3dLink(this);
}

PlatD3dObject::~PlatD3dObject() {
    PlatD3dUnlink(this);
    delete[] m_origin;
}

ULONG PlatD3dObject::AddRef() {
    // A contained object has no lifetime of its own: its references are counted on the container,
    // which therefore stays alive while a part is held.
    if (m_container)
        return m_container->AddRef();
    return ++m_refs;
}

ULONG PlatD3dObject::Release() {
    if (m_container)
        return m_container->Release();
    if (!m_refs) { // a release too many: a fault of the caller, never a double free
        LogMsgAnsi(LOG_ERROR, "D3d9: Release of %s #%u without a reference", PlatD3dKindName(m_kind), m_serial);
        return 0;
    }
    // The count is copied out because the object's own field can't be read once it is deleted.
    ULONG refs = --m_refs;
    if (!refs)
        delete this;
    return refs;
}

void PlatD3dLink(PlatD3dObject* object) {
    object->m_prevLive = s_lastLive;
    object->m_nextLive = nullptr;
    (s_lastLive ? s_lastLive->m_nextLive : s_firstLive) = object;
    s_lastLive = object;
}

// Where a neighbour is missing, the list end takes its place. Removing A from A, B, C sets
// s_firstLive to B and B's back link to null. The object must be in the list.
void PlatD3dUnlink(PlatD3dObject* object) {
    (object->m_prevLive ? object->m_prevLive->m_nextLive : s_firstLive) = object->m_nextLive;
    (object->m_nextLive ? object->m_nextLive->m_prevLive : s_lastLive) = object->m_prevLive;
    object->m_prevLive = object->m_nextLive = nullptr;
}

PlatD3dObject* PlatD3dFirstLive() {
    return s_firstLive;
}

namespace {

// A texture's levels go with their texture, and the device's own back buffer and
// depth surface with their device, unless something kept them past it.
bool Listed(const PlatD3dObject* o) {
    if (o->m_container)
        return false;
    // The kind test has to come first, as the cast is valid only for a resource. An implicit
    // surface is hidden while m_device is set and listed once it is null.
    return !(o->m_kind == PLAT_D3D_KIND_SURFACE && ((const PlatD3dResource*)o)->m_implicit &&
             ((const PlatD3dResource*)o)->m_device);
}

} // namespace

UINT PlatD3d9AliveCount() {
    UINT count = 0;
    for (PlatD3dObject* o = s_firstLive; o; o = o->m_nextLive)
        count += Listed(o);
    return count;
}

// Logs and returns the full number of listed objects, even when capacity is smaller; only the
// first capacity pointers are written. A capacity of 0 just reports and never touches lines.
UINT PlatD3d9ListAlive(const char** lines, UINT capacity) {
    s_aliveLines.clear();
    for (PlatD3dObject* o = s_firstLive; o; o = o->m_nextLive) {
        if (!Listed(o))
            continue;
        std::string line = PlatD3dKindName(o->m_kind);
        // Relies on the kinds from texture to index buffer being consecutive and all resources,
        // since only those have a pool to print.
        if (o->m_kind >= PLAT_D3D_KIND_TEXTURE && o->m_kind <= PLAT_D3D_KIND_INDEX_BUFFER)
            line += std::string(" ") + PlatD3dPoolName(((PlatD3dResource*)o)->m_pool);
        line += std::string(": ") + o->m_origin;
        LogMsgAnsi(LOG_ERROR, "D3d9: still alive: %s", line.c_str());
        s_aliveLines.push_back(line);
    }
    UINT count = (UINT)s_aliveLines.size();
    // Pointers are taken only after the vector is complete, because growing it can move the
    // strings.
    for (UINT i = 0; i < count && i < capacity; ++i)
        lines[i] = s_aliveLines[i].c_str();
    return count;
}

// Restores the start state, reading the profile variable again. Objects still alive are not
// released or unlinked here, though numbering starts over at 1.
void PlatD3d9ResetForTests() {
    s_profileChosen = false;
    PlatD3d9GetProfile();
    PlatD3d9ClearFaults();
    PlatD3d9LogClear();
    PlatD3d9SetRecording(true);
    s_validator = nullptr;
    PlatD3d9SetVertexShaderLimits(0, 0);
    s_serial = 0;
    PlatD3d9SetBackBufferFillForTests(true);
    PlatD3dLibraryResetForTests();
}

// ---- names --------------------------------------------------------------------------------------

const char* PlatD3dKindName(uint32_t kind) {
    // Indexed by kind, so the order must follow the PLAT_D3D_KIND values.
    static const char* const names[] = {"Direct3D",      "device",        "texture",      "cube texture",
                                        "surface",       "vertex buffer", "index buffer", "declaration",
                                        "vertex shader", "pixel shader"};
    return kind < sizeof(names) / sizeof(names[0]) ? names[kind] : "?";
}

const char* PlatD3dPoolName(D3DPOOL pool) {
    switch (pool) {
        case D3DPOOL_DEFAULT:
            return "DEFAULT";
        case D3DPOOL_MANAGED:
            return "MANAGED";
        case D3DPOOL_SYSTEMMEM:
            return "SYSTEMMEM";
    }
    return "?";
}

// Codes without a case print as "?", so the log can't tell them apart.
const char* PlatD3d9ResultName(HRESULT result) {
    switch (result) {
        case D3D_OK:
            return "D3D_OK";
        case D3DERR_INVALIDCALL:
            return "INVALIDCALL";
        case D3DERR_NOTAVAILABLE:
            return "NOTAVAILABLE";
        case D3DERR_DEVICELOST:
            return "DEVICELOST";
        case D3DERR_DEVICENOTRESET:
            return "DEVICENOTRESET";
        case D3DERR_DRIVERINTERNALERROR:
            return "DRIVERINTERNALERROR";
        case D3DERR_OUTOFVIDEOMEMORY:
            return "OUTOFVIDEOMEMORY";
        case D3DERR_WASSTILLDRAWING:
            return "WASSTILLDRAWING";
        case E_OUTOFMEMORY:
            return "E_OUTOFMEMORY";
        case PLAT_D3D9_EXCEPTION:
            return "EXCEPTION";
    }
    return "?";
}

// The caller owns the copy and must free it with delete[], as the PlatD3dObject destructor does.
// The extra byte carries the terminator.
char* PlatD3dDupText(const std::string& text) {
    char* copy = new char[text.size() + 1];
    memcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}
