// asiolist: the ASIO driver table and the driver calls (see asiolist.h).
//
// The registry's texts come from outside the program: every read is bounded,
// terminated and checked for its type before it is used, and a sub-key that
// cannot be read is left out rather than failing the whole list.
#include "External/Src/Tonal/posix/src/asio/asiolist.h"

#include "External/Src/Tonal/src/tonal_memory.h"
#include "External/Src/Tonal/src/tonal_string.h"

#include <atomic>
#include <new>
#include <string.h>
#include <sys/stat.h>

namespace Tonal {

namespace {

// The current driver, shared by the table's load and every driver call; the
// driver's own thread reads it from the output's callbacks.
std::atomic<PlatAsioDriver*> s_driver{nullptr};

constexpr char16_t kListKey[] = u"software\\asio";
constexpr char16_t kClassesClsidKey[] = u"software\\classes\\clsid";
// Sizes in bytes are halved wherever a char16_t array is declared: 512 bytes hold 255 units and a
// terminator.
constexpr uint32_t kClsidBytes = 256;  // of the "clsid" value
constexpr uint32_t kPathBytes = 512;   // of a class library's path
constexpr uint32_t kSubKeyChars = 256; // a registry key name and its terminator
constexpr uint32_t CLSCTX_INPROC_SERVER = 1;

// A string value into `text` (room for `bytes` bytes with the terminator);
// false when it is missing, of another type or too long.
bool readText(PlatHKey key, const char16_t* name, char16_t* text, uint32_t bytes) {
    // One unit is held back because registry text need not end in a terminator; a 512-byte buffer
    // offers 510 bytes, so the zero written below always has room.
    uint32_t type = 0, size = bytes - sizeof(char16_t);
    if (PlatRegQueryValue(key, name, &type, text, &size) != PLAT_REG_SUCCESS ||
        (type != PLAT_REG_SZ && type != PLAT_REG_EXPAND_SZ))
        return false;
    text[size / sizeof(char16_t)] = 0;
    return true;
}

// UTF-16 into UTF-8, cut to `size` bytes with the terminator (never inside a character).
void toNarrow(const char16_t* src, char* dst, int size) {
    // A UTF-16 unit takes at most three UTF-8 bytes, so the longest key name fits. A failed
    // conversion yields an empty name.
    char all[kSubKeyChars * 3 + 4];
    if (strUtf16ToUtf8(src, all, (int)sizeof(all)) < 0)
        all[0] = 0;
    int n = strLength(all);
    if (n > size - 1) {
        n = size - 1;
        // Bytes of the form 10xxxxxx continue a character, so the cut backs up to its lead byte.
        // For "ab" plus a two-byte letter and size 4, the cut at 3 falls inside the letter and
        // moves to 2, leaving "ab".
        while (n > 0 && ((unsigned char)all[n] & 0xC0) == 0x80)
            --n;
    }
    memcpy(dst, all, (size_t)n);
    dst[n] = 0;
}

void lowerInPlace(char16_t* text) {
    for (; *text; ++text)
        *text = charToLowerW(*text);
}

// Swaps backslashes for slashes so that stat can follow the path. An empty or unconvertible path
// counts as missing, while a directory of that name would count as present.
bool fileExists(const char16_t* windowsPath) {
    char16_t path[kPathBytes / 2];
    strCopyNW(path, windowsPath, (int)(kPathBytes / 2) - 1);
    path[kPathBytes / 2 - 1] = 0;
    for (char16_t* p = path; *p; ++p)
        if (*p == u'\\')
            *p = u'/';
    char narrow[kPathBytes * 2];
    if (!path[0] || strUtf16ToUtf8(path, narrow, (int)sizeof(narrow)) < 0)
        return false;
    struct stat st;
    return stat(narrow, &st) == 0;
}

// The class's library exists: the classes root's sub-key of this clsid (case
// folded) names it in the default value of its "InprocServer32" key.
bool libraryExists(const char16_t* clsidText) {
    // Folding both this copy and each enumerated name to lower case makes the comparison ignore
    // case, which is why the keys are walked rather than compared as written.
    char16_t wanted[kClsidBytes / 2];
    strCopyNW(wanted, clsidText, (int)(kClsidBytes / 2) - 1);
    wanted[kClsidBytes / 2 - 1] = 0;
    lowerInPlace(wanted);
    PlatHKey classes = nullptr;
    if (PlatRegOpenKey(PLAT_HKEY_LOCAL_MACHINE, kClassesClsidKey, PLAT_KEY_READ, &classes) != PLAT_REG_SUCCESS)
        return false;
    bool exists = false;
    char16_t name[kSubKeyChars];
    for (uint32_t i = 0;; ++i) {
        // The call receives this by address, so the capacity is set afresh for each key.
        uint32_t chars = kSubKeyChars;
        const int32_t rc = PlatRegEnumKey(classes, i, name, &chars);
        // A name too long for the buffer cannot match; the loop still moves to the next index. Any
        // other failure, the end of the list included, stops the scan.
        if (rc == PLAT_REG_ERROR_MORE_DATA)
            continue;
        if (rc != PLAT_REG_SUCCESS)
            break;
        lowerInPlace(name);
        if (strCompareW(name, wanted) != 0)
            continue;
        // The suffix adds 15 characters, so a name of 255 with its terminator needs 271 of the 272
        // units.
        char16_t sub[kSubKeyChars + 16];
        strCopyW(sub, name);
        strAppendW(sub, u"\\InprocServer32");
        PlatHKey server = nullptr;
        if (PlatRegOpenKey(classes, sub, PLAT_KEY_READ, &server) == PLAT_REG_SUCCESS) {
            char16_t path[kPathBytes / 2];
            exists = readText(server, nullptr, path, kPathBytes) && fileExists(path);
            PlatRegCloseKey(server);
        }
        // The first matching key decides, even when its server key or library is missing.
        break;
    }
    PlatRegCloseKey(classes);
    return exists;
}

// Returns -1 for anything but a hex digit, including the terminator, which is how the clsid parser
// stops at the end of a short text.
int hexDigit(char16_t c) {
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    c = charToLowerW(c);
    return c >= u'a' && c <= u'f' ? c - u'a' + 10 : -1;
}

// The target needs chars + 1 bytes, and the zero is written here whether or not the copy reached
// the source's end. A count of 0 gives an empty string.
void copyCut(char* dst, const char* src, int chars) {
    strCopyN(dst, src, chars);
    dst[chars] = 0;
}

} // namespace

bool asioParseClsid(const char16_t* text, PlatGuid* clsid) {
    // Zeroed first and filled only after the whole text has passed, so a failed parse leaves an
    // all-zero clsid rather than half of one.
    memset(clsid, 0, sizeof(*clsid));
    if (!text)
        return false;
    const bool braces = text[0] == u'{';
    const char16_t* g = text + (braces ? 1 : 0);
    uint8_t bytes[16];
    int n = 0;
    for (int i = 0; i < 36; ++i) {
        // The groups have 8, 4, 4, 4 and 12 digits, all even, so a pair of digits never straddles
        // a dash and exactly 16 bytes are collected.
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (g[i] != u'-')
                return false;
            continue;
        }
        const int hi = hexDigit(g[i]);
        // The second digit is read only when the first was valid, so a text ending early is never
        // read past its terminator.
        const int lo = hi < 0 ? -1 : hexDigit(g[++i]);
        if (lo < 0)
            return false;
        bytes[n++] = (uint8_t)(hi << 4 | lo);
    }
    // An opening brace demands a closing one, and nothing may follow either form.
    if (braces ? (g[36] != u'}' || g[37]) : g[36] != 0)
        return false;
    PlatGuid out;
    // The first three fields are built by shifts, so "12345678" becomes 0x12345678 whatever the
    // machine's byte order. The last eight bytes keep the order of the text.
    out.data1 = (uint32_t)bytes[0] << 24 | (uint32_t)bytes[1] << 16 | (uint32_t)bytes[2] << 8 | bytes[3];
    out.data2 = (uint16_t)(bytes[4] << 8 | bytes[5]);
    out.data3 = (uint16_t)(bytes[6] << 8 | bytes[7]);
    memcpy(out.data4, bytes + 8, 8);
    *clsid = out;
    return true;
}

