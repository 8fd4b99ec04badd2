// Orvex: the public interface for applications. Every function returns 0 on success and
// -1 on failure unless said otherwise.
#pragma once

#include <stddef.h>

// Draw targets for SelectTargetScreen (a "Graph" handle is also accepted).
#define SCREEN_ID_FRONT (-4)
#define SCREEN_ID_BACK (-2)

// Rectangle in pixels (left and top inside, right and bottom outside), laid out as a RECT.
struct OrvexRect
{
    long Left, Top, Right, Bottom;
};

// ---- Start and end ----
// Settings, taken only before Orvex_Startup.
int SetD3D11BgraSupport(int enable);

// Window mode: 1 windowed (a framed window the size of the screen), 0 full screen (the window
// covers the primary display, whose mode is never changed, and the screen is scaled into the
// largest centred rectangle of the same shape). Before Orvex_Startup it only records the
// choice; afterwards it switches at once and returns -1 when the screen could not be rebuilt
// in the new mode (the previous mode then stays).
int ChangeWindowMode(int windowed);

// Lifecycle. Orvex_Startup must run on the thread that will own the window.
int Orvex_Startup();
int PumpMessages(); // 0 to go on, -1 once the window has closed
int Orvex_Shutdown();

// ---- Screen ----
// Screen size and displays.
// One mode of a display; (-1, -1, -1, -1) stands for no mode.
struct DisplayModeInfo
{
    int Width, Height, ColorBitDepth, RefreshRate;
};
// Sets the screen size, colour depth (0 = 16; 8, 16 or 32) and refresh rate (0 = any). Before
// Orvex_Startup the values are only stored. Afterwards the screen is rebuilt: 0 when it now
// has every requested value, -2 when only the last resort 640 x 480 x 16 could be started,
// -1 otherwise (bad values, or the screen kept its previous mode). Graphs survive the change
// when the Direct3D 11 device can be kept.
int SetScreenMode(int width, int height, int colorBitDepth, int refreshRate);
// The number of distinct modes (16 bits or more) of display `displayIndex` (0 = the first
// monitor), or -1 for a bad index.
int QueryDisplayModeCount(int displayIndex);
// Mode `modeIndex` of display `displayIndex`, or (-1, -1, -1, -1) for a bad index.
DisplayModeInfo QueryDisplayModeInfo(int modeIndex, int displayIndex);

// Chooses where drawing goes: SCREEN_ID_BACK (shown by PresentScreen), SCREEN_ID_FRONT
// (shown about 30 times a second without PresentScreen) or a Graph made by CreateScreenGraph.
// Resets the clip rectangle to the whole target. -1 for anything else (the target stays).
int SelectTargetScreen(int screen);
// Fills the draw target (or the rectangle of it; null: the whole target) with black.
int ClearTargetScreen(const OrvexRect *rect);
// Shows the back screen in the window. -1 once the window has been closed.
int PresentScreen();

// The Direct3D 11 objects of the library (ID3D11Device *, ID3D11Texture2D *), or null when
// Direct3D 11 is not running. No reference is added.
const void *GetD3D11DeviceObject();
const void *GetD3D11BackBufferTexture();

// ---- Images ----
// A Graph is a picture the library holds (a texture, or a software image without Direct3D 11),
// named by a handle. The caller owns every Graph it creates and ends it with ReleaseGraph; the
// ones left at Orvex_Shutdown are listed in Log.txt and released then.

