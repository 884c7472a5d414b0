// GamePeerSearch: the game peer's party-search messages and script (see GamePeer.h).
#include "Tests/Peers/GamePeer.h"

namespace GamePeer {

// Builds party-search messages and strings them into a script that sends every advertisement
// first, then alternates further sends with waits for the client.
PeerMsg SearchAdvertise(const SearchAd& ad) {
    return Msg(476, {U32(ad.id), U32(ad.c), U32(ad.d), U32(ad.e), U32(ad.f), U32(ad.a), U32(ad.b), Text(ad.text),
                     Text(ad.name), U32(ad.g), U32(ad.h), U32(ad.i), U32(ad.j)});
}

std::vector<MsgPeerStep> PartySearchScript(const std::vector<SearchAd>& ads, uint32_t own, uint32_t target,
                                           uint32_t asker, size_t received) {
    std::vector<MsgPeerStep> script;
    for (const SearchAd& ad : ads)
        script.push_back(Send(SearchAdvertise(ad)));
    script.push_back(Send(Msg(477, {U32(own)})));
    // The waits count on from what had arrived before the script: with received at 5, this one
    // takes 6 and the next 7.
    script.push_back(MsgPeerStep::Expect(received + 1)); // 171
    script.push_back(Send(Msg(474, {U32(own), U32(target)})));
    script.push_back(Send(Msg(474, {U32(asker), U32(own)})));
    script.push_back(MsgPeerStep::Expect(received + 2)); // 172
    script.push_back(Send(Msg(475, {U32(own), U32(target)})));
    script.push_back(Send(Msg(478, {U32(asker)})));
    return script;
}

} // namespace GamePeer
