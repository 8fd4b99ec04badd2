// Frame cost and start-up time of the library beside a minimal hand-written Direct3D 11 program
// (window, device, swap chain, clear, present), vertical sync off for both. Each side runs in
// its own process, started by this one, so that "time from process start" means the same.
//   bench_frame.exe                  runs every side and prints the figures side by side
//   bench_frame.exe minimal          the minimal program with frame latency 1, as the library sets it
//   bench_frame.exe minimal-default  the minimal program with the driver's default frame latency
//   bench_frame.exe library          the library (each side writes bench_frame_<side>.txt)
//   bench_frame.exe pace             frame pacing at 60 frames a second: SetFrameRate beside a
//                                    loop that paces itself with Sleep (writes bench_frame_pace.txt)
#include <windows.h>
#include <d3d11.h>
#include <dxgi1_2.h>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>
#include "Orvex.h"
#include "OvGraphics.h"
#include "OvAppOverlay.h"

namespace {

const int FrameCount = 600;

double FileTimeMs(const FILETIME &t) { return (static_cast<double>(t.dwHighDateTime) * 4294967296.0 + t.dwLowDateTime) / 10000.0; }

double NowMs()
{
    FILETIME t;
    GetSystemTimeAsFileTime(&t);
    return FileTimeMs(t);
}

double ProcessStartMs()
{
    FILETIME created, exited, kernel, user;
    GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
    return FileTimeMs(created);
}

double ProcessCpuMs()
{
    FILETIME created, exited, kernel, user;
    GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
    return FileTimeMs(kernel) + FileTimeMs(user);
}

// The calling thread's own share: the rest of the process time is spent by the Direct3D
// implementation's threads (command stream and rasterizer) on the work the frame hands them.
double ThreadCpuMs()
{
    FILETIME created, exited, kernel, user;
    GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user);
    return FileTimeMs(kernel) + FileTimeMs(user);
}

double CounterMs()
{
    static LARGE_INTEGER frequency = {};
    if (!frequency.QuadPart) QueryPerformanceFrequency(&frequency);
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return static_cast<double>(now.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart);
}

struct Result
{
    double FirstPresentMs;  // process start to the end of the first present
    double CpuPerFrameMs;   // process CPU time per frame of the loop
    double ThreadCpuPerFrameMs; // of which the calling (main) thread's
    double WallPerFrameMs;
    double PartMs[4];       // library only: wall time in PumpMessages, ClearTargetScreen, PresentScreen,
                            // and the application's overlay (BeginDraw to EndDraw) in a second loop
};

void WriteResult(const char *name, const Result &r, const std::string &extra)
{
    char path[64];
    std::snprintf(path, sizeof path, "bench_frame_%s.txt", name);
    FILE *f = std::fopen(path, "w");
    if (!f) return;
    std::fprintf(f, "%.3f %.4f %.4f %.4f %.4f %.4f %.4f %.4f\n%s", r.FirstPresentMs, r.CpuPerFrameMs, r.ThreadCpuPerFrameMs,
                 r.WallPerFrameMs, r.PartMs[0], r.PartMs[1], r.PartMs[2], r.PartMs[3], extra.c_str());
    std::fclose(f);
}

// ---- The minimal program ----

LRESULT CALLBACK MinimalProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_DESTROY) PostQuitMessage(0);
    return DefWindowProcW(window, message, wParam, lParam);
}

