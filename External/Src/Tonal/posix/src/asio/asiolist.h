// asiolist: the table of installed ASIO drivers and the calls into the
// current one.
//
// `AsioDriverTable` reads the machine's list of ASIO drivers from the registry
// ("software\asio", one sub-key per driver), keeps the drivers whose class
// library exists (the classes root's "clsid\{...}\InprocServer32"), numbered
// from 0 in the order listed, creates the COM object of the one loaded and
// keeps it as the process-wide current driver. The driver calls forward to
// that driver and answer -1000 (and empty values) while none is loaded.
//
// Guarantees: names handed out always fit the caller's buffer with their
// terminator; a driver that fails to load leaves the one loaded before it
// loaded again; destroying the table releases every driver it created and
// undoes its COM initialisation once.
#pragma once

#include "Platform/Asio/PlatAsio.h"
#include "Platform/Registry/PlatRegistry.h"

#include <stdint.h>

namespace Tonal {

enum : int32_t {
    ASIO_DRVERR_INVALID_PARAM = -5001,
    ASIO_DRVERR_DEVICE_ALREADY_OPEN = -5002,
    ASIO_DRVERR_DEVICE_NOT_FOUND = -5003,
    ASIO_NOT_PRESENT = -1000,
};

constexpr int ASIO_NODE_NAME = 128; // characters of a node's name
constexpr int ASIO_LOAD_NAME = 32;  // characters of a name that load compares

struct AsioDriverNode {
    int32_t number; // its place in the list, from 0
    PlatGuid clsid; // zero when the registry's text is no GUID
    char name[ASIO_NODE_NAME];
    PlatAsioDriver* driver; // once created
    AsioDriverNode* next;
};

// Handed to startDriver: an in-memory record, pointers pointer-sized.
struct AsioDriverInfo {
    int32_t asioVersion;
    int32_t driverVersion;
    char name[32];
    char errorMessage[124];
    void* systemReference; // the window given at the output's init
};
static_assert(sizeof(AsioDriverInfo) == (sizeof(void*) == 8 ? 176 : 168),
              "164 bytes of fields, then the pointer-sized system reference");

class AsioDriverTable {
public:
    // Reads the registry's list; COM is initialised when a driver was found.
    AsioDriverTable();
    // Releases the drivers, frees the nodes last first, uninitialises COM.
    ~AsioDriverTable();
    AsioDriverTable(const AsioDriverTable&) = delete;
    AsioDriverTable& operator=(const AsioDriverTable&) = delete;

    int count() const { return m_count; }
    // -5001 for a null buffer or a size below 1, -5003 for no such driver; a
    // name that does not fit is cut and ends in "...".
    int32_t name(int number, char* buffer, int size) const;
    // Creates the driver's object: -5001, -5003, -5002 when it exists, or the
    // creation's own failure.
    int32_t open(int number, PlatAsioDriver** driver);
    int32_t close(int number);
    // The current driver's name (32 characters): false and "" without one.
    bool currentName(char* buffer) const;
    // Makes the first driver of this name (both cut to 32 characters) the
    // current one.
    bool load(const char* name);

    AsioDriverNode* m_first = nullptr;
    int32_t m_count = 0;
    int32_t m_current = -1;

private:
    // One sub-key of the list: a node when its class library exists.
    void append(PlatHKey list, const char16_t* subKey);
    AsioDriverNode* find(int number) const;
};

// The driver calls on the process-wide current driver.
PlatAsioDriver* asioCurrentDriver();
int32_t asioStartDriver(AsioDriverInfo* info);
void asioStopDriverUse();
int32_t asioStart();
int32_t asioStop();
int32_t asioChannelCounts(int32_t* inputs, int32_t* outputs);
int32_t asioBufferSizes(int32_t* minimum, int32_t* maximum, int32_t* preferred, int32_t* granularity);
int32_t asioSampleRate(double* rate);
int32_t asioSamplePosition(PlatAsio64* position, PlatAsio64* systemTime);
int32_t asioChannelInfo(PlatAsioChannelInfo* info);
int32_t asioCreateBuffers(PlatAsioBufferInfo* infos, int32_t channels, int32_t bufferSize,
                          const PlatAsioCallbacks* callbacks);
int32_t asioDisposeBuffers();
int32_t asioOutputReady();

// Parses "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}" (braces optional); false and
// a zero GUID otherwise.
bool asioParseClsid(const char16_t* text, PlatGuid* clsid);

} // namespace Tonal
