// Text drawn by the library: the same string drawn with PutText and with Direct2D's own text
// drawing on the library's device compared pixel by pixel, the same string in software mode,
// font data from a file and from an archive, the atlases across a lost device and under
// eviction, and the refusals of bad input.
#include "../draw/DrawTestKit.h"
#include "OvGraph.h"
#include "OvTestDirect2D.h"
#include "OvTestLog.h"
#include "OvText.h"
#include <cmath>
#include <cstdio>
#include <fstream>

namespace
{
const wchar_t *const SampleText = L"絵文字描画😀日本語のかな漢字。"; // the test application's line, and more
const float SampleX = 20.0f, SampleY = 30.0f, SampleHeight = 24.0f;
// The COLR emoji family of the test machine (tools/wine-font.sh): kana and kanji come by
// fallback, the emoji in colour. It maps Latin letters to its missing-glyph box, so the Latin
// line (kerned pairs, proportional widths) is drawn with a Latin family DirectWrite finds under
// Wine (the host's DejaVu Sans, from fonts-dejavu-core).
const wchar_t *const SampleFamily = L"Twemoji Mozilla";
const wchar_t *const LatinText = L"AV To Wa. Typography, fi ffl 0123";
const wchar_t *const LatinFamily = L"DejaVu Sans";
const float LatinY = 70.0f;

TargetPixels SavedHardwareText; // PutText's drawing on Direct3D 11, for the software comparison

struct Ink
{
    int Left = 1 << 30, Top = 1 << 30, Right = -1, Bottom = -1, Count = 0;
};

int Brightness(std::uint32_t argb) { return static_cast<int>(((argb >> 16) & 0xff) + ((argb >> 8) & 0xff) + (argb & 0xff)) / 3; }

Ink FindInk(const TargetPixels &p, int threshold = 64)
{
    Ink ink;
    for (int y = 0; y < p.Height; ++y)
        for (int x = 0; x < p.Width; ++x)
            if (Brightness(p.At(x, y)) >= threshold)
            {
                ink.Left = std::min(ink.Left, x);
                ink.Top = std::min(ink.Top, y);
                ink.Right = std::max(ink.Right, x);
                ink.Bottom = std::max(ink.Bottom, y);
                ++ink.Count;
            }
    return ink;
}

// The share of a's inked pixels that have an inked pixel of b within one pixel.
double InkCovered(const TargetPixels &a, const TargetPixels &b, int threshold = 96)
{
    int inked = 0, covered = 0;
    for (int y = 1; y + 1 < a.Height; ++y)
        for (int x = 1; x + 1 < a.Width; ++x)
        {
            if (Brightness(a.At(x, y)) < threshold) continue;
            ++inked;
            int found = 0;
            for (int dy = -1; dy <= 1 && !found; ++dy)
                for (int dx = -1; dx <= 1 && !found; ++dx) found = Brightness(b.At(x + dx, y + dy)) >= threshold / 2;
            covered += found;
        }
    return inked ? static_cast<double>(covered) / inked : 0.0;
}

double MeanDifference(const TargetPixels &a, const TargetPixels &b, const Ink &box)
{
    double sum = 0;
    int n = 0;
    for (int y = box.Top; y <= box.Bottom; ++y)
        for (int x = box.Left; x <= box.Right; ++x, ++n)
            for (int shift = 0; shift <= 16; shift += 8)
                sum += std::abs(static_cast<int>((a.At(x, y) >> shift) & 0xff) - static_cast<int>((b.At(x, y) >> shift) & 0xff)) / 3.0;
    return n ? sum / n : 0;
}

// Pixels where red and blue differ by more than 60: colour, which white text never has.
int ColouredPixels(const TargetPixels &p)
{
    int n = 0;
    for (std::uint32_t c : p.Argb)
        if (std::abs(static_cast<int>((c >> 16) & 0xff) - static_cast<int>(c & 0xff)) > 60) ++n;
    return n;
}

// The inked width of the text drawn alone with the font: four i and four m come out as wide in a
// monospaced family, not in the UI font a missing family falls back to.
int InkWidth(int font, const wchar_t *text)
{
    ClearTargetScreen(nullptr);
    if (PutText(font, 10, 10, text, 0xFFFFFFFF) != 0) return -1;
    Ink ink = FindInk(ReadTarget());
    return ink.Right - ink.Left;
}

// A copy of a font file whose family name (its UTF-16 and its single-byte records) is another
// of the same length, so that no family the system has can stand in for it.
void WriteRenamedFont(const char *from, const char *to, const std::string &family, const std::string &renamed)
{
    std::ifstream in(from, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string wideFamily, wideRenamed;
    for (std::size_t i = 0; i < family.size(); ++i) wideFamily += std::string(1, '\0') + family[i], wideRenamed += std::string(1, '\0') + renamed[i];
    const std::pair<std::string, std::string> names[] = {{wideFamily, wideRenamed}, {family, renamed}};
    for (const auto &name : names)
        for (std::size_t at = bytes.find(name.first); at != std::string::npos; at = bytes.find(name.first, at + 1)) bytes.replace(at, name.first.size(), name.second);
    std::ofstream(to, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Direct2D's own drawing of the text at (x, y) on the back screen.
int DrawWithDirect2D(const wchar_t *family, float height, const wchar_t *text, float x, float y)
{
    TestDirect2D d2d;
    IDWriteTextFormat *format = nullptr;
    int result = d2d.Start() == 0 && (format = d2d.MakeFormat(family, height)) != nullptr
                     ? d2d.Frame([&] {
                           d2d.Context->DrawText(text, static_cast<UINT32>(wcslen(text)), format, D2D1_RECT_F{x, y, 2000, 2000}, d2d.Brush,
                                                 D2D1_DRAW_TEXT_OPTIONS_ENABLE_COLOR_FONT);
                       })
                     : -1;
    if (format) format->Release();
    d2d.End();
    return result;
}
} // namespace

struct Direct3D11Bgra
{
    static constexpr int IsSoftware = 0;
};

class FontD3D11 : public LibraryFixture<Direct3D11Bgra>
{
protected:
    static void SetUpTestSuite()
    {
        SetD3D11BgraSupport(1);
        LibraryFixture<Direct3D11Bgra>::SetUpTestSuite();
    }
};

TEST_F(FontD3D11, PutTextDrawsTheGlyphsDirect2DDraws)
{
    int font = CreateFontFace(SampleFamily, SampleHeight, 0, 0), latin = CreateFontFace(LatinFamily, SampleHeight, 0, 0);
    ASSERT_GE(font, 0);
    ASSERT_GE(latin, 0);
    ASSERT_EQ(0, PutText(font, SampleX, SampleY, SampleText, 0xFFFFFFFF));
    ASSERT_EQ(0, PutText(latin, SampleX, LatinY, LatinText, 0xFFFFFFFF));
    TargetPixels ours = ReadTarget();
    SavedHardwareText = ours;
    ClearTargetScreen(nullptr);
    ASSERT_EQ(0, DrawWithDirect2D(SampleFamily, SampleHeight, SampleText, SampleX, SampleY));
    ASSERT_EQ(0, DrawWithDirect2D(LatinFamily, SampleHeight, LatinText, SampleX, LatinY));
    TargetPixels theirs = ReadTarget();
    Ink a = FindInk(ours), b = FindInk(theirs);
    ASSERT_GT(a.Count, 300);
    ASSERT_GT(b.Count, 300);
    Ink box = a;
    box.Left = std::min(a.Left, b.Left);
    box.Top = std::min(a.Top, b.Top);
    box.Right = std::max(a.Right, b.Right);
    box.Bottom = std::max(a.Bottom, b.Bottom);
    const double oursCovered = InkCovered(ours, theirs), theirsCovered = InkCovered(theirs, ours);
    const double mean = MeanDifference(ours, theirs, box);
    std::printf("text vs Direct2D: ink box ours (%d,%d)-(%d,%d) %d px, Direct2D (%d,%d)-(%d,%d) %d px; "
                "inked pixels matched within 1 px: %.3f / %.3f; mean difference in the box %.2f of 255; coloured pixels %d / %d\n",
                a.Left, a.Top, a.Right, a.Bottom, a.Count, b.Left, b.Top, b.Right, b.Bottom, b.Count, oursCovered, theirsCovered, mean,
                ColouredPixels(ours), ColouredPixels(theirs));
    EXPECT_LE(std::abs(a.Left - b.Left), 1);
    EXPECT_LE(std::abs(a.Right - b.Right), 1);
    EXPECT_LE(std::abs(a.Top - b.Top), 1);
    EXPECT_LE(std::abs(a.Bottom - b.Bottom), 1);
    EXPECT_GE(oursCovered, 0.97);
    EXPECT_GE(theirsCovered, 0.97);
    EXPECT_LE(mean, 12.0);
    // The emoji is drawn in colour by both.
    EXPECT_GT(ColouredPixels(ours), 40);
    EXPECT_GT(ColouredPixels(theirs), 40);
    EXPECT_EQ(0, ReleaseFontFace(font));
    EXPECT_EQ(0, ReleaseFontFace(latin));
}

TEST_F(FontD3D11, MeasureTextAndBoxWrapping)
{
    float w = 0, h = 0, wrappedW = 0, wrappedH = 0;
    ASSERT_EQ(0, MeasureText(FONT_DEFAULT, L"あいうえおかきくけこさしすせそ", 0, &w, &h));
    EXPECT_GT(w, 100.0f);
    EXPECT_GT(h, 10.0f);
    ASSERT_EQ(0, MeasureText(FONT_DEFAULT, L"あいうえおかきくけこさしすせそ", 70, &wrappedW, &wrappedH));
    EXPECT_LE(wrappedW, 70.5f);
    EXPECT_GE(wrappedH, h * 3);
    OrvexRect box = {10, 10, 80, static_cast<long>(10 + h * 2 + 1)};
    EXPECT_EQ(2, PutTextInBox(FONT_DEFAULT, &box, L"あいうえおかきくけこさしすせそ", 0xFFFFFFFF, TEXT_ALIGN_LEFT));
    Ink ink = FindInk(ReadTarget(), 32);
    EXPECT_LT(ink.Bottom, box.Bottom);
    EXPECT_GE(ink.Left, box.Left - 1);
    EXPECT_LT(ink.Right, box.Right + 1);
}

TEST_F(FontD3D11, OutlinedAndFormattedText)
{
    int font = CreateFontFace(nullptr, 20, 700, FONT_FLAG_OUTLINE);
    ASSERT_GE(font, 0);
    ASSERT_EQ(0, PutTextOutlined(font, 10, 10, L"Ov", 0xFFFFFFFF, 0xFFFF0000));
    TargetPixels p = ReadTarget();
    int red = 0, white = 0;
    for (std::uint32_t c : p.Argb)
    {
        red += ((c >> 16) & 0xff) > 200 && (c & 0xff) < 60;
        white += Brightness(c) > 230;
    }
    EXPECT_GT(red, 20);
    EXPECT_GT(white, 20);
    // Formatted: a text longer than any first buffer comes out whole.
    ClearTargetScreen(nullptr);
    std::wstring longText(3000, L'x');
    ASSERT_EQ(0, PutTextFormatted(font, 0, 40, 0xFFFFFFFF, L"%d:%s", 42, longText.c_str()));
    EXPECT_GT(FindInk(ReadTarget()).Count, 200);
    EXPECT_EQ(0, ReleaseFontFace(font));
}

TEST_F(FontD3D11, BadInputIsRefused)
{
    int font = CreateFontFace(nullptr, 16, 0, 0);
    ASSERT_GE(font, 0);
    EXPECT_EQ(0, PutText(font, 0, 0, nullptr, 0xFFFFFFFF));
    EXPECT_EQ(0, PutText(font, 0, 0, L"", 0xFFFFFFFF));
    EXPECT_EQ(-1, PutText(font, NAN, 0, L"a", 0xFFFFFFFF));
    EXPECT_EQ(-1, PutText(font, 0, INFINITY, L"a", 0xFFFFFFFF));
    EXPECT_EQ(-1, PutTextOutlined(font, 0, 0, L"a", 0xFFFFFFFF, 0xFF000000));
    EXPECT_EQ(-1, PutText(12345, 0, 0, L"a", 0xFFFFFFFF));
    EXPECT_EQ(-1, PutText(-1, 0, 0, L"a", 0xFFFFFFFF));
    const float sizes[] = {0.0f, -3.0f, 1025.0f, NAN};
    for (float size : sizes) EXPECT_EQ(-1, CreateFontFace(nullptr, size, 0, 0)) << size;
    EXPECT_EQ(-1, CreateFontFace(nullptr, 16, 950, 0));
    EXPECT_EQ(-1, ReleaseFontFace(FONT_DEFAULT));
    EXPECT_EQ(0, ReleaseFontFace(font));
    EXPECT_EQ(-1, ReleaseFontFace(font));
    EXPECT_EQ(-1, PutText(font, 0, 0, L"a", 0xFFFFFFFF));
    // A family the system lacks falls back to the UI font.
    int fallback = CreateFontFace(L"No Such Family Anywhere", 16, 0, 0);
    ASSERT_GE(fallback, 0);
    EXPECT_EQ(0, PutText(fallback, 0, 0, L"abc", 0xFFFFFFFF));
    EXPECT_GT(FindInk(ReadTarget()).Count, 10);
    ReleaseFontFace(fallback);
    // An unpaired surrogate draws a glyph of its own (the replacement glyph), the pair beside
    // it stays whole.
    ClearTargetScreen(nullptr);
    EXPECT_EQ(0, PutText(FONT_DEFAULT, 10, 10, L"\xD83D", 0xFFFFFFFF));
    EXPECT_GT(FindInk(ReadTarget()).Count, 5);
    float lone = 0, pair = 0;
    EXPECT_EQ(0, MeasureText(FONT_DEFAULT, L"\xD83D", 0, &lone, nullptr));
    EXPECT_EQ(0, MeasureText(FONT_DEFAULT, L"e\x0301", 0, &pair, nullptr));
    EXPECT_GT(lone, 0.0f);
    EXPECT_GT(pair, 0.0f);
    // A text of a million characters is drawn, clipped.
    std::wstring huge(1000000, L'字');
    for (int i = 0; i < 1000000; i += 80) huge[i] = L'\n';
    EXPECT_EQ(0, PutText(FONT_DEFAULT, 0, 0, huge.c_str(), 0xFFFFFFFF));
}

TEST_F(FontD3D11, LoadFontDataFromFileAndArchive)
{
    EXPECT_EQ(1, LoadFontData(L"DejaVuSans.ttf"));
    EXPECT_EQ(1, LoadFontData(L"fontpack\\DejaVuSansMono.ttf"));
    EXPECT_EQ(-1, LoadFontData(L"missing.ttf"));
    EXPECT_EQ(-1, LoadFontData(nullptr));
    {
        std::ofstream("notafont.ttf", std::ios::binary) << "This is plain text, not a font at all.";
        std::ifstream in("DejaVuSans.ttf", std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::ofstream("truncated.ttf", std::ios::binary).write(bytes.data(), 2000);
        std::ifstream archive("fontpack.ova", std::ios::binary);
        std::string packed((std::istreambuf_iterator<char>(archive)), std::istreambuf_iterator<char>());
        std::ofstream("damaged.ova", std::ios::binary).write(packed.data(), static_cast<std::streamsize>(packed.size() / 2));
    }
    EXPECT_EQ(-1, LoadFontData(L"notafont.ttf"));
    EXPECT_EQ(-1, LoadFontData(L"truncated.ttf"));
    EXPECT_EQ(-1, LoadFontData(L"damaged\\DejaVuSansMono.ttf"));
    int font = CreateFontFace(L"DejaVu Sans Mono", 20, 0, 0);
    ASSERT_GE(font, 0);
    EXPECT_NEAR(InkWidth(font, L"iiii"), InkWidth(font, L"mmmm"), 6);
    ReleaseFontFace(font);
}

// With background loading on, LoadFontData returns 0 at once and the file is read on the
// loader; CreateFontFace waits for it, so the family of the queued file (which nothing else
// has) is found and draws as the family it was copied from, and a missing file leaves its line.
TEST_F(FontD3D11, LoadFontDataQueuedWhileLoadingInTheBackground)
{
    WriteRenamedFont("DejaVuSans.ttf", "queued.ttf", "DejaVu Sans", "Queued Sans");
    ASSERT_EQ(0, SetAsyncLoading(1));
    EXPECT_EQ(0, LoadFontData(L"missing-queued.ttf"));
    EXPECT_EQ(0, LoadFontData(L"queued.ttf"));
    EXPECT_GE(QueryPendingLoads(), 2); // ending a load takes the main thread, which is here
    int font = CreateFontFace(L"Queued Sans", 20, 0, 0);
    EXPECT_EQ(0, QueryPendingLoads());
    EXPECT_EQ(0, SetAsyncLoading(0));
    ASSERT_GE(font, 0);
    const std::string log = ReadLog();
    EXPECT_EQ(std::string::npos, log.find("Queued Sans が見つからない"));
    EXPECT_NE(std::string::npos, log.find("LoadFontData : 引数 path の値 missing-queued.ttf が不正です"));
    int original = CreateFontFace(LatinFamily, 20, 0, 0);
    ASSERT_GE(original, 0);
    const int width = InkWidth(font, LatinText);
    EXPECT_GT(width, 100);
    EXPECT_EQ(InkWidth(original, LatinText), width);
    ReleaseFontFace(font);
    ReleaseFontFace(original);
}

TEST_F(FontD3D11, TextSurvivesLostTexturesAndManyGlyphs)
{
    int font = CreateFontFace(nullptr, 16, 0, 0);
    ASSERT_GE(font, 0);
    ASSERT_EQ(0, PutText(font, 5, 5, L"漢字かな ABC", 0xFFFFFFFF));
    TargetPixels before = ReadTarget();
    ASSERT_EQ(0, Graph_TestHook_LoseTextures());
    ASSERT_EQ(0, Graph_RestoreAll());
    ClearTargetScreen(nullptr);
    ASSERT_EQ(0, PutText(font, 5, 5, L"漢字かな ABC", 0xFFFFFFFF));
    TargetPixels after = ReadTarget();
    EXPECT_EQ(before.Argb, after.Argb);
    // 12,000 distinct kanji over a few frames: the atlases give way and each one drawn last
    // still comes out as it did the first time it was drawn alone.
    std::wstring line;
    for (int frame = 0; frame < 12; ++frame)
    {
        ClearTargetScreen(nullptr);
        for (int row = 0; row < 25; ++row)
        {
            line.clear();
            for (int i = 0; i < 40; ++i) line += static_cast<wchar_t>(0x4E00 + frame * 1000 + row * 40 + i);
            ASSERT_EQ(0, PutText(font, 0, static_cast<float>(row * 19), line.c_str(), 0xFFFFFFFF));
        }
        Graphics_FlushBatch();
    }
    ClearTargetScreen(nullptr);
    ASSERT_EQ(0, PutText(font, 5, 5, L"漢字かな ABC", 0xFFFFFFFF));
    EXPECT_EQ(before.Argb, ReadTarget().Argb);
    ReleaseFontFace(font);
}

// The new glyphs of many strings go up when the batch draws them: one page update for all
// of them, not one per PutText call; drawn again, they cost no update and look the same.
TEST_F(FontD3D11, NewGlyphsGoUpOncePerPageWhenTheBatchDraws)
{
    int font = CreateFontFace(nullptr, 16, 0, 0);
    ASSERT_GE(font, 0);
    auto line = [](int row, int length) {
        std::wstring text;
        for (int i = 0; i < length; ++i) text += static_cast<wchar_t>(0x6000 + row * length + i);
        return text;
    };
    // Twenty strings of ten new kanji: 200 quads, one batch of one page.
    auto drawRows = [&] {
        for (int row = 0; row < 20; ++row)
            if (PutText(font, 4, static_cast<float>(row * 20), line(row, 10).c_str(), 0xFFFFFFFF) != 0) return -1;
        return 0;
    };
    ClearTargetScreen(nullptr);
    TextDrawStats before, queued, drawn;
    Text_GetDrawStats(&before);
    const unsigned int drawsBefore = Graphics.DrawCallCount;
    ASSERT_EQ(0, drawRows());
    Text_GetDrawStats(&queued);
    EXPECT_EQ(before.PageUploads, queued.PageUploads) << "nothing goes up before the batch draws";
    Graphics_FlushBatch();
    Text_GetDrawStats(&drawn);
    EXPECT_EQ(1u, Graphics.DrawCallCount - drawsBefore);
    EXPECT_EQ(1u, drawn.PageUploads - before.PageUploads);
    TargetPixels first = ReadTarget();
    EXPECT_GT(FindInk(first).Count, 1000);

    ClearTargetScreen(nullptr);
    ASSERT_EQ(0, drawRows());
    Graphics_FlushBatch();
    TextDrawStats again;
    Text_GetDrawStats(&again);
    EXPECT_EQ(drawn.PageUploads, again.PageUploads);
    EXPECT_EQ(first.Argb, ReadTarget().Argb);

    // 1,500 new glyphs in one frame fill several batches: still at most one update per draw.
    ClearTargetScreen(nullptr);
    Text_GetDrawStats(&before);
    const unsigned int manyBefore = Graphics.DrawCallCount;
    for (int row = 0; row < 50; ++row) ASSERT_EQ(0, PutText(font, 0, static_cast<float>(row % 24 * 20), line(row + 20, 30).c_str(), 0xFFFFFFFF));
    Graphics_FlushBatch();
    Text_GetDrawStats(&drawn);
    const unsigned int draws = Graphics.DrawCallCount - manyBefore, uploads = drawn.PageUploads - before.PageUploads;
    std::printf("1,500 new glyphs in one frame: %u Draws, %u page updates\n", draws, uploads);
    EXPECT_GE(uploads, 1u);
    EXPECT_LE(uploads, draws);
    ReleaseFontFace(font);
}

TEST_F(FontD3D11, TextSurvivesAScreenModeChange)
{
    int font = CreateFontFace(nullptr, 18, 0, 0);
    ASSERT_GE(font, 0);
    ASSERT_EQ(0, PutText(font, 10, 10, L"画面モード Mode", 0xFFFFFFFF));
    const Ink before = FindInk(ReadTarget());
    ASSERT_GT(before.Count, 50);
    ASSERT_GE(SetScreenMode(800, 600, 32, 0), -1);
    ASSERT_EQ(0, SelectTargetScreen(SCREEN_ID_BACK));
    ClearTargetScreen(nullptr);
    ASSERT_EQ(0, PutText(font, 10, 10, L"画面モード Mode", 0xFFFFFFFF));
    const Ink after = FindInk(ReadTarget());
    EXPECT_EQ(before.Count, after.Count);
    EXPECT_EQ(before.Left, after.Left);
    EXPECT_EQ(before.Bottom, after.Bottom);
    SetScreenMode(640, 480, 32, 0);
    SelectTargetScreen(SCREEN_ID_BACK);
    ReleaseFontFace(font);
}

class FontSoftware : public LibraryFixture<SoftwareMode>
{
};

TEST_F(FontSoftware, SoftwareModeDrawsTheSameString)
{
    int font = CreateFontFace(SampleFamily, SampleHeight, 0, 0), latin = CreateFontFace(LatinFamily, SampleHeight, 0, 0);
    ASSERT_GE(font, 0);
    ASSERT_EQ(0, PutText(font, SampleX, SampleY, SampleText, 0xFFFFFFFF));
    ASSERT_EQ(0, PutText(latin, SampleX, LatinY, LatinText, 0xFFFFFFFF));
    TargetPixels ours = ReadTarget();
    Ink ink = FindInk(ours);
    ASSERT_GT(ink.Count, 300);
    EXPECT_GT(ColouredPixels(ours), 40);
    if (SavedHardwareText.Width == ours.Width && SavedHardwareText.Height == ours.Height)
    {
        const double covered = InkCovered(ours, SavedHardwareText), back = InkCovered(SavedHardwareText, ours);
        std::printf("software vs Direct3D 11 text: inked pixels matched within 1 px %.3f / %.3f\n", covered, back);
        EXPECT_GE(covered, 0.97);
        EXPECT_GE(back, 0.97);
    }
    ReleaseFontFace(font);
    ReleaseFontFace(latin);
}

// Calls before start-up are refused; fonts left at shutdown are listed and released, and the
// Direct3D 11 objects of the atlases go with them.
TEST(FontLifecycle, FontsLeftAtShutdownAreListedAndReleased)
{
    EXPECT_EQ(-1, CreateFontFace(nullptr, 16, 0, 0));
    EXPECT_EQ(-1, PutText(FONT_DEFAULT, 0, 0, L"a", 0xFFFFFFFF));
    EXPECT_EQ(-1, LoadFontData(L"DejaVuSans.ttf"));
    Graphics_SetColorBitDepth(32);
    ASSERT_EQ(0, Orvex_Startup());
    ASSERT_EQ(0, SelectTargetScreen(SCREEN_ID_BACK));
    int font = CreateFontFace(nullptr, 30, 0, FONT_FLAG_OUTLINE);
    ASSERT_GE(font, 0);
    EXPECT_EQ(0, PutTextOutlined(font, 0, 0, L"残したフォント", 0xFFFFFFFF, 0xFF0000FF));
    EXPECT_EQ(0, PutText(FONT_DEFAULT, 0, 40, L"既定のフォント", 0xFFFFFFFF));
    PresentScreen();
    Orvex_Shutdown();
    std::ifstream in("Log.txt", std::ios::binary);
    const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    char line[64];
    std::snprintf(line, sizeof line, "Font Handle:0x%08x Size:30", static_cast<unsigned>(font));
    EXPECT_NE(std::string::npos, log.find(line)) << line;
    EXPECT_NE(std::string::npos, log.find("Direct3D11 のオブジェクト合計数 : 0"));
    EXPECT_EQ(-1, PutText(font, 0, 0, L"a", 0xFFFFFFFF)); // after shutdown (this starts a new log)
}
