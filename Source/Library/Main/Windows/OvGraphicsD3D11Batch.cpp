// The 2D vertex batch's flush and open: queued vertices are drawn with one Draw when a state
// change, a target change or a present forces it, and a fresh mapped buffer is opened behind
// it. Called by the state cache's setters, the swap chain code and the 2D draw operations.
#include "OvGraphicsD3D11.h"
#include "OvGraphicsD3D11Shader.h"
#include "OvGraphicsD3D11State.h"
#include "OvASyncLoad.h"
#include "OvGraphics.h"

// Bytes per vertex of the input layouts' vertex formats 0 to 6.
static const UINT D3D11_BatchStride[7] = {20, 28, 40, 16, 24, 48, 88};

int Graphics_D3D11_Batch_Open()
{
    D3D11Batch &b = GraphicsD3D11.Batch;
    if (b.Write) return 0;
    if (!GraphicsD3D11.D.Device || !b.Buffer) return -1;
    D3D11_MAPPED_SUBRESOURCE mapped = {};
    // Discard: every batch starts at the beginning of a buffer the driver can rename.
    if (D3D11Call_Map(b.Buffer, 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped) != S_OK || !mapped.pData) return -1;
    b.Write = static_cast<unsigned char *>(mapped.pData);
    b.WriteBytes = 0;
    return 0;
}

void Graphics_D3D11_Batch_Close()
{
    D3D11Batch &b = GraphicsD3D11.Batch;
    if (b.Write && b.Buffer && GraphicsD3D11.D.Context) D3D11Call_Unmap(b.Buffer, 0);
    b.Write = nullptr;
    b.WriteBytes = 0;
    b.VertexNum = 0;
}

struct D3D11BatchFlushRequest
{
    MainThreadRequest Header;
    int NewKind;
};

static int D3D11_BatchFlushOnMain(MainThreadRequest *request)
{
    return Graphics_D3D11_Batch_Flush(reinterpret_cast<D3D11BatchFlushRequest *>(request)->NewKind, 0);
}

int Graphics_D3D11_Batch_Flush(int newKind, int handOver)
{
    if (handOver)
    {
        D3D11BatchFlushRequest request = {{D3D11_BatchFlushOnMain, 0, 0}, newKind};
        return RequestMainThread(&request.Header) < 0 ? -1 : request.Header.Result;
    }
    if (!GraphicsD3D11.D.Device) return -1;
    D3D11Batch &b = GraphicsD3D11.Batch;
    int result = 0;
    if (b.VertexNum > 0 && b.PixelShaderReady && b.Format >= 0 && b.Format < 7)
    {
        if (b.Write) D3D11Call_Unmap(b.Buffer, 0);
        b.Write = nullptr;
        Graphics_D3D11_DeviceState_SetPrimitiveTopology(b.Topology);
        Graphics_D3D11_DeviceState_SetInputLayout(Graphics_D3D11_Shader_GetInputLayout(b.Format));
        if (b.Format == 5) result = Graphics_D3D11_Shader_Normal3DDraw_Setup();
        else
        {
            Graphics_D3D11_DeviceState_SetVertexShader(Graphics_D3D11_Shader_GetBaseVertexShader(b.Format));
            Graphics_D3D11_DeviceState_SetGeometryShader(nullptr);
        }
        if (result == 0)
        {
            Graphics_D3D11_DeviceState_SetVertexBuffer(b.Buffer, D3D11_BatchStride[b.Format]);
            Graphics_D3D11_DeviceState_ApplyPending();
            D3D11Call_Draw(static_cast<UINT>(b.VertexNum), 0);
            ++Graphics.DrawCallCount;
        }
    }
    b.VertexNum = 0;
    if (newKind >= 0) b.Kind = newKind;
    // A failed map leaves no write pointer: appends then map again or drop their draw.
    Graphics_D3D11_Batch_Open();
    return result < 0 ? -1 : 0;
}

unsigned char *Graphics_D3D11_Batch_Reserve(unsigned int vertexBytes, int vertexNum)
{
    D3D11Batch &b = GraphicsD3D11.Batch;
    if (vertexBytes > D3D11_BATCH_BUFFER_BYTES) return nullptr;
    if (b.Write && b.WriteBytes + vertexBytes > D3D11_BATCH_BUFFER_BYTES) Graphics_D3D11_Batch_Flush(-1, 0);
    if (!b.Write && Graphics_D3D11_Batch_Open() < 0) return nullptr;
    unsigned char *out = b.Write + b.WriteBytes;
    b.WriteBytes += vertexBytes;
    b.VertexNum += vertexNum;
    return out;
}
