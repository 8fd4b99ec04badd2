// What the window needs from the screen mask, which is not built yet: mask calls succeed and
// do nothing. The mask module removes these lines when it takes them over.
#include "OvWindow.h"
int Mask_GetUse() { return 0; }
int Mask_SetUse(int) { return 0; }
