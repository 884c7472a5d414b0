// VnTestPages: stand-in pages for the vendor window's service rows whose pages are not
// built yet. Each follows the window's transaction protocol as a real page does: it reads
// its record when created (a record of another service builds nothing), subscribes to the
// transaction messages, keeps its pending bit, result text child (code 9) and success
// sound, and writes down what reaches it: "<service> 70" for the window's tab switch and
// "<service> req" for a request the test asks of it (message 90). Message 91 asks the
// page to close the window (its notification 6).
#pragma once

#include "Game/Ui/Game/Vendor/Vendor.h"

#include <map>
#include <string>
#include <vector>

struct VnTestPage {
    uint32_t service = 0;
    uint32_t agent = 0;
    VnTransact transact = {};
};

struct VnTestPages {
    static inline std::map<uint32_t, VnTestPage> s_pages; // by frame id
    static inline std::vector<std::string> s_log;
    static constexpr int32_t RESULT_CHILD = 9;
    static constexpr uint32_t MSG_REQUEST = 90, MSG_CLOSE = 91;

    static uint32_t Sound(uint32_t service) {
        switch (service) {
            case CHAR_TRANSACTION_COLLECT:
            case CHAR_TRANSACTION_CRAFT:
                return VN_SOUND_COLLECT;
            case CHAR_TRANSACTION_SELL:
                return VN_SOUND_SELL;
            case CHAR_TRANSACTION_CUSTOMIZE:
                return VN_SOUND_CUSTOMIZE;
            case CHAR_TRANSACTION_BUY:
            case CHAR_TRANSACTION_LEARN_SKILL:
            case CHAR_TRANSACTION_TRADE_BUY:
            case CHAR_TRANSACTION_TRADE_SELL:
            case CHAR_TRANSACTION_UNLOCK_ITEM:
            case CHAR_TRANSACTION_UNLOCK_SKILL:
                return VN_SOUND_BUY;
            default:
                return 0;
        }
    }

    template <uint32_t SERVICE>
    static int32_t Proc(const FrameMsgHdr* hdr, void* msg, void* result) {
        if (!hdr->frameId)
            return 0;
        const uint32_t page = hdr->frameId;
        switch (hdr->msgId) {
            case FRAME_MSG_CREATE: {
                const void* record = msg ? *(const void* const*)msg : nullptr;
                if (!VnServiceCheck(record, SERVICE, u"VnTestPage"))
                    break;
                VnTestPage& p = s_pages[page];
                p.service = SERVICE;
                p.agent = ((const CharCliDialogHead*)record)->agent;
                p.transact = {SERVICE, RESULT_CHILD, Sound(SERVICE), SERVICE == CHAR_TRANSACTION_COLLECT ? 2u : 1u, 0};
                VnTransactSubscribe(page);
                break;
            }
            case FRAME_MSG_DESTROY:
                s_pages.erase(page);
                break;
            case VN_MSG_ADD_SERVICE:
                s_log.push_back(std::to_string(SERVICE) + " 70");
                return 0;
            case MSG_REQUEST:
                if (s_pages.count(page)) {
                    VnTransactBegin(&s_pages[page].transact);
                    s_log.push_back(std::to_string(SERVICE) + " req");
                }
                return 0;
            case MSG_CLOSE:
                FrameNotifyParent(page, 6, nullptr, nullptr);
                return 0;
            default:
                if (s_pages.count(page) && VnTransactOnMessage(&s_pages[page].transact, page, hdr->msgId, msg))
                    return 0;
                break;
        }
        return FrameDefProc(hdr, msg, result);
    }

    // Lends every row whose page is not built yet its stand-in.
    static void Install() {
        s_pages.clear();
        s_log.clear();
        Set<0>();
        Set<1>();
        Set<2>();
        Set<3>();
        Set<4>();
        Set<5>();
        Set<6>();
        Set<8>();
        Set<9>();
        Set<10>();
        Set<11>();
        Set<12>();
        Set<13>();
        Set<14>();
        Set<15>();
        Set<16>();
    }
    static void Uninstall() {
        for (uint32_t service = 0; service < CHAR_TRANSACTIONS; ++service)
            VnSetPageProc(service, nullptr);
        s_pages.clear();
    }
    template <uint32_t SERVICE>
    static void Set() {
        if (!VnGetPageRow(SERVICE)->frameProc)
            VnSetPageProc(SERVICE, Proc<SERVICE>);
    }
};
