// The portable half of keyboard, mouse, text and touch input: the state record, the
// character ring, the click and button logs, the touch rings, the key table, and the public
// readers. The window procedure and the keyboard update (Windows/OvInputWin.cpp) fill it.
#include "OvInput.h"
#include "OvApiCheck.h"
#include "OvSystem.h"
#include "OvLog.h"
#include "OvApiCheck.h"
#include "../Include/Orvex.h"
#include <cstring>

// Keeps one global input record that the window procedure and keyboard update write into and the
// public readers take from. Key messages are counted in gathering arrays and become visible only
// when Input_LatchKeyEvents copies them across; typed units pass through a ring, and clicks
// through a bounded queue. Each touch record is compared with the one before it to work out which
// points went down or up. The run-time part must be cleared before use so that the primary touch
// starts as none, while settings, dead zone and key assignments lie outside it and survive.
// Nothing here takes a lock.
InputState Input;

// The standard correspondence of Windows virtual keys to DirectInput key codes (Japanese
// keyboard layout for the symbol keys), with the function keys marked.
const InputVirtualKeyRow Input_VirtualKeyTable[] = {
    {0x08, 0x0E, 0}, {0x09, 0x0F, 0}, {0x0D, 0x1C, 0}, {0xA0, 0x2A, 0}, {0xA1, 0x36, 0}, // Back Tab Return LShift RShift
    {0xA2, 0x1D, 0}, {0xA3, 0x9D, 0}, {0x1B, 0x01, 0}, {0x20, 0x39, 0},                  // LCtrl RCtrl Escape Space
    {0x21, 0xC9, 0}, {0x22, 0xD1, 0}, {0x23, 0xCF, 0}, {0x24, 0xC7, 0},                  // PageUp PageDown End Home
    {0x25, 0xCB, 0}, {0x26, 0xC8, 0}, {0x27, 0xCD, 0}, {0x28, 0xD0, 0},                  // Left Up Right Down
    {0x2D, 0xD2, 0}, {0x2E, 0xD3, 0},                                                    // Insert Delete
    {0xBD, 0x0C, 0}, {0xDE, 0x90, 0}, {0xDC, 0x7D, 0}, {0xC0, 0x91, 0}, {0xDB, 0x1A, 0}, // - ^ yen @ [
    {0xBB, 0x27, 0}, {0xBA, 0x92, 0}, {0xDD, 0x1B, 0}, {0xBC, 0x33, 0}, {0xBE, 0x34, 0}, // ; : ] , .
    {0xBF, 0x35, 0}, {0xE2, 0x2B, 0},                                                    // / backslash
    {0xA4, 0x38, 0}, {0xA5, 0xB8, 0}, {0x5B, 0xDB, 0}, {0x5C, 0xDC, 0}, {0x5D, 0xDD, 0}, // LAlt RAlt LWin RWin Apps
    {0x14, 0x3A, 0}, {0x91, 0x46, 0}, {0x13, 0xC5, 0}, {0x2C, 0xB7, 0}, {0x90, 0x45, 0}, // Caps Scroll Pause PrtSc NumLock
    {0x15, 0x70, 0}, {0x19, 0x94, 0}, {0x1C, 0x79, 0}, {0x1D, 0x7B, 0},                  // Kana Kanji Convert NoConvert
    {0x60, 0x52, 0}, {0x61, 0x4F, 0}, {0x62, 0x50, 0}, {0x63, 0x51, 0}, {0x64, 0x4B, 0}, // numeric 0-4
    {0x65, 0x4C, 0}, {0x66, 0x4D, 0}, {0x67, 0x47, 0}, {0x68, 0x48, 0}, {0x69, 0x49, 0}, // numeric 5-9
    {0x6A, 0x37, 0}, {0x6B, 0x4E, 0}, {0x6D, 0x4A, 0}, {0x6E, 0x53, 0}, {0x6F, 0xB5, 0}, // * + - . /
    {0x70, 0x3B, 1}, {0x71, 0x3C, 1}, {0x72, 0x3D, 1}, {0x73, 0x3E, 1}, {0x74, 0x3F, 1}, // F1-F5
    {0x75, 0x40, 1}, {0x76, 0x41, 1}, {0x77, 0x42, 1}, {0x78, 0x43, 1}, {0x79, 0x44, 1}, // F6-F10
    {0x7A, 0x57, 1}, {0x7B, 0x58, 1}, {0x7C, 0x64, 1}, {0x7D, 0x65, 1},                  // F11-F14
    {'A', 0x1E, 0}, {'B', 0x30, 0}, {'C', 0x2E, 0}, {'D', 0x20, 0}, {'E', 0x12, 0}, {'F', 0x21, 0},
    {'G', 0x22, 0}, {'H', 0x23, 0}, {'I', 0x17, 0}, {'J', 0x24, 0}, {'K', 0x25, 0}, {'L', 0x26, 0},
    {'M', 0x32, 0}, {'N', 0x31, 0}, {'O', 0x18, 0}, {'P', 0x19, 0}, {'Q', 0x10, 0}, {'R', 0x13, 0},
    {'S', 0x1F, 0}, {'T', 0x14, 0}, {'U', 0x16, 0}, {'V', 0x2F, 0}, {'W', 0x11, 0}, {'X', 0x2D, 0},
    {'Y', 0x15, 0}, {'Z', 0x2C, 0},
    {'0', 0x0B, 0}, {'1', 0x02, 0}, {'2', 0x03, 0}, {'3', 0x04, 0}, {'4', 0x05, 0},
    {'5', 0x06, 0}, {'6', 0x07, 0}, {'7', 0x08, 0}, {'8', 0x09, 0}, {'9', 0x0A, 0},
    {0xFFFF, 0, 0},
};

