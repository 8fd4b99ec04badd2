// The shader package and its variants: the start-up set compiles with the system's HLSL
// compiler and becomes device objects, includes are served from the package by their last
// name component, every variant key maps to its own macro set, constant buffers and the
// general-purpose vertex buffer follow their size rules.
// Run with --list-variants, the program prints every variant for the glslang check
// (variants.test.sh) instead of running the tests.
#include <gtest/gtest.h>
#include "OvGraphicsD3D11Shader.h"
#include "OvTestD3D11Device.h"
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>
#include "OvTestLog.h"

// One variant as the enumerator reports it, held in strings of its own so that it stays valid
// after the callback returns.
struct VariantRecord
{
    std::string File, Entry, Profile;
    std::vector<std::string> Macros; // "NAME=VALUE"
    int StartUp;
};

// Enumerator callback; userData must point to the vector that receives the record. The macro array
// ends at the entry whose Name is null, so there is no count to pass.
static void CollectVariant(const char *file, const char *entry, const char *profile, const D3D_SHADER_MACRO *macros,
                           int startUp, void *userData)
{
    VariantRecord record{file, entry, profile, {}, startUp};
    for (const D3D_SHADER_MACRO *m = macros; m->Name; ++m)
        record.Macros.push_back(std::string(m->Name) + "=" + m->Definition);
    static_cast<std::vector<VariantRecord> *>(userData)->push_back(record);
}

// The records keep the enumerator's order. The slot test depends on that, because it finds each
// group of variants by its position in this list.
static std::vector<VariantRecord> AllVariants()
{
    std::vector<VariantRecord> variants;
    Graphics_D3D11_Shader_EnumerateVariants(CollectVariant, &variants);
    return variants;
}

// The text before '=' is compared with the whole of name, so a name that is only the beginning of
// a longer macro does not match. The result is also used as 0 or 1 in the slot arithmetic.
static bool HasMacro(const VariantRecord &v, const char *name)
{
    for (const std::string &m : v.Macros)
        if (m.compare(0, m.find('='), name) == 0)
            return true;
    return false;
}

TEST(ShaderPackage, StartUpSetCompilesWithTheSystemCompiler)
{
    ASSERT_EQ(1, Graphics_D3D11_ShaderPackage_Setup());
    WinAPI_LoadShaderCompiler();
    ASSERT_NE(nullptr, WinAPI.D3DCompile);
    int startUpNum = 0;
    for (const VariantRecord &v : AllVariants())
    {
        const void *data;
        unsigned int size;
        // The package must hold the source file of every variant, but only the start-up ones are
        // compiled below, which keeps the test short: 20 compilations out of 3180 variants.
        ASSERT_EQ(0, Graphics_D3D11_ShaderPackage_FindFile(v.File.c_str(), &data, &size)) << v.File;
        if (!v.StartUp)
            continue;
        ++startUpNum;
        std::vector<D3D_SHADER_MACRO> macros;
        std::vector<std::string> names, values;
        for (const std::string &m : v.Macros)
        {
            names.push_back(m.substr(0, m.find('=')));
            values.push_back(m.substr(m.find('=') + 1));
        }
        // The pointers are taken in a second pass, when names and values have stopped growing.
        // Taken while the vectors still grow, they could dangle, since a reallocation moves short
        // strings together with their characters.
        for (std::size_t i = 0; i < names.size(); ++i)
            macros.push_back({names[i].c_str(), values[i].c_str()});
        // The compiler takes no macro count; this null entry ends the list.
        macros.push_back({nullptr, nullptr});
        ID3DBlob *code = nullptr;
        EXPECT_EQ(0, Graphics_D3D11_Shader_Compile(v.File.c_str(), v.Entry.c_str(), v.Profile.c_str(), macros.data(), &code))
            << v.File << " " << v.Entry;
        // The blob is tested separately because a failed compilation is only an EXPECT and the
        // loop goes on with the next variant.
        if (code)
            code->Release();
    }
    // Seven base vertex shaders, ten mask shaders, three transfer shaders.
    EXPECT_EQ(20, startUpNum);
}

