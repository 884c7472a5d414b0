// PlatWindowCursor: cursors, icons and bitmaps as recorded objects, the cursor's
// clip rectangle and the Sticky Keys settings of the window model.
#include "Platform/Window/PlatWindow.h"
#include "Platform/Window/PlatWindowLocal.h"

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

// Keeps bitmaps, icons and cursors as plain records in a map, keyed by handles that the Create
// functions give out and the delete functions retire. An icon or cursor is built by copying the
// planes of its source, so it doesn't depend on the bitmaps it came from. The current cursor, the
// class cursors and the clip rectangle are stored apart from the images, and changes the presenter
// must show are passed on with PresenterCursorChanged. A second, separate part keeps the
// registered window classes, looked up by name. PlatWindowCursorReset clears both parts.
struct Image {
    int width, height;
    uint32_t hotX, hotY;
    unsigned colorBits;
    std::vector<uint8_t> mask, color;
};
std::map<uintptr_t, Image> s_images;
// Counts up and is not rewound by the reset, so a handle kept from before a reset doesn't name a
// later image.
uintptr_t s_nextHandle = 0x1000;
uintptr_t s_cursor;
std::map<uint32_t, uintptr_t> s_classCursors;
bool s_clipped;
// Holds meaningful values only while s_clipped is true.
int32_t s_clip[4];
PlatStickyKeys s_stickyKeys = {8, PLAT_SKF_HOTKEYACTIVE | 0x1 | 0x2}; // available, hot key on

// Rows are padded to whole 16-bit words: 33 pixels at 1 bit give (33 + 15) / 16 * 2 = 6 bytes.
size_t RowBytes(int width, unsigned bits) {
    return ((size_t)width * bits + 15) / 16 * 2;
}

// The limits also bound the allocation: the largest image is 4096 rows of 16384 bytes, 64 MiB.
bool Sized(int width, int height, unsigned bits) {
    return width > 0 && height > 0 && width <= 4096 && height <= 4096 && bits && bits <= 32;
}

uintptr_t Keep(Image image) {
    const uintptr_t handle = s_nextHandle++;
    s_images[handle] = std::move(image);
    return handle;
}

} // namespace

int PlatWindowGetSystemMetrics(unsigned index) {
    return index == PLAT_SM_CXCURSOR || index == PLAT_SM_CYCURSOR ? 32 : 0;
}

// The pixels go to the color plane even for a 1-bit bitmap, and the mask stays empty. When bits is
// given, it must hold RowBytes(width, bitsPerPixel) * height bytes; null leaves the bitmap zeroed.
uintptr_t PlatWindowCreateBitmap(int width, int height, unsigned planes, unsigned bitsPerPixel, const void* bits) {
    if (planes != 1 || !Sized(width, height, bitsPerPixel))
        return 0;
    Image image = {width, height, 0, 0, bitsPerPixel, {}, {}};
    image.color.assign(RowBytes(width, bitsPerPixel) * height, 0);
    if (bits)
        memcpy(image.color.data(), bits, image.color.size());
    return Keep(std::move(image));
}

bool PlatWindowDeleteObject(uintptr_t object) {
    return s_images.erase(object) != 0;
}

uintptr_t PlatWindowCreateIconIndirect(bool icon, uint32_t hotX, uint32_t hotY, uintptr_t mask, uintptr_t color) {
    auto maskIt = s_images.find(mask);
    auto colorIt = s_images.find(color);
    // The mask must be a 1-bit bitmap; its pixels are in its color plane, which becomes the mask
    // of the new image.
    if (maskIt == s_images.end() || maskIt->second.colorBits != 1 || colorIt == s_images.end())
        return 0;
    const Image& m = maskIt->second;
    const Image& c = colorIt->second;
    // An icon ignores the given hot spot and takes its centre, so a 32 x 32 icon gets (16, 16).
    Image image = {c.width, c.height, icon ? c.width / 2u : hotX, icon ? c.height / 2u : hotY, c.colorBits,
                   m.color, c.color};
    return Keep(std::move(image));
}

uintptr_t PlatWindowCreateCursor(int hotX, int hotY, int width, int height, const void* andPlane,
                                 const void* xorPlane) {
    if (!Sized(width, height, 1) || !andPlane || !xorPlane)
        return 0;
    Image image = {width, height, (uint32_t)hotX, (uint32_t)hotY, 1, {}, {}};
    // Both planes are 1 bit deep and equally large; for 32 x 32 the caller must supply 4 * 32 =
    // 128 bytes in each.
    const size_t bytes = RowBytes(width, 1) * height;
    image.mask.assign((const uint8_t*)andPlane, (const uint8_t*)andPlane + bytes);
    image.color.assign((const uint8_t*)xorPlane, (const uint8_t*)xorPlane + bytes);
    return Keep(std::move(image));
}

bool PlatWindowDestroyCursor(uintptr_t cursor) {
    // Without this PlatWindowGetCursor would go on returning a handle whose image is gone.
    if (s_cursor == cursor)
        s_cursor = 0;
    return s_images.erase(cursor) != 0;
}

