// Direct2D 1.2 and 1.3 interfaces that MinGW-w64's headers stop short of (they end at
// d2d1_1.h). Declared in vtable order; only the methods this application calls are typed
// precisely, the rest keep their slot with a generic signature.
#pragma once

#include <d2d1_1.h>

// Extends the Direct2D 1.1 COM interfaces so that Overlay_CreateDevice can go from a factory to a
// device to a device context at the 1.3 level. Each interface derives singly from the previous
// level, so its methods take the vtable slots straight after its base's, and a 1.3 pointer also
// serves wherever the 1.1 type is expected. Nothing is implemented here: the system's objects
// supply the tables, so adding, dropping or reordering a method would send later calls to the
// wrong function.
interface ID2D1DeviceContext1;
interface ID2D1DeviceContext2;
interface ID2D1Device1;
interface ID2D1Device2;

interface ID2D1DeviceContext1 : public ID2D1DeviceContext
{
    STDMETHOD(CreateFilledGeometryRealization)(void *geometry, FLOAT flatteningTolerance, void **realization) PURE;
    STDMETHOD(CreateStrokedGeometryRealization)(void *geometry, FLOAT flatteningTolerance, FLOAT strokeWidth, void *strokeStyle, void **realization) PURE;
    STDMETHOD_(void, DrawGeometryRealization)(void *realization, ID2D1Brush *brush) PURE;
};

// CreateInk follows the three geometry realization slots of ID2D1DeviceContext1. The overlay keeps
// this context as an ID2D1DeviceContext and draws through the inherited methods alone.
interface ID2D1DeviceContext2 : public ID2D1DeviceContext1
{
    STDMETHOD(CreateInk)(const void *startPoint, void **ink) PURE;
    STDMETHOD(CreateInkStyle)(const void *properties, void **inkStyle) PURE;
    STDMETHOD(CreateGradientMesh)(const void *patches, UINT32 patchesCount, void **gradientMesh) PURE;
    STDMETHOD(CreateImageSourceFromWic)(void *source, int loadingOptions, int alphaMode, void **imageSource) PURE;
    STDMETHOD(CreateLookupTable3D)(int precision, const UINT32 *extents, const BYTE *data, UINT32 dataCount, const UINT32 *strides, void **table) PURE;
    STDMETHOD(CreateImageSourceFromDxgi)(void **surfaces, UINT32 surfaceCount, int colorSpace, int options, void **imageSource) PURE;
    STDMETHOD(GetGradientMeshWorldBounds)(void *gradientMesh, D2D1_RECT_F *bounds) CONST PURE;
    STDMETHOD_(void, DrawInk)(void *ink, ID2D1Brush *brush, void *inkStyle) PURE;
    STDMETHOD_(void, DrawGradientMesh)(void *gradientMesh) PURE;
    STDMETHOD_(void, DrawGdiMetafile)(void *metafile, const D2D1_RECT_F *destinationRectangle, const D2D1_RECT_F *sourceRectangle) PURE;
    STDMETHOD(CreateTransformedImageSource)(void *imageSource, const void *properties, void **transformedImageSource) PURE;
};

// Declaring CreateDeviceContext hides the base's method of that name; the using line brings it
// back as an overload.
interface ID2D1Device1 : public ID2D1Device
{
    STDMETHOD_(int, GetRenderingPriority)() PURE;
    STDMETHOD_(void, SetRenderingPriority)(int renderingPriority) PURE;
    STDMETHOD(CreateDeviceContext)(D2D1_DEVICE_CONTEXT_OPTIONS options, ID2D1DeviceContext1 **deviceContext1) PURE;
    using ID2D1Device::CreateDeviceContext;
};

// This is the third CreateDeviceContext slot in the chain. The type of the output pointer picks
// the overload, so passing an ID2D1DeviceContext2 ** reaches this one.
interface ID2D1Device2 : public ID2D1Device1
{
    STDMETHOD(CreateDeviceContext)(D2D1_DEVICE_CONTEXT_OPTIONS options, ID2D1DeviceContext2 **deviceContext2) PURE;
    using ID2D1Device1::CreateDeviceContext;
    STDMETHOD_(void, FlushDeviceContexts)(ID2D1Bitmap *bitmap) PURE;
    STDMETHOD(GetDxgiDevice)(IDXGIDevice **dxgiDevice) PURE;
};

interface ID2D1Factory2 : public ID2D1Factory1
{
    STDMETHOD(CreateDevice)(IDXGIDevice *dxgiDevice, ID2D1Device1 **d2dDevice1) PURE;
    using ID2D1Factory1::CreateDevice;
};

// ID2D1Factory2 adds one slot, so this CreateDevice is the second after those of ID2D1Factory1.
interface ID2D1Factory3 : public ID2D1Factory2
{
    STDMETHOD(CreateDevice)(IDXGIDevice *dxgiDevice, ID2D1Device2 **d2dDevice2) PURE;
    using ID2D1Factory2::CreateDevice;
};

// Interface identifiers, as Windows publishes them.
static const IID OV_IID_ID2D1Factory2 = {0x94f81a73, 0x9212, 0x4376, {0x9c, 0x58, 0xb1, 0x6a, 0x3a, 0x0d, 0x39, 0x92}};
// Must stay paired with the ID2D1Factory3 layout above: D2D1CreateFactory returns the object
// through a void pointer, so the compiler cannot catch a mismatch.
static const IID OV_IID_ID2D1Factory3 = {0x0869759f, 0x4f00, 0x413f, {0xb0, 0x3e, 0x2b, 0xda, 0x45, 0x40, 0x4d, 0x0f}};
static const IID OV_IID_ID2D1Device1 = {0xd21768e1, 0x23a4, 0x4823, {0xa1, 0x4b, 0x7c, 0x3e, 0xba, 0x85, 0xd6, 0x58}};
static const IID OV_IID_ID2D1Device2 = {0xa44472e1, 0x8dfb, 0x4e60, {0x84, 0x92, 0x6e, 0x28, 0x61, 0xc9, 0xca, 0x8b}};
static const IID OV_IID_ID2D1DeviceContext1 = {0xd37f57e4, 0x6908, 0x459f, {0xa1, 0x99, 0xe7, 0x2f, 0x24, 0xf7, 0x99, 0x87}};
static const IID OV_IID_ID2D1DeviceContext2 = {0x394ea6a3, 0x0c34, 0x4321, {0x95, 0x0b, 0x6c, 0xa2, 0x0f, 0x0b, 0xe6, 0xc7}};
