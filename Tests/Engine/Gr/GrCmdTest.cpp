// The command stream: queues and the flush, interfaces and the default-interface
// probe, the capture fill routine, the texture format fallback and the decoder.
#include "Tests/Engine/Gr/GrTestFixture.h"

#include "Engine/Gr/Img/Img.h"

#include <memory>

namespace GrCmdTestLocal {

// ---- creation and flushing ---------------------------------------------------------------------

TEST_F(GrTest, TheNullInterfaceCannotCreateADevice) {
    // The id a new device would get: the one a probe object just gave back.
    auto probe = std::make_unique<GrTestIdObject>();
    // The probe only serves to learn an id: it takes one, gives it back on destruction, and the
    // failed creation below is expected to take the same one.
    GrIdAssign(probe.get(), DDI_KIND_DEVICE);
    const uint32_t nextId = probe->m_id;
    probe.reset();
    EXPECT_EQ(GrDeviceCreate(DDI_INTERFACE_NULL, 0, nullptr), nullptr);
    EXPECT_FALSE(GrDeviceIsCreated());
    // Checking the returned null alone would not show whether the half-made record was cleaned up.
    // An id still valid here would mean that the failed creation left its record registered.
    EXPECT_FALSE(GrIdMgrIsValid(DDI_KIND_DEVICE, nextId)) << "the record was destroyed and its id released";
    EXPECT_EQ(NullDdiExecute(0, 0, nullptr), (uint32_t)DDI_FAILED) << "an empty buffer fails too";
}

// The action runs while the recording back end executes the window-op buffer, so the append
// happens in the middle of the flush. The present record asks for queue 2 but is found in queue 0
// afterwards, and only a second flush sends it.
TEST_F(GrTest, ARecordAimedAtTheQueueBeingHandedOverWaitsForTheNextFlush) {
    HGrDevice device = NewDevice();
    // Sent empties the record of what went out, so the exact comparisons below don't include what
    // creating the device sent.
    Sent();
    CIGrDevice* ptr = Ptr(device);
    GrRecordingSetAction([ptr](uint32_t, const uint8_t* record) {
        // Offset 0 of a record holds its size and offset 4 its type. The check makes only the
        // window-op trigger an append; an action that answered each record would also answer the
        // present.
        if (DdiGetU32(record, 4) == DDI_CMD_WINDOW_OP) {
            uint8_t* cmd = GrDeviceQueueCmd(ptr, 2, DDI_CMD_PRESENT, DdiPresent::SIZE);
            DdiPutU32(cmd, DdiPresent::SKIP, 7);
        }
    });
    GrDeviceWindowOp(device, 1, 0, 0);
    EXPECT_EQ(Sent(), "window-op op=1 first=0 second=0\n");
    EXPECT_EQ(Queue(device, 0), "present skip=7\n") << "queue 2 was in the back end's hands";
    GrRecordingSetAction(nullptr);
    GrDeviceQueueFlush(ptr);
    EXPECT_EQ(Sent(), "present skip=7\n");
}

// Queues go out in index order, each as its own step. While queue 0 is being executed, queue 1 has
// not been handed over yet, so a record appended to it from the action is still picked up by the
// running flush.
TEST_F(GrTest, ARecordAimedAtALaterQueueGoesOutWithTheSameFlush) {
    HGrDevice device = NewDevice();
    Sent();
    CIGrDevice* ptr = Ptr(device);
    GrRecordingSetAction([ptr](uint32_t, const uint8_t* record) {
        if (DdiGetU32(record, 4) == DDI_CMD_FREE)
            GrDeviceQueueCmd(ptr, 1, DDI_CMD_PERF_OVERLAY, DdiPerfOverlay::SIZE); // queue 1: later
    });
    // Only KIND is written. The expected text has id=0, and on=0 for the overlay, so the test also
    // relies on the fields of a fresh record starting at zero.
    uint8_t* cmd = GrDeviceQueueCmd(ptr, 0, DDI_CMD_FREE, DdiFree::SIZE);
    DdiPutU32(cmd, DdiFree::KIND, DDI_KIND_SHADER);
    GrDeviceQueueFlush(ptr);
    EXPECT_EQ(Sent(), "free kind=7 id=0\nperf-overlay on=0\n");
}

// The flush doesn't add up failures: each queue that has records overwrites the result, and empty
// queues leave it alone. A caller that gets 1 therefore knows only that the last buffer sent went
// through.
TEST_F(GrTest, TheFlushResultIsThatOfTheLastNonEmptyQueue) {
    HGrDevice device = NewDevice();
    CIGrDevice* ptr = Ptr(device);
    Sent();
    // With nothing to send the starting value 1 is returned, and the back end isn't entered at
    // all.
    EXPECT_EQ(GrDeviceQueueFlush(ptr), 1) << "three empty queues";
    EXPECT_TRUE(GrRecordingBuffers().empty()) << "and no call";

    // From here on a buffer with a free record fails, whichever queue it comes from. This lets the
    // same record give a hidden failure in queue 0 and a visible one in queue 2.
    GrRecordingSetResult(DDI_CMD_FREE, DDI_FAILED);
    GrDeviceQueueCmd(ptr, 0, DDI_CMD_FREE, DdiFree::SIZE);
    GrDeviceQueueCmd(ptr, 2, DDI_CMD_PRESENT, DdiPresent::SIZE);
    EXPECT_EQ(GrDeviceQueueFlush(ptr), 1) << "queue 0 failed, queue 2 succeeded";
    // Now the failing record sits in the last queue that has anything in it, so nothing overwrites
    // its result and the flush returns 0.
    GrDeviceQueueCmd(ptr, 2, DDI_CMD_FREE, DdiFree::SIZE);
    EXPECT_EQ(GrDeviceQueueFlush(ptr), 0);
    // The lost-device answers count as done.
    GrRecordingSetResult(DDI_CMD_PRESENT, DDI_DEVICE_LOST);
    GrDeviceQueueCmd(ptr, 2, DDI_CMD_PRESENT, DdiPresent::SIZE);
    EXPECT_EQ(GrDeviceQueueFlush(ptr), 1);
}

// The interface id is read at flush time, so changing the field on a live device is enough to
// reach the case where no interface matches.
TEST_F(GrTest, AnUnknownInterfaceIsReportedAndFailsTheFlush) {
    HGrDevice device = NewDevice();
    CIGrDevice* ptr = Ptr(device);
    ptr->m_interfaceId = 5;
    GrDeviceQueueCmd(ptr, 2, DDI_CMD_PRESENT, DdiPresent::SIZE);
    {
        // The capture takes the report so that it can be checked, and its scope ends before the
        // device is used again.
        AssertCapture capture;
        EXPECT_EQ(GrDeviceQueueFlush(ptr), 0);
        EXPECT_TRUE(capture.Saw("No valid case for switch variable 'interfaceId'"));
    }
    // The device outlives this check, so it gets a known interface back for whatever is still sent
    // through it.
    ptr->m_interfaceId = DDI_INTERFACE_DX9;
}

TEST_F(GrTest, AppendingToAQueueThatDoesNotExistIsReported) {
    HGrDevice device = NewDevice();
    AssertCapture capture;
    // The queues are 0 to 2, so 3 is the first index out of range. The caller gets null and no
    // space to write to.
    EXPECT_EQ(GrDeviceQueueAllocById(Ptr(device)->m_id, 3, 8), nullptr);
    EXPECT_TRUE(capture.Saw("type < GR_QUEUES"));
}

// ---- the default interface ------------------------------------------------------------------------

namespace {

// Holds the interface ids in the order they were asked, which lets the test check the order of the
// probes as well as their number.
std::vector<uint32_t> s_probed;
// Indexed directly by interface id, so entries 1 and 2 are used and entry 0 is just padding.
uint32_t s_flagsOf[3];
uint32_t s_resultOf[3];

// Plays the back end for both interfaces: it notes the call, then answers with the flags and
// result the current case has set.
uint32_t Probe(uint32_t interfaceId, const void* buffer) {
    s_probed.push_back(interfaceId);
    // The query carries a pointer to the caller's flags word, and the answer is written through
    // it. The write is skipped when that pointer is null.
    if (uint32_t* flags = (uint32_t*)DdiGetPtr(buffer, DdiAdapterQuery::FLAGS_PTR))
        *flags = s_flagsOf[interfaceId];
    return s_resultOf[interfaceId];
}
// An entry point gets no interface id of its own to report, so each interface needs a separate
// function that supplies it.
uint32_t ProbeOne(uint32_t, uint32_t, const void* buffer) {
    return Probe(1, buffer);
}
uint32_t ProbeTwo(uint32_t, uint32_t, const void* buffer) {
    return Probe(2, buffer);
}

} // namespace

// Interface 2 is taken when its result is 0 and its flags lack 0x40000. Otherwise the choice is 1,
// even if 1 fails or carries the flag itself: with results 5 and 7 both are probed and 1 is still
// returned.
TEST_F(GrTest, TheDefaultInterfaceProbeTriesTwoThenOneAndIsCached) {
    struct Case {
        const char* what;
        uint32_t result1, flags1, result2, flags2;
        uint32_t chosen;
        std::vector<uint32_t> probed;
    } cases[] = {
        {"both answer: 2 first", 0, 0, 0, 0, 2, {2}},
        {"2 fails", 0, 0, 7, 0, 1, {2, 1}},
        {"2 carries 0x40000", 0, 0, 0, 0x40000, 1, {2, 1}},
        {"nothing qualifies", 5, 0, 7, 0, 1, {2, 1}},
        {"1 carries 0x40000 too", 0, 0x40000, 0, 0x40000, 1, {2, 1}},
    };
    GrDdiSetEntry(DDI_INTERFACE_NULL, ProbeTwo);
    GrDdiSetEntry(DDI_INTERFACE_DX9, ProbeOne);
    for (const Case& c : cases) {
        s_probed.clear();
        s_resultOf[1] = c.result1;
        s_flagsOf[1] = c.flags1;
        s_resultOf[2] = c.result2;
        s_flagsOf[2] = c.flags2;
        // Drops the cached choice. Without it the first case's answer, 2, would be returned for
        // the cases that follow and no probe would run.
        GrDeviceResetDefaultInterface();
        EXPECT_EQ(GrDeviceGetDefaultInterface(), c.chosen) << c.what;
        EXPECT_EQ(s_probed, c.probed) << c.what;
        s_probed.clear();
        // The second call must give the same answer with an empty probe list, which shows that the
        // fallback choice of 1 is cached as well as a successful 2.
        EXPECT_EQ(GrDeviceGetDefaultInterface(), c.chosen) << c.what;
        EXPECT_TRUE(s_probed.empty()) << "cached: " << c.what;
    }
    // The entry table is shared by the whole process, so the probe functions have to be taken out
    // before other tests send commands.
    GrDdiSetEntry(DDI_INTERFACE_NULL, NullDdiExecute);
    GrRecordingInstall();
}

// ---- the capture fill routine -------------------------------------------------------------------

TEST(GrCaptureFill, NullSourceBitsZeroFillFourBytesPerPixel) {
    // 24 bytes for 3 x 2 pixels at four bytes each, plus 4 guard bytes that must keep 0xAB.
    std::vector<uint8_t> dest(3 * 2 * 4 + 4, 0xAB);
    const uint32_t dims[2] = {3, 2};
    // The destination is RGB 565, which needs only 12 bytes, yet 24 are cleared. A caller must
    // provide width x height x 4 bytes whatever format it asks for.
    GrDdiCaptureFill(dest.data(), GR_FORMAT_RGB565, dims, nullptr, GR_FORMAT_ARGB8888, dims, 0);
    for (size_t i = 0; i < 24; ++i)
        ASSERT_EQ(dest[i], 0) << i;
    EXPECT_EQ(dest[24], 0xAB) << "nothing past width x height x 4";
}

// Copying starts at the top left and covers the smaller width and height. Destination pixels
// outside the source are left as they were, unlike the zero fill for null source bits.
TEST(GrCaptureFill, SourcesOfOtherSizesAreCutToTheOverlap) {
    struct Case {
        const char* what;
        uint32_t sw, sh;
    } cases[] = {{"larger source", 5, 4}, {"smaller source", 2, 1}};
    const uint32_t destDims[2] = {3, 2};
    for (const Case& c : cases) {
        std::vector<uint32_t> source(c.sw * c.sh);
        // Each source pixel carries its own index, so a wrong row step shows up as a wrong number.
        // None of the values equals the 0xDEADBEEF filler.
        for (uint32_t i = 0; i < source.size(); ++i)
            source[i] = 0xFF000000u | i;
        std::vector<uint32_t> dest(6, 0xDEADBEEF);
        const uint32_t sourceDims[2] = {c.sw, c.sh};
        GrDdiCaptureFill(dest.data(), GR_FORMAT_ARGB8888, destDims, source.data(), GR_FORMAT_ARGB8888, sourceDims,
                         c.sw * 4);
        for (uint32_t y = 0; y < 2; ++y)
            for (uint32_t x = 0; x < 3; ++x) {
                // Destination rows are packed, while source rows follow the pitch. For the 5 x 4
                // source dest[3], the start of row 1, comes from source[5]; for the 2 x 1 source
                // only dest[0] and dest[1] change.
                const bool inside = x < c.sw && y < c.sh;
                EXPECT_EQ(dest[y * 3 + x], inside ? source[y * c.sw + x] : 0xDEADBEEFu) << c.what << x << y;
            }
    }
}

TEST(GrCaptureFill, Argb8888IsConvertedToRgb565PixelByPixel) {
    const uint32_t source[2] = {0xFFFF0000u, 0xFF00FF00u};
    uint16_t dest[2] = {};
    const uint32_t dims[2] = {2, 1};
    // The pitch of 8 is two source pixels of four bytes. Full red keeps its top 5 bits in bits 11
    // to 15, giving 0xF800; full green keeps 6 bits from bit 5, giving 0x07E0; alpha is dropped.
    GrDdiCaptureFill(dest, GR_FORMAT_RGB565, dims, source, GR_FORMAT_ARGB8888, dims, 8);
    EXPECT_EQ(dest[0], 0xF800);
    EXPECT_EQ(dest[1], 0x07E0);
}

// ---- texture format fallback --------------------------------------------------------------------

TEST(GrFallbackFormat, EveryFormatByAttempt) {
    enum : uint32_t {
        A8888 = GR_FORMAT_ARGB8888,
        X8888 = GR_FORMAT_XRGB8888,
        A4444 = GR_FORMAT_ARGB4444,
        A1555 = GR_FORMAT_ARGB1555,
        R888 = GR_FORMAT_RGB888,
        R565 = GR_FORMAT_RGB565,
        R555 = GR_FORMAT_RGB555,
        AL88 = GR_FORMAT_AL88,
        DXT3 = GR_FORMAT_DXT3,
        DXT5 = GR_FORMAT_DXT5,
    };
    const std::vector<uint32_t> colour = {R565, R555, A1555, A4444, R888, X8888, A8888};
    // Rows are matched to formats by position, so they must stay in the order of the format
    // numbers. Each row lists what follows the format itself, which is attempt 0 and is added in
    // the loop.
    const std::vector<uint32_t> lists[GR_FORMATS] = {
        {A4444},                                              // ARGB 8888: multi-bit alpha skips ARGB 1555
        {R565, R555, A1555, A4444, R888, A8888},              // XRGB 8888
        {A8888},                                              // ARGB 4444
        {A4444, A8888},                                       // ARGB 1555
        {A8888, R565, R555, A1555, A4444},                    // RGB 888
        {R555, A1555, A4444, R888, X8888, A8888},             // RGB 565
        {A1555, R565, A4444, R888, X8888, A8888},             // RGB 555
        colour,                                               // R 32F
        {AL88, A4444, A8888},                                 // AL 88
        {AL88, A4444, A8888},                                 // AL 44
        {AL88, A4444, A8888},                                 // AL 8
        {AL88, R565, R555, A1555, A4444, R888, X8888, A8888}, // L 8
        {A4444, A8888},                                       // A 8
        {A1555, A4444, A8888},                                // P 8: one-bit alpha keeps ARGB 1555
        {},                                                   // VU 88: signed, no fallback
        {DXT3, A1555, A4444, A8888},                          // DXT1
        {A4444, A8888},                                       // DXT2
        {A4444, A8888},                                       // DXT3
        {A4444, A8888},                                       // DXT4
        {A4444, A8888},                                       // DXT5
        {DXT5, A4444, A8888},                                 // DXTA
        colour,                                               // DXTL
        colour,                                               // DXTN
    };
    for (uint32_t f = 0; f < GR_FORMATS; ++f) {
        std::vector<uint32_t> want = {f};
        want.insert(want.end(), lists[f].begin(), lists[f].end());
        // The loop runs one step past the list to check the end as well. RGB 565 has six
        // fallbacks, so attempts 0 to 6 return formats and attempt 7 returns 0.
        for (unsigned attempt = 0; attempt <= want.size(); ++attempt) {
            // Neither 99 is an expected answer, so a call that leaves an output unwritten fails,
            // including at the end of the list, where GR_FORMATS and 0 bits must be stored.
            uint32_t format = 99, bits = 99;
            const int more = GrTextureFallbackForFormat(f, attempt, &format, &bits);
            if (attempt < want.size()) {
                EXPECT_EQ(more, 1) << "format " << f << " attempt " << attempt;
                EXPECT_EQ(format, want[attempt]) << "format " << f << " attempt " << attempt;
                EXPECT_EQ(bits, ImgFmtGetBitsPerPixel(want[attempt]));
            } else {
                EXPECT_EQ(more, 0) << "format " << f;
                EXPECT_EQ(format, (uint32_t)GR_FORMATS);
                EXPECT_EQ(bits, 0u);
            }
        }
    }
}

// The slot gets a texture id instead of a format and has to look the format up. Attempt 1 for DXTA
// is DXT5, the same answer as in the table above, at 8 bits per pixel.
TEST_F(GrTest, TheFallbackSlotAsksTheTexturesOwnFormat) {
    GrFakeTextureData* data = nullptr;
    HGrTexture texture = GrNewFakeTexture(0, &data);
    data->m_format = GR_FORMAT_DXTA;
    auto slot = (DdiTextureFallbackProc)GrDdiGetCallbacks()[DDI_CB_TEXTURE_FALLBACK_FORMAT];
    uint32_t format, bits;
    EXPECT_EQ(slot(data->m_id, 1, &format, &bits), 1);
    EXPECT_EQ(format, (uint32_t)GR_FORMAT_DXT5);
    EXPECT_EQ(bits, 8u);
    HandleClose(texture);
}

// ---- the device's callback slots -------------------------------------------------------------------

TEST_F(GrTest, TheDeviceSlotsAnswerForTheDeviceById) {
    HGrDevice device = NewDevice();
    const uint32_t id = Ptr(device)->m_id;
    // The table holds untyped routines, so each call must cast its slot to the matching signature;
    // the compiler can't catch a wrong pairing.
    const DdiCallback* slots = GrDdiGetCallbacks();
    uint32_t value = 0;
    unsigned mode = 0;
    EXPECT_EQ(((DdiDeviceGetModeProc)slots[DDI_CB_DEVICE_GET_MODE])(id, &mode), 0) << "no mode yet";
    EXPECT_STREQ(((DdiDeviceTitleProc)slots[DDI_CB_DEVICE_TITLE])(id), "Untitled");
    ((DdiDeviceSetModeProc)slots[DDI_CB_DEVICE_SET_MODE])(id, GR_MODE_WINDOWED, 1);
    // Setting the mode through the slot only marks the change as pending on the device.
    EXPECT_EQ(Ptr(device)->m_pending, GR_PENDING_ALL);
    ((DdiDeviceSetMetricProc)slots[DDI_CB_DEVICE_SET_METRIC])(id, GR_MODE_WINDOWED, GR_METRIC_CAPS, 0x2000000, 0);
    EXPECT_EQ(((DdiDeviceGetMetricProc)slots[DDI_CB_DEVICE_GET_METRIC])(id, GR_METRIC_CAPS, &value), 1);
    EXPECT_EQ(value, 0x2000000u);
    // Only the caps metric was stored, so asking for the width answers 0. The return value, and
    // not the output, tells whether there is a metric.
    EXPECT_EQ(((DdiDeviceGetMetricProc)slots[DDI_CB_DEVICE_GET_METRIC])(id, GR_METRIC_WIDTH, &value), 0);
    EXPECT_EQ(((DdiDeviceGetModeProc)slots[DDI_CB_DEVICE_GET_MODE])(id, &mode), 1);
    EXPECT_EQ(mode, (unsigned)GR_MODE_WINDOWED);
    GrDeviceSetTitle(device, u"Veldrun \u00e9");
    // The title is set as UTF-16 but handed out as UTF-8: U+00E9 becomes the two bytes C3 A9.
    EXPECT_STREQ(((DdiDeviceTitleProc)slots[DDI_CB_DEVICE_TITLE])(id), "Veldrun \xc3\xa9");
    // Constant names are numbered once per process, in the order they are first asked for,
    // so the fixed constants' ids are not known here: the new one goes one past the table.
    const uint32_t count = Ptr(device)->m_constants.Count();
    const float constant[4] = {1, 2, 3, 4};
    // Writing one past the next free index makes the table grow by two entries: the skipped one at
    // count and the written one at count + 1.
    GrDeviceSetShaderConstant(device, count + 1, constant);
    const float* values = nullptr;
    // An assertion that stops the test, since the lines below read through the returned pointer.
    // With a count of 5, constant 6 is written, the result is 7, the gap is floats 20 to 23 and
    // the last float written is 27.
    ASSERT_EQ(((DdiDeviceConstantsProc)slots[DDI_CB_DEVICE_CONSTANTS])(id, &values), count + 2);
    for (unsigned i = 0; i < 4; ++i)
        EXPECT_EQ(values[4 * count + i], 0.0f) << "new entries are zero";
    EXPECT_EQ(values[4 * (count + 1) + 3], 4.0f);
    ((DdiIdMarkProc)slots[DDI_CB_ID_MARK])(id, DDI_KIND_GEOSET, 3);
    // Geoset id 3 was marked through the slot just before. Freeing it leaves a free record waiting
    // in queue 0 instead of sending it at once.
    GrIdFreeDdiId(DDI_KIND_GEOSET, 3);
    EXPECT_EQ(Queue(device, 0), "free kind=4 id=3\n");
}

TEST_F(GrTest, ASlotNoModuleFilledReportsAndAnswersZero) {
    // Every module has registered by now: take one slot's routine away for the test.
    const DdiCallback filled = GrDdiGetCallbacks()[DDI_CB_SHADER_GET_BINARY];
    GrDdiSetCallback(DDI_CB_SHADER_GET_BINARY, nullptr);
    // Read after the routine is removed: an empty slot still yields something callable, a default
    // that reports and returns 0, so callers need no null check.
    auto slot = (uintptr_t(*)())GrDdiGetCallbacks()[DDI_CB_SHADER_GET_BINARY];
    AssertCapture capture;
    EXPECT_EQ(slot(), 0u);
    EXPECT_TRUE(capture.Saw("Must be handled by a subclass."));
    // The callback table is shared by the process, so the saved routine goes back for later tests.
    GrDdiSetCallback(DDI_CB_SHADER_GET_BINARY, filled);
}

// ---- the decoder ---------------------------------------------------------------------------------

TEST(GrCmdDecoder, ShortUnknownAndBatchedRecords) {
    std::vector<uint8_t> bytes;
    // Writes words as little-endian bytes. A record is a size in bytes that counts its own header,
    // then a type, then the payload.
    auto add = [&bytes](std::initializer_list<uint32_t> words) {
        for (uint32_t w : words)
            for (int i = 0; i < 4; ++i)
                bytes.push_back((uint8_t)(w >> (8 * i)));
    };
    add({8, 19});                             // no handler
    // The last word is the length of the whole batch, 152 bytes, counting this 16-byte header. The
    // decoder indents records until that many bytes are used up.
    add({16, 21, 0, 16 + 16 + 16 + 52 + 52}); // batch header
    add({16, 25, 4, 0x10});                   // state
    // 0x3F800000 is the bit pattern of the float 1.0, which is decoded as min-depth=1.
    add({16, 22, 6, 0x3F800000});             // second key
    add({52, 23, 1, 0, 2, 3, 0x20, 0x7F7F7F7F, 0, 1, 0, 0, 0});
    add({52, 24, 1, 1, 5, 3, 0x20, 0xFF, 1, 0, 0, 0, 0});
    // Starts at byte 160, after the 8-byte unknown record and the 152-byte batch, so it's printed
    // without indent.
    add({12, 15, 0}); // after the batch
    // The size says 20 but only 12 bytes remain. The decoder reports the record as short and
    // doesn't read its payload.
    add({20, 9, 0});  // claims more than is left
    EXPECT_EQ(GrCmdDecode(bytes.data(), bytes.size()),
              "unknown type=19 size=8\n"
              "draw-batch ambient=0x0 length=152\n"
              "  state shader=4 shader-flags=0x10\n"
              "  second-key key=6 min-depth=1\n"
              "  draw-dynaset model=1 submodel=0 dynaset=2 view=3 material-flags=0x20 color=0x7f7f7f7f section=0 "
              "lights=0x1 keyed=null keyed-count=0\n"
              "  draw-geoset model=1 submodel=1 geoset=5 view=3 material-flags=0x20 color=0xff section=1 "
              "lights=0x0 keyed=null keyed-count=0\n"
              "present skip=0\n"
              "short type=9 size=20\n");
    // Five bytes can't hold the 8-byte size and type header, so there is no type to print and the
    // byte count is given instead.
    EXPECT_EQ(GrCmdDecode(bytes.data(), 5), "short bytes=5\n");
    // A size of 4 is smaller than the header itself, so it's rejected even though 8 bytes are
    // present.
    const uint8_t tiny[8] = {4, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(GrCmdDecode(tiny, 8), "short type=0 size=4\n");
}

namespace {
// The trace hook below captures nothing, so the texts it receives are collected here.
std::vector<std::string> s_traces;
} // namespace

TEST(GrCaptureFill, AFormatPairWithoutAConversionIsTracedAndLeavesTheDestination) {
    s_traces.clear();
    GrTraceHook previous = GrTraceSetHook([](const char* text) { s_traces.push_back(text); });
    const uint8_t source[16] = {1, 2, 3};
    uint32_t dest[4] = {7, 7, 7, 7};
    const uint32_t dims[2] = {2, 2};
    // VU 88 pixels take two bytes, which makes the pitch 4 for a width of 2. An unsupported pair
    // is found before anything is written, so the caller keeps its old pixels and doesn't get
    // zeros.
    GrDdiCaptureFill(dest, GR_FORMAT_ARGB8888, dims, source, GR_FORMAT_VU88, dims, 4);
    // The earlier hook goes back before the checks, because a failing ASSERT leaves the test at
    // once and would skip the restore.
    GrTraceSetHook(previous);
    EXPECT_EQ(std::vector<uint32_t>(dest, dest + 4), std::vector<uint32_t>({7, 7, 7, 7}));
    // One trace for the whole call, not one for each row or pixel.
    ASSERT_EQ(s_traces.size(), 1u);
    EXPECT_EQ(s_traces[0], "capture: no conversion from format 14 to 0");
}

} // namespace GrCmdTestLocal
