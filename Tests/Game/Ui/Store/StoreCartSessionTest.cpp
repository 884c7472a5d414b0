// The cart over a real session: a login against the authentication peer leaves the
// account's chapter and feature masks and unlock table in the network client, the
// peer's catalogue arrives as the item list, and a scripted run of the store's cart
// operations gives a golden transcript of broadcasts, reasons and prices.
#include "Tests/Game/Net/Cli/GcTestSupport.h"

#include "Engine/Frame/Frame.h"
#include "Engine/Text/Text.h"
#include "Game/Net/Cli/GcLocal.h"
#include "Game/Net/Cli/GcTrans.h"
#include "Game/Ui/Store/StoreLocal.h"
#include "Tests/Fixtures/GrTestDevice.h"
#include "Tests/Fixtures/UiMsgRecorder.h"
#include "Tests/Peers/AuthPeer.h"
#include "Tests/Support/GoldenFile.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace StoreCartSessionTestLocal {

using AuthPeer::Blob;
using AuthPeer::Msg;
using AuthPeer::Text;
using AuthPeer::U32;

// The feature mask has 64 bits and is kept here as two halves; Answer joins them into 0x100000080.
constexpr uint32_t kChapters = 0x2, kFeatureLow = 0x80, kFeatureHigh = 0x1;
// Pairs of 16-bit numbers, sent as four bytes a pair with the low byte first: {29, 1} becomes 1d
// 00 01 00.
constexpr uint16_t kUnlocks[][2] = {{1, 3}, {29, 1}, {98, 1}};

PeerField Raw(const PeerBytes& bytes) {
    PeerField field;
    field.bytes = bytes;
    return field;
}

// Lowest byte first, whatever the host's own order: 0x100000080 becomes 80 00 00 00 01 00 00 00.
PeerBytes Le64Bytes(uint64_t v) {
    PeerBytes b;
    for (unsigned k = 0; k < 8; ++k)
        b.push_back((uint8_t)(v >> (8 * k)));
    return b;
}

// Packs the four values as 16 bytes in the host's own float layout, the form the price blobs of
// the catalogue are sent in.
PeerBytes Floats(float a, float b, float c, float d) {
    PeerBytes bytes(16);
    const float v[4] = {a, b, c, d};
    memcpy(bytes.data(), v, 16);
    return bytes;
}

// The server's side: the login's account data with the scripted masks and unlocks, and
// a catalogue of a few products in currency 2.
std::vector<PeerBytes> Answer(const PeerMsg& msg) {
    std::vector<PeerBytes> out;
    // The first field of a request is its transaction number. The replies repeat it so that the
    // client can match them to the request; a message without fields counts as 0.
    const uint32_t trans = msg.fields.empty() ? 0 : msg.fields[0].w[0];
    switch (msg.id) {
        case 56: { // login
            PeerBytes unlocks;
            for (const auto& u : kUnlocks)
                unlocks.insert(unlocks.end(), {(uint8_t)u[0], (uint8_t)(u[0] >> 8), (uint8_t)u[1], (uint8_t)(u[1] >> 8)});
            // The unlock table travels with its length in bytes before it: three pairs make 12.
            out.push_back(AuthPeer::Encode(Msg(
                17, {U32(trans), U32(2), U32(0), Raw(Le64Bytes(kChapters)),
                     Raw(Le64Bytes(kFeatureLow | (uint64_t)kFeatureHigh << 32)), Raw(PeerBytes(16, 7)),
                     Raw(PeerBytes(16, 0)), U32(0), U32((uint32_t)unlocks.size()), Raw(unlocks), U32(0), U32(0)})));
            out.push_back(AuthPeer::Encode(Msg(20, {U32(trans), U32(0)})));
            out.push_back(AuthPeer::Encode(AuthPeer::PrefData(trans)));
            out.push_back(AuthPeer::Encode(Msg(27, {U32(trans), U32(0), U32(0), U32(0)})));
            break;
        }
        case 39: { // the catalogue: one entry a product, then the currency and discount
            const struct {
                uint32_t product;
                float price;
            } products[] = {{1, 9.99f}, {2, 24.99f}, {3, 4.49f}, {23, 6.74f}, {19, 2.99f}, {24, 4.95f}};
            // The table's price goes into the third of four slots and the others are offset from
            // it, so that a price read from the wrong slot shows up. Product 2 is sent as 25.99,
            // 26.99, 24.99, 27.99, and its second blob holds half of 24.99 four times.
            for (const auto& p : products)
                out.push_back(AuthPeer::Encode(Msg(35, {U32(trans), U32(p.product),
                                                        Blob(Floats(p.price + 1, p.price + 2, p.price, p.price + 3)),
                                                        Blob(Floats(p.price / 2, p.price / 2, p.price / 2, p.price / 2)),
                                                        Blob(Floats(1, 2, 3, 4)), Text(u"Item")})));
            // Sent after the products under the same transaction number, so it closes the
            // catalogue.
            out.push_back(AuthPeer::Encode(Msg(29, {U32(trans), U32(1), U32(2)})));
            break;
        }
        default:
            break;
    }
    return out;
}