int RunMinimal(const char *name, int latencyOne)
{
    HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW wc = {};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = MinimalProc;
    wc.hInstance = instance;
    wc.lpszClassName = L"MinimalBench";
    RegisterClassExW(&wc);
    RECT r = {0, 0, 640, 480};
    AdjustWindowRect(&r, WS_OVERLAPPEDWINDOW, FALSE);
    double started = ProcessStartMs();
    HWND window = CreateWindowExW(0, L"MinimalBench", L"Minimal", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100, r.right - r.left,
                                  r.bottom - r.top, nullptr, nullptr, instance, nullptr);
    double windowDone = NowMs() - started;
    wchar_t system[MAX_PATH];
    GetSystemDirectoryW(system, MAX_PATH);
    HMODULE d3d11 = LoadLibraryW((std::wstring(system) + L"\\d3d11.dll").c_str());
    HMODULE dxgi = LoadLibraryW((std::wstring(system) + L"\\dxgi.dll").c_str());
    if (!d3d11 || !dxgi) return 1;
    auto createDevice = reinterpret_cast<PFN_D3D11_CREATE_DEVICE>(reinterpret_cast<void *>(GetProcAddress(d3d11, "D3D11CreateDevice")));
    auto createFactory = reinterpret_cast<HRESULT(WINAPI *)(UINT, REFIID, void **)>(reinterpret_cast<void *>(GetProcAddress(dxgi, "CreateDXGIFactory2")));
    ID3D11Device *device = nullptr;
    ID3D11DeviceContext *context = nullptr;
    if (createDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, D3D11_CREATE_DEVICE_BGRA_SUPPORT | D3D11_CREATE_DEVICE_SINGLETHREADED, nullptr, 0,
                     D3D11_SDK_VERSION, &device, nullptr, &context) != S_OK)
        return 1;
    double deviceDone = NowMs() - started;
    // With latency 1 each present waits for the frame before it: the library asks for that, so
    // the like-for-like reference does too; the default-latency run shows what it costs.
    IDXGIDevice1 *dxgiDevice = nullptr;
    if (latencyOne && device->QueryInterface(IID_IDXGIDevice1, reinterpret_cast<void **>(&dxgiDevice)) == S_OK)
    {
        dxgiDevice->SetMaximumFrameLatency(1);
        dxgiDevice->Release();
    }
    IDXGIFactory2 *factory = nullptr;
    if (createFactory(0, IID_IDXGIFactory2, reinterpret_cast<void **>(&factory)) != S_OK) return 1;
    DXGI_SWAP_CHAIN_DESC1 desc = {};
    desc.Width = 640;
    desc.Height = 480;
    desc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    desc.SampleDesc.Count = 1;
    desc.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
    desc.BufferCount = 2;
    desc.SwapEffect = DXGI_SWAP_EFFECT_DISCARD;
    IDXGISwapChain1 *swapChain = nullptr;
    if (factory->CreateSwapChainForHwnd(device, window, &desc, nullptr, nullptr, &swapChain) != S_OK) return 1;
    double swapChainDone = NowMs() - started;
    ID3D11Texture2D *buffer = nullptr;
    swapChain->GetBuffer(0, IID_ID3D11Texture2D, reinterpret_cast<void **>(&buffer));
    ID3D11RenderTargetView *view = nullptr;
    device->CreateRenderTargetView(buffer, nullptr, &view);
    const FLOAT black[4] = {0, 0, 0, 0};

    auto frame = [&]() {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
        {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        context->OMSetRenderTargets(1, &view, nullptr);
        context->ClearRenderTargetView(view, black);
        swapChain->Present(0, 0);
    };
    Result result = {};
    frame();
    result.FirstPresentMs = NowMs() - ProcessStartMs();
    for (int i = 0; i < 30; ++i) frame(); // warm-up
    double cpu0 = ProcessCpuMs(), thread0 = ThreadCpuMs(), wall0 = CounterMs();
    for (int i = 0; i < FrameCount; ++i) frame();
    result.CpuPerFrameMs = (ProcessCpuMs() - cpu0) / FrameCount;
    result.ThreadCpuPerFrameMs = (ThreadCpuMs() - thread0) / FrameCount;
    result.WallPerFrameMs = (CounterMs() - wall0) / FrameCount;
    view->Release();
    buffer->Release();
    swapChain->Release();
    factory->Release();
    context->Release();
    device->Release();
    DestroyWindow(window);
    // Where its start goes, as milliseconds from process start, beside the library's phases.
    char extra[512];
    std::snprintf(extra, sizeof extra,
                  "  %-28s %8.1f ms\n  %-28s %8.1f ms\n  %-28s %8.1f ms\n  %-28s %8.1f ms\n  %-28s %8.1f ms (process start to end of first present)\n",
                  "process start to window", windowDone, "device", deviceDone - windowDone, "factory and swap chain",
                  swapChainDone - deviceDone, "first clear and present", result.FirstPresentMs - swapChainDone, "whole start",
                  result.FirstPresentMs);
    WriteResult(name, result, extra);
    return 0;
}

