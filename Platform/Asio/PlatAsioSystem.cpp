// PlatAsioSystem: the ASIO driver over the system output (see PlatAsio.h).
//
// The engine's ASIO output lists the drivers the machine's registry names and
// keeps those whose class library exists; ours names this program's own file,
// which always does. The entries are written at every start, so a registry
// file carried from another machine or an older run is put right.
#include "Platform/Asio/PlatAsio.h"
#include "Platform/Registry/PlatRegistry.h"

#include <string>
#include <unistd.h>

namespace {

// Our class id: {51A7A510-0001-4000-8000-000000000001}.
const PlatGuid kSystemAsioClsid{0x51A7A510u, 0x0001, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 0x01}};
constexpr char16_t kSystemAsioKey[] = u"software\\ASIO\\System Audio";
constexpr char16_t kSystemAsioClassKey[] =
    u"Software\\Classes\\CLSID\\{51a7a510-0001-4000-8000-000000000001}\\InprocServer32";
constexpr char16_t kSystemAsioClsidText[] = u"{51A7A510-0001-4000-8000-000000000001}";
constexpr char16_t kSystemAsioName[] = u"System Audio";

bool setText(PlatHKey key, const char16_t* name, const std::u16string& text) {
    return PlatRegSetValue(key, name, PLAT_REG_SZ, text.c_str(), (uint32_t)((text.size() + 1) * sizeof(char16_t))) ==
           PLAT_REG_SUCCESS;
}

} // namespace

bool PlatAsioInstallSystemDriver(const std::string& endpointId, double sampleRate) {
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
    if (n <= 0)
        return false;
    // The library's path in the system's form; the list turns the separators back.
    std::u16string library;
    for (ssize_t i = 0; i < n; ++i)
        library += self[i] == '/' ? u'\\' : (char16_t)(unsigned char)self[i];

    PlatHKey entry = nullptr;
    if (PlatRegCreateKey(PLAT_HKEY_LOCAL_MACHINE, kSystemAsioKey, PLAT_KEY_ALL_ACCESS, &entry, nullptr) !=
        PLAT_REG_SUCCESS)
        return false;
    bool written = setText(entry, u"CLSID", kSystemAsioClsidText) && setText(entry, u"Description", kSystemAsioName);
    PlatRegCloseKey(entry);
    PlatHKey server = nullptr;
    if (!written || PlatRegCreateKey(PLAT_HKEY_LOCAL_MACHINE, kSystemAsioClassKey, PLAT_KEY_ALL_ACCESS, &server,
                                     nullptr) != PLAT_REG_SUCCESS)
        return false;
    written = setText(server, nullptr, library);
    PlatRegCloseKey(server);
    if (!written)
        return false;

    PlatAsioDriverDesc desc;
    desc.clsid = kSystemAsioClsid;
    desc.name = "System Audio";
    desc.errorMessage = "System Audio has no sound device";
    desc.outputs = {PlatAsioChannelDesc{PLAT_ASIO_FLOAT32 + PLAT_ASIO_LSB, "Left"},
                    PlatAsioChannelDesc{PLAT_ASIO_FLOAT32 + PLAT_ASIO_LSB, "Right"}};
    desc.minSize = 64;
    desc.maxSize = 4096;
    desc.preferredSize = 512;
    desc.sampleRate = sampleRate;
    desc.endpointId = endpointId;
    desc.keepReceived = false;
    return PlatAsioInstall(desc);
}