// Turns the recorded broadcasts into lines, in the order they came. Quantity and variant messages
// show two words, the end of the variants none, and the rest one word printed as signed, so
// 0xffffffff reads as -1.
std::string Transcript(const std::vector<UiMsgRecord>& messages) {
    std::string text;
    for (const UiMsgRecord& m : messages) {
        if (m.id == STORE_MSG_CART_QUANTITY || m.id == STORE_MSG_CART_VARIANT)
            text += GoldenLine("0x%08x {%u, %u}", m.id, m.words[0], m.words[1]);
        else if (m.id == STORE_MSG_CART_VARIANTS_DONE)
            text += GoldenLine("0x%08x", m.id);
        else
            text += GoldenLine("0x%08x %d", m.id, (int32_t)m.words[0]);
    }
    return text;
}

class StoreCartSessionTest : public GcTest {
protected:
    void SetUp() override {
        GcTest::SetUp();
        GcConnSetProtocolHandler(GC_KIND_AUTH, nullptr); // the protocol's own handler
        // Account data and collected posts live outside the fixture, so what an earlier test left
        // there is dropped before this one logs in.
        GcAccountResetForTests();
        s_posted.clear();
    }
    void TearDown() override {
        // The context ends as the game's interactive one does, so the event layer lets go
        // of the device the frame system handed it; the test device goes after the context.
        if (m_context)
            m_context->flags |= EVENT_FLAG_INTERACTIVE;
        GcTest::TearDown();
        GrTestReset();
        GcAccountResetForTests();
        GcAuthResetForTests();
    }
    // Held by the fixture and not by the test body, so the peer is still there while TearDown ends
    // the client's context.
    std::unique_ptr<CMsgPeer> m_peer;
    HGrDevice m_device = nullptr;
};

