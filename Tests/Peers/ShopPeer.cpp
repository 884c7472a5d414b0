// ShopPeer: see ShopPeer.h.
#include "Tests/Peers/ShopPeer.h"

#include <cstring>

namespace ShopPeer {
namespace {

using AuthPeer::Encode;
using AuthPeer::Msg;
using AuthPeer::U32;

// The float's bit pattern, not its rounded value: 1.0f gives 0x3F800000.
uint32_t Bits(float f) {
    uint32_t w;
    memcpy(&w, &f, 4);
    return w;
}

// One row of four prices as a single 16-byte field, copied in the machine's own byte order.
PeerField Floats(const float (&v)[4]) {
    PeerBytes bytes(16);
    memcpy(bytes.data(), v, 16);
    return AuthPeer::Blob(bytes);
}

// Least significant byte first on every machine: 0x5407 is appended as 07 54 00 00.
void Put(std::vector<uint8_t>& out, uint32_t w) {
    for (unsigned k = 0; k < 4; ++k)
        out.push_back((uint8_t)(w >> (8 * k)));
}

// Each UTF-16 unit outside ASCII becomes one '?', so a surrogate pair gives two.
std::string Utf8(const std::u16string& text) {
    std::string out;
    for (char16_t c : text)
        out += c < 0x80 ? (char)c : '?';
    return out;
}

} // namespace

// With results {5, 0} the calls return 5, 0, 0 and so on: the index stops at the last entry while
// the count goes on. A request without results returns 0 and is not counted.
uint32_t Script::Result(uint32_t request) {
    std::lock_guard<std::mutex> guard(lock);
    const auto found = results.find(request);
    if (found == results.end() || found->second.empty())
        return 0;
    unsigned& next = taken[request];
    const uint32_t result = found->second[next < found->second.size() ? next : found->second.size() - 1];
    ++next;
    return result;
}

// The returned function shares ownership of the script, so it stays alive as long as the hook
// does. Each reply repeats the transaction id from the request's first field. Most requests end
// with reply 3, which carries the result; an id not listed here gets no reply.
std::function<std::vector<PeerBytes>(const PeerMsg&)> Answer(std::shared_ptr<Script> script) {
    return [script](const PeerMsg& msg) {
        std::vector<PeerBytes> out;
        const uint32_t trans = msg.fields.empty() ? 0 : msg.fields[0].w[0];
        const auto end = [&](uint32_t result) { out.push_back(Encode(Msg(3, {U32(trans), U32(result)}))); };
        switch (msg.id) {
            case REQ_OPEN:
            case REQ_PRICE_CART:
            case REQ_PHONE_INFO:
            case REQ_CLOSE:
                end(script->Result(msg.id));
                break;
            case REQ_CREATE:
            case REQ_LINK:
                // Sent even when the result that follows is an error.
                out.push_back(Encode(Msg(28, {U32(trans), U32(script->accountValue)})));
                end(script->Result(msg.id));
                break;
            case REQ_ITEMS:
            case REQ_ITEMS_UNLINKED: {
                const uint32_t result = script->Result(msg.id);
                // A failed list is reply 3 alone; a successful one ends with reply 29 and has no
                // reply 3.
                if (result) {
                    end(result);
                    break;
                }
                for (const Product& p : script->catalogue)
                    out.push_back(Encode(Msg(35, {U32(trans), U32(p.product), Floats(p.prices[0]),
                                                  Floats(p.prices[1]), Floats(p.prices[2]), AuthPeer::Text(p.text)})));
                out.push_back(Encode(Msg(29, {U32(trans), U32(script->discount), U32(script->currency)})));
                break;
            }
            case REQ_PURCHASE:
            case REQ_PHONE_PAY: {
                const uint32_t result = script->Result(msg.id);
                // The amounts go out only on success, and before the reply 3 that closes the
                // transaction.
                if (!result) {
                    const Purchase& p = script->purchase;
                    std::vector<PeerField> fields = {U32(trans), U32(p.word1), U32(p.orderNumber), U32(p.currency)};
                    for (float f : p.amounts)
                        fields.push_back(U32(Bits(f)));
                    out.push_back(Encode(Msg(30, fields)));
                }
                end(result);
                break;
            }
            default:
                break;
        }
        return out;
    };
}

// Starts from the authentication peer's config and replaces only its fixed steps and its answer
// hook.
MsgPeerConfig Config(uint8_t octet, std::shared_ptr<Script> script) {
    MsgPeerConfig config = AuthPeer::Config(octet);
    config.script = {MsgPeerStep::Expect(2), AuthPeer::Send(AuthPeer::Hello(0x5407, 1))};
    config.answer = Answer(std::move(script));
    return config;
}

std::vector<Product> Catalogue(uint32_t first, unsigned count, float price) {
    std::vector<Product> out;
    for (unsigned i = 0; i < count; ++i) {
        Product p;
        p.product = first + i;
        // Steps of 1 per product, 0.25 per currency and 0.5 per price group: with price 10, i 1, g
        // 1 and c 2 this is 12.
        for (unsigned g = 0; g < 3; ++g)
            for (unsigned c = 0; c < 4; ++c)
                p.prices[g][c] = price + (float)i + (float)c / 4 + (float)g / 2;
        out.push_back(p);
    }
    return out;
}

// Transcript and Ids both filter by this list, so a new request id must be added here or it
// vanishes from them.
bool IsStoreRequest(uint32_t id) {
    for (uint32_t r : {REQ_OPEN, REQ_CREATE, REQ_LINK, REQ_ITEMS, REQ_PRICE_CART, REQ_CLOSE, REQ_ITEMS_UNLINKED,
                       REQ_PHONE_PAY, REQ_PHONE_INFO, REQ_PURCHASE})
        if (id == r)
            return true;
    return false;
}

std::string Transcript(const std::vector<PeerMsg>& received) {
    std::string out;
    for (const PeerMsg& m : received) {
        if (!IsStoreRequest(m.id))
            continue;
        out += std::to_string(m.id) + " {";
        // Starts at 1 to leave out the first field, so a message with one field prints as empty
        // braces.
        for (size_t i = 1; i < m.fields.size(); ++i) {
            const PeerField& f = m.fields[i];
            out += i > 1 ? ", " : "";
            // The kind is judged by which member is filled, so an empty string or blob prints as
            // its first word, 0 by default.
            if (!f.text.empty())
                out += "\"" + Utf8(f.text) + "\"";
            else if (!f.bytes.empty())
                out += std::to_string(f.bytes.size()) + " bytes";
            else
                out += std::to_string(f.w[0]);
        }
        out += "}\n";
    }
    return out;
}

std::vector<uint32_t> Ids(const std::vector<PeerMsg>& received) {
    std::vector<uint32_t> out;
    for (const PeerMsg& m : received)
        if (IsStoreRequest(m.id))
            out.push_back(m.id);
    return out;
}

std::vector<uint8_t> RequestReply(uint32_t result, bool withValue, uint32_t value) {
    std::vector<uint8_t> out;
    Put(out, result);
    if (withValue)
        Put(out, value);
    return out;
}

// A fixed-size record: 16 bytes of header, 512 of product ids, 12 price columns of 512 and 4,096
// for the texts, 10,768 in all. Unused slots are zero and products past the 128th are dropped.
// itemCount is written as given, so it may differ from the number of products.
std::vector<uint8_t> ItemListReply(uint32_t result, uint32_t currency, uint32_t discount, uint32_t itemCount,
                                   const std::vector<Product>& products) {
    constexpr unsigned kSlots = 128;
    std::vector<uint8_t> out;
    Put(out, result);
    Put(out, currency);
    Put(out, discount);
    Put(out, itemCount);
    for (unsigned i = 0; i < kSlots; ++i)
        Put(out, i < products.size() ? products[i].product : 0);
    // Stored by column: all 128 slots of one group and currency come before the next currency.
    for (unsigned g = 0; g < 3; ++g)
        for (unsigned c = 0; c < 4; ++c)
            for (unsigned i = 0; i < kSlots; ++i)
                Put(out, i < products.size() ? Bits(products[i].prices[g][c]) : 0);
    // Product texts are not copied; their area is only zero fill.
    out.resize(10768, 0); // the texts: 32 bytes a slot
    return out;
}

// Here the currency precedes the order number, the reverse of reply 30 in Answer. The record is 36
// bytes: four words and five floats.
std::vector<uint8_t> PurchaseReply(uint32_t result, const Purchase& p) {
    std::vector<uint8_t> out;
    Put(out, result);
    Put(out, p.word1);
    Put(out, p.currency);
    Put(out, p.orderNumber);
    for (float f : p.amounts)
        Put(out, Bits(f));
    return out;
}

} // namespace ShopPeer
