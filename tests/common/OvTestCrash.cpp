// Linked into every test program: a crash on any thread prints where it happened and ends
// the process at once with exit code 3. Without this, Wine starts its debugger on a crash,
// which can sit on the display until the test's time-out instead of failing the test.
#include <windows.h>
#include <cstdio>

namespace {

LONG WINAPI ReportCrash(EXCEPTION_POINTERS *info)
{
    const EXCEPTION_RECORD *record = info->ExceptionRecord;
    std::fprintf(stderr, "\nCrash: exception 0x%08lx at address %p on thread %lu",
                 static_cast<unsigned long>(record->ExceptionCode), record->ExceptionAddress,
                 static_cast<unsigned long>(GetCurrentThreadId()));
    if (record->ExceptionCode == EXCEPTION_ACCESS_VIOLATION && record->NumberParameters >= 2)
        std::fprintf(stderr, " (%s %p)", record->ExceptionInformation[0] == 8 ? "executing" : record->ExceptionInformation[0] ? "writing" : "reading",
                     reinterpret_cast<void *>(record->ExceptionInformation[1]));
    HMODULE module = nullptr;
    char name[MAX_PATH] = "";
    if (GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                           static_cast<LPCSTR>(record->ExceptionAddress), &module) &&
        GetModuleFileNameA(module, name, sizeof name))
        std::fprintf(stderr, " in %s+0x%llx", name,
                     static_cast<unsigned long long>(static_cast<const char *>(record->ExceptionAddress) - reinterpret_cast<const char *>(module)));
    std::fprintf(stderr, "\n");
    std::fflush(stderr);
    TerminateProcess(GetCurrentProcess(), 3);
    return EXCEPTION_EXECUTE_HANDLER;
}

struct CrashReporter
{
    CrashReporter()
    {
        SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
        SetUnhandledExceptionFilter(ReportCrash);
    }
} crashReporter;

} // namespace
