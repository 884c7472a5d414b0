// Dx9Compat: the driver compatibility table. Each hardware adapter is classified by
// its vendor, its chip family (from the device id), the Windows version and the
// driver version; together they select compatibility flags that the rest of the back
// end consults to steer around known driver problems, and two per-family values the
// core publishes as device metrics. The tables below are data: a row is added or
// changed here, never in code.
#include "Engine/Gr/Dx9/Dx9Local.h"

#include "Base/Os/Posix/Exe/ErrDump/ErrDump.h"
#include "Base/Os/Posix/OsStr.h"
#include "Base/Os/Posix/OsSysInfo.h"
#include "Base/Rtl/Str.h"
#include "Platform/D3d9/PlatD3d9.h"

#include <cstring>

namespace {

// ---- vendors ---------------------------------------------------------------------------------
struct Vendor {
    // Equal to the row's own position in kVendors. DxCompatLookup subscripts the array directly,
    // so a row put in the middle would give a wrong name to each vendor after it.
    uint32_t index;
    // With a null here DxCompatLookup leaves the adapter's vendorName empty.
    const char16_t* name; // null: no name
};
// Indexed by vendor index; 0 is every vendor not in the device table.
const Vendor kVendors[] = {
    {0, nullptr},   {1, nullptr},   {2, u"3dlabs"}, {3, u"AMD"}, {4, u"Intel"},
    {5, u"matrox"}, {6, u"NVIDIA"}, {7, nullptr},   {8, u"sis"},
};
// The bound DxCompatLookup tests before it subscripts kVendors.
constexpr uint32_t VENDORS = sizeof(kVendors) / sizeof(kVendors[0]);

// ---- devices ---------------------------------------------------------------------------------
struct DeviceRow {
    // Compared with the VendorId that Direct3D reports for the adapter.
    uint32_t vendorId;
    // A single device has first equal to last. Where ranges overlap the order of rows decides:
    // device 0x0324 of vendor 0x10DE lies in 0x0321 to 0x0324 and in 0x0324 to 0x032C, and gets
    // family 47, not 48.
    uint32_t first, last; // inclusive
    // Must be the same in each row of one vendorId, because DxCompatClassify takes it from
    // whichever row of that vendor it visits last. Two vendor ids may share an index: 0x12D2 and
    // 0x10DE both give 6, so rules for vendor 6 reach both.
    uint32_t vendorIndex;
    // Unique across vendors, not just within one: kFamilyValues is searched by family alone. 0 is
    // kept for devices without a row.
    uint32_t family;
};
// Searched in order: a device id in two rows takes the first.
const DeviceRow kDevices[] = {
    {0x121A, 0x0003, 0x0004, 1, 1},  {0x121A, 0x0005, 0x0005, 1, 2},  {0x121A, 0x0007, 0x0007, 1, 3},
    {0x121A, 0x0009, 0x0009, 1, 4},

    {0x3D3D, 0x0004, 0x0005, 2, 5},  {0x3D3D, 0x1004, 0x1004, 2, 5},  {0x3D3D, 0x0007, 0x0007, 2, 6},
    {0x3D3D, 0x0009, 0x0009, 2, 6},  {0x3D3D, 0x0100, 0x0100, 2, 6},  {0x3D3D, 0x0301, 0x0301, 2, 6},
    {0x3D3D, 0x3D04, 0x3D07, 2, 6},  {0x3D3D, 0x000A, 0x000A, 2, 7},

    {0x1002, 0x4742, 0x4750, 3, 8},  {0x1002, 0x4C47, 0x4C54, 3, 8},  {0x1002, 0x5041, 0x5058, 3, 9},
    {0x1002, 0x5245, 0x534E, 3, 9},  {0x1002, 0x4C46, 0x4C46, 3, 9},  {0x1002, 0x4335, 0x4337, 3, 10},
    {0x1002, 0x4337, 0x4337, 3, 11}, {0x1002, 0x4C59, 0x4C5A, 3, 11}, {0x1002, 0x4C57, 0x4C57, 3, 12},
    {0x1002, 0x4237, 0x4237, 3, 13}, {0x1002, 0x4437, 0x4437, 3, 13}, {0x1002, 0x5159, 0x515A, 3, 13},
    {0x1002, 0xCAB3, 0xCAB3, 3, 13}, {0x1002, 0x5144, 0x5144, 3, 14}, {0x1002, 0x5157, 0x5157, 3, 15},
    {0x1002, 0x4242, 0x4242, 3, 16}, {0x1002, 0x5148, 0x5155, 3, 16}, {0x1002, 0x4966, 0x496F, 3, 17},
    {0x1002, 0x4C64, 0x4C64, 3, 17}, {0x1002, 0x4C66, 0x4C66, 3, 17}, {0x1002, 0x4C67, 0x4C6F, 3, 17},
    {0x1002, 0x514D, 0x516D, 3, 18}, {0x1002, 0x5833, 0x5838, 3, 18}, {0x1002, 0x7834, 0x7834, 3, 18},
    {0x1002, 0x5960, 0x5964, 3, 19}, {0x1002, 0x5940, 0x5942, 3, 19}, {0x1002, 0x5D44, 0x5D44, 3, 19},
    {0x1002, 0x5C41, 0x5C41, 3, 19}, {0x1002, 0x5C43, 0x5C43, 3, 19}, {0x1002, 0x5C61, 0x5C63, 3, 19},
    {0x1002, 0x4150, 0x4152, 3, 20}, {0x1002, 0x4E44, 0x4E45, 3, 21}, {0x1002, 0x4E64, 0x4E65, 3, 21},
    {0x1002, 0x4E50, 0x4E50, 3, 21}, {0x1002, 0x4148, 0x4148, 3, 22}, {0x1002, 0x4168, 0x4168, 3, 22},
    {0x1002, 0x4E48, 0x4E49, 3, 22}, {0x1002, 0x4E4A, 0x4E4B, 3, 22}, {0x1002, 0x4E68, 0x4E6B, 3, 22},
    {0x1002, 0x5B60, 0x5B60, 3, 23}, {0x1002, 0x5B70, 0x5B70, 3, 23}, {0x1002, 0x5B64, 0x5B64, 3, 23},
    {0x1002, 0x5B74, 0x5B74, 3, 23}, {0x1002, 0x3E50, 0x3E50, 3, 24}, {0x1002, 0x3E70, 0x3E70, 3, 24},
    {0x1002, 0x3E54, 0x3E54, 3, 24}, {0x1002, 0x3E74, 0x3E74, 3, 24}, {0x1002, 0x4A48, 0x4A4E, 3, 25},
    {0x1002, 0x4A68, 0x4A6E, 3, 25}, {0x1002, 0x5548, 0x5554, 3, 25}, {0x1002, 0x5568, 0x5568, 3, 25},

    {0x8086, 0x7800, 0x7800, 4, 26}, {0x8086, 0x7120, 0x712A, 4, 27}, {0x8086, 0x1132, 0x1132, 4, 28},
    {0x8086, 0x2562, 0x2562, 4, 29}, {0x8086, 0x2582, 0x2582, 4, 30}, {0x8086, 0x2782, 0x2782, 4, 30},
    {0x8086, 0x2592, 0x2592, 4, 30}, {0x8086, 0x2792, 0x2792, 4, 30}, {0x8086, 0x2772, 0x2772, 4, 31},
    {0x8086, 0x2776, 0x2776, 4, 31}, {0x8086, 0x27A2, 0x27A2, 4, 31}, {0x8086, 0x27A6, 0x27A6, 4, 31},
    {0x8086, 0x2972, 0x2973, 4, 31}, {0x8086, 0x29A2, 0x29A3, 4, 32}, {0x8086, 0x2A02, 0x2A03, 4, 32},
    {0x8086, 0x2992, 0x2993, 4, 32},

    {0x102B, 0x1000, 0x1001, 5, 33}, {0x102B, 0x0520, 0x0521, 5, 34}, {0x102B, 0x0525, 0x0525, 5, 35},
    {0x102B, 0x1525, 0x1525, 5, 36}, {0x102B, 0x1527, 0x1527, 5, 37}, {0x102B, 0x2527, 0x2527, 5, 37},

    {0x12D2, 0x0018, 0x0019, 6, 38},

    {0x10DE, 0x0020, 0x0020, 6, 39}, {0x10DE, 0x0028, 0x002D, 6, 40}, {0x10DE, 0x00A0, 0x00A0, 6, 40},
    {0x10DE, 0x002E, 0x002F, 6, 40}, {0x10DE, 0x0100, 0x010F, 6, 41}, {0x10DE, 0x0110, 0x011F, 6, 42},
    {0x10DE, 0x0150, 0x015F, 6, 42}, {0x10DE, 0x0170, 0x0173, 6, 42}, {0x10DE, 0x0174, 0x017C, 6, 45},
    {0x10DE, 0x0180, 0x018F, 6, 42}, {0x10DE, 0x0200, 0x020F, 6, 43}, {0x10DE, 0x0250, 0x025F, 6, 44},
    {0x10DE, 0x0280, 0x028F, 6, 44}, {0x10DE, 0x0300, 0x030F, 6, 46}, {0x10DE, 0x0310, 0x031F, 6, 46},
    {0x10DE, 0x0321, 0x0324, 6, 47}, {0x10DE, 0x0330, 0x0338, 6, 46}, {0x10DE, 0x0341, 0x0343, 6, 46},
    {0x10DE, 0x031A, 0x031B, 6, 48}, {0x10DE, 0x0324, 0x032C, 6, 48}, {0x10DE, 0x014F, 0x014F, 6, 49},
    {0x10DE, 0x0221, 0x0221, 6, 49}, {0x10DE, 0x00F3, 0x00F3, 6, 49}, {0x10DE, 0x0161, 0x0162, 6, 49},
    {0x10DE, 0x0167, 0x0167, 6, 49}, {0x10DE, 0x0164, 0x0164, 6, 49}, {0x10DE, 0x00F1, 0x00F2, 6, 50},
    {0x10DE, 0x0140, 0x0148, 6, 50}, {0x10DE, 0x0040, 0x004E, 6, 51}, {0x10DE, 0x00F0, 0x00F0, 6, 51},
    {0x10DE, 0x00F9, 0x00F9, 6, 51}, {0x10DE, 0x00C0, 0x00C1, 6, 51}, {0x10DE, 0x00C2, 0x00C2, 6, 51},
    {0x10DE, 0x00C8, 0x00C8, 6, 51}, {0x10DE, 0x00C9, 0x00C9, 6, 51}, {0x10DE, 0x0091, 0x0092, 6, 52},
    {0x10DE, 0x0099, 0x0099, 6, 52},

    {0x5333, 0x8A20, 0x8A21, 7, 53}, {0x5333, 0x8A22, 0x8A23, 7, 54}, {0x5333, 0x8C10, 0x8C12, 7, 54},
    {0x5333, 0x9102, 0x9102, 7, 55},

    {0x1039, 0x6300, 0x6300, 8, 56},
};

// ---- family values ---------------------------------------------------------------------------
struct FamilyValues {
    // DxCompatLookup copies a to familyA and b to familyB; IDxDeviceCreateDevice then publishes
    // them as GR_METRIC_SHADER_P and GR_METRIC_SHADER_V.
    uint32_t family, a, b;
};
// Families not listed keep 2 and 2.
const FamilyValues kFamilyValues[] = {
    {13, 1, 0}, {14, 1, 0}, {15, 1, 0}, {16, 1, 1}, {17, 1, 1}, {19, 1, 1}, {20, 1, 1}, {21, 1, 1}, {22, 1, 1},
    {23, 1, 1}, {24, 1, 1}, {25, 2, 2}, {26, 0, 0}, {27, 0, 0}, {28, 0, 0}, {29, 0, 0}, {30, 1, 1}, {31, 1, 1},
    {32, 1, 1}, {38, 0, 0}, {39, 0, 0}, {40, 0, 0}, {41, 0, 0}, {42, 0, 0}, {43, 1, 1}, {44, 1, 1}, {45, 0, 1},
    {46, 1, 1}, {47, 0, 1}, {48, 0, 1}, {49, 1, 1}, {50, 2, 2}, {51, 2, 2}, {52, 2, 2},
};

// ---- Windows versions ------------------------------------------------------------------------
struct WindowsVersion {
    // Example: 0x0A04 is major 4, minor 10. This is the layout of the low word of the Windows
    // version number, so it can be compared without unpacking.
    uint32_t lowWord; // major in the low byte, minor in the high byte
    // What Rule::system refers to. 0 is not used here, since it stands for a version that is not
    // listed.
    uint32_t index;
};
// Matched exactly, not as a minimum: version 6.1, word 0x0106, has no row and gets index 0, so the
// rules written for index 6 do not apply to it.
const WindowsVersion kWindowsVersions[] = {
    {0x0004, 1}, // Windows 95
    {0x0A04, 2}, // Windows 98
    {0x5A04, 3}, // Windows Me
    {0x0005, 4}, // Windows 2000
    {0x0105, 5}, // Windows XP
    {0x0006, 6}, // Windows Vista
};

// ---- rules -----------------------------------------------------------------------------------
// A driver version as one 64-bit number: the four 16-bit parts, most significant first.
constexpr uint64_t V(uint64_t a, uint64_t b, uint64_t c, uint64_t d) {
    // Nothing is masked, so each part must fit in 16 bits or it spills into the one above.
    // Example: V(6, 14, 10, 5664) is 0x0006000E000A1620. With the most significant part on top, a
    // plain integer comparison orders versions part by part.
    return a << 48 | b << 32 | c << 16 | d;
}
// As an inclusive lower bound it also admits version 0, which is what DxCompatLookup passes on
// when the adapter could not be identified.
constexpr uint64_t ANY = 0;                                  // from 0.0.0.0
constexpr uint64_t NONE = V(0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF); // below the highest version, which is excluded

// A rule applies when its vendor, family, system and version range all match. Rules only add flags
// and none can take one back, so the order of the rows has no effect on the result.
struct Rule {
    // As 0 is the wildcard, a rule cannot be aimed at unlisted vendors alone; they are reached
    // only by rules that apply to every vendor.
    uint32_t vendorIndex; // 0: any
    uint32_t family;      // 0: any
    uint32_t system;      // Windows version index, 0: any
    // The open upper end lets a row pick one build: from 4.13.1.1240 below 4.13.1.1241 matches
    // 1240 and nothing else.
    uint64_t from, below; // the driver version lies in [from, below)
    // May hold several bits at once: 0x4000040 sets both 0x4000000 and 0x40.
    uint32_t flags;
};
// Many ranges come in pairs, once under major version 4 and once under 6. They cannot be merged
// into one row, because a range from 4.14.10.5664 to below 6.14.10.5673 would also take in every
// version between the two.
const Rule kRules[] = {
    {3, 8, 0, ANY, NONE, 0x8000},
    {3, 9, 0, ANY, NONE, 0x8000},
    {6, 38, 0, ANY, NONE, 0x20},
    {6, 0, 0, ANY, V(6, 0, 0, 0), 0x4000},
    {6, 0, 0, V(4, 13, 1, 1240), V(4, 13, 1, 1241), 0x100},
    {6, 0, 0, V(5, 13, 1, 1240), V(5, 13, 1, 1241), 0x100},
    {6, 0, 0, ANY, V(6, 13, 10, 4072), 0x800000},
    {6, 41, 0, ANY, NONE, 0x200000},
    {6, 42, 0, ANY, NONE, 0x200000},
    {6, 43, 0, ANY, NONE, 0x200000},
    {6, 43, 0, ANY, NONE, 0x400},
    {6, 41, 0, ANY, NONE, 0x1},
    {6, 42, 0, ANY, NONE, 0x1},
    {6, 43, 0, ANY, NONE, 0x1},
    {6, 44, 0, ANY, NONE, 0x1},
    {6, 0, 0, ANY, NONE, 0x1000000},
    {3, 13, 0, ANY, NONE, 0x10},
    {3, 14, 0, ANY, NONE, 0x10},
    {3, 15, 0, ANY, NONE, 0x10},
    {6, 46, 0, V(4, 14, 10, 5664), V(4, 14, 10, 5673), 0x8},
    {6, 46, 0, V(6, 14, 10, 5664), V(6, 14, 10, 5673), 0x8},
    {6, 47, 0, V(4, 14, 10, 5664), V(4, 14, 10, 5673), 0x8},
    {6, 47, 0, V(6, 14, 10, 5664), V(6, 14, 10, 5673), 0x8},
    {6, 48, 0, V(4, 14, 10, 5664), V(4, 14, 10, 5673), 0x8},
    {6, 48, 0, V(6, 14, 10, 5664), V(6, 14, 10, 5673), 0x8},
    {4, 0, 0, ANY, NONE, 0x80},
    {6, 0, 2, ANY, NONE, 0x2},
    {6, 0, 3, ANY, NONE, 0x2},
    {3, 13, 0, V(4, 14, 10, 6094), V(4, 14, 10, 6497), 0x40},
    {3, 13, 0, V(6, 14, 10, 6094), V(6, 14, 10, 6497), 0x40},
    {3, 10, 0, V(4, 14, 10, 6094), V(4, 14, 10, 6497), 0x40},
    {3, 10, 0, V(6, 14, 10, 6094), V(6, 14, 10, 6497), 0x40},
    {4, 27, 0, ANY, NONE, 0x1000},
    {6, 39, 0, ANY, NONE, 0x1000},
    {6, 40, 0, ANY, NONE, 0x1000},
    {6, 0, 0, V(4, 14, 10, 5664), V(4, 14, 10, 5673), 0x200},
    {6, 0, 0, V(6, 14, 10, 5664), V(6, 14, 10, 5673), 0x200},
    {3, 16, 0, ANY, NONE, 0x20000},
    {3, 17, 0, ANY, NONE, 0x20000},
    {3, 18, 0, ANY, NONE, 0x20000},
    {3, 19, 0, ANY, NONE, 0x20000},
    {4, 30, 0, ANY, NONE, 0x4000040},
    {4, 31, 0, ANY, NONE, 0x4000040},
    {4, 32, 0, ANY, NONE, 0x4000040},
    {4, 26, 0, ANY, NONE, 0x8000000},
    {4, 27, 0, ANY, NONE, 0x8000000},
    {4, 28, 0, ANY, NONE, 0x8000000},
    {4, 29, 0, ANY, NONE, 0x8000000},
    {4, 30, 0, ANY, NONE, 0x10000000},
    {4, 31, 0, ANY, NONE, 0x10000000},
    {4, 32, 0, ANY, NONE, 0x10000000},
    {3, 0, 1, V(4, 14, 1, 512), NONE, 0x10800},
    {3, 0, 2, V(4, 14, 1, 512), NONE, 0x10800},
    {3, 0, 3, V(4, 14, 1, 512), NONE, 0x10800},
    {0, 0, 1, ANY, NONE, 0x10800},
    {0, 0, 2, ANY, NONE, 0x10800},
    {0, 0, 3, ANY, NONE, 0x10800},
    {6, 0, 6, ANY, NONE, 0x2000},
    {3, 0, 0, V(4, 14, 10, 0), V(4, 14, 10, 9138), 0x400000},
    {3, 0, 0, V(6, 14, 10, 0), V(6, 14, 10, 6476), 0x400000},
    {6, 0, 0, V(4, 14, 10, 0), V(4, 14, 10, 6176), 0x400000},
    {6, 0, 0, V(6, 14, 10, 0), V(6, 14, 10, 6177), 0x400000},
};
// Adding or removing a row stops the build until this count is changed with it, so a row cannot be
// lost or doubled by accident.
static_assert(sizeof(kRules) / sizeof(kRules[0]) == 62);

// The wildcard works in one direction: a 0 in the rule matches any value, but a value of 0, for an
// unknown vendor, family or system, matches only a rule that has 0 there.
bool Matches(uint32_t ruleValue, uint32_t value) {
    return !ruleValue || ruleValue == value;
}

} // namespace