TEST(ShaderPackage, IncludeIsFoundByItsLastNameComponent)
{
    // Setup has to give 1 here although another test may have run it already, so calling it again
    // must be harmless.
    ASSERT_EQ(1, Graphics_D3D11_ShaderPackage_Setup());
    const void *plain = nullptr, *withDirs = nullptr, *withSlash = nullptr;
    unsigned int plainSize = 0, size = 0;
    ASSERT_EQ(0, Graphics_D3D11_ShaderPackage_FindFile("Base_Common.hlsli", &plain, &plainSize));
    EXPECT_EQ(0, Graphics_D3D11_ShaderPackage_FindFile("..\\include\\Base_Common.hlsli", &withDirs, &size));
    EXPECT_EQ(0, Graphics_D3D11_ShaderPackage_FindFile("a/b\\Base_Common.hlsli", &withSlash, &size));
    // Equal pointers show that all three spellings reach the same stored bytes. Directories before
    // the last '/' or '\' are ignored, even when both separators are mixed in one path.
    EXPECT_EQ(plain, withDirs);
    EXPECT_EQ(plain, withSlash);
    EXPECT_EQ(plainSize, size);
    EXPECT_EQ(0, std::strncmp(static_cast<const char *>(plain), "// Declarations shared", 22));

    Orvex::Graphics_D3D11_ShaderCompilerIncludeClass include;
    const void *data = nullptr;
    UINT bytes = 0;
    EXPECT_EQ(S_OK, include.Open(D3D_INCLUDE_LOCAL, "Shaders/Base_PS_Common.hlsli", nullptr, &data, &bytes));
    EXPECT_NE(nullptr, data);
    EXPECT_EQ(S_OK, include.Close(data));
    EXPECT_EQ(E_FAIL, include.Open(D3D_INCLUDE_LOCAL, "Missing.hlsli", nullptr, &data, &bytes));
    // The last component must match in full: without its extension the name is not found.
    EXPECT_EQ(-1, Graphics_D3D11_ShaderPackage_FindFile("Base_Common", &data, &bytes));
}

