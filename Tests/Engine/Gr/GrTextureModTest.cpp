// Changes of modifiable textures: when they run (at once, after a read, at the end of a
// frame, forced by the back end), the order they keep across the textures they
// involve, copies on first write, what each change does to the texels, and how its
// dirty rectangle or rebuild reaches the device.
//
// Files "still being read" are archive files whose read is held on the worker thread
// until the test lets it go; the test drives the frames.
#include "Tests/Engine/Gr/GrTextureFileFixture.h"

#include "Base/Os/Posix/Exe/ExeHeap.h"

#include <functional>

namespace GrTextureModTestLocal {

namespace {

// ARGB 8888 with full alpha. GREY has room to grow in each channel, so the colour and scale cases
// can change it without clamping.
constexpr uint32_t RED = 0xFFFF0000, GREEN = 0xFF00FF00, BLUE = 0xFF0000FF, GREY = 0xFF404040;

// Helpers make textures, hold reads or spend the budget to keep changes queued, and then run
// frames or device requests to let them go. They are public because the case table below calls
// them through a GrTextureModTest pointer, which would not reach protected members from a test
// body.
class GrTextureModTest : public GrTextureFileFixture {
public:
    // Throttle and cost are global to the texture code, so both are set anew; a preceding test may
    // have switched the throttle off or spent the budget.
    void SetUp() override {
        GrTextureFileFixture::SetUp();
        GrTextureSetModifyThrottle(1);
        GrTextureResetModifyCost();
    }
    // The global settings, the heap seam among them, are put back before the base fixture closes
    // the textures, so nothing that happens there or in a later test sees them.
    void TearDown() override {
        GrTextureSetModifyThrottle(1);
        GrTextureResetModifyCost();
        ExeHeapSetTestSeam(nullptr);
        GrTextureFileFixture::TearDown();
    }

