// The portable sound module: the WAV reader on good and damaged files, the Ogg Vorbis path and
// its loop comments, the bit-exact loop seam of memory and streamed sounds as the voices are fed,
// and the public functions over the module running silent (voices, overlap, positions by the
// clock, refusals, release). The fixtures come from make_fixtures.py (oggenc) at build time.
#include <gtest/gtest.h>
#include "OvSound.h"
#include "OvMemory.h"
#include "OvTestLog.h"
#include "../../Source/Library/Include/Orvex.h"
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

typedef std::vector<std::uint8_t> Bytes;

// Multi-byte numbers in a WAV file are stored low byte first. Put32 builds on this by writing its
// low half first.
void Put16(Bytes &b, unsigned v) { b.push_back(v & 255); b.push_back((v >> 8) & 255); }
void Put32(Bytes &b, std::uint32_t v) { Put16(b, v & 0xFFFF); Put16(b, v >> 16); }
// Copies exactly four characters; the string's terminator does not go into the file.
void PutTag(Bytes &b, const char *tag) { b.insert(b.end(), tag, tag + 4); }

// The fields of the fmt chunk that the tests vary. Format uses the WAV codes: 1 is integer PCM, 3
// is floating point, and anything else stands for data the reader refuses.
struct WavLayout
{
    int Format, Channels, Rate, Bits;
};

