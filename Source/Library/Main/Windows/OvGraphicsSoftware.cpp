// Software mode's Windows side: the GDI present of the MEMIMG main screen into the window, and
// the DirectDraw vertical-blank waiter that paces it while Direct3D 11 is not running. Called
// by the graphics core's present and start-up (through OvGraphicsWin.cpp).
#include "OvDisplay.h"
#include "OvGraphics.h"
#include "OvLog.h"
#include "OvThread.h"
#include "OvWinAPI.h"
#include "OvWindow.h"
#include <ddraw.h>

static struct
{
    // Owned reference, null until a setup has fully succeeded; the wait and the measurement test
    // it first.
    IDirectDraw7 *DirectDraw;
    std::int64_t Period;     // counter ticks between vertical blanks; -1 unknown
    // Counter value taken just after the latest wait for a blank. While it is 0, the elapsed time
    // normally looks long and the first wait goes straight to the blank.
    std::uint64_t LastVBlank;
} GraphicsSoftware = {nullptr, -1, 0};

IDirectDraw7 *Graphics_DirectDraw_Get() { return GraphicsSoftware.DirectDraw; }

// May be called repeatedly. The period is forgotten too, so a new object starts unmeasured.
int Graphics_DirectDraw_Release()
{
    if (GraphicsSoftware.DirectDraw) GraphicsSoftware.DirectDraw->Release();
    GraphicsSoftware.DirectDraw = nullptr;
    GraphicsSoftware.Period = -1;
    return 0;
}

int Graphics_DirectDraw_Setup()
{
    // Dropping the old object first lets setup run again without leaking a reference.
    Graphics_DirectDraw_Release();
    WinAPI_EnsureLoaded();
    Log_AddText(OV_T("DirectDraw オブジェクトの取得を行います....  "));
    void *object = nullptr;
    // CoCreateInstance needs COM initialised on the calling thread; without it the call fails and
    // setup returns -1.
    if (!WINAPI_HAS(CoCreateInstance) ||
        WINAPI_PROC(CoCreateInstance)(CLSID_DirectDraw7, nullptr, CLSCTX_ALL, IID_IDirectDraw7, &object) != S_OK || !object)
    {
        Log_AddText(OV_T("オブジェクトの取得に失敗しました\n"));
        return -1;
    }
    IDirectDraw7 *dd = static_cast<IDirectDraw7 *>(object);
    Log_AddText(OV_T("成功\n"));
    Log_AddText(OV_T("引き続き初期化処理... "));
    // An object made through CoCreateInstance has to be initialised before its other methods are
    // used. Null selects the active display driver.
    if (dd->Initialize(nullptr) != DD_OK)
    {
        Log_AddText(OV_T("DirectDrawオブジェクトの初期化に失敗しました\n"));
        dd->Release();
        return -1;
    }
    Log_AddText(OV_T("初期化に成功しました\n"));
    dd->SetCooperativeLevel(static_cast<HWND>(Window_GetMainWindow()), DDSCL_NORMAL);
    GraphicsSoftware.DirectDraw = dd;
    return 0;
}

static std::uint64_t Graphics_DirectDraw_Now() { return Time_PerfCount(); }

static void Graphics_DirectDraw_WaitBlank()
{
    // Returns when the blank begins, so the time stored next marks its start. The callers have
    // checked the object for null.
    GraphicsSoftware.DirectDraw->WaitForVerticalBlank(DDWAITVB_BLOCKBEGIN, nullptr);
    GraphicsSoftware.LastVBlank = Graphics_DirectDraw_Now();
}

int Graphics_DirectDraw_WaitVSync()
{
    if (!GraphicsSoftware.DirectDraw) return -1;
    // The lead is how long to sleep after the last blank: the period less 3 ms, or 4 ms while it
    // is unknown. A period of 16 ms gives 13 ms; one of 3 ms or less gives 0.
    std::uint64_t oneMs = Time_MilliToPerf(1);
    // Wake a little before the blank and wait for it, so the copy lands right after it.
    std::uint64_t lead = GraphicsSoftware.Period < 0 ? 4 * oneMs
                         : static_cast<std::uint64_t>(GraphicsSoftware.Period) > 3 * oneMs ? static_cast<std::uint64_t>(GraphicsSoftware.Period) - 3 * oneMs : 0;
    // A caller that arrives late, say 15 ms after the blank with a lead of 13 ms, skips the
    // sleeping loop and waits for the blank directly.
    if (Graphics_DirectDraw_Now() - GraphicsSoftware.LastVBlank >= lead)
    {
        Graphics_DirectDraw_WaitBlank();
        Sleep(0);
        return 0;
    }
    Sleep(0);
    while (Graphics_DirectDraw_Now() - GraphicsSoftware.LastVBlank < lead) Sleep(1);
    Graphics_DirectDraw_WaitBlank();
    return 0;
}