// The dense index of a 2D key: entry x 56 + kind x 8 + ignore colour x 4 + ignore alpha x 2 + test.
TEST(ShaderVariants, EveryKeyHasItsOwnMacroSetAndTheTwoDSlotsFollowTheKey)
{
    std::vector<VariantRecord> variants = AllVariants();
    // The groups add up to 3180. Their order matters as well: the slots checked below start at 20,
    // after the start-up set, and the later groups follow at 244, 258 and 370.
    ASSERT_EQ(20 + 224 + 14 + 112 + 7 + 160 + 280 + 8 + 2352 + 3, static_cast<int>(variants.size()));
    std::set<std::string> keys;
    for (const VariantRecord &v : variants)
    {
        // The macros are sorted before they are joined, so two variants that differ only in macro
        // order give the same key and count as duplicates. The key then goes into a set, and a set
        // smaller than the list means that two variants collide.
        std::set<std::string> sorted(v.Macros.begin(), v.Macros.end());
        std::string key = v.File + "|" + v.Entry;
        for (const std::string &m : sorted)
            key += "|" + m;
        keys.insert(key);
    }
    EXPECT_EQ(variants.size(), keys.size());

    static const char *const entries[4] = { "ps_normal", "ps_blend_normal", "ps_blend_wipe", "ps_blend_alpha" };
    for (int slot = 0; slot < 224; ++slot)
    {
        const VariantRecord &v = variants[20 + slot];
        // An entry name outside the table leaves -1. The other terms add at most 6 x 8 + 7 = 55,
        // so the computed slot is then negative and the comparison below fails.
        int entry = -1;
        for (int i = 0; i < 4; ++i)
            if (v.Entry == entries[i])
                entry = i;
        int premul = HasMacro(v, "PRE_MUL_ALPHA");
        // The kind is rebuilt from the macros as a number from 0 to 6. PRE_MUL_ALPHA alone is 4,
        // and it turns INVERSE_COLOR from 2 into 5 and MUL_X_4 from 3 into 6; MUL_BLEND is 1 in
        // either case.
        int kind = HasMacro(v, "MUL_BLEND") ? 1 : HasMacro(v, "INVERSE_COLOR") ? (premul ? 5 : 2)
                 : HasMacro(v, "MUL_X_4") ? (premul ? 6 : 3) : (premul ? 4 : 0);
        // For example ps_blend_wipe (2) of kind 5 with IGNORE_COLOR and ALPHATEST_MIX sits at 2 x
        // 56 + 5 x 8 + 4 + 0 + 1 = 157. The factor 56 is 7 kinds times 8 flag combinations, and 4
        // entries make up the 224 slots.
        int computed = entry * 56 + kind * 8 + HasMacro(v, "IGNORE_COLOR") * 4 + HasMacro(v, "IGNORE_TEXALPHA") * 2 +
                       HasMacro(v, "ALPHATEST_MIX");
        ASSERT_EQ(slot, computed) << v.Entry;
        // Exactly one of the two test macros is present in these slots; both or neither would
        // fail.
        EXPECT_TRUE(HasMacro(v, "ALPHATEST_GREATER") != HasMacro(v, "ALPHATEST_MIX"));
    }
    for (int slot = 0; slot < 14; ++slot)
        EXPECT_EQ("ps_notex_normal", variants[20 + 224 + slot].Entry);
    // The forms without an alpha test (the default 2D draw) carry no test macro, so no discard.
    for (int i = 20 + 224 + 14; i < 20 + 224 + 14 + 112 + 7; ++i)
    {
        EXPECT_FALSE(HasMacro(variants[i], "ALPHATEST_GREATER") || HasMacro(variants[i], "ALPHATEST_MIX")) << i;
        // Within this range the first 112 variants use a texture and the last 7, from index 370
        // on, must all be ps_notex_normal.
        EXPECT_EQ(i < 20 + 224 + 14 + 112, variants[i].Entry != "ps_notex_normal") << i;
    }
}

TEST(ShaderVariants, LightCombinationsAreNumberedInSortedOrder)
{
    struct Case
    {
        int Kinds[3];
        int Index;
    };
    // A valid combination never rises from left to right. Four kinds in three places give 20 such
    // combinations, numbered 0 to 19: {1,1,1} is 3 and {2,0,0} follows as 4. A rise such as
    // {0,1,0} and a kind outside 0 to 3 both give -1.
    const Case cases[] = {
        { { 0, 0, 0 }, 0 }, { { 1, 0, 0 }, 1 }, { { 1, 1, 0 }, 2 }, { { 1, 1, 1 }, 3 }, { { 2, 0, 0 }, 4 },
        { { 3, 3, 3 }, 19 }, { { 0, 1, 0 }, -1 }, { { 1, 2, 0 }, -1 }, { { 4, 0, 0 }, -1 }, { { -1, 0, 0 }, -1 },
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.Index, Graphics_D3D11_Shader_LightComboIndex3(c.Kinds)) << c.Kinds[0] << c.Kinds[1] << c.Kinds[2];

    // With three classes in place of four kinds there are 10 combinations, so {2,2,2} takes the
    // last index, 9.
    const int classes[3] = { 2, 2, 2 };
    EXPECT_EQ(9, Graphics_D3D11_Shader_LightComboIndex3Class(classes));
    // Six places of four kinds give 84 combinations, so six lights of kind 3 take index 83. sixGap
    // is refused because a 1 follows a 0, which breaks the order.
    const int six[6] = { 3, 3, 3, 3, 3, 3 };
    const int sixPoint[6] = { 1, 0, 0, 0, 0, 0 };
    const int sixGap[6] = { 3, 0, 1, 0, 0, 0 };
    EXPECT_EQ(83, Graphics_D3D11_Shader_LightComboIndex6(six));
    EXPECT_EQ(1, Graphics_D3D11_Shader_LightComboIndex6(sixPoint));
    EXPECT_EQ(-1, Graphics_D3D11_Shader_LightComboIndex6(sixGap));
}

