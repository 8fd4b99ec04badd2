// Loads the Windows API table, unloads it, and holds the UTF-16 wrappers with their ANSI
// paths. Called through WinAPI_EnsureLoaded by every module before it touches the table.
#include "OvWinAPI.h"
#include "OvChar.h"
#include "OvMemory.h"
#include "OvString.h"
#include <cstddef>
#include <cstring>

// Fills one shared table of system entry points at run time and lets callers use UTF-16 calls even
// where the W functions do nothing. Loading walks the library list, resolves the names by
// position, then probes one W function to set the flag that the wrappers branch on. With the flag
// set, a wrapper forwards its arguments unchanged; otherwise it converts text to the narrow
// format, calls the A function and converts results back. The wrappers make sure the table is
// loaded before reading the flag, because loading is what sets it. Unloading clears the table so
// that a later load can fill it again.
WinAPIState WinAPI;

// One row per library, built from the same macro list as the entry names so that the two cannot
// get out of step.
struct WinAPI_LibraryInfo
{
    const char *Name; // spelled as the system is asked for it
    // How many consecutive slots the library owns in WinAPI.Entry and in WinAPI_EntryNames.
    int EntryCount;
};

// Row i has to describe the library with id i, because WinAPI_Unload uses the ids as indexes here
// and in WinAPI.Module.
static const WinAPI_LibraryInfo WinAPI_Libraries[WINAPI_LIBRARY_COUNT] = {
#define OV_WINAPI_LIBRARY_INFO(id, dll, count) {dll, count},
    OV_WINAPI_LIBRARIES(OV_WINAPI_LIBRARY_INFO)
#undef OV_WINAPI_LIBRARY_INFO
};

// Names are laid out library after library in list order, so the name at an index belongs to the
// table slot at the same index. Moving a library or a name in the lists moves both together.
static const char *const WinAPI_EntryNames[WINAPI_ENTRY_COUNT] = {
#define OV_WINAPI_ENTRY_NAME(name) #name,
#define OV_WINAPI_LIBRARY_NAMES(id, dll, count) OV_WINAPI_ENTRIES_##id(OV_WINAPI_ENTRY_NAME)
    OV_WINAPI_LIBRARIES(OV_WINAPI_LIBRARY_NAMES)
#undef OV_WINAPI_LIBRARY_NAMES
#undef OV_WINAPI_ENTRY_NAME
};