// Only the low word is compared, because the high word carries the build number and the platform
// bit. Example: 0x0A280105 is reduced to 0x0105 and gives index 5.
uint32_t DxCompatWindowsIndex(uint32_t versionWord) {
    for (const WindowsVersion& version : kWindowsVersions)
        if ((versionWord & 0xFFFF) == version.lowWord)
            return version.index;
    // Rules bound to a system then fail to match, and those with system 0 still apply.
    return 0;
}

// Both results are always written, so neither pointer may be null. A known vendor with an unlisted
// device keeps its vendor index and gets family 0: vendor 0x8086 with device 0x9999 gives 4 and 0,
// and the vendor-wide rule for 4 still adds 0x80.
void DxCompatClassify(uint32_t vendorId, uint32_t deviceId, uint32_t* vendorIndex, uint32_t* family) {
    *vendorIndex = 0;
    *family = 0;
    for (const DeviceRow& row : kDevices) {
        if (row.vendorId != vendorId)
            continue;
        *vendorIndex = row.vendorIndex;
        // The vendor index was stored before this test, so it survives when no range of that
        // vendor contains the device.
        if (deviceId >= row.first && deviceId <= row.last) {
            *family = row.family;
            // Stopping here is what makes the first of two overlapping rows win.
            return;
        }
    }
}

