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

// ---- Time ----
// Microseconds since Orvex_Startup, from the performance counter. -1 before start-up.
long long QueryClock(void);
// Makes PresentScreen wait so that frames come `framesPerSecond` times a second, steadily
// and without drift (0, the default, does not wait; at most 1000). May be set at any time.
int SetFrameRate(int framesPerSecond);
// Seconds between the last two PresentScreen calls (their returns). -1 before start-up.
float QueryFrameSeconds(void);
// 1 (the default): each present waits for the display's vertical sync; 0: it does not.
int SetVSync(int on);

// ---- Window ----
// The window's title (Orvex by default), before or after Orvex_Startup. Copied; at most 255
// units are kept.
int SetWindowTitle(const wchar_t *title);
// 1 while the window is active and not minimized, 0 otherwise; -1 before start-up.
int IsWindowActive(void);
// While the window is inactive or minimized, PumpMessages and drawing wait (the game pauses)
// unless this is on. 0 (the default) or 1; may be set at any time.
int SetRunWhenInactive(int on);
// The executable's folder with a trailing separator, into `buffer` (`units` wide). Returns
// the units written (without the terminating zero), or with a null buffer the units needed
// (with it); -1 when the buffer is too small.
int QueryApplicationFolder(wchar_t *buffer, int units);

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
// The largest picture (width x height pixels) any picture file may declare: larger ones are
// refused with a log line before anything is allocated. 64 M pixels until set; kept until
// changed (callable any time, also before Orvex_Startup). 0, or -1 for maxPixels <= 0.
int SetPictureSizeLimit(long long maxPixels);

// ---- Loading in the background ----
// While on (1; 0, the default, loads at once), CreateGraphFromFile and CreateSoundFromFile return
// a handle at once and the file loads on the library's loader threads, while the game goes on
// presenting frames.
// Any function given a handle still loading waits for it. A file that cannot be read ends the
// handle (IsHandleReady then answers -1) with the reason in the log. Kept until changed.
// LoadFontData, which hands out no handle, returns 0 at once; CreateFontFace waits for the font
// files still loading, and a file that cannot be read leaves its reason in the log.
int SetAsyncLoading(int on);
// How many background loads are still queued or running.
int QueryPendingLoads(void);
// 1 when the handle's loading has finished, 0 while it goes on, -1 (logged) for a handle that
// does not exist (or whose load failed).
int IsHandleReady(int handle);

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

// ---- Transitions ----
// Scene changes drawn from two pictures, at whole-pixel positions, blended by alpha whatever
// SetBlendKind and SetTint say. Both Graphs must be of one size; -1 with a log line for a bad
// handle, size or value, and before start-up.