// Counts the rows before the 0xFFFF end row, so the table can grow without a separate size to keep
// in step. Each walk over the table relies on that last row.
int Input_VirtualKeyTableSize()
{
    int n = 0;
    while (Input_VirtualKeyTable[n].VirtualKey != 0xFFFF)
        ++n;
    return n;
}

// Reorders the bytes from virtual-key order to DirectInput order. Left, for example, is read from
// virtualKeys[0x25] and lands in keyState[0xCB]. Whole bytes are copied, so the low bits come
// along and readers have to mask bit 7.
void Input_StoreVirtualKeyState(const unsigned char virtualKeys[256], unsigned char keyState[INPUT_KEY_NUM])
{
    // Codes with no table row are not written by the loop, so without this they would keep
    // whatever the caller's array held.
    std::memset(keyState, 0, INPUT_KEY_NUM);
    for (const InputVirtualKeyRow *row = Input_VirtualKeyTable; row->VirtualKey != 0xFFFF; ++row)
        keyState[row->DirectInputKey] = virtualKeys[row->VirtualKey];
}

// Code 0 gives 0: the end row holds it too, but the loop stops before comparing that row.
int Input_IsTableKey(int scanCode)
{
    for (const InputVirtualKeyRow *row = Input_VirtualKeyTable; row->VirtualKey != 0xFFFF; ++row)
        if (row->DirectInputKey == scanCode)
            return 1;
    return 0;
}

// ---------------------------------------------------------------------------------------
// Start-up pieces

void Input_ClearRuntime()
{
    std::memset(&Input.Run, 0, sizeof Input.Run);
    // Zero is a usable point index, so "no primary touch" has to be -1 and cannot be left to the
    // memset.
    Input.Run.PrimaryDevice = Input.Run.PrimaryID = Input.Run.PrimaryIndex = -1;
}

void Input_EnsureDefaultDeadZone()
{
    // The flag guards the values, so a dead zone already in place is kept however often this is
    // called.
    if (Input.DeadZoneSet)
        return;
    Input.DeadZoneSet = 1;
    Input.DeadZone = INPUT_DEFAULT_DEAD_ZONE;
    Input.DeadZone16 = INPUT_DEFAULT_DEAD_ZONE16;
}

void Input_SetDefaultKeyAssignments()
{
    if (Input.DefaultsSet)
        return;
    Input.DefaultsSet = 1;
    // Every slot of all 16 inputs is first marked as unassigned, because a zeroed pair would not
    // read as "none". Only input number 1 then gets keys.
    for (auto &pad : Input.KeyAssign)
        for (auto &pair : pad)
            pair[0] = pair[1] = -1;
    // Input number 1 answers to the numeric keypad and the arrows, and to Z X C A S D Q W,
    // Escape and Space as buttons 1 to 10.
    static const short defaults[][2] = {
        {80, 208}, {75, 203}, {77, 205}, {72, 200},                      // down left right up
        {44, -1}, {45, -1}, {46, -1}, {30, -1}, {31, -1}, {32, -1}, {16, -1}, {17, -1}, {1, -1}, {57, -1},
    };
    // The row number is the assignment slot: rows 0 to 3 are the directions and row 4 is button 1.
    // Row 0, for example, gives "down" the codes 80 (numeric 2) and 208 (Down arrow). Slots past
    // the last row stay at -1.
    for (int i = 0; i < static_cast<int>(sizeof defaults / sizeof defaults[0]); ++i)
    {
        Input.KeyAssign[0][i][0] = defaults[i][0];
        Input.KeyAssign[0][i][1] = defaults[i][1];
    }
}