// Looks for ten intervals in a row that each differ from the one before by less than 1 ms, and
// stores their average. If 60 tries do not give ten, the period stays -1 and the wait uses its 4
// ms lead.
int Graphics_DirectDraw_MeasureVSync()
{
    if (!GraphicsSoftware.DirectDraw) return -1;
    GraphicsSoftware.Period = -1;
    std::uint64_t tolerance = Time_MilliToPerf(1);
    Graphics_DirectDraw_WaitBlank();
    std::uint64_t previous = GraphicsSoftware.LastVBlank, lastInterval = 0, sum = 0;
    int count = 0;
    for (int i = 0; i < 60; ++i)
    {
        Graphics_DirectDraw_WaitBlank();
        std::uint64_t interval = GraphicsSoftware.LastVBlank - previous;
        previous = GraphicsSoftware.LastVBlank;
        // The values are unsigned, so the smaller is taken from the larger.
        std::uint64_t diff = interval > lastInterval ? interval - lastInterval : lastInterval - interval;
        // The first interval has no predecessor to compare with, so counting starts at the second.
        if (i > 0 && diff < tolerance)
        {
            sum += interval;
            if (++count == 10)
            {
                GraphicsSoftware.Period = static_cast<std::int64_t>(sum / count);
                break;
            }
        }
        else
        {
            // One uneven interval, such as a missed blank, restarts the run so that it cannot
            // distort the average.
            sum = 0;
            count = 0;
        }
        lastInterval = interval;
        Sleep(5);
    }
    Graphics_DirectDraw_WaitVSync();
    return 0;
}

int Graphics_Software_GdiPresent(const MEMIMG *screen)
{
    HWND window = static_cast<HWND>(Window_GetMainWindow());
    if (!window || !MemImg_IsValid(screen)) return 0;
    const MemImgBuffer *buffer = screen->Buffer;
    const ColorFormat *format = buffer->Format;
    // GDI expects the three colour masks directly behind the header when the compression is
    // BI_BITFIELDS, so this layout can be passed as a BITMAPINFO.
    struct
    {
        BITMAPINFOHEADER Header;
        DWORD Masks[3];
    } info = {};
    info.Header.biSize = sizeof(BITMAPINFOHEADER);
    // The row length the MEMIMG keeps: its pitch in pixels.
    info.Header.biWidth = buffer->Pitch / format->BytesPerPixel;
    // A negative height tells GDI that the first row in memory is the top one; a positive one
    // would show the picture upside down.
    info.Header.biHeight = -screen->Height;
    info.Header.biPlanes = 1;
    info.Header.biBitCount = static_cast<WORD>(format->BitsPerPixel);
    info.Header.biCompression = BI_BITFIELDS;
    info.Masks[0] = format->MaskR;
    info.Masks[1] = format->MaskG;
    info.Masks[2] = format->MaskB;
    HDC dc = WINAPI_PROC(GetDC)(window);
    if (!dc) return 0;
    int width = screen->Width, height = screen->Height;
    double rateX = 1.0, rateY = 1.0;
    Window_GetExtendRate(&rateX, &rateY);
    // A rate of 0 or less counts as 1. A 640 x 480 screen at rate 1.5 becomes 960 x 720.
    int destW = static_cast<int>(width * (rateX > 0 ? rateX : 1.0)), destH = static_cast<int>(height * (rateY > 0 ? rateY : 1.0));
    const BITMAPINFO *bmi = reinterpret_cast<const BITMAPINFO *>(&info);
    int fit[4];
    // The full-screen rectangle comes first and is given as edges, so width and height are
    // differences. Without one, an unscaled picture is copied as it is and a scaled one is
    // stretched.
    if (Display_GetFullScreenDestRect(fit) == 0)
        WINAPI_PROC(StretchDIBits)(dc, fit[0], fit[1], fit[2] - fit[0], fit[3] - fit[1], 0, 0, width, height, screen->Pixels, bmi,
                                   DIB_RGB_COLORS, SRCCOPY);
    else if (destW == width && destH == height)
        WINAPI_PROC(SetDIBitsToDevice)(dc, 0, 0, static_cast<DWORD>(width), static_cast<DWORD>(height), 0, 0, 0, static_cast<UINT>(height),
                                       screen->Pixels, bmi, DIB_RGB_COLORS);
    else
    {
        RECT client = {0, 0, 0, 0};
        WINAPI_PROC(GetClientRect)(window, &client);
        // Centres the picture. If it is larger than the client area, x or y turns negative and
        // both sides are cut equally.
        int x = (client.right - client.left - destW) / 2, y = (client.bottom - client.top - destH) / 2;
        WINAPI_PROC(StretchDIBits)(dc, x, y, destW, destH, 0, 0, width, height, screen->Pixels, bmi, DIB_RGB_COLORS, SRCCOPY);
    }
    WINAPI_PROC(ReleaseDC)(window, dc);
    return 0;
}
