// The device state cache on a real device, watched through the counted call layer: a value set
// twice reaches the context once, a change draws the queued 2D vertices before it, state
// objects come from their caches (or are owned and released), targets are bound only as a
// consistent set, and no cached value can index past a cache table.
#include <gtest/gtest.h>
#include "OvGraphicsD3D11Shader.h"
#include "OvGraphicsD3D11State.h"
#include "OvTestD3D11Device.h"
#include <algorithm>
#include <functional>
#include <iterator>

// Runs the state cache against a hardware device and checks it through call counts, object counts
// and the cache's own fields. Setup makes the device, the shaders and two colour and depth target
// pairs, resets the cache onto the larger pair and zeroes the counters, so that a test counts only
// its own calls. The tests then use the setters, which may hold a change back until the apply step
// sends it to the context. Device, batch and cache are global records shared by all the tests, so
// teardown must empty them before the device goes.
class DeviceState : public ::testing::Test
{
protected:
    // Two sizes on purpose: the Screen pair is 640 x 480 and the Small pair 256 x 256, so mixing
    // members of the two gives a set that cannot be bound together.
    TestD3D11Target Screen, ScreenDepth, Small, SmallDepth;

    // A failed assertion or a skip leaves this method early, and Google Test still calls TearDown,
    // which therefore has to cope with a setup that is only partly done.
    void SetUp() override
    {
        if (TestD3D11_CreateDevice() < 0)
            GTEST_SKIP() << "no Direct3D 11 device";
        ASSERT_EQ(0, Graphics_D3D11_Shader_StartUp());
        ASSERT_EQ(0, TestD3D11_CreateTarget(&Screen, 640, 480, 0));
        ASSERT_EQ(0, TestD3D11_CreateTarget(&ScreenDepth, 640, 480, 1));
        ASSERT_EQ(0, TestD3D11_CreateTarget(&Small, 256, 256, 0));
        ASSERT_EQ(0, TestD3D11_CreateTarget(&SmallDepth, 256, 256, 1));
        // The reset binds the main swap chain's buffer: the test's screen stands in for it.
        GraphicsD3D11.MainSwapChain = 0;
        // The swap chain record only borrows these two pointers: no reference is added here, and
        // the fixture still releases the texture and view itself.
        GraphicsD3D11.SwapChains[0].BufferTexture = Screen.Texture;
        GraphicsD3D11.SwapChains[0].BufferRenderView = Screen.View;
        ASSERT_EQ(0, Graphics_D3D11_DeviceState_Reset());
        // The depth buffer has the size of the screen target, so the two form a set that can be
        // bound. Applying right afterwards leaves nothing pending that a test could count as its
        // own.
        ASSERT_EQ(0, Graphics_D3D11_DeviceState_SetDepthTarget(ScreenDepth.Texture, ScreenDepth.DepthView));
        ASSERT_EQ(0, Graphics_D3D11_DeviceState_ApplyPending());
        // Setup itself makes many context calls; zeroing the counters last lets the tests compare
        // with absolute numbers.
        D3D11Call_ResetCallCounts();
    }

    void TearDown() override
    {
        // Without a device setup was skipped before it made anything, so there is nothing to take
        // down.
        if (!GraphicsD3D11.D.Device)
            return;
        // The order matters: the batch, the cached state and the shaders belong to the device and
        // go first, then the targets, and the device last.
        Graphics_D3D11_Batch_Close();
        Graphics_D3D11_DeviceState_Clear();
        Graphics_D3D11_Shader_ReleaseAll();
        // The borrowed pointers are cleared before the targets are released, so that the global
        // record does not keep pointing at freed objects.
        GraphicsD3D11.SwapChains[0].BufferTexture = nullptr;
        GraphicsD3D11.SwapChains[0].BufferRenderView = nullptr;
        TestD3D11_ReleaseTarget(&Screen);
        TestD3D11_ReleaseTarget(&ScreenDepth);
        TestD3D11_ReleaseTarget(&Small);
        TestD3D11_ReleaseTarget(&SmallDepth);
        TestD3D11_ReleaseDevice();
    }

