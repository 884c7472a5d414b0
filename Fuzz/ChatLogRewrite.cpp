// Fuzz target: the chat log's rewrite of decoded lines (the paragraph pass, the template
// scan with the account module's code check, the filter) on texts from the input, on the
// channel the input picks. Unfiltered, the output must parse as the sender's part as it
// came, then tags, quoted runs whose counts stay within the text, and the bare brackets
// of template links; the quoted runs in order, each link put back as "[name;code]",
// must give the player's text less its paragraph tags on channel 11. Filtered, the
// rewrite must only stay within its buffers and terminate its text.
//
// Input: byte 0 the channel (0 to 15), byte 1 flags (bit 0 filter, bit 1 put the text
// after a sender's part and "<quote>"), then the text as UTF-16 units.
#include "Base/Rtl/Startup.h"
#include "Base/Rtl/Str.h"
#include "Fuzz/FuzzCheck.h"
#include "Game/Ui/Game/GmChatLog.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

const std::u16string s_sender = u"<a=1>S</a>: ";
const std::u16string s_marker = u"<quote>";

// Reads the rewrite's output after the sender's part back into the player's text.
bool ReadBack(const std::u16string& out, size_t pos, const TArray<GmChatLogLink>& links, std::u16string* player) {
    unsigned link = 0;
    while (pos < out.size()) {
        const char16_t ch = out[pos];
        if (ch == u'[') {
            player->push_back(u'[');
            ++pos;
            continue;
        }
        if (ch == u']') {
            if (link >= links.Count())
                return false;
            *player += u";" + std::u16string(links[link++].code) + u"]";
            ++pos;
            continue;
        }
        if (ch != u'<')
            return false; // no bare text but the link brackets
        const size_t close = out.find(u'>', pos);
        if (close == std::u16string::npos)
            return false;
        const std::u16string tag = out.substr(pos, close + 1 - pos);
        pos = close + 1;
        if (tag.rfind(u"<quote=", 0) == 0) {
            unsigned count = 0;
            for (size_t i = 7; i + 1 < tag.size(); ++i) {
                if (tag[i] < u'0' || tag[i] > u'9' || count > 100000)
                    return false;
                count = count * 10 + (tag[i] - u'0');
            }
            if (!count || count > out.size() - pos)
                return false;
            player->append(out, pos, count);
            pos += count;
        } else if (tag.rfind(u"<a=", 0) != 0 && tag != u"</a>") {
            return false;
        }
    }
    return link == links.Count();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    static bool s_started = false;
    if (s_started)
        return 0;
    s_started = true;
    StartupRun(g_startupBase, g_startupBaseCount);
    atexit(StartupShutdown);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    LLVMFuzzerInitialize(nullptr, nullptr);
    if (size < 2 || size > 8192)
        return 0;
    const uint32_t commType = data[0] & 15;
    const bool filter = data[1] & 1;
    const bool quoted = data[1] & 2;
    std::u16string text;
    for (size_t i = 2; i + 1 < size; i += 2) {
        const char16_t unit = (char16_t)(data[i] | data[i + 1] << 8);
        if (!unit)
            break;
        text.push_back(unit);
    }
    const std::u16string decoded = quoted ? s_sender + s_marker + text : text;
    GmChatLogRewriteArgs args = {commType, decoded.c_str(), {u"", u""}, 0, filter ? 1 : 0};
    TArray<char16_t> out;
    TArray<GmChatLogLink> links;
    const bool shown = GmChatLogRewrite(&args, &out, &links);
    FuzzCheck(out.Count() >= 1 && out[out.Count() - 1] == 0);
    const std::u16string result(out.Data(), out.Count() - 1);
    FuzzCheck(shown == !result.empty());
    for (const GmChatLogLink& link : links)
        FuzzCheck(link.templateType < GM_CHAT_LOG_TEMPLATE_TYPES && link.anchor >= GM_CHAT_LOG_FIRST_LINK_ANCHOR);
    if (filter)
        return 0;
    const size_t marker = decoded.find(s_marker);
    if (marker == std::u16string::npos) {
        FuzzCheck(result == decoded);
        return 0;
    }
    FuzzCheck(result.compare(0, marker, decoded, 0, marker) == 0);
    std::u16string expected = decoded.substr(marker + s_marker.size());
    if (commType == 11)
        for (size_t p = expected.find(u"<p>"); p != std::u16string::npos; p = expected.find(u"<p>", p))
            expected.erase(p, 3);
    std::u16string readBack;
    FuzzCheck(ReadBack(result, marker, links, &readBack));
    FuzzCheck(readBack == expected);
    return 0;
}
