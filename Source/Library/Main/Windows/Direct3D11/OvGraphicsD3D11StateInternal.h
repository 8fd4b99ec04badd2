// Helpers shared by the two halves of the device state cache (state objects and bindings in
// OvGraphicsD3D11State.cpp, constant data in OvGraphicsD3D11StateConstant.cpp). Internal to them.
#pragma once

#include "OvGraphicsD3D11State.h"
#include "OvGraphicsD3D11Shader.h"
#include <cstring>

inline int D3D11State_NoDevice()
{
    return GraphicsD3D11.D.Device == nullptr || GraphicsD3D11.D.Context == nullptr;
}

// Vertices already queued must be drawn with the state they were queued under.
inline void D3D11State_FlushBatch()
{
    Graphics_D3D11_Batch_Flush(-1, 0);
}

// A setter of state-object or constant data: 1 when the value must be stored (the batch has
// been flushed), 0 when nothing is to be done.
inline int D3D11State_BeginChange(int unchanged)
{
    if (unchanged && !D3D11StateCache.Force)
        return 0;
    D3D11State_FlushBatch();
    return 1;
}

inline int D3D11State_Bool(int value) { return value != 0; }

inline int D3D11State_IsAddressMode(int mode)
{
    return mode >= D3D11_TEXTURE_ADDRESS_WRAP && mode <= D3D11_TEXTURE_ADDRESS_MIRROR_ONCE;
}

inline int D3D11State_IsComparison(int func)
{
    return func >= D3D11_COMPARISON_NEVER && func <= D3D11_COMPARISON_ALWAYS;
}

inline float *D3D11State_ConstantData(int which)
{
    D3D11ConstantBuffer *buffer = Graphics_D3D11_ConstantBuffer_GetShared(which);
    return buffer ? Graphics_D3D11_ConstantBuffer_Data(buffer) : nullptr;
}

inline void D3D11State_MarkConstantDirty(int which)
{
    D3D11ConstantBuffer *buffer = Graphics_D3D11_ConstantBuffer_GetShared(which);
    if (buffer)
        buffer->Dirty = 1;
}

inline void D3D11State_StoreInt(float *data, int index, int value)
{
    std::memcpy(&data[index], &value, sizeof(value));
}

// Row-vector matrix, rows one after the other, stored transposed (columns one after the other).
inline void D3D11State_StoreTransposed(float *dest, const float *matrix, int columns)
{
    for (int column = 0; column < columns; ++column)
        for (int row = 0; row < 4; ++row)
            dest[column * 4 + row] = matrix[row * 4 + column];
}


// The constant-data half: its defaults (values and the shared buffers' contents), set by the
// reset; the matrices' identity.
void D3D11State_ResetConstantValues();
void D3D11State_WriteDefaultConstants();
extern const float D3D11State_Identity[16];