    // Six vertices of a textured 2D quad queued in the batch.
    static void QueueQuad()
    {
        // Fills in the batch record directly instead of going through a drawing function. The six
        // vertices are two triangles of a triangle list, at 28 bytes each, 168 bytes in all.
        // Nothing is drawn here; the vertices wait until something flushes the batch.
        D3D11Batch &batch = GraphicsD3D11.Batch;
        batch.Format = 1;
        batch.Topology = D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST;
        batch.PixelShaderReady = 1;
        ASSERT_NE(nullptr, Graphics_D3D11_Batch_Reserve(28 * 6, 6));
    }

    // The number of calls of this kind since the counters were last reset, not since the device
    // was made.
    static unsigned int Calls(D3D11CallKind kind) { return D3D11Call_GetCallCount(kind); }
};

// Each row names a setter call and the context call it should end in. The value must differ from
// what the cache holds when the row starts, or the count would be 0 instead of 1. State is not
// reset between rows, so a new row has to allow for what the earlier ones set.
TEST_F(DeviceState, SameValueTwiceReachesTheContextOnce)
{
    ID3D11Buffer *constantBuffer = Graphics_D3D11_ConstantBuffer_GetShared(D3D11_CB_PIXEL_SHADOW)->Buffer;
    const D3D11_VIEWPORT viewport = { 10, 20, 300, 200, 0, 1 };
    struct Case
    {
        const char *Name;
        std::function<int()> Set;
        D3D11CallKind Kind;
    };
    // Some settings reach the context in another form: the draw mode and the address mode end in a
    // sampler call, and the alpha test in a constant buffer upload. The render target row uses
    // slot 1 with the screen's own texture, because a target of another size would be held back
    // and not counted.
    const Case cases[] = {
        { "blend mode", [] { return Graphics_D3D11_DeviceState_SetBlendMode(2, nullptr, 0); }, D3D11_CALL_OMSETBLENDSTATE },
        { "cull", [] { return Graphics_D3D11_DeviceState_SetCullMode(1); }, D3D11_CALL_RSSETSTATE },
        { "fill", [] { return Graphics_D3D11_DeviceState_SetFillMode(D3D11_FILL_WIREFRAME); }, D3D11_CALL_RSSETSTATE },
        { "depth enable", [] { return Graphics_D3D11_DeviceState_SetDepthEnable(1); }, D3D11_CALL_OMSETDEPTHSTENCILSTATE },
        { "depth func", [] { return Graphics_D3D11_DeviceState_SetDepthFunc(D3D11_COMPARISON_LESS); }, D3D11_CALL_OMSETDEPTHSTENCILSTATE },
        { "draw mode", [] { return Graphics_D3D11_DeviceState_SetDrawMode(1); }, D3D11_CALL_PSSETSAMPLERS },
        { "address", [] { return Graphics_D3D11_DeviceState_SetTextureAddress(3, D3D11_TEXTURE_ADDRESS_WRAP, 0, 0); }, D3D11_CALL_PSSETSAMPLERS },
        { "viewport", [&] { return Graphics_D3D11_DeviceState_SetViewport(&viewport); }, D3D11_CALL_RSSETVIEWPORTS },
        { "topology", [] { return Graphics_D3D11_DeviceState_SetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP); }, D3D11_CALL_IASETPRIMITIVETOPOLOGY },
        { "pixel shader", [] { return Graphics_D3D11_DeviceState_SetPixelShader(Graphics_D3D11_Shader_GetTransferPixelShader()); }, D3D11_CALL_PSSETSHADER },
        { "constant buffer", [&] { return Graphics_D3D11_DeviceState_SetVSConstantBuffers(5, 1, &constantBuffer); }, D3D11_CALL_VSSETCONSTANTBUFFERS },
        { "alpha test", [] { return Graphics_D3D11_DeviceState_SetAlphaTest(D3D11_COMPARISON_GREATER, 16); }, D3D11_CALL_UPDATESUBRESOURCE },
        { "render target", [this] { return Graphics_D3D11_DeviceState_SetRenderTarget(1, Screen.Texture, Screen.View); }, D3D11_CALL_OMSETRENDERTARGETS },
    };
    // The counters start again for each row, and applying after both calls sends whatever a setter
    // held back. A second call that marked the state as changed would show up as a count of 2.
    for (const Case &c : cases)
    {
        D3D11Call_ResetCallCounts();
        EXPECT_EQ(0, c.Set()) << c.Name;
        Graphics_D3D11_DeviceState_ApplyPending();
        EXPECT_EQ(0, c.Set()) << c.Name;
        Graphics_D3D11_DeviceState_ApplyPending();
        EXPECT_EQ(1u, Calls(c.Kind)) << c.Name;
    }
}

