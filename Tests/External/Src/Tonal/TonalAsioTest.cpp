// The ASIO driver table over registry fixtures (which entries are listed, how
// they are numbered and named, COM's initialisation), the table's names,
// opening and loading with the reload of the driver loaded before, the driver
// calls without a driver, and the ASIO output on fake drivers: its queries,
// init's steps and failures, the message selectors, each sample type's bytes,
// the speaker map, output ready, and recording into the float ring.
#include "Tests/External/Src/Tonal/TonalAsioFixture.h"

#include "External/Src/Tonal/src/tonal_memory.h"
#include "External/Src/Tonal/src/tonal_sample_software.h"
#include "External/Src/Tonal/src/tonal_system.h"

#include <chrono>
#include <cmath>
#include <new>
#include <pthread.h>
#include <thread>

namespace TonalAsioTestLocal {

using namespace Tonal;

namespace {

// The table made and destroyed through the engine's memory manager, as the output does.
struct Table {
    // TONAL_Memory_Calloc supplies zeroed storage and placement new only runs the constructor in
    // it. Object and storage therefore have to be given up in two separate steps, as destroy()
    // does; a plain delete would hand the block to a heap that never issued it.
    Table() : table(new (TONAL_Memory_Calloc(sizeof(AsioDriverTable))) AsioDriverTable) {}
    ~Table() { destroy(); }
    // Callable early, so a test can watch the teardown while the Table is still in scope. Clearing
    // the pointer makes the later call from ~Table return at once instead of destroying the same
    // object twice.
    void destroy() {
        if (!table)
            return;
        // The destructor has to run while its storage is still valid, so it comes before the free.
        table->~AsioDriverTable();
        TONAL_Memory_Free(table);
        table = nullptr;
    }
    AsioDriverTable* operator->() { return table; }
    AsioDriverTable* table;
};

std::string nameOf(AsioDriverTable* t, int number, int size = 128) {
    char name[256];
    memset(name, '#', sizeof(name));
    if (t->name(number, name, size) != 0)
        return "<none>";
    return name;
}

// Value-initialised, so every byte is zero. This is what the table is expected to hold for an
// entry whose "clsid" text does not parse as a GUID.
const PlatGuid kZeroGuid{};

using TonalAsioTable = TonalAsioTest;

// ---- the table ------------------------------------------------------------------------------

// A usable, B without its library file, C without a description, D whose
// "clsid" text is no GUID but names a class: A, C and D are listed 0, 1, 2.
TEST_F(TonalAsioTable, ListsTheUsableEntriesInRegistryOrder) {
    // Only drivers 1 and 3 are installed behind their class ids. D has just its list entry and an
    // existing library file, which is enough to be listed: listing needs no driver that can be
    // created. B is dropped without leaving a gap, so C gets number 1 and not 2.
    asioRegister("A", asioClsidText(1), "Driver A");
    asioRegister("B", asioClsidText(2), "Driver B", false);
    asioRegister("C", asioClsidText(3), "");
    asioRegister("D", "not a class id", "Driver D");
    ASSERT_TRUE(PlatAsioInstall(asioDriverDesc(1, "Driver A")));
    ASSERT_TRUE(PlatAsioInstall(asioDriverDesc(3, "Driver C")));
    {
        Table t;
        ASSERT_EQ(3, t->count());
        EXPECT_EQ(1, PlatComOpenInits()) << "COM initialised for the drivers";
        const struct {
            int number;
            const char* name;
            PlatGuid clsid;
        } want[] = {{0, "Driver A", asioClsid(1)}, {1, "C", asioClsid(3)}, {2, "Driver D", kZeroGuid}};
        // The nodes are walked directly and each number is also looked up through name(), which
        // shows that the linked list and the lookup by number agree.
        const AsioDriverNode* node = t->m_first;
        for (const auto& w : want) {
            ASSERT_NE(nullptr, node);
            EXPECT_EQ(w.number, node->number);
            EXPECT_STREQ(w.name, node->name);
            EXPECT_TRUE(PlatGuidEqual(w.clsid, node->clsid)) << w.name;
            EXPECT_EQ(w.name, nameOf(t.table, w.number));
            node = node->next;
        }
        EXPECT_EQ(nullptr, node);
        EXPECT_EQ(-1, t->m_current);

        // Destroy releases every driver created and uninitialises COM once.
        PlatAsioDriver* a = nullptr;
        PlatAsioDriver* c = nullptr;
        // Two of the three entries are opened, so the destructor meets created drivers as well as
        // a node that has none. D is left out because no class stands behind it.
        ASSERT_EQ(0, t->open(0, &a));
        ASSERT_EQ(0, t->open(1, &c));
        EXPECT_EQ(2, PlatComLiveObjects());
        std::vector<void*> freed;
        // The seam records each pointer freed from here on. It goes in after the opens, so that
        // only the teardown is recorded, and the node addresses are collected before destroy()
        // because the list cannot be walked afterwards.
        MemorySeam::install(nullptr, &freed);
        AsioDriverNode* nodes[3] = {t->m_first, t->m_first->next, t->m_first->next->next};
        t.destroy();
        MemorySeam::uninstall();
        EXPECT_EQ(0, PlatComLiveObjects());
        EXPECT_EQ(0, PlatComOpenInits());
        // The nodes go last first (the manager hands its callbacks the
        // 16-byte header in front of each block).
        std::vector<void*> nodeOrder;
        // Blocks other than the nodes, such as the table itself, are filtered out by address. The
        // saved pointers are only compared here and must not be dereferenced, since the nodes are
        // already freed.
        for (void* f : freed)
            for (AsioDriverNode* n : nodes)
                if ((unsigned char*)f + 16 == (unsigned char*)n)
                    nodeOrder.push_back(n);
        EXPECT_EQ((std::vector<void*>{nodes[2], nodes[1], nodes[0]}), nodeOrder);
    }
}

// COM is initialised only when at least one entry survives the checks. Both ways to an empty table
// are tried: no entry at all, and an entry that is rejected because its library file does not
// exist.
TEST_F(TonalAsioTable, NoEntriesLeaveCOMAlone) {
    {
        Table t;
        EXPECT_EQ(0, t->count());
        EXPECT_EQ(0, PlatComOpenInits());
    }
    asioRegister("Gone", asioClsidText(4), "Gone", false);
    Table t;
    EXPECT_EQ(0, t->count()) << "an entry whose library is missing is no driver";
    EXPECT_EQ(0, PlatComOpenInits());
}

// A name that does not fit with its terminator is cut to size - 4 characters, followed by three
// dots and the terminator: size 32 gives 28 + 3 + 1. Forty characters fit exactly in 41. Below
// size 4 there is no room for the dots, so the name is simply cut to size - 1 characters, and size
// 1 leaves just the terminator.
TEST_F(TonalAsioTable, NamesFitTheBuffer) {
    const std::string forty = "Forty Character Driver Name Of A Sound C";
    ASSERT_EQ(40u, forty.size());
    asioRegister("Long", asioClsidText(1), forty);
    asioRegister("Short", asioClsidText(2), "Short");
    Table t;
    ASSERT_EQ(2, t->count());
    const struct {
        int number, size;
        std::string want;
    } cases[] = {
        {0, 32, forty.substr(0, 28) + "..."},
        {0, 41, forty},
        {0, 40, forty.substr(0, 36) + "..."},
        {1, 6, "Short"},
        {1, 5, "S..."},
        {1, 4, "..."},
        {1, 3, "Sh"},
        {1, 2, "S"},
        {1, 1, ""},
    };
    for (const auto& c : cases) {
        // The array is larger than the largest size tried, 41, so name[c.size] is a valid element
        // and still holds its '#' unless name() wrote beyond the size it was given.
        char name[64];
        memset(name, '#', sizeof(name));
        ASSERT_EQ(0, t->name(c.number, name, c.size)) << c.size;
        EXPECT_EQ(c.want, std::string(name)) << "size " << c.size;
        EXPECT_EQ('#', name[c.size]) << "nothing written past size " << c.size;
    }
    char name[8];
    EXPECT_EQ(ASIO_DRVERR_INVALID_PARAM, t->name(0, nullptr, 8));
    EXPECT_EQ(ASIO_DRVERR_DEVICE_NOT_FOUND, t->name(2, name, 8));
    EXPECT_EQ(ASIO_DRVERR_DEVICE_NOT_FOUND, t->name(-1, name, 8));
}

TEST_F(TonalAsioTable, OpenRefusals) {
    asioInstall("A", asioDriverDesc(1, "Driver A"), 1);
    Table t;
    PlatAsioDriver* driver = nullptr;
    EXPECT_EQ(ASIO_DRVERR_INVALID_PARAM, t->open(0, nullptr));
    EXPECT_EQ(ASIO_DRVERR_DEVICE_NOT_FOUND, t->open(1, &driver));
    // The injected failure stays in force until it is set back to 0. The open that succeeds
    // afterwards also shows that a failed creation leaves the node closed; otherwise it would
    // answer ASIO_DRVERR_DEVICE_ALREADY_OPEN.
    PlatComFailCreate(PLAT_E_OUTOFMEMORY);
    EXPECT_EQ(PLAT_E_OUTOFMEMORY, t->open(0, &driver)) << "the creation's own failure";
    PlatComFailCreate(0);
    ASSERT_EQ(0, t->open(0, &driver));
    EXPECT_NE(nullptr, driver);
    EXPECT_EQ(ASIO_DRVERR_DEVICE_ALREADY_OPEN, t->open(0, &driver));
    // Closing drops the last reference to the driver, so the count of live COM objects returns to
    // zero while the table itself still exists.
    EXPECT_EQ(0, t->close(0));
    EXPECT_EQ(0, PlatComLiveObjects());
    EXPECT_EQ(ASIO_DRVERR_DEVICE_NOT_FOUND, t->close(3));
}

// Loading a driver that cannot be created clears the current one and loads
// the driver that was current before; a 40-character name loads.
TEST_F(TonalAsioTable, LoadFallsBackToThePreviousDriver) {
    const std::string forty = "Forty Character Driver Name Of A Sound C";
    asioInstall("A", asioDriverDesc(1, "Driver A"), 1);
    asioRegister("Broken", asioClsidText(2), "Broken"); // listed, but no class behind it
    asioInstall("Long", asioDriverDesc(3, forty), 3);
    Table t;
    ASSERT_EQ(3, t->count());
    // currentName() takes no size. The caller must provide 32 bytes: at most 31 characters and the
    // terminator are written, and with no driver loaded it returns false but still writes an empty
    // string.
    char name[32] = "#";
    EXPECT_FALSE(t->currentName(name));
    EXPECT_STREQ("", name);
    EXPECT_FALSE(t->load("Nobody"));
    EXPECT_EQ(nullptr, asioCurrentDriver());

    ASSERT_TRUE(t->load("Driver A"));
    PlatAsioDriver* a = asioCurrentDriver();
    ASSERT_NE(nullptr, a);
    EXPECT_TRUE(t->currentName(name));
    EXPECT_STREQ("Driver A", name);

    // The failed load has already released driver A by the time the creation fails, so the
    // fallback creates it anew: two creations in all, one of them alive. The pointer taken from
    // asioCurrentDriver() before this call is stale from here on.
    EXPECT_FALSE(t->load("Broken"));
    EXPECT_EQ(0, t->m_current) << "driver A again";
    EXPECT_NE(nullptr, asioCurrentDriver());
    EXPECT_EQ(2, PlatAsioGetStats(asioClsid(1)).created) << "made again";
    EXPECT_EQ(1, PlatAsioGetStats(asioClsid(1)).live);

    // Large enough for all 40 characters, so name() does not shorten them. A name ending in dots
    // would not match any entry in load(), which is why the lookup has to use the full text and
    // not the 31 characters that currentName() returns.
    char full[64];
    ASSERT_EQ(0, t->name(2, full, sizeof(full)));
    ASSERT_TRUE(t->load(full)) << "the whole name, as init passes it";
    EXPECT_EQ(2, t->m_current);
    EXPECT_TRUE(t->currentName(name));
    EXPECT_EQ(forty.substr(0, 31), std::string(name));
    EXPECT_EQ(0, PlatAsioGetStats(asioClsid(1)).live) << "the driver loaded before is released";

    // A failure with nothing loaded before leaves nothing loaded.
    Table other;
    // Each table keeps its own m_current, but asioCurrentDriver() is shared between tables. The
    // second table has no earlier driver to fall back to, so its failed load leaves the shared
    // pointer null, even though the first table had loaded a driver.
    EXPECT_FALSE(other->load("Broken"));
    EXPECT_EQ(-1, other->m_current);
    EXPECT_EQ(nullptr, asioCurrentDriver());
}

// ---- the driver calls --------------------------------------------------------------------------

TEST_F(TonalAsioTable, CallsWithoutADriverAnswerEmpty) {
    asioStopDriverUse();
    // The results start with values that no empty answer contains, so the checks prove that each
    // call writes its outputs even when it reports ASIO_NOT_PRESENT. Callers may therefore read
    // them after a failure without initialising them first.
    int32_t in = 7, out = 7, sizes[4] = {7, 7, 7, 7};
    EXPECT_EQ(ASIO_NOT_PRESENT, asioChannelCounts(&in, &out));
    EXPECT_EQ(0, in);
    EXPECT_EQ(0, out);
    EXPECT_EQ(ASIO_NOT_PRESENT, asioBufferSizes(&sizes[0], &sizes[1], &sizes[2], &sizes[3]));
    for (int32_t s : sizes)
        EXPECT_EQ(0, s);
    PlatAsioChannelInfo info;
    memset(&info, 0x33, sizeof(info));
    EXPECT_EQ(ASIO_NOT_PRESENT, asioChannelInfo(&info));
    EXPECT_EQ(-1, info.type);
    EXPECT_EQ(0, info.isActive);
    EXPECT_STREQ("None", info.name);
    PlatAsioBufferInfo buffers[2];
    memset(buffers, 0x33, sizeof(buffers));
    PlatAsioCallbacks callbacks{};
    EXPECT_EQ(ASIO_NOT_PRESENT, asioCreateBuffers(buffers, 2, 256, &callbacks));
    // Both halves of each double buffer are cleared, so a caller that tests these pointers after a
    // failed creation does not see leftovers.
    for (const PlatAsioBufferInfo& b : buffers) {
        EXPECT_EQ(nullptr, b.buffers[0]);
        EXPECT_EQ(nullptr, b.buffers[1]);
    }
    double rate = 0;
    PlatAsio64 position, time;
    AsioDriverInfo driverInfo{};
    // For these calls only the return code is checked. position and time are not initialised, and
    // the test does not read them afterwards.
    for (int32_t r : {asioStart(), asioStop(), asioSampleRate(&rate), asioSamplePosition(&position, &time),
                      asioDisposeBuffers(), asioOutputReady(), asioStartDriver(&driverInfo)})
        EXPECT_EQ(ASIO_NOT_PRESENT, r);
}

TEST_F(TonalAsioTable, StartDriverFillsTheInformationRecord) {
    PlatAsioDriverDesc ready = asioDriverDesc(1, "Ready");
    ready.version = 0x2A;
    PlatAsioDriverDesc refusing = asioDriverDesc(2, "Refusing");
    refusing.initResult = false;
    asioInstall("Ready", ready, 1);
    asioInstall("Refusing", refusing, 2);
    Table t;
    // Only the address of this variable matters: it travels through systemReference and is
    // compared with the pointer the driver received.
    int window = 0;
    AsioDriverInfo info;
    memset(&info, 0, sizeof(info));
    info.systemReference = &window;
    ASSERT_TRUE(t->load("Ready"));
    ASSERT_EQ(0, asioStartDriver(&info));
    EXPECT_STREQ("No ASIO Driver Error", info.errorMessage);
    EXPECT_STREQ("Ready", info.name);
    EXPECT_EQ(0x2A, info.driverVersion);
    EXPECT_EQ((void*)&window, PlatAsioGetStats(asioClsid(1)).lastSystemReference);

    // Loading replaces the driver started above. The record is then zeroed, so the message checked
    // below can only come from the refusing driver, and the systemReference it gets is null.
    ASSERT_TRUE(t->load("Refusing"));
    memset(&info, 0, sizeof(info));
    EXPECT_EQ(ASIO_NOT_PRESENT, asioStartDriver(&info));
    EXPECT_STREQ("Refusing is not ready", info.errorMessage);
    EXPECT_EQ(0, info.driverVersion);
    // A refused start also gives up the loaded driver. Code that wants to try again has to load it
    // again first.
    EXPECT_EQ(nullptr, asioCurrentDriver());
}

// ---- the output's queries --------------------------------------------------------------------------

using TonalAsioOutput = TonalAsioTest;

TEST_F(TonalAsioOutput, QueriesWithAndWithoutDrivers) {
    Output* o = asioSystem();
    const OutputDescription& d = o->m_description;
    EXPECT_STREQ("TONAL ASIO Output", d.name);
    EXPECT_EQ(0x00010100u, d.version);
    EXPECT_EQ(0, d.polled);
    EXPECT_EQ(TONAL_OUTPUTTYPE_ASIO, d.outputType);
    // A marker value. It must survive the call that succeeds further down, because getDriverCaps
    // only reports whether the driver exists and leaves the caller's variable as it was.
    unsigned int caps = 0xABCD;
    EXPECT_EQ(TONAL_ERR_NO_ASIO_DRIVER, d.getDriverCaps(&o->m_state, 0, &caps));
    int count = 9;
    ASSERT_EQ(TONAL_OK, d.getDriverCount(&o->m_state, &count));
    EXPECT_EQ(0, count);
    restart();

    asioInstall("A", asioDriverDesc(1, "Driver A"), 1);
    o = asioSystem();
    EXPECT_EQ(TONAL_OK, o->m_description.getDriverCaps(&o->m_state, 0, &caps));
    EXPECT_EQ(0xABCDu, caps) << "caps are not written";
    char name[16];
    memset(name, '#', sizeof(name));
    // A size of 0 and a null buffer are both accepted as requests that write nothing. They return
    // TONAL_OK, unlike the null count given to recordGetDriverCount below, which is refused.
    EXPECT_EQ(TONAL_OK, o->m_description.getDriverName(&o->m_state, 0, name, 0));
    EXPECT_EQ(TONAL_OK, o->m_description.getDriverName(&o->m_state, 0, nullptr, 16));
    EXPECT_EQ('#', name[0]);
    ASSERT_EQ(TONAL_OK, o->m_description.getDriverName(&o->m_state, 0, name, 16));
    EXPECT_STREQ("Driver A", name);
    ASSERT_EQ(TONAL_OK, o->m_description.recordGetDriverCount(&o->m_state, &count));
    EXPECT_EQ(1, count);
    EXPECT_EQ(TONAL_ERR_INVALID_PARAM, o->m_description.recordGetDriverCount(&o->m_state, nullptr));
    // With one driver listed, 0 is the only valid number and 1 is the first one out of range. The
    // recording queries read the same driver list as the playback ones.
    EXPECT_EQ(TONAL_ERR_INVALID_PARAM, o->m_description.recordGetDriverInfo(&o->m_state, 1, name, 16, nullptr));
    memset(name, 0, sizeof(name));
    ASSERT_EQ(TONAL_OK, o->m_description.recordGetDriverInfo(&o->m_state, 0, name, 16, nullptr));
    EXPECT_STREQ("Driver A", name);
    void* handle = nullptr;
    ASSERT_EQ(TONAL_OK, o->m_description.getHandle(&o->m_state, &handle));
    EXPECT_NE(nullptr, handle) << "the table";
}

// ---- init ---------------------------------------------------------------------------------------------

TEST_F(TonalAsioOutput, InitFailures) {
    // Faults that have to be built into the driver or its registration before init runs. Failures
    // of single driver calls are injected through `call` instead, where PLAT_ASIO_CALLS means that
    // no call is made to fail.
    enum Fault { NONE, REFUSE_INIT, NOT_CREATABLE };
    const struct {
        const char* what;
        Fault fault;
        PlatAsioCall call;
        int want;
    } cases[] = {
        {"load", NOT_CREATABLE, PLAT_ASIO_CALLS, TONAL_ERR_OUTPUT_INIT},
        {"start", REFUSE_INIT, PLAT_ASIO_CALLS, TONAL_ERR_OUTPUT_INIT},
        {"buffer sizes", NONE, PLAT_ASIO_BUFFER_SIZE, TONAL_ERR_OUTPUT_INIT},
        {"sample rate", NONE, PLAT_ASIO_SAMPLE_RATE, TONAL_ERR_OUTPUT_INIT},
        {"channel counts", NONE, PLAT_ASIO_CHANNELS, TONAL_ERR_OUTPUT_INIT},
        {"create buffers", NONE, PLAT_ASIO_CREATE_BUFFERS, TONAL_ERR_OUTPUT_CREATE_BUFFER},
    };
    for (const auto& c : cases) {
        PlatAsioDriverDesc desc = asioDriverDesc(1, "Driver A", 2, 2);
        desc.initResult = c.fault != REFUSE_INIT;
        // Registered but not installed: the entry is listed and has its library, so the driver
        // count is 1, but nothing can be created behind the class id and init fails at the load.
        if (c.fault == NOT_CREATABLE)
            asioRegister("A", asioClsidText(1), "Driver A");
        else
            asioInstall("A", desc, 1);
        Output* o = asioSystem();
        int count = 0;
        ASSERT_EQ(TONAL_OK, o->m_description.getDriverCount(&o->m_state, &count)); // the table first
        if (c.call != PLAT_ASIO_CALLS)
            PlatAsioFail(c.call, PLAT_ASE_HW_MALFUNCTION);
        // Installed only after getDriverCount has built the table. The table outlives a failed
        // init, so its allocations would otherwise upset the comparison of allocations with frees.
        MemorySeam::install();
        EXPECT_EQ(c.want, asioInit(o)) << c.what;
        // Whatever init allocated before the failure is freed again.
        EXPECT_EQ(MemorySeam::allocs.load(), MemorySeam::frees.load()) << c.what;
        MemorySeam::uninstall();
        PlatAsioReset();
        restart();
    }
    Output* o = asioSystem();
    EXPECT_EQ(TONAL_ERR_OUTPUT_INIT, asioInit(o)) << "no drivers";
}

TEST_F(TonalAsioOutput, AllocationFailuresGive42) {
    // Init makes at least four allocations for this driver with one input and two outputs, and
    // each round lets a different one fail. The driver count is asked before the seam goes in, so
    // that allocation 1 is init's own and not the table's.
    for (int failAt = 1; failAt <= 4; ++failAt) {
        asioInstall("A", asioDriverDesc(1, "Driver A", 1, 2), 1);
        Output* o = asioSystem();
        int count = 0;
        ASSERT_EQ(TONAL_OK, o->m_description.getDriverCount(&o->m_state, &count));
        MemorySeam::install();
        MemorySeam::failAt = failAt;
        EXPECT_EQ(TONAL_ERR_MEMORY, asioInit(o)) << "allocation " << failAt;
        MemorySeam::uninstall();
        PlatAsioReset();
        restart();
    }
    // The table itself.
    Output* o = asioSystem();
    MemorySeam::install();
    // This time nothing was asked beforehand, so the first allocation that getDriverCount makes is
    // the one for the table.
    MemorySeam::failAt = 1;
    int count = 0;
    EXPECT_EQ(TONAL_ERR_MEMORY, o->m_description.getDriverCount(&o->m_state, &count));
    MemorySeam::uninstall();
}

TEST_F(TonalAsioOutput, InitWritesBackTheDriversFormat) {
    PlatAsioDriverDesc desc = asioDriverDesc(1, "Driver A", 2, 3);
    // The fraction shows that the rate is truncated and not rounded, which would give 44101.
    // Information is refused from output 2 on although the driver has three outputs; init must
    // still succeed.
    desc.sampleRate = 44100.7;
    desc.failOutputInfoFrom = 2;
    asioInstall("A", asioDriverDesc(0, "First"), 0);
    asioInstall("B", desc, 1);
    Output* o = asioSystem();
    int rate = 0, format = 0, window = 0;
    ASSERT_EQ(TONAL_OK, asioInit(o, 1, &rate, &format, &window));
    EXPECT_EQ(44100, rate) << "truncated";
    EXPECT_EQ(TONAL_SOUND_FORMAT_PCMFLOAT, format);
    const PlatAsioStats stats = PlatAsioGetStats(asioClsid(1));
    EXPECT_EQ((void*)&window, stats.lastSystemReference);
    // Each pair is an input flag and a channel number. The third output gets its buffer in spite
    // of its missing information, so 2 inputs and 3 outputs make five buffers.
    EXPECT_EQ((std::vector<std::pair<int, int>>{{1, 0}, {1, 1}, {0, 0}, {0, 1}, {0, 2}}), stats.bufferLayout)
        << "inputs first";
    EXPECT_EQ(1, stats.outputReadyCalls) << "asked once, to find out";
    ASSERT_EQ(2, m_system->m_outputChannelNameCount) << "up to the first channel whose information fails";
    EXPECT_STREQ("Out 0", m_system->m_outputChannelNames[0]);
    EXPECT_STREQ("Out 1", m_system->m_outputChannelNames[1]);
    // Close has to take the channel names back from the system along with the driver. It leaves
    // the output ready for another init, which the last lines of this test rely on.
    ASSERT_EQ(TONAL_OK, o->m_description.close(&o->m_state));
    EXPECT_EQ(nullptr, m_system->m_outputChannelNames);
    EXPECT_EQ(0, m_system->m_outputChannelNameCount);
    EXPECT_EQ(0, PlatAsioGetStats(asioClsid(1)).live);
    EXPECT_EQ(TONAL_OK, o->m_description.close(&o->m_state)) << "a second close";

    // A negative driver index is driver 0.
    ASSERT_EQ(TONAL_OK, asioInit(o, -3, &rate, &format));
    EXPECT_EQ(1, PlatAsioGetStats(asioClsid(0)).live);
}

TEST_F(TonalAsioOutput, StartAndStopRefusedGive57) {
    asioInstall("A", asioDriverDesc(1, "Driver A"), 1);
    Output* o = asioSystem();
    ASSERT_EQ(TONAL_OK, asioInit(o));
    // A refused start or stop leaves the output as it was: once the injected failure is set back
    // to 0, the same call succeeds without another init.
    PlatAsioFail(PLAT_ASIO_START, PLAT_ASE_HW_MALFUNCTION);
    EXPECT_EQ(TONAL_ERR_OUTPUT_DRIVER_CALL, o->m_description.start(&o->m_state));
    PlatAsioFail(PLAT_ASIO_START, 0);
    ASSERT_EQ(TONAL_OK, o->m_description.start(&o->m_state));
    EXPECT_TRUE(PlatAsioGetStats(asioClsid(1)).running);
    PlatAsioFail(PLAT_ASIO_STOP, PLAT_ASE_HW_MALFUNCTION);
    EXPECT_EQ(TONAL_ERR_OUTPUT_DRIVER_CALL, o->m_description.stop(&o->m_state));
    PlatAsioFail(PLAT_ASIO_STOP, 0);
    ASSERT_EQ(TONAL_OK, o->m_description.stop(&o->m_state));
    EXPECT_FALSE(PlatAsioGetStats(asioClsid(1)).running);
}

TEST_F(TonalAsioOutput, MessageSelectors) {
    // With selector 1 the value is itself a selector, and the answer says whether that one is
    // supported: value 3 gives 1 and value 4 gives 0. Selectors 3, 4 and 5 called directly give
    // the same answers as when asked about. Selector 2 answers with a number, 2, and unknown
    // selectors such as 99 answer 0.
    const struct {
        int32_t selector, value, want;
    } cases[] = {{1, 1, 0}, {1, 2, 1}, {1, 3, 1}, {1, 4, 0}, {1, 5, 1}, {1, 9, 1}, {1, 10, 0}, {2, 0, 2},
                 {3, 0, 1}, {4, 0, 0}, {5, 0, 1}, {6, 0, 1}, {7, 0, 1}, {8, 0, 0}, {0, 0, 0},  {99, 3, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(c.want, outputASIOMessage(c.selector, c.value, nullptr, nullptr))
            << "selector " << c.selector << " value " << c.value;
}

// ---- what the outputs receive ---------------------------------------------------------------------------

template <typename T>
std::vector<unsigned char> bytesOf(std::initializer_list<T> values) {
    // The values are copied in the host's byte order, so the expected bytes are right for
    // low-byte-first sample types on a little-endian machine.
    std::vector<unsigned char> out(values.size() * sizeof(T));
    memcpy(out.data(), values.begin(), out.size());
    return out;
}

// 0, 0.5, -0.5, 1.0, -1.0, 1.5 and -1.5 written to a one-channel mix's output
// of each type: both families give the same bytes.
TEST_F(TonalAsioOutput, EachSampleTypeGetsItsBytes) {
    // Seven samples of three bytes, low byte first. 0.5 becomes 0x400000, stored as 00 00 40. 1.0
    // and 1.5 both end at 0x7FFFFF, -1.0 and -1.5 at 0x800000.
    const std::vector<unsigned char> int24 = {0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x00, 0x00, 0xC0, 0xFF, 0xFF,
                                              0x7F, 0x00, 0x00, 0x80, 0xFF, 0xFF, 0x7F, 0x00, 0x00, 0x80};
    // The integer and 32-bit float types clip to full scale, while doubles pass 1.5 through
    // unchanged. The negative limits differ: 16 bits reach -32768, but 32 bits stop at
    // -0x7FFFFFFF. Types 8 to 11 receive silence. The size of 28 bytes is seven samples of four
    // bytes.
    const struct {
        int32_t type;
        std::vector<unsigned char> want;
    } cases[] = {
        {0, bytesOf<int16_t>({0, 16384, -16384, 32767, -32768, 32767, -32768})},
        {1, int24},
        {2, bytesOf<int32_t>({0, 0x40000000, -0x40000000, 0x7FFFFFFF, -0x7FFFFFFF, 0x7FFFFFFF, -0x7FFFFFFF})},
        {3, bytesOf<float>({0.0f, 0.5f, -0.5f, 1.0f, -1.0f, 1.0f, -1.0f})},
        {4, bytesOf<double>({0.0, 0.5, -0.5, 1.0, -1.0, 1.5, -1.5})},
        {8, std::vector<unsigned char>(28, 0)},
        {9, std::vector<unsigned char>(28, 0)},
        {10, std::vector<unsigned char>(28, 0)},
        {11, std::vector<unsigned char>(28, 0)},
        {5, std::vector<unsigned char>(28, 0x5A)}, // unknown: left as the driver made it
        {12, std::vector<unsigned char>(28, 0x5A)},
    };
    for (const auto& c : cases) {
        for (int32_t family : {0, (int32_t)PLAT_ASIO_LSB}) {
            if (c.type == 5 && family)
                continue; // 21 is the same kind of unknown
            const int32_t type = c.type + family;
            SCOPED_TRACE("type " + std::to_string(type));
            // On the test clock the driver switches only when runSwitches moves the time, so
            // exactly one buffer is received. The real clock is restored at the end of each round.
            useTestClock();
            PlatAsioDriverDesc desc = asioDriverDesc(1, "Driver A", 0, 1, type, 8);
            // A fill that is not zero separates a buffer written with silence from one that was
            // never written.
            desc.fillByte = 0x5A;
            asioInstall("A", desc, 1);
            // Eight values match the eight frames of both the mix block and the driver's buffer,
            // so one switch delivers the list exactly once. The frame counter is a member that
            // keeps its value between rounds and must be set back, or the next type would start in
            // the middle of the pattern.
            m_pattern.values = {0.0f, 0.5f, -0.5f, 1.0f, -1.0f, 1.5f, -1.5f, 0.0f};
            m_pattern.frame = 0;
            Output* o = asioSystem(1, 8);
            ASSERT_EQ(TONAL_OK, asioInit(o));
            ASSERT_EQ(TONAL_OK, o->m_description.start(&o->m_state));
            runSwitches(1, 1);
            std::vector<unsigned char> got = PlatAsioReceived(asioClsid(1), 0);
            // Scales the seven expected samples to the eight received: 14 bytes become 16, 21
            // become 24, 28 become 32 and 56 become 64.
            ASSERT_EQ(c.want.size() * 8 / 7, got.size());
            got.resize(c.want.size()); // the eighth sample is only there to make a whole buffer
            EXPECT_EQ(c.want, got);
            ASSERT_EQ(TONAL_OK, o->m_description.stop(&o->m_state));
            PlatAsioReset();
            restart();
            Tonal::osSetFakeClock(false, 0);
        }
    }
}

// 2 software channels on an 8-output driver: the mix goes to outputs 0 and 1
// by the speaker map; the other outputs are not written and keep their zeros.
TEST_F(TonalAsioOutput, SpeakerMapSendsTheMixToTheOutputs) {
    // The map is indexed by output and names the mix channel it takes. The pattern puts 0.25 in
    // channel 0 and 0.375 in channel 1, so the map 1, 0 swaps them. Channels 5 and 8 do not exist
    // in a two-channel mix, so an output mapped to them gets silence and not another channel's
    // samples.
    const struct {
        int map0, map1;
        float want0, want1;
    } cases[] = {{0, 1, 0.25f, 0.375f}, {1, 0, 0.375f, 0.25f}, {8, 1, 0.0f, 0.375f}, {5, 0, 0.0f, 0.25f}};
    for (const auto& c : cases) {
        SCOPED_TRACE("map " + std::to_string(c.map0) + ", " + std::to_string(c.map1));
        useTestClock();
        asioInstall("A", asioDriverDesc(1, "Eight", 0, 8, PLAT_ASIO_FLOAT32 + PLAT_ASIO_LSB, 64), 1);
        Output* o = asioSystem(2, 64);
        m_system->m_speakerMap[0] = c.map0;
        m_system->m_speakerMap[1] = c.map1;
        ASSERT_EQ(TONAL_OK, asioInit(o));
        ASSERT_EQ(TONAL_OK, o->m_description.start(&o->m_state));
        runSwitches(1, 3);
        for (int k = 0; k < 8; ++k) {
            const std::vector<unsigned char> got = PlatAsioReceived(asioClsid(1), k);
            // Three switches of 64 frames with four bytes a sample give 768 bytes for every
            // output, including those the mix does not reach.
            ASSERT_EQ((size_t)3 * 64 * 4, got.size()) << "output " << k;
            const float want = k == 0 ? c.want0 : k == 1 ? c.want1 : 0.0f;
            for (size_t i = 0; i < got.size() / 4; ++i) {
                float v;
                memcpy(&v, got.data() + 4 * i, 4);
                ASSERT_EQ(want, v) << "output " << k << " sample " << i;
            }
        }
        PlatAsioReset();
        restart();
        Tonal::osSetFakeClock(false, 0);
    }
}

// Init stops reading channel information at the first channel that fails: a
// channel whose type was never read is left as the driver made it, not written
// in a guessed type.
TEST_F(TonalAsioOutput, AChannelOfUnreadTypeIsLeftAlone) {
    useTestClock();
    PlatAsioDriverDesc desc = asioDriverDesc(1, "Driver A", 0, 2, PLAT_ASIO_INT32 + PLAT_ASIO_LSB, 64);
    // Output 0 can be described and output 1 cannot, so a single run shows a channel that is
    // converted next to one that is left untouched.
    desc.failOutputInfoFrom = 1;
    desc.fillByte = 0x5A;
    asioInstall("A", desc, 1);
    Output* o = asioSystem(2, 64);
    ASSERT_EQ(TONAL_OK, asioInit(o));
    EXPECT_EQ(1, m_system->m_outputChannelNameCount);
    ASSERT_EQ(TONAL_OK, o->m_description.start(&o->m_state));
    runSwitches(1, 1);
    const std::vector<unsigned char> first = PlatAsioReceived(asioClsid(1), 0);
    ASSERT_EQ((size_t)64 * 4, first.size());
    int32_t v;
    memcpy(&v, first.data(), 4);
    // 0.25 of 2 to the power 31 is 0x20000000. The first channel is converted normally although
    // reading the information stopped right after it.
    EXPECT_EQ(0x20000000, v) << "0.25 in 32 bits";
    EXPECT_EQ(std::vector<unsigned char>(64 * 4, 0x5A), PlatAsioReceived(asioClsid(1), 1));
}

// Output ready follows every switch when the driver accepted it at init, and
// none otherwise; either way init asked once. The plain switch works alike.
TEST_F(TonalAsioOutput, OutputReadyFollowsTheDriversAnswer) {
    // The four combinations matter because the driver can call either of two switch callbacks, and
    // both have to send output ready. Five switches and the question at init make 6 calls when it
    // is accepted; a refusal leaves just the 1 from init.
    for (bool accepted : {true, false}) {
        for (bool timeInfo : {true, false}) {
            useTestClock();
            PlatAsioDriverDesc desc = asioDriverDesc(1, "Driver A", 0, 2, PLAT_ASIO_FLOAT32 + PLAT_ASIO_LSB, 128);
            desc.acceptOutputReady = accepted;
            desc.timeInfoSwitch = timeInfo;
            asioInstall("A", desc, 1);
            Output* o = asioSystem(2, 128);
            ASSERT_EQ(TONAL_OK, asioInit(o));
            ASSERT_EQ(TONAL_OK, o->m_description.start(&o->m_state));
            runSwitches(1, 5);
            EXPECT_EQ(accepted ? 6 : 1, PlatAsioGetStats(asioClsid(1)).outputReadyCalls)
                << (accepted ? "accepted" : "refused") << (timeInfo ? ", time information" : ", plain");
            EXPECT_EQ((size_t)5 * 128 * 4, PlatAsioReceived(asioClsid(1), 0).size());
            EXPECT_NE(PlatAsioLastSwitchThread(asioClsid(1)), (uint64_t)pthread_self()) << "the driver's thread";
            PlatAsioReset();
            restart();
            Tonal::osSetFakeClock(false, 0);
        }
    }
}

// A whole system on the monotonic clock: the driver's thread mixes on its own,
// and releasing the system while it runs stops the driver before anything the
// switches read goes.
TEST_F(TonalAsioOutput, ReleasingTheSystemStopsTheDriverFirst) {
    asioInstall("A", asioDriverDesc(1, "Driver A", 1, 4, PLAT_ASIO_INT24 + PLAT_ASIO_LSB, 256), 1);
    TONAL_SYSTEM* system = nullptr;
    ASSERT_EQ(TONAL_OK, TONAL_System_Create(&system));
    // The output type is chosen before TONAL_System_Init, and the drivers can already be counted
    // at that point, so an application can pick one before it starts the system.
    ASSERT_EQ(TONAL_OK, TONAL_System_SetOutput(system, TONAL_OUTPUTTYPE_ASIO));
    int count = 0;
    ASSERT_EQ(TONAL_OK, TONAL_System_GetNumDrivers(system, &count));
    EXPECT_EQ(1, count);
    ASSERT_EQ(TONAL_OK, TONAL_System_Init(system, 16, 0, nullptr));
    // The mix stays in float although the driver takes 24-bit samples: the conversion happens in
    // the output's switch, not in the mixer.
    EXPECT_EQ(TONAL_SOUND_FORMAT_PCMFLOAT, system->m_outputFormat);
    EXPECT_EQ(48000, system->m_outputRate);
    // TONAL_System_Update has not been called yet, so these switches prove that the sound is
    // driven by the driver's thread alone. The wait is for a minimum, since real time decides how
    // many switches have passed.
    EXPECT_TRUE(TonalEventually([] { return PlatAsioGetStats(asioClsid(1)).switches >= 20; }));
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(TONAL_OK, TONAL_System_Update(system));
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
    // The release happens while the driver is still switching. It must stop the driver, dispose of
    // its buffers and release it, in an order that leaves no switch running over freed memory; the
    // figures read afterwards confirm the end state.
    EXPECT_EQ(TONAL_OK, TONAL_System_Release(system));
    const PlatAsioStats stats = PlatAsioGetStats(asioClsid(1));
    EXPECT_FALSE(stats.running);
    EXPECT_FALSE(stats.buffersMade);
    EXPECT_EQ(0, stats.live);
    EXPECT_EQ(nullptr, asioCurrentDriver());
}

// ---- recording ----------------------------------------------------------------------------------------

class TonalAsioRecord : public TonalAsioTest {
protected:
    // The order matters: recording into the sound has to end before the sound is released, and the
    // sound belongs to the system that the base class tears down last.
    void TearDown() override {
        for (Output* o : m_outputs)
            o->recordStop();
        if (m_sound)
            m_sound->release(true);
        m_sound = nullptr;
        TonalAsioTest::TearDown();
    }

    // The fixture keeps one sound and its bytes at a time. A test that loops must release the
    // sound and clear m_sound before it asks for the next one, or TearDown would see only the
    // last.
    SampleSoftware* sound(int channels, unsigned int samples, int format = TONAL_SOUND_FORMAT_PCMFLOAT) {
        m_sound = tonalTestSound(m_system, format, channels, samples, 48000.0f, m_soundBytes);
        return m_sound;
    }

    // A capture endpoint whose source is `samples`, interleaved in `channels`.
    std::string addInputs(const std::vector<float>& samples) {
        // The returned id goes into a driver's endpointId, which makes this endpoint the source of
        // the driver's input channels.
        PlatAudioEndpointDesc e = TonalEndpoint("Line In", PLAT_AUDIO_CAPTURE, 3);
        e.source = PLAT_AUDIO_SOURCE_SAMPLES;
        e.samples = samples;
        PlatAudioAddEndpoint(e);
        return e.id;
    }

    // Locks the entire ring from offset 0. Such a range cannot wrap, so the first piece holds
    // everything and the second is not looked at. Lengths are in bytes, hence the division by four
    // for floats.
    std::vector<float> ring(Output* o) {
        void *p1 = nullptr, *p2 = nullptr;
        unsigned int l1 = 0, l2 = 0;
        EXPECT_EQ(TONAL_OK, o->m_description.recordLock(&o->m_state, 0, o->m_recordBufferLength, &p1, &p2, &l1, &l2));
        std::vector<float> out(l1 / 4);
        if (p1)
            memcpy(out.data(), p1, l1);
        return out;
    }

    SampleSoftware* m_sound = nullptr;
    std::vector<unsigned char> m_soundBytes;
};

TEST_F(TonalAsioRecord, LockRefusalsAndPieces) {
    asioInstall("A", asioDriverDesc(1, "Driver A", 2, 2, PLAT_ASIO_FLOAT32, 64), 1);
    Output* o = asioSystem(2, 64);
    ASSERT_EQ(TONAL_OK, asioInit(o));
    const OutputDescription& d = o->m_description;
    void *p1 = nullptr, *p2 = nullptr;
    unsigned int l1 = 1, l2 = 1;
    // The ring is made when a recording starts, with a size that depends on the sound, so before
    // that there is nothing to lock.
    EXPECT_EQ(TONAL_ERR_INTERNAL, d.recordLock(&o->m_state, 0, 8, &p1, &p2, &l1, &l2)) << "no recording sound";
    EXPECT_EQ(TONAL_ERR_INVALID_PARAM, d.recordStart(&o->m_state, 0, nullptr, false));
    unsigned int frame = 7;
    EXPECT_EQ(TONAL_ERR_INVALID_PARAM, d.recordGetPosition(&o->m_state, nullptr));
    SampleSoftware* s = sound(3, 48000);
    ASSERT_EQ(TONAL_OK, o->recordStart(0, s, true));
    // The sound has three channels while the driver has two inputs, and the ring follows the
    // sound: 2 * 64 frames * 3 channels * 4 bytes is 1536.
    EXPECT_EQ((unsigned int)2 * 64 * 3 * 4, o->m_recordBufferLength) << "2 x the buffer, the sound's channels, float";
    EXPECT_EQ(TONAL_SOUND_FORMAT_PCMFLOAT, o->m_recordFormat);
    ASSERT_EQ(TONAL_OK, d.recordGetPosition(&o->m_state, &frame));
    EXPECT_EQ(0u, frame);
    const unsigned int size = o->m_recordBufferLength;
    // Offsets run from 0 to size - 1, so an offset equal to the size is already refused. The
    // refusal also clears both pointers and both lengths.
    EXPECT_EQ(TONAL_ERR_INVALID_PARAM, d.recordLock(&o->m_state, size, 4, &p1, &p2, &l1, &l2));
    EXPECT_EQ(nullptr, p1);
    EXPECT_EQ(nullptr, p2);
    EXPECT_EQ(0u, l1);
    EXPECT_EQ(0u, l2);
    // The range starts one frame, 12 bytes, before the end and is 20 bytes long. The first piece
    // takes the 12 bytes to the end, and the remaining 8 wrap round to the start of the ring,
    // where the second pointer must lie.
    ASSERT_EQ(TONAL_OK, d.recordLock(&o->m_state, size - 12, 20, &p1, &p2, &l1, &l2));
    EXPECT_EQ(12u, l1);
    EXPECT_EQ(8u, l2);
    EXPECT_EQ((unsigned char*)p2 + size - 12, (unsigned char*)p1);
    EXPECT_EQ(TONAL_OK, d.recordUnlock(&o->m_state, p1, p2, l1, l2));
    EXPECT_EQ(TONAL_OK, d.recordStop(&o->m_state));
}

// Each input type reaches the ring by the engine's conversion into float
// (doubles value by value, containers as zeros); an input numbered at or
// above the sound's channel count is skipped.
TEST_F(TonalAsioRecord, InputsOfEachTypeReachTheRing) {
    // Six values over three inputs make two frames, which then repeat: frame 1, input 0 is the
    // fourth value, 0.125.
    const std::vector<float> source = {0.5f, -0.25f, 0.75f, 0.125f, -1.0f, 0.625f};
    for (int32_t type : {0, 1, 2, 3, 4, 8, 11, 16, 17, 18, 19, 20, 24, 27}) {
        SCOPED_TRACE("type " + std::to_string(type));
        useTestClock();
        PlatAsioDriverDesc desc = asioDriverDesc(1, "Driver A", 3, 2, type, 32);
        desc.endpointId = addInputs(source);
        asioInstall("A", desc, 1);
        Output* o = asioSystem(2, 32);
        ASSERT_EQ(TONAL_OK, asioInit(o));
        // Two channels against three inputs: input 2 has no place in the ring and must not shift
        // the samples of the next frame.
        SampleSoftware* s = sound(2, 4800);
        ASSERT_EQ(TONAL_OK, o->recordStart(0, s, true));
        ASSERT_EQ(TONAL_OK, o->m_description.start(&o->m_state));
        runSwitches(1, 1);
        const std::vector<float> got = ring(o);
        ASSERT_EQ((size_t)2 * 32 * 2, got.size());
        // Masking with 15 removes the byte-order family, so 8 and 24 are recognised as the same
        // kind.
        const bool container = (type & 15) >= 8;
        for (size_t f = 0; f < 32; ++f)
            for (size_t c = 0; c < 2; ++c) {
                // The expected value goes through the driver's own encoding and back, because
                // integer types round and clip the source. That allows an exact comparison instead
                // of a tolerance for each type.
                unsigned char sample[8];
                PlatAsioEncode(type, source[(f * 3 + c) % source.size()], sample);
                const float want = container ? 0.0f : (float)PlatAsioDecode(type, sample);
                ASSERT_EQ(want, got[f * 2 + c]) << "frame " << f << " input " << c;
            }
        for (size_t i = 64; i < got.size(); ++i)
            ASSERT_EQ(0.0f, got[i]) << "the second half is not written yet";
        ASSERT_EQ(TONAL_OK, o->m_description.stop(&o->m_state));
        // The recording is stopped before its sound is released, and both go before restart()
        // replaces the system they belong to. The virtual device is reset last, as every round
        // adds an endpoint of its own.
        o->recordStop();
        m_sound->release(true);
        m_sound = nullptr;
        PlatAsioReset();
        restart();
        Tonal::osSetFakeClock(false, 0);
        TonalResetVirtualDevice();
    }
}

TEST_F(TonalAsioRecord, WithoutLoopTheRecordingEndsWhenTheRingIsFull) {
    // The ring holds two driver buffers, 128 frames, so the second switch fills it exactly. A
    // looping recording then reports position 128 modulo 128, which is 0; one without a loop stays
    // at 128 and clears m_recording by itself.
    for (bool loop : {false, true}) {
        useTestClock();
        asioInstall("A", asioDriverDesc(1, "Driver A", 1, 2, PLAT_ASIO_FLOAT32, 64), 1);
        Output* o = asioSystem(2, 64);
        ASSERT_EQ(TONAL_OK, asioInit(o));
        SampleSoftware* s = sound(1, 48000);
        ASSERT_EQ(TONAL_OK, o->recordStart(0, s, loop));
        ASSERT_EQ(TONAL_OK, o->m_description.start(&o->m_state));
        unsigned int frame = 0;
        runSwitches(1, 1);
        ASSERT_EQ(TONAL_OK, o->m_description.recordGetPosition(&o->m_state, &frame));
        EXPECT_EQ(64u, frame);
        EXPECT_TRUE(o->m_recording);
        runSwitches(1, 1);
        ASSERT_EQ(TONAL_OK, o->m_description.recordGetPosition(&o->m_state, &frame));
        if (loop) {
            EXPECT_EQ(0u, frame) << "the ring wraps";
            EXPECT_TRUE(o->m_recording);
        } else {
            EXPECT_EQ(128u, frame);
            EXPECT_FALSE(o->m_recording) << "full: the recording ends itself";
        }
        ASSERT_EQ(TONAL_OK, o->m_description.stop(&o->m_state));
        // Called in both rounds, so also for a recording that has already ended by itself.
        o->recordStop();
        m_sound->release(true);
        m_sound = nullptr;
        PlatAsioReset();
        restart();
        Tonal::osSetFakeClock(false, 0);
    }
}

// A generator on the inputs, recorded into a looping sound through the base's
// capture path: the sound holds the generator's samples in order.
TEST_F(TonalAsioRecord, GeneratorSamplesArriveInTheSound) {
    useTestClock();
    std::vector<float> ramp(2 * 1000);
    for (size_t f = 0; f < 1000; ++f) {
        // Steps of 1/1024 are exact in float and become multiples of 32 in 16 bits, so the path
        // from 16-bit input through the float ring to the 16-bit sound loses nothing. The second
        // channel carries the negated value, which would reveal swapped channels.
        ramp[2 * f] = (float)((int)f - 500) / 1024.0f;
        ramp[2 * f + 1] = -ramp[2 * f];
    }
    PlatAsioDriverDesc desc = asioDriverDesc(1, "Driver A", 2, 2, PLAT_ASIO_INT16 + PLAT_ASIO_LSB, 256);
    desc.endpointId = addInputs(ramp);
    asioInstall("A", desc, 1);
    Output* o = asioSystem(2, 256);
    ASSERT_EQ(TONAL_OK, asioInit(o));
    // The sound is longer than the 2,560 frames that are mixed, so the loop does not come round
    // and overwrite the frames checked below.
    SampleSoftware* s = sound(2, 3000, TONAL_SOUND_FORMAT_PCM16);
    ASSERT_EQ(TONAL_OK, o->recordStart(0, s, true));
    ASSERT_EQ(TONAL_OK, o->m_description.start(&o->m_state));
    runSwitches(1, 10); // 2,560 frames mixed; what the poll has seen is in the sound
    ASSERT_EQ(TONAL_OK, o->m_description.stop(&o->m_state));
    const int16_t* got = (const int16_t*)m_soundBytes.data();
    size_t checked = 0;
    // Only the first 2,048 frames, eight of the ten buffers, are checked, because the last ones
    // may not have been copied from the ring yet. The source repeats after 1,000 frames: frame 0
    // gives -500 * 32 = -16000, and so does frame 1000.
    for (size_t f = 0; f < 2048; ++f) {
        const int16_t want = (int16_t)(((int)(f % 1000) - 500) * 32);
        ASSERT_EQ(want, got[2 * f]) << "frame " << f;
        ASSERT_EQ((int16_t)-want, got[2 * f + 1]) << "frame " << f;
        ++checked;
    }
    EXPECT_EQ(2048u, checked);
}

} // namespace

} // namespace TonalAsioTestLocal
