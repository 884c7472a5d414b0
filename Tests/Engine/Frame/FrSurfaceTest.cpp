// The public frame interface as one list: every Frame* function of Frame.h, so that
// dropping one from the header fails to build here, and a check that the header
// declares each of them with its comment and declares nothing the list lacks.
#include "Engine/Frame/Frame.h"
#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace FrSurfaceTestLocal {

namespace {

// One row of the list. The address is stored under a common type so that functions of different
// signatures fit in one table; it serves for comparing and must not be called through this type.
struct FrEntry {
    const char* name;
    void (*address)();
};

// Taking the address needs the declaration: an entry missing from Frame.h is a build
// error, not a failed test.
#define FR_ENTRY(f)                                                                                                    \
    FrEntry {                                                                                                          \
#f, reinterpret_cast < void (*)()>(&f)                                                                         \
    }

// Both tests read this table, and neither depends on the order of its rows. A function added to
// Frame.h needs a row here, or the header test fails.
const FrEntry s_entries[] = {
    // frames
    FR_ENTRY(FrameCreate),
    FR_ENTRY(FrameDestroy),
    FR_ENTRY(FrameDestroyChildren),
    FR_ENTRY(FrameClose),
    FR_ENTRY(FrameIsValid),
    FR_ENTRY(FrameIsDestroying),
    FR_ENTRY(FrameEnable),
    FR_ENTRY(FrameIsEnabled),
    FR_ENTRY(FrameIsEnabledInTree),
    FR_ENTRY(FrameShow),
    FR_ENTRY(FrameIsShown),
    FR_ENTRY(FrameIsVisible),
    FR_ENTRY(FrameHasFocus),
    FR_ENTRY(FrameHasMouseFocus),
    FR_ENTRY(FrameSetDrawn),
    FR_ENTRY(FrameSetCustomOpacity),
    FR_ENTRY(FrameEnableViewport),
    FR_ENTRY(FrameTestStyles),
    FR_ENTRY(FrameGetCode),
    FR_ENTRY(FrameSetUserValue),
    FR_ENTRY(FrameGetUserValue),
    FR_ENTRY(FrameGetLiveCount),
    // messages, classes and broadcasts
    FR_ENTRY(FrameSendMessage),
    FR_ENTRY(FrameSendTextMessage),
    FR_ENTRY(FrameDefProc),
    FR_ENTRY(FrameNotifyParent),
    FR_ENTRY(FrameSubscribe),
    FR_ENTRY(FrameUnsubscribe),
    FR_ENTRY(FrameBroadcastMessage),
    FR_ENTRY(FrameSubclass),
    FR_ENTRY(FrameUnsubclass),
    FR_ENTRY(FrameSetClassProc),
    FR_ENTRY(FrameSetClassFlags),
    FR_ENTRY(FrameHasClass),
    // the system
    FR_ENTRY(FrameInit),
    FR_ENTRY(FrameShutdown),
    FR_ENTRY(FrameTestResetElapsed),
    FR_ENTRY(FrameSetGamepadMode),
    FR_ENTRY(FrameSetLanguage),
    FR_ENTRY(FrameSetTextScale),
    FR_ENTRY(FrameGetTextScale),
    FR_ENTRY(FrameIsAutoTextScale),
    // timers
    FR_ENTRY(FrameSetTimer),
    FR_ENTRY(FrameKillTimer),
    // the tree
    FR_ENTRY(FrameGetParent),
    FR_ENTRY(FrameGetChild),
    FR_ENTRY(FrameGetChildByName),
    FR_ENTRY(FrameGetRelative),
    FR_ENTRY(FrameIsAncestor),
    FR_ENTRY(FrameSetOrder),
    FR_ENTRY(FrameSetDepthLayer),
    FR_ENTRY(FrameActivate),
    // rectangles
    FR_ENTRY(FrameSetPosition),
    FR_ENTRY(FrameGetPosition),
    FR_ENTRY(FrameMoveAnchored),
    FR_ENTRY(FrameMove),
    FR_ENTRY(FrameSetPos),
    FR_ENTRY(FrameSetSize),
    FR_ENTRY(FrameSetWidth),
    FR_ENTRY(FrameSetHeight),
    FR_ENTRY(FrameSetMinSize),
    FR_ENTRY(FrameSetMaxSize),
    FR_ENTRY(FrameSetScrollOffset),
    FR_ENTRY(FrameInvalidateLayout),
    FR_ENTRY(FrameRequestResize),
    FR_ENTRY(FrameGetBorder),
    FR_ENTRY(FrameGetVisibleRect),
    FR_ENTRY(FrameGetClientRect),
    FR_ENTRY(FrameGetFrameRect),
    FR_ENTRY(FrameGetMinSize),
    FR_ENTRY(FrameCalcSize),
    FR_ENTRY(FrameCalcFitDims),
    FR_ENTRY(FrameGetRectInfo),
    FR_ENTRY(FrameGetScreenDims),
    FR_ENTRY(FrameMapPoint),
    FR_ENTRY(FrameMapNormalizedPoint),
    FR_ENTRY(FrameUnmapNormalizedPoint),
    FR_ENTRY(FramePixelSize),
    FR_ENTRY(FrameAlignToPixel),
    FR_ENTRY(FrameAlignPoint),
    FR_ENTRY(FrameAlignRect),
    FR_ENTRY(FrameSnapRectOutward),
    FR_ENTRY(FrameSetPerspective),
    FR_ENTRY(FrameSetMargins),
    FR_ENTRY(FrameCalcMargins),
    FR_ENTRY(FrameMarginsConsume),
    FR_ENTRY(FrameMarginsInset),
    // layout rules
    FR_ENTRY(FrameAddLayoutRule),
    // forms
    FR_ENTRY(FrameLoadForms),
    FR_ENTRY(FrameFormCreate),
    FR_ENTRY(FrameFormOpen),
    FR_ENTRY(FrameFormTestReset),
    // fonts and text styles
    FR_ENTRY(FrameFontRegister),
    FR_ENTRY(FrameFontSelectSet),
    FR_ENTRY(FrameFontSelectScale),
    FR_ENTRY(FrameFontFlush),
    FR_ENTRY(FrameFontGet),
    FR_ENTRY(FrameGetTextScaleFactor),
    FR_ENTRY(FrameTextStyleRegister),
    FR_ENTRY(FrameTextStyleGet),
    FR_ENTRY(FrameTextStyleFindByTag),
    FR_ENTRY(FrameSetTextStyle),
    FR_ENTRY(FrameGetTextStyle),
    FR_ENTRY(FrameGetFontHeight),
    FR_ENTRY(FrameTextStyleGetFontHeight),
    // text layout
    FR_ENTRY(FrameLayoutText),
    FR_ENTRY(FrameMeasureText),
    // decoding coded strings
    FR_ENTRY(FrameTextDecode),
    // content layers
    FR_ENTRY(FrameSetContentModels),
    FR_ENTRY(FrameContentCommand),
    FR_ENTRY(FrameSetContentModelTransform),
    FR_ENTRY(FrameInvalidateContent),
    FR_ENTRY(FrameInvalidateContentLayers),
    FR_ENTRY(FrameSetOpacity),
    FR_ENTRY(FrameGetOpacity),
    FR_ENTRY(FrameFadeOpacity),
    FR_ENTRY(FrameSetContentImage),
    FR_ENTRY(FrameSetContentMaterial),
    FR_ENTRY(FrameSetContentArt),
    FR_ENTRY(FrameSetContentArtSliced),
    FR_ENTRY(FrameSetContentArtSlicedThirds),
    FR_ENTRY(FrameSetContentOutline),
    FR_ENTRY(FrameSetContentText),
    FR_ENTRY(FrameSetContentTextParams),
    FR_ENTRY(FrameContentProc),
    // drawing
    FR_ENTRY(FrameDrawAllPush),
    FR_ENTRY(FrameIsDrawAll),
    FR_ENTRY(FrameFreeModels),
    // image lists
    FR_ENTRY(FrameImageListCreate),
    FR_ENTRY(FrameImageListCreateFromArt),
    FR_ENTRY(FrameImageListAddLayer),
    FR_ENTRY(FrameImageListAllocIndex),
    FR_ENTRY(FrameImageListFreeIndex),
    FR_ENTRY(FrameImageListGetImage),
    FR_ENTRY(FrameImageListGetImageDims),
    FR_ENTRY(FrameImageListSetImage),
    FR_ENTRY(FrameImageListBltImage),
    FR_ENTRY(FrameImageListCopyImage),
    FR_ENTRY(FrameImageListCreateImageTexture),
    FR_ENTRY(FrameImageListSetTextureValue),
    // keyboard focus and key registrations
    FR_ENTRY(FrameSetFocus),
    FR_ENTRY(FrameGetFocus),
    FR_ENTRY(FrameHoldCaretForTests),
    FR_ENTRY(FrameRegisterKey),
    FR_ENTRY(FrameRegisterAllKeys),
    FR_ENTRY(FrameUnregisterKey),
    FR_ENTRY(FrameUnregisterAllKeys),
    FR_ENTRY(FrameUnregisterKeys),
    FR_ENTRY(FrameSetKeyRemapTable),
    FR_ENTRY(FrameGetKeyRemapTable),
    FR_ENTRY(FrameEnumKeyMapping),
    FR_ENTRY(FrameGetInputMode),
    FR_ENTRY(FrameKeyResetRemapTable),
    // the pointer
    FR_ENTRY(FrameSetMouseFlags),
    FR_ENTRY(FrameGetPointerFocus),
    FR_ENTRY(FrameDragStart),
    FR_ENTRY(FrameDragCancel),
    FR_ENTRY(FrameGetDragSource),
    FR_ENTRY(FrameReleaseButtonCapture),
    FR_ENTRY(FrameGetEphemeral),
    // cursors
    FR_ENTRY(FrameSetCursor),
    FR_ENTRY(FrameSetCursorArt),
    FR_ENTRY(FrameSetCursorFile),
    FR_ENTRY(FrameSetCursorTexture),
    FR_ENTRY(FrameClearCursor),
    FR_ENTRY(FrameSetSystemCursorArt),
    FR_ENTRY(FrameSelectSystemCursor),
    FR_ENTRY(FrameShowCursor),
    FR_ENTRY(FrameCreateDragFrame),
    FR_ENTRY(FrameDestroyDragFrame),
    FR_ENTRY(FrameIsDragFrame),
    // tooltips
    FR_ENTRY(FrameSetTooltip),
    FR_ENTRY(FrameSetTooltipPlacement),
    FR_ENTRY(FrameClearTooltip),
    FR_ENTRY(FrameHasTooltip),
    // nonclient parts
    FR_ENTRY(FrameSetTitle),
    FR_ENTRY(FrameSetHotkey),
    FR_ENTRY(FrameGetTitle),
    FR_ENTRY(FrameGetHotkey),
    // gamepad navigation
    FR_ENTRY(FrameSetGamepadFlags),
    FR_ENTRY(FrameSetGamepadFocusPoint),
    FR_ENTRY(FrameRaiseGamepadFrame),
    FR_ENTRY(FrameSetGamepadFocus),
    FR_ENTRY(FrameSetGamepadMapping),
    FR_ENTRY(FrameSetGamepadCursor),
    // the event layer's input state
    FR_ENTRY(FrameGetButtonState),
    FR_ENTRY(FrameGetKeyState),
    FR_ENTRY(FrameGetKeyToggle),
};

#undef FR_ENTRY

struct Declaration {
    unsigned line;  // 1-based, the statement's first line
    bool commented; // a comment on its lines, or on the line just above
};

// Plain ASCII comparisons, so the locale has no say. Digits count too, because this finds where a
// word ends and does not judge whether it is a valid identifier.
bool IsIdentChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// The function a top-level declaration line names: the first "Frame..." identifier
// followed by '(' on a line that starts with its type; empty for any other line.
std::string DeclaredName(const std::string& line) {
    // The first column must hold a letter, digit or underscore, which drops blank lines, comments,
    // preprocessor lines and the indented rest of a wrapped declaration. Typedefs are turned away
    // by name, since "typedef int FrameX(int);" would otherwise read as a function.
    if (line.empty() || !IsIdentChar(line[0]) || line.rfind("typedef", 0) == 0)
        return "";
    // Tries each "Frame" from left to right, since the return type may begin with the same word.
    // In "FrameVec2 FrameGetScreenDims();" the first hit ends at a space with no '(' before it, so
    // the loop goes on and returns the second.
    for (size_t p = line.find("Frame"); p != std::string::npos; p = line.find("Frame", p + 1)) {
        // A hit inside a longer word starts no name. In "HFrameImageList FrameImageListCreate("
        // the one at index 1 follows an H and is skipped; the one at index 16 is taken.
        if (p > 0 && IsIdentChar(line[p - 1]))
            continue;
        // Leaves e one past the word, which may be the end of the line; the size check below keeps
        // line[e] in range.
        size_t e = p;
        while (e < line.size() && IsIdentChar(line[e]))
            ++e;
        if (e < line.size() && line[e] == '(')
            return line.substr(p, e - p);
        // For "void Foo(FrameRect r);" the '(' is at 8 and the hit at 9, so the answer is empty.
        // With no '(' on the line, find gives npos, which is larger than p, and the search
        // continues.
        if (line.find('(') < p)
            return ""; // a parameter's type, not the function
    }
    return "";
}

// The Frame* functions the header declares, by name.
std::map<std::string, Declaration> ReadDeclarations(const std::string& path) {
    // A file that cannot be opened gives no lines and so an empty map, which the caller has to
    // check.
    std::ifstream in(path);
    // The lines are held in full because a declaration looks back one line for its comment and
    // ahead to its semicolon.
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    std::map<std::string, Declaration> found;
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string name = DeclaredName(lines[i]);
        if (name.empty())
            continue;
        // The loop below moves i, so the starting line is kept for the look at the line above and
        // for the reported number.
        const size_t first = i;
        bool commented = false;
        // Advances the outer loop's own index to the line that ends the statement, so wrapped
        // lines are not examined as declarations of their own.
        for (;; ++i) {
            const size_t comment = lines[i].find("//");
            commented |= comment != std::string::npos;
            // Text after "//" is cut off first, so the semicolon in "int a, // width; in pixels"
            // does not end the statement. Without a comment the position is npos and substr takes
            // the whole line. The second test stops at the end of the file when no ';' turns up.
            if (lines[i].substr(0, comment).find(';') != std::string::npos || i + 1 == lines.size())
                break;
        }
        if (first > 0) {
            const std::string& above = lines[first - 1];
            // For a blank line above, start is npos. That is tested first below because compare
            // throws when its position is past the end of the string.
            const size_t start = above.find_first_not_of(' ');
            // A section heading is not the function's own comment.
            commented |= start != std::string::npos && above.compare(start, 2, "//") == 0 &&
                         above.compare(start, 7, "// ----") != 0;
        }
        found[name] = Declaration{(unsigned)first + 1, commented};
    }
    return found;
}

} // namespace

