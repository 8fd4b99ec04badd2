// The refusal lines of the public functions of Orvex.h. Every refused call says which function
// refused, which argument was wrong and what it held, so that a game programmer reading Log.txt
// sees the mistake without a debugger. Every public door logs through these.
#pragma once

#include "OvCompiler.h"

// "<function> : 引数 <argument> の値 <value> が不正です"; the value is written with the library's
// formatter from valueFormat ("%d", "%s", "%f"...). Returns -1.
int Api_RefuseArgument(const OvWChar *function, const OvWChar *argument, const OvWChar *valueFormat, ...);
// "<function> : 引数 <argument> が null です". Returns -1.
int Api_RefuseNull(const OvWChar *function, const OvWChar *argument);
// "<function> : <kind>ハンドル 0x%08x は無効です" for a handle that is not live (kind: グラフィック,
// フォント, サウンド...). Returns -1.
int Api_RefuseHandle(const OvWChar *function, const OvWChar *kind, int handle);
// "<function> : Orvex_Startup の前には使えません" for a call that needs the library started. Returns -1.
int Api_RefuseNotStarted(const OvWChar *function);
// "<function> : <reason>" for any other refusal. Returns -1.
int Api_Refuse(const OvWChar *function, const OvWChar *reason);
