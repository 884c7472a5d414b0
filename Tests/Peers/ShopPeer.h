// ShopPeer: the store's server for loopback tests ("the shop peer"): a script builder
// for the authentication peer (AuthPeer.h) that answers the store's requests by what
// arrives. It keeps no state of its own between requests beyond the script: a catalogue
// (one reply 35 per product, then the final reply 29 with the discount kind and the
// currency), the result of each request by the request's message id (taken in order, the
// last one kept for every later request; 0 when none is given), and the amounts of a
// purchase reply. Nothing is paid and nothing leaves this machine. The transcript is the
// peer's received messages with their fields, the transaction ids left out.
#pragma once

#include "Tests/Peers/AuthPeer.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace ShopPeer {

// The client's request messages of the store.
enum : uint32_t {
    REQ_OPEN = 29,
    REQ_CREATE = 31,
    REQ_LINK = 36,
    REQ_ITEMS = 39,
    REQ_PRICE_CART = 43,
    REQ_CLOSE = 45,
    REQ_ITEMS_UNLINKED = 48,
    REQ_PHONE_PAY = 51,
    REQ_PHONE_INFO = 52,
    REQ_PURCHASE = 54,
};

struct Product {
    uint32_t product = 0;
    float prices[3][4] = {}; // the shown price and the phone page's two, by currency
    std::u16string text = u"Item";
};

// A purchase reply's amounts (reply 30): the order number, the currency and five sums.
struct Purchase {
    uint32_t word1 = 0;
    uint32_t orderNumber = 0;
    uint32_t currency = 0;
    float amounts[5] = {}; // the client turns the third one's sign
};

struct Script {
    std::vector<Product> catalogue;
    uint32_t currency = 0;
    uint32_t discount = 0;
    // Results by request message id, taken in order; the last is kept.
    std::map<uint32_t, std::vector<uint32_t>> results;
    Purchase purchase;
    uint32_t accountValue = 77; // the second word of the creation's and link's reply

    // Shared with the peer's thread.
    std::mutex lock;
    std::map<uint32_t, unsigned> taken;
    uint32_t Result(uint32_t request);
};

// The answer hook (MsgPeerConfig::answer) serving the script.
std::function<std::vector<PeerBytes>(const PeerMsg&)> Answer(std::shared_ptr<Script> script);
// A peer config on 127.0.0.octet: the hello first, then the script's answers.
MsgPeerConfig Config(uint8_t octet, std::shared_ptr<Script> script);

// A catalogue of `count` products with ids first, first + 1, ... and prices p, p + 1, ...
std::vector<Product> Catalogue(uint32_t first, unsigned count, float price);

bool IsStoreRequest(uint32_t id);
// The received messages as lines ("29 {token 7}", "36 {"name", "pw"}", ...); the
// transaction ids (every message's first field but the close's) are left out.
std::string Transcript(const std::vector<PeerMsg>& received);
// The ids alone, in order.
std::vector<uint32_t> Ids(const std::vector<PeerMsg>& received);

// The server's records as the network client posts them to the user interface (the
// corpus of the store's replies and the tests that hand replies in directly).
std::vector<uint8_t> RequestReply(uint32_t result, bool withValue, uint32_t value = 0);
std::vector<uint8_t> ItemListReply(uint32_t result, uint32_t currency, uint32_t discount, uint32_t itemCount,
                                   const std::vector<Product>& products);
std::vector<uint8_t> PurchaseReply(uint32_t result, const Purchase& purchase);

} // namespace ShopPeer
