// StoreFile: the kit the store's pages share: the art cache, product ids, the click,
// art materials and price texts.
#include "Game/Ui/Store/StoreLocal.h"

#include "Base/Os/Posix/Exe/ExeHeap.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/Str.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Gr/GrStage.h"
#include "Engine/Text/Text.h"
#include "Game/Download/Download.h"
#include "Game/Net/Cli/GcCli.h"
#include "Game/Ui/Ui.h"

#include <cstddef>

namespace {

// ---- product ids -----------------------------------------------------------------------
// Several items sell the same product (its sizes or its colours).
constexpr uint8_t kProductIds[100] = {
    1,  1,  1,  1,  1,  1,                              // 0..5
    15, 2,  2,  2,  2,  2,  2,  16, 13, 17, 23, 21, 32, // 6..18
    3,  4,  5,  6,  7,  8,  9,  10, 11, 12,             // 19..28
    14, 22,                                             // 29, 30
    18, 18, 18, 18, 18, 18, 19, 19, 19, 19, 19, 19,     // 31..42
    20, 20, 20, 20, 20, 20,                             // 43..48
    24, 25, 26, 27, 28, 29, 30,                         // 49..55
    33, 35, 38, 39, 36, 37, 41, 40, 42,                 // 56..64
    43, 44, 45, 46, 47, 48,                             // 65..70
    50, 49,                                             // 71, 72
    51, 52, 53, 54, 55, 56,                             // 73..78
    57, 59, 61, 62, 64, 58, 60, 63,                     // 79..86
    65, 66, 67, 68, 69, 70, 71, 72, 73,                 // 87..95
    75, 74, 76, 77,                                     // 96..99
};
// The value 31 occurs nowhere in the table above, so an item outside 0..99 cannot be mistaken for
// a listed product.
constexpr uint32_t kUnknownProduct = 31;

// ---- price texts -----------------------------------------------------------------------
constexpr uint32_t kTextPriceDefault = 33142;
constexpr uint32_t kTextPriceComma = 34889;
constexpr uint32_t kTextPriceThird = 34891;
constexpr uint32_t kTextPriceJoin = 2;
constexpr uint32_t kTextPriceReduced = 78936;
// Room for the longest "%.2f" result: the largest float prints 39 digits, a point and two
// decimals, 43 characters with a sign.
constexpr unsigned kPriceChars = 128;

// ---- art cache -------------------------------------------------------------------------
struct StoreArtRecord {
    uint32_t fileId; // first: the hash's dword key
    // Owned by the record. Null until an open succeeds, and null again once a request with
    // closeWhenReady has found the file ready.
    HFile file;
    // Stays true for the record's whole life, even after the file is closed, so it must be tested
    // before the handle.
    bool ready;
    THashLink link;
};

constexpr uint32_t kArtDownloadFlags = DOWNLOAD_FLAG_HIGH_PRIORITY; // shown while the page waits

// One cache for the whole process, built at the first call. It lives on between two openings of
// the store, so its records go only through StoreArtCacheFree.
THash<StoreArtRecord>& ArtCache() {
    static THash<StoreArtRecord> s_cache(offsetof(StoreArtRecord, link));
    return s_cache;
}

HFile (*s_openId)(uint32_t, uint32_t, uint32_t*) = FileOpenId;

// Steps 2 to 6 of a request: the record (made and asked for when missing), its file
// opened, and the broadcast the first time it is found ready.
int ArtRequest(uint32_t fileId, bool closeWhenReady) {
    THash<StoreArtRecord>& cache = ArtCache();
    StoreArtRecord* record = HashFindDword(&cache, fileId);
    if (!record) {
        // The download is asked for only when the record is made. Later requests for the same id
        // find the record and just retry the open or poll the file.
        DownloadRequestFiles(1, &fileId, kArtDownloadFlags);
        record = (StoreArtRecord*)MemAlloc(sizeof(StoreArtRecord), 0, __FILE__, __LINE__);
        // The memory comes from MemAlloc and no constructor runs, so each field is set by hand and
        // the link is initialised before the record enters the hash.
        record->fileId = fileId;
        record->file = nullptr;
        record->ready = false;
        HashLinkInit(&record->link);
        cache.Add(record, HashKeyDword(fileId));
    }
    // A ready record may hold a null file, so this test must come before the open below, which
    // would otherwise open the art again.
    if (record->ready)
        return 1;
    if (!record->file) {
        uint32_t error = 0;
        record->file = s_openId(fileId, FILE_OPEN_READ, &error);
        if (!record->file)
            return 0; // asked again at the next request
    }
    // The handle is kept while the file is not ready, and the next request polls the same handle
    // instead of opening another.
    if (!FileIsReady(record->file))
        return 0;
    // Set before the broadcast, so a receiver that requests this id again gets 1 at once and
    // causes no second broadcast. The record is still used afterwards, so a receiver must not
    // empty the cache.
    record->ready = true;
    FrameBroadcastMessage(STORE_MSG_ART_READY, (void*)(uintptr_t)fileId, nullptr);
    // Takes effect only in the request that first finds the file ready. For a record already ready
    // the function has returned above, and an open handle then stays until the cache is freed.
    if (closeWhenReady) {
        HandleClose(record->file);
        record->file = nullptr;
    }
    return 1;
}

} // namespace