TEST_F(DeviceState, ChangeDrawsQueuedVerticesFirstAndAnUnchangedValueDoesNot)
{
    // Taken before the first change, so that the end of the blend part can show that setting mode
    // 1 twice made exactly one new state object.
    int blendStates = D3D11Call_GetObjectCount(D3D11_OBJ_BLENDSTATE);
    QueueQuad();
    ASSERT_EQ(0, Graphics_D3D11_DeviceState_SetBlendMode(1, nullptr, 0));
    // The quad was drawn by the setter itself, before the new state could reach the context.
    EXPECT_EQ(1u, Calls(D3D11_CALL_DRAW));
    EXPECT_EQ(0u, Calls(D3D11_CALL_OMSETBLENDSTATE));
    EXPECT_EQ(0, GraphicsD3D11.Batch.VertexNum);
    Graphics_D3D11_DeviceState_ApplyPending();
    EXPECT_EQ(1u, Calls(D3D11_CALL_OMSETBLENDSTATE));

    // The same mode again: the draw count stays at 1 and all six vertices stay queued, so an
    // unchanged value does not break up a batch.
    QueueQuad();
    ASSERT_EQ(0, Graphics_D3D11_DeviceState_SetBlendMode(1, nullptr, 0));
    EXPECT_EQ(1u, Calls(D3D11_CALL_DRAW));
    EXPECT_EQ(6, GraphicsD3D11.Batch.VertexNum);
    EXPECT_EQ(blendStates + 1, D3D11Call_GetObjectCount(D3D11_OBJ_BLENDSTATE));

    // A new texture draws the queued quad too; a new topology leaves it queued (the batch sets
    // its own topology when it draws).
    ASSERT_EQ(0, Graphics_D3D11_DeviceState_SetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_LINELIST));
    EXPECT_EQ(6, GraphicsD3D11.Batch.VertexNum);
    ID3D11ShaderResourceView *view = nullptr;
    // The view is made directly on the device and belongs to the test. Binding it brings the draw
    // count from 1 to 2 and empties the queue that the topology change had left alone.
    ASSERT_EQ(S_OK, GraphicsD3D11.D.Device->CreateShaderResourceView(Small.Texture, nullptr, &view));
    ASSERT_EQ(0, Graphics_D3D11_DeviceState_SetPSShaderResources(0, 1, &view));
    EXPECT_EQ(2u, Calls(D3D11_CALL_DRAW));
    EXPECT_EQ(0, GraphicsD3D11.Batch.VertexNum);
    ID3D11ShaderResourceView *none = nullptr;
    // Slot 0 is emptied before the test gives up its reference, so the cache is not left holding a
    // view that is gone.
    Graphics_D3D11_DeviceState_SetPSShaderResources(0, 1, &none);
    view->Release();
}

