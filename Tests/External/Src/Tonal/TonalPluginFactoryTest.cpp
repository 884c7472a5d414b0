// The plug-in factory: registration, lookup, unregistration, creation.
#include "External/Src/Tonal/src/tonal_pluginfactory.h"
#include "External/Src/Tonal/posix/src/tonal_output_openal.h"
#include "External/Src/Tonal/src/tonal_systemi.h"
#include "Tests/External/Src/Tonal/TonalTestSupport.h"

#include <string.h>

namespace TonalPluginFactoryTestLocal {

using namespace Tonal;

namespace {

// Exercises a PluginFactory bound to a bare SystemI, both as a registry of descriptions and as a
// maker of DSP units, outputs and codecs. The static helpers build zeroed descriptions, which a
// test either registers or passes straight to a create call; creation needs no registration.
// Created objects belong to the test, which gives them back before it ends. Memory behaviour is
// checked in two ways: by comparing the global byte count before and after, and through
// MemorySeam, which can make an allocation fail or record what is freed.
class TonalFactory : public TonalTest {
protected:
    // The base set-up comes first, then the factory. The factory must know its system before
    // anything is created, because new units and outputs are given that pointer.
    void SetUp() override {
        TonalTest::SetUp();
        ASSERT_EQ(TONAL_OK, PluginFactory::create(&m_factory));
        m_factory->setSystem(&m_system);
    }
    void TearDown() override {
        // One test releases the factory itself and sets the pointer to null, so the guard avoids a
        // second release.
        if (m_factory)
            m_factory->release();
        TonalTest::TearDown();
    }

    // Zeroing first leaves the callbacks null, the size 0 and the links empty, so a test sets only
    // the fields it is about. The name is stored as a pointer, so the string must outlive the
    // description.
    static OutputDescription output(const char* name, int type, bool polled) {
        OutputDescription d;
        memset(&d, 0, sizeof(d));
        d.name = name;
        d.version = 0x10100;
        d.polled = polled;
        d.outputType = type;
        return d;
    }
    static DSPDescription dsp(const char* name, int category) {
        DSPDescription d;
        memset(&d, 0, sizeof(d));
        // Here the name is an array inside the record. Copying at most one byte less than its size
        // leaves the zeroed last byte in place, so a long name is cut but still terminated.
        strncpy(d.name, name, sizeof(d.name) - 1);
        d.version = 0x10100;
        d.category = category;
        return d;
    }
    static CodecDescription codec(const char* name, int type) {
        CodecDescription d;
        memset(&d, 0, sizeof(d));
        d.name = name;
        d.version = 0x10100;
        d.codecType = type;
        return d;
    }
    // Names come back in index order, so the result shows both which outputs are registered and
    // how they are numbered. An entry that cannot be fetched appears as null and is not skipped.
    std::vector<const char*> outputNames() {
        std::vector<const char*> names;
        int count = 0;
        m_factory->getOutputCount(&count);
        for (int i = 0; i < count; ++i) {
            OutputDescription* d = nullptr;
            m_factory->getOutput(i, &d);
            names.push_back(d ? d->name : nullptr);
        }
        return names;
    }

