// The BC7 fixtures that make-fixtures.sh writes at test time: each a DDS file from the outside
// encoder and that encoder's own decoding of it. The folder comes from ORVEX_BC7_FIXTURES; the
// native build, which can run the script itself, makes them when the variable is not set.
#pragma once

#include "OvTestFiles.h"
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

struct Bc7Fixture
{
    std::string Dds;                 // the whole file
    int Width = 0, Height = 0;
    std::vector<std::uint8_t> Rgba;  // the encoder's decoding, R, G, B, A row by row

    const std::uint8_t *Blocks() const { return reinterpret_cast<const std::uint8_t *>(Dds.data()) + 148; }
};

// The fixture folder, or "" when there is none to be had.
inline std::string Bc7_FixtureFolder()
{
    const char *folder = std::getenv("ORVEX_BC7_FIXTURES");
    if (folder && *folder) return folder;
#ifdef ORVEX_NATIVE_BUILD
    static std::string made;
    if (made.empty())
    {
        std::string here = std::string(ORVEX_SOURCE_ROOT) + "/tests/bc7";
        std::string out = "bc7-fixtures";
        if (std::system(("bash '" + here + "/make-fixtures.sh' " + out).c_str()) == 0) made = out;
    }
    return made;
#else
    return "";
#endif
}

// Seeds 1 to 3; false when a file is missing or does not fit the other.
inline bool Bc7_LoadFixture(const std::string &folder, int seed, Bc7Fixture *out)
{
    out->Dds = TestReadFile(folder + "/bc7-" + std::to_string(seed) + ".dds");
    std::string raw = TestReadFile(folder + "/bc7-" + std::to_string(seed) + ".rgba");
    if (out->Dds.size() < 148 || raw.size() < 8) return false;
    auto u32 = [](const std::string &s, std::size_t at) {
        return static_cast<int>(static_cast<std::uint8_t>(s[at]) | (static_cast<std::uint8_t>(s[at + 1]) << 8) |
                                (static_cast<std::uint8_t>(s[at + 2]) << 16) | (static_cast<std::uint32_t>(static_cast<std::uint8_t>(s[at + 3])) << 24));
    };
    out->Height = u32(out->Dds, 12);
    out->Width = u32(out->Dds, 16);
    if (u32(raw, 0) != out->Width || u32(raw, 4) != out->Height) return false;
    if (raw.size() != 8 + static_cast<std::size_t>(out->Width) * out->Height * 4) return false;
    if (out->Dds.size() < 148 + static_cast<std::size_t>((out->Width + 3) / 4) * ((out->Height + 3) / 4) * 16) return false;
    out->Rgba.assign(raw.begin() + 8, raw.end());
    return true;
}