// Draws the Graph only where the rule picture (a Graph of the same size, read as brightness
// 0-255) is darker than `threshold` (0-255; moved from 0 to 255 over frames it wipes the
// Graph in, in the order of the rule's brightness), with an edge that fades over `softness`
// (0-255; 0 for a hard edge) levels of brightness. Threshold 0 draws nothing, 255 all of it.
int PutGraphWithRule(int graph, float x, float y, int ruleGraph, int threshold, int softness);
// Draws the cross-fade of two Graphs: `amount` 0 shows graph, 255 otherGraph, between them a mix.
int PutGraphBlended(int graph, float x, float y, int otherGraph, int amount);
// ---- Text ----
// Text drawn by the library with the system's fonts (DirectWrite: shaping, kerning, font
// fallback for kana, kanji and colour emoji, Japanese line breaking), glyphs cached in
// textures and drawn like Graphs: the blend kind, tint, clip rectangle, screen mask and draw
// target apply. Text is UTF-16; '\n' starts a new line. Null or empty text draws nothing.
#define FONT_FLAG_ITALIC 1
#define FONT_FLAG_NO_ANTIALIAS 2
#define FONT_FLAG_OUTLINE 4       // glyphs also get an outline 1/12 of the height wide (>= 1 pixel)
#define FONT_DEFAULT (-2)         // a 16-pixel UI font, made on first use (never -1)
#define TEXT_ALIGN_LEFT 0
#define TEXT_ALIGN_CENTER 1
#define TEXT_ALIGN_RIGHT 2
// A font of `family` (null or empty: the system's UI font; a family the system lacks falls
// back to it, logged) `pixelHeight` pixels high (0 < h <= 1024), weight 100-900 (0 = 400),
// FONT_FLAG_ bits. A "Font" handle the caller releases with ReleaseFontFace, or -1.
int CreateFontFace(const wchar_t *family, float pixelHeight, int weight, int flags);
// Makes the families of a TTF, OTF or TTC file (plain, or inside an .ova archive) available to
// CreateFontFace for the rest of the run, installing nothing. The number of families, or -1.
// With SetAsyncLoading on, the file is read on the loader and this returns 0 at once (-1 only
// for a null path); CreateFontFace waits for it, QueryPendingLoads counts it, failures are logged.
int LoadFontData(const wchar_t *path);
// Draws the text with the top-left of its first line's box at (x, y).
int PutText(int font, float x, float y, const wchar_t *text, unsigned int argb);
// The same with an outline of outlineArgb around every glyph (the font needs FONT_FLAG_OUTLINE).
int PutTextOutlined(int font, float x, float y, const wchar_t *text, unsigned int argb, unsigned int outlineArgb);
// Formats like printf (the library's formatter, any length), then draws as PutText.
int PutTextFormatted(int font, float x, float y, unsigned int argb, const wchar_t *format, ...);
// Wraps the text to the box's width (TEXT_ALIGN_ in it) and draws the lines that fit its
// height. The number of lines drawn, or -1.
int PutTextInBox(int font, const OrvexRect *box, const wchar_t *text, unsigned int argb, int align);
// The size of the text's box (maxWidth 0: no wrapping); either pointer may be null.
int MeasureText(int font, const wchar_t *text, float maxWidth, float *width, float *height);
// Ends a font made by CreateFontFace (FONT_DEFAULT is the library's own).
int ReleaseFontFace(int font);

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

