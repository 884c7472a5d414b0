// The desktop presenter's present path: 1024 x 768 frames put on a window of a private
// Xvfb through PlatWindowPresent (copy into the model, streaming-texture upload, draw,
// present), against Xlib's own XPutImage of the same frame to a plain X window. Prints
// presents per second beside the 60-fps frame budget: the present path must never be
// what limits the frame rate.
#include "Base/Rtl/Startup.h"
#include "Platform/Window/PlatWindow.h"
#include "Tests/Fixtures/XvfbServer.h"

#include "Bench/BenchRatio.h"
#include <benchmark/benchmark.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr unsigned kWidth = 1024, kHeight = 768;

std::vector<uint8_t> Frame(unsigned seed) {
    std::vector<uint8_t> pixels((size_t)kWidth * kHeight * 3);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = (uint8_t)(i * 7 + seed * 13 + (i >> 11));
    return pixels;
}

void BM_Present_Ours(benchmark::State& state) {
    const uint32_t window = PlatWindowCreate(u"BenchClass", u"Present bench", false);
    PlatWindowSetClientRect(window, 0, 0, (int)kWidth, (int)kHeight);
    PlatWindowShow(window, true);
    const std::vector<uint8_t> frames[2] = {Frame(1), Frame(2)};
    unsigned n = 0;
    PlatMsg msg;
    // The first present makes the desktop window and its renderer: not timed.
    PlatWindowPresent(window, frames[1].data(), kWidth, kHeight);
    while (PlatWindowGetMessage(&msg)) {
    }
    for (auto _ : state) {
        PlatWindowPresent(window, frames[n++ & 1].data(), kWidth, kHeight);
        // The game looks at its queue every frame, which pumps the desktop's events.
        while (PlatWindowGetMessage(&msg)) {
        }
    }
    state.counters["presents_per_s"] = benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
    PlatWindowDestroy(window);
}
BENCHMARK(BM_Present_Ours)->Name("Present1024x768/ours")->UseRealTime()->MinTime(2.0);

void BM_Present_XPutImage(benchmark::State& state) {
    Display* x = XOpenDisplay(nullptr);
    if (!x) {
        state.SkipWithError("no X display");
        return;
    }
    const int screen = DefaultScreen(x);
    const Window window = XCreateSimpleWindow(x, RootWindow(x, screen), 0, 0, kWidth, kHeight, 0, 0, 0);
    XMapWindow(x, window);
    XSync(x, False);
    const GC gc = XCreateGC(x, window, 0, nullptr);
    // The X server's own pixel format (32-bit words), converted once per frame as the
    // presenter converts its 3-byte pixels.
    std::vector<uint32_t> words((size_t)kWidth * kHeight);
    XImage* image =
        XCreateImage(x, DefaultVisual(x, screen), 24, ZPixmap, 0, (char*)words.data(), kWidth, kHeight, 32, kWidth * 4);
    const std::vector<uint8_t> frames[2] = {Frame(1), Frame(2)};
    unsigned n = 0;
    for (auto _ : state) {
        const uint8_t* p = frames[n++ & 1].data();
        for (size_t i = 0; i < words.size(); ++i, p += 3)
            words[i] = (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16;
        XPutImage(x, window, gc, image, 0, 0, 0, 0, kWidth, kHeight);
        XSync(x, False);
    }
    state.counters["presents_per_s"] = benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
    image->data = nullptr; // the words are ours
    XDestroyImage(image);
    XFreeGC(x, gc);
    XDestroyWindow(x, window);
    XCloseDisplay(x);
}
BENCHMARK(BM_Present_XPutImage)->Name("Present1024x768/xputimage")->UseRealTime()->MinTime(2.0);

class PresentReporter : public BenchGroupRatioReporter {
protected:
    void SeeRun(const std::string& name, const Run& run) override {
        if (name.find("/ours") != std::string::npos)
            m_ours = run.GetAdjustedRealTime() / 1e6; // ns -> ms
    }
    void PrintExtra() override {
        if (m_ours <= 0)
            return;
        printf("\npresent of a 1024x768 frame: %.3f ms = %.0f presents/s; the 60-fps frame budget is 16.667 ms "
               "(%.1f%% of it; the goal is at most 10%%)\n",
               m_ours, 1000.0 / m_ours, m_ours * 100.0 / 16.667);
    }

private:
    double m_ours = 0;
};

} // namespace

int main(int argc, char** argv) {
    // A scratch machine root and our own X server: nothing of the real home or desktop.
    char root[] = "/tmp/qv-bench-present-XXXXXX";
    if (!mkdtemp(root)) {
        fprintf(stderr, "WindowPresent: no scratch folder\n");
        return 1;
    }
    setenv("QV_ROOT", root, 1);
    StartupRun(g_startupBase, g_startupBaseCount);
    XvfbServer server;
    std::string error;
    if (!server.Start(1280, 1024, &error)) {
        fprintf(stderr, "WindowPresent: %s\n", error.c_str());
        return 1;
    }
    setenv("DISPLAY", server.Display().c_str(), 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    if (!PlatWindowStartPresenter()) {
        fprintf(stderr, "WindowPresent: the presenter did not start on %s\n", server.Display().c_str());
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    PresentReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    PlatWindowStopPresenter();
    server.Stop();
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
    return BenchExitCode();
}
