// Rule transitions on Direct3D 11: the Graph and the rule (or the other Graph) as the two
// textures of one simple transfer onto the current draw target, through Rule_PS.hlsl's
// pixel shaders, blended by the alpha they give. Called by the rule module (OvDrawRule.cpp)
// through OvDrawRulePlatform.h.
#include "OvDrawRuleD3D11.h"
#include "OvDrawRulePlatform.h"
#include "OvGraph.h"
#include "OvGraphics.h"
#include "OvGraphicsD3D11.h"
#include "OvGraphicsD3D11Shader.h"
#include "OvGraphicsD3D11State.h"
#include "OvGraphicsD3D11Texture.h"
#include "OvLog.h"
#include <initializer_list>

static struct
{
    ID3D11PixelShader *Shader[2]; // by DRAWRULE_KIND_
    int Refused[2];               // the compiler or device refused it: not tried again
} D3D11Rule;

static ID3D11PixelShader *D3D11Rule_Shader(int kind)
{
    if (D3D11Rule.Shader[kind] || D3D11Rule.Refused[kind]) return D3D11Rule.Shader[kind];
    static const char *const Entries[2] = {"Rule_PS", "Blended_PS"};
    ID3DBlob *code = nullptr;
    if (Graphics_D3D11_Shader_Compile("Rule_PS.hlsl", Entries[kind], "ps_4_0", nullptr, &code) < 0 ||
        D3D11Call_CreatePixelShader(code->GetBufferPointer(), code->GetBufferSize(), nullptr, &D3D11Rule.Shader[kind]) != S_OK)
    {
        D3D11Rule.Shader[kind] = nullptr;
        D3D11Rule.Refused[kind] = 1;
        Log_AddText(OV_T("ルール描画用ピクセルシェーダーの作成に失敗しました\n"));
    }
    if (code) code->Release();
    return D3D11Rule.Shader[kind];
}

void Graphics_D3D11_DrawRule_Release()
{
    for (int kind = 0; kind < 2; ++kind)
    {
        if (D3D11Rule.Shader[kind]) D3D11Call_ReleasePixelShader(D3D11Rule.Shader[kind]);
        D3D11Rule.Shader[kind] = nullptr;
        D3D11Rule.Refused[kind] = 0;
    }
}

// The Graph's one texture and the rectangle of it the Graph covers, in texels; -1 for a Graph
// made of several textures (wider than one texture may be).
static int D3D11Rule_Source(const GraphRecord *graph, ID3D11ShaderResourceView **view, RECT *rect)
{
    if (graph->DrawPieceNum != 1) return -1;
    const GraphDrawPiece &piece = graph->DrawPieces[0];
    ID3D11Texture2D *texture = Graphics_D3D11_Graph_GetTexture(graph, piece.PieceIndex);
    *view = Graphics_D3D11_Graph_GetShaderView(graph, piece.PieceIndex);
    if (!texture || !*view) return -1;
    D3D11_TEXTURE2D_DESC desc;
    texture->GetDesc(&desc);
    const float w = static_cast<float>(desc.Width), h = static_cast<float>(desc.Height);
    rect->left = static_cast<LONG>(piece.U1 * w + 0.5f);
    rect->top = static_cast<LONG>(piece.V1 * h + 0.5f);
    rect->right = rect->left + graph->Width;
    rect->bottom = rect->top + graph->Height;
    return 0;
}

int GraphicsPlatform_D3D11_DrawRule(const GraphRecord *first, const GraphRecord *second, int x, int y, int kind,
                                    const DrawRuleParams *params)
{
    ID3D11ShaderResourceView *firstView, *secondView;
    RECT firstRect, secondRect;
    if (D3D11Rule_Source(first, &firstView, &firstRect) < 0 || D3D11Rule_Source(second, &secondView, &secondRect) < 0)
    {
        Log_AddText(OV_T("ルール描画は複数のテクスチャに分かれたグラフィックには使えません\n"));
        return -1;
    }
    ID3D11PixelShader *shader = D3D11Rule_Shader(kind);
    ID3D11Texture2D *target = D3D11StateCache.TargetTexture[0];
    ID3D11RenderTargetView *targetView = D3D11StateCache.TargetView[0];
    if (!shader || !target || !targetView) return -1;

    // The draw area cuts all three rectangles alike: the pictures map one to one.
    const int *area = Graphics.DrawArea;
    const int cut[4] = {x < area[0] ? area[0] - x : 0, y < area[1] ? area[1] - y : 0,
                        x + first->Width > area[2] ? x + first->Width - area[2] : 0,
                        y + first->Height > area[3] ? y + first->Height - area[3] : 0};
    if (cut[0] + cut[2] >= first->Width || cut[1] + cut[3] >= first->Height) return 0;
    RECT dest = {x + cut[0], y + cut[1], x + first->Width - cut[2], y + first->Height - cut[3]};
    for (RECT *r : {&firstRect, &secondRect})
    {
        r->left += cut[0];
        r->top += cut[1];
        r->right -= cut[2];
        r->bottom -= cut[3];
    }

    // What is queued was drawn with the previous constants and must land first.
    Graphics_D3D11_Batch_Flush(-1, 0);
    const float constants[4] = {params->Edge, params->Steep, params->FirstAlpha, params->SecondAlpha};
    Graphics_D3D11_DeviceState_SetBlendGraphParam(constants);
    Graphics_D3D11_ConstantBuffer_UploadDirty();
    D3D11TransferExtra extra = {shader, secondView, &secondRect, nullptr};
    return Graphics_D3D11_SimpleTransferEx(firstView, &firstRect, target, targetView, &dest, 0, 1, &extra);
}