TEST_F(DeviceState, SamplerOutsideTheCacheIsOwnedAndReleasedWhenTheSlotChanges)
{
    // The count after setup is the base line: it goes up by one while the slot owns a sampler and
    // must come back to the same number, which shows that the owned object was really released.
    int samplers = D3D11Call_GetObjectCount(D3D11_OBJ_SAMPLERSTATE);
    ASSERT_EQ(0, Graphics_D3D11_DeviceState_SetMaxAnisotropy(2, 4));
    Graphics_D3D11_DeviceState_ApplyPending();
    EXPECT_EQ(1, D3D11StateCache.SamplerOwned[2]);
    EXPECT_EQ(samplers + 1, D3D11Call_GetObjectCount(D3D11_OBJ_SAMPLERSTATE));
    // Back to 16: the cached object the reset made serves again and the owned one is gone.
    ASSERT_EQ(0, Graphics_D3D11_DeviceState_SetMaxAnisotropy(2, 16));
    Graphics_D3D11_DeviceState_ApplyPending();
    EXPECT_EQ(0, D3D11StateCache.SamplerOwned[2]);
    // Slots with equal descriptions share one cached object, so slot 2 ends up with the very
    // pointer slot 0 holds. Such a shared object must not be released by the slot, which is why
    // the owned mark has to be 0 here.
    EXPECT_EQ(D3D11StateCache.SamplerObject[0], D3D11StateCache.SamplerObject[2]);
    EXPECT_EQ(samplers, D3D11Call_GetObjectCount(D3D11_OBJ_SAMPLERSTATE));
    // One call for the one rebuilt slot each time.
    EXPECT_EQ(2u, Calls(D3D11_CALL_PSSETSAMPLERS));
}

TEST_F(DeviceState, TargetsAreBoundOnlyAsASetOfOneSize)
{
    // Follows one set through four steps. The small colour target does not fit the 640 x 480 depth
    // buffer, so nothing is bound; the small depth buffer completes the set and gives call 1; the
    // large target in slot 1 breaks it again; emptying slot 1 gives call 2. A setter returns 0
    // even when the binding is held back, and no apply step is needed for the calls counted here.
    ASSERT_EQ(0, Graphics_D3D11_DeviceState_SetRenderTarget(0, Small.Texture, Small.View));
    EXPECT_EQ(0u, Calls(D3D11_CALL_OMSETRENDERTARGETS));
    ASSERT_EQ(0, Graphics_D3D11_DeviceState_SetDepthTarget(SmallDepth.Texture, SmallDepth.DepthView));
    EXPECT_EQ(1u, Calls(D3D11_CALL_OMSETRENDERTARGETS));
    ASSERT_EQ(0, Graphics_D3D11_DeviceState_SetRenderTarget(1, Screen.Texture, Screen.View));
    EXPECT_EQ(1u, Calls(D3D11_CALL_OMSETRENDERTARGETS));
    ASSERT_EQ(0, Graphics_D3D11_DeviceState_SetRenderTarget(1, nullptr, nullptr));
    EXPECT_EQ(2u, Calls(D3D11_CALL_OMSETRENDERTARGETS));
}

TEST_F(DeviceState, ApplyAllRebindsEverythingThoughNothingChanged)
{
    // Setup has already applied everything, so an ordinary apply would have nothing to send. A
    // count of 1 for each kind also shows that slots are sent together, for example all samplers
    // in one call.
    ASSERT_EQ(0, Graphics_D3D11_DeviceState_ApplyAll());
    const D3D11CallKind once[] = { D3D11_CALL_RSSETVIEWPORTS, D3D11_CALL_RSSETSTATE, D3D11_CALL_OMSETDEPTHSTENCILSTATE,
                                   D3D11_CALL_OMSETBLENDSTATE, D3D11_CALL_IASETPRIMITIVETOPOLOGY, D3D11_CALL_IASETINPUTLAYOUT,
                                   D3D11_CALL_VSSETSHADER, D3D11_CALL_PSSETSHADER, D3D11_CALL_IASETVERTEXBUFFERS,
                                   D3D11_CALL_OMSETRENDERTARGETS, D3D11_CALL_VSSETCONSTANTBUFFERS, D3D11_CALL_PSSETCONSTANTBUFFERS,
                                   D3D11_CALL_PSSETSAMPLERS };
    for (D3D11CallKind kind : once)
        EXPECT_EQ(1u, Calls(kind)) << "call kind " << kind;
    // Each shared constant buffer is uploaded once, and the force mark is down again afterwards,
    // so later applies go back to sending only changes.
    EXPECT_EQ(static_cast<unsigned int>(D3D11_CB_SHARED_NUM), Calls(D3D11_CALL_UPDATESUBRESOURCE));
    EXPECT_EQ(0, D3D11StateCache.Force);
    // The common buffer sits in slot 0 of both the vertex and the pixel stage, and the pixel stage
    // has its base buffer in slot 1.
    ID3D11Buffer *common = Graphics_D3D11_ConstantBuffer_GetShared(D3D11_CB_COMMON)->Buffer;
    EXPECT_EQ(common, D3D11StateCache.VSConstantBuffer[0]);
    EXPECT_EQ(common, D3D11StateCache.PSConstantBuffer[0]);
    EXPECT_EQ(Graphics_D3D11_ConstantBuffer_GetShared(D3D11_CB_PIXEL_BASE)->Buffer, D3D11StateCache.PSConstantBuffer[1]);
}