// Decodes a picture file (BMP, DDS, PNG, JPEG, GIF...; inside an .ova archive too) into a new
// Graph. Returns the handle, or -1 with the reason in the log.
int CreateGraphFromFile(const wchar_t *path);
// The same for encoded picture data in memory; the data is copied, the caller keeps its own.
int CreateGraphFromMemory(const void *data, size_t size);
// A blank Graph (transparent black) that SelectTargetScreen accepts as a draw target; useAlpha
// keeps an alpha channel in it. Returns the handle, or -1.
int CreateScreenGraph(int width, int height, int useAlpha);
// Cuts a sprite sheet into columns x rows Graphs of tileWidth x tileHeight, row by row, into
// outHandles (room for columns * rows). They share the sheet's pixels and each must be
// released. 0, or -1 with nothing created.
int CreateGraphTiles(int graph, int columns, int rows, int tileWidth, int tileHeight, int *outHandles);
// A new Graph showing the rectangle (x, y, width, height) of another, sharing its pixels; it
// stays valid after the other is released. Returns the handle, or -1.
int CreateGraphView(int graph, int x, int y, int width, int height);
// Ends a Graph (a draw target that goes becomes the front screen's place). 0, or -1.
int ReleaseGraph(int graph);
// Width and height of a Graph in pixels (either pointer may be null). 0, or -1.
int QueryGraphSize(int graph, int *width, int *height);
// 1 for a live Graph handle, 0 for anything else.
int IsGraphValid(int graph);
// Copies (x1, y1)-(x2, y2) of the current draw target into the Graph, whose size must be the
// rectangle's. 0, or -1 (nothing copied).
int CopyTargetToGraph(int x1, int y1, int x2, int y2, int graph);
// Writes the current draw target to a file: PNG for a ".png" name, otherwise BMP. 0, or -1.
int SaveTargetImage(const wchar_t *path);

// ---- Drawing ----
// 2D drawing into the current draw target. Coordinates are its pixels, origin top left;
// colours are 0xAARRGGBB. Each function returns 0, or -1 with a log line for a bad handle or
// argument (and before Orvex_Startup). Nothing is drawn outside the clip rectangle.

// Draws the Graph with its top-left corner at (x, y), honouring its alpha channel.
int PutGraph(int graph, float x, float y);
// Draws the Graph stretched so that its corners land on (x1, y1) and (x2, y2).
int PutGraphScaled(int graph, float x1, float y1, float x2, float y2);
// Draws the Graph scaled and turned by `radians` (clockwise on screen) around its own centre,
// which lands on (centerX, centerY).
int PutGraphRotated(int graph, float centerX, float centerY, float scale, float radians);

// Fills the pixels x1 <= x < x2, y1 <= y < y2 (an empty or reversed rectangle draws nothing).
int FillRectangle(int x1, int y1, int x2, int y2, unsigned int argb);
// Draws a line of the given thickness (> 0) from (x1, y1) to (x2, y2), with square ends at
// the end points.
int StrokeLine(float x1, float y1, float x2, float y2, unsigned int argb, float thickness);
// Fills a circle; a radius of 0 draws nothing, a negative one is refused.
int FillCircle(float centerX, float centerY, float radius, unsigned int argb);
// Fills a triangle (any winding).
int FillTriangle(float x1, float y1, float x2, float y2, float x3, float y3, unsigned int argb);

// How what is drawn meets the target: BLEND_KIND_NONE writes shapes as they are (their alpha
// goes into the target unmixed), while a Graph with an alpha channel still shows through where
// its alpha is below 255, as PutGraph says; the others mix the source, scaled by `amount`
// (0-255) and the source alpha, into it. Starts as BLEND_KIND_NONE.
#define BLEND_KIND_NONE 0
#define BLEND_KIND_ALPHA 1    // source x a + target x (1 - a)
#define BLEND_KIND_ADD 2      // target + source x a
#define BLEND_KIND_SUBTRACT 3 // target - source x a
#define BLEND_KIND_MULTIPLY 4 // target x source
int SetBlendKind(int kind, int amount);
// Multiplies the colour of everything drawn afterwards by red/255, green/255, blue/255
// (0-255 each; 255, 255, 255 leaves colours unchanged, as at start).
int SetTint(int red, int green, int blue);
// How Graphs are sampled when drawn scaled or turned (FILTER_KIND_NEAREST at start).
#define FILTER_KIND_NEAREST 0
#define FILTER_KIND_LINEAR 1
int SetFilterKind(int kind);
// Limits drawing to x1 <= x < x2, y1 <= y < y2 of the current draw target (the corners may come
// in any order; they are clamped to the target). Selecting a draw target resets it.
int SetClipRectangle(int x1, int y1, int x2, int y2);

// ---- Masks ----
// The screen mask holds one byte per screen pixel, all 0 at first. While it is enabled,
// drawing changes only the pixels whose mask byte is 0 and leaves the others as they were
// (a spotlight, a wipe). The first call below that needs it makes the mask; it lasts until
// Orvex_Shutdown. Each function returns -1 with a log line for a bad argument or handle, and
// before Orvex_Startup.