// Key codes (DirectInput scan codes, Japanese keyboard layout for the symbol keys): the
// values IsKeyDown, CountKeyPresses and CountKeyReleases take.
#define KEY_CODE_ESCAPE 0x01
#define KEY_CODE_BACK 0x0E
#define KEY_CODE_TAB 0x0F
#define KEY_CODE_RETURN 0x1C
#define KEY_CODE_SPACE 0x39
#define KEY_CODE_LSHIFT 0x2A
#define KEY_CODE_RSHIFT 0x36
#define KEY_CODE_LCONTROL 0x1D
#define KEY_CODE_RCONTROL 0x9D
#define KEY_CODE_LALT 0x38
#define KEY_CODE_RALT 0xB8
#define KEY_CODE_LWIN 0xDB
#define KEY_CODE_RWIN 0xDC
#define KEY_CODE_APPS 0xDD
#define KEY_CODE_LEFT 0xCB
#define KEY_CODE_UP 0xC8
#define KEY_CODE_RIGHT 0xCD
#define KEY_CODE_DOWN 0xD0
#define KEY_CODE_INSERT 0xD2
#define KEY_CODE_DELETE 0xD3
#define KEY_CODE_HOME 0xC7
#define KEY_CODE_END 0xCF
#define KEY_CODE_PAGEUP 0xC9
#define KEY_CODE_PAGEDOWN 0xD1
#define KEY_CODE_CAPSLOCK 0x3A
#define KEY_CODE_SCROLLLOCK 0x46
#define KEY_CODE_PAUSE 0xC5
#define KEY_CODE_PRINTSCREEN 0xB7
#define KEY_CODE_NUMLOCK 0x45
#define KEY_CODE_KANA 0x70
#define KEY_CODE_KANJI 0x94
#define KEY_CODE_CONVERT 0x79
#define KEY_CODE_NOCONVERT 0x7B
#define KEY_CODE_MINUS 0x0C
#define KEY_CODE_CARET 0x90
#define KEY_CODE_YEN 0x7D
#define KEY_CODE_AT 0x91
#define KEY_CODE_LBRACKET 0x1A
#define KEY_CODE_RBRACKET 0x1B
#define KEY_CODE_SEMICOLON 0x27
#define KEY_CODE_COLON 0x92
#define KEY_CODE_COMMA 0x33
#define KEY_CODE_PERIOD 0x34
#define KEY_CODE_SLASH 0x35
#define KEY_CODE_BACKSLASH 0x2B
#define KEY_CODE_NUMPAD0 0x52
#define KEY_CODE_NUMPAD1 0x4F
#define KEY_CODE_NUMPAD2 0x50
#define KEY_CODE_NUMPAD3 0x51
#define KEY_CODE_NUMPAD4 0x4B
#define KEY_CODE_NUMPAD5 0x4C
#define KEY_CODE_NUMPAD6 0x4D
#define KEY_CODE_NUMPAD7 0x47
#define KEY_CODE_NUMPAD8 0x48
#define KEY_CODE_NUMPAD9 0x49
#define KEY_CODE_MULTIPLY 0x37
#define KEY_CODE_ADD 0x4E
#define KEY_CODE_SUBTRACT 0x4A
#define KEY_CODE_DECIMAL 0x53
#define KEY_CODE_DIVIDE 0xB5
#define KEY_CODE_F1 0x3B
#define KEY_CODE_F2 0x3C
#define KEY_CODE_F3 0x3D
#define KEY_CODE_F4 0x3E
#define KEY_CODE_F5 0x3F
#define KEY_CODE_F6 0x40
#define KEY_CODE_F7 0x41
#define KEY_CODE_F8 0x42
#define KEY_CODE_F9 0x43
#define KEY_CODE_F10 0x44
#define KEY_CODE_F11 0x57
#define KEY_CODE_F12 0x58
#define KEY_CODE_F13 0x64
#define KEY_CODE_F14 0x65
#define KEY_CODE_A 0x1E
#define KEY_CODE_B 0x30
#define KEY_CODE_C 0x2E
#define KEY_CODE_D 0x20
#define KEY_CODE_E 0x12
#define KEY_CODE_F 0x21
#define KEY_CODE_G 0x22
#define KEY_CODE_H 0x23
#define KEY_CODE_I 0x17
#define KEY_CODE_J 0x24
#define KEY_CODE_K 0x25
#define KEY_CODE_L 0x26
#define KEY_CODE_M 0x32
#define KEY_CODE_N 0x31
#define KEY_CODE_O 0x18
#define KEY_CODE_P 0x19
#define KEY_CODE_Q 0x10
#define KEY_CODE_R 0x13
#define KEY_CODE_S 0x1F
#define KEY_CODE_T 0x14
#define KEY_CODE_U 0x16
#define KEY_CODE_V 0x2F
#define KEY_CODE_W 0x11
#define KEY_CODE_X 0x2D
#define KEY_CODE_Y 0x15
#define KEY_CODE_Z 0x2C
#define KEY_CODE_0 0x0B
#define KEY_CODE_1 0x02
#define KEY_CODE_2 0x03
#define KEY_CODE_3 0x04
#define KEY_CODE_4 0x05
#define KEY_CODE_5 0x06
#define KEY_CODE_6 0x07
#define KEY_CODE_7 0x08
#define KEY_CODE_8 0x09
#define KEY_CODE_9 0x0A

// 1 while the key with that DirectInput scan code (0-255, e.g. 30 for A, 57 for Space) is
// held, else 0.
int IsKeyDown(int scanCode);
// All 256 keys at once into `state` (nonzero = held), indexed by scan code.
int QueryKeyboard(unsigned char state[256]);

// How many times the key went down (released) between the last two PumpMessages calls,
// taps shorter than a frame included; a held key's repeats are not counted. -1 for a code
// that is not one of the KEY_CODE_ values, and before start-up.
int CountKeyPresses(int scanCode);
int CountKeyReleases(int scanCode);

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

// The oldest click not yet taken: its MOUSE_BUTTON_ value and draw-screen position. 0, or -1
// when there is none (also for a null pointer, logged). The library keeps the last 64 clicks
// not taken, every click however short.
int TakeMouseClick(int *button, int *x, int *y);