TEST_F(StoreCartSessionTest, ALoggedInVisitWithTheServersCatalogueGivesTheGoldenTranscript) {
    m_peer = std::make_unique<CMsgPeer>();
    MsgPeerConfig config = AuthPeer::Config(91);
    config.script = {MsgPeerStep::Expect(2), AuthPeer::Send(AuthPeer::Hello(0x5EED, 1))};
    config.answer = Answer;
    ASSERT_TRUE(m_peer->Start(config)) << m_peer->Error();
    // Points the authentication server's name at a loopback address whose last part is the 91
    // given to the peer's configuration. It has to be in place before Start, which begins the
    // connection.
    const std::string hosts = "127.0.0.91 " + AuthName(true) + "\n";
    ExeAddrSetHosts(hosts.data(), hosts.size(), true);
    Start(m_peer->Port());
    // The collector is registered before the login is sent, so the posts that the test waits for
    // below cannot be missed.
    OnGame([] { EventRegisterHandler(EVENT_POST, Collect, 2); });
    ASSERT_TRUE(PumpUntil([] { return GcAuthStatus(nullptr) == 0; })) << m_peer->Error();

    const std::vector<uint8_t> userId(16, 1), token(16, 2);
    OnGame([&] {
        GcLoginRequest(userId.data(), token.data(), u"Aldra", false);
        GcFlushTick(0);
    });
    ASSERT_TRUE(PumpUntil([] { return !PostsOf(14).empty(); })) << m_peer->Error();
    // The first word of post 14 is the result of the login, and 0 means success.
    ASSERT_EQ(0u, Le32(PostsOf(14)[0].bytes, 0)) << "the login succeeded";
    OnGame([] {
        GcStoreGetCatalogue();
        GcFlushTick(0);
    });
    ASSERT_TRUE(PumpUntil([] { return !PostsOf(56).empty(); })) << m_peer->Error();
    const std::vector<uint8_t> catalogue = PostsOf(56)[0].bytes;
    // The bytes are read as a StoreItemList further down, so their size has to match exactly.
    ASSERT_EQ(sizeof(StoreItemList), catalogue.size());
    ASSERT_EQ(kChapters, (uint32_t)GcGetAccountChapterBits(0));

    // The store's side runs in the game context with a frame system of its own.
    m_device = GrTestCreateDevice(GR_MODE_WINDOWED, nullptr, 0);
    ASSERT_TRUE(m_device);
    // The frame system is started on the game context's properties, so these are set first. The
    // end of the test undoes the steps the other way round, with the frame system shut down before
    // the properties are taken away.
    PropContextSet(m_context->property);
    FrameInit(m_device);
    TextSetLanguage(2);
    std::string transcript;
    {
        std::vector<uint8_t> bytes(catalogue);
        // The inner block ends the life of the cart and the recorder before FrameShutdown below.
        CShopCart cart;
        UiMsgRecorder recorder({{STORE_MSG_CART_ADDED, 0},
                                {STORE_MSG_CART_REMOVED, 0},
                                {STORE_MSG_CART_QUANTITY, 2},
                                {STORE_MSG_CART_VARIANT, 2},
                                {STORE_MSG_CART_VARIANTS_DONE, 0},
                                {STORE_MSG_PHONE_ITEM, 0}});
        CartSetPrices(&cart, (const StoreItemList*)bytes.data());
        CartSetOfferFlags(&cart, 0x14);
        // Moves the broadcasts recorded so far into the transcript and empties the recorder, so
        // that they stand under the step that caused them and are not written twice.
        const auto flush = [&] {
            transcript += Transcript(recorder.Messages());
            recorder.Messages().clear();
        };
        // The reason, the available quantity and the price are written before the item is added,
        // so they describe the cart as the offer finds it. A refused item still gets its line, but
        // is not added.
        const auto offer = [&](uint32_t item) {
            const uint32_t reason = CartCanAdd(&cart, item);
            float price[4];
            CartGetPrice(&cart, item, price);
            transcript += GoldenLine("offer %u: reason %u, available %u, price %.2f %.2f %.2f %.2f, list %.2f", item,
                                     reason, CartAvailableQuantity(&cart, item, true), (double)price[0],
                                     (double)price[1], (double)price[2], (double)price[3],
                                     (double)CartListPrice(&cart, price[2]));
            if (reason == CART_ADD_OK)
                CartAddItem(&cart, item);
            flush();
        };
        // The order matters, as what is in the cart from earlier offers can change the answer to
        // later ones. Item 19 comes twice in a row to show the answer before and after its own
        // first offer.
        for (uint32_t item : {2, 9, 19, 19, 16, 37, 50, 53, 68, 63, 17})
            offer(item);
        for (const auto& [item, quantity] : {std::pair<uint32_t, uint32_t>{19, 99}, {16, 2}}) {
            transcript += GoldenLine("set %u to %u", item, quantity);
            // An index of -1 means that the item is not in the cart. The transcript then has the
            // heading with no broadcasts under it, and the quantity is not touched.
            if (CartFindItem(&cart, item) != (uint32_t)-1)
                CartSetQuantity(&cart, item, quantity);
            flush();
        }
        transcript += GoldenLine("remove 63");
        if (CartFindItem(&cart, 63) != (uint32_t)-1)
            CartRemoveItem(&cart, 63);
        flush();
        transcript += GoldenLine("language 3");
        TextSetLanguage(3);
        // The language is switched while the cart still holds its items, and the broadcasts of
        // this refresh go under the heading just written.
        CartRefreshVariants(&cart);
        flush();
        transcript += GoldenLine("clear");
        CartClear(&cart);
        flush();
    }
    TextSetLanguage(0);
    FrameShutdown();
    PropContextSet(nullptr);
    // Compared last, after the shutdown, so a transcript that differs does not keep the frame
    // system from being closed.
    ExpectSourceFile("Tests/Game/Ui/Store/Golden/CartSession.txt", transcript);
}

} // namespace StoreCartSessionTestLocal