// ---- the table -------------------------------------------------------------------------------

AsioDriverTable::AsioDriverTable() {
    PlatHKey list = nullptr;
    if (PlatRegOpenKey(PLAT_HKEY_LOCAL_MACHINE, kListKey, PLAT_KEY_READ, &list) == PLAT_REG_SUCCESS) {
        char16_t name[kSubKeyChars];
        for (uint32_t i = 0;; ++i) {
            uint32_t chars = kSubKeyChars;
            const int32_t rc = PlatRegEnumKey(list, i, name, &chars);
            // An oversized key name is skipped and enumeration goes on with the next index.
            if (rc == PLAT_REG_ERROR_MORE_DATA)
                continue;
            if (rc != PLAT_REG_SUCCESS)
                break;
            append(list, name);
        }
        PlatRegCloseKey(list);
    }
    // COM is started only when there is a driver to create; the destructor uses the same
    // condition, an empty list, to decide whether to shut it down.
    if (m_count > 0)
        CoInitialize(nullptr);
}

// Adds a node only if the clsid is readable and its library exists. The description is optional,
// with the sub-key's name standing in for it.
void AsioDriverTable::append(PlatHKey list, const char16_t* subKey) {
    PlatHKey key = nullptr;
    if (PlatRegOpenKey(list, subKey, PLAT_KEY_READ, &key) != PLAT_REG_SUCCESS)
        return;
    char16_t clsidText[kClsidBytes / 2];
    char16_t description[kSubKeyChars];
    const bool usable = readText(key, u"clsid", clsidText, kClsidBytes) && libraryExists(clsidText);
    const bool described = usable && readText(key, u"description", description, sizeof(description));
    PlatRegCloseKey(key);
    if (!usable)
        return;
    // Zeroed memory gives the node a null next and a null driver, which the list walk and open
    // rely on.
    AsioDriverNode* node = (AsioDriverNode*)TONAL_Memory_Calloc(sizeof(AsioDriverNode));
    if (!node)
        return;
    // Numbers come from the count of accepted nodes, so skipped keys leave no gaps.
    node->number = m_count;
    asioParseClsid(clsidText, &node->clsid);
    toNarrow(described ? description : subKey, node->name, ASIO_NODE_NAME);
    // Walking the address of each link handles an empty list like any other and keeps the nodes in
    // registry order.
    AsioDriverNode** tail = &m_first;
    while (*tail)
        tail = &(*tail)->next;
    *tail = node;
    ++m_count;
}