// Step 19 of start-up: the ring starts empty; the text-input and IME settings stay.
int Input_ResetCharBuffer()
{
    Log_AddText(OV_T("文字コードバッファの初期化を行います... "));
    std::memset(Input.Run.CharBuffer, 0, sizeof Input.Run.CharBuffer);
    Input.Run.CharWrite = Input.Run.CharRead = 0;
    Log_AddText(OV_T("完了しました\n"));
    return 0;
}

// The system's names for the lifecycle steps.
int Input_Initialize() { return Input_Startup(); }
int Input_Terminate() { return Input_Shutdown(); }

// ---------------------------------------------------------------------------------------
// Filled by the window procedure

static int Input_CharNext(int index)
{
    // The last valid index is INPUT_CHAR_BUFFER_UNITS itself, since the array has one slot more
    // than that; the index wraps after it, not at it.
    return index == INPUT_CHAR_BUFFER_UNITS ? 0 : index + 1;
}

// The ring is full when one more step of the write index would meet the read index, which would
// then look like empty. With CharRead 0 and CharWrite 1024, the next index is 0, so 1024 units are
// held and one slot stays unused.
int Input_IsCharBufferFull()
{
    return Input_CharNext(Input.Run.CharWrite) == Input.Run.CharRead;
}

// A full ring refuses the new unit with -1 and keeps the older ones, unlike the touch rings. The
// unit is stored before the write index moves on.
int Input_PushChar(OvWChar unit)
{
    if (Input_IsCharBufferFull())
        return -1;
    Input.Run.CharBuffer[Input.Run.CharWrite] = unit;
    Input.Run.CharWrite = Input_CharNext(Input.Run.CharWrite);
    return 0;
}

int Input_GetIMEInputFlag() { return Input.Set.IMEInput; }
int Input_GetTextInputFlag() { return Input.Set.TextInput; }
// Nothing sets the text-input state, so a reactivation has nothing to bring back.
int Input_RefreshTextInputState() { return 0; }

int Input_StoreClick(int button, int x, int y)
{
    // A click that finds the log full is dropped, and the result is still 0, so the caller cannot
    // tell from it.
    if (Input.Run.ClickNum >= INPUT_LOG_MAX)
        return 0;
    InputClick &click = Input.Run.Click[Input.Run.ClickNum++];
    click.X = x;
    click.Y = y;
    click.Button = button;
    return 0;
}

int Input_StoreButton(int button, int x, int y, int released)
{
    // Same rule as the click log: once INPUT_LOG_MAX events are held, the newest is dropped and 0
    // is returned. Presses and releases share this log in order of arrival.
    if (Input.Run.ButtonNum >= INPUT_LOG_MAX)
        return 0;
    InputButtonEvent &event = Input.Run.Button[Input.Run.ButtonNum++];
    event.Released = released;
    event.Button = button;
    event.X = x;
    event.Y = y;
    event.Extra = 0;
    return 0;
}

void Input_StoreKeyMessage(int scanCode, int released, int repeated)
{
    // Code 0 and codes outside the arrays are ignored. The repeat flag only suppresses presses; a
    // release counts whatever that flag says.
    if (scanCode <= 0 || scanCode >= INPUT_KEY_NUM || (repeated && !released))
        return;
    unsigned short &count = released ? Input.Run.KeyReleaseGathered[scanCode] : Input.Run.KeyPressGathered[scanCode];
    // The count stops at 65535; wrapping to 0 would make a very busy key look untouched.
    if (count < 0xFFFF)
        ++count;
}

