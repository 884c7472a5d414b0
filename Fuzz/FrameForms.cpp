// Fuzz target for form files: random profile text is written to a file and loaded
// with FrameFormLoad (then reloaded over itself), and every form it names is opened
// on a window whose children are named after the form's keys, some of them placed by
// layout rules too; one layout pass follows at a screen size from the input. No input
// may crash, and no frame may come out with a negative size.
//
// Input: a flag byte, then the file. Flag bit 0: the file gets a UTF-16 byte-order
// mark in front; bit 1: the rest is narrow text, widened byte by byte to UTF-16
// little-endian (so short inputs reach deep into the syntax); bits 2-3 pick the
// screen size.
#include "Base/Os/Posix/OsPath.h"
#include "Base/Rtl/Str.h"
#include "Base/Services/Profile.h"
#include "Engine/Frame/FrLocal.h"
#include "Fuzz/FuzzFrames.h"
#include "Fuzz/FuzzScratch.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr unsigned MAX_FORMS = 8;
constexpr unsigned MAX_CHILDREN = 24;

bool s_ready;
// One frame system serves the inputs until an empty one (the replay's last, before
// the start-up tables shut down) or the exit; each input's windows go after it.
FuzzFrames s_frames;

void EndFrames() {
    if (s_frames.context)
        FuzzFramesEnd(&s_frames);
}
FuzzScratch s_scratch;
unsigned s_files;

void Ready() {
    if (s_ready)
        return;
    FuzzFramesStartup();
    if (!s_scratch.Make("qv-fuzz-forms-"))
        __builtin_trap();
    atexit(EndFrames); // before the scratch folder goes with its object
    s_ready = true;
}

int32_t Control(const FrameMsgHdr* hdr, void* msg, void* result) {
    // A natural size of its own for the children the forms leave unsized.
    if (hdr->msgId == FRAME_MSG_CALC_SIZE)
        *((FrameMsgCalcSize*)msg)->answer = FrameVec2{(float)(hdr->frameId % 50), 12};
    return FrameDefProc(hdr, msg, result);
}

void CheckSizes(uint32_t frameId) {
    if (!FrameIsValid(frameId))
        return;
    const FrameRect r = FrameGetFrameRect(frameId);
    if (r.right < r.left || r.top < r.bottom)
        __builtin_trap();
    const FrameVec2 natural = FrameCalcSize(frameId);
    if (natural.x < 0 || natural.y < 0)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Ready();
    if (size < 1) {
        EndFrames();
        return 0;
    }
    if (size > 8192)
        return 0;
    if (!s_frames.context)
        FuzzFramesBegin(&s_frames);
    const uint8_t flags = data[0];
    std::string bytes;
    if (flags & 1)
        bytes += "\xFF\xFE";
    for (size_t i = 1; i < size; ++i) {
        bytes += (char)data[i];
        if (flags & 2)
            bytes += '\0';
    }
    // A fresh name for every input: the file layer may hold a closed file a moment.
    const std::string posix = s_scratch.folder + "/forms" + std::to_string(s_files++) + ".txt";
    if (!FuzzScratchWrite(posix, bytes.data(), bytes.size()))
        __builtin_trap();
    char16_t path[MAX_PATH];
    if (!OsPathFromPosix(posix.c_str(), path, MAX_PATH))
        __builtin_trap();

    const int32_t screens[4][2] = {{1024, 768}, {640, 480}, {1920, 200}, {300, 1200}};
    FrameScaleRecompute((uint32_t)screens[(flags >> 2) & 3][0], (uint32_t)screens[(flags >> 2) & 3][1]);
    FrameLayoutPass();

    FrameFormLoad(path, 0);
    FrameFormLoad(path, 1);

    // The same file through the profile, for the names of its forms and keys.
    HProfile profile = ProfileCreate();
    std::vector<uint32_t> made;
    if (ProfileAddFile(profile, path)) {
        HProfSectionEnum sections = ProfileSectionEnumCreate(profile);
        unsigned forms = 0;
        while (const char16_t* section = ProfileSectionEnumNext(sections)) {
            if (forms++ == MAX_FORMS)
                break;
            const uint32_t window = FrameCreate(0, 0, (int32_t)forms, Control, nullptr, nullptr);
            made.push_back(window);
            if (forms & 1)
                FrameMove(window, FrameVec2{(float)(forms * 7), 20}, FrameVec2{(float)(forms * 90), 150});
            HProfKeyEnum keys = ProfileKeyEnumCreate(profile, section);
            int32_t code = 0;
            while (const char16_t* key = ProfileKeyEnumNext(keys)) {
                if ((unsigned)code == MAX_CHILDREN)
                    break;
                made.push_back(FrameCreate(window, 0, code, Control, nullptr, key));
                if (code < 3)
                    FrameAddLayoutRule(window, code, (uint32_t)(StrHashI(key) & 0x740), -1);
                ++code;
            }
            HandleClose(keys);
            FrameFormOpen(window, section);
        }
        HandleClose(sections);
    }
    HandleClose(profile);
    FrameLayoutPass();
    for (uint32_t id : made)
        CheckSizes(id);

    for (uint32_t id : made)
        if (FrameIsValid(id) && FrameGetParent(id) == 0)
            FrameDestroy(id);
    FrameReleaseIds();
    FrameFormTestReset();
    unlink(posix.c_str());
    return 0;
}