AsioDriverTable::~AsioDriverTable() {
    if (!m_first)
        return;
    // The shared pointer is cleared before its driver is released, so later calls cannot pick up a
    // dead object. All drivers must go before COM is shut down at the end.
    PlatAsioDriver* current = s_driver.load();
    for (AsioDriverNode* n = m_first; n; n = n->next)
        if (n->driver) {
            if (n->driver == current)
                s_driver.store(nullptr);
            n->driver->Release();
            n->driver = nullptr;
        }
    // Last first: each pass frees the node at the end of what is left.
    while (m_first) {
        AsioDriverNode** last = &m_first;
        while ((*last)->next)
            last = &(*last)->next;
        TONAL_Memory_Free(*last);
        *last = nullptr;
    }
    m_count = 0;
    m_current = -1;
    CoUninitialize();
}

// Returns null for an unknown number, including the -1 that stands for no current driver.
AsioDriverNode* AsioDriverTable::find(int number) const {
    for (AsioDriverNode* n = m_first; n; n = n->next)
        if (n->number == number)
            return n;
    return nullptr;
}

int32_t AsioDriverTable::name(int number, char* buffer, int size) const {
    if (!buffer || size < 1)
        return ASIO_DRVERR_INVALID_PARAM;
    const AsioDriverNode* node = find(number);
    if (!node)
        return ASIO_DRVERR_DEVICE_NOT_FOUND;
    const int length = strLength(node->name);
    // Strictly less leaves room for the terminator. A ten-letter "abcdefghij" with size 8 keeps
    // size - 4 = 4 letters and becomes "abcd...", filling all 8 bytes.
    if (length < size) {
        strCopy(buffer, node->name);
    } else if (size >= 4) {
        copyCut(buffer, node->name, size - 4);
        strAppend(buffer, "...");
    } else {
        // No room for "...": as much of the name as fits.
        copyCut(buffer, node->name, size - 1);
    }
    return 0;
}