// The next UTF-16 unit typed into the window (IME results included; Backspace is 8, Enter 13,
// the arrow keys 28 to 31), or 0 when none is waiting. The library keeps up to 1024 units.
int TakeTypedChar(void);

// Joypads, numbered 1 to QueryPadCount() in the order they were found (XInput controllers
// first). Directions and buttons are bits: PAD_UP, PAD_DOWN, PAD_LEFT, PAD_RIGHT (XInput's
// order), then PAD_BUTTON(n) for buttons 0 to 27 (on an XInput controller A, B, X, Y, LB, RB,
// Back, Start, left stick, right stick).
#define PAD_UP 0x1u
#define PAD_DOWN 0x2u
#define PAD_LEFT 0x4u
#define PAD_RIGHT 0x8u
#define PAD_BUTTON(n) (0x10u << (n))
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

// ---- Sound ----
// A Sound is a WAV (PCM 8, 16, 24 or 32-bit, or 32-bit float) or Ogg Vorbis sound, mono or
// stereo, told apart by its content, named by a handle. The caller owns every Sound it
// creates and ends it with ReleaseSound; the ones left at Orvex_Shutdown are listed in Log.txt
// and released then. Without an audio device everything works silently: positions still move.
// Each function returns -1 with a log line before Orvex_Startup and for a bad handle or argument.

// SOUND_FLAG_STREAM: decoded while it plays, in small blocks on the library's sound thread
// (music); without it the sound is decoded whole at creation (effects).
#define SOUND_FLAG_STREAM 1
// A sound file (inside an .ova archive too). Returns the handle, or -1 with the reason logged.
// With SetAsyncLoading on, the handle comes at once and loads in the background.
int CreateSoundFromFile(const wchar_t *path, int flags);
// The same for a sound file's bytes in memory; the data is copied, the caller keeps its own.
int CreateSoundFromMemory(const void *data, size_t size, int flags);
// Plays the sound from its beginning; loop 1 repeats it (see SetSoundLoopRange) until stopped.
// A sound already playing plays once more beside itself (up to 8 voices; the oldest is cut);
// a stream starts again instead.
int StartSound(int sound, int loop);
// Stops every voice of the sound with a short fade (no click).
int StopSound(int sound);
// paused 1 holds every voice of the sound where it is; 0 lets them go on.
int PauseSound(int sound, int paused);
// 1 while a voice of the sound plays (or is paused), 0 when none does, -1 for a bad handle.
int IsSoundPlaying(int sound);
// Linear gain 0 to 1 (1 at start); pan -1 (left only) to 1 (right only), 0 at start; speed
// (and pitch) 0.25 to 4, 1 at start. They apply to the playing voices at once.
int SetSoundVolume(int sound, float volume);
int SetSoundPan(int sound, float pan);
int SetSoundSpeed(int sound, float ratio);
// Gain 0 to 1 of everything the library plays.
int SetMasterVolume(float volume);
// A looping sound plays up to endSample once, then repeats [startSample, endSample) without a
// gap. Ogg Vorbis files with LOOPSTART and LOOPLENGTH comments start with that range; others
// with the whole sound. -1 for a range outside the sound (the range stays).
int SetSoundLoopRange(int sound, long long startSample, long long endSample);
// The length, and the position of the newest playing voice (0 when none plays), in samples
// per channel. -1 for a bad handle.
long long QuerySoundLength(int sound);
long long QuerySoundPosition(int sound);
// Ends the sound: its voices stop at once. 0, or -1.
int ReleaseSound(int sound);

// ---- Files ----
// A path is relative to the current folder; data\a.txt is also found inside data.ova
// beside it (orvex_add_archive packs one), by the same plain path.
// Copies up to bufferSize bytes of the file into buffer (the caller's) and returns the file's
// whole size, which may be more: a null buffer with size 0 asks for the size. -1 on failure.
long long ReadFileToBuffer(const wchar_t *path, void *buffer, size_t bufferSize);

// ---- Log ----
// Appends text (UTF-16, line feeds become CR LF) to the library's Log.txt.
int AddLogText(const wchar_t *text);