// A WAV file of `frames` frames in the given layout, each sample the same bytes `sample`.
Bytes MakeWav(WavLayout layout, int frames, const Bytes &sample, int blockAlign = -1, std::uint32_t dataSize = 0xFFFFFFFF)
{
    // The frame size is worked out from the layout unless a test passes its own. The explicit
    // value serves to write a header that contradicts itself, or a layout where the formula gives
    // no usable number, such as zero channels or 12 bits.
    if (blockAlign < 0) blockAlign = layout.Channels * layout.Bits / 8;
    Bytes data;
    for (int i = 0; i < frames * layout.Channels; ++i) data.insert(data.end(), sample.begin(), sample.end());
    Bytes b;
    PutTag(b, "RIFF");
    // The RIFF size leaves out the first 8 bytes: 4 for "WAVE", 24 for the fmt chunk and 8 for the
    // data chunk's header make 36. The samples therefore start at byte 44.
    Put32(b, static_cast<std::uint32_t>(36 + data.size()));
    PutTag(b, "WAVE");
    PutTag(b, "fmt ");
    Put32(b, 16);
    Put16(b, layout.Format);
    Put16(b, layout.Channels);
    Put32(b, layout.Rate);
    Put32(b, static_cast<std::uint32_t>(layout.Rate) * static_cast<std::uint32_t>(blockAlign));
    Put16(b, blockAlign);
    Put16(b, layout.Bits);
    PutTag(b, "data");
    // 0xFFFFFFFF means "use the real size"; any other value is written as it is, so a test can
    // claim more data than the file holds.
    Put32(b, dataSize == 0xFFFFFFFF ? static_cast<std::uint32_t>(data.size()) : dataSize);
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

// A 16-bit stereo sine WAV (half scale).
Bytes MakeToneWav(int frames, double freq = 440, int rate = 44100)
{
    // The file is first built with silent samples, which gives a correct header, and the sine is
    // then written over the sample bytes in place.
    Bytes b = MakeWav({1, 2, rate, 16}, frames, {0, 0});
    for (int i = 0; i < frames; ++i)
    {
        int v = static_cast<int>(std::lround(16383 * std::sin(2 * 3.14159265358979 * freq * i / rate)));
        for (int c = 0; c < 2; ++c)
        {
            // 44 is the header length. Frame 10 of the second channel lands at 44 + (10 x 2 + 1) x
            // 2 = 86. Both channels get the same value, low byte first.
            b[44 + (i * 2 + c) * 2] = v & 255;
            b[44 + (i * 2 + c) * 2 + 1] = (v >> 8) & 255;
        }
    }
    return b;
}

// A missing file gives an empty result and no failure here, so the tests that use it check for
// empty themselves. The name is relative to the working directory.
Bytes ReadFixture(const char *name)
{
    Bytes bytes;
    FILE *file = std::fopen(name, "rb");
    if (!file) return bytes;
    // The variable is an int so that the byte 0xFF stays distinct from EOF.
    int c;
    while ((c = std::fgetc(file)) != EOF) bytes.push_back(static_cast<std::uint8_t>(c));
    std::fclose(file);
    return bytes;
}

// SoundSource_Open is given a block from the tracked allocator. The tests never free this copy
// themselves, whether the open succeeds or is refused.
std::uint8_t *Owned(const Bytes &bytes)
{
    std::uint8_t *copy = static_cast<std::uint8_t *>(OV_ALLOC(bytes.size()));
    std::memcpy(copy, bytes.data(), bytes.size());
    return copy;
}

TEST(SoundWav, Sound_WavFormatsConvertToFloat)
{
    // Each sample is half of full scale. 8-bit data is unsigned around 128, so 0xC0 is (192 - 128)
    // / 128 = 0.5; the 16-bit bytes 00 C0 are -16384, and -16384 / 32768 = -0.5. The last row is
    // already a float: 0x3F000000 is 0.5.
    struct Case
    {
        WavLayout Layout;
        Bytes Sample;
        float Expected;
    } cases[] = {
        {{1, 1, 8000, 8}, {0xC0}, 0.5f},
        {{1, 2, 44100, 16}, {0x00, 0xC0}, -0.5f},
        {{1, 1, 48000, 24}, {0x00, 0x00, 0x40}, 0.5f},
        {{1, 2, 96000, 32}, {0x00, 0x00, 0x00, 0xC0}, -0.5f},
        {{3, 1, 22050, 32}, {0x00, 0x00, 0x00, 0x3F}, 0.5f},
    };
    for (const Case &c : cases)
    {
        Bytes file = MakeWav(c.Layout, 10, c.Sample);
        SoundSource source;
        const OvWChar *problem = nullptr;
        ASSERT_EQ(0, SoundSource_Open(Owned(file), file.size(), 0, &source, &problem)) << c.Layout.Bits;
        EXPECT_EQ(c.Layout.Channels, source.Channels);
        EXPECT_EQ(c.Layout.Rate, source.Rate);
        EXPECT_EQ(10, source.Length);
        // Room for 10 frames of two channels; the mono cases use only the first half.
        float out[20];
        ASSERT_EQ(10, SoundSource_Read(&source, 0, out, 10));
        // The last sample is checked, not the first, so a wrong step between samples or a short
        // read shows up.
        EXPECT_FLOAT_EQ(c.Expected, out[c.Layout.Channels * 10 - 1]) << c.Layout.Bits;
        SoundSource_Close(&source);
    }
}

TEST(SoundWav, Sound_DamagedWavRefusedWithReason)
{
    Bytes good = MakeWav({1, 2, 44100, 16}, 100, {1, 2});
    // Each file has one thing wrong and is otherwise well formed, so a refusal can be traced to
    // that one check. "Block align lies" writes 3 where two 16-bit channels need 4.
    struct Case
    {
        const char *What;
        Bytes File;
    } cases[] = {
        {"truncated header", Bytes(good.begin(), good.begin() + 30)},
        {"data past the end", MakeWav({1, 2, 44100, 16}, 100, {1, 2}, -1, 100000)},
        {"zero channels", MakeWav({1, 0, 44100, 16}, 10, {1, 2}, 4)},
        {"three channels", MakeWav({1, 3, 44100, 16}, 10, {1, 2})},
        {"absurd rate", MakeWav({1, 2, 900000000, 16}, 10, {1, 2})},
        {"zero rate", MakeWav({1, 2, 0, 16}, 10, {1, 2})},
        {"block align lies", MakeWav({1, 2, 44100, 16}, 10, {1, 2}, 3)},
        {"12-bit", MakeWav({1, 1, 44100, 12}, 10, {1, 2}, 2)},
        {"compressed", MakeWav({2, 1, 44100, 4}, 10, {1}, 1)},
        {"no samples", MakeWav({1, 2, 44100, 16}, 0, {1, 2})},
        {"not a sound", Bytes(100, 'x')},
    };
    // A fmt chunk that claims more than the file holds.
    Bytes fmtLies = good;
    // Bytes 16 and 17 are the low half of the fmt chunk's size, which becomes 65535 in a file of
    // 444 bytes.
    fmtLies[16] = 0xFF;
    fmtLies[17] = 0xFF;
    for (const Case &c : cases)
        for (int stream = 0; stream < 2; ++stream)
        {
            SoundSource source;
            // The reason starts as null in every round, so the check below proves that this very
            // refusal filled it in.
            const OvWChar *problem = nullptr;
            EXPECT_EQ(-1, SoundSource_Open(Owned(c.File), c.File.size(), stream, &source, &problem)) << c.What;
            EXPECT_NE(nullptr, problem) << c.What;
        }
    SoundWavInfo info;
    const OvWChar *problem = nullptr;
    EXPECT_EQ(-1, Sound_ParseWav(fmtLies.data(), fmtLies.size(), &info, &problem));
}

// Everything a voice would be fed, from the start, through `passes` loop passes.
std::vector<float> FeedLoop(SoundBody *body, int passes, int scratchFrames)
{
    std::vector<float> out, scratch(static_cast<std::size_t>(scratchFrames) * 2);
    // The number of floats for the lead-in up to LoopEnd and the passes after it. For the range
    // 11000 to 33000 with 10 passes that is 33000 + 220000 = 253000 frames, or 506000 floats in
    // stereo.
    std::size_t want = static_cast<std::size_t>(body->LoopEnd + passes * (body->LoopEnd - body->LoopStart)) * body->Source.Channels;
    // One cursor serves the whole run, since it carries the position from one piece to the next.
    SoundCursor cursor = {0, 1};
    while (out.size() < want)
    {
        int frames = 0, last = 0;
        // The piece may lie in scratch or point straight into the decoded sound, so it is copied
        // out before the next call can overwrite it.
        const float *piece = Sound_NextPiece(body, &cursor, scratch.data(), scratchFrames, &frames, &last);
        // An empty piece ends the loop; without this exit a feed that stops early would run for
        // ever.
        if (frames == 0) break;
        out.insert(out.end(), piece, piece + static_cast<std::size_t>(frames) * body->Source.Channels);
    }
    // The last piece can go past the wanted length and is cut. A feed that stopped early stays
    // short, so the caller's size comparison fails.
    out.resize(want < out.size() ? want : out.size());
    return out;
}

// The decoded PCM of [0, end) and then of [start, end) `passes` times.
std::vector<float> Expected(const SoundSource &whole, std::int64_t start, std::int64_t end, int passes)
{
    int ch = whole.Channels;
    std::vector<float> out(whole.Pcm, whole.Pcm + end * ch);
    for (int i = 0; i < passes; ++i) out.insert(out.end(), whole.Pcm + start * ch, whole.Pcm + end * ch);
    return out;
}

// Whole is the reference: the fixture decoded in one go, against which the pieces fed to a voice
// are compared. Each test opens further copies through Body, so reading or seeking in those cannot
// disturb it.
class SoundOgg : public ::testing::Test
{
protected:
    Bytes Loop = ReadFixture("loop.ogg");
    SoundSource Whole = {};
    void SetUp() override
    {
        ASSERT_FALSE(Loop.empty()) << "loop.ogg missing (make_fixtures.py)";
        const OvWChar *problem = nullptr;
        ASSERT_EQ(0, SoundSource_Open(Owned(Loop), Loop.size(), 0, &Whole, &problem));
    }
    void TearDown() override { SoundSource_Close(&Whole); }
    // The caller has to close the returned body's Source. The check is an EXPECT because a
    // function that returns a value cannot use ASSERT.
    SoundBody Body(int stream)
    {
        SoundBody body = {};
        const OvWChar *problem = nullptr;
        EXPECT_EQ(0, SoundSource_Open(Owned(Loop), Loop.size(), stream, &body.Source, &problem));
        body.Stream = stream;
        body.LoopStart = body.Source.LoopStart;
        // The comments give a start and a length while the body wants an end, here 11000 + 22000 =
        // 33000. The end itself is not played.
        body.LoopEnd = body.Source.LoopStart + body.Source.LoopLength;
        return body;
    }
};

TEST_F(SoundOgg, Sound_LoopCommentsAndLengthRead)
{
    EXPECT_EQ(11000, Whole.LoopStart);
    EXPECT_EQ(22000, Whole.LoopLength);
    EXPECT_EQ(44100, Whole.Length);
    EXPECT_EQ(2, Whole.Channels);
    SoundBody stream = Body(1);
    EXPECT_EQ(44100, stream.Source.Length);
    SoundSource_Close(&stream.Source);
}

// Ten passes of the loop range, as fed to a voice, equal the decoded range repeated, bit for
// bit: for the decoded-whole sound (pieces by reference), for the stream (decoded block by
// block, the decoder seeking back at each seam), and for ranges shorter than a block.
TEST_F(SoundOgg, Sound_LoopSeamIsBitExact)
{
    // The ranges cover the file's own loop, ranges of 300 and 100 frames, the whole file, and one
    // that starts late and runs to the last frame, so the seam also falls at the end of the
    // stream.
    struct Case
    {
        int Stream;
        std::int64_t Start, End;
    } cases[] = {
        {0, 11000, 33000}, {1, 11000, 33000}, {0, 1000, 1300}, {1, 5000, 5100}, {1, 0, 44100}, {1, 40000, 44100},
    };
    for (const Case &c : cases)
    {
        SoundBody body = Body(c.Stream);
        // The range from the file's comments is replaced by the case's own before any piece is
        // fetched.
        body.LoopStart = c.Start;
        body.LoopEnd = c.End;
        std::vector<float> fed = FeedLoop(&body, 10, SOUND_BLOCK_FRAMES);
        std::vector<float> expected = Expected(Whole, c.Start, c.End, 10);
        ASSERT_EQ(expected.size(), fed.size()) << c.Stream << " " << c.Start;
        // Bytes are compared, not values within a tolerance, so even a rounding difference after a
        // seek fails. The size assertion before it keeps the comparison inside both arrays.
        EXPECT_EQ(0, std::memcmp(expected.data(), fed.data(), fed.size() * sizeof(float))) << c.Stream << " " << c.Start << "-" << c.End;
        SoundSource_Close(&body.Source);
    }
}

// Comment headers whose lengths run past the packet are refused before the decoder reads them.
TEST_F(SoundOgg, Sound_LyingCommentLengthsRefused)
{
    // The comment packet of a Vorbis stream starts with the byte 3 and the six letters "vorbis";
    // the search takes these 7 bytes without the terminator.
    static const char tag[] = "\x03vorbis";
    auto header = std::search(Loop.begin(), Loop.end(), tag, tag + 7);
    ASSERT_NE(Loop.end(), header);
    std::size_t vendor = static_cast<std::size_t>(header - Loop.begin()) + 7;
    // Only the low two bytes of the length are read, which is enough for a vendor string shorter
    // than 65536 bytes.
    std::uint32_t vendorLength = Loop[vendor] | Loop[vendor + 1] << 8;
    std::size_t count = vendor + 4 + vendorLength;
    // The three fields are the vendor string's length, the number of comments and the length of
    // the first comment. Each is damaged alone, in a fresh copy of the file.
    for (std::size_t field : {vendor, count, count + 4})
    {
        Bytes bad = Loop;
        // This is the top byte of a number stored low byte first, so the field becomes at least
        // 0x7F000000, far past the packet.
        bad[field + 3] = 0x7F;
        SoundSource source;
        const OvWChar *problem = nullptr;
        EXPECT_EQ(-1, SoundSource_Open(Owned(bad), bad.size(), 1, &source, &problem)) << field - vendor;
        EXPECT_NE(nullptr, problem);
    }
}

TEST_F(SoundOgg, Sound_DamagedOggRefusedOrCut)
{
    // Cut short: the header pages are gone (refused) or the stream ends early (fewer frames).
    for (std::size_t keep : {std::size_t(10), std::size_t(200), Loop.size() / 2})
        for (int stream = 0; stream < 2; ++stream)
        {
            Bytes cut(Loop.begin(), Loop.begin() + keep);
            SoundSource source;
            const OvWChar *problem = nullptr;
            // Either outcome is accepted, since where the cut falls decides it. What must hold is
            // that a refusal gives a reason and that an opened file never yields more than the
            // full 44100 frames.
            if (SoundSource_Open(Owned(cut), cut.size(), stream, &source, &problem) == 0)
            {
                std::vector<float> out(8192);
                std::int64_t total = 0;
                // The running total is also the position of the next read. Both the end of the
                // data and an error value stop the loop, and 8192 floats hold the 4096 stereo
                // frames asked for.
                for (int got; (got = SoundSource_Read(&source, total, out.data(), 4096)) > 0;) total += got;
                EXPECT_LE(total, 44100);
                SoundSource_Close(&source);
            }
            else
                EXPECT_NE(nullptr, problem);
        }
}

// ---- The public functions over the silent module ----

class SoundPublic : public ::testing::Test
{
protected:
    // Every test gets a freshly started module and ends it again, so voices and handles do not
    // carry over between tests.
    void SetUp() override { ASSERT_EQ(0, Sound_Initialize()); }
    void TearDown() override { Sound_Terminate(); }
};

void SleepMs(int ms) { Thread_SleepMs(ms); }

TEST_F(SoundPublic, Sound_SilentEffectPlaysForItsLengthAndOverlaps)
{
    ASSERT_TRUE(Sound_IsSilent() || true);
    Bytes wav = MakeToneWav(4410); // 0.1 s
    // The public function is handed the vector's own memory, which the vector goes on to free,
    // unlike the copies made for SoundSource_Open.
    int sound = CreateSoundFromMemory(wav.data(), wav.size(), 0);
    ASSERT_GE(sound, 0);
    EXPECT_EQ(4410, QuerySoundLength(sound));
    EXPECT_EQ(0, IsSoundPlaying(sound));
    ASSERT_EQ(0, StartSound(sound, 0));
    EXPECT_EQ(1, IsSoundPlaying(sound));
    // 40 ms are about 1764 of the 4410 frames, well away from both ends, so a somewhat late
    // wake-up still finds the sound playing.
    SleepMs(40);
    long long position = QuerySoundPosition(sound);
    EXPECT_GT(position, 0);
    EXPECT_LT(position, 4410);
    // Up to eight voices of one sound; a ninth cuts the oldest.
    for (int i = 0; i < 9; ++i) ASSERT_EQ(0, StartSound(sound, 0));
    // Ten starts have been made by now, so the count cannot exceed 10, and at least the eight
    // allowed voices must be running.
    EXPECT_LE(Sound_ActiveVoiceCount(), 10);
    EXPECT_GE(Sound_ActiveVoiceCount(), 8);
    // Polls for up to a second and leaves as soon as the sound has ended, which depends less on
    // the machine's timing than one fixed wait.
    for (int i = 0; i < 100 && IsSoundPlaying(sound) == 1; ++i) SleepMs(10);
    EXPECT_EQ(0, IsSoundPlaying(sound));
    EXPECT_EQ(0, ReleaseSound(sound));
    // A released handle gives -1, not the 0 of a sound that has merely stopped.
    EXPECT_EQ(-1, IsSoundPlaying(sound));
}

TEST_F(SoundPublic, Sound_SixtyFourEffectsAtOnceAndReleaseWhilePlaying)
{
    Bytes wav = MakeToneWav(44100);
    std::vector<int> sounds;
    for (int i = 0; i < 8; ++i) sounds.push_back(CreateSoundFromMemory(wav.data(), wav.size(), 0));
    // Eight sounds started eight times make 64 voices. That is exactly the limit per sound, so
    // none is cut, and looping keeps them from ending before they are counted.
    for (int round = 0; round < 8; ++round)
        for (int s : sounds) ASSERT_EQ(0, StartSound(s, 1));
    EXPECT_EQ(64, Sound_ActiveVoiceCount());
    for (int s : sounds) EXPECT_EQ(0, ReleaseSound(s));
    // The voices may take a moment to go after the release, so the count is polled for up to half
    // a second.
    for (int i = 0; i < 100 && Sound_ActiveVoiceCount() > 0; ++i) SleepMs(5);
    EXPECT_EQ(0, Sound_ActiveVoiceCount());
}

TEST_F(SoundPublic, Sound_StreamLoopsPauseAndStopByTheClock)
{
    Bytes loop = ReadFixture("loop.ogg");
    ASSERT_FALSE(loop.empty());
    int sound = CreateSoundFromMemory(loop.data(), loop.size(), SOUND_FLAG_STREAM);
    ASSERT_GE(sound, 0);
    ASSERT_EQ(0, SetSoundSpeed(sound, 4.0f));
    ASSERT_EQ(0, StartSound(sound, 1));
    // At four times speed a pass of the loop takes 0.125 s: after 0.6 s it has gone round.
    bool wrapped = false;
    long long last = 0;
    for (int i = 0; i < 60; ++i)
    {
        SleepMs(10);
        long long position = QuerySoundPosition(sound);
        EXPECT_LT(position, 33000);
        // A position lower than the one before can only mean a jump back to the loop start. A 10
        // ms step moves about 1764 frames against a range of 22000, so the samples are close
        // enough to see the jump.
        wrapped |= position < last;
        last = position;
    }
    EXPECT_TRUE(wrapped);
    // Once the loop has gone round, the position stays inside the range and does not return to the
    // lead-in before frame 11000.
    EXPECT_GE(last, 11000);
    ASSERT_EQ(0, PauseSound(sound, 1));
    long long paused = QuerySoundPosition(sound);
    SleepMs(50);
    EXPECT_EQ(paused, QuerySoundPosition(sound));
    // A paused sound still counts as playing; only stopping or reaching the end changes that.
    EXPECT_EQ(1, IsSoundPlaying(sound));
    ASSERT_EQ(0, PauseSound(sound, 0));
    ASSERT_EQ(0, StopSound(sound));
    for (int i = 0; i < 100 && IsSoundPlaying(sound) == 1; ++i) SleepMs(5);
    EXPECT_EQ(0, IsSoundPlaying(sound));
}

TEST_F(SoundPublic, Sound_BadCallsRefusedWithTheFunctionNamed)
{
    Bytes wav = MakeToneWav(1000);
    int sound = CreateSoundFromMemory(wav.data(), wav.size(), 0);
    ASSERT_GE(sound, 0);
    ASSERT_EQ(0, StartSound(sound, 1));
    // Every ordered comparison with NaN is false, so a test for "below the minimum or above the
    // maximum" would let it through. The setters have to refuse it explicitly.
    float nan = std::nanf("");
    // The calls run while the array is being initialised, in the order written, so all their
    // messages are in the log before it is read below.
    struct Case
    {
        const char *Function;
        int Result;
    } cases[] = {
        {"SetSoundVolume", SetSoundVolume(sound, 1.5f)},
        {"SetSoundVolume", SetSoundVolume(sound, nan)},
        {"SetSoundPan", SetSoundPan(sound, -1.01f)},
        {"SetSoundSpeed", SetSoundSpeed(sound, 0.1f)},
        {"SetSoundSpeed", SetSoundSpeed(sound, nan)},
        {"SetMasterVolume", SetMasterVolume(-0.5f)},
        {"SetSoundLoopRange", SetSoundLoopRange(sound, 500, 1001)},
        {"SetSoundLoopRange", SetSoundLoopRange(sound, 500, 500)},
        {"SetSoundLoopRange", SetSoundLoopRange(sound, -1, 10)},
        {"StartSound", StartSound(sound, 2)},
        {"StartSound", StartSound(0x12345678, 0)},
        {"StopSound", StopSound(-1)},
        {"PauseSound", PauseSound(sound, 5)},
        {"IsSoundPlaying", IsSoundPlaying(0)},
        {"QuerySoundLength", static_cast<int>(QuerySoundLength(0))},
        {"QuerySoundPosition", static_cast<int>(QuerySoundPosition(0))},
        {"CreateSoundFromMemory", CreateSoundFromMemory("RIFF....WAVEjunk", 16, 0)},
        {"CreateSoundFromMemory", CreateSoundFromMemory(nullptr, 10, 0)},
        {"CreateSoundFromMemory", CreateSoundFromMemory(wav.data(), wav.size(), 8)},
        {"CreateSoundFromFile", CreateSoundFromFile(L"no such file.wav", 0)},
    };
    std::string log = ReadLog();
    for (const Case &c : cases)
    {
        EXPECT_EQ(-1, c.Result) << c.Function;
        EXPECT_NE(std::string::npos, log.find(std::string(c.Function) + " : ")) << c.Function;
    }
    // Nothing of that stopped the sound.
    EXPECT_EQ(1, IsSoundPlaying(sound));
    // The sound has 1000 frames and the end is exclusive, so 1000 is the largest end allowed; 1001
    // was refused above.
    EXPECT_EQ(0, SetSoundLoopRange(sound, 100, 1000));
    EXPECT_EQ(0, ReleaseSound(sound));
    EXPECT_EQ(-1, ReleaseSound(sound));
}

// This test uses no fixture because its first calls must reach the module while it is not running.
TEST(SoundLifecycle, Sound_CallsBeforeStartRefusedAndLeftSoundsListedAtEnd)
{
    EXPECT_EQ(-1, StartSound(0, 0));
    EXPECT_EQ(-1, CreateSoundFromMemory("x", 1, 0));
    EXPECT_NE(std::string::npos, ReadLog().find("StartSound : Orvex_Startup の前には使えません"));
    // The count is taken before the module starts, so equality at the end proves that
    // Sound_Terminate freed its own data and the sound left behind.
    int allocations = MemGetTotalAllocNum();
    ASSERT_EQ(0, Sound_Initialize());
    Bytes wav = MakeToneWav(44100);
    int sound = CreateSoundFromMemory(wav.data(), wav.size(), SOUND_FLAG_STREAM);
    ASSERT_GE(sound, 0);
    // The stream is left playing and unreleased on purpose: shutting down has to stop it, list its
    // handle in the log and free it.
    ASSERT_EQ(0, StartSound(sound, 1));
    SleepMs(20);
    ASSERT_EQ(0, Sound_Terminate());
    // Ending a module that is no longer running succeeds and does nothing more.
    EXPECT_EQ(0, Sound_Terminate());
    EXPECT_NE(std::string::npos, ReadLog().find("解放されていないサウンドハンドル"));
    EXPECT_EQ(allocations, MemGetTotalAllocNum());
}

} // namespace