// The table keeps the reference it creates and the caller only borrows the pointer, until close or
// the destructor releases it. The shared current driver is not touched; load sets that.
int32_t AsioDriverTable::open(int number, PlatAsioDriver** driver) {
    if (!driver)
        return ASIO_DRVERR_INVALID_PARAM;
    AsioDriverNode* node = find(number);
    if (!node)
        return ASIO_DRVERR_DEVICE_NOT_FOUND;
    // A node holds a single instance, so a second open fails and leaves the caller's pointer
    // unset.
    if (node->driver)
        return ASIO_DRVERR_DEVICE_ALREADY_OPEN;
    void* object = nullptr;
    // The class is asked for its own clsid as the interface.
    const PlatHResult hr = CoCreateInstance(node->clsid, nullptr, CLSCTX_INPROC_SERVER, node->clsid, &object);
    // Success without an object is turned into a failure, so that 0 guarantees a usable pointer.
    if (hr != PLAT_S_OK || !object)
        return hr != PLAT_S_OK ? hr : PLAT_E_FAIL;
    node->driver = (PlatAsioDriver*)(PlatUnknown*)object;
    *driver = node->driver;
    return 0;
}

// Closing a driver that is not open still succeeds. m_current is left alone, and load resets it
// after calling here.
int32_t AsioDriverTable::close(int number) {
    AsioDriverNode* node = find(number);
    if (!node)
        return ASIO_DRVERR_DEVICE_NOT_FOUND;
    if (node->driver) {
        if (s_driver.load() == node->driver)
            s_driver.store(nullptr);
        node->driver->Release();
        node->driver = nullptr;
    }
    return 0;
}

bool AsioDriverTable::currentName(char* buffer) const {
    // The buffer must hold ASIO_LOAD_NAME bytes and is an empty string whenever the result is
    // false.
    buffer[0] = 0;
    if (m_current == -1)
        return false;
    const AsioDriverNode* node = find(m_current);
    if (!node)
        return false;
    copyCut(buffer, node->name, ASIO_LOAD_NAME - 1);
    return true;
}

bool AsioDriverTable::load(const char* name) {
    if (!name)
        return false;
    // Both names cut alike: a name longer than the cut still finds its driver.
    char wanted[ASIO_LOAD_NAME];
    copyCut(wanted, name, ASIO_LOAD_NAME - 1);
    AsioDriverNode* node = m_first;
    for (; node; node = node->next) {
        char cut[ASIO_LOAD_NAME];
        copyCut(cut, node->name, ASIO_LOAD_NAME - 1);
        if (strCompare(cut, wanted) == 0)
            break;
    }
    // An unknown name is turned away before anything is closed, so the current driver keeps
    // running.
    if (!node)
        return false;
    char previous[ASIO_LOAD_NAME];
    const bool hadPrevious = currentName(previous);
    // The old driver has to be closed first: reloading the same one would otherwise fail as
    // already open.
    if (m_current != -1)
        close(m_current);
    m_current = -1;
    PlatAsioDriver* driver = nullptr;
    if (open(node->number, &driver) == 0) {
        s_driver.store(driver);
        m_current = node->number;
        return true;
    }
    s_driver.store(nullptr);
    // Tries to bring the earlier driver back, unless it is the one that just failed. The nested
    // call finds m_current at -1 and so has no previous name, which limits the recursion to one
    // level. The result is false even if the restore works.
    if (hadPrevious && strCompare(previous, wanted) != 0)
        load(previous);
    return false;
}

// ---- the driver calls ------------------------------------------------------------------------

PlatAsioDriver* asioCurrentDriver() {
    return s_driver.load();
}