// Maps an item to its product: items 31 to 36 all give 18, item 99 gives 77, and item 100 gives
// 31.
uint32_t StoreProductId(uint32_t item) {
    return item < 100 ? kProductIds[item] : kUnknownProduct;
}

void StorePlayClick() {
    char16_t path[16];
    FileIdToPath(path, STORE_CLICK_SOUND_FILE);
    // The sound's handle is closed at once, since nothing here controls the sound after it starts.
    HandleCloseSafe(UiPlaySound(path, false));
}

// Makes a one-layer material from the art. With adjust set, the texture gets one more creation
// flag (0x70 is 0x30 plus 0x40) and a colour adjustment before the material is built. The caller
// receives the material and has to close it.
HGrMaterial StoreMaterialFromArt(const char16_t* artPath, bool adjust) {
    HGrTexture texture = GrTextureCreateFromFile(artPath, adjust ? 0x70 : 0x30);
    if (adjust)
        GrTextureAdjustColor(texture, 0, 1, 0, 0.3f, 0.8f);
    const uint32_t op = GR_TEXOP_BLEND_TEXTURE_ALPHA;
    const uint32_t layerFlags = GR_TEXFLAG_MODULATE_ARG | GR_TEXFLAG_CONSTANT_ALPHA;
    HGrMaterial material = GrMaterialCreate(1, &texture, &op, &layerFlags, nullptr, nullptr, 0x3e0, GR_SORT_DEFAULT);
    HandleCloseSafe(texture);
    return material;
}

// Returns 1 only when the art is ready, so a page can call it repeatedly as a poll. Id 0 stands
// for no art and makes no record.
int StoreArtRequest(uint32_t fileId, int closeWhenReady) {
    if (!fileId)
        return 0;
    return ArtRequest(fileId, closeWhenReady != 0);
}

void StoreArtRequestCategory(const ConstStoreCategory* category) {
    // Rows made for one territory and language only are skipped elsewhere.
    const unsigned variant = ConstStoreGetPageColumns((unsigned)GcGetAccountTerritory(), TextGetLanguage());
    // The end pointer is one past the last row, so first equal to end is an empty category.
    // Variant 0 marks a row made for all variants.
    for (const ConstStoreRow* const* row = category->first; row != category->end; ++row) {
        if ((*row)->variant != variant && (*row)->variant != 0)
            continue;
        // Empty file slots hold 0 and are skipped. The files found ready stay open in the cache,
        // because closeWhenReady is false here.
        for (uint32_t fileId : (*row)->file)
            if (fileId)
                ArtRequest(fileId, false);
    }
}

void StoreArtCacheFree() {
    THash<StoreArtRecord>& cache = ArtCache();
    while (StoreArtRecord* record = cache.Head()) {
        HandleCloseSafe(record->file);
        // The link lies inside the record, so the record must leave the hash before its memory is
        // freed. Taking the head again each turn avoids stepping from a freed record.
        cache.Remove(record);
        MemFree(record);
    }
}

void StoreArtSetFileOpenForTests(HFile (*openId)(uint32_t fileId, uint32_t flags, uint32_t* error)) {
    // Null puts the real open function back, so a test can undo its own replacement.
    s_openId = openId ? openId : FileOpenId;
}

// Prints two decimals and wraps them in the currency's text. In currency 2 the value 12.5 becomes
// "12.50", then "12,50". Currencies other than 2 and 3 take the default text.
const char16_t* StoreFormatPrice(uint32_t currency, float value) {
    char16_t printed[kPriceChars];
    StrPrintf(printed, kPriceChars, u"%.2f", (double)value);
    uint32_t textId = kTextPriceDefault;
    if (currency == 2) {
        for (char16_t* c = printed; *c; ++c)
            if (*c == u'.')
                *c = u',';
        textId = kTextPriceComma;
    } else if (currency == 3) {
        textId = kTextPriceThird;
    }
    return TextMakeCodedParams(textId, {TextParamText(7, printed)});
}

const char16_t* StoreFormatPriceRecord(const StorePriceRecord* record) {
    // Currency 0 shows two prices joined, the one in currency 2 before the one in currency 3. The
    // old price is not looked at in this case.
    if (record->currency == 0) {
        const char16_t* text = StoreFormatPrice(2, record->prices[2]);
        text = TextAppendCoded(text, kTextPriceJoin);
        return TextConcatCoded(text, StoreFormatPrice(3, record->prices[3]));
    }
    const uint32_t currency = record->currency;
    // The currency is also the index into prices, so it must lie inside that array. The store
    // frame refuses an item list whose currency does not.
    const char16_t* price = StoreFormatPrice(currency, record->prices[currency]);
    // An old price above 0 marks a reduction: parameter 10 carries the old price and parameter 11
    // the present one. Zero leaves the plain price.
    if (record->oldPrice > 0)
        return TextMakeCodedParams(kTextPriceReduced, {TextParamCoded(10, StoreFormatPrice(currency, record->oldPrice)),
                                                       TextParamCoded(11, price)});
    return price;
}