// After the simple transfer and each present the context is put back from the cache where it
// differs: owned state objects are not made again, and a constant buffer is uploaded only when
// dirty, by the next draw's apply step.
TEST_F(DeviceState, RebindSendsOnlyWhatDiffersWithoutRebuildingOrUploading)
{
    // An additive blend given as a raw description. The zeroed structure leaves independent
    // blending off, so Direct3D uses target 0's settings for all targets.
    D3D11_BLEND_DESC raw = {};
    raw.RenderTarget[0].BlendEnable = TRUE;
    raw.RenderTarget[0].SrcBlend = raw.RenderTarget[0].SrcBlendAlpha = D3D11_BLEND_ONE;
    raw.RenderTarget[0].DestBlend = raw.RenderTarget[0].DestBlendAlpha = D3D11_BLEND_ONE;
    raw.RenderTarget[0].BlendOp = raw.RenderTarget[0].BlendOpAlpha = D3D11_BLEND_OP_ADD;
    raw.RenderTarget[0].RenderTargetWriteMask = D3D11_COLOR_WRITE_ENABLE_ALL;
    ASSERT_EQ(0, Graphics_D3D11_DeviceState_SetRawBlendDesc(&raw));
    ASSERT_EQ(0, Graphics_D3D11_DeviceState_SetAlphaTest(D3D11_COMPARISON_GREATER, 16));
    ASSERT_EQ(0, Graphics_D3D11_DeviceState_ApplyPending());
    ID3D11BlendState *owned = D3D11StateCache.BlendObject;
    ASSERT_NE(nullptr, owned);
    const int blendObjects = D3D11Call_GetObjectCount(D3D11_OBJ_BLENDSTATE);
    // Changed from 16 to 32 without an apply, so a constant buffer upload is still owed when the
    // rebind runs.
    ASSERT_EQ(0, Graphics_D3D11_DeviceState_SetAlphaTest(D3D11_COMPARISON_GREATER, 32));
    // Something outside the cache changes the context.
    ID3D11Buffer *none = nullptr;
    // These calls go straight to the context, so the cache still believes its own blend state and
    // constant buffer are bound. The counters are reset afterwards to leave only the calls of the
    // rebind.
    GraphicsD3D11.D.Context->OMSetBlendState(nullptr, nullptr, 0xFFFFFFFF);
    GraphicsD3D11.D.Context->PSSetConstantBuffers(0, 1, &none);
    D3D11Call_ResetCallCounts();

    ASSERT_EQ(0, Graphics_D3D11_DeviceState_Rebind());
    // Only the two changed bindings are sent again.
    EXPECT_EQ(1u, Calls(D3D11_CALL_OMSETBLENDSTATE));
    EXPECT_EQ(1u, Calls(D3D11_CALL_PSSETCONSTANTBUFFERS));
    const D3D11CallKind untouched[] = { D3D11_CALL_RSSETVIEWPORTS, D3D11_CALL_PSSETSAMPLERS, D3D11_CALL_RSSETSTATE,
                                        D3D11_CALL_OMSETDEPTHSTENCILSTATE, D3D11_CALL_OMSETRENDERTARGETS, D3D11_CALL_VSSETSHADER,
                                        D3D11_CALL_PSSETSHADER, D3D11_CALL_IASETVERTEXBUFFERS, D3D11_CALL_VSSETCONSTANTBUFFERS };
    for (D3D11CallKind kind : untouched)
        EXPECT_EQ(0u, Calls(kind)) << "call kind " << kind;
    // The same pointer and the same object count together show that the blend state was bound
    // again, not made again.
    EXPECT_EQ(owned, D3D11StateCache.BlendObject);
    EXPECT_EQ(blendObjects, D3D11Call_GetObjectCount(D3D11_OBJ_BLENDSTATE));
    EXPECT_EQ(0u, Calls(D3D11_CALL_UPDATESUBRESOURCE));
    ID3D11BlendState *bound = nullptr;
    FLOAT factor[4];
    UINT mask = 0;
    // The context's getters add a reference to what they return, so both objects read back here
    // are released after the comparison.
    GraphicsD3D11.D.Context->OMGetBlendState(&bound, factor, &mask);
    EXPECT_EQ(owned, bound);
    if (bound)
        bound->Release();
    ID3D11Buffer *constants = nullptr;
    GraphicsD3D11.D.Context->PSGetConstantBuffers(0, 1, &constants);
    EXPECT_EQ(D3D11StateCache.PSConstantBuffer[0], constants);
    if (constants)
        constants->Release();

    // The alpha test value of 32 is uploaded only now, once; the rebind above left it pending.
    ASSERT_EQ(0, Graphics_D3D11_DeviceState_ApplyPending());
    EXPECT_EQ(1u, Calls(D3D11_CALL_UPDATESUBRESOURCE));
}