// The second member of insert's result is false when the value was already there. A repeated row
// trips both checks; two names for one function trip the address check alone, as would a linker
// that folds identical function bodies.
TEST(FrSurfaceTest, EveryEntryIsOneDistinctFunction) {
    std::set<std::string> names;
    std::set<void (*)()> addresses;
    for (const FrEntry& entry : s_entries) {
        EXPECT_TRUE(names.insert(entry.name).second) << entry.name << " listed twice";
        EXPECT_TRUE(addresses.insert(entry.address).second) << entry.name << " shares its address";
    }
}

TEST(FrSurfaceTest, TheHeaderDeclaresTheListEachWithItsComment) {
    const char* root = getenv("QV_SOURCE_DIR");
    // Ends the test here, because a std::string must not be built from a null pointer further
    // down.
    ASSERT_TRUE(root) << "QV_SOURCE_DIR names the source tree";
    const std::map<std::string, Declaration> declared = ReadDeclarations(std::string(root) + "/Engine/Frame/Frame.h");
    // Gives one failure for a header that could not be read or yielded no declarations, instead of
    // one for every row.
    ASSERT_FALSE(declared.empty());
    std::set<std::string> listed;
    for (const FrEntry& entry : s_entries) {
        listed.insert(entry.name);
        auto it = declared.find(entry.name);
        if (it == declared.end()) {
            ADD_FAILURE() << entry.name << " is not declared at the start of a line of Frame.h";
            // The iterator is the end of the map here, so it->second must not be read; the loop
            // goes on to report the other rows as well.
            continue;
        }
        EXPECT_TRUE(it->second.commented)
            << entry.name << " (Frame.h line " << it->second.line << ") has no comment of its own";
    }
    // The reverse direction, which the build cannot cover: a function in the header without a row
    // here compiles without complaint.
    for (const auto& [name, declaration] : declared)
        EXPECT_TRUE(listed.count(name)) << name << " (Frame.h line " << declaration.line
                                        << ") is public but missing from this list";
}

} // namespace FrSurfaceTestLocal