TEST(InputLayouts, BgraColoursAreCreatedAsB8G8R8A8)
{
    D3D11_INPUT_ELEMENT_DESC elements[9];
    // The return value is the number of elements written to the caller's array. The array has nine
    // places, as many as the longest layouts asked for here.
    ASSERT_EQ(3, Graphics_D3D11_Shader_LayoutElements(1, 1, elements));
    EXPECT_STREQ("COLOR", elements[1].SemanticName);
    EXPECT_EQ(DXGI_FORMAT_B8G8R8A8_UNORM, elements[1].Format);
    // The plain request comes after the BGRA one on purpose: had the first call changed the shared
    // table, this one would return BGRA too.
    ASSERT_EQ(3, Graphics_D3D11_Shader_LayoutElements(1, 0, elements));
    EXPECT_EQ(DXGI_FORMAT_R8G8B8A8_UNORM, elements[1].Format);
    // Asking for BGRA once leaves the table itself as it was.
    ASSERT_EQ(9, Graphics_D3D11_Shader_LayoutElements(6, 1, elements));
    EXPECT_EQ(DXGI_FORMAT_B8G8R8A8_UNORM, elements[6].Format);
    EXPECT_EQ(80u, elements[8].AlignedByteOffset);
    ASSERT_EQ(9, Graphics_D3D11_Shader_LayoutElements(8, 1, elements));
    EXPECT_EQ(64u, elements[8].AlignedByteOffset);
    EXPECT_EQ(-1, Graphics_D3D11_Shader_LayoutElements(9, 0, elements));
}

TEST(ConstantBuffers, SizeThatIsNotAMultipleOf16IsRefused)
{
    int before = Graphics_D3D11_ConstantBuffer_Count();
    // 100 is 6 x 16 + 4. The refusal must come before anything is registered, hence the unchanged
    // count, and must leave its reason in the log.
    EXPECT_EQ(nullptr, Graphics_D3D11_ConstantBuffer_Create(100, 0));
    EXPECT_EQ(before, Graphics_D3D11_ConstantBuffer_Count());
    EXPECT_NE(std::string::npos, ReadLog().find("定数バッファのサイズは１６の倍数である必要があります"));
}

// The rest needs a device.
class ShaderDevice : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Skipping in SetUp leaves out the test body, but TearDown still runs, so both release
        // calls there are also made on a machine where no device was created.
        if (TestD3D11_CreateDevice() < 0)
            GTEST_SKIP() << "no Direct3D 11 device";
    }
    void TearDown() override
    {
        // The shader objects are released before the device that made them.
        Graphics_D3D11_Shader_ReleaseAll();
        TestD3D11_ReleaseDevice();
    }
};