TEST_F(DeviceState, UserBlendOfOneAndZeroIsOpaqueAndModesSixAndSevenBlendNothing)
{
    // These seven values come out as ONE, ZERO and ADD: the source replaces the destination. The
    // loop checks all eight targets, since the description is filled for each of them.
    const int opaque[D3D11USERBLEND_PARAM_NUM] = { 1, 1, 0, 0, 1, 0, 0 };
    ASSERT_EQ(0, Graphics_D3D11_DeviceState_SetBlendMode(D3D11STATE_BLEND_MODE_USER, opaque, 0));
    Graphics_D3D11_DeviceState_ApplyPending();
    D3D11_BLEND_DESC desc;
    D3D11StateCache.BlendObject->GetDesc(&desc);
    for (const D3D11_RENDER_TARGET_BLEND_DESC &target : desc.RenderTarget)
    {
        EXPECT_EQ(D3D11_BLEND_ONE, target.SrcBlend);
        EXPECT_EQ(D3D11_BLEND_ZERO, target.DestBlend);
        EXPECT_EQ(D3D11_BLEND_OP_ADD, target.BlendOp);
    }
    // User blending has no cache slot, so its object is owned. Going on to modes 6 and 7 must drop
    // the mark, as their objects come from the cache.
    EXPECT_EQ(1, D3D11StateCache.BlendOwned);
    for (int mode : { 6, 7 })
    {
        ASSERT_EQ(0, Graphics_D3D11_DeviceState_SetBlendMode(mode, nullptr, 0));
        Graphics_D3D11_DeviceState_ApplyPending();
        D3D11StateCache.BlendObject->GetDesc(&desc);
        EXPECT_FALSE(desc.RenderTarget[0].BlendEnable) << mode;
        EXPECT_EQ(0, D3D11StateCache.BlendOwned);
    }
    // Keeping the destination's alpha: the alpha part becomes ZERO, ONE, ADD.
    ASSERT_EQ(0, Graphics_D3D11_DeviceState_SetBlendMode(1, nullptr, 1));
    Graphics_D3D11_DeviceState_ApplyPending();
    D3D11StateCache.BlendObject->GetDesc(&desc);
    // Target 7 is the last of the eight, so this also shows that the settings reach beyond target
    // 0. The colour part keeps the source alpha factor of mode 1; only the alpha part changes.
    EXPECT_EQ(D3D11_BLEND_SRC_ALPHA, desc.RenderTarget[7].SrcBlend);
    EXPECT_EQ(D3D11_BLEND_ZERO, desc.RenderTarget[7].SrcBlendAlpha);
    EXPECT_EQ(D3D11_BLEND_ONE, desc.RenderTarget[7].DestBlendAlpha);
}