uint32_t DxCompatRuleFlags(uint32_t vendorIndex, uint32_t family, uint32_t system, uint64_t driverVersion) {
    uint32_t flags = 0;
    for (const Rule& rule : kRules)
        if (Matches(rule.vendorIndex, vendorIndex) && Matches(rule.family, family) && Matches(rule.system, system) &&
            driverVersion >= rule.from && driverVersion < rule.below)
            flags |= rule.flags;
    return flags;
}

// The reverse of V: 0x0006000E000A1620 becomes "6.14.10.5664". The capacity is in characters, not
// bytes.
void DxCompatDriverText(uint64_t driverVersion, char16_t* text, unsigned chars) {
    const uint32_t high = (uint32_t)(driverVersion >> 32), low = (uint32_t)driverVersion;
    StrPrintf(text, chars, u"%u.%u.%u.%u", high >> 16, high & 0xFFFF, low >> 16, low & 0xFFFF);
}

// Needs ordinal and deviceType set beforehand, as they choose the adapter to query and whether to
// query at all. The early returns leave compatFlags and the identity fields as the caller had
// them.
void DxCompatLookup(DxAdapter* adapter) {
    ASSERT(adapter);
    if (!adapter)
        return;
    // Set ahead of the early returns, so an adapter that is never looked up, or whose family has
    // no row, still has usable values.
    adapter->familyA = adapter->familyB = 2;
    // The rules concern hardware drivers, so other device types get none of the flags.
    if (adapter->deviceType != D3DDEVTYPE_HAL)
        return;
    IDirect3D9* d3d = DxBindGetD3D();
    ASSERTMSG(d3d, "d3d");
    if (!d3d)
        return;
    D3DADAPTER_IDENTIFIER9 identifier = {};
    const HRESULT result = d3d->GetAdapterIdentifier(adapter->ordinal, 0, &identifier);
    if (FAILED(result)) {
        DxReportFailure(result, __FILE__, __LINE__);
        // A failed call may have filled part of the structure. Zeroed, it classifies as vendor 0,
        // family 0, driver 0, and the lookup carries on with only the rules for any vendor.
        memset(&identifier, 0, sizeof(identifier));
    }
    // Ensures a terminator before OsStrToWide reads the text, whatever the driver wrote.
    identifier.Description[sizeof(identifier.Description) - 1] = 0;
    adapter->deviceId = identifier.DeviceId;
    adapter->vendorId = identifier.VendorId;
    OsStrToWide(adapter->description, identifier.Description, DX_DESCRIPTION_CHARS);
    DxCompatDriverText(identifier.DriverVersion, adapter->driverVersion, DX_DRIVER_VERSION_CHARS);

    uint32_t vendorIndex, family;
    DxCompatClassify(identifier.VendorId, identifier.DeviceId, &vendorIndex, &family);
    const uint32_t system = DxCompatWindowsIndex(OsGetVersion());
    // DX_COMPAT_NO_CLIP_PLANES is added for each adapter that gets this far, whatever the rules
    // say.
    adapter->compatFlags =
        DxCompatRuleFlags(vendorIndex, family, system, identifier.DriverVersion) | DX_COMPAT_NO_CLIP_PLANES;
    // Each family has one row at most, so the search need not stop at a match. Family 0 has none
    // and keeps 2 and 2.
    for (const FamilyValues& values : kFamilyValues)
        if (values.family == family) {
            adapter->familyA = values.a;
            adapter->familyB = values.b;
        }
    adapter->family = family;
    // Cleared first so that a vendor without a name ends with an empty string instead of earlier
    // contents.
    adapter->vendorName[0] = 0;
    if (vendorIndex < VENDORS && kVendors[vendorIndex].name)
        StrCopy(adapter->vendorName, kVendors[vendorIndex].name, DX_VENDOR_NAME_CHARS);
}
