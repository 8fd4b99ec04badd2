// Text speed beside the system: ConvertString (Shift-JIS and UTF-8 to UTF-16) against
// MultiByteToWideChar on 10 MB of Japanese and ASCII text, and FormatText against the C
// runtime's snprintf on a mix of integer, float and string formats. Run by tools/bench.sh.
#include <windows.h>
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>
#include "OvChar.h"
#include "OvString.h"

namespace {

// Times the library's text conversion and printf-style formatting beside the system's counterparts
// and prints each ratio with its goal. main builds one random text, encodes it in two code pages
// and hands each encoding to the conversion bench, which first compares the UTF-16 of both sides
// and then times them. The formatting bench runs four mixes of formats over the same arguments for
// both sides. All timings go through BestOfBoth, which reads this clock around each call. A
// conversion goal is the least speed-up wanted, while a formatting goal is the largest share of
// snprintf's time allowed.
double Seconds()
{
    // The counter's frequency does not change while the system runs, so the first call reads it
    // and later calls reuse it.
    static LARGE_INTEGER frequency = [] { LARGE_INTEGER f; QueryPerformanceFrequency(&f); return f; }();
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return static_cast<double>(now.QuadPart) / static_cast<double>(frequency.QuadPart);
}

// Best of several runs of each, in seconds. The two sides alternate, so that a change in the
// machine's load during the run weighs on both alike.
template <class A, class B>
void BestOfBoth(int runs, A &&a, B &&b, double *bestA, double *bestB)
{
    *bestA = *bestB = 1e30;
    // t1 both ends a's span and starts b's, so three clock readings serve two timings. Keeping the
    // minimum drops the runs that were interrupted, and the start value of 1e30 gives way to the
    // first run.
    for (int i = 0; i < runs; ++i)
    {
        double t0 = Seconds();
        a();
        double t1 = Seconds();
        b();
        double t2 = Seconds();
        *bestA = std::min(*bestA, t1 - t0);
        *bestB = std::min(*bestB, t2 - t1);
    }
}

// Japanese prose with ASCII names, numbers and markup mixed in, as a game's scripts and
// logs read: sentences drawn at random, about 10 MB of UTF-8.
std::wstring MakeText(size_t utf8Bytes)
{
    static const wchar_t *const sentences[] = {
        L"\u4ECA\u65E5\u306F\u671D\u304B\u3089\u96E8\u304C\u964D\u3063\u3066\u3044\u305F\u3002",
        L"\u30D7\u30EC\u30A4\u30E4\u30FC\u306F\u68EE\u306E\u5965\u3067\u53E4\u3044\u5730\u56F3\u3092\u898B\u3064\u3051\u305F\u3002",
        L"HP: 120/150  MP: 45/60  Lv.12 ",
        L"\u300C\u3042\u306E\u6247\u3092\u958B\u3051\u3066\u306F\u3044\u3051\u306A\u3044\u300D\u3068\u8001\u4EBA\u306F\u8A00\u3063\u305F\u3002",
        L"<font color=\"red\">\u8B66\u544A</font> ",
        L"\u6226\u95D8\u306B\u52DD\u5229\u3057\u3001\u7D4C\u9A13\u5024\u3092 350 \u7372\u5F97\u3057\u307E\u3057\u305F\u3002",
        L"Loading stage_03.dat ... done (12.5 ms)\r\n",
        L"\u30BB\u30FC\u30D6\u30C7\u30FC\u30BF\u3092\u4FDD\u5B58\u3057\u307E\u3059\u304B\uFF1F\uFF08\u306F\u3044\uFF0F\u3044\u3044\u3048\uFF09",
        L"\u6771\u4EAC\u3001\u5927\u962A\u3001\u4EAC\u90FD\u3092\u65C5\u3059\u308B\u3002",
        L"\r\n",
        L"The quick brown fox jumps over the lazy dog. ",
        L"\uFF71\uFF72\uFF73 \u534A\u89D2\u30AB\u30CA\u3082\u5C11\u3057\u6DF7\u3058\u308B\u3002",
    };
    // The seed is fixed, so every run draws the same sentences and its figures can be set beside
    // an earlier run's.
    std::wstring text;
    unsigned seed = 12345;
    size_t bytes = 0;
    // Whole sentences are added until the count is reached, so the text may pass the wanted size
    // by part of one sentence.
    while (bytes < utf8Bytes)
    {
        // Unsigned arithmetic wraps at 32 bits here, as the generator needs. The low bits of such
        // a generator repeat after short periods, so the index comes from the upper half: 12345
        // becomes 3554416254, whose upper half 54236 leaves index 8 of the 12 sentences.
        seed = seed * 1103515245u + 12345u;
        const wchar_t *s = sentences[(seed >> 16) % (sizeof sentences / sizeof sentences[0])];
        text += s;
        // With a length of -1 the count includes the terminator, which is taken off again.
        bytes += WideCharToMultiByte(CP_UTF8, 0, s, -1, nullptr, 0, nullptr, nullptr) - 1;
    }
    return text;
}

std::string Encode(const std::wstring &text, UINT codePage)
{
    // The first call only measures. n includes the terminator, so the second call has room to
    // write it and the resize then drops it from the string.
    int n = WideCharToMultiByte(codePage, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string out(n, '\0');
    WideCharToMultiByte(codePage, 0, text.c_str(), -1, &out[0], n, nullptr, nullptr);
    out.resize(n - 1);
    return out;
}

void BenchConversion(const char *name, const std::string &input, int format, UINT codePage, std::vector<wchar_t> &out,
                     double goal)
{
    int units = static_cast<int>(out.size());
    // Warm up: builds the tables and brings the pages in.
    int ours = ConvertString(input.c_str(), -1, format, out.data(), out.size() * 2, CodeFormatUTF16LE);
    // This overwrites the library's result in out, so out holds the system's text when the two are
    // compared.
    int system = MultiByteToWideChar(codePage, 0, input.c_str(), -1, out.data(), units);
    std::vector<wchar_t> check(out.size());
    // The library converts a second time into a buffer of its own for the comparison. Its result
    // counts bytes and the system's counts UTF-16 units, hence the factor of 2 below.
    ConvertString(input.c_str(), -1, format, check.data(), check.size() * 2, CodeFormatUTF16LE);
    bool same = ours == system * 2 && std::equal(check.begin(), check.begin() + system, out.begin());

    double tOurs, tSystem;
    // Both sides write to the same, already touched buffer, so neither pays for fresh pages.
    BestOfBoth(
        11, [&] { ConvertString(input.c_str(), -1, format, out.data(), out.size() * 2, CodeFormatUTF16LE); },
        [&] { MultiByteToWideChar(codePage, 0, input.c_str(), -1, out.data(), units); }, &tOurs, &tSystem);
    // Speed is measured in input bytes, so the Shift-JIS and UTF-8 rates refer to inputs of
    // different sizes.
    double mb = input.size() / 1e6;
    std::printf("%-26s %8.1f MB/s   MultiByteToWideChar %8.1f MB/s   ratio %.2fx %s   (%.1f MB, output %s)\n", name,
                mb / tOurs, mb / tSystem, tSystem / tOurs, tSystem >= goal * tOurs ? "(goal met)" : "(BELOW GOAL)", mb,
                same ? "identical" : "DIFFERS");
    std::printf("summary: text: %s %.2fx as fast as MultiByteToWideChar (goal >= %.1f)%s\n", name, tSystem / tOurs, goal,
                same ? "" : ", output DIFFERS");
}

// Time per call beside snprintf's; goal is the highest ratio allowed.
void ReportFormat(const char *name, double tOurs, double tCrt, int calls, double goal)
{
    // The ratio is the library's time over snprintf's, so lower is better. A best run of 0.02 s
    // for 200000 calls prints as 100 ns/call.
    std::printf("%-26s %8.0f ns/call  snprintf            %8.0f ns/call   ratio %.2fx %s\n", name, tOurs / calls * 1e9,
                tCrt / calls * 1e9, tOurs / tCrt, tOurs <= goal * tCrt ? "(goal met)" : "(ABOVE GOAL)");
    std::printf("summary: text: %s %.2fx the time of snprintf (goal <= %.1f)\n", name, tOurs / tCrt, goal);
}

void BenchFormat()
{
    enum { CALLS = 200000 };
    static const char *const names[] = {"player", "\xE5\x8B\x87\xE8\x80\x85", "stage_03.dat", "enemy"};
    char buffer[256];
    // Adds up the return values of all calls, so that their results are used.
    int sink = 0;
    // The index varies the arguments from call to call: i & 3 walks through the four names, and
    // the unsigned product for id wraps to spread over all eight hex digits.
    auto ours = [&] {
        for (int i = 0; i < CALLS; ++i)
            sink += FormatNText(CodeFormatUTF8, buffer, sizeof buffer,
                                "%s: hp %5d/%-5d pos (%.3f, %.3f) id %08x %lld dt %g %c", names[i & 3], i % 1000, 999,
                                i * 0.25, -i * 1.5, i * 2654435761u, i * 1000003LL, 0.016 + i * 1e-7, 'A' + i % 26);
    };
    auto crt = [&] {
        for (int i = 0; i < CALLS; ++i)
            sink += std::snprintf(buffer, sizeof buffer,
                                  "%s: hp %5d/%-5d pos (%.3f, %.3f) id %08x %lld dt %g %c", names[i & 3], i % 1000, 999,
                                  i * 0.25, -i * 1.5, i * 2654435761u, i * 1000003LL, 0.016 + i * 1e-7, 'A' + i % 26);
    };
    double tOurs, tCrt;
    BestOfBoth(7, ours, crt, &tOurs, &tCrt);
    ReportFormat("FormatText mixed", tOurs, tCrt, CALLS, 0.5);

    auto oursInt = [&] {
        for (int i = 0; i < CALLS; ++i)
            sink += FormatNText(CodeFormatUTF8, buffer, sizeof buffer, "%d %u %x %5d %-8d|%lld", i, i * 7u, i, i & 255, -i, i * 99LL);
    };
    auto crtInt = [&] {
        for (int i = 0; i < CALLS; ++i)
            sink += std::snprintf(buffer, sizeof buffer, "%d %u %x %5d %-8d|%lld", i, i * 7u, i, i & 255, -i, i * 99LL);
    };
    BestOfBoth(7, oursInt, crtInt, &tOurs, &tCrt);
    ReportFormat("FormatText integers", tOurs, tCrt, CALLS, 1.0);

    auto oursFloat = [&] {
        for (int i = 0; i < CALLS; ++i)
            sink += FormatNText(CodeFormatUTF8, buffer, sizeof buffer, "%f %.2f %e %g", i * 0.37, i / 7.0, i * 1234.5, i * 0.001);
    };
    auto crtFloat = [&] {
        for (int i = 0; i < CALLS; ++i)
            sink += std::snprintf(buffer, sizeof buffer, "%f %.2f %e %g", i * 0.37, i / 7.0, i * 1234.5, i * 0.001);
    };
    BestOfBoth(7, oursFloat, crtFloat, &tOurs, &tCrt);
    ReportFormat("FormatText floats", tOurs, tCrt, CALLS, 0.5);

    auto oursText = [&] {
        for (int i = 0; i < CALLS; ++i)
            sink += FormatNText(CodeFormatUTF8, buffer, sizeof buffer, "[%s] %-12s %.4s %s", names[i & 3], names[(i + 1) & 3],
                                names[(i + 2) & 3], "a fixed string of moderate length");
    };
    // snprintf's %.4s counts bytes, so "stage_03.dat" gives "stag" and the six-byte name is cut
    // after its fourth byte. The same name fills %-12s exactly, without padding.
    auto crtText = [&] {
        for (int i = 0; i < CALLS; ++i)
            sink += std::snprintf(buffer, sizeof buffer, "[%s] %-12s %.4s %s", names[i & 3], names[(i + 1) & 3],
                                  names[(i + 2) & 3], "a fixed string of moderate length");
    };
    BestOfBoth(7, oursText, crtText, &tOurs, &tCrt);
    ReportFormat("FormatText strings", tOurs, tCrt, CALLS, 1.0);
    // Reading sink here keeps the sums, and with them the timed calls, from being dropped as
    // unused.
    if (sink == 42)
        std::printf("\n");
}

} // namespace

int main()
{
    ChooseDefaultCodeFormats();
    std::wstring text = MakeText(10 * 1000 * 1000);
    std::string utf8 = Encode(text, CP_UTF8), sjis = Encode(text, 932);
    // Input of length -1 is converted with its terminator, so the buffer must hold more than
    // text.size() units.
    std::vector<wchar_t> out(text.size() + 16);
    std::printf("Text: %zu UTF-16 units, %.1f MB UTF-8, %.1f MB Shift-JIS\n", text.size(), utf8.size() / 1e6,
                sjis.size() / 1e6);
    BenchConversion("ConvertString SJIS->UTF16", sjis, CodeFormatShiftJIS, 932, out, 2.0);
    BenchConversion("ConvertString UTF8->UTF16", utf8, CodeFormatUTF8, CP_UTF8, out, 2.5);
    BenchFormat();
    return 0;
}
