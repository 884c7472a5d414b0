// The presenter declares the few SDL2 types and constants it uses instead of taking
// SDL's headers; here they are held against the headers of libsdl2-dev, so a wrong
// offset or constant fails a test instead of misreading events at run time.
#include "Platform/Window/PlatWindowSdl.h"

#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <cstddef>

namespace {

// Compares hand-declared SDL2 structures and constants with the library's own headers, using two
// independent tests that share no state and open no window. The first test checks sizes and member
// offsets, which fix where each event field is read from. The second walks a table of value pairs.
// Both use EXPECT checks, so one mismatch does not hide the ones after it.
TEST(PlatWindowSdlAbiTest, EventLayoutsMatchTheLibrarysHeaders) {
    // SDL fills a whole SDL_Event in the caller's storage, so a smaller union here would be
    // written past its end.
    EXPECT_EQ(sizeof(sdl::Event), sizeof(SDL_Event));
    // An offset also covers the widths and padding of the members before it: windowID sits at 8
    // only if two 32-bit members precede it.
    EXPECT_EQ(offsetof(sdl::KeyboardEvent, windowID), offsetof(SDL_KeyboardEvent, windowID));
    EXPECT_EQ(offsetof(sdl::KeyboardEvent, repeat), offsetof(SDL_KeyboardEvent, repeat));
    EXPECT_EQ(offsetof(sdl::KeyboardEvent, keysym), offsetof(SDL_KeyboardEvent, keysym));
    // These offsets count from the start of the keysym, so they locate a key only together with
    // the keysym offset checked above: 16 + 4 puts sym at byte 20 of the event.
    EXPECT_EQ(offsetof(sdl::Keysym, sym), offsetof(SDL_Keysym, sym));
    EXPECT_EQ(offsetof(sdl::Keysym, mod), offsetof(SDL_Keysym, mod));
    EXPECT_EQ(offsetof(sdl::WindowEvent, event), offsetof(SDL_WindowEvent, event));
    // The event member is a single byte at 12, and three padding bytes follow it so that data1
    // lands on 16.
    EXPECT_EQ(offsetof(sdl::WindowEvent, data1), offsetof(SDL_WindowEvent, data1));
    EXPECT_EQ(offsetof(sdl::WindowEvent, data2), offsetof(SDL_WindowEvent, data2));
    EXPECT_EQ(offsetof(sdl::TextInputEvent, text), offsetof(SDL_TextInputEvent, text));
    EXPECT_EQ(offsetof(sdl::MouseMotionEvent, x), offsetof(SDL_MouseMotionEvent, x));
    EXPECT_EQ(offsetof(sdl::MouseButtonEvent, button), offsetof(SDL_MouseButtonEvent, button));
    EXPECT_EQ(offsetof(sdl::MouseButtonEvent, clicks), offsetof(SDL_MouseButtonEvent, clicks));
    EXPECT_EQ(offsetof(sdl::MouseButtonEvent, x), offsetof(SDL_MouseButtonEvent, x));
    EXPECT_EQ(offsetof(sdl::MouseWheelEvent, y), offsetof(SDL_MouseWheelEvent, y));
    EXPECT_EQ(offsetof(sdl::MouseWheelEvent, direction), offsetof(SDL_MouseWheelEvent, direction));
    EXPECT_EQ(sizeof(sdl::Rect), sizeof(SDL_Rect));
}

TEST(PlatWindowSdlAbiTest, ConstantsMatchTheLibrarysHeaders) {
    // Both sides are held as uint32_t, so enumerators and macros of different types compare by
    // value.
    struct Case {
        uint32_t ours, theirs;
    };
    // A failure reports the row's position counted from zero, so "constant 4" is EV_KEYDOWN. A
    // newly declared constant is checked only once it has a row here.
    const Case cases[] = {
        {sdl::INIT_VIDEO, SDL_INIT_VIDEO},
        {sdl::EV_QUIT, SDL_QUIT},
        {sdl::EV_DISPLAY, SDL_DISPLAYEVENT},
        {sdl::EV_WINDOW, SDL_WINDOWEVENT},
        {sdl::EV_KEYDOWN, SDL_KEYDOWN},
        {sdl::EV_KEYUP, SDL_KEYUP},
        {sdl::EV_TEXTINPUT, SDL_TEXTINPUT},
        {sdl::EV_KEYMAPCHANGED, SDL_KEYMAPCHANGED},
        {sdl::EV_MOUSEMOTION, SDL_MOUSEMOTION},
        {sdl::EV_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONDOWN},
        {sdl::EV_MOUSEBUTTONUP, SDL_MOUSEBUTTONUP},
        {sdl::EV_MOUSEWHEEL, SDL_MOUSEWHEEL},
        {sdl::EV_USER, SDL_USEREVENT},
        {sdl::WE_MOVED, SDL_WINDOWEVENT_MOVED},
        {sdl::WE_SIZE_CHANGED, SDL_WINDOWEVENT_SIZE_CHANGED},
        {sdl::WE_MINIMIZED, SDL_WINDOWEVENT_MINIMIZED},
        {sdl::WE_RESTORED, SDL_WINDOWEVENT_RESTORED},
        {sdl::WE_LEAVE, SDL_WINDOWEVENT_LEAVE},
        {sdl::WE_FOCUS_GAINED, SDL_WINDOWEVENT_FOCUS_GAINED},
        {sdl::WE_FOCUS_LOST, SDL_WINDOWEVENT_FOCUS_LOST},
        {sdl::WE_CLOSE, SDL_WINDOWEVENT_CLOSE},
        {sdl::WINDOW_HIDDEN, SDL_WINDOW_HIDDEN},
        {sdl::WINDOW_BORDERLESS, SDL_WINDOW_BORDERLESS},
        {sdl::WINDOW_RESIZABLE, SDL_WINDOW_RESIZABLE},
        {sdl::WINDOW_OPENGL, SDL_WINDOW_OPENGL},
        {sdl::GL_DOUBLEBUFFER, SDL_GL_DOUBLEBUFFER},
        {sdl::GL_DEPTH_SIZE, SDL_GL_DEPTH_SIZE},
        {sdl::GL_CONTEXT_MAJOR_VERSION, SDL_GL_CONTEXT_MAJOR_VERSION},
        {sdl::GL_CONTEXT_MINOR_VERSION, SDL_GL_CONTEXT_MINOR_VERSION},
        {sdl::GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_MASK},
        {sdl::GL_CONTEXT_PROFILE_CORE, SDL_GL_CONTEXT_PROFILE_CORE},
        {sdl::RENDERER_SOFTWARE, SDL_RENDERER_SOFTWARE},
        {sdl::TEXTUREACCESS_STREAMING, SDL_TEXTUREACCESS_STREAMING},
        {sdl::PIXELFORMAT_BGR24, SDL_PIXELFORMAT_BGR24},
        {sdl::PIXELFORMAT_ARGB8888, SDL_PIXELFORMAT_ARGB8888},
        {sdl::MOUSEWHEEL_FLIPPED, SDL_MOUSEWHEEL_FLIPPED},
        {sdl::KMOD_LCTRL, KMOD_LCTRL},
        {sdl::KMOD_RCTRL, KMOD_RCTRL},
        {sdl::KMOD_LALT, KMOD_LALT},
        {sdl::KMOD_RALT, KMOD_RALT},
        {sdl::KMOD_NUM, KMOD_NUM},
        {sdl::KMOD_CAPS, KMOD_CAPS},
        {sdl::KMOD_MODE, KMOD_MODE},
        {sdl::KMOD_SCROLL, KMOD_SCROLL},
        {(uint32_t)sdl::KEYCODE_MODE, (uint32_t)SDLK_MODE},
        {(uint32_t)sdl::KEYCODE_SCANCODE_BIT, (uint32_t)SDLK_SCANCODE_MASK},
    };
    // The bound comes from the array itself, so added rows are covered without changing a count.
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i)
        EXPECT_EQ(cases[i].ours, cases[i].theirs) << "constant " << i;
}

} // namespace