// ---- The library ----

// Milliseconds of the first log line (after the tab indentation) that contains `text`, or -1.
double LogTime(const std::vector<std::string> &lines, const char *text, bool last = false)
{
    double found = -1;
    for (const std::string &line : lines)
    {
        if (line.find(text) == std::string::npos) continue;
        found = std::atof(line.c_str());
        if (!last) break;
    }
    return found;
}

int RunLibrary()
{
    ChangeWindowMode(1);
    SetD3D11BgraSupport(1);
    Graphics_SetNoVSyncWait(1); // a setting taken before start-up only
    if (Orvex_Startup() < 0) return 1;
    double startupDone = NowMs() - ProcessStartMs();
    SelectTargetScreen(SCREEN_ID_BACK);
    Result result = {};
    auto frame = [&result] {
        double t0 = CounterMs();
        PumpMessages();
        double t1 = CounterMs();
        ClearTargetScreen(nullptr);
        double t2 = CounterMs();
        PresentScreen();
        double t3 = CounterMs();
        result.PartMs[0] += t1 - t0;
        result.PartMs[1] += t2 - t1;
        result.PartMs[2] += t3 - t2;
    };
    frame();
    result.FirstPresentMs = NowMs() - ProcessStartMs();
    for (int i = 0; i < 30; ++i) frame();
    for (double &part : result.PartMs) part = 0;
    double cpu0 = ProcessCpuMs(), thread0 = ThreadCpuMs(), wall0 = CounterMs();
    for (int i = 0; i < FrameCount; ++i) frame();
    for (double &part : result.PartMs) part /= FrameCount;
    result.CpuPerFrameMs = (ProcessCpuMs() - cpu0) / FrameCount;
    result.ThreadCpuPerFrameMs = (ThreadCpuMs() - thread0) / FrameCount;
    result.WallPerFrameMs = (CounterMs() - wall0) / FrameCount;

    // The application's overlay, timed on its own inside the same frame.
    Overlay_Setup();
    for (int i = 0; i < FrameCount; ++i)
    {
        PumpMessages();
        ClearTargetScreen(nullptr);
        double t0 = CounterMs();
        Overlay_Frame();
        result.PartMs[3] += CounterMs() - t0;
        PresentScreen();
    }
    result.PartMs[3] /= FrameCount;
    Overlay_Release();
    Orvex_Shutdown();

    // Where the start-up time goes, from the log's own millisecond stamps.
    std::vector<std::string> lines;
    if (FILE *f = std::fopen("Log.txt", "rb"))
    {
        char line[1024];
        while (std::fgets(line, sizeof line, f)) lines.push_back(line[0] == '\xEF' ? line + 3 : line);
        std::fclose(f);
    }
    struct { const char *Name, *From, *To; bool ToLast; } Phases[] = {
        {"timer test", "タイマーの精度を検査します", "パフォーマンスカウンター", false},
        {"window", "ウインドウクラスを登録します", "ＩＭＥを無効にしました", false},
        {"device and swap chain", "d3d11.dll の読み込み", "IDXGIOutput を取得します", false},
        {"format probe", "画面のフォーマットは", "描画用２チャンネル浮動小数点 32", false},
        {"shader compilation", "シェーダーコード関係の初期化", "各種シェーダー用定数バッファの作成", false},
        {"first clears and presents", "深度バッファを作成します", "ＯＶライブラリの初期化処理終了", false},
    };
    std::string extra;
    char text[256];
    std::snprintf(text, sizeof text, "Orvex_Startup returned %.1f ms after process start\n", startupDone);
    extra += text;
    double logEnd = LogTime(lines, "ＯＶライブラリの初期化処理終了");
    for (const auto &phase : Phases)
    {
        double from = LogTime(lines, phase.From), to = LogTime(lines, phase.To, phase.ToLast);
        if (from < 0 || to < 0) continue;
        std::snprintf(text, sizeof text, "  %-28s %8.1f ms\n", phase.Name, to - from);
        extra += text;
    }
    std::snprintf(text, sizeof text, "  %-28s %8.1f ms (log start to end of start-up)\n", "whole start-up", logEnd);
    extra += text;
    WriteResult("library", result, extra);
    return 0;
}