TEST_F(ShaderDevice, StartUpMakesEveryObjectAndReleaseGivesThemBack)
{
    const D3D11ObjectType types[] = { D3D11_OBJ_VERTEXSHADER, D3D11_OBJ_PIXELSHADER, D3D11_OBJ_INPUTLAYOUT, D3D11_OBJ_BUFFER };
    const int made[] = { 9, 11, 9, 8 }; // 7 base + 2 transfer; 10 mask + 1 transfer; 9 layouts; 7 constant + batch
    // The counts are taken relative to this starting point, because creating the device may
    // already have made objects of these types.
    int before[4];
    for (int i = 0; i < 4; ++i)
        before[i] = D3D11Call_GetObjectCount(types[i]);

    ASSERT_EQ(0, Graphics_D3D11_Shader_StartUp());
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(before[i] + made[i], D3D11Call_GetObjectCount(types[i])) << "type " << types[i];
    for (int layout = 0; layout < D3D11_INPUT_LAYOUT_NUM; ++layout)
        EXPECT_NE(nullptr, Graphics_D3D11_Shader_GetInputLayout(layout)) << layout;
    EXPECT_NE(nullptr, GraphicsD3D11.Batch.Buffer);
    EXPECT_EQ(768, Graphics_D3D11_ConstantBuffer_GetShared(D3D11_CB_COMMON)->Size);
    EXPECT_EQ(1280, Graphics_D3D11_ConstantBuffer_GetShared(D3D11_CB_PIXEL_SHADOW)->Size);
    std::string log = ReadLog();
    EXPECT_NE(std::string::npos, log.find("シェーダーコード関係の初期化.... 成功"));
    EXPECT_NE(std::string::npos, log.find("各種 ID3D11InputLayout の作成.... 成功"));

    // The explicit release is what is being tested. TearDown calls it a second time, so releasing
    // with nothing left has to work.
    Graphics_D3D11_Shader_ReleaseAll();
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(before[i], D3D11Call_GetObjectCount(types[i])) << "type " << types[i];
    EXPECT_EQ(nullptr, GraphicsD3D11.Batch.Buffer);
    EXPECT_EQ(0, Graphics_D3D11_ConstantBuffer_Count());
}

TEST_F(ShaderDevice, CommonVertexBufferGrowsOnlyWhenARequestDoesNotFit)
{
    ASSERT_EQ(0, Graphics_D3D11_CommonVertexBuffer_Reserve(96));
    // The new size agrees with the request plus 16384, rounded up to a multiple of 16: 96 gives
    // 16480, and 16481 gives 32865, rounded to 32880.
    EXPECT_EQ(16480, Graphics_D3D11_CommonVertexBuffer_GetSize());
    ID3D11Buffer *first = Graphics_D3D11_CommonVertexBuffer_Get();
    // A request equal to the current size still fits, so the same buffer must come back; one byte
    // more replaces it.
    ASSERT_EQ(0, Graphics_D3D11_CommonVertexBuffer_Reserve(16480));
    EXPECT_EQ(first, Graphics_D3D11_CommonVertexBuffer_Get());
    ASSERT_EQ(0, Graphics_D3D11_CommonVertexBuffer_Reserve(16481));
    EXPECT_EQ(32880, Graphics_D3D11_CommonVertexBuffer_GetSize());
    EXPECT_EQ(-1, Graphics_D3D11_CommonVertexBuffer_Reserve(-1));
    // The request itself fits an int but leaves only 15 below the maximum, so adding any larger
    // reserve would overflow. Both refusals must keep the existing buffer's size.
    EXPECT_EQ(-1, Graphics_D3D11_CommonVertexBuffer_Reserve(0x7FFFFFF0));
    EXPECT_EQ(32880, Graphics_D3D11_CommonVertexBuffer_GetSize());
}

// One line per variant: file, entry and profile separated by tabs, then the macro names separated
// by spaces. The macro values are not printed.
static void PrintVariant(const char *file, const char *entry, const char *profile, const D3D_SHADER_MACRO *macros, int,
                         void *)
{
    std::printf("%s\t%s\t%s\t", file, entry, profile);
    for (const D3D_SHADER_MACRO *m = macros; m->Name; ++m)
        std::printf("%s%s", m == macros ? "" : " ", m->Name);
    std::printf("\n");
}

int main(int argc, char **argv)
{
    // The switch is recognised only as the first argument, and it is handled before GoogleTest
    // sees the command line, so the output holds nothing but variant lines.
    if (argc > 1 && std::strcmp(argv[1], "--list-variants") == 0)
    {
        Graphics_D3D11_Shader_EnumerateVariants(PrintVariant, nullptr);
        return 0;
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
