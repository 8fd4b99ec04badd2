// Public drawing functions whose modules are not built yet.
#include "../Include/Orvex.h"

int SetD3D11BgraSupport(int) { return 0; }
int SelectTargetScreen(int) { return 0; }
int ClearTargetScreen(const OrvexRect *) { return 0; }
int PresentScreen() { return 0; }
const void *GetD3D11DeviceObject() { return nullptr; }
const void *GetD3D11BackBufferTexture() { return nullptr; }