// Frame pacing: 600 frames at 60 a second paced by SetFrameRate beside 600 paced by the loop a
// game would write by hand (Sleep for the milliseconds left until the frame's slot), both with
// vertical sync off so that only the pacing sets the beat. Frame times are taken between the
// returns of PresentScreen.
struct PaceFigures
{
    double MeanMs, P99Ms, MaxMs;
};

PaceFigures PaceFiguresOf(std::vector<double> times)
{
    PaceFigures f = {};
    for (double t : times) f.MeanMs += t;
    f.MeanMs /= static_cast<double>(times.size());
    std::sort(times.begin(), times.end());
    f.P99Ms = times[(times.size() * 99) / 100];
    f.MaxMs = times.back();
    return f;
}

int RunPace()
{
    const int Warmup = 10;
    const double PeriodMs = 1000.0 / 60.0;
    ChangeWindowMode(1);
    SetVSync(0);
    if (Orvex_Startup() != 0) return 1;
    SelectTargetScreen(SCREEN_ID_BACK);
    std::vector<double> paced, slept;
    auto frame = [](int i) {
        PumpMessages();
        ClearTargetScreen(nullptr);
        FillRectangle(i % 600, 20, i % 600 + 40, 60, 0xFFFFFFFF);
    };

    // The two loops take turns in blocks of 100 frames, so that load elsewhere on a shared
    // machine falls on both alike. Each block starts after a few frames of its own pace.
    const int Block = 100;
    for (int block = 0; block < FrameCount / Block; ++block)
    {
        SetFrameRate(60);
        double last = CounterMs();
        for (int i = 0; i < Warmup + Block; ++i)
        {
            frame(i);
            PresentScreen();
            double now = CounterMs();
            if (i >= Warmup) paced.push_back(now - last);
            last = now;
        }

        SetFrameRate(0);
        double deadline = CounterMs() + PeriodMs;
        last = CounterMs();
        for (int i = 0; i < Warmup + Block; ++i)
        {
            frame(i);
            PresentScreen();
            double left = deadline - CounterMs();
            if (left > 0) Sleep(static_cast<DWORD>(left));
            deadline += PeriodMs;
            double now = CounterMs();
            if (i >= Warmup) slept.push_back(now - last);
            last = now;
        }
    }
    Orvex_Shutdown();

    PaceFigures a = PaceFiguresOf(paced), b = PaceFiguresOf(slept);
    FILE *f = std::fopen("bench_frame_pace.txt", "w");
    if (!f) return 1;
    std::fprintf(f, "%.4f %.4f %.4f %.4f %.4f %.4f\n", a.MeanMs, a.P99Ms, a.MaxMs, b.MeanMs, b.P99Ms, b.MaxMs);
    std::fclose(f);
    return 0;
}