// Copies first and clears after, so each event is readable for exactly one latch period. Two
// presses between calls read as 2, and after a further call with no new press the count is 0.
void Input_LatchKeyEvents()
{
    InputRuntime &run = Input.Run;
    std::memcpy(run.KeyPressCount, run.KeyPressGathered, sizeof run.KeyPressCount);
    std::memcpy(run.KeyReleaseCount, run.KeyReleaseGathered, sizeof run.KeyReleaseCount);
    std::memset(run.KeyPressGathered, 0, sizeof run.KeyPressGathered);
    std::memset(run.KeyReleaseGathered, 0, sizeof run.KeyReleaseGathered);
}

// A full ring overwrites its oldest entry.
template <typename Ring, typename Entry> static void Input_RingPush(Ring *ring, Entry *entries, const Entry &entry)
{
    // In a full ring the slot at Start is both the oldest entry and the next to be written. With
    // Start at 5, the new entry goes into slot 5 and Start becomes 6, so reading from Start still
    // runs oldest to newest.
    if (ring->Count == INPUT_TOUCH_RING_NUM)
    {
        entries[ring->Start] = entry;
        ring->Start = (ring->Start + 1) % INPUT_TOUCH_RING_NUM;
        return;
    }
    entries[(ring->Start + ring->Count) % INPUT_TOUCH_RING_NUM] = entry;
    ++ring->Count;
}

// Matches on ID alone, not on the device, and returns the index in the record or -1.
static int Input_TouchFindID(const InputTouchRecord &record, int id)
{
    for (int i = 0; i < record.PointNum; ++i)
        if (record.Point[i].ID == id)
            return i;
    return -1;
}

// Compares the new record with TouchCurrent to log the changes. If the last record held IDs 3 and
// 5 and this one holds 5 and 7, point 7 goes to TouchDown and point 3 to TouchUp.
int Input_StoreTouch(const InputTouchRecord *record)
{
    // The point count bounds every loop over the Point array below, so a bad one is refused before
    // anything is changed.
    if (!record || record->PointNum < 0 || record->PointNum > INPUT_TOUCH_POINT_MAX)
        return -1;
    InputRuntime &run = Input.Run;
    // Must be read before the history push below, which makes the count non-zero. With no earlier
    // record, every point counts as newly down and none as up.
    int first = run.TouchHistory.Count == 0;
    for (int i = 0; i < record->PointNum; ++i)
        if (first || Input_TouchFindID(run.TouchCurrent, record->Point[i].ID) < 0)
            Input_RingPush(&run.TouchDown, run.TouchDown.Point, record->Point[i]);
    // A lifted point is absent from the new record, so the entry logged is its last known one from
    // the previous record.
    if (!first)
        for (int i = 0; i < run.TouchCurrent.PointNum; ++i)
            if (Input_TouchFindID(*record, run.TouchCurrent.Point[i].ID) < 0)
                Input_RingPush(&run.TouchUp, run.TouchUp.Point, run.TouchCurrent.Point[i]);
    // History and current record are replaced only after both comparisons, which need the previous
    // record intact.
    Input_RingPush(&run.TouchHistory, run.TouchHistory.Record, *record);
    run.TouchCurrent = *record;

    if (record->PointNum == 0)
    {
        run.PrimaryDevice = run.PrimaryID = run.PrimaryIndex = -1;
        return 0;
    }
    // The primary touch is followed by device and ID, because its index can shift when other
    // points come or go. Only when it is no longer in the record does point 0 take over.
    for (int i = 0; i < record->PointNum; ++i)
    {
        if (record->Point[i].Device == run.PrimaryDevice && record->Point[i].ID == run.PrimaryID)
        {
            run.PrimaryIndex = i;
            return 0;
        }
    }
    run.PrimaryDevice = record->Point[0].Device;
    run.PrimaryID = record->Point[0].ID;
    run.PrimaryIndex = 0;
    return 0;
}

// Index 0 is the oldest entry held. An index outside the held count gives -1 and leaves `out`
// untouched.
int Input_TouchRingPoint(const InputTouchPointRing *ring, int index, InputTouchPoint *out)
{
    if (index < 0 || index >= ring->Count)
        return -1;
    *out = ring->Point[(ring->Start + index) % INPUT_TOUCH_RING_NUM];
    return 0;
}

// ---------------------------------------------------------------------------------------
// Public readers: the states as the last PumpMessages left them.

int IsKeyDown(int scanCode)
{
    // Any code from 0 to 255 is accepted here, in the key table or not; the press and release
    // counters are stricter.
    if (scanCode < 0 || scanCode >= INPUT_KEY_NUM)
        return Api_RefuseArgument(OV_T("IsKeyDown"), OV_T("scanCode"), OV_T("%d"), scanCode);
    return (Input.Run.KeyState[scanCode] & 0x80) ? 1 : 0;
}