// Each library's declared entry count matches its list, so the table cannot drift.
#define OV_WINAPI_COUNT_ONE(name) +1
// Each name in a list expands to +1, so a list of three names becomes 0 +1 +1 +1 and must equal
// the declared 3. A mismatch stops the build with the library's name in the message.
#define OV_WINAPI_CHECK_COUNT(id, dll, count) \
    static_assert((0 OV_WINAPI_ENTRIES_##id(OV_WINAPI_COUNT_ONE)) == count, "entry list of " dll);
OV_WINAPI_LIBRARIES(OV_WINAPI_CHECK_COUNT)
#undef OV_WINAPI_CHECK_COUNT
#undef OV_WINAPI_COUNT_ONE
static_assert(WINAPI_ENTRY_COUNT == 326, "the table holds 326 entry points");

// Libraries are given back in this order; kernel32 and ntdll stay mapped by the process anyway.
static const unsigned char WinAPI_UnloadOrder[WINAPI_LIBRARY_COUNT] = {
    WINAPI_LIBRARY_DWMAPI,  WINAPI_LIBRARY_WINMM,    WINAPI_LIBRARY_KERNEL32,    WINAPI_LIBRARY_OLE32,
    WINAPI_LIBRARY_OLEAUT32, WINAPI_LIBRARY_COMCTL32, WINAPI_LIBRARY_OLE32_PROXY, WINAPI_LIBRARY_USER32,
    WINAPI_LIBRARY_GDI32,   WINAPI_LIBRARY_ADVAPI32, WINAPI_LIBRARY_SHELL32,     WINAPI_LIBRARY_NTDLL,
    WINAPI_LIBRARY_MFPLAT,  WINAPI_LIBRARY_MFREADWRITE, WINAPI_LIBRARY_PROPSYS,  WINAPI_LIBRARY_USP10,
    WINAPI_LIBRARY_SHCORE,
};

// Computes where each library's run of slots begins, as a running sum of the entry counts. With
// counts 3, 5 and 2 the starts would be 0, 3 and 8. Load and unload both use it, so they agree on
// which slots belong to which library.
static void WinAPI_FirstEntries(int first[WINAPI_LIBRARY_COUNT])
{
    int entry = 0;
    for (int i = 0; i < WINAPI_LIBRARY_COUNT; ++i)
    {
        first[i] = entry;
        entry += WinAPI_Libraries[i].EntryCount;
    }
}

// Loads a library from the system directory only, so a file of the same name beside the program or
// in the current directory is not picked up. It calls the system functions directly rather than
// through the table, which is still empty when WinAPI_Load gets here. Returns null on failure; the
// caller owns the reference.
HMODULE WinAPI_LoadSystemLibrary(const char *name)
{
    HMODULE module = LoadLibraryExA(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (module)
        return module;

    // Systems without the search flag refuse it; the full path gives the same guarantee.
    char path[MAX_PATH + 64];
    // On success this is the length without the terminator; if the buffer is too small it is the
    // size needed, and on failure it is zero. The test below therefore rejects both zero and
    // anything from MAX_PATH up.
    UINT length = GetSystemDirectoryA(path, MAX_PATH);
    std::size_t nameLength = std::strlen(name);
    // The sum counts the separator and the terminator. For C:\Windows\system32 and user32.dll it
    // is 19 + 1 + 10 + 1 = 31 bytes, well within the buffer.
    if (length == 0 || length >= MAX_PATH || length + 1 + nameLength + 1 > sizeof path)
        return nullptr;
    path[length] = '\\';
    // The extra byte copies the terminator of the name as well.
    std::memcpy(path + length + 1, name, nameLength + 1);
    // With this flag and an absolute path, the library's own dependencies are looked for starting
    // in its directory instead of the program's.
    return LoadLibraryExA(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

// Fills the table once; later calls return at once until WinAPI_Unload. A missing library or
// export is not an error: its slots stay null and the result is still 0, so code using an optional
// function has to test its entry first.
int WinAPI_Load()
{
    if (WinAPI.Loaded)
        return 0;

    int first[WINAPI_LIBRARY_COUNT];
    WinAPI_FirstEntries(first);
    for (int i = 0; i < WINAPI_LIBRARY_COUNT; ++i)
    {
        // A library whose handle is already held is not loaded again, which would add a reference
        // that the single FreeLibrary in WinAPI_Unload does not give back.
        if (WinAPI.Module[i])
            continue;
        HMODULE module = WinAPI_LoadSystemLibrary(WinAPI_Libraries[i].Name);
        WinAPI.Module[i] = module;
        if (!module)
            continue;
        // GetProcAddress returns null for a name the library does not export, and that null is
        // what marks the function as absent.
        for (int k = 0; k < WinAPI_Libraries[i].EntryCount; ++k)
            WinAPI.Entry[first[i] + k] = reinterpret_cast<WinAPI_Proc>(GetProcAddress(module, WinAPI_EntryNames[first[i] + k]));
    }

    // Some systems export the W functions as stubs that do nothing: the unit left untouched
    // in the buffer tells them apart.
    WCHAR probe[1024];
    // 0xFFFF is not a character that a path starts with, so finding it still there means nothing
    // was written. When the W function is absent the marker also survives, and the wrappers take
    // the A path.
    probe[0] = 0xFFFF;
    if (WINAPI_HAS(GetCurrentDirectoryW))
        WINAPI_PROC(GetCurrentDirectoryW)(1024, probe);
    WinAPI.WideFunctionsUsable = probe[0] != 0xFFFF ? 1 : 0;

    // Set last, after the table and the flag are complete.
    WinAPI.Loaded = 1;
    return 0;
}

// Loads the table, then declares the process DPI awareness. This belongs early in start-up, since
// the system expects the setting before windows are created.
int WinAPI_LoadAndConfigure()
{
    WinAPI_Load();
    typedef HRESULT(WINAPI * SetProcessDpiAwarenessProc)(int);
    // The function is absent on older systems, where the step is skipped. Its result is ignored,
    // so a refusal, for example because the awareness was already set, does not stop start-up.
    if (WINAPI_HAS(SetProcessDpiAwareness))
        WINAPI_PROC_AS(SetProcessDpiAwarenessProc, SetProcessDpiAwareness)(1); // system DPI aware
    return 0;
}

// Frees the libraries and nulls their slots, which returns the table to a state WinAPI_Load can
// fill again. Pointers copied out of the table earlier must not be used after this. A later load
// probes the W functions anew, so a choice made through WinAPI_SetWideFunctionsUsable does not
// survive it.
int WinAPI_Unload()
{
    if (!WinAPI.Loaded)
        return 0;

    int first[WINAPI_LIBRARY_COUNT];
    WinAPI_FirstEntries(first);
    for (int n = 0; n < WINAPI_LIBRARY_COUNT; ++n)
    {
        // The order table holds library ids, so each id has to appear there exactly once: a
        // missing one would keep its library loaded and its slots filled.
        int i = WinAPI_UnloadOrder[n];
        if (WinAPI.Module[i])
            FreeLibrary(WinAPI.Module[i]);
        // Nulling the handle matters for reloading, because WinAPI_Load skips any library whose
        // handle is set.
        WinAPI.Module[i] = nullptr;
        for (int k = 0; k < WinAPI_Libraries[i].EntryCount; ++k)
            WinAPI.Entry[first[i] + k] = nullptr;
    }
    // The shader compiler is kept outside the library list, since its file name varies, and so it
    // is released separately.
    if (WinAPI.ShaderCompilerModule)
        FreeLibrary(WinAPI.ShaderCompilerModule);
    WinAPI.ShaderCompilerModule = nullptr;
    WinAPI.D3DCompile = nullptr;
    WinAPI.Loaded = 0;
    return 0;
}

// Loads the first shader compiler found and keeps it until WinAPI_Unload. The result is 0 even
// when none is found, so callers have to look at WinAPI.D3DCompile to learn whether it can be
// used.
int WinAPI_LoadShaderCompiler()
{
    if (WinAPI.ShaderCompilerModule)
        return 0;
    // Newest first: D3DCompiler_47.dll down to D3DCompiler_33.dll.
    for (int version = 47; version >= 33; --version)
    {
        // An array rather than a pointer to the literal, because the two digits at positions 12
        // and 13 are overwritten on each pass. For version 47 they become '4' (47 / 10) and '7'
        // (47 % 10).
        char name[] = "D3DCompiler_00.dll";
        name[12] = static_cast<char>('0' + version / 10);
        name[13] = static_cast<char>('0' + version % 10);
        HMODULE module = WinAPI_LoadSystemLibrary(name);
        if (!module)
            continue;
        WinAPI.ShaderCompilerModule = module;
        WinAPI.D3DCompile = reinterpret_cast<WinAPI_Proc>(GetProcAddress(module, "D3DCompile"));
        // Stops at the first library that loads, even if it were to lack the export; older
        // versions are not tried after that.
        break;
    }
    return 0;
}

// Switches desktop composition and remembers the last request, stored inverted as "off". Asking
// for on gives off = 0, and if that matches the stored value nothing is loaded or called.
int WinAPI_SetDesktopComposition(int on)
{
    int off = on ? 0 : 1;
    if (off == WinAPI.CompositionOff)
        return 0;
    WinAPI_EnsureLoaded();
    typedef HRESULT(WINAPI * DwmEnableCompositionProc)(UINT);
    if (WINAPI_HAS(DwmEnableComposition))
        WINAPI_PROC_AS(DwmEnableCompositionProc, DwmEnableComposition)(on ? 1 : 0);
    // Recorded whether or not the function exists or succeeds, so repeating the same request does
    // not try again.
    WinAPI.CompositionOff = off;
    return 0;
}

// Overrides the result of the probe, forcing the wrappers onto the W path or the A path.
void WinAPI_SetWideFunctionsUsable(int usable)
{
    // Loading has to come first: a load that happened afterwards would run the probe and overwrite
    // the value set here.
    WinAPI_EnsureLoaded();
    WinAPI.WideFunctionsUsable = usable ? 1 : 0;
}

// ---------------------------------------------------------------------------------------
// Text conversion for the A paths.

static void WinAPI_EnsureCodeFormats()
{
    // Zero in either setting counts as not chosen yet. The defaults are picked on first use, so
    // the A paths work even if no one has set up the text formats.
    if (Charset == 0 || WCharCodeFormat == 0)
        ChooseDefaultCodeFormats();
}

// A UTF-16 argument converted to the narrow format. Short texts stay on the stack; a null
// text stays null, and a resource number (MAKEINTRESOURCE, an atom) passes through unchanged.
struct WinAPI_NarrowText
{
    // What to hand to the A function. It points into Stack, at Allocated, or is the caller's own
    // value. Because it may point into the struct itself, a copied struct would still refer to the
    // original's buffer.
    const char *Text;
    // Set only when the text did not fit in Stack; null means there is nothing to free.
    char *Allocated;
    // Enough for texts of up to 82 units: 82 * 6 + 16 = 508 bytes fits, while 83 units give 514
    // and go to the heap.
    char Stack[512];
};

// Prepares a text for an A function. Returns 0 on success, and then WinAPI_NarrowText_Release must
// follow once the call is done. Returns -1 if memory runs out; Text is then not set, and there is
// nothing to release.
static int WinAPI_NarrowText_Set(WinAPI_NarrowText *t, const OvWChar *text)
{
    t->Allocated = nullptr;
    // A resource number is a small integer stored in the pointer. Reading it as text would access
    // an invalid address, so it has to be sorted out before the length is measured.
    if (!text || IS_INTRESOURCE(text))
    {
        t->Text = reinterpret_cast<const char *>(text);
        return 0;
    }
    WinAPI_EnsureCodeFormats();
    // A UTF-16 unit never needs more than six bytes in any narrow format.
    std::size_t bytes = static_cast<std::size_t>(WTextLength(text)) * 6 + 16;
    char *buffer = t->Stack;
    if (bytes > sizeof t->Stack)
    {
        buffer = static_cast<char *>(OV_ALLOC(bytes));
        if (!buffer)
            return -1;
        t->Allocated = buffer;
        // Counts the conversions that needed the heap.
        ++WinAPI.ConversionAllocations;
    }
    ConvertString(text, -1, WCharCodeFormat, buffer, bytes, CharCodeFormat);
    t->Text = buffer;
    return 0;
}

// Frees the heap buffer if there is one, so it suits short, null and resource-number texts too.
// Clearing the pointer makes a second release harmless, but Text must not be used afterwards.
static void WinAPI_NarrowText_Release(WinAPI_NarrowText *t)
{
    if (t->Allocated)
        OV_FREE(t->Allocated);
    t->Allocated = nullptr;
}

// Narrow text from an A function into a UTF-16 buffer of `units` units, always terminated.
// Returns the units written without the terminator.
static int WinAPI_WideText_From(OvWChar *dest, std::size_t units, const char *src)
{
    if (!dest || units == 0)
        return 0;
    WinAPI_EnsureCodeFormats();
    // Leaves an empty string if the conversion writes nothing.
    dest[0] = 0;
    // The capacity is given in bytes, not units: a field of 260 units is passed as 520.
    ConvertString(src, -1, CharCodeFormat, dest, units * sizeof(OvWChar), WCharCodeFormat);
    // Ends the text inside the buffer when it was too long and had to be cut.
    dest[units - 1] = 0;
    return WTextLength(dest);
}

// Fixed-size narrow field (not necessarily terminated) into a UTF-16 field of `units` units.
static void WinAPI_WideField_From(OvWChar *dest, std::size_t units, const char *src, std::size_t srcBytes)
{
    // Sized for the longest field converted here, the 260-byte file name of the find data, plus a
    // terminator. A longer source is cut to 260 bytes.
    char copy[260 + 1];
    if (srcBytes > sizeof copy - 1)
        srcBytes = sizeof copy - 1;
    // The field may be full with no terminator, and the conversion reads up to one, so the bytes
    // are copied and terminated first.
    std::memcpy(copy, src, srcBytes);
    copy[srcBytes] = 0;
    WinAPI_WideText_From(dest, units, copy);
}

// UTF-16 text into a fixed-size narrow field, always terminated.
static void WinAPI_NarrowField_From(char *dest, std::size_t bytes, const OvWChar *src)
{
    // The field needs at least one byte, since its last byte is always overwritten with the
    // terminator below.
    WinAPI_EnsureCodeFormats();
    dest[0] = 0;
    ConvertString(src, -1, WCharCodeFormat, dest, bytes, CharCodeFormat);
    dest[bytes - 1] = 0;
}

// Valid for real arrays only; given a pointer it would divide the pointer's size instead.
#define WINAPI_FIELD_UNITS(array) (sizeof(array) / sizeof((array)[0]))

// DEVMODE differs between the two variants only in its two name fields.
static_assert(offsetof(DEVMODEA, dmFormName) - offsetof(DEVMODEA, dmSpecVersion) ==
                  offsetof(DEVMODEW, dmFormName) - offsetof(DEVMODEW, dmSpecVersion),
              "DEVMODE fields between the names");
static_assert(sizeof(DEVMODEA) - offsetof(DEVMODEA, dmLogPixels) == sizeof(DEVMODEW) - offsetof(DEVMODEW, dmLogPixels),
              "DEVMODE fields after the names");
// Converts the two name fields and copies the blocks between and after them byte for byte, which
// the assertions above allow. Text differs in width, so one copy of the whole record would shift
// every field after the first name.
static void WinAPI_DevMode_ToWide(DEVMODEW *w, const DEVMODEA *a)
{
    // The middle block contains dmSize, so the copy would replace the caller's value with the
    // narrow size. That is 64 bytes smaller, as each of the two 32-character names takes one byte
    // per character instead of two. The saved value is put back below.
    WORD size = w->dmSize;
    WinAPI_WideField_From(w->dmDeviceName, WINAPI_FIELD_UNITS(w->dmDeviceName), reinterpret_cast<const char *>(a->dmDeviceName), sizeof a->dmDeviceName);
    std::memcpy(&w->dmSpecVersion, &a->dmSpecVersion, offsetof(DEVMODEA, dmFormName) - offsetof(DEVMODEA, dmSpecVersion));
    WinAPI_WideField_From(w->dmFormName, WINAPI_FIELD_UNITS(w->dmFormName), reinterpret_cast<const char *>(a->dmFormName), sizeof a->dmFormName);
    std::memcpy(&w->dmLogPixels, &a->dmLogPixels, sizeof(DEVMODEA) - offsetof(DEVMODEA, dmLogPixels));
    w->dmSize = size;
    // Driver data that may follow the record is not carried over, so none is announced.
    w->dmDriverExtra = 0;
}

// The reverse of WinAPI_DevMode_ToWide, for handing a mode to an A function.
static void WinAPI_DevMode_ToNarrow(DEVMODEA *a, const DEVMODEW *w)
{
    WinAPI_NarrowField_From(reinterpret_cast<char *>(a->dmDeviceName), sizeof a->dmDeviceName, w->dmDeviceName);
    std::memcpy(&a->dmSpecVersion, &w->dmSpecVersion, offsetof(DEVMODEW, dmFormName) - offsetof(DEVMODEW, dmSpecVersion));
    WinAPI_NarrowField_From(reinterpret_cast<char *>(a->dmFormName), sizeof a->dmFormName, w->dmFormName);
    std::memcpy(&a->dmLogPixels, &w->dmLogPixels, sizeof(DEVMODEW) - offsetof(DEVMODEW, dmLogPixels));
    // Must come after the block copy, which has just stored the wide record's size here.
    a->dmSize = sizeof(DEVMODEA);
    // The narrow record is a plain local in WinAPI_CreateDCW, with no room behind it for driver
    // data; the copied count would send the driver past its end.
    a->dmDriverExtra = 0;
}

// Sizes, times and attributes are the same in both records, but the name fields differ in width,
// so the fields are copied one at a time.
static void WinAPI_FindData_ToWide(WIN32_FIND_DATAW *w, const WIN32_FIND_DATAA *a)
{
    w->dwFileAttributes = a->dwFileAttributes;
    w->ftCreationTime = a->ftCreationTime;
    w->ftLastAccessTime = a->ftLastAccessTime;
    w->ftLastWriteTime = a->ftLastWriteTime;
    w->nFileSizeHigh = a->nFileSizeHigh;
    w->nFileSizeLow = a->nFileSizeLow;
    w->dwReserved0 = a->dwReserved0;
    w->dwReserved1 = a->dwReserved1;
    WinAPI_WideField_From(w->cFileName, WINAPI_FIELD_UNITS(w->cFileName), a->cFileName, sizeof a->cFileName);
    WinAPI_WideField_From(w->cAlternateFileName, WINAPI_FIELD_UNITS(w->cAlternateFileName), a->cAlternateFileName, sizeof a->cAlternateFileName);
}

// ---------------------------------------------------------------------------------------
// Wrappers that convert texts in.

HANDLE WinAPI_CreateFileW(LPCWSTR fileName, DWORD access, DWORD shareMode, LPSECURITY_ATTRIBUTES security,
                          DWORD creation, DWORD flags, HANDLE templateFile)
{
    // Has to precede the test of the flag, which has its real value only after loading.
    WinAPI_EnsureLoaded();
    if (WinAPI.WideFunctionsUsable)
        return WINAPI_PROC(CreateFileW)(fileName, access, shareMode, security, creation, flags, templateFile);
    WinAPI_NarrowText name;
    // Callers test CreateFile's own failure value, so a conversion failure must look the same.
    if (WinAPI_NarrowText_Set(&name, fileName) < 0)
        return INVALID_HANDLE_VALUE;
    // The narrow text only has to live until the call returns, so it is released right after.
    HANDLE result = WINAPI_PROC(CreateFileA)(name.Text, access, shareMode, security, creation, flags, templateFile);
    WinAPI_NarrowText_Release(&name);
    return result;
}

BOOL WinAPI_DeleteFileW(LPCWSTR fileName)
{
    WinAPI_EnsureLoaded();
    if (WinAPI.WideFunctionsUsable)
        return WINAPI_PROC(DeleteFileW)(fileName);
    WinAPI_NarrowText name;
    // Running out of memory is reported as FALSE, the same as a failed delete.
    if (WinAPI_NarrowText_Set(&name, fileName) < 0)
        return FALSE;
    BOOL result = WINAPI_PROC(DeleteFileA)(name.Text);
    WinAPI_NarrowText_Release(&name);
    return result;
}

BOOL WinAPI_SetCurrentDirectoryW(LPCWSTR path)
{
    WinAPI_EnsureLoaded();
    if (WinAPI.WideFunctionsUsable)
        return WINAPI_PROC(SetCurrentDirectoryW)(path);
    WinAPI_NarrowText name;
    if (WinAPI_NarrowText_Set(&name, path) < 0)
        return FALSE;
    BOOL result = WINAPI_PROC(SetCurrentDirectoryA)(name.Text);
    WinAPI_NarrowText_Release(&name);
    return result;
}

// A null name stays null through the conversion, so it still asks for the program's own module.
// The handle carries no extra reference and must not be freed.
HMODULE WinAPI_GetModuleHandleW(LPCWSTR moduleName)
{
    WinAPI_EnsureLoaded();
    if (WinAPI.WideFunctionsUsable)
        return WINAPI_PROC(GetModuleHandleW)(moduleName);
    WinAPI_NarrowText name;
    if (WinAPI_NarrowText_Set(&name, moduleName) < 0)
        return nullptr;
    HMODULE result = WINAPI_PROC(GetModuleHandleA)(name.Text);
    WinAPI_NarrowText_Release(&name);
    return result;
}

void WinAPI_OutputDebugStringW(LPCWSTR text)
{
    WinAPI_EnsureLoaded();
    if (WinAPI.WideFunctionsUsable)
    {
        // Debug output is optional, so on both paths a missing function just drops the text.
        if (WINAPI_HAS(OutputDebugStringW))
            WINAPI_PROC(OutputDebugStringW)(text);
        return;
    }
    WinAPI_NarrowText narrow;
    if (WinAPI_NarrowText_Set(&narrow, text) < 0)
        return;
    if (WINAPI_HAS(OutputDebugStringA))
        WINAPI_PROC(OutputDebugStringA)(narrow.Text);
    WinAPI_NarrowText_Release(&narrow);
}

// The class may be given by its atom, which passes through the conversion unchanged.
BOOL WinAPI_UnregisterClassW(LPCWSTR className, HINSTANCE instance)
{
    WinAPI_EnsureLoaded();
    if (WinAPI.WideFunctionsUsable)
        return WINAPI_PROC(UnregisterClassW)(className, instance);
    WinAPI_NarrowText name;
    if (WinAPI_NarrowText_Set(&name, className) < 0)
        return FALSE;
    BOOL result = WINAPI_PROC(UnregisterClassA)(name.Text, instance);
    WinAPI_NarrowText_Release(&name);
    return result;
}

// Either text may be null, meaning any class or any title, and the conversion keeps that meaning.
HWND WinAPI_FindWindowW(LPCWSTR className, LPCWSTR windowName)
{
    WinAPI_EnsureLoaded();
    if (WinAPI.WideFunctionsUsable)
        return WINAPI_PROC(FindWindowW)(className, windowName);
    WinAPI_NarrowText name, title;
    if (WinAPI_NarrowText_Set(&name, className) < 0)
        return nullptr;
    if (WinAPI_NarrowText_Set(&title, windowName) < 0)
    {
        // The first text may already hold a heap buffer, so it is released before giving up on the
        // second.
        WinAPI_NarrowText_Release(&name);
        return nullptr;
    }
    HWND result = WINAPI_PROC(FindWindowA)(name.Text, title.Text);
    WinAPI_NarrowText_Release(&title);
    WinAPI_NarrowText_Release(&name);
    return result;
}

HDC WinAPI_CreateDCW(LPCWSTR driver, LPCWSTR device, LPCWSTR port, const DEVMODEW *mode)
{
    WinAPI_EnsureLoaded();
    if (WinAPI.WideFunctionsUsable)
        return WINAPI_PROC(CreateDCW)(driver, device, port, mode);
    WinAPI_NarrowText texts[3];
    const OvWChar *sources[3] = {driver, device, port};
    int converted = 0;
    HDC result = nullptr;
    // Stops at the first failure, with converted holding the number of texts that need releasing.
    // If the second text fails, converted is 1, no device context is created, and only the first
    // text is released below.
    while (converted < 3 && WinAPI_NarrowText_Set(&texts[converted], sources[converted]) == 0)
        ++converted;
    if (converted == 3)
    {
        DEVMODEA narrowMode;
        if (mode)
            WinAPI_DevMode_ToNarrow(&narrowMode, mode);
        // A null mode has to stay null, because it asks for the device's default settings.
        result = WINAPI_PROC(CreateDCA)(texts[0].Text, texts[1].Text, texts[2].Text, mode ? &narrowMode : nullptr);
    }
    while (converted > 0)
        WinAPI_NarrowText_Release(&texts[--converted]);
    return result;
}

// The class name may be an atom and the title may be null; both survive the conversion. The
// creation parameter is passed on untouched to the window procedure.
HWND WinAPI_CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y,
                            int width, int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param)
{
    WinAPI_EnsureLoaded();
    if (WinAPI.WideFunctionsUsable)
        return WINAPI_PROC(CreateWindowExW)(exStyle, className, windowName, style, x, y, width, height, parent, menu, instance, param);
    WinAPI_NarrowText name, title;
    if (WinAPI_NarrowText_Set(&name, className) < 0)
        return nullptr;
    if (WinAPI_NarrowText_Set(&title, windowName) < 0)
    {
        WinAPI_NarrowText_Release(&name);
        return nullptr;
    }
    HWND result = WINAPI_PROC(CreateWindowExA)(exStyle, name.Text, title.Text, style, x, y, width, height, parent, menu, instance, param);
    WinAPI_NarrowText_Release(&title);
    WinAPI_NarrowText_Release(&name);
    return result;
}

ATOM WinAPI_RegisterClassExW(const WNDCLASSEXW *windowClass)
{
    WinAPI_EnsureLoaded();
    if (WinAPI.WideFunctionsUsable)
        return WINAPI_PROC(RegisterClassExW)(windowClass);
    // The W function judges a null record itself; on this path the fields are read here, so null
    // is turned away first.
    if (!windowClass)
        return 0;
    WinAPI_NarrowText menuName, className;
    if (WinAPI_NarrowText_Set(&menuName, windowClass->lpszMenuName) < 0)
        return 0;
    if (WinAPI_NarrowText_Set(&className, windowClass->lpszClassName) < 0)
    {
        WinAPI_NarrowText_Release(&menuName);
        return 0;
    }
    WNDCLASSEXA narrowClass;
    // The system uses the size to recognise the record, so it must be that of the narrow one, not
    // the caller's value.
    narrowClass.cbSize = sizeof narrowClass;
    narrowClass.style = windowClass->style;
    // The same procedure is registered on both paths. A class registered through the A function
    // gets its text messages in ANSI, so the procedure has to be ready for either.
    narrowClass.lpfnWndProc = windowClass->lpfnWndProc;
    narrowClass.cbClsExtra = windowClass->cbClsExtra;
    narrowClass.cbWndExtra = windowClass->cbWndExtra;
    narrowClass.hInstance = windowClass->hInstance;
    narrowClass.hIcon = windowClass->hIcon;
    narrowClass.hCursor = windowClass->hCursor;
    narrowClass.hbrBackground = windowClass->hbrBackground;
    // Often a resource number, in which case this is the caller's value unchanged.
    narrowClass.lpszMenuName = menuName.Text;
    narrowClass.lpszClassName = className.Text;
    narrowClass.hIconSm = windowClass->hIconSm;
    ATOM result = WINAPI_PROC(RegisterClassExA)(&narrowClass);
    WinAPI_NarrowText_Release(&className);
    WinAPI_NarrowText_Release(&menuName);
    return result;
}

// Returns 0 when a conversion fails, which is also MessageBox's own failure value and matches no
// button.
int WinAPI_MessageBoxW(HWND window, LPCWSTR text, LPCWSTR caption, UINT type)
{
    WinAPI_EnsureLoaded();
    if (WinAPI.WideFunctionsUsable)
        return WINAPI_PROC(MessageBoxW)(window, text, caption, type);
    WinAPI_NarrowText narrowText, narrowCaption;
    if (WinAPI_NarrowText_Set(&narrowText, text) < 0)
        return 0;
    if (WinAPI_NarrowText_Set(&narrowCaption, caption) < 0)
    {
        WinAPI_NarrowText_Release(&narrowText);
        return 0;
    }
    int result = WINAPI_PROC(MessageBoxA)(window, narrowText.Text, narrowCaption.Text, type);
    WinAPI_NarrowText_Release(&narrowCaption);
    WinAPI_NarrowText_Release(&narrowText);
    return result;
}

BOOL WinAPI_VerifyVersionInfoW(LPOSVERSIONINFOEXW info, DWORD typeMask, DWORDLONG conditionMask)
{
    WinAPI_EnsureLoaded();
    if (WinAPI.WideFunctionsUsable)
        return WINAPI_PROC(VerifyVersionInfoW)(info, typeMask, conditionMask);
    if (!info)
        return FALSE;
    // Rebuilt field by field because the service pack text in the middle has a different width.
    // The masks need no change, as they refer to fields by flag and not by position.
    OSVERSIONINFOEXA narrow;
    std::memset(&narrow, 0, sizeof narrow);
    narrow.dwOSVersionInfoSize = sizeof narrow;
    narrow.dwMajorVersion = info->dwMajorVersion;
    narrow.dwMinorVersion = info->dwMinorVersion;
    narrow.dwBuildNumber = info->dwBuildNumber;
    narrow.dwPlatformId = info->dwPlatformId;
    WinAPI_NarrowField_From(narrow.szCSDVersion, sizeof narrow.szCSDVersion, info->szCSDVersion);
    narrow.wServicePackMajor = info->wServicePackMajor;
    narrow.wServicePackMinor = info->wServicePackMinor;
    narrow.wSuiteMask = info->wSuiteMask;
    narrow.wProductType = info->wProductType;
    narrow.wReserved = info->wReserved;
    return WINAPI_PROC(VerifyVersionInfoA)(&narrow, typeMask, conditionMask);
}

// ---------------------------------------------------------------------------------------
// Wrappers that convert texts back.

DWORD WinAPI_GetCurrentDirectoryW(DWORD bufferUnits, LPWSTR buffer)
{
    WinAPI_EnsureLoaded();
    if (WinAPI.WideFunctionsUsable)
        return WINAPI_PROC(GetCurrentDirectoryW)(bufferUnits, buffer);

    char stack[1024];
    char *narrow = stack;
    // When the path fits, the result is its length without the terminator; otherwise it is the
    // size needed with the terminator. A result below the buffer size therefore means the text is
    // there.
    DWORD length = WINAPI_PROC(GetCurrentDirectoryA)(sizeof stack, stack);
    if (length >= sizeof stack)
    {
        // Longer than the stack buffer: the result was the size needed.
        narrow = static_cast<char *>(OV_ALLOC(length + 1));
        if (!narrow)
            return 0;
        ++WinAPI.ConversionAllocations;
        DWORD again = WINAPI_PROC(GetCurrentDirectoryA)(length + 1, narrow);
        // The directory can change between the two calls. If the new path no longer fits, the
        // buffer holds no usable text and the length becomes 0, which ends as a failure.
        // Otherwise, with 1200 reported first, the second call returns 1199 and is accepted.
        length = again <= length ? again : 0;
    }
    DWORD result = 0;
    if (length > 0)
    {
        WinAPI_EnsureCodeFormats();
        // As the W function does: the units needed (terminator included) when the buffer is
        // too small, otherwise the units written without the terminator.
        DWORD needed = static_cast<DWORD>(ConvertString(narrow, -1, CharCodeFormat, nullptr, 0, WCharCodeFormat) / sizeof(OvWChar));
        // For C:\Work the conversion needs 16 bytes, so needed is 8. A buffer of 7 units gets 8 as
        // the answer and no text; one of 8 units gets the text and the answer 7.
        if (!buffer || needed > bufferUnits)
            result = needed;
        else
            result = static_cast<DWORD>(WinAPI_WideText_From(buffer, bufferUnits, narrow));
    }
    if (narrow != stack)
        OV_FREE(narrow);
    return result;
}

HANDLE WinAPI_FindFirstFileW(LPCWSTR pattern, LPWIN32_FIND_DATAW findData)
{
    WinAPI_EnsureLoaded();
    if (WinAPI.WideFunctionsUsable)
        return WINAPI_PROC(FindFirstFileW)(pattern, findData);
    WinAPI_NarrowText narrowPattern;
    if (WinAPI_NarrowText_Set(&narrowPattern, pattern) < 0)
        return INVALID_HANDLE_VALUE;
    WIN32_FIND_DATAA narrow;
    HANDLE result = WINAPI_PROC(FindFirstFileA)(narrowPattern.Text, &narrow);
    // The narrow record is filled only on success, so on failure the caller's record is left as it
    // was.
    if (result != INVALID_HANDLE_VALUE)
        WinAPI_FindData_ToWide(findData, &narrow);
    WinAPI_NarrowText_Release(&narrowPattern);
    return result;
}

BOOL WinAPI_FindNextFileW(HANDLE find, LPWIN32_FIND_DATAW findData)
{
    WinAPI_EnsureLoaded();
    if (WinAPI.WideFunctionsUsable)
        return WINAPI_PROC(FindNextFileW)(find, findData);
    WIN32_FIND_DATAA narrow;
    BOOL result = WINAPI_PROC(FindNextFileA)(find, &narrow);
    // At the end of the listing the caller's record keeps the previous entry, because the local
    // one has not been filled.
    if (result)
        WinAPI_FindData_ToWide(findData, &narrow);
    return result;
}

BOOL WinAPI_EnumDisplayDevicesW(LPCWSTR device, DWORD deviceIndex, PDISPLAY_DEVICEW displayDevice, DWORD flags)
{
    WinAPI_EnsureLoaded();
    if (WinAPI.WideFunctionsUsable)
        return WINAPI_PROC(EnumDisplayDevicesW)(device, deviceIndex, displayDevice, flags);
    if (!displayDevice)
        return FALSE;
    WinAPI_NarrowText name;
    if (WinAPI_NarrowText_Set(&name, device) < 0)
        return FALSE;
    DISPLAY_DEVICEA narrow;
    std::memset(&narrow, 0, sizeof narrow);
    // The system requires the size to be set before the call, and it must be that of the narrow
    // record.
    narrow.cb = sizeof narrow;
    BOOL result = WINAPI_PROC(EnumDisplayDevicesA)(name.Text, deviceIndex, &narrow, flags);
    if (result)
    {
        // The caller's cb is not touched, so the record can be used again for the next index.
        WinAPI_WideField_From(displayDevice->DeviceName, WINAPI_FIELD_UNITS(displayDevice->DeviceName), narrow.DeviceName, sizeof narrow.DeviceName);
        WinAPI_WideField_From(displayDevice->DeviceString, WINAPI_FIELD_UNITS(displayDevice->DeviceString), narrow.DeviceString, sizeof narrow.DeviceString);
        displayDevice->StateFlags = narrow.StateFlags;
        WinAPI_WideField_From(displayDevice->DeviceID, WINAPI_FIELD_UNITS(displayDevice->DeviceID), narrow.DeviceID, sizeof narrow.DeviceID);
        WinAPI_WideField_From(displayDevice->DeviceKey, WINAPI_FIELD_UNITS(displayDevice->DeviceKey), narrow.DeviceKey, sizeof narrow.DeviceKey);
    }
    WinAPI_NarrowText_Release(&name);
    return result;
}

BOOL WinAPI_EnumDisplaySettingsW(LPCWSTR deviceName, DWORD modeNum, DEVMODEW *mode)
{
    WinAPI_EnsureLoaded();
    if (WinAPI.WideFunctionsUsable)
        return WINAPI_PROC(EnumDisplaySettingsW)(deviceName, modeNum, mode);
    if (!mode)
        return FALSE;
    WinAPI_NarrowText name;
    if (WinAPI_NarrowText_Set(&name, deviceName) < 0)
        return FALSE;
    DEVMODEA narrow;
    std::memset(&narrow, 0, sizeof narrow);
    // Tells the system how large the record is; the caller's own dmSize is kept by
    // WinAPI_DevMode_ToWide.
    narrow.dmSize = sizeof narrow;
    BOOL result = WINAPI_PROC(EnumDisplaySettingsA)(name.Text, modeNum, &narrow);
    if (result)
        WinAPI_DevMode_ToWide(mode, &narrow);
    WinAPI_NarrowText_Release(&name);
    return result;
}

BOOL WinAPI_GetMonitorInfoW(HMONITOR monitor, LPMONITORINFO info)
{
    WinAPI_EnsureLoaded();
    if (WinAPI.WideFunctionsUsable)
        return WINAPI_PROC(GetMonitorInfoW)(monitor, info);
    if (!info)
        return FALSE;
    MONITORINFOEXA narrow;
    std::memset(&narrow, 0, sizeof narrow);
    // The extended record is always requested, so the device name is at hand if the caller turns
    // out to have room for it.
    narrow.cbSize = sizeof narrow;
    BOOL result = WINAPI_PROC(GetMonitorInfoA)(monitor, &narrow);
    if (!result)
        return result;
    // Copied one by one so that the caller's cbSize, which is tested next, stays as it was given.
    info->rcMonitor = narrow.rcMonitor;
    info->rcWork = narrow.rcWork;
    info->dwFlags = narrow.dwFlags;
    // Only a caller that passed the extended record has room for the device name.
    if (info->cbSize >= sizeof(MONITORINFOEXW))
    {
        MONITORINFOEXW *extended = reinterpret_cast<MONITORINFOEXW *>(info);
        WinAPI_WideField_From(extended->szDevice, WINAPI_FIELD_UNITS(extended->szDevice), narrow.szDevice, sizeof narrow.szDevice);
    }
    return result;
}

BOOL WinAPI_GetVersionExW(LPOSVERSIONINFOW info)
{
    // Checked before the branch, so null gives FALSE on both paths.
    if (!info)
        return FALSE;
    WinAPI_EnsureLoaded();
    if (WinAPI.WideFunctionsUsable)
        return WINAPI_PROC(GetVersionExW)(info);
    OSVERSIONINFOA narrow;
    std::memset(&narrow, 0, sizeof narrow);
    // Five 4-byte numbers and 128 bytes of text make 20 + 128 = 148. The wide record has 256 bytes
    // of text, so its size would be wrong here.
    narrow.dwOSVersionInfoSize = sizeof narrow; // 148 bytes
    BOOL result = WINAPI_PROC(GetVersionExA)(&narrow);
    if (!result)
        return result;
    info->dwMajorVersion = narrow.dwMajorVersion;
    info->dwMinorVersion = narrow.dwMinorVersion;
    info->dwBuildNumber = narrow.dwBuildNumber;
    info->dwPlatformId = narrow.dwPlatformId;
    WinAPI_WideField_From(info->szCSDVersion, WINAPI_FIELD_UNITS(info->szCSDVersion), narrow.szCSDVersion, sizeof narrow.szCSDVersion);
    return result;
}

UINT WinAPI_DragQueryFileW(HDROP drop, UINT fileIndex, LPWSTR buffer, UINT bufferUnits)
{
    WinAPI_EnsureLoaded();
    if (WinAPI.WideFunctionsUsable)
        return WINAPI_PROC(DragQueryFileW)(drop, fileIndex, buffer, bufferUnits);
    // This index asks for the number of dropped files, so there is no text to convert.
    if (fileIndex == 0xFFFFFFFF)
        return WINAPI_PROC(DragQueryFileA)(drop, fileIndex, nullptr, 0);

    // With no buffer the call returns the length without the terminator, hence the extra byte in
    // the allocation and in the second call.
    UINT bytes = WINAPI_PROC(DragQueryFileA)(drop, fileIndex, nullptr, 0);
    if (bytes == 0)
        return 0;
    char *narrow = static_cast<char *>(OV_ALLOC(bytes + 1));
    if (!narrow)
        return 0;
    UINT result = 0;
    if (WINAPI_PROC(DragQueryFileA)(drop, fileIndex, narrow, bytes + 1) != 0)
    {
        narrow[bytes] = 0;
        // With a buffer, the result is the number of units written; the text is cut if it does not
        // fit.
        if (buffer && bufferUnits > 0)
            result = static_cast<UINT>(WinAPI_WideText_From(buffer, bufferUnits, narrow));
        else
            result = static_cast<UINT>(ConvertString(narrow, -1, CharCodeFormat, nullptr, 0, WCharCodeFormat) / sizeof(OvWChar)) - 1;
    }
    OV_FREE(narrow);
    return result;
}

BOOL WinAPI_GetMenuItemInfoW(HMENU menu, UINT item, BOOL byPosition, LPMENUITEMINFOW info)
{
    WinAPI_EnsureLoaded();
    if (WinAPI.WideFunctionsUsable)
        return WINAPI_PROC(GetMenuItemInfoW)(menu, item, byPosition, info);
    if (!info)
        return FALSE;

    MENUITEMINFOA narrow;
    std::memcpy(&narrow, info, sizeof narrow); // same layout; the text pointer is replaced below
    narrow.cbSize = sizeof narrow;
    // A text buffer is set up only when the caller asks for text and supplies a place with room
    // for it.
    int wantsText = (info->fMask & (MIIM_STRING | MIIM_TYPE)) && info->dwTypeData && info->cch > 0;
    char *text = nullptr;
    if (wantsText)
    {
        // A double-byte character takes two bytes for its one UTF-16 unit.
        text = static_cast<char *>(OV_ALLOC(static_cast<std::size_t>(info->cch) * 2 + 1));
        if (!text)
            return FALSE;
        narrow.dwTypeData = text;
        // Counted in bytes for the A function: 20 units from the caller become 41, enough for 20
        // double-byte characters or fewer and the terminator.
        narrow.cch = info->cch * 2 + 1;
    }
    BOOL result = WINAPI_PROC(GetMenuItemInfoA)(menu, item, byPosition, &narrow);
    if (result)
    {
        // The copy of the whole record below overwrites both fields, and the pointer would then
        // refer to the temporary buffer that is about to be freed.
        LPWSTR callerText = info->dwTypeData;
        UINT callerUnits = info->cch;
        std::memcpy(info, &narrow, sizeof narrow);
        info->dwTypeData = callerText;
        info->cch = callerUnits;
        // The narrow count is in bytes, so the length is taken from the converted text: ten
        // double-byte characters are 20 bytes but 10 units.
        if (wantsText)
            info->cch = static_cast<UINT>(WinAPI_WideText_From(callerText, callerUnits, text));
    }
    if (text)
        OV_FREE(text);
    return result;
}

// ---------------------------------------------------------------------------------------
// Wrappers without text conversion: messages and window data pass through either variant.

LRESULT WinAPI_DefWindowProcW(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    WinAPI_EnsureLoaded();
    return WinAPI.WideFunctionsUsable ? WINAPI_PROC(DefWindowProcW)(window, message, wParam, lParam)
                                      : WINAPI_PROC(DefWindowProcA)(window, message, wParam, lParam);
}

LRESULT WinAPI_DispatchMessageW(const MSG *message)
{
    WinAPI_EnsureLoaded();
    // Taken from the same flag as WinAPI_PeekMessageW, so a message is fetched and dispatched by
    // matching variants.
    return WinAPI.WideFunctionsUsable ? WINAPI_PROC(DispatchMessageW)(message) : WINAPI_PROC(DispatchMessageA)(message);
}

BOOL WinAPI_PeekMessageW(LPMSG message, HWND window, UINT filterMin, UINT filterMax, UINT removeMessage)
{
    WinAPI_EnsureLoaded();
    return WinAPI.WideFunctionsUsable ? WINAPI_PROC(PeekMessageW)(message, window, filterMin, filterMax, removeMessage)
                                      : WINAPI_PROC(PeekMessageA)(message, window, filterMin, filterMax, removeMessage);
}

BOOL WinAPI_PostMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    WinAPI_EnsureLoaded();
    return WinAPI.WideFunctionsUsable ? WINAPI_PROC(PostMessageW)(window, message, wParam, lParam)
                                      : WINAPI_PROC(PostMessageA)(window, message, wParam, lParam);
}

LRESULT WinAPI_SendMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // lParam is passed on as it is. A message whose lParam points at text therefore needs text in
    // the form that the chosen variant expects.
    WinAPI_EnsureLoaded();
    return WinAPI.WideFunctionsUsable ? WINAPI_PROC(SendMessageW)(window, message, wParam, lParam)
                                      : WINAPI_PROC(SendMessageA)(window, message, wParam, lParam);
}

int WinAPI_TranslateAcceleratorW(HWND window, HACCEL table, LPMSG message)
{
    WinAPI_EnsureLoaded();
    return WinAPI.WideFunctionsUsable ? WINAPI_PROC(TranslateAcceleratorW)(window, table, message)
                                      : WINAPI_PROC(TranslateAcceleratorA)(window, table, message);
}

BOOL WinAPI_IsDialogMessageW(HWND dialog, LPMSG message)
{
    WinAPI_EnsureLoaded();
    return WinAPI.WideFunctionsUsable ? WINAPI_PROC(IsDialogMessageW)(dialog, message) : WINAPI_PROC(IsDialogMessageA)(dialog, message);
}

LONG_PTR WinAPI_GetWindowLongPtrW(HWND window, int index)
{
    // For the window procedure, the value may be a special handle instead of a plain address when
    // the variants differ, so it should be called through CallWindowProc.
    WinAPI_EnsureLoaded();
    return WinAPI.WideFunctionsUsable ? WINAPI_PROC(GetWindowLongPtrW)(window, index) : WINAPI_PROC(GetWindowLongPtrA)(window, index);
}

// Returns the previous value. As 0 can be a real previous value, only the last error tells it
// apart from a failure.
LONG_PTR WinAPI_SetWindowLongPtrW(HWND window, int index, LONG_PTR value)
{
    WinAPI_EnsureLoaded();
    return WinAPI.WideFunctionsUsable ? WINAPI_PROC(SetWindowLongPtrW)(window, index, value)
                                      : WINAPI_PROC(SetWindowLongPtrA)(window, index, value);
}

// Carries 32 bits only, so on 64-bit systems pointers and handles must go through
// WinAPI_SetWindowLongPtrW.
LONG WinAPI_SetWindowLongW(HWND window, int index, LONG value)
{
    WinAPI_EnsureLoaded();
    return WinAPI.WideFunctionsUsable ? WINAPI_PROC(SetWindowLongW)(window, index, value) : WINAPI_PROC(SetWindowLongA)(window, index, value);
}

BOOL WinAPI_SystemParametersInfoW(UINT action, UINT param, PVOID data, UINT winIni)
{
    // The data block is not converted. Actions whose data holds text, such as a path or a font
    // name, use a different layout in each variant, and the caller has to supply the matching one.
    WinAPI_EnsureLoaded();
    return WinAPI.WideFunctionsUsable ? WINAPI_PROC(SystemParametersInfoW)(action, param, data, winIni)
                                      : WINAPI_PROC(SystemParametersInfoA)(action, param, data, winIni);
}

// Cursor and icon names are nearly always resource numbers, which pass through; a real name
// is converted like any other text.
HCURSOR WinAPI_LoadCursorW(HINSTANCE instance, LPCWSTR cursorName)
{
    WinAPI_EnsureLoaded();
    if (WinAPI.WideFunctionsUsable)
        return WINAPI_PROC(LoadCursorW)(instance, cursorName);
    WinAPI_NarrowText name;
    if (WinAPI_NarrowText_Set(&name, cursorName) < 0)
        return nullptr;
    // A null instance together with a resource number selects one of the system's own cursors;
    // both values arrive here unchanged.
    HCURSOR result = WINAPI_PROC(LoadCursorA)(instance, name.Text);
    WinAPI_NarrowText_Release(&name);
    return result;
}

HICON WinAPI_LoadIconW(HINSTANCE instance, LPCWSTR iconName)
{
    WinAPI_EnsureLoaded();
    if (WinAPI.WideFunctionsUsable)
        return WINAPI_PROC(LoadIconW)(instance, iconName);
    WinAPI_NarrowText name;
    // On a failed conversion the result is null, just as when the icon does not exist.
    if (WinAPI_NarrowText_Set(&name, iconName) < 0)
        return nullptr;
    HICON result = WINAPI_PROC(LoadIconA)(instance, name.Text);
    WinAPI_NarrowText_Release(&name);
    return result;
}