int RunChild(const char *mode)
{
    wchar_t exe[MAX_PATH];
    GetModuleFileNameW(nullptr, exe, MAX_PATH);
    std::wstring command = L"\"" + std::wstring(exe) + L"\" ";
    for (const char *c = mode; *c; ++c) command += static_cast<wchar_t>(*c);
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    if (!CreateProcessW(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return -1;
    WaitForSingleObject(pi.hProcess, INFINITE);
    DWORD code = 1;
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return static_cast<int>(code);
}

bool ReadResult(const char *name, Result *r, std::string *extra)
{
    char path[64];
    std::snprintf(path, sizeof path, "bench_frame_%s.txt", name);
    FILE *f = std::fopen(path, "r");
    if (!f) return false;
    bool ok = std::fscanf(f, "%lf %lf %lf %lf %lf %lf %lf %lf\n", &r->FirstPresentMs, &r->CpuPerFrameMs, &r->ThreadCpuPerFrameMs,
                          &r->WallPerFrameMs, &r->PartMs[0], &r->PartMs[1], &r->PartMs[2], &r->PartMs[3]) == 8;
    char line[512];
    while (std::fgets(line, sizeof line, f)) *extra += line;
    std::fclose(f);
    return ok;
}

// Field by field median of the rounds.
Result Median(std::vector<Result> rounds)
{
    Result out = {};
    auto median = [&rounds](double Result::*field) {
        std::vector<double> values;
        for (const Result &r : rounds) values.push_back(r.*field);
        std::sort(values.begin(), values.end());
        return values[values.size() / 2];
    };
    out.FirstPresentMs = median(&Result::FirstPresentMs);
    out.CpuPerFrameMs = median(&Result::CpuPerFrameMs);
    out.ThreadCpuPerFrameMs = median(&Result::ThreadCpuPerFrameMs);
    out.WallPerFrameMs = median(&Result::WallPerFrameMs);
    for (int i = 0; i < 4; ++i)
    {
        std::vector<double> values;
        for (const Result &r : rounds) values.push_back(r.PartMs[i]);
        std::sort(values.begin(), values.end());
        out.PartMs[i] = values[values.size() / 2];
    }
    return out;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc > 1 && std::strcmp(argv[1], "minimal") == 0) return RunMinimal("minimal", 1);
    if (argc > 1 && std::strcmp(argv[1], "minimal-default") == 0) return RunMinimal("minimal-default", 0);
    if (argc > 1 && std::strcmp(argv[1], "library") == 0) return RunLibrary();
    if (argc > 1 && std::strcmp(argv[1], "pace") == 0) return RunPace();

    // The machine is shared: the two sides run alternately and each figure is the median of
    // its rounds, so that a burst of load elsewhere does not land on one side only.
    const int Rounds = 5;
    static const char *const Sides[3] = {"library", "minimal", "minimal-default"};
    std::vector<Result> runs[3];
    std::string libraryExtra, minimalExtra;
    for (int round = 0; round < Rounds; ++round)
        for (int side = 0; side < 3; ++side)
        {
            Result r = {};
            std::string extra;
            if (RunChild(Sides[side]) != 0 || !ReadResult(Sides[side], &r, &extra))
            {
                std::printf("%s run failed\n", Sides[side]);
                return 1;
            }
            runs[side].push_back(r);
            if (side == 0) libraryExtra = extra;
            if (side == 1) minimalExtra = extra;
        }
    Result library = Median(runs[0]), minimal = Median(runs[1]), minimalDefault = Median(runs[2]);
    std::printf("\nFrame: PumpMessages + ClearTargetScreen + PresentScreen, vsync off, %d frames\n", FrameCount);
    std::printf("                            %10s %10s %8s %16s\n", "library", "minimal", "ratio", "minimal, default");
    std::printf("                            %10s %10s %8s %16s\n", "", "latency 1", "", "frame latency");
    std::printf("  CPU ms per frame          %10.4f %10.4f %8.2f %16.4f   (goal: ratio within 1.05)\n", library.CpuPerFrameMs,
                minimal.CpuPerFrameMs, library.CpuPerFrameMs / minimal.CpuPerFrameMs, minimalDefault.CpuPerFrameMs);
    std::printf("    of it the main thread's %10.4f %10.4f %8.2f %16.4f\n", library.ThreadCpuPerFrameMs, minimal.ThreadCpuPerFrameMs,
                library.ThreadCpuPerFrameMs / minimal.ThreadCpuPerFrameMs, minimalDefault.ThreadCpuPerFrameMs);
    std::printf("  wall ms per frame         %10.4f %10.4f %8.2f %16.4f\n", library.WallPerFrameMs, minimal.WallPerFrameMs,
                library.WallPerFrameMs / minimal.WallPerFrameMs, minimalDefault.WallPerFrameMs);
    std::printf("  start to first present ms %10.1f %10.1f %8.2f %16.1f\n", library.FirstPresentMs, minimal.FirstPresentMs,
                library.FirstPresentMs / minimal.FirstPresentMs, minimalDefault.FirstPresentMs);
    std::printf("  library frame, wall ms: PumpMessages %.4f  ClearTargetScreen %.4f  PresentScreen %.4f\n", library.PartMs[0],
                library.PartMs[1], library.PartMs[2]);
    std::printf("  application overlay (BeginDraw to EndDraw), wall ms per frame %.4f beside the library frame's %.4f\n",
                library.PartMs[3], library.WallPerFrameMs);
    std::printf("  (median of %d alternating rounds)\n", Rounds);
    std::printf("Where the library's start-up time goes:\n%s", libraryExtra.c_str());
    std::printf("Where the minimal program's start goes:\n%s", minimalExtra.c_str());
    double cpuRatio = library.CpuPerFrameMs / minimal.CpuPerFrameMs, startRatio = library.FirstPresentMs / minimal.FirstPresentMs;
    std::printf("summary: frame: CPU per frame %.2fx the minimal Direct3D 11 loop (goal <= 1.05)\n", cpuRatio);
    std::printf("summary: frame: process start to first present %.2fx the minimal program (goal <= 1.5)\n", startRatio);

    PaceFigures pace = {}, sleep = {};
    FILE *f = RunChild("pace") == 0 ? std::fopen("bench_frame_pace.txt", "r") : nullptr;
    if (!f || std::fscanf(f, "%lf %lf %lf %lf %lf %lf", &pace.MeanMs, &pace.P99Ms, &pace.MaxMs, &sleep.MeanMs, &sleep.P99Ms,
                          &sleep.MaxMs) != 6)
    {
        std::printf("pace run failed\n");
        return 1;
    }
    std::fclose(f);
    const double target = 1000.0 / 60.0;
    std::printf("\nFrame pacing at 60 frames a second, %d frames, vsync off (ms between PresentScreen returns)\n", FrameCount);
    std::printf("                            %10s %10s\n", "SetFrameRate", "Sleep loop");
    std::printf("  mean                      %10.3f %10.3f   (goal: within 2 %% of %.3f)\n", pace.MeanMs, sleep.MeanMs, target);
    std::printf("  99th percentile           %10.3f %10.3f   (goal: under 20)\n", pace.P99Ms, sleep.P99Ms);
    std::printf("  longest                   %10.3f %10.3f\n", pace.MaxMs, sleep.MaxMs);
    std::printf("summary: frame pacing: mean %.3f ms (%+.2f %% of 16.667; Sleep loop %+.2f %%), 99th percentile %.2f ms "
                "(Sleep loop %.2f ms; goal: within 2 %%, under 20 ms)\n",
                pace.MeanMs, (pace.MeanMs / target - 1) * 100, (sleep.MeanMs / target - 1) * 100, pace.P99Ms, sleep.P99Ms);
    return 0;
}
