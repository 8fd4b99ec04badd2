// Character code conversion against the system's own converter (Windows only: the build
// machine's native test run skips *WinTest.cpp).
#include <gtest/gtest.h>
#include <windows.h>
#include <cstring>
#include <string>
#include <vector>
#include "OvChar.h"

TEST(CharCode, LongMixedTextMatchesTheSystemConverter)
{
    // Runs of ASCII and Japanese, terminated and counted (the counted text takes the
    // word-at-a-time paths), against MultiByteToWideChar.
    std::wstring text;
    for (int i = 0; i < 300; ++i)
        text += i % 3 ? L"plain ascii words, 12345 and more " : L"\u65E5\u672C\u8A9E\u306E\u6587\u7AE0\uFF71 ";
    const struct { int Format; UINT CodePage; } sources[] = {{CodeFormatUTF8, CP_UTF8}, {CodeFormatShiftJIS, 932}};
    for (const auto &source : sources)
    {
        int bytes = WideCharToMultiByte(source.CodePage, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
        std::string encoded(bytes, '\0');
        WideCharToMultiByte(source.CodePage, 0, text.c_str(), -1, &encoded[0], bytes, nullptr, nullptr);
        std::vector<wchar_t> system(text.size() + 1);
        MultiByteToWideChar(source.CodePage, 0, encoded.c_str(), -1, system.data(), static_cast<int>(system.size()));
        for (int count : {-1, bytes - 1})
        {
            SCOPED_TRACE(testing::Message() << source.Format << " count " << count);
            std::vector<wchar_t> ours(text.size() + 4, L'#');
            EXPECT_EQ(static_cast<int>(text.size() * 2 + 2),
                      ConvertString(encoded.c_str(), count, source.Format, ours.data(), (text.size() + 1) * 2, CodeFormatUTF16LE));
            EXPECT_EQ(0, memcmp(ours.data(), system.data(), (text.size() + 1) * 2));
            EXPECT_EQ(L'#', ours[text.size() + 1]);
        }
    }
}