    // A member of the fixture, so it outlives the factory, which is released in TearDown before
    // the members are destroyed.
    SystemI m_system;
    PluginFactory* m_factory = nullptr;
};

// The address check succeeds only if the state already points back to the unit that contains it.
// Otherwise the callback fails, so a successful createDSP also proves that this link was made
// before the call.
int createOk(DSPState* state) {
    // The state's first word is the unit itself when create runs.
    return state->instance && &state->instance->m_state == state ? TONAL_OK : TONAL_ERR_INTERNAL;
}
// createDSP hands the callback's code back unchanged, so the tests look for this same value.
int createFails(DSPState*) {
    return TONAL_ERR_OUTPUT_INIT;
}

} // namespace

TEST_F(TonalFactory, SameDescriptionTwiceGetsConsecutiveIndexesAndOwnCopies) {
    OutputDescription d = output("TONAL NoSound Output", TONAL_OUTPUTTYPE_NOSOUND, true);
    d.link.next = (LinkedListNode*)0x1234; // the caller's link words are not taken
    int kind = -1, first = -1, second = -1;
    ASSERT_EQ(TONAL_OK, m_factory->registerOutput(&d, &kind, &first));
    EXPECT_EQ(TONAL_PLUGINTYPE_OUTPUT, kind);
    // The kind may be left out by passing null. The second registration gets index 1, so an equal
    // description is not merged with the first.
    ASSERT_EQ(TONAL_OK, m_factory->registerOutput(&d, nullptr, &second));
    EXPECT_EQ(0, first);
    EXPECT_EQ(1, second);

    // Changing the caller's record after registration exposes a factory that kept only a pointer
    // to it: the stored type must still be the old one.
    d.outputType = 99; // the factory kept copies, not the caller's record
    OutputDescription* stored = nullptr;
    ASSERT_EQ(TONAL_OK, m_factory->getOutput(1, &stored));
    EXPECT_NE(&d, stored);
    EXPECT_EQ(TONAL_OUTPUTTYPE_NOSOUND, stored->outputType);
    EXPECT_STREQ("TONAL NoSound Output", stored->name);
    EXPECT_NE((LinkedListNode*)0x1234, stored->link.next);

    int codecKind = -1, codecIndex = -1, dspKind = -1, dspIndex = -1;
    CodecDescription c = codec("TONAL Wav Codec", 20);
    DSPDescription u = dsp("TONAL Echo", 0);
    EXPECT_EQ(TONAL_OK, m_factory->registerCodec(&c, &codecKind, &codecIndex));
    EXPECT_EQ(TONAL_OK, m_factory->registerDSP(&u, &dspKind, &dspIndex));
    EXPECT_EQ(TONAL_PLUGINTYPE_CODEC, codecKind);
    EXPECT_EQ(TONAL_PLUGINTYPE_DSP, dspKind);
    // Each kind has its own numbering: two outputs are registered already, yet the first codec and
    // the first DSP unit both get 0.
    EXPECT_EQ(0, codecIndex);
    EXPECT_EQ(0, dspIndex);
    EXPECT_EQ(TONAL_ERR_INVALID_PARAM, m_factory->registerOutput(nullptr, nullptr, nullptr));
}

TEST_F(TonalFactory, UnregisteringIndexZeroOfThreeMovesTheOthersDown) {
    const char* names[] = {"TONAL DirectSound Output", "TONAL WinMM Output", "TONAL WASAPI Output"};
    for (int i = 0; i < 3; ++i) {
        OutputDescription d = output(names[i], 6 + i, false);
        ASSERT_EQ(TONAL_OK, m_factory->registerOutput(&d, nullptr, nullptr));
    }
    ASSERT_EQ(TONAL_OK, m_factory->unregister(TONAL_PLUGINTYPE_OUTPUT, 0));
    // The vectors hold const char pointers, so this compares addresses and not text. It works
    // because the stored description keeps the name pointer it was given.
    EXPECT_EQ((std::vector<const char*>{names[1], names[2]}), outputNames());
    // Two outputs remain, at 0 and 1, so index 2 is now past the end. A kind outside the known
    // ones gives a different error from a missing index.
    EXPECT_EQ(TONAL_ERR_PLUGIN_MISSING, m_factory->unregister(TONAL_PLUGINTYPE_OUTPUT, 2));
    EXPECT_EQ(TONAL_ERR_INVALID_PARAM, m_factory->unregister(3, 0));
    EXPECT_EQ(TONAL_ERR_INVALID_PARAM, m_factory->unregister(-1, 0));
    OutputDescription d = output("TONAL ASIO Output", 10, false);
    int index = -1;
    m_factory->registerOutput(&d, nullptr, &index);
    // The new index is the current count: three registered, one removed, so 2 and not 3.
    EXPECT_EQ(2, index); // appended at the tail
}

TEST_F(TonalFactory, GettersPastTheEndGive66AndClearTheOutValue) {
    OutputDescription o = output("TONAL WinMM Output", 7, true);
    m_factory->registerOutput(&o, nullptr, nullptr);
    // Non-null start values make the clearing visible; with null the checks below would pass even
    // if the getter wrote nothing.
    OutputDescription* out = (OutputDescription*)0x1;
    CodecDescription* codecOut = (CodecDescription*)0x1;
    DSPDescription* dspOut = (DSPDescription*)0x1;
    EXPECT_EQ(TONAL_ERR_PLUGIN_MISSING, m_factory->getOutput(1, &out));
    EXPECT_EQ(nullptr, out);
    EXPECT_EQ(TONAL_ERR_PLUGIN_MISSING, m_factory->getCodec(0, &codecOut));
    EXPECT_EQ(nullptr, codecOut);
    // A negative index is treated like one past the end and not as a bad parameter.
    EXPECT_EQ(TONAL_ERR_PLUGIN_MISSING, m_factory->getDSP(-1, &dspOut));
    EXPECT_EQ(nullptr, dspOut);
    // Index 0 exists here, so the missing out pointer is the only reason to refuse.
    EXPECT_EQ(TONAL_ERR_INVALID_PARAM, m_factory->getOutput(0, nullptr));
    EXPECT_EQ(TONAL_ERR_INVALID_PARAM, m_factory->getOutputCount(nullptr));
    int count = -1;
    // Counting an empty list succeeds with 0, while fetching from it is an error.
    EXPECT_EQ(TONAL_OK, m_factory->getCodecCount(&count));
    EXPECT_EQ(0, count);
}

TEST_F(TonalFactory, PluginFolderTakes255CharactersAndRefuses256) {
    // With the terminator the two paths need 256 and 257 bytes, so they lie on either side of the
    // limit.
    const std::string ok(255, 'p');
    const std::string tooLong(256, 'q');
    EXPECT_STREQ("", m_factory->m_pluginPath);
    EXPECT_EQ(TONAL_OK, m_factory->setPluginPath(ok.c_str()));
    EXPECT_EQ(ok, m_factory->m_pluginPath);
    EXPECT_EQ(TONAL_ERR_INVALID_PARAM, m_factory->setPluginPath(tooLong.c_str()));
    EXPECT_EQ(ok, m_factory->m_pluginPath); // the old one kept
    EXPECT_EQ(TONAL_ERR_INVALID_PARAM, m_factory->setPluginPath(nullptr));
}

TEST_F(TonalFactory, FailedRegistrationGives42AndLeavesTheList) {
    // Between install and uninstall only EXPECT is used: a failing ASSERT would leave the test
    // early with the seam still in place for the tests that follow.
    MemorySeam::install();
    MemorySeam::failAt = 1;
    OutputDescription d = output("TONAL NoSound Output", 2, true);
    int index = -7;
    EXPECT_EQ(TONAL_ERR_MEMORY, m_factory->registerOutput(&d, nullptr, &index));
    // On failure the index is left as it was, unlike the getters, which clear their out value.
    EXPECT_EQ(-7, index);
    EXPECT_TRUE(outputNames().empty());
    MemorySeam::uninstall();
}

TEST_F(TonalFactory, CreateDSPRefusesUnsupportedCategories) {
    MemorySeam::install();
    const struct {
        int category;
        // Categories 1 to 3 are within the range but cannot be created, hence the format error; 8,
        // 9 and -1 lie outside the range and count as bad parameters. The next test covers the
        // ones that work: 0, 4, 5, 6 and 7.
        int result;
    } cases[] = {{1, TONAL_ERR_FORMAT},        {2, TONAL_ERR_FORMAT},        {3, TONAL_ERR_FORMAT},
                 {8, TONAL_ERR_INVALID_PARAM}, {9, TONAL_ERR_INVALID_PARAM}, {-1, TONAL_ERR_INVALID_PARAM}};
    for (const auto& c : cases) {
        DSPDescription d = dsp("TONAL unit", c.category);
        DSPI* unit = nullptr;
        EXPECT_EQ(c.result, m_factory->createDSP(&d, &unit)) << c.category;
        EXPECT_EQ(nullptr, unit);
    }
    // The category must therefore be checked before memory is requested, which leaves the refusal
    // nothing to undo.
    EXPECT_EQ(0, MemorySeam::allocs.load()); // nothing allocated
    MemorySeam::uninstall();
}

TEST_F(TonalFactory, CreateDSPMakesEachCategoryAndCallsCreateWithTheUnit) {
    const int categories[] = {0, 4, 5, 6, 7};
    // Taken before the first unit and compared again at the very end, so a leak in any category or
    // in the oversized unit shows up.
    const int before = gGlobal->memory->m_currentBytes;
    for (int category : categories) {
        DSPDescription d = dsp("TONAL Lowpass", category);
        d.channels = category == TONAL_DSP_CATEGORY_CODEC ? 2 : 0; // a codec unit names its channel count
        d.create = createOk;
        d.objectSize = 16; // smaller than the unit: the unit's own size wins
        d.link.next = (LinkedListNode*)0x99;
        DSPI* unit = nullptr;
        ASSERT_EQ(TONAL_OK, m_factory->createDSP(&d, &unit)) << category;
        ASSERT_NE(nullptr, unit);
        EXPECT_EQ(&m_system, unit->m_system);
        EXPECT_STREQ("TONAL Lowpass", unit->m_description.name);
        EXPECT_EQ(category, unit->m_description.category);
        // The unit's copy of the description is a list node of its own, linked to itself. The
        // caller's 0x99 must not be carried over, since unlinking such a node would follow a bad
        // pointer.
        EXPECT_EQ(&unit->m_description.link, unit->m_description.link.next);
        EXPECT_EQ(0xFFFF, unit->m_state.speakerMask);
        // The unit is destroyed by hand and its block then returned to the library's allocator,
        // which is what brings the byte count back down.
        unit->~DSPI();
        TONAL_Memory_Free(unit);
    }
    // A size larger than the unit is honoured.
    DSPDescription big = dsp("TONAL big", 0);
    big.objectSize = 100000;
    DSPI* unit = nullptr;
    const int start = gGlobal->memory->m_currentBytes;
    ASSERT_EQ(TONAL_OK, m_factory->createDSP(&big, &unit));
    // The count rises by exactly the requested 100000 bytes, so the larger of the two sizes is
    // used as it stands and bookkeeping is not counted. This description has no create callback,
    // which is allowed.
    EXPECT_EQ(start + 100000, gGlobal->memory->m_currentBytes);
    unit->~DSPI();
    TONAL_Memory_Free(unit);
    EXPECT_EQ(before, gGlobal->memory->m_currentBytes);
}

TEST_F(TonalFactory, CreateDSPFailureFreesTheUnit) {
    const int before = gGlobal->memory->m_currentBytes;
    DSPDescription d = dsp("TONAL failing", 0);
    d.create = createFails;
    DSPI* unit = nullptr;
    EXPECT_EQ(TONAL_ERR_OUTPUT_INIT, m_factory->createDSP(&d, &unit));
    EXPECT_EQ(nullptr, unit);
    // The block was allocated before the callback ran, so an equal count shows that the failure
    // path gave it back.
    EXPECT_EQ(before, gGlobal->memory->m_currentBytes);

    MemorySeam::install();
    MemorySeam::failAt = 1;
    // With a callback that succeeds, the allocation is the only step left that can fail.
    d.create = createOk;
    EXPECT_EQ(TONAL_ERR_MEMORY, m_factory->createDSP(&d, &unit));
    EXPECT_EQ(nullptr, unit);
    MemorySeam::uninstall();
}

TEST_F(TonalFactory, InformationRecordsOfVstAndWinampUnits) {
    struct Info {
        uint32_t magic;
    };
    Info vst = {TONAL_DSP_VSTP_MAGIC};
    Info other = {0x12345678};
    struct Case {
        const char* name;
        Info* info;
        bool create;
        bool periodic;
        bool winamp;
    };
    // The rows separate the conditions. The VST record needs the magic number and a create
    // callback: "WINAMP vst" gets it despite its name, "VST no create" does not. The Winamp record
    // goes by the name and its case: "Winamp lower" is passed over. One unit can have both.
    const Case cases[] = {
        {"VST thing", &vst, true, true, false},       {"WINAMP dsp", &other, true, false, true},
        {"WINAMP vst", &vst, true, true, true},       {"Winamp lower", &other, true, false, false},
        {"VST no create", &vst, false, false, false}, {"plain", &other, true, false, false},
    };
    for (const Case& c : cases) {
        DSPDescription d = dsp(c.name, 0);
        d.create = c.create ? createOk : nullptr;
        d.pluginInfo = c.info;
        DSPI* unit = nullptr;
        ASSERT_EQ(TONAL_OK, m_factory->createDSP(&d, &unit)) << c.name;
        EXPECT_EQ(c.periodic ? (void*)c.info : nullptr, unit->m_vstInfo) << c.name;
        EXPECT_EQ(c.winamp ? (void*)c.info : nullptr, unit->m_winampInfo) << c.name;
        if (c.periodic) {
            ASSERT_NE(nullptr, unit->m_periodicNode);
            // The head's prev is the tail of the ring, so the newest node is expected there, with
            // the unit as its data.
            EXPECT_EQ(unit->m_periodicNode, m_system.m_dspPluginList.prev);
            EXPECT_EQ(unit, m_system.m_dspPluginList.prev->data);
            // The node is a separate block linked into the system's list. It has to be unlinked
            // before it and the unit are freed, or the list would keep pointers to released
            // memory.
            unit->m_periodicNode->removeNode();
            TONAL_Memory_Free(unit->m_periodicNode);
        } else {
            EXPECT_EQ(nullptr, unit->m_periodicNode);
        }
        EXPECT_TRUE(m_system.m_dspPluginList.isEmpty());
        unit->~DSPI();
        TONAL_Memory_Free(unit);
    }

    // A failing create takes the unit's node out of the system's list again.
    DSPDescription d = dsp("VST failing", 0);
    d.create = createFails;
    // The magic number together with a create callback is what gets a unit into the list, so this
    // failure has a node to take out as well as a unit to free.
    d.pluginInfo = &vst;
    DSPI* unit = nullptr;
    EXPECT_EQ(TONAL_ERR_OUTPUT_INIT, m_factory->createDSP(&d, &unit));
    EXPECT_TRUE(m_system.m_dspPluginList.isEmpty());
}

TEST_F(TonalFactory, CreateOutputPicksTheObjectAndCopiesTheDescription) {
    struct Case {
        int type;
        bool polled;
        int objectSize;
        size_t minimum;
    };
    // The size used is the larger of the class's own and the requested one: a request of 8 still
    // gives sizeof(OutputPolled), and 100000 gives 100000. The polled flag chooses between Output
    // and OutputPolled. OpenAL has a class of its own and ignores the request, so 300000 has no
    // effect.
    const Case cases[] = {
        {TONAL_OUTPUTTYPE_WASAPI, false, 0, sizeof(Output)},           {TONAL_OUTPUTTYPE_WASAPI, false, 100000, 100000},
        {TONAL_OUTPUTTYPE_NOSOUND, true, 8, sizeof(OutputPolled)},     {TONAL_OUTPUTTYPE_DSOUND, true, 200000, 200000},
        {TONAL_OUTPUTTYPE_OPENAL, true, 300000, sizeof(OutputOpenAL)}, // fixed size
    };
    for (const Case& c : cases) {
        OutputDescription d = output("TONAL test output", c.type, c.polled);
        d.objectSize = c.objectSize;
        d.link.next = (LinkedListNode*)0x77;
        const int before = gGlobal->memory->m_currentBytes;
        Output* object = nullptr;
        ASSERT_EQ(TONAL_OK, m_factory->createOutput(&d, &object));
        ASSERT_NE(nullptr, object);
        // An exact comparison, despite the field's name: a block that is too large fails as well.
        EXPECT_EQ((int)c.minimum, gGlobal->memory->m_currentBytes - before) << c.type;
        EXPECT_EQ(c.type, object->m_description.outputType);
        EXPECT_STREQ("TONAL test output", object->m_description.name);
        EXPECT_EQ(&object->m_description.link, object->m_description.link.next);
        EXPECT_EQ(&object->m_description.link, object->m_description.link.prev);
        EXPECT_EQ(&m_system, object->m_system);
        EXPECT_EQ(Output::readFromMixer, object->m_state.readFromMixer);
        // An output frees its own block on release, so no separate free follows as it does for DSP
        // units.
        object->release();
        EXPECT_EQ(before, gGlobal->memory->m_currentBytes);
    }
    Output* object = (Output*)0x1;
    EXPECT_EQ(TONAL_ERR_INVALID_PARAM, m_factory->createOutput(nullptr, &object));

    MemorySeam::install();
    MemorySeam::failAt = 1;
    OutputDescription d = output("TONAL test output", 9, false);
    // The failed allocation must also leave the out pointer null, so a caller cannot mistake it
    // for an object.
    EXPECT_EQ(TONAL_ERR_MEMORY, m_factory->createOutput(&d, &object));
    EXPECT_EQ(nullptr, object);
    MemorySeam::uninstall();
}

TEST_F(TonalFactory, DefaultOutputTypeFollowsTheWindowsVersion) {
    int type = 0;
    // The version is set by hand, so the choice can be tested on any platform. The switch lies
    // between 5 and 6, and 10 shows that later versions are covered too and not just 6 itself.
    osSetWindowsMajorVersion(5);
    ASSERT_EQ(TONAL_OK, getDefaultOutputType(&type));
    EXPECT_EQ(TONAL_OUTPUTTYPE_DSOUND, type);
    osSetWindowsMajorVersion(6);
    getDefaultOutputType(&type);
    EXPECT_EQ(TONAL_OUTPUTTYPE_WASAPI, type);
    osSetWindowsMajorVersion(10);
    getDefaultOutputType(&type);
    EXPECT_EQ(TONAL_OUTPUTTYPE_WASAPI, type);
    EXPECT_EQ(TONAL_ERR_INVALID_PARAM, getDefaultOutputType(nullptr));
}

TEST_F(TonalFactory, CreateCodecInstallsTheDefaultGetWaveFormat) {
    CodecDescription d = codec("TONAL Raw Codec", 16);
    // Smaller than a Codec, so the object must still get room for the whole class.
    d.objectSize = 4;
    Codec* object = nullptr;
    ASSERT_EQ(TONAL_OK, m_factory->createCodec(&d, &object));
    EXPECT_EQ(16, object->m_codecType);
    // Fatal on purpose, because the function is called through this pointer just below.
    ASSERT_EQ(codecDefaultGetWaveFormat, object->m_description.getWaveFormat);
    EXPECT_EQ(&object->m_description.link, object->m_description.link.next);

    CodecState* state = &object->m_state;
    WaveFormat format;
    // No format array has been attached yet, so even index 0 cannot be answered.
    EXPECT_EQ(TONAL_ERR_INTERNAL, object->m_description.getWaveFormat(state, 0, &format)); // no array

    WaveFormat formats[2];
    memset(formats, 0, sizeof(formats));
    strcpy(formats[0].name, "first");
    formats[0].frequency = 44100;
    strcpy(formats[1].name, "second");
    formats[1].frequency = 22050;
    // The state only points at this local array, so the array has to stay in scope while the
    // callback is used.
    state->waveFormat = formats;
    state->numSubsounds = 0;
    struct Case {
        int subsounds;
        int index;
        int result;
        int frequency;
    };
    // A count of 0 stands for a single sound, so index 0 is valid and 1 is not, although the array
    // does have a second entry: the count decides and not the data. With a count of 2, index 1
    // gives the second entry, 22050, and index 2 is refused.
    const Case cases[] = {
        {0, 0, TONAL_OK, 44100}, {0, 1, TONAL_ERR_INVALID_PARAM, 0}, {0, -1, TONAL_ERR_INVALID_PARAM, 0},
        {2, 1, TONAL_OK, 22050}, {2, 2, TONAL_ERR_INVALID_PARAM, 0}, {2, -1, TONAL_ERR_INVALID_PARAM, 0}};
    for (const Case& c : cases) {
        state->numSubsounds = c.subsounds;
        // Cleared for each case, so a frequency of 0 after a refusal shows that nothing was
        // written.
        memset(&format, 0, sizeof(format));
        EXPECT_EQ(c.result, object->m_description.getWaveFormat(state, c.index, &format))
            << c.subsounds << "/" << c.index;
        EXPECT_EQ(c.frequency, format.frequency);
    }
    object->release();

    // A codec's own getWaveFormat is kept.
    d.getWaveFormat = [](CodecState*, int, WaveFormat*) { return 0; };
    ASSERT_EQ(TONAL_OK, m_factory->createCodec(&d, &object));
    EXPECT_EQ(d.getWaveFormat, object->m_description.getWaveFormat);
    object->release();
}

TEST_F(TonalFactory, ReleaseRemovesCodecsThenDSPUnitsThenOutputs) {
    OutputDescription o = output("TONAL NoSound Output", 2, true);
    CodecDescription c = codec("TONAL Wav Codec", 20);
    DSPDescription u = dsp("TONAL Echo", 0);
    // Registered as output, DSP unit, codec, codec, which differs from the expected order of
    // release. The result therefore cannot come from simply replaying the registrations.
    m_factory->registerOutput(&o, nullptr, nullptr);
    m_factory->registerDSP(&u, nullptr, nullptr);
    m_factory->registerCodec(&c, nullptr, nullptr);
    m_factory->registerCodec(&c, nullptr, nullptr);
    OutputDescription* outputNode;
    CodecDescription* codec0;
    CodecDescription* codec1;
    DSPDescription* dspNode;
    // The addresses of the stored copies are fetched while the factory still exists. After the
    // release they are only compared and no longer followed.
    m_factory->getOutput(0, &outputNode);
    m_factory->getCodec(0, &codec0);
    m_factory->getCodec(1, &codec1);
    m_factory->getDSP(0, &dspNode);

    std::vector<void*> freed;
    MemorySeam::install(nullptr, &freed);
    void* factory = m_factory;
    m_factory->release();
    m_factory = nullptr;
    MemorySeam::uninstall();
    // The seam records the start of the raw block, which lies 16 bytes before the pointer the
    // library hands out. The expected addresses are moved back by the same amount.
    auto header = [](void* p) { return (void*)((char*)p - 16); };
    // Within a kind the order is that of registration, codec0 before codec1. The factory's own
    // block comes last, since its lists are needed until then.
    EXPECT_EQ(
        (std::vector<void*>{header(codec0), header(codec1), header(dspNode), header(outputNode), header(factory)}),
        freed);
}

TEST_F(TonalFactory, UnregisterFreesTheLibraryAndAPluginsParameterTable) {
    DSPDescription d = dsp("TONAL from a library", 0);
    ASSERT_EQ(TONAL_OK, libraryLoad("libm.so.6", &d.module));
    uint32_t info = 1;
    d.pluginInfo = &info;
    // The table comes from the library's allocator because unregistering frees it there. The
    // stored copy shares this pointer, so d.paramDesc must not be used or freed afterwards.
    d.paramDesc = (DSPParameterDesc*)TONAL_Memory_Calloc(3 * sizeof(DSPParameterDesc));
    d.numParameters = 3;
    // Taken after the table was allocated. Registering and unregistering cancel out for the stored
    // description, so the count must end lower by exactly the three parameter entries.
    const int before = gGlobal->memory->m_currentBytes;
    m_factory->registerDSP(&d, nullptr, nullptr);
    EXPECT_EQ(TONAL_OK, m_factory->unregister(TONAL_PLUGINTYPE_DSP, 0));
    EXPECT_EQ(before - (int)(3 * sizeof(DSPParameterDesc)), gGlobal->memory->m_currentBytes);
}

} // namespace TonalPluginFactoryTestLocal
