// Steps of start-up and shutdown whose modules are not built yet: each succeeds and does
// nothing. A module that takes over a step removes its line here.
#include "OvSystem.h"

int Input_Initialize() { return 0; }
int Input_Terminate() { return 0; }
int Input_ResetCharBuffer() { return 0; }

// What the window needs from modules that are not built yet (declared in Windows/OvWindow.h).
#include "OvWindow.h"
int Mask_GetUse() { return 0; }
int Mask_SetUse(int) { return 0; }
int Input_PushChar(OvWChar) { return 0; }
int Input_IsCharBufferFull() { return 0; }
int Input_GetIMEInputFlag() { return 0; }
int Input_GetTextInputFlag() { return 0; }
int Input_RefreshTextInputState() { return 0; }
int Input_StoreClick(int, int, int) { return 0; }
int Input_StoreButton(int, int, int, int) { return 0; }
int Input_StoreTouch(const InputTouchRecord *) { return 0; }
int Input_UpdateKeyboard(int) { return 0; }
int Input_ReacquireDevices() { return 0; }
int Joypad_Reset() { return 0; }
int Joypad_UpdateVibration() { return 0; }
int Joypad_RefreshEffects() { return 0; }