int QueryKeyboard(unsigned char state[256])
{
    if (!state)
        return Api_RefuseNull(OV_T("QueryKeyboard"), OV_T("state"));
    // Only bit 7 is passed on, so each byte is either 0 or 0x80. The caller's array must have room
    // for all 256.
    for (int i = 0; i < INPUT_KEY_NUM; ++i)
        state[i] = Input.Run.KeyState[i] & 0x80;
    return 0;
}

int QueryMousePosition(int *x, int *y)
{
    if (!x) return Api_RefuseNull(OV_T("QueryMousePosition"), OV_T("x"));
    if (!y) return Api_RefuseNull(OV_T("QueryMousePosition"), OV_T("y"));
    // The pointers are checked first, so a null argument is reported even when there is no main
    // window yet.
    if (!Window_GetMainWindow()) return Api_RefuseNotStarted(OV_T("QueryMousePosition"));
    return Window_GetMousePoint(x, y);
}

int QueryMouseButtons(void)
{
    // The order must match the first three MouseButton slots. The X1 and X2 slots are not part of
    // the result.
    static const int bits[3] = {MOUSE_BUTTON_LEFT, MOUSE_BUTTON_RIGHT, MOUSE_BUTTON_MIDDLE};
    int result = 0;
    for (int i = 0; i < 3; ++i)
        if (Input.Run.MouseButton[i])
            result |= bits[i];
    return result;
}

int TakeMouseWheel(void)
{
    return Window_TakeWheel(1);
}

// Serves both counters; `function` is the public name used in the refusal. The range test comes
// before the array is indexed, and a code in range but in no table row is refused as well. Reading
// does not clear the count, so repeated calls agree until the next latch.
static int Input_KeyCount(const OvWChar *function, int scanCode, const unsigned short *counts)
{
    if (!Input.Run.Started) return Api_RefuseNotStarted(function);
    if (scanCode < 0 || scanCode >= INPUT_KEY_NUM || !Input_IsTableKey(scanCode))
        return Api_RefuseArgument(function, OV_T("scanCode"), OV_T("%d"), scanCode);
    return counts[scanCode];
}

int CountKeyPresses(int scanCode)
{
    return Input_KeyCount(OV_T("CountKeyPresses"), scanCode, Input.Run.KeyPressCount);
}

int CountKeyReleases(int scanCode)
{
    return Input_KeyCount(OV_T("CountKeyReleases"), scanCode, Input.Run.KeyReleaseCount);
}

// The click log is a queue: the oldest click leaves first, the rest move up. It holds
// INPUT_LOG_MAX clicks; clicks beyond that, never taken, are dropped as they come.
int TakeMouseClick(int *button, int *x, int *y)
{
    if (!Input.Run.Started) return Api_RefuseNotStarted(OV_T("TakeMouseClick"));
    if (!button) return Api_RefuseNull(OV_T("TakeMouseClick"), OV_T("button"));
    if (!x) return Api_RefuseNull(OV_T("TakeMouseClick"), OV_T("x"));
    if (!y) return Api_RefuseNull(OV_T("TakeMouseClick"), OV_T("y"));
    InputRuntime &run = Input.Run;
    // An empty queue also gives -1, with the three outputs left as they were.
    if (run.ClickNum <= 0) return -1;
    *button = run.Click[0].Button;
    *x = run.Click[0].X;
    *y = run.Click[0].Y;
    // The count is lowered first so that it equals the number of clicks to move: with 3 held, 2
    // move up; with 1 held, nothing is copied and the read stays inside the array.
    --run.ClickNum;
    std::memmove(&run.Click[0], &run.Click[1], sizeof run.Click[0] * static_cast<size_t>(run.ClickNum));
    return 0;
}

// Takes the oldest unit, one UTF-16 style unit per call at most, and returns 0 when the ring is
// empty. There is no start-up check: equal indices, as after a clear, simply read as empty.
int TakeTypedChar(void)
{
    if (Input.Run.CharRead == Input.Run.CharWrite)
        return 0;
    OvWChar unit = Input.Run.CharBuffer[Input.Run.CharRead];
    Input.Run.CharRead = Input_CharNext(Input.Run.CharRead);
    return unit;
}
