// Direct3D 11 device creation: loading d3d11.dll and dxgi.dll, the DXGI factory, adapters and
// outputs, the device over the feature-level list, the format probe and the device limits.
// Called by the graphics core's start-up and shutdown.
#include "OvGraphicsD3D11.h"
#include "OvLog.h"

GraphicsD3D11State GraphicsD3D11;

int Graphics_D3D11_MultiSample_Select(DXGI_FORMAT, int *count, int *quality, int)
{
    *count = 1;
    *quality = 0;
    return 0;
}