// Takes the handle as it is, without looking it up in s_images; 0 stands for no cursor.
uintptr_t PlatWindowSetCursor(uintptr_t cursor) {
    const uintptr_t previous = s_cursor;
    s_cursor = cursor;
    if (cursor != previous)
        PresenterCursorChanged();
    return previous;
}

uintptr_t PlatWindowGetCursor() {
    return s_cursor;
}

uintptr_t PlatWindowSetClassCursor(uint32_t window, uintptr_t cursor) {
    // The lookup adds a zero entry for a window seen for the first time, so its previous cursor
    // reads as 0.
    uintptr_t& slot = s_classCursors[window];
    const uintptr_t previous = slot;
    slot = cursor;
    return previous;
}

uintptr_t PlatWindowGetClassCursor(uint32_t window) {
    auto it = s_classCursors.find(window);
    return it == s_classCursors.end() ? 0 : it->second;
}

// The pointers handed out lead into the stored vectors, so they are good until the object is
// deleted or the model is reset. A null mask marks an image made without one.
bool PlatWindowGetImageInfo(uintptr_t object, PlatWindowImageInfo* info) {
    auto it = s_images.find(object);
    if (it == s_images.end())
        return false;
    const Image& image = it->second;
    *info = {image.width,       image.height,    image.hotX,
             image.hotY,        image.colorBits, image.mask.empty() ? nullptr : image.mask.data(),
             image.color.data()};
    return true;
}

unsigned PlatWindowImageCount() {
    return (unsigned)s_images.size();
}

// Null lifts the clip; otherwise four integers are copied, so the caller's array need not outlive
// the call.
void PlatWindowClipCursor(const int32_t* rect) {
    s_clipped = rect != nullptr;
    if (rect)
        memcpy(s_clip, rect, sizeof(s_clip));
    PresenterCursorChanged();
}

// Leaves rect untouched when no clip is set, so check the result before reading it.
bool PlatWindowGetClipCursor(int32_t rect[4]) {
    if (s_clipped)
        memcpy(rect, s_clip, sizeof(s_clip));
    return s_clipped;
}

bool PlatWindowGetStickyKeys(PlatStickyKeys* keys) {
    // The caller fills in the size field before the call, even when reading; a wrong size changes
    // nothing.
    if (!keys || keys->size != sizeof(PlatStickyKeys))
        return false;
    *keys = s_stickyKeys;
    return true;
}

bool PlatWindowSetStickyKeys(const PlatStickyKeys* keys) {
    if (!keys || keys->size != sizeof(PlatStickyKeys))
        return false;
    s_stickyKeys = *keys;
    return true;
}

// Declared here because the class table it clears is defined further down.
void PlatWindowClassReset();

void PlatWindowCursorReset() {
    PlatWindowClassReset();
    s_images.clear();
    s_cursor = 0;
    s_classCursors.clear();
    s_clipped = false;
    s_stickyKeys = {8, PLAT_SKF_HOTKEYACTIVE | 0x1 | 0x2};
}

// ---- classes and icons --------------------------------------------------------------------------

namespace {

struct ClassEntry {
    std::u16string name;
    PlatWindowClass info;
};
std::vector<ClassEntry> s_classes;
constexpr uintptr_t kStockWinLogo = 0x7F05;

// Folds case for A to Z and compares other characters exactly. Both names must end together:
// "Edit" equals "EDIT", but against "Edit2" the loop stops at 4 with '2' left over, so they
// differ.
bool SameName(const std::u16string& a, const char16_t* b) {
    size_t i = 0;
    for (; i < a.size() && b[i]; ++i) {
        char16_t x = a[i], y = b[i];
        if (x >= u'A' && x <= u'Z')
            x = (char16_t)(x - u'A' + u'a');
        if (y >= u'A' && y <= u'Z')
            y = (char16_t)(y - u'A' + u'a');
        if (x != y)
            return false;
    }
    return i == a.size() && !b[i];
}

} // namespace

bool PlatWindowRegisterClass(const char16_t* name, bool wide, uint32_t style, uintptr_t icon, uintptr_t cursor) {
    if (!name || !*name)
        return false;
    // A name can be registered once until the reset; a second try, in whatever case, fails and
    // leaves the first entry as it was.
    for (const ClassEntry& entry : s_classes)
        if (SameName(entry.name, name))
            return false;
    s_classes.push_back({name, {wide, style, icon, cursor}});
    return true;
}

// A null or unknown name returns false and leaves info untouched.
bool PlatWindowGetClass(const char16_t* name, PlatWindowClass* info) {
    for (const ClassEntry& entry : s_classes)
        if (name && SameName(entry.name, name)) {
            *info = entry.info;
            return true;
        }
    return false;
}

uintptr_t PlatWindowLoadIcon(bool fromSystem, uint32_t resource) {
    return fromSystem && resource == PLAT_IDI_WINLOGO ? kStockWinLogo : 0;
}

void PlatWindowClassReset() {
    s_classes.clear();
}
