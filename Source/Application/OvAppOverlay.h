// The test application's Direct2D text overlay on the library's back buffer.
#pragma once

void Overlay_Setup();
void Overlay_Frame();
void Overlay_Release();