// A mask picture from a picture file (inside an .ova archive too): one byte per pixel, the
// picture's alpha, or its brightness when it has no alpha (or an opaque one everywhere).
// Returns the handle, or -1 for a missing or damaged file. The caller ends it with ReleaseMask.
int CreateMaskFromFile(const wchar_t *path);
// Writes the mask picture's non-zero pixels into the screen mask with its top-left corner at
// (x, y): MASK_MODE_SET copies their values in, MASK_MODE_CLEAR makes those bytes 0. Its
// zero pixels and whatever falls outside the screen leave the mask as it was.
#define MASK_MODE_CLEAR 0
#define MASK_MODE_SET 1
int StampMask(int mask, int x, int y, int mode);
// Sets the mask bytes x1 <= x < x2, y1 <= y < y2 (cut to the screen; a reversed rectangle
// sets nothing) to value, 0-255: 0 lets drawing through, anything else holds it back.
int FillMaskRegion(int x1, int y1, int x2, int y2, int value);
// on = 1: the following draws go through the screen mask; 0: they do not (the mask's bytes
// stay for the next time). Clearing the target is never masked.
int EnableMask(int on);
// Ends a mask picture (what it stamped into the screen mask stays). 0, or -1.
int ReleaseMask(int mask);

// ---- Input ----
// The states are those the last PumpMessages read; before Orvex_Startup everything
// reads as released and empty. Each function answers -1 for a bad argument.

// 1 while the key with that DirectInput scan code (0-255, e.g. 30 for A, 57 for Space) is
// held, else 0.
int IsKeyDown(int scanCode);
// All 256 keys at once into `state` (nonzero = held), indexed by scan code.
int QueryKeyboard(unsigned char state[256]);

#define MOUSE_BUTTON_LEFT 1
#define MOUSE_BUTTON_RIGHT 2
#define MOUSE_BUTTON_MIDDLE 4
// The mouse cursor in draw-screen pixels (it may lie outside the screen). -1 without a window.
int QueryMousePosition(int *x, int *y);
// The held mouse buttons as MOUSE_BUTTON_ bits.
int QueryMouseButtons(void);
// Wheel notches turned since the last call (positive away from the user); partial turns stay
// for the next call.
int TakeMouseWheel(void);

// The next UTF-16 unit typed into the window (IME results included; Backspace is 8, Enter 13,
// the arrow keys 28 to 31), or 0 when none is waiting. The library keeps up to 1024 units.
int TakeTypedChar(void);

// Joypads, numbered 1 to QueryPadCount() in the order they were found (XInput controllers
// first). Directions and buttons are bits: PAD_INPUT_DOWN .. PAD_INPUT_UP, then
// PAD_INPUT_BUTTON(n) for buttons 0 to 27 (on an XInput controller A, B, X, Y, LB, RB, Back,
// Start, left stick, right stick).
#define PAD_INPUT_DOWN 0x1u
#define PAD_INPUT_LEFT 0x2u
#define PAD_INPUT_RIGHT 0x4u
#define PAD_INPUT_UP 0x8u
#define PAD_INPUT_BUTTON(n) (0x10u << (n))
struct OrvexPadState
{
    unsigned int Buttons;
    int X, Y;                       // left stick, -1000..1000 after the dead zone (Y down is +)
    int Rx, Ry;                     // right stick, likewise
    int LeftTrigger, RightTrigger;  // 0..255
};
int QueryPadCount(void);
// The pad's state now. -1 for a pad number out of range or a null `state`.
int QueryPadState(int pad, OrvexPadState *state);
// Runs both motors at `strength` (0..1000; 0 stops them) for `milliseconds` (-1: until
// stopped). -1 for a bad argument or a pad that cannot vibrate.
int SetPadVibration(int pad, int strength, int milliseconds);

// ---- Files ----
// A path is relative to the current folder; data\a.txt is also found inside data.ova
// beside it (orvex_add_archive packs one), by the same plain path.
// Copies up to bufferSize bytes of the file into buffer (the caller's) and returns the file's
// whole size, which may be more: a null buffer with size 0 asks for the size. -1 on failure.
long long ReadFileToBuffer(const wchar_t *path, void *buffer, size_t bufferSize);

// ---- Log ----
// Appends text (UTF-16, line feeds become CR LF) to the library's Log.txt.
int AddLogText(const wchar_t *text);
