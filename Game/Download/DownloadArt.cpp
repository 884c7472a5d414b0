// DownloadArt: the download dialogs' artwork, drawn and compressed at build time by
// DownloadArtGen, and the choice of the header image by the user's language.
#include "Game/Download/DownloadLocal.h"

#include "Base/Os/Posix/OsSysInfo.h"

#include "DownloadArt.inc"

namespace {

constexpr int CODE_PAGE_GROUP_CHINESE_TRAD = 3;

template <unsigned N>
constexpr unsigned CountOf(const uint32_t (&)[N]) {
    return N;
}

} // namespace

const uint32_t* DownloadGetPattern(unsigned pattern, unsigned* count) {
    static const uint32_t* const kPatterns[DOWNLOAD_PATTERNS] = {g_downloadPattern0, g_downloadPattern1,
                                                                 g_downloadPattern2};
    static const unsigned kCounts[DOWNLOAD_PATTERNS] = {CountOf(g_downloadPattern0), CountOf(g_downloadPattern1),
                                                        CountOf(g_downloadPattern2)};
    pattern = pattern < DOWNLOAD_PATTERNS ? pattern : 0;
    *count = kCounts[pattern];
    return kPatterns[pattern];
}

const DownloadImage* DownloadGetHeaderImage() {
    if (OsGetCodePageGroup() == CODE_PAGE_GROUP_CHINESE_TRAD && OsGetUserLanguage() == OS_LANG_CHINESE_TRAD)
        return &g_downloadHeaderTrad;
    return &g_downloadHeader;
}