    // Lets the free function Layered add to the protected list that TearDown closes.
    std::vector<HGrTexture>* Kept() { return &m_textures; }
    // Registers a handle that did not come from Open. One left out would survive the test and
    // break the data count that TearDown checks.
    HGrTexture Keep(HGrTexture texture) {
        EXPECT_TRUE(texture);
        m_textures.push_back(texture);
        return texture;
    }
    // A texture of one colour, modifiable unless flags say otherwise.
    HGrTexture Solid(ImgDims dims, uint32_t argb, uint32_t flags = GR_TEXTURE_ENABLE_MODIFICATION) {
        // The texture takes the bits over, so they are not freed here. The full chain is allocated
        // and passed even when the flags ask for no mips.
        void** bits = GrSolidImage(GR_FORMAT_ARGB8888, dims, ImgCalcLevelCount(dims), argb);
        return Keep(GrTextureCreate(bits, GR_FORMAT_ARGB8888, dims, ImgCalcLevelCount(dims),
                                    flags | GR_TEXTURE_TRANSFER_OWNERSHIP));
    }
    // An archive texture whose read stays in flight until the test lets it go.
    HGrTexture Reading(uint32_t fileId, uint16_t side, uint32_t argb, uint32_t flags = GR_TEXTURE_ENABLE_MODIFICATION) {
        // The order matters: the file must be in the archive before the open, and reads must be
        // held before it too, or a worker could finish the read first. FinishRead, LetReadsGo or
        // TearDown ends the hold.
        ArchiveWrite(fileId, TxtrFile(side, side, argb));
        HoldReads();
        HGrTexture texture = Open(PseudoPath(fileId), flags);
        EXPECT_FALSE(GrTextureDataOf(texture)->m_ready) << "the read is still in flight";
        return texture;
    }
    static CIGrTexture2dData* Data(HGrTexture texture) { return GrTextureDataOf(texture); }
    // Reads the bits directly and runs nothing that is queued, so it shows the present state. It
    // needs ARGB 8888 data with bits at that level. A width shifted to 0 counts as 1: 8 wide gives
    // 1 on level 3.
    static uint32_t Texel(CIGrTexture2dData* data, unsigned x, unsigned y, unsigned level = 0) {
        const uint32_t width = data->m_dims.x >> level ? data->m_dims.x >> level : 1;
        return ((const uint32_t*)data->m_bits[level])[y * width + x];
    }
    // What the back end's fill of level 0 reads, as ARGB 8888.
    static uint32_t Filled(CIGrTexture2dData* data, unsigned x, unsigned y) {
        // Goes through the back end's callback and not straight to m_bits, with a pitch of four
        // bytes per texel, so the buffer holds exactly level 0.
        std::vector<uint32_t> texels((size_t)data->m_dims.x * data->m_dims.y);
        ((DdiTextureBltProc)GrDdiGetCallbacks()[DDI_CB_TEXTURE_BLT])(data->m_id, texels.data(), GR_FORMAT_ARGB8888,
                                                                     data->m_dims.x * 4, 0);
        return texels[y * data->m_dims.x + x];
    }
    // Called for its effect, the answers are dropped: a device's request makes pending reads and
    // changes complete before it returns.
    static void DeviceInfo(CIGrTexture2dData* data) {
        uint32_t dims[2], levels, flags;
        ((DdiTextureGetInfoProc)GrDdiGetCallbacks()[DDI_CB_TEXTURE_GET_INFO])(data->m_id, dims, &levels, &flags);
    }
    // Ends a frame as the device does: the budget is reset first.
    static void Frame() {
        // Resetting before the frame ends gives changes that waited for the budget a fresh one to
        // run on in this very call.
        GrTextureResetModifyCost();
        GrTextureEndFrame();
    }
    // Spends the frame's budget on a texture of its own.
    void SpendBudget() {
        // The spender has no link to the textures under test, so its changes cannot enter their
        // order.
        HGrTexture spender = Solid(ImgDims{4, 4}, GREY);
        // Ends because each of these changes runs and adds to the cost; when the budget is spent
        // already, the loop does nothing.
        while (GrTextureGetModifyCost() < GrTextureGetModifyLimit())
            GrTextureAdjustColor(spender, 0, 1, 0, 1, 1);
    }
    // Keeps the engine's order, which the tests compare. The count may exceed the 16 entries there
    // is room for, so it is clamped before the range is built.
    static std::vector<CIGrTexture2dData*> PendingList() {
        CIGrTexture2dData* entries[16];
        const unsigned count = GrTextureListPendingMods(entries, 16);
        return std::vector<CIGrTexture2dData*>(entries, entries + (count < 16 ? count : 16));
    }
    static void Blt(HGrTexture dest, ImgDims pos, HGrTexture source, GrImageRect rect, unsigned level = 0,
                    uint32_t flags = 0) {
        GrTextureBlt(dest, pos, source, rect, level, flags);
    }
};

// ---- order and timing -------------------------------------------------------------------------

TEST_F(GrTextureModTest, ABlitIntoATextureStillReadingRunsRightAfterTheReadBeforeItIsDrawn) {
    // The held read leaves the target without bits, which is what forces the blit into the queue;
    // the source is ready from the start.
    HGrTexture dest = Reading(600, 8, BLUE);
    HGrTexture source = Solid(ImgDims{4, 4}, RED);
    Blt(dest, ImgDims{0, 0}, source, GrImageRect{0, 0, 4, 4});
    CIGrTexture2dData* data = Data(dest);
    ASSERT_TRUE(data->m_modHead) << "queued: its target has no bits yet";
    EXPECT_EQ(data->m_modHead->m_modType, (uint32_t)GR_MOD_BLT);
    // Only the file operation is finished by this. The texture learns of it when a frame polls its
    // record, hence the loop of up to ten frames.
    FinishRead(data->m_file);
    for (unsigned i = 0; i < 10 && !data->m_ready; ++i)
        Frame();
    ASSERT_TRUE(data->m_ready) << "the tenth frame polled the finished read";
    EXPECT_EQ(data->m_modHead, nullptr) << "the blit ran with the read";
    // (3, 3) is the last texel the blit covers and (4, 4) the first outside it, so a blit lost
    // under the file's texels or one too large would show.
    EXPECT_EQ(Filled(data, 0, 0), RED);
    EXPECT_EQ(Filled(data, 3, 3), RED);
    EXPECT_EQ(Filled(data, 4, 4), BLUE) << "the file's texels around the blit";
}

TEST_F(GrTextureModTest, BlitsQueuedBeforeAColourChangeOfTheirSourceSeeTheOldColours) {
    HGrTexture a = Solid(ImgDims{4, 4}, GREY);
    HGrTexture b = Solid(ImgDims{8, 8}, BLUE);
    // With the budget gone the colour change below has to wait, which leaves room for it to be run
    // in the wrong order.
    SpendBudget();
    Blt(b, ImgDims{0, 0}, a, GrImageRect{0, 0, 4, 4});
    Blt(b, ImgDims{4, 4}, a, GrImageRect{0, 0, 4, 4});
    GrTextureAdjustColor(a, 0.25f, 1, 0, 1, 1);
    ASSERT_TRUE(Data(a)->m_modHead);
    EXPECT_EQ(Texel(Data(a), 0, 0), GREY) << "nothing ran yet";
    Frame();
    EXPECT_EQ(Data(a)->m_modHead, nullptr);
    EXPECT_EQ(Data(b)->m_modHead, nullptr);
    // The blits cover 0 to 3 and 4 to 7 in both directions, so (0, 0) and (7, 7) hold the old GREY
    // while (4, 0), in neither, stays BLUE.
    EXPECT_EQ(Texel(Data(b), 0, 0), GREY);
    EXPECT_EQ(Texel(Data(b), 7, 7), GREY);
    EXPECT_EQ(Texel(Data(b), 4, 0), BLUE);
    EXPECT_NE(Texel(Data(a), 0, 0), GREY) << "the colour change ran after them";
}

TEST_F(GrTextureModTest, WithTheThrottleSixtyChangesRunInAFrameAndTheNextWaitsForTheEndOfTheFrame) {
    HGrTexture throttled = Solid(ImgDims{4, 4}, 0xFF000000);
    // Checked after each call: a limit below 60 would stop the loop at the first change that had
    // to wait.
    for (unsigned i = 0; i < 60; ++i) {
        GrTextureAdjustColor(throttled, 1.0f / 256, 1, 0, 1, 1);
        ASSERT_EQ(Data(throttled)->m_modHead, nullptr) << "change " << i + 1 << " ran at once";
    }
    GrTextureAdjustColor(throttled, 1.0f / 256, 1, 0, 1, 1);
    EXPECT_TRUE(Data(throttled)->m_modHead) << "the 61st waits";
    // Made while the budget is still spent. 8 x 8 has four levels, so three right after the call
    // mean that the removal did not wait.
    HGrTexture shrinking = Solid(ImgDims{8, 8}, GREY);
    GrTextureRemoveLevel(shrinking, 1);
    EXPECT_EQ(Data(shrinking)->m_levels, 3u) << "removing a level does not ask the budget";
    Frame();
    EXPECT_EQ(Data(throttled)->m_modHead, nullptr) << "and runs at the end of the frame";

    // The second texture takes the same 61 calls without waiting; comparing the two shows that the
    // delayed change came to the same result. TearDown turns the throttle on again.
    GrTextureSetModifyThrottle(0);
    HGrTexture unthrottled = Solid(ImgDims{4, 4}, 0xFF000000);
    for (unsigned i = 0; i < 61; ++i)
        GrTextureAdjustColor(unthrottled, 1.0f / 256, 1, 0, 1, 1);
    EXPECT_EQ(Data(unthrottled)->m_modHead, nullptr) << "without the throttle nothing waits";
    EXPECT_EQ(Texel(Data(throttled), 0, 0), Texel(Data(unthrottled), 0, 0)) << "the same 61 changes";
}

TEST_F(GrTextureModTest, BlendedBlitsCostOneOrTenBySourceSizeAndPlainBlitsNothing) {
    HGrTexture dest = Solid(ImgDims{128, 128}, BLUE);
    // 64 x 64 is the largest source here that costs 1; a single side of 128, whichever it is,
    // makes the cost 10. The unblended blit is the largest of all and still free.
    struct Case {
        ImgDims source;
        uint32_t flags, cost;
    } cases[] = {
        {{64, 64}, GR_BLT_ALPHA_BLEND, 1},
        {{128, 64}, GR_BLT_ALPHA_BLEND, 10},
        {{64, 128}, GR_BLT_ALPHA_BLEND, 10},
        {{128, 128}, 0, 0},
    };
    for (const Case& c : cases) {
        HGrTexture source = Solid(c.source, 0x80FF0000);
        // Each blit is measured from zero, otherwise the costs of the cases would add up.
        GrTextureResetModifyCost();
        GrTextureBltAll(dest, ImgDims{0, 0}, source, c.flags);
        EXPECT_EQ(GrTextureGetModifyCost(), c.cost) << c.source.x << "x" << c.source.y;
    }
}

TEST_F(GrTextureModTest, ReleasingTheLastHandleDiscardsQueuedBlitsAndTheirSourceReferences) {
    HGrTexture source = Solid(ImgDims{4, 4}, RED);
    CIGrTexture2dData* sourceData = Data(source);
    // The source's handle holds references of its own, so the test compares with this starting
    // count and not with a fixed number.
    const int before = sourceData->m_refCount.load();
    // The target has to be still reading; with bits at hand the blits would run at once and hold
    // nothing.
    HGrTexture dest = Reading(601, 8, BLUE);
    Blt(dest, ImgDims{0, 0}, source, GrImageRect{0, 0, 4, 4});
    Blt(dest, ImgDims{4, 0}, source, GrImageRect{0, 0, 4, 4});
    EXPECT_EQ(sourceData->m_refCount.load(), before + 2) << "each queued blit holds its source";
    // The only handle goes while the read is still held, so the queue is thrown away without
    // running and must give back both references itself.
    Close(dest);
    EXPECT_EQ(sourceData->m_refCount.load(), before);
    EXPECT_EQ(sourceData->m_modHead, nullptr);
    EXPECT_TRUE(PendingList().empty());
    EXPECT_EQ(GrTextureGetDataCount(), 1u) << "only the source is left";
}

TEST_F(GrTextureModTest, AForcedRunCompletesTheReadItWaitsFor) {
    // Opened without the modification flag: a source is only read, so it need not be modifiable.
    HGrTexture source = Reading(602, 4, RED, 0);
    HGrTexture dest = Solid(ImgDims{8, 8}, BLUE);
    Blt(dest, ImgDims{4, 4}, source, GrImageRect{0, 0, 4, 4});
    ASSERT_TRUE(Data(dest)->m_modHead) << "its source is still being read";
    // Must come before the device's request. That one blocks the test's thread until the read is
    // in, and a worker still held would keep it waiting for good.
    LetReadsGo();
    DeviceInfo(Data(dest)); // the back end needs the texture now
    EXPECT_TRUE(Data(source)->m_ready) << "the read was completed, blocking";
    EXPECT_EQ(Data(dest)->m_modHead, nullptr);
    EXPECT_EQ(Texel(Data(dest), 4, 4), RED);
    EXPECT_EQ(Texel(Data(dest), 0, 0), BLUE);
}

TEST_F(GrTextureModTest, AForcedRunCompletesTheEarlierChangesOfItsSourceFirst) {
    HGrTexture a = Solid(ImgDims{4, 4}, GREY);
    HGrTexture b = Solid(ImgDims{8, 8}, BLUE);
    // The spent budget keeps the colour change queued, and the blit then waits behind the change
    // of its source.
    SpendBudget();
    GrTextureAdjustColor(a, 0.25f, 1, 0, 1, 1);
    Blt(b, ImgDims{0, 0}, a, GrImageRect{0, 0, 4, 4});
    ASSERT_TRUE(Data(b)->m_modHead);
    // No frame ends and the budget is not reset: the device's request overrides both for the
    // texture asked about and for what it depends on.
    DeviceInfo(Data(b));
    EXPECT_EQ(Data(a)->m_modHead, nullptr);
    EXPECT_EQ(Data(b)->m_modHead, nullptr) << "the whole chain ran";
    EXPECT_NE(Texel(Data(a), 0, 0), GREY);
    EXPECT_EQ(Texel(Data(b), 0, 0), Texel(Data(a), 0, 0)) << "in order: the blit saw the changed colours";
}

// Three reasons to wait meet here: a waits for a held read, b for the earlier change of a, and c
// only for the budget. A frame can serve c but must not reorder the other two.
TEST_F(GrTextureModTest, ATextureBlockedBehindItsSourceKeepsItsPlaceAtTheFrontAcrossFrames) {
    HGrTexture a = Reading(603, 4, RED);
    HGrTexture b = Solid(ImgDims{8, 8}, BLUE);
    GrTextureAdjustColor(a, 0.25f, 1, 0, 1, 1); // waits for the read
    Blt(b, ImgDims{0, 0}, a, GrImageRect{0, 0, 4, 4});
    HGrTexture c = Solid(ImgDims{4, 4}, GREY);
    SpendBudget();
    GrTextureAdjustColor(c, 0.25f, 1, 0, 1, 1); // waits for the next frame only
    std::vector<CIGrTexture2dData*> expected = {Data(a), Data(b), Data(c)};
    EXPECT_EQ(PendingList(), expected);
    // Three frames stay below the ten after which a file is polled, and the read is held anyway,
    // so a cannot become ready. The first frame runs c, which then leaves the list.
    for (unsigned frame = 0; frame < 3; ++frame) {
        Frame();
        expected = {Data(a), Data(b)};
        EXPECT_EQ(PendingList(), expected) << "frame " << frame;
    }
    // Each Frame reset the cost, so it has to be spent again for the change of d to queue.
    SpendBudget();
    HGrTexture d = Solid(ImgDims{4, 4}, GREY);
    GrTextureAdjustColor(d, 0.25f, 1, 0, 1, 1);
    expected = {Data(a), Data(b), Data(d)};
    EXPECT_EQ(PendingList(), expected) << "a new change goes behind them";
    Frame();
    expected = {Data(a), Data(b)};
    EXPECT_EQ(PendingList(), expected);
    EXPECT_EQ(Data(d)->m_modHead, nullptr);
}

// ---- copy on write ----------------------------------------------------------------------------

TEST_F(GrTextureModTest, ABlitThroughASharedHandleGivesThatHandleACopyAndLeavesTheOtherAlone) {
    // Two handle objects share one data. Writing through one has to part them, or the other
    // handle's owner would see its texture change.
    HGrTexture first = Solid(ImgDims{8, 8}, BLUE);
    HGrTexture second = Keep(GrTextureRefCreate(first));
    ASSERT_EQ(Data(first), Data(second));
    HGrTexture source = Solid(ImgDims{4, 4}, RED);
    Blt(second, ImgDims{0, 0}, source, GrImageRect{0, 0, 4, 4});
    // The second handle points to other data after the blit, so a data pointer fetched before it
    // would still mean the first texture. Look it up again after a change that may copy.
    ASSERT_NE(Data(first), Data(second));
    EXPECT_EQ(Texel(Data(first), 0, 0), BLUE);
    EXPECT_EQ(Texel(Data(second), 0, 0), RED);
    EXPECT_EQ(Texel(Data(second), 7, 7), BLUE) << "the copy holds the rest of the texture";
}

TEST_F(GrTextureModTest, ACopyOfDataStillReadingWaitsForTheReadAndTheBlitWaitsForTheCopy) {
    HGrTexture first = Reading(604, 8, GREEN);
    // The second open finds the record that is still reading and shares its data, so there are no
    // texels yet from which a copy could be made.
    HGrTexture second = Open(PseudoPath(604), GR_TEXTURE_ENABLE_MODIFICATION);
    ASSERT_EQ(Data(first), Data(second));
    HGrTexture source = Solid(ImgDims{4, 4}, RED);
    Blt(second, ImgDims{0, 0}, source, GrImageRect{0, 0, 4, 4});
    CIGrTexture2dData* copy = Data(second);
    ASSERT_NE(copy, Data(first));
    ASSERT_TRUE(copy->m_modHead);
    // The new data starts with its own copy as the first queued change and the blit linked after
    // it. The other way round the copy would overwrite the blitted texels.
    EXPECT_EQ(copy->m_modHead->m_modType, (uint32_t)GR_MOD_COPY);
    ASSERT_TRUE(copy->m_modHead->m_linkTarget.next);
    EXPECT_EQ(copy->m_modHead->m_linkTarget.next->m_modType, (uint32_t)GR_MOD_BLT);
    // The read belongs to the first texture's record; the copy waits for that data and has no read
    // to be finished here.
    FinishRead(Data(first)->m_file);
    for (unsigned i = 0; i < 10 && copy->m_modHead; ++i)
        Frame();
    EXPECT_EQ(copy->m_modHead, nullptr);
    // (0, 0) lies in the blit and (7, 7) outside, where the file's GREEN came with the copy. The
    // first texture keeps GREEN in both places.
    EXPECT_EQ(Texel(copy, 0, 0), RED);
    EXPECT_EQ(Texel(copy, 7, 7), GREEN);
    EXPECT_EQ(Texel(Data(first), 0, 0), GREEN);
}

TEST_F(GrTextureModTest, AFirstBlitThatIsClippedLeavesTheRestOfTheNewBlockZero) {
    // The unclipped rectangle has the texture's size; clipping leaves the left half
    // unwritten. Fresh heap blocks are made non-zero, so only a fill shows zeros.
    static const ExeHeapTestSeam fill = {false, false, nullptr, 0xAB};
    HGrTexture dest = Keep(GrTextureCreateEmpty(GR_FORMAT_ARGB8888, ImgDims{64, 64}, 0, 0));
    HGrTexture source = Solid(ImgDims{64, 64}, RED);
    // Set only around the blit, after both textures were made, so that the blocks it allocates are
    // the ones filled with non-zero bytes.
    ExeHeapSetTestSeam(&fill);
    // Placed at x = 32, the 64 wide rectangle is clipped to 32 columns: 32 to 63 are written, 0 to
    // 31 are not.
    Blt(dest, ImgDims{32, 0}, source, GrImageRect{0, 0, 64, 64});
    ExeHeapSetTestSeam(nullptr);
    CIGrTexture2dData* data = Data(dest);
    ASSERT_TRUE(data->m_bits);
    // Level 1 halves everything: 32 wide, with columns 0 to 15 unwritten, so clearing level 0
    // alone would not pass.
    for (unsigned level = 0; level < 2; ++level) {
        const unsigned side = 64 >> level;
        unsigned unwritten = 0;
        for (unsigned y = 0; y < side; ++y)
            for (unsigned x = 0; x < side / 2; ++x)
                unwritten += Texel(data, x, y, level) != 0;
        EXPECT_EQ(unwritten, 0u) << "level " << level;
        EXPECT_EQ(Texel(data, side / 2, 0, level), RED) << "level " << level;
    }
}

// ---- executors ------------------------------------------------------------------------------------

// A texture of 16 x 16 whose five levels show five colours.
HGrTexture Layered(std::vector<HGrTexture>* keep) {
    const ImgDims dims = {16, 16};
    const uint32_t colors[5] = {RED, GREEN, BLUE, GREY, 0xFFFFFF00};
    // One block pointer for each level; the texture made below takes them over, so this function
    // must not free them.
    void** bits = GrImageAlloc(GR_FORMAT_ARGB8888, dims, 5, nullptr);
    for (unsigned level = 0; level < 5; ++level) {
        // Sides are 16, 8, 4, 2 and 1: RED is 16 wide, GREEN 8, BLUE 4 and GREY 2, and the last
        // colour is a single texel. A texel's colour thus tells which source level it was copied
        // from.
        const unsigned side = 16 >> level;
        for (unsigned i = 0; i < side * side; ++i)
            ((uint32_t*)bits[level])[i] = colors[level];
    }
    HGrTexture texture = GrTextureCreate(bits, GR_FORMAT_ARGB8888, dims, 5, GR_TEXTURE_TRANSFER_OWNERSHIP);
    keep->push_back(texture);
    return texture;
}

// Walks a table in which each case builds a texture, makes it known to the device and applies one
// change. The loop then compares the texels, the log and both command queues.
TEST_F(GrTextureModTest, EachChangeWritesItsTexelsAndTellsTheDeviceWhatChanged) {
    HGrDevice device = NewDevice();
    // 16 x 16 ARGB texels, 1,024 bytes, as the new level's image. It must outlive the cases, since
    // addLevel holds it by reference and passes its address in the change.
    std::vector<uint8_t> green16(16 * 16 * 4);
    for (size_t i = 0; i < green16.size(); i += 4)
        memcpy(&green16[i], &GREEN, 4);
    auto addLevel = [&green16](HGrTexture texture, uint32_t format, uint32_t side) {
        GrModRecord change = {};
        change.m_modType = GR_MOD_ADD_LEVEL;
        // The side is that of the new level, not of the texture it goes on top of; the calls below
        // pass 16 to match the bytes of green16.
        change.args.addLevel = {format, side, side};
        change.levelBytes = green16.data();
        change.levelByteCount = green16.size();
        GrTextureModify(GrTextureDataOf(texture), nullptr, change, 1);
    };
    // The device builds a texture as a draw would, so it hears of later changes.
    typedef std::function<void(HGrTexture)> Realise;
    // The request comes first so that pending work is done, then the mark ties the texture to this
    // device. A case that omitted it could not expect a command.
    const Realise realise = [device](HGrTexture texture) {
        CIGrTexture2dData* data = GrTextureDataOf(texture);
        DeviceInfo(data);
        ((DdiIdMarkProc)GrDdiGetCallbacks()[DDI_CB_ID_MARK])(Ptr(device)->m_id, DDI_KIND_TEXTURE, data->m_id);
    };
    struct Case {
        const char* name;
        std::function<HGrTexture(GrTextureModTest*, const Realise&)> run; // returns the changed texture
        const char* log;                                                  // "" for none
        const char* command;                                              // "free", "none" or the update's rectangle
        std::function<bool(CIGrTexture2dData*)> texels;
    };
    const Case cases[] = {
        {"clipped at the target's right and bottom edges",
         [](GrTextureModTest* t, const Realise& realise) {
             // Eight texels from (4, 4) would end at 12; the target ends at 8, so a 4 x 4 corner
             // is written and only that is reported as changed.
             HGrTexture dest = t->Solid(ImgDims{8, 8}, BLUE);
             realise(dest);
             Blt(dest, ImgDims{4, 4}, t->Solid(ImgDims{8, 8}, RED), GrImageRect{0, 0, 8, 8});
             return dest;
         },
         "", "x0=4 y0=4 x1=8 y1=8",
         [](CIGrTexture2dData* d) { return Texel(d, 3, 3) == BLUE && Texel(d, 4, 4) == RED && Texel(d, 7, 7) == RED; }},
        {"clipped at the source's right and bottom edges",
         [](GrTextureModTest* t, const Realise& realise) {
             // The rectangle from 4 to 100 is cut at the source's edge, 8, which leaves 4 x 4
             // texels for the target's upper left corner.
             HGrTexture dest = t->Solid(ImgDims{8, 8}, BLUE);
             realise(dest);
             Blt(dest, ImgDims{0, 0}, t->Solid(ImgDims{8, 8}, RED), GrImageRect{4, 4, 100, 100});
             return dest;
         },
         "", "x0=0 y0=0 x1=4 y1=4",
         [](CIGrTexture2dData* d) { return Texel(d, 3, 3) == RED && Texel(d, 4, 4) == BLUE; }},
        {"a rectangle right of the source level",
         [](GrTextureModTest* t, const Realise& realise) {
             // Edges are exclusive at the far end: column 8 is the first one past a source 8 wide,
             // so nothing remains after clipping and the device hears nothing.
             HGrTexture dest = t->Solid(ImgDims{8, 8}, BLUE);
             realise(dest);
             Blt(dest, ImgDims{0, 0}, t->Solid(ImgDims{8, 8}, RED), GrImageRect{8, 0, 12, 4});
             return dest;
         },
         "ProcessBlt(): Rectangle entirely outside bounds", "none",
         [](CIGrTexture2dData* d) { return Texel(d, 0, 0) == BLUE; }},
        {"a source level beyond the chain",
         [](GrTextureModTest* t, const Realise& realise) {
             // 8 x 8 has levels 0 to 3, so 4 is the first that does not exist.
             HGrTexture dest = t->Solid(ImgDims{8, 8}, BLUE);
             realise(dest);
             Blt(dest, ImgDims{0, 0}, t->Solid(ImgDims{8, 8}, RED), GrImageRect{0, 0, 1, 1}, 4);
             return dest;
         },
         "ProcessBlt(): Level offset beyond available level data", "none",
         [](CIGrTexture2dData* d) { return Texel(d, 0, 0) == BLUE; }},
        {"a corner of a larger source, on every level",
         [](GrTextureModTest* t, const Realise& realise) {
             // Levels are paired by number and not by size: the target's single texel on level 3
             // comes from the source's 2 x 2 level 3, which is GREY.
             HGrTexture dest = t->Solid(ImgDims{8, 8}, 0xFF000000);
             realise(dest);
             GrTextureBltAll(dest, ImgDims{0, 0}, Layered(t->Kept()), 0);
             return dest;
         },
         "", "x0=0 y0=0 x1=8 y1=8",
         [](CIGrTexture2dData* d) { return Texel(d, 7, 7) == RED && Texel(d, 0, 0, 3) == GREY; }},
        {"a whole lower level copies the levels below that",
         [](GrTextureModTest* t, const Realise& realise) {
             // Starting at source level 1 shifts the pairing by one: target level 0 gets GREEN
             // from 1, level 1 BLUE from 2, and level 3 the last colour from 4.
             HGrTexture dest = t->Solid(ImgDims{8, 8}, 0xFF000000);
             realise(dest);
             Blt(dest, ImgDims{0, 0}, Layered(t->Kept()), GrImageRect{0, 0, 8, 8}, 1);
             return dest;
         },
         "", "x0=0 y0=0 x1=8 y1=8",
         [](CIGrTexture2dData* d) {
             return Texel(d, 7, 7) == GREEN && Texel(d, 0, 0, 1) == BLUE && Texel(d, 0, 0, 3) == 0xFFFFFF00;
         }},
        {"a single-level source has the lower levels generated",
         [](GrTextureModTest* t, const Realise& realise) {
             // The source offers no lower levels, so RED on the target's level 3 can only have
             // been made from its new level 0.
             HGrTexture dest = t->Solid(ImgDims{8, 8}, BLUE);
             realise(dest);
             GrTextureBltAll(dest, ImgDims{0, 0}, t->Solid(ImgDims{8, 8}, RED, GR_TEXTURE_NO_MIPS), 0);
             return dest;
         },
         "", "x0=0 y0=0 x1=8 y1=8", [](CIGrTexture2dData* d) { return Texel(d, 0, 0, 3) == RED; }},
        {"removing the last DXT block",
         [](GrTextureModTest* t, const Realise& realise) {
             // 4 x 4 has three levels, yet a DXT1 block covers 4 x 4 texels, so nothing smaller
             // could become the top. The change is refused though the level count is above 1.
             HGrTexture dest = t->Keep(GrTextureCreateEmpty(GR_FORMAT_DXT1, ImgDims{4, 4}, 0, 0));
             realise(dest);
             GrTextureRemoveLevel(dest, 1);
             return dest;
         },
         "ProcessRemoveLevel(): Attempted to remove last level", "none",
         [](CIGrTexture2dData* d) { return d->m_levels == 3 && d->m_dims.x == 4; }},
        {"removing the top level",
         [](GrTextureModTest* t, const Realise& realise) {
             HGrTexture dest = t->Keep(GrTextureCreate(GrSolidImage(GR_FORMAT_ARGB8888, ImgDims{8, 8}, 4, BLUE),
                                                       GR_FORMAT_ARGB8888, ImgDims{8, 8}, 4,
                                                       GR_TEXTURE_TRANSFER_OWNERSHIP | GR_TEXTURE_ENABLE_MODIFICATION));
             // The source's level 1 is 4 x 4, so the target's top gets a RED corner 4 wide and its
             // level 1 one 2 wide. When level 1 becomes the top, (1, 1) is RED and (3, 3) still
             // BLUE.
             Blt(dest, ImgDims{0, 0}, t->Solid(ImgDims{8, 8}, RED), GrImageRect{0, 0, 8, 8}, 1);
             // Comes after the blit, so the blit's own rectangle is not taken for an effect of the
             // removal: the case expects a free and no update.
             realise(dest);
             GrTextureRemoveLevel(dest, 1);
             return dest;
         },
         "", "free",
         [](CIGrTexture2dData* d) {
             return d->m_levels == 3 && d->m_dims.x == 4 && Texel(d, 1, 1) == RED && Texel(d, 3, 3) == BLUE;
         }},
        {"adding a level of another format",
         [addLevel](GrTextureModTest* t, const Realise& realise) {
             // Size 16 is the right next level for 8 x 8, so the format is the only thing wrong
             // here.
             HGrTexture dest = t->Solid(ImgDims{8, 8}, BLUE);
             realise(dest);
             addLevel(dest, GR_FORMAT_XRGB8888, 16);
             return dest;
         },
         "ProcessAddLevel(): Format mismatch", "none", [](CIGrTexture2dData* d) { return d->m_levels == 4; }},
        {"adding a level of another size",
         [addLevel](GrTextureModTest* t, const Realise& realise) {
             // The level on top of 4 x 4 has to be 8 x 8; 16 skips one.
             HGrTexture dest = t->Solid(ImgDims{4, 4}, BLUE);
             realise(dest);
             addLevel(dest, GR_FORMAT_ARGB8888, 16);
             return dest;
         },
         "ProcessAddLevel(): Dimensions mismatch", "none", [](CIGrTexture2dData* d) { return d->m_levels == 3; }},
        {"adding a level on top",
         [addLevel](GrTextureModTest* t, const Realise& realise) {
             // The old top moves down to level 1, where BLUE is looked for. The chain has new
             // dimensions, so the device's texture is freed and not updated.
             HGrTexture dest = t->Solid(ImgDims{8, 8}, BLUE);
             realise(dest);
             addLevel(dest, GR_FORMAT_ARGB8888, 16);
             return dest;
         },
         "", "free",
         [](CIGrTexture2dData* d) {
             return d->m_levels == 5 && d->m_dims.x == 16 && Texel(d, 15, 15) == GREEN && Texel(d, 7, 7, 1) == BLUE;
         }},
        {"a colour change",
         [](GrTextureModTest* t, const Realise& realise) {
             // The exact colour is not pinned down: the texels must differ from GREY and be alike,
             // as they were before.
             HGrTexture dest = t->Solid(ImgDims{8, 8}, GREY);
             realise(dest);
             GrTextureAdjustColor(dest, 0.25f, 1, 0, 1, 1);
             return dest;
         },
         "", "x0=0 y0=0 x1=8 y1=8",
         [](CIGrTexture2dData* d) { return Texel(d, 5, 5) != GREY && Texel(d, 5, 5) == Texel(d, 0, 0); }},
        {"a per-channel scale",
         [](GrTextureModTest* t, const Realise& realise) {
             HGrTexture dest = t->Solid(ImgDims{8, 8}, GREY);
             realise(dest);
             GrModRecord change = {};
             change.m_modType = GR_MOD_SCALE;
             // Doubles one channel: 0x40 becomes 0x80 in red, while green, blue and alpha keep
             // their values, which gives 0xFF804040.
             change.args.scale = {2, 1, 1};
             GrTextureModify(GrTextureDataOf(dest), nullptr, change, 1);
             return dest;
         },
         "", "x0=0 y0=0 x1=8 y1=8", [](CIGrTexture2dData* d) { return Texel(d, 2, 2) == 0xFF804040; }},
        {"an unpack of the lower alpha half",
         [](GrTextureModTest* t, const Realise& realise) {
             // Alpha 0x40 lies in the lower half of the range and is spread over the whole of it:
             // it comes out doubled, as 0x80. The colour channels stay.
             HGrTexture dest = t->Solid(ImgDims{8, 8}, 0x40FFFFFF);
             realise(dest);
             GrTextureUnpack(dest, 7); // any variant but 0 is the lower half
             return dest;
         },
         "", "x0=0 y0=0 x1=8 y1=8", [](CIGrTexture2dData* d) { return Texel(d, 2, 2) == 0x80FFFFFF; }},
        {"a flip",
         [](GrTextureModTest* t, const Realise& realise) {
             HGrTexture dest = t->Solid(ImgDims{8, 8}, BLUE);
             realise(dest);
             // A flip of one colour would not show, so one corner is made RED first. Realising
             // again afterwards settles the blit before the flip is applied.
             Blt(dest, ImgDims{0, 0}, t->Solid(ImgDims{4, 4}, RED), GrImageRect{0, 0, 4, 4});
             realise(dest);
             GrModRecord change = {};
             change.m_modType = GR_MOD_FLIP;
             // This value mirrors left to right: the RED corner moves from (0, 0) to (7, 0) and
             // stays in the top row.
             change.args.flip = 1;
             GrTextureModify(GrTextureDataOf(dest), nullptr, change, 1);
             return dest;
         },
         "", "x0=0 y0=0 x1=8 y1=8",
         [](CIGrTexture2dData* d) { return Texel(d, 0, 0) == BLUE && Texel(d, 7, 0) == RED; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Log and queued commands are emptied before each case, so the exact comparisons below see
        // only what this one caused.
        s_log.clear();
        GrDeviceFlush(device);
        Sent();
        HGrTexture changed = c.run(this, realise);
        CIGrTexture2dData* data = GrTextureDataOf(changed);
        ASSERT_TRUE(data);
        EXPECT_TRUE(data->IsReady());
        EXPECT_TRUE(c.texels(data));
        // An empty text asks for silence: a case that names no message fails on whatever line is
        // logged.
        if (*c.log)
            EXPECT_TRUE(Logged(c.log)) << c.log;
        else
            EXPECT_TRUE(s_log.empty()) << s_log.size() << " lines logged";
        // Changed rectangles are gathered and sent together, so the queue would not show them
        // before this call.
        GrTextureFlushUpdates();
        const std::string id = std::to_string(data->m_id), command = c.command;
        std::string freed, updated;
        if (command == "free")
            freed = "free kind=10 id=" + id + "\n";
        else if (command != "none")
            updated = "texture-update texture=" + id + " " + command + "\n";
        // Both queues are compared whole in every case: one that expects "free" also proves that
        // no update was sent, and "none" that the device was told nothing.
        EXPECT_EQ(Queue(device, 0), freed);
        EXPECT_EQ(Queue(device, 1), updated);
    }
}

} // namespace

} // namespace GrTextureModTestLocal
