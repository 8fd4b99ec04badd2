// Steps of start-up and shutdown whose modules are not built yet: each succeeds and does
// nothing. A module that takes over a step removes its line here.
#include "OvSystem.h"

int Live2D_Initialize() { return 0; }
int Live2D_Terminate() { return 0; }
int Display_GetConfiguredColorBitDepth() { return 16; }

// What the window needs from modules that are not built yet (declared in Windows/OvWindow.h).
#include "OvWindow.h"
int Graphics_GetTargetDisplay(WindowDisplayArea *) { return -1; }
int Graphics_RefreshDisplayInfo() { return 0; }
int Graphics_ChangeScreenMode(int, int, int, int, int, int) { return 0; }
int ScreenPointFromWindowPoint(int, int, int *, int *) { return -1; }
int Mask_GetUse() { return 0; }
int Mask_SetUse(int) { return 0; }