// Keys are range-checked before they index a cache: a boolean of 2 counts as 1, an unknown
// fill mode, comparison, filter or address mode has no cache slot at all.
TEST_F(DeviceState, CacheKeysAreNormalisedAndRangeChecked)
{
    // Works on copies of the cached descriptions, so trying out bad values does not disturb the
    // live state.
    D3D11_RASTERIZER_DESC rasterizer = D3D11StateCache.Rasterizer;
    int plain = Graphics_D3D11_RasterizerCacheIndex(&rasterizer);
    rasterizer.DepthClipEnable = 2;
    rasterizer.MultisampleEnable = 7;
    EXPECT_EQ(plain, Graphics_D3D11_RasterizerCacheIndex(&rasterizer));
    rasterizer.FillMode = static_cast<D3D11_FILL_MODE>(7);
    EXPECT_EQ(-1, Graphics_D3D11_RasterizerCacheIndex(&rasterizer));
    rasterizer = D3D11StateCache.Rasterizer;
    // The cull modes of Direct3D start at 1, so a 0 taken as a key would land before the first
    // entry if it were not refused.
    rasterizer.CullMode = static_cast<D3D11_CULL_MODE>(0);
    EXPECT_EQ(-1, Graphics_D3D11_RasterizerCacheIndex(&rasterizer));
    rasterizer.CullMode = D3D11_CULL_BACK;
    rasterizer.FillMode = D3D11_FILL_SOLID;
    // The highest valid value of each field must give exactly the last slot. This ties the table
    // size to the index formula: if one changes without the other, the check fails.
    EXPECT_EQ(D3D11STATE_RASTERIZER_CACHE_NUM - 1, Graphics_D3D11_RasterizerCacheIndex(&rasterizer));

    D3D11_DEPTH_STENCIL_DESC depth = D3D11StateCache.DepthStencil;
    depth.DepthEnable = 2;
    depth.DepthWriteMask = D3D11_DEPTH_WRITE_MASK_ALL;
    depth.DepthFunc = D3D11_COMPARISON_ALWAYS;
    EXPECT_EQ(D3D11STATE_DEPTHSTENCIL_CACHE_NUM - 1, Graphics_D3D11_DepthStencilCacheIndex(&depth));
    depth.DepthFunc = static_cast<D3D11_COMPARISON_FUNC>(9);
    EXPECT_EQ(-1, Graphics_D3D11_DepthStencilCacheIndex(&depth));

    D3D11_SAMPLER_DESC sampler = D3D11StateCache.Sampler[0];
    sampler.Filter = D3D11_FILTER_COMPARISON_ANISOTROPIC;
    sampler.AddressU = sampler.AddressV = sampler.AddressW = D3D11_TEXTURE_ADDRESS_MIRROR_ONCE;
    EXPECT_EQ(D3D11STATE_SAMPLER_CACHE_NUM - 1, Graphics_D3D11_SamplerCacheIndex(&sampler));
    // One bad address mode out of three is enough to refuse the whole key; 5, mirror once, is the
    // highest valid one.
    sampler.AddressV = static_cast<D3D11_TEXTURE_ADDRESS_MODE>(6);
    EXPECT_EQ(-1, Graphics_D3D11_SamplerCacheIndex(&sampler));
    sampler = D3D11StateCache.Sampler[0];
    // The filter numbers have gaps, so a check against the highest value alone would let 0x33
    // through although it is no filter.
    sampler.Filter = static_cast<D3D11_FILTER>(0x33);
    EXPECT_EQ(-1, Graphics_D3D11_SamplerCacheIndex(&sampler));

    // Two slots per mode, with any non-zero second argument counting as 1: mode 5 gives 5 * 2 + 1
    // = 11. User blending and negative modes have no slot.
    EXPECT_EQ(11, Graphics_D3D11_BlendCacheIndex(5, 2));
    EXPECT_EQ(-1, Graphics_D3D11_BlendCacheIndex(D3D11STATE_BLEND_MODE_USER, 0));
    EXPECT_EQ(-1, Graphics_D3D11_BlendCacheIndex(-1, 0));

    // Setters refuse what no cache can hold.
    const int badFactor[D3D11USERBLEND_PARAM_NUM] = { 1, 11, 0, 0, 1, 0, 0 };
    EXPECT_EQ(-1, Graphics_D3D11_DeviceState_SetFillMode(7));
    EXPECT_EQ(-1, Graphics_D3D11_DeviceState_SetDepthFunc(0));
    EXPECT_EQ(-1, Graphics_D3D11_DeviceState_SetTextureAddress(0, 9, 0, 0));
    EXPECT_EQ(-1, Graphics_D3D11_DeviceState_SetBlendMode(33, nullptr, 0));
    EXPECT_EQ(-1, Graphics_D3D11_DeviceState_SetBlendMode(D3D11STATE_BLEND_MODE_USER, badFactor, 0));
    // The setter has its own numbering: 3 is refused here, although D3D11_CULL_BACK is also 3 and
    // does have a cache slot.
    EXPECT_EQ(-1, Graphics_D3D11_DeviceState_SetCullMode(3));
    EXPECT_EQ(-1, Graphics_D3D11_DeviceState_SetDrawMode(3));
    // Sampler slots run from 0 to 15, so 16 is the first number past the end.
    EXPECT_EQ(-1, Graphics_D3D11_DeviceState_SetSamplerFilter(16, D3D11_FILTER_ANISOTROPIC));

    // A description no setter would store still cannot reach past a table: it goes the way of
    // an owned object (which the device may refuse) and leaves the cache as it was.
    ID3D11RasterizerState *cacheBefore[D3D11STATE_RASTERIZER_CACHE_NUM];
    // Plain pointers copied only for comparison; no references are taken.
    std::copy(std::begin(D3D11StateCache.RasterizerCache), std::end(D3D11StateCache.RasterizerCache), cacheBefore);
    // Writes the description past the setter, which would refuse it, and marks it dirty by hand so
    // that the apply step has to deal with it.
    D3D11StateCache.Rasterizer.FillMode = static_cast<D3D11_FILL_MODE>(7);
    D3D11StateCache.RasterizerDirty = 1;
    Graphics_D3D11_DeviceState_ApplyPending();
    EXPECT_TRUE(std::equal(std::begin(cacheBefore), std::end(cacheBefore), std::begin(D3D11StateCache.RasterizerCache)));
    // Both outcomes are allowed: no object if the device refuses the description, or an owned one
    // if it accepts it.
    EXPECT_TRUE(D3D11StateCache.RasterizerObject == nullptr || D3D11StateCache.RasterizerOwned == 1);
    D3D11StateCache.Rasterizer.FillMode = D3D11_FILL_SOLID;
}

TEST_F(DeviceState, NoDeviceMakesEverySetterFail)
{
    // Only the device pointer is hidden; the context and the cache stay as they are. The checks
    // are EXPECTs, which do not leave the function, so the pointer is always put back. Otherwise
    // TearDown would see no device, return at once and release nothing.
    ID3D11Device *device = GraphicsD3D11.D.Device;
    GraphicsD3D11.D.Device = nullptr;
    EXPECT_EQ(-1, Graphics_D3D11_DeviceState_SetBlendMode(1, nullptr, 0));
    EXPECT_EQ(-1, Graphics_D3D11_DeviceState_SetViewportEx(0, 0, 1, 1));
    EXPECT_EQ(-1, Graphics_D3D11_DeviceState_SetAlphaTest(5, 0));
    EXPECT_EQ(-1, Graphics_D3D11_DeviceState_ApplyPending());
    GraphicsD3D11.D.Device = device;
}
