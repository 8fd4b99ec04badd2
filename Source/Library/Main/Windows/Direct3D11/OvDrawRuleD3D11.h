// The Direct3D 11 part of the rule transitions (OvDrawRuleD3D11.cpp): its two pixel shaders,
// made on first use and released with the back end's other objects.
#pragma once

void Graphics_D3D11_DrawRule_Release();
