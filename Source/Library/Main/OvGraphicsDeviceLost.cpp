// A lost Direct3D 11 device (removed or reset by a driver update, a GPU reset or a switch of
// GPU) is made again at the present that finds it: everything that held device objects gives
// them up, the back end starts again with its swap chain, states and shaders, and then every
// Graph, the screen mask and the draw targets come back. The Graphs' pixels come from the
// restore sources they keep (Graph_RestoreAll, the one place where restores happen); drawable
// screens have none and come back cleared. Called only by the back end's present.
#include "OvGraph.h"
#include "OvGraphics.h"
#include "OvASyncLoad.h"
#include "OvLog.h"
#include "OvMask.h"
#include "OvSystem.h"
#include "OvThread.h"

// Loading threads may be filling textures that are about to go: they finish first.
static void Graphics_DeviceLost_WaitAsyncLoads()
{
    int sleepMs = System.ProcessorCount == 1 ? 2 : 0;
    while (GetAsyncLoadNum() > 0)
    {
        ProcessAsyncMainRequests();
        Thread_SleepMs(sleepMs);
    }
}

// After the restart the state cache knows nothing: draw targets, transforms, draw settings and
// lights are handed to the back end again.
static void Graphics_DeviceLost_Reapply()
{
    GraphicsTargetSlot slots[GRAPHICS_TARGET_SLOT_NUM];
    for (int i = 0; i < GRAPHICS_TARGET_SLOT_NUM; ++i) slots[i] = Graphics.TargetScreen[i];
    SelectRenderTarget(0, slots[0].Target, slots[0].Surface, slots[0].Mip);
    for (int i = 1; i < Graphics.Caps.RenderTargetNum && i < GRAPHICS_TARGET_SLOT_NUM; ++i)
        if (slots[i].Target != -1) SelectRenderTarget(i, slots[i].Target, slots[i].Surface, slots[i].Mip);
    GraphicsPlatform_D3D11_TransformsChanged();
    GraphicsPlatform_D3D11_DrawSettingsChanged();
    GraphicsLights &l = Graphics.Light;
    for (GraphicsLight &light : l.Table) light.Changed = light.Used;
    for (int &used : l.SlotUsed) used = 0;
    l.AnyChanged = 1;
}

int Graphics_RestoreLostDevice(unsigned int reason)
{
    if (!Graphics.Started || Graphics.BackEndKind != GRAPHICS_BACKEND_D3D11 || Graphics.RestoringDevice) return -1;
    Graphics.RestoringDevice = 1;
    Log_Printf(OV_T("Direct3D 11 デバイスが失われました( 0x%08x )、デバイスを作り直します"), reason);
    Log_TabIn();
    Graphics_DeviceLost_WaitAsyncLoads();
    Mask_ReleaseScreenObjects();
    Graph_ReleaseAllTextures();
    int result = GraphicsPlatform_D3D11_RestartDevice();
    if (result == 0)
    {
        int screens = Graph_RemakeAllTextures();
        if (screens > 0) Log_Printf(OV_T("描画可能グラフィック %d 個は復帰元が無いため内容を消去して作り直しました"), screens);
        Graph_RestoreAll();
        Mask_RestoreScreen();
        Graphics_DeviceLost_Reapply();
    }
    Log_TabOut();
    Log_AddText(result == 0 ? OV_T("Direct3D 11 デバイスの復帰が完了しました\n") : OV_T("Direct3D 11 デバイスの作り直しに失敗しました\n"));
    Graphics.RestoringDevice = 0;
    return result;
}
