// Archives made by another build of ovarc (the script native.test.sh packs them on the build
// machine) read through this build's reader give the files of the folder they were made from.
// ORVEX_ARCHIVE_CROSS names a folder with tree/, manifest.txt and the archives; a name
// "key_K.ova" means the key K. Without it there is nothing to compare and the test is skipped.
#include "ArchiveTestKit.h"
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>

// Paths are UTF-8; Windows' narrow fopen would take them in the ANSI code page.
static std::FILE *OpenUtf8(const std::string &path)
{
#if defined(_WIN32)
    std::wstring wide;
    for (std::size_t i = 0; i < path.size();)
    {
        unsigned char c = static_cast<unsigned char>(path[i]);
        int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
        std::uint32_t code = extra ? c & (0x3F >> extra) : c;
        for (int k = 1; k <= extra && i + k < path.size(); ++k) code = code << 6 | (static_cast<unsigned char>(path[i + k]) & 0x3F);
        i += static_cast<std::size_t>(extra) + 1;
        if (code >= 0x10000)
        {
            wide += static_cast<wchar_t>(0xD800 + ((code - 0x10000) >> 10));
            wide += static_cast<wchar_t>(0xDC00 + ((code - 0x10000) & 0x3FF));
        }
        else
            wide += static_cast<wchar_t>(code);
    }
    return _wfopen(wide.c_str(), L"rb");
#else
    return std::fopen(path.c_str(), "rb");
#endif
}

static bool ReadFileBytes(const std::string &path, Bytes *out)
{
    std::FILE *f = OpenUtf8(path);
    if (!f) return false;
    out->clear();
    std::uint8_t buffer[65536];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) out->insert(out->end(), buffer, buffer + n);
    std::fclose(f);
    return true;
}

TEST(ArchiveCross, ArchivesPackedByOvarcReadLikeTheirFolder)
{
    const char *folder = std::getenv("ORVEX_ARCHIVE_CROSS");
    if (!folder || !*folder) GTEST_SKIP() << "ORVEX_ARCHIVE_CROSS is not set";
    const std::string root = folder;
    Bytes manifest;
    ASSERT_TRUE(ReadFileBytes(root + "/manifest.txt", &manifest));
    FileMap expected;
    std::vector<std::string> archives;
    std::string line;
    for (std::uint8_t c : manifest)
    {
        if (c != '\n') { line += static_cast<char>(c); continue; }
        // "F path", "D path/" or "A archive"
        const std::string name = line.substr(2);
        if (line[0] == 'A') archives.push_back(name);
        else if (line[0] == 'D') expected[name] = Bytes();
        else ASSERT_TRUE(ReadFileBytes(root + "/tree/" + name, &expected[name])) << name;
        line.clear();
    }
    ASSERT_FALSE(archives.empty());
    for (const std::string &archive : archives)
    {
        Bytes image;
        ASSERT_TRUE(ReadFileBytes(root + "/" + archive, &image)) << archive;
        std::string key = archive.compare(0, 4, "key_") == 0 ? archive.substr(4, archive.size() - 8) : "";
        ArchiveView view;
        ASSERT_EQ(0, OpenImage(image, key.empty() ? nullptr : key.c_str(), &view)) << archive;
        FileMap files;
        EXPECT_EQ(0, ReadAllFiles(&view, image, &files)) << archive;
        EXPECT_TRUE(files == expected) << archive;
        Archive_View_Close(&view);
    }
}
