// The back end's binding of Direct3D 9 and its adapters: the driver compatibility
// table, loading and unloading the libraries (with missing libraries, entry points,
// objects and a fault inside the load), the adapter records under both capability
// profiles, and the adapter and display-mode queries through the graphics core.
#include "Base/Os/Posix/OsSysInfo.h"
#include "Base/Rtl/Log.h"
#include "Engine/Gr/Dx9/Dx9.h"
#include "Engine/Gr/Dx9/Dx9Local.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Gr/GrLocal.h"
#include "Platform/D3d9/PlatD3d9.h"
#include "Platform/DDraw/PlatDDraw.h"
#include "Platform/Dxgi/PlatDxgi.h"
#include "Tests/Support/TestSupport.h"

#include <functional>
#include <string>
#include <vector>

namespace Dx9AdapterTestLocal {

namespace {

// LogSink is a plain function with no context argument, so the lines it collects live at file
// level. SetUp clears them before it adds the sink, which keeps one test from matching a line
// logged by an earlier one.
std::vector<std::string> s_log;

void LogSink(int, const char16_t* text) {
    std::string narrow;
    for (; *text; ++text)
        narrow += (char)*text;
    s_log.push_back(narrow);
}

// Keeps the low byte of each 16-bit unit, so the result is exact only for ASCII text, and the
// input must end in a zero unit.
std::string Narrow(const char16_t* text) {
    std::string narrow;
    for (; *text; ++text)
        narrow += (char)*text;
    return narrow;
}

// Packs four 16-bit parts, the most significant first, as Direct3D's DriverVersion holds them.
// Version(6, 14, 10, 7000) gives 0x0006000E000A1B58. The parts are not masked, so one above 65535
// would spill into its neighbour.
constexpr uint64_t Version(uint64_t a, uint64_t b, uint64_t c, uint64_t d) {
    return a << 48 | b << 32 | c << 16 | d;
}
// These words have the layout of GetVersion: major version in the lowest byte, minor in the next,
// and the top bit set for the Windows 95 line. 0x1DB10106 therefore reads as 6.1 and 0x80005A04 as
// 4.90.
constexpr uint32_t kWindows7 = 0x1DB10106;
constexpr uint32_t kVista = 0x17700006;
constexpr uint32_t kWindows95 = 0x80000004;
constexpr uint32_t kWindows98 = 0x80000A04;
constexpr uint32_t kWindowsMe = 0x80005A04;

// The adapter the stand-in describes from now on.
void Identify(uint32_t vendorId, uint32_t deviceId, uint64_t driverVersion = Version(1, 0, 0, 1)) {
    // This is a reference into the live profile, so the change lasts until the profile is reset or
    // replaced. The loops below therefore call Identify after PlatD3d9ResetForTests and
    // PlatD3d9UseProfile, and before the bind or lookup that is to see it.
    D3DADAPTER_IDENTIFIER9& identifier = PlatD3d9GetProfile()->identifier;
    identifier.VendorId = vendorId;
    identifier.DeviceId = deviceId;
    identifier.DriverVersion = driverVersion;
}

// Command 26 or 27 as the core writes it, run through the entry with no context.
uint32_t QueryAdapter(uint32_t ordinal, unsigned nameChars = 0, char16_t* name = nullptr, uint32_t* flags = nullptr,
                      uint32_t* memory = nullptr) {
    // The buffer starts zeroed. Its first word is its own size and the second the command number,
    // and the remaining fields go to their named offsets. An output the caller left out travels as
    // a null pointer.
    uint8_t cmd[DdiAdapterQuery::SIZE] = {};
    DdiPutU32(cmd, 0, sizeof(cmd));
    DdiPutU32(cmd, 4, DDI_CMD_ADAPTER_QUERY);
    DdiPutU32(cmd, DdiAdapterQuery::ADAPTER, ordinal);
    DdiPutU32(cmd, DdiAdapterQuery::NAME_CHARS, nameChars);
    DdiPutPtr(cmd, DdiAdapterQuery::NAME_PTR, name);
    DdiPutPtr(cmd, DdiAdapterQuery::FLAGS_PTR, flags);
    DdiPutPtr(cmd, DdiAdapterQuery::MEMORY_PTR, memory);
    // The result is the raw DDI status, which lets a test tell DDI_NO_LIBRARY from DDI_NO_DEVICE.
    // GrDeviceQueryAdapter answers just 1 or 0 in the tests below.
    return Dx9DdiExecute(0, sizeof(cmd), cmd);
}

// The array receives width, height, colour bits and refresh rate, in that order. All four pointers
// are passed, so the caller must supply four elements even when it expects a failure.
uint32_t QueryMode(uint32_t ordinal, uint32_t mode, uint32_t out[4]) {
    uint8_t cmd[DdiModeQuery::SIZE] = {};
    DdiPutU32(cmd, 0, sizeof(cmd));
    DdiPutU32(cmd, 4, DDI_CMD_MODE_QUERY);
    DdiPutU32(cmd, DdiModeQuery::ADAPTER, ordinal);
    DdiPutU32(cmd, DdiModeQuery::MODE, mode);
    DdiPutPtr(cmd, DdiModeQuery::WIDTH_PTR, &out[0]);
    DdiPutPtr(cmd, DdiModeQuery::HEIGHT_PTR, &out[1]);
    DdiPutPtr(cmd, DdiModeQuery::COLOR_BITS_PTR, &out[2]);
    DdiPutPtr(cmd, DdiModeQuery::REFRESH_PTR, &out[3]);
    return Dx9DdiExecute(0, sizeof(cmd), cmd);
}

// Gives each test an unbound back end over the "minimal" profile, and checks afterwards that the
// test left no library loaded and no object alive beyond those counted at the start.
class Dx9AdapterTest : public ::testing::Test {
protected:
    void SetUp() override {
        Dx9DropContexts();
        Dx9ClearHandlers();
        DxEnumRegister();
        // The GrDeviceQuery calls reach the back end through this entry, whereas QueryAdapter and
        // QueryMode call Dx9DdiExecute directly.
        GrDdiSetEntry(DDI_INTERFACE_DX9, Dx9DdiExecute);
        // The binding is dropped before the Direct3D state it was made from is reset.
        DxBindResetForTests();
        PlatD3d9ResetForTests();
        PlatD3d9UseProfile("minimal");
        // Zero puts back the default version word, which the compatibility lookup treats as
        // Windows 7.
        OsSetVersionForTests(0);
        // The count is a baseline and is not assumed to be zero, because the test with a fault
        // inside the load leaves an object listed for good.
        m_aliveBefore = PlatD3d9AliveCount();
        s_log.clear();
        LogAddSink(LogSink);
    }
    void TearDown() override {
        LogRemoveSink(LogSink);
        // The counts are read between the two resets: after the binding is dropped, and before
        // PlatD3d9ResetForTests clears the state they come from.
        DxBindResetForTests();
        for (const char* library : {"d3d9.dll", "dxgi.dll", "ddraw.dll"})
            EXPECT_EQ(PlatD3d9LibraryRefs(library), 0u) << library << " still loaded";
        EXPECT_EQ(PlatD3d9AliveCount(), m_aliveBefore) << "Direct3D objects left behind";
        EXPECT_EQ(PlatDxgiAliveCount(), 0u);
        EXPECT_EQ(PlatDDrawAliveCount(), 0u);
        // Hidden libraries, failing calls and profile changes end here, so that they do not reach
        // the next test.
        PlatD3d9ResetForTests();
        OsSetVersionForTests(0);
    }
    // Binds afresh and answers the first adapter's record (false when there is none).
    bool Rebind(DxAdapter* adapter) {
        // A full reset is needed here, as a release alone keeps the memory that DXGI was unusable.
        // In the video memory test two rows hide dxgi.dll, and the row after them expects DXGI's
        // description again.
        DxBindResetForTests();
        EXPECT_EQ(DxBindAcquire(), 1u);
        // The record is fetched while the reference is held, because the last release empties the
        // adapter list.
        const bool listed = DxEnumGetAdapter(0, adapter) != 0;
        DxBindRelease();
        return listed;
    }
    // Matches a part of a line, so prefixes and suffixes that the log adds do not matter.
    static bool Logged(const std::string& text) {
        for (const std::string& line : s_log)
            if (line.find(text) != std::string::npos)
                return true;
        return false;
    }
    // A test that knowingly leaves an object behind must raise this, or TearDown reports a leak.
    UINT m_aliveBefore = 0;
};

} // namespace

// ---- driver compatibility ----------------------------------------------------------------------

TEST_F(Dx9AdapterTest, TheCompatibilityTableClassifiesAdaptersByVendorDeviceDriverAndWindows) {
    struct Case {
        const char* what;
        uint32_t vendorId, deviceId;
        uint64_t driver;
        uint32_t versionWord;
        uint32_t has, lacks; // flag bits that must and must not be set
        uint32_t family, familyA, familyB;
        const char* vendorName;
    };
    // Several rows come in pairs on either side of a limit. NVIDIA driver 6.14.10.6176 must carry
    // 0x400000 and 6177 must not, while for 4.14.10 the change already lies between 6175 and 6176.
    // The last AMD pair does the same at the top of the 64-bit range: the flag 0x8000 goes only
    // when all four parts are 65535.
    const Case cases[] = {
        {"NVIDIA 0x0324 is family 47 (first range), not 48", 0x10DE, 0x0324, Version(6, 14, 10, 7000), kWindows7,
         0x1000000 | 0x1, 0x8, 47, 0, 1, "NVIDIA"},
        {"AMD 0x4337 is family 10, not 11", 0x1002, 0x4337, Version(6, 14, 10, 7000), kWindows7, 0x1, 0x40, 10, 2, 2,
         "AMD"},
        {"AMD family 10 with a driver in the bad window", 0x1002, 0x4337, Version(6, 14, 10, 6094), kWindows7, 0x40, 0,
         10, 2, 2, "AMD"},
        {"NVIDIA 6.14.10.6176 is outdated", 0x10DE, 0x0324, Version(6, 14, 10, 6176), kWindows7, 0x400000, 0, 47, 0, 1,
         "NVIDIA"},
        {"NVIDIA 6.14.10.6177 is not", 0x10DE, 0x0324, Version(6, 14, 10, 6177), kWindows7, 0, 0x400000, 47, 0, 1,
         "NVIDIA"},
        {"NVIDIA 4.14.10.6175 is outdated", 0x10DE, 0x0324, Version(4, 14, 10, 6175), kWindows7, 0x400000, 0, 47, 0, 1,
         "NVIDIA"},
        {"NVIDIA 4.14.10.6176 is not", 0x10DE, 0x0324, Version(4, 14, 10, 6176), kWindows7, 0, 0x400000, 47, 0, 1,
         "NVIDIA"},
        {"NVIDIA on Vista", 0x10DE, 0x0324, Version(7, 15, 11, 8000), kVista, 0x2000 | 0x1000000 | 0x1, 0, 47, 0, 1,
         "NVIDIA"},
        {"NVIDIA on Windows 7: no Vista row", 0x10DE, 0x0324, Version(7, 15, 11, 8000), kWindows7, 0x1000000 | 0x1,
         0x2000, 47, 0, 1, "NVIDIA"},
        {"Intel on Windows 95", 0x8086, 0x2562, Version(7, 15, 11, 8000), kWindows95, 0x10800, 0, 29, 0, 0, "Intel"},
        {"an unknown vendor on Windows 98", 0x1234, 0x0001, Version(1, 0, 0, 0), kWindows98, 0x10800 | 0x1, 0, 0, 2, 2,
         ""},
        {"NVIDIA on Windows Me", 0x10DE, 0x0020, Version(1, 0, 0, 0), kWindowsMe, 0x10800 | 0x2, 0, 39, 0, 0, "NVIDIA"},
        {"AMD family 8 with no driver version", 0x1002, 0x4742, 0, kWindows7, 0x8000, 0, 8, 2, 2, "AMD"},
        {"AMD family 8 just below the highest version", 0x1002, 0x4742, Version(65535, 65535, 65535, 65534), kWindows7,
         0x8000, 0, 8, 2, 2, "AMD"},
        {"AMD family 8 at the highest version", 0x1002, 0x4742, Version(65535, 65535, 65535, 65535), kWindows7, 0,
         0x8000, 8, 2, 2, "AMD"},
        {"a known vendor's device in no range", 0x10DE, 0x9999, Version(7, 15, 11, 8000), kWindows7, 0x1000000, 0, 0, 2,
         2, "NVIDIA"},
        {"Intel family 30 runs vertex shaders in software", 0x8086, 0x2582, Version(7, 15, 11, 8000), kWindows7,
         0x4000040 | 0x10000000 | 0x80, 0, 30, 1, 1, "Intel"},
    };
    // One binding serves all the rows. Each row changes the identifier underneath it, and
    // DxCompatLookup has to pick up the new one, as the checks of vendorId and deviceId prove.
    ASSERT_EQ(DxBindAcquire(), 1u);
    for (const Case& c : cases) {
        Identify(c.vendorId, c.deviceId, c.driver);
        OsSetVersionForTests(c.versionWord);
        DxAdapter adapter = {};
        // The type must be set before the lookup, because an adapter that is not a hardware one
        // gets no flags.
        adapter.deviceType = D3DDEVTYPE_HAL;
        DxCompatLookup(&adapter);
        // Comparing with the whole mask demands each bit of it, where a plain non-zero test would
        // pass on one. Bits named in neither mask are left open.
        EXPECT_EQ(adapter.compatFlags & c.has, c.has) << c.what;
        EXPECT_EQ(adapter.compatFlags & c.lacks, 0u) << c.what;
        // Flag 0x1 is expected in each row, including those whose own mask does not name it.
        EXPECT_EQ(adapter.compatFlags & 0x1, 0x1u) << c.what;
        EXPECT_EQ(adapter.family, c.family) << c.what;
        EXPECT_EQ(adapter.familyA, c.familyA) << c.what;
        EXPECT_EQ(adapter.familyB, c.familyB) << c.what;
        EXPECT_EQ(Narrow(adapter.vendorName), c.vendorName) << c.what;
        EXPECT_EQ(adapter.vendorId, c.vendorId) << c.what;
        EXPECT_EQ(adapter.deviceId, c.deviceId) << c.what;
    }
    DxBindRelease();
}

TEST_F(Dx9AdapterTest, AnUnknownVendorGetsOnlyTheLastFlagOnTheDefaultVersionWord) {
    Identify(0x1234, 0x5678);
    ASSERT_EQ(DxBindAcquire(), 1u);
    // Index 0 stands for a Windows version without a row, so no flag that depends on Windows is
    // added below.
    EXPECT_EQ(DxCompatWindowsIndex(OsGetVersion()), 0u) << "Windows 7 has no row of its own";
    DxAdapter adapter = {};
    adapter.deviceType = D3DDEVTYPE_HAL;
    DxCompatLookup(&adapter);
    // Compared as a whole and not through a mask, so that any further flag fails the test.
    EXPECT_EQ(adapter.compatFlags, 0x1u);
    EXPECT_EQ(adapter.vendorName[0], 0);

    DxAdapter software = {};
    software.deviceType = D3DDEVTYPE_REF;
    software.compatFlags = 0;
    DxCompatLookup(&software);
    EXPECT_EQ(software.compatFlags, 0u) << "only hardware adapters are classified";
    // An adapter that is not classified still gets 2 in both fields, the same figures an unknown
    // vendor gets in the table above.
    EXPECT_EQ(software.familyA, 2u);
    EXPECT_EQ(software.familyB, 2u);
    DxBindRelease();
}

TEST_F(Dx9AdapterTest, TheDriverVersionReadsAsFourDecimalParts) {
    char16_t text[DX_DRIVER_VERSION_CHARS];
    // Each group of four hexadecimal digits is one part: 0x0006, 0x0014, 0x000A and 0x1810 read as
    // 6, 20, 10 and 6160.
    DxCompatDriverText(0x00060014000A1810ull, text, DX_DRIVER_VERSION_CHARS);
    EXPECT_EQ(Narrow(text), "6.20.10.6160");
    // The whole text would need 23 characters. The field keeps 19 and the terminating zero, so the
    // last part shrinks to its first digit.
    DxCompatDriverText(Version(65535, 65535, 65535, 65535), text, DX_DRIVER_VERSION_CHARS);
    EXPECT_EQ(Narrow(text), "65535.65535.65535.6") << "cut to the field";
}

// ---- binding -----------------------------------------------------------------------------------

TEST_F(Dx9AdapterTest, WithoutDirect3DAcquireCountsAReferenceAndTheQueriesAnswerNoLibrary) {
    // A failed acquire still counts as a reference, so each acquire needs its release whatever it
    // returned.
    struct Case {
        const char* what;
        std::function<void()> arrange;
        uint32_t d3d9RefsAfterFailure; // without the object d3d9.dll stays loaded
        uint32_t loadsOfTwoTries;      // the second acquire loads a missing d3d9.dll again
    };
    // The first row hides the library by its name in capitals and the checks ask for it in small
    // letters, so the match must ignore case. Its two loads are both failed tries, which shows
    // that tries are counted and not successes.
    const Case cases[] = {
        {"no d3d9.dll", [] { PlatD3d9HideLibrary("D3D9.DLL", true); }, 0, 2},
        {"no Direct3DCreate9", [] { PlatD3d9HideEntryPoint("Direct3DCreate9", true); }, 1, 1},
        {"a null Direct3D object", [] { PlatD3d9FailCall("Direct3DCreate9", 1, D3DERR_NOTAVAILABLE, true); }, 1, 1},
    };
    for (const Case& c : cases) {
        // The earlier row's binding and its arranged failure both have to go before the next
        // failure is set up.
        DxBindResetForTests();
        PlatD3d9ResetForTests();
        c.arrange();
        EXPECT_EQ(DxBindAcquire(), 0u) << c.what;
        EXPECT_EQ(DxBindGetRefCount(), 1u) << c.what;
        EXPECT_EQ(PlatD3d9LibraryRefs("d3d9.dll"), c.d3d9RefsAfterFailure) << c.what;
        EXPECT_EQ(DxBindAcquire(), 0u) << c.what;
        EXPECT_EQ(DxBindGetRefCount(), 2u) << c.what;
        // When only the entry point or the object is missing, d3d9.dll stays loaded after the
        // first try and the second acquire uses it again, hence one load for two tries.
        EXPECT_EQ(PlatD3d9LibraryLoads("d3d9.dll"), c.loadsOfTwoTries) << c.what;
        uint32_t mode[4] = {};
        // The status is DDI_NO_LIBRARY for all three causes, even where d3d9.dll itself did load.
        // DDI_NO_DEVICE is kept for a bound Direct3D that has no such adapter.
        EXPECT_EQ(QueryAdapter(0), (uint32_t)DDI_NO_LIBRARY) << c.what;
        EXPECT_EQ(QueryMode(0, 0, mode), (uint32_t)DDI_NO_LIBRARY) << c.what;
        // Two releases match the two failed acquires, and the last one frees a d3d9.dll that was
        // left loaded without an object.
        DxBindRelease();
        DxBindRelease();
        EXPECT_EQ(PlatD3d9LibraryRefs("d3d9.dll"), 0u) << c.what;
    }
    // Once Direct3D is there again, the next acquire binds it.
    DxBindResetForTests();
    PlatD3d9ResetForTests();
    EXPECT_EQ(DxBindAcquire(), 1u);
    DxBindRelease();
}

TEST_F(Dx9AdapterTest, AnUnusableDxgiIsNotTriedAgainInTheProcess) {
    struct Case {
        const char* what;
        std::function<void()> arrange;
        // The library counts as loaded if only its entry point or its factory failed. It then
        // stays loaded until the last release.
        uint32_t dxgiRefsWhileBound;
    };
    const Case cases[] = {
        {"no dxgi.dll", [] { PlatD3d9HideLibrary("dxgi.dll", true); }, 0},
        {"no CreateDXGIFactory", [] { PlatD3d9HideEntryPoint("CreateDXGIFactory", true); }, 1},
        {"a failing factory", [] { PlatDxgiFailFactory(E_OUTOFMEMORY); }, 1},
    };
    for (const Case& c : cases) {
        // This reset also clears the memory that DXGI was unusable, so each row begins like a new
        // process.
        DxBindResetForTests();
        PlatD3d9ResetForTests();
        c.arrange();
        ASSERT_EQ(DxBindAcquire(), 1u) << c.what << ": Direct3D binds without DXGI";
        EXPECT_EQ(PlatD3d9LibraryRefs("dxgi.dll"), c.dxgiRefsWhileBound) << c.what;
        DxAdapter adapter = {};
        ASSERT_TRUE(DxEnumGetAdapter(0, &adapter)) << c.what;
        // DXGI's failure does not fail the bind. The size comes from the next source, DirectDraw,
        // which reports 256 MiB here.
        EXPECT_EQ(adapter.videoMemory, 256u << 20) << c.what << ": DirectDraw's figure";
        DxBindRelease();
        EXPECT_EQ(PlatD3d9LibraryRefs("dxgi.dll"), 0u) << c.what << ": freed with the rest";
        // Even with DXGI working again, this process does not try it.
        PlatD3d9ResetForTests();
        // DxBindResetForTests must not be called between the two acquires, since it would wipe the
        // very memory under test. PlatD3d9ResetForTests makes DXGI usable again and zeroes the
        // load counters, so a count of 0 means that no try was made.
        ASSERT_EQ(DxBindAcquire(), 1u) << c.what;
        EXPECT_EQ(PlatD3d9LibraryLoads("dxgi.dll"), 0u) << c.what;
        DxBindRelease();
    }
}

TEST_F(Dx9AdapterTest, TheLastReleaseUnloadsEverything) {
    ASSERT_EQ(DxBindAcquire(), 1u);
    ASSERT_EQ(DxBindAcquire(), 1u);
    EXPECT_EQ(PlatD3d9LibraryLoads("d3d9.dll"), 1u) << "the second acquire finds Direct3D bound";
    DxBindRelease();
    // With one of two references gone, the libraries and the adapter list must still be in place.
    EXPECT_EQ(PlatD3d9LibraryRefs("d3d9.dll"), 1u);
    EXPECT_EQ(PlatD3d9LibraryRefs("dxgi.dll"), 1u);
    EXPECT_EQ(DxEnumGetCount(), 1u);
    DxBindRelease();
    for (const char* library : {"d3d9.dll", "dxgi.dll", "ddraw.dll"})
        EXPECT_EQ(PlatD3d9LibraryRefs(library), 0u) << library;
    EXPECT_EQ(DxEnumGetCount(), 0u);
    const char* lines[4];
    EXPECT_EQ(PlatD3d9ListAlive(lines, 4), m_aliveBefore) << "the Direct3D object was released";
    EXPECT_EQ(PlatDxgiAliveCount(), 0u) << "the factory was released";

    // The capture is set up just before the surplus release, so that the assertion it raises is
    // recorded and can be checked. The count must then stay at 0 and not wrap round.
    AssertCapture capture;
    DxBindRelease();
    EXPECT_TRUE(capture.Saw("m_refCount")) << "a release too many";
    EXPECT_EQ(DxBindGetRefCount(), 0u);
}

TEST_F(Dx9AdapterTest, AFaultInsideTheLoadForgetsTheObjectAndTheLibraryWithoutReleasingThem) {
    // The first GetDeviceCaps raises an exception in place of returning an error. By then d3d9.dll
    // is loaded and the Direct3D object exists, so both can be left behind.
    PlatD3d9FailCall("GetDeviceCaps", 1, PLAT_D3D9_EXCEPTION, false);
    EXPECT_EQ(DxBindAcquire(), 0u);
    EXPECT_TRUE(Logged("Direct3D9 initialization exception caught"));
    EXPECT_EQ(DxEnumGetCount(), 0u);
    EXPECT_EQ(PlatD3d9LibraryRefs("d3d9.dll"), 1u) << "the handle is forgotten, not freed";
    const char* lines[8] = {};
    ASSERT_EQ(PlatD3d9ListAlive(lines, 8), m_aliveBefore + 1);
    // The new object is the last in the list, at the index that equals the number alive before.
    // This holds only while that number is below the 8 places of the array.
    EXPECT_EQ(std::string(lines[m_aliveBefore]), "Direct3D: Direct3DCreate9(sdkVersion=32)");
    // The next request loads again, and the release does not touch what was forgotten.
    EXPECT_EQ(DxBindAcquire(), 1u);
    // One reference is the forgotten one and the other belongs to the new load.
    EXPECT_EQ(PlatD3d9LibraryRefs("d3d9.dll"), 2u);
    // The failed acquire counted a reference as well, so two releases are needed. They free only
    // the second load's library and object, which brings d3d9.dll back to one reference.
    DxBindRelease();
    DxBindRelease();
    EXPECT_EQ(PlatD3d9LibraryRefs("d3d9.dll"), 1u);
    EXPECT_EQ(PlatD3d9ListAlive(lines, 8), m_aliveBefore + 1);
    // The test frees the forgotten library reference (a load gives the same module);
    // the object stays listed.
    HMODULE forgotten = PlatD3d9LoadLibrary("d3d9.dll");
    // The load just above raised the count from 1 to 2, so it takes two frees to reach the 0 that
    // TearDown expects.
    PlatD3d9FreeLibrary(forgotten);
    PlatD3d9FreeLibrary(forgotten);
    // The forgotten object can no longer be released, so the baseline is raised by one for the
    // check in TearDown.
    ++m_aliveBefore;
}

TEST_F(Dx9AdapterTest, AFailedCallIsReportedWithItsResultInHexadecimalAndTheCallersPlace) {
    AssertCapture capture;
    // The file and line must come out as the caller passed them, not as the place inside
    // DxReportFailure. The negative result is printed as its eight unsigned hexadecimal digits.
    DxReportFailure((int32_t)0x8D390001, "Somewhere.cpp", 321);
    ASSERT_EQ(capture.Reports().size(), 1u);
    EXPECT_EQ(capture.Reports()[0].expression, "!FAILED(result), result = 0x8d390001");
    EXPECT_EQ(capture.Reports()[0].file, "Somewhere.cpp");
    EXPECT_EQ(capture.Reports()[0].line, 321u);
}

// ---- enumeration -------------------------------------------------------------------------------

TEST_F(Dx9AdapterTest, AnAdapterWithoutHardwareRasterisationIsLeftOut) {
    // The capability has to be cleared before the acquire, because the adapters are listed during
    // the bind.
    PlatD3d9GetProfile()->caps.DevCaps &= ~D3DDEVCAPS_HWRASTERIZATION;
    ASSERT_EQ(DxBindAcquire(), 1u) << "Direct3D itself is there";
    EXPECT_EQ(DxEnumGetCount(), 0u);
    // Direct3D is bound but the list is empty, so the answer is DDI_NO_DEVICE and not
    // DDI_NO_LIBRARY.
    EXPECT_EQ(QueryAdapter(0), (uint32_t)DDI_NO_DEVICE);
    DxBindRelease();
}

TEST_F(Dx9AdapterTest, VideoMemoryComesFromDxgiElseDirectDrawElseIsTakenAs512MiB) {
    struct Case {
        const char* what;
        uint64_t dedicated, shared; // DXGI's description
        bool dxgi, ddraw;           // libraries present
        DWORD ddrawTotal;
        uint32_t vendorId, deviceId;
        uint32_t expected;
    };
    // DXGI's two figures are added: 256 MiB and 64 MiB give 320 MiB. A source that says 0 is
    // passed over like a missing one. 3 GiB and 1 GiB make 2^32, too large for the 32-bit field,
    // so the result is held at 0xDFFFFFFF. The largest 64-bit value plus 2 would wrap to 1 and
    // must also give the cap. In the last two rows the adapter's identity overrides the 256 MiB
    // reported.
    const Case cases[] = {
        {"DXGI's sum", 256u << 20, 64u << 20, true, true, 96u << 20, 0x1234, 1, 320u << 20},
        {"DXGI says 0: DirectDraw's total", 0, 0, true, true, 96u << 20, 0x1234, 1, 96u << 20},
        {"no DXGI: DirectDraw's total", 256u << 20, 0, false, true, 96u << 20, 0x1234, 1, 96u << 20},
        {"neither library", 256u << 20, 0, false, false, 96u << 20, 0x1234, 1, 512u << 20},
        {"DirectDraw says 0", 0, 0, true, true, 0, 0x1234, 1, 512u << 20},
        {"a sum above the cap", 3ull << 30, 1ull << 30, true, true, 96u << 20, 0x1234, 1, 0xDFFFFFFF},
        {"a sum that wraps", ~0ull, 2, true, true, 96u << 20, 0x1234, 1, 0xDFFFFFFF},
        {"DirectDraw above the cap", 0, 0, true, true, 0xF0000000, 0x1234, 1, 0xDFFFFFFF},
        {"an adapter taken as 16 MiB", 256u << 20, 0, true, true, 96u << 20, 0x8086, 0x7800, 16u << 20},
        {"an adapter taken as 64 MiB", 256u << 20, 0, true, true, 96u << 20, 0x8086, 0x2582, 64u << 20},
    };
    for (const Case& c : cases) {
        // The reset comes first, since it would undo the profile, the identity and the library
        // settings made after it.
        PlatD3d9ResetForTests();
        PlatD3d9UseProfile("minimal");
        Identify(c.vendorId, c.deviceId);
        DXGI_ADAPTER_DESC desc = {};
        const char16_t name[] = u"DXGI adapter";
        memcpy(desc.Description, name, sizeof(name));
        desc.DedicatedVideoMemory = c.dedicated;
        desc.SharedSystemMemory = c.shared;
        PlatDxgiSetAdapterDesc(&desc);
        PlatD3d9HideLibrary("dxgi.dll", !c.dxgi);
        PlatD3d9HideLibrary("ddraw.dll", !c.ddraw);
        PlatDDrawSetVideoMemory(c.ddrawTotal);
        DxAdapter adapter = {};
        ASSERT_TRUE(Rebind(&adapter)) << c.what;
        EXPECT_EQ(adapter.videoMemory, c.expected) << c.what;
        // The description follows the presence of DXGI and not the source of the memory figure:
        // when DXGI reports 0 bytes, its name is still used.
        EXPECT_EQ(Narrow(adapter.description), c.dxgi ? "DXGI adapter" : "Veldrun Direct3D 9 stand-in (minimal)")
            << c.what;
    }
}

TEST_F(Dx9AdapterTest, TheProfilesAndOverridesDecideTheVertexShaderFigures) {
    struct Case {
        const char* what;
        const char* profile;
        std::function<void(D3DCAPS9&)> change;
        uint32_t vendorId, deviceId;
        uint32_t has, lacks;
        uint32_t constants, second;
        DWORD vertexShaderVersion;
    };
    const uint32_t shaderBits = 0x400000 | 0x800000;
    // Without pixel shaders the vertex shader bits and both figures fall to 0, although
    // vertexShaderVersion keeps what the device reports, 2.0 in the third row. A device with 20
    // constants is raised to 96. For 0x8086/0x2582, which lacks vertex shaders, the version
    // becomes 1.1 and bit 0x100 is set.
    const Case cases[] = {
        {"minimal: no pixel shaders, so no vertex shaders", "minimal", [](D3DCAPS9&) {}, 0x1234, 1, 0, shaderBits, 0, 0,
         D3DVS_VERSION(1, 1)},
        {"full", "full", [](D3DCAPS9&) {}, 0x1234, 1, 0x8000 | 0x10000 | 0x20000 | shaderBits, 0, 256, 128,
         D3DVS_VERSION(1, 1)},
        {"vertex shaders 2.0 without pixel shaders", "full",
         [](D3DCAPS9& caps) {
             caps.VertexShaderVersion = D3DVS_VERSION(2, 0);
             caps.PixelShaderVersion = 0;
         },
         0x1234, 1, 0, shaderBits | 0x8000, 0, 0, D3DVS_VERSION(2, 0)},
        {"constants below the least are raised to 96", "full", [](D3DCAPS9& caps) { caps.MaxVertexShaderConst = 20; },
         0x1234, 1, shaderBits, 0, 96, 128, D3DVS_VERSION(1, 1)},
        {"software vertex shaders for an adapter with none", "full",
         [](D3DCAPS9& caps) {
             // Both changes are needed to describe an adapter without vertex processing of its
             // own: no shader version and no hardware transform and lighting.
             caps.VertexShaderVersion = 0;
             caps.DevCaps &= ~D3DDEVCAPS_HWTRANSFORMANDLIGHT;
         },
         0x8086, 0x2582, 0x800000 | 0x400000 | 0x100, 0, 256, 128, D3DVS_VERSION(1, 1)},
        {"software vertex shaders without pixel shaders", "minimal",
         [](D3DCAPS9& caps) {
             caps.VertexShaderVersion = 0;
             caps.DevCaps &= ~D3DDEVCAPS_HWTRANSFORMANDLIGHT;
         },
         0x8086, 0x2582, 0x100, shaderBits, 0, 0, D3DVS_VERSION(1, 1)},
    };
    for (const Case& c : cases) {
        PlatD3d9ResetForTests();
        PlatD3d9UseProfile(c.profile);
        // The change edits the profile in place, so it must come before Rebind, which reads the
        // capabilities while it lists the adapters.
        c.change(PlatD3d9GetProfile()->caps);
        Identify(c.vendorId, c.deviceId);
        DxAdapter adapter = {};
        ASSERT_TRUE(Rebind(&adapter)) << c.what;
        EXPECT_EQ(adapter.devCaps & c.has, c.has) << c.what;
        EXPECT_EQ(adapter.devCaps & c.lacks, 0u) << c.what;
        EXPECT_EQ(adapter.devCaps & 0x2000000, 0x2000000u) << c.what;
        EXPECT_EQ(adapter.vsConstants, c.constants) << c.what;
        EXPECT_EQ(adapter.vsSecondFigure, c.second) << c.what;
        EXPECT_EQ(adapter.vertexShaderVersion, c.vertexShaderVersion) << c.what;
    }
}

TEST_F(Dx9AdapterTest, CompatibilityFlagsWithdrawCapabilities) {
    PlatD3d9UseProfile("full");
    D3DCAPS9 caps = PlatD3d9GetProfile()->caps;
    struct Case {
        const char* what;
        // This word and devCaps number their bits separately. The value 0x10000 withdraws vertex
        // shaders here, whereas in the masks below it is a capability that survives the withdrawal
        // of pixel shaders.
        uint32_t compatFlags;
        uint32_t has, lacks;
    };
    const Case cases[] = {
        {"nothing withdrawn", 0, 0x2 | 0x4 | 0x8 | 0x8000 | 0x400000 | 0x800000, 0},
        {"0x10 hides the anisotropy bits", 0x10, 0x8000 | 0x800000, 0x2 | 0x4 | 0x8},
        {"0x800 withdraws pixel shaders and with them vertex shaders", 0x800, 0x10000 | 0x20000,
         0x8000 | 0x400000 | 0x800000},
        {"0x10000 withdraws vertex shaders only", 0x10000, 0x8000, 0x400000 | 0x800000},
    };
    for (const Case& c : cases) {
        DxAdapter adapter = {};
        adapter.deviceType = D3DDEVTYPE_HAL;
        adapter.compatFlags = c.compatFlags;
        // Called directly on a copy of the capabilities, so the flags can be chosen freely without
        // a binding or an adapter that the table would give them to.
        DxEnumCalcCaps(&adapter, caps);
        EXPECT_EQ(adapter.devCaps & c.has, c.has) << c.what;
        EXPECT_EQ(adapter.devCaps & c.lacks, 0u) << c.what;
    }
    AssertCapture capture;
    DxAdapter adapter = {};
    // Here 0x4000000 is set alone. In the compatibility table test above it comes together with
    // 0x10000000 for Intel family 30.
    adapter.compatFlags = 0x4000000;
    DxEnumCalcCaps(&adapter, caps);
    EXPECT_TRUE(capture.Saw("device->compatFlags & COMPAT_DISABLE_HARDWARE_VERTEX_PROCESSING"));
}

TEST_F(Dx9AdapterTest, MultisamplingLevelsComeFromSampleCountsOrQualityLevels) {
    struct Case {
        const char* what;
        uint32_t vendorId, deviceId;
        uint64_t driver;
        // Bit n accepts the Direct3D multisample type n, so bit 0 is no multisampling, bit 1 the
        // nonmaskable type, and bits 2, 4 and 8 those sample counts.
        uint32_t types; // accepted multisample types
        DWORD quality;
        uint32_t has, lacks, qualityFlag;
    };
    const uint32_t nonMaskable = 1u << D3DMULTISAMPLE_NONMASKABLE | 1;
    const uint32_t all = 0x400 | 0x800 | 0x1000 | 0x2000;
    // Sample counts win over quality levels: the row with 2, 4 and 8 gets their bits and quality
    // flag 0, though four quality levels are on offer. With the nonmaskable type alone, the flag
    // is 1 and the levels decide: NVIDIA gets 0x400 with none, and 0x800 and 0x1000 as well with
    // two.
    const Case cases[] = {
        {"AMD, one quality level", 0x1002, 0x1, Version(9, 0, 0, 0), nonMaskable, 1, 0x400 | 0x1000, 0x800 | 0x2000, 1},
        {"NVIDIA, two quality levels", 0x10DE, 0x1, Version(9, 0, 0, 0), nonMaskable, 2, 0x400 | 0x800 | 0x1000, 0x2000,
         1},
        {"NVIDIA, no quality level", 0x10DE, 0x1, Version(9, 0, 0, 0), nonMaskable, 0, 0x400, 0x800 | 0x1000, 1},
        {"sample counts 2, 4 and 8", 0x10DE, 0x1, Version(9, 0, 0, 0), 1 | 1u << 2 | 1u << 4 | 1u << 8 | nonMaskable, 4,
         0x400 | 0x1000 | 0x2000, 0x800, 0},
        {"no multisampling for this driver", 0x10DE, 0x1, Version(6, 14, 10, 5665), 1 | 1u << 2 | nonMaskable, 4, 0,
         all, 0},
        {"none at all", 0x1234, 0x1, Version(9, 0, 0, 0), 1, 0, 0, all, 0},
    };
    for (const Case& c : cases) {
        PlatD3d9ResetForTests();
        PlatD3d9UseProfile("minimal");
        Identify(c.vendorId, c.deviceId, c.driver);
        PlatD3d9GetProfile()->multiSampleTypes = c.types;
        PlatD3d9GetProfile()->nonMaskableQualityLevels = c.quality;
        DxAdapter adapter = {};
        ASSERT_TRUE(Rebind(&adapter)) << c.what;
        EXPECT_EQ(adapter.devCaps & c.has, c.has) << c.what;
        EXPECT_EQ(adapter.devCaps & c.lacks, 0u) << c.what;
        EXPECT_EQ(adapter.msQualityFlag, c.qualityFlag) << c.what;
        // The table must be there even for an adapter without multisampling. Its entry 2 depends
        // on the vendor alone in these rows, 1 for NVIDIA and 0 for the others.
        ASSERT_NE(adapter.msQuality, nullptr) << c.what;
        EXPECT_EQ(adapter.msQuality[2], c.vendorId == 0x10DE ? 1u : 0u) << c.what;
    }
}

TEST_F(Dx9AdapterTest, EveryAdapterCarriesTheClipPlaneFlagAndTheFirstOnePublishesItsFacts) {
    // Flag 0x1 must not depend on the number of clip planes, so both none and six are tried.
    // Rebind resets only the binding, which lets the changed profile stand.
    for (DWORD planes : {0u, 6u}) {
        PlatD3d9GetProfile()->caps.MaxUserClipPlanes = planes;
        DxAdapter adapter = {};
        ASSERT_TRUE(Rebind(&adapter));
        EXPECT_EQ(adapter.compatFlags & 0x1, 0x1u) << planes << " clip planes";
        EXPECT_EQ(adapter.maxUserClipPlanes, planes);
    }

    Identify(0x10DE, 0x0324, Version(1234, 5678, 9012, 3456));
    DXGI_ADAPTER_DESC desc = {};
    // The 100 letters leave the rest of the zeroed field as terminator, and they are longer than
    // the 63 characters that SysInfo keeps.
    for (unsigned i = 0; i < 100; ++i)
        desc.Description[i] = (char16_t)('A' + i % 26);
    desc.DedicatedVideoMemory = 300u << 20;
    PlatDxgiSetAdapterDesc(&desc);
    DxAdapter adapter = {};
    ASSERT_TRUE(Rebind(&adapter));
    SysInfo info;
    // Read after Rebind has released the binding, so the published facts must outlast it. The
    // version text is cut to 15 characters and ends in a dot: "1234.5678.9012.".
    OsGetSysInfo(&info);
    EXPECT_EQ(info.adapterWord1, 0x10DEu);
    EXPECT_EQ(info.adapterWord2, 0x0324u);
    EXPECT_EQ(info.videoMemoryMB, 300u);
    EXPECT_EQ(std::string(info.adapterDesc), Narrow(desc.Description).substr(0, 63));
    EXPECT_EQ(std::string(info.adapterText), std::string("1234.5678.9012.3456").substr(0, 15));
}

// ---- the queries through the core --------------------------------------------------------------

TEST_F(Dx9AdapterTest, TheAdapterQueryCutsTheDescriptionToTheCapacity) {
    const std::string full = "Veldrun Direct3D 9 stand-in (minimal)";
    struct Case {
        unsigned capacity;
        std::string expected; // what the buffer holds before the first untouched sentinel
    };
    // The capacity counts the terminating zero: 1 leaves room for the zero alone, and 5 for "Veld"
    // and the zero.
    const Case cases[] = {{0, ""}, {1, ""}, {5, "Veld"}, {128, full}};
    Identify(0x8086, 0x7800);
    for (const Case& c : cases) {
        // Two places more than the largest capacity, so that name[128] is still inside the array
        // and can show an overrun.
        char16_t name[130];
        for (char16_t& ch : name)
            ch = u'#';
        uint32_t flags = 0, memory = 0;
        ASSERT_EQ(GrDeviceQueryAdapter(DDI_INTERFACE_DX9, 0, c.capacity, name, &flags, &memory), 1) << c.capacity;
        if (c.capacity == 0) {
            EXPECT_EQ(name[0], u'#') << "nothing written for capacity 0";
        } else {
            EXPECT_EQ(Narrow(name), c.expected) << c.capacity;
            EXPECT_EQ(name[c.capacity], u'#') << "nothing written past the capacity " << c.capacity;
        }
        EXPECT_EQ(flags & 0x8000000, 0x8000000u);
        // The 16 MiB belong to the identity 0x8086/0x7800 set above and are not a measured size.
        EXPECT_EQ(memory, 16u << 20);
    }
    EXPECT_EQ(GrDeviceQueryAdapter(DDI_INTERFACE_DX9, 0, 0, nullptr, nullptr, nullptr), 1) << "every output optional";
    EXPECT_EQ(Dx9GetBoundThread(), 0u) << "a query before any device leaves no thread bound";
    EXPECT_EQ(Dx9GetContextTableSize(), 0u);
    EXPECT_EQ(QueryAdapter(1), (uint32_t)DDI_NO_DEVICE) << "an ordinal beyond the list";
    // The core turns the back end's DDI_NO_DEVICE into a plain 0.
    EXPECT_EQ(GrDeviceQueryAdapter(DDI_INTERFACE_DX9, 1, 0, nullptr, nullptr, nullptr), 0);
}

TEST_F(Dx9AdapterTest, TheModeQueryListsTheTrueColourModesAndEndsAtTheCount) {
    PlatD3d9Profile* profile = PlatD3d9GetProfile();
    // A 16-bit mode is not listed: the modes are asked for in X8R8G8B8.
    profile->modes[profile->modeCount++] = {320, 200, 70, D3DFMT_R5G6B5};
    // The 16-bit mode was added at the end, so the indexes of the listed modes still match those
    // of the profile, and the first index past the list is this count.
    const UINT trueColorModes = profile->modeCount - 1;
    for (UINT i = 0; i < trueColorModes; ++i) {
        uint32_t width = 0, height = 0, bits = 0, refresh = 0;
        ASSERT_EQ(GrDeviceQueryMode(DDI_INTERFACE_DX9, 0, i, &width, &height, &bits, &refresh), 1) << i;
        EXPECT_EQ(width, profile->modes[i].Width) << i;
        EXPECT_EQ(height, profile->modes[i].Height) << i;
        // X8R8G8B8 is reported as 24 bits, since its unused byte is not counted as colour.
        EXPECT_EQ(bits, 24u) << i;
        EXPECT_EQ(refresh, profile->modes[i].RefreshRate) << i;
    }
    uint32_t mode[4] = {};
    EXPECT_EQ(QueryMode(0, trueColorModes, mode), (uint32_t)DDI_OUT_OF_RANGE);
    EXPECT_EQ(QueryMode(1, 0, mode), (uint32_t)DDI_NO_DEVICE);
    EXPECT_NE(Dx9GetBoundThread(), 0u) << "a mode query keeps the binding";
    // TearDown does not drop contexts, so the test ends the binding itself before the library and
    // object counts are checked.
    Dx9DropContexts();
}

} // namespace Dx9AdapterTestLocal
