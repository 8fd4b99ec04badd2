// The refusal lines of the public functions: one form for every door of Orvex.h.
#include "OvApiCheck.h"
#include "OvLog.h"
#include "OvString.h"
#include <cstdarg>

// Each function writes one log line led by the caller's function name and returns -1, so a public
// function can log and fail in a single return statement.
int Api_RefuseArgument(const OvWChar *function, const OvWChar *argument, const OvWChar *valueFormat, ...)
{
    OvWChar value[128];
    va_list args;
    va_start(args, valueFormat);
    // The value becomes text first because the log line takes it as %s: SetAsyncLoading(2) passes
    // %d and yields 2.
    FormatWTextV(value, sizeof(value) / sizeof(value[0]), valueFormat, args);
    va_end(args);
    Log_Printf(OV_T("%s : 引数 %s の値 %s が不正です"), function, argument, value);
    return -1;
}

int Api_RefuseNull(const OvWChar *function, const OvWChar *argument)
{
    Log_Printf(OV_T("%s : 引数 %s が null です"), function, argument);
    return -1;
}

int Api_RefuseHandle(const OvWChar *function, const OvWChar *kind, int handle)
{
    // Shown as unsigned hex, so -1 appears as 0xffffffff.
    Log_Printf(OV_T("%s : %sハンドル 0x%08x は無効です"), function, kind, static_cast<unsigned int>(handle));
    return -1;
}

int Api_RefuseNotStarted(const OvWChar *function)
{
    Log_Printf(OV_T("%s : Orvex_Startup の前には使えません"), function);
    return -1;
}

int Api_Refuse(const OvWChar *function, const OvWChar *reason)
{
    // The reason is an argument, not the format, so percent signs in it stay literal.
    Log_Printf(OV_T("%s : %s"), function, reason);
    return -1;
}
