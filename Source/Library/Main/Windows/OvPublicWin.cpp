// Public functions that only hand over to an internal module.
#include "Orvex.h"
#include "OvApiCheck.h"
#include "OvLog.h"

int AddLogText(const wchar_t *text)
{
    return text ? Log_AddText(reinterpret_cast<const OvWChar *>(text)) : Api_RefuseNull(OV_T("AddLogText"), OV_T("text"));
}
