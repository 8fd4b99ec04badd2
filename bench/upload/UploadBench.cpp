// Upload cost of a picture: CreateGraphFromMemory of a 1024 x 1024 RGBA picture (the library's
// raw "BGRA" file: decode, copy for the restore, conversion and texture transfer, then the
// release), beside creating the same texture with its pixels as initial data by hand, both on
// the library's own device in the same run. Both sides wait for the device after each round
// (a one-texel read-back) so queued work is counted.
#include <windows.h>
#include <d3d11.h>
#include <cstdio>
#include <cstring>
#include <vector>
#include "Orvex.h"
#include "OvThread.h"
#include "OvGraphics.h"
#include "OvGraphicsD3D11.h"

namespace {

const int Size = 1024;
const int Rounds = 40;

// Milliseconds on the library's own performance clock.
double CounterMs()
{
    return static_cast<double>(Time_PerfCount()) * 1000.0 / static_cast<double>(Time_PerfFrequency());
}

// The "BGRA" raw file: magic, channel bits, width, height, then B, G, R, A bytes per pixel.
std::vector<unsigned char> MakePicture()
{
    std::vector<unsigned char> file(16 + static_cast<std::size_t>(Size) * Size * 4);
    std::memcpy(&file[0], "BGRA", 4);
    const unsigned int header[3] = {0x08080808u, Size, Size};
    std::memcpy(&file[4], header, sizeof header);
    unsigned char *p = &file[16];
    for (int y = 0; y < Size; ++y)
        for (int x = 0; x < Size; ++x, p += 4)
        {
            p[0] = static_cast<unsigned char>(x);
            p[1] = static_cast<unsigned char>(y);
            p[2] = static_cast<unsigned char>(x ^ y);
            p[3] = static_cast<unsigned char>(x + y);
        }
    return file;
}

// Waits until the device has done everything queued, by reading one texel of a small texture
// that a copy after the work has written.
struct DeviceWait
{
    ID3D11Texture2D *Source = nullptr, *Staging = nullptr;
    void Create(ID3D11Device *device)
    {
        D3D11_TEXTURE2D_DESC desc = {};
        desc.Width = desc.Height = 1;
        desc.MipLevels = desc.ArraySize = 1;
        desc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
        desc.SampleDesc.Count = 1;
        desc.Usage = D3D11_USAGE_DEFAULT;
        desc.BindFlags = D3D11_BIND_SHADER_RESOURCE;
        device->CreateTexture2D(&desc, nullptr, &Source);
        desc.Usage = D3D11_USAGE_STAGING;
        desc.BindFlags = 0;
        desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
        device->CreateTexture2D(&desc, nullptr, &Staging);
    }
    void Wait(ID3D11DeviceContext *context)
    {
        context->CopyResource(Staging, Source);
        D3D11_MAPPED_SUBRESOURCE mapped;
        if (context->Map(Staging, 0, D3D11_MAP_READ, 0, &mapped) == S_OK) context->Unmap(Staging, 0);
    }
    void Release()
    {
        if (Source) Source->Release();
        if (Staging) Staging->Release();
    }
};

double TimeLibrary(const std::vector<unsigned char> &file, DeviceWait &wait, ID3D11DeviceContext *context)
{
    double start = CounterMs();
    for (int i = 0; i < Rounds; ++i)
    {
        int graph = CreateGraphFromMemory(file.data(), file.size());
        if (graph < 0) return -1.0;
        wait.Wait(context);
        ReleaseGraph(graph);
    }
    return (CounterMs() - start) / Rounds;
}

double TimeByHand(const std::vector<unsigned char> &file, DeviceWait &wait, ID3D11Device *device, ID3D11DeviceContext *context)
{
    double start = CounterMs();
    for (int i = 0; i < Rounds; ++i)
    {
        D3D11_TEXTURE2D_DESC desc = {};
        desc.Width = desc.Height = Size;
        desc.MipLevels = desc.ArraySize = 1;
        desc.Format = DXGI_FORMAT_B8G8R8A8_UNORM;
        desc.SampleDesc.Count = 1;
        desc.Usage = D3D11_USAGE_DEFAULT;
        desc.BindFlags = D3D11_BIND_SHADER_RESOURCE;
        D3D11_SUBRESOURCE_DATA data = {&file[16], Size * 4, 0};
        ID3D11Texture2D *texture = nullptr;
        ID3D11ShaderResourceView *view = nullptr;
        if (device->CreateTexture2D(&desc, &data, &texture) != S_OK) return -1.0;
        device->CreateShaderResourceView(texture, nullptr, &view);
        wait.Wait(context);
        if (view) view->Release();
        texture->Release();
    }
    return (CounterMs() - start) / Rounds;
}

} // namespace

int main()
{
    if (Orvex_Startup() < 0 || Graphics.BackEndKind != GRAPHICS_BACKEND_D3D11)
    {
        std::printf("upload: Direct3D 11 did not start\n");
        Orvex_Shutdown();
        return 1;
    }
    ID3D11Device *device = GraphicsD3D11.D.Device;
    ID3D11DeviceContext *context = GraphicsD3D11.D.Context;
    std::vector<unsigned char> file = MakePicture();
    DeviceWait wait;
    wait.Create(device);
    // One untimed round of each, so first-use costs (the transfer buffer, driver paths) are out.
    TimeLibrary(file, wait, context);
    TimeByHand(file, wait, device, context);
    double byHand = 0, library = 0;
    for (int pass = 0; pass < 3; ++pass) // interleaved, so drift of the machine hits both
    {
        byHand += TimeByHand(file, wait, device, context);
        library += TimeLibrary(file, wait, context);
    }
    byHand /= 3;
    library /= 3;
    wait.Release();
    std::printf("upload 1024x1024 RGBA, ms per texture (%d rounds x 3):\n", Rounds);
    std::printf("  texture with initial data by hand  %8.3f\n", byHand);
    std::printf("  CreateGraphFromMemory + release    %8.3f   (%.2fx, goal at most 1.5x)\n", library, byHand > 0 ? library / byHand : 0.0);
    Orvex_Shutdown();
    return 0;
}