// Makes the loaded driver ready and fills in its name and version. Here a non-zero answer from the
// driver's init means success, while this function returns 0 for it.
int32_t asioStartDriver(AsioDriverInfo* info) {
    PlatAsioDriver* driver = s_driver.load();
    if (!driver || !info)
        return ASIO_NOT_PRESENT;
    strCopy(info->errorMessage, "No ASIO Driver");
    info->driverVersion = 0;
    if (driver->init(info->systemReference)) {
        strCopy(info->errorMessage, "No ASIO Driver Error");
        driver->getDriverName(info->name);
        // The driver writes into a fixed array, so the last byte is forced to zero in case it
        // filled it all.
        info->name[sizeof(info->name) - 1] = 0;
        info->driverVersion = driver->getDriverVersion();
        return 0;
    }
    driver->getErrorMessage(info->errorMessage);
    info->errorMessage[sizeof(info->errorMessage) - 1] = 0;
    // A driver that failed to initialise stops being current, so later calls answer not present.
    // Its object stays with the table until closed.
    s_driver.store(nullptr);
    return ASIO_NOT_PRESENT;
}

// Drops only the shared pointer; the driver is neither stopped nor released, and the table still
// owns it.
void asioStopDriverUse() {
    s_driver.store(nullptr);
}

int32_t asioStart() {
    // Loading once into a local makes the null test and the call use the same pointer even if
    // another thread clears it between them. The local holds no reference, so the table must keep
    // the driver open during the call.
    PlatAsioDriver* driver = s_driver.load();
    return driver ? driver->start() : ASIO_NOT_PRESENT;
}

int32_t asioStop() {
    PlatAsioDriver* driver = s_driver.load();
    return driver ? driver->stop() : ASIO_NOT_PRESENT;
}

int32_t asioChannelCounts(int32_t* inputs, int32_t* outputs) {
    PlatAsioDriver* driver = s_driver.load();
    if (driver)
        return driver->getChannels(inputs, outputs);
    // Without a driver the counts are zeroed, so a caller that ignores the result sees no
    // channels.
    if (inputs)
        *inputs = 0;
    if (outputs)
        *outputs = 0;
    return ASIO_NOT_PRESENT;
}

int32_t asioBufferSizes(int32_t* minimum, int32_t* maximum, int32_t* preferred, int32_t* granularity) {
    PlatAsioDriver* driver = s_driver.load();
    if (driver)
        return driver->getBufferSize(minimum, maximum, preferred, granularity);
    // Any of the four pointers may be null when no driver is loaded.
    for (int32_t* out : {minimum, maximum, preferred, granularity})
        if (out)
            *out = 0;
    return ASIO_NOT_PRESENT;
}

int32_t asioSampleRate(double* rate) {
    // With no driver the caller's rate is left as it was.
    PlatAsioDriver* driver = s_driver.load();
    return driver ? driver->getSampleRate(rate) : ASIO_NOT_PRESENT;
}

int32_t asioSamplePosition(PlatAsio64* position, PlatAsio64* systemTime) {
    PlatAsioDriver* driver = s_driver.load();
    return driver ? driver->getSamplePosition(position, systemTime) : ASIO_NOT_PRESENT;
}

int32_t asioChannelInfo(PlatAsioChannelInfo* info) {
    PlatAsioDriver* driver = s_driver.load();
    if (driver)
        return driver->getChannelInfo(info);
    if (info) {
        // Fills in a recognisable placeholder, type -1 and inactive, instead of leaving the record
        // unset.
        info->type = -1;
        info->isActive = 0;
        strCopy(info->name, "None");
    }
    return ASIO_NOT_PRESENT;
}

int32_t asioCreateBuffers(PlatAsioBufferInfo* infos, int32_t channels, int32_t bufferSize,
                          const PlatAsioCallbacks* callbacks) {
    PlatAsioDriver* driver = s_driver.load();
    if (driver)
        return driver->createBuffers(infos, channels, bufferSize, callbacks);
    // A null array or a count of zero or less skips the loop; otherwise both halves of each double
    // buffer become null, so no stale address remains.
    for (int32_t i = 0; infos && i < channels; ++i)
        infos[i].buffers[0] = infos[i].buffers[1] = nullptr;
    return ASIO_NOT_PRESENT;
}

int32_t asioDisposeBuffers() {
    PlatAsioDriver* driver = s_driver.load();
    return driver ? driver->disposeBuffers() : ASIO_NOT_PRESENT;
}

int32_t asioOutputReady() {
    // Passes on the driver's own answer, which may itself be an error; not present is added here
    // only for a missing driver.
    PlatAsioDriver* driver = s_driver.load();
    return driver ? driver->outputReady() : ASIO_NOT_PRESENT;
}

} // namespace Tonal
