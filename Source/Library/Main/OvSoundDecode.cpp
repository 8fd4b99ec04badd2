// Sound data: the WAV reader (every size checked against the bytes there are), the Ogg Vorbis
// path over stb_vorbis (built in by OvSoundVorbis.c), reading any stretch of a sound as float
// frames, and the cursor step that makes loop seams. Called by OvSound.cpp, the unit tests and
// the fuzz targets.
#include "OvSound.h"
#include "OvMemory.h"
#include <climits>
#include <cstring>

#define STB_VORBIS_HEADER_ONLY
#include <stb_vorbis.h>

// Assembles the value byte by byte, so p needs no alignment and the host's byte order does not
// matter. The top byte is made unsigned before its shift, because a value such as 0x80 << 24 does
// not fit a signed int. Callers check first that four bytes are there.
static std::uint32_t Sound_Le32(const std::uint8_t *p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24); }
static std::uint16_t Sound_Le16(const std::uint8_t *p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

// ---- WAV ----

enum { WAV_FORMAT_PCM = 1, WAV_FORMAT_FLOAT = 3, WAV_FORMAT_EXTENSIBLE = 0xFFFE };

// Lets a failing check report and leave in one return statement. Only the pointer is stored, so
// text has to be a literal or live as long as one; a caller that wants no message may pass null.
static int Sound_WavProblem(const OvWChar **problem, const OvWChar *text)
{
    if (problem) *problem = text;
    return -1;
}

// Walks the chunks from offset 12, notes the format and stops at the first data chunk; the values
// are judged after the loop. A failure can leave info partly filled, so it is usable only when the
// result is 0.
int Sound_ParseWav(const std::uint8_t *data, std::size_t size, SoundWavInfo *info, const OvWChar **problem)
{
    std::memset(info, 0, sizeof *info);
    if (size < 12 || std::memcmp(data, "RIFF", 4) != 0 || std::memcmp(data + 8, "WAVE", 4) != 0)
        return Sound_WavProblem(problem, OV_T("WAV ファイルではありません"));
    // The RIFF size may be short or long by a little in files from the wild; the chunks are
    // checked against the bytes that are really there instead.
    int haveFormat = 0, format = 0;
    std::size_t at = 12;
    // The condition guarantees a whole 8-byte chunk header, so the subtraction that gives left
    // cannot wrap below zero.
    while (at + 8 <= size)
    {
        std::uint32_t chunkSize = Sound_Le32(data + at + 4);
        const std::uint8_t *body = data + at + 8;
        std::size_t left = size - at - 8;
        if (std::memcmp(data + at, "fmt ", 4) == 0)
        {
            // Must come before the fields are read: 16 bytes cover the last of them, Bits at
            // offset 14, and the comparison with left keeps them inside the file.
            if (chunkSize < 16 || chunkSize > left) return Sound_WavProblem(problem, OV_T("fmt チャンクの大きさが不正です"));
            format = Sound_Le16(body);
            info->Channels = Sound_Le16(body + 2);
            // A rate above INT_MAX would turn negative in an int; clamped, it still fails the
            // range check after the loop.
            info->Rate = static_cast<int>(Sound_Le32(body + 4) > INT_MAX ? INT_MAX : Sound_Le32(body + 4));
            info->BlockAlign = Sound_Le16(body + 12);
            info->Bits = Sound_Le16(body + 14);
            if (format == WAV_FORMAT_EXTENSIBLE)
            {
                // The sub-format GUID begins with the plain format code.
                if (chunkSize < 40) return Sound_WavProblem(problem, OV_T("fmt チャンクの大きさが不正です"));
                format = Sound_Le16(body + 24);
            }
            haveFormat = 1;
        }
        else if (std::memcmp(data + at, "data", 4) == 0)
        {
            if (!haveFormat) return Sound_WavProblem(problem, OV_T("data チャンクが fmt チャンクより前にあります"));
            if (chunkSize > left) return Sound_WavProblem(problem, OV_T("data チャンクがファイルの終わりを越えています"));
            // At least 44 here (12 bytes of file header, 24 of the smallest fmt chunk, 8 of this
            // chunk's header), so 0 can stand for "no data chunk" after the loop.
            info->DataOffset = at + 8;
            info->DataBytes = chunkSize;
            break;
        }
        // Chunks are padded to an even size.
        std::uint64_t next = static_cast<std::uint64_t>(at) + 8 + chunkSize + (chunkSize & 1);
        // The sum is made in 64 bits so that a chunk size near 4 GiB cannot wrap a 32-bit size_t
        // and send the walk backwards. A chunk that runs past the end stops the walk, and the
        // checks below decide with what was found.
        if (next > size) break;
        at = static_cast<std::size_t>(next);
    }
    if (!haveFormat) return Sound_WavProblem(problem, OV_T("fmt チャンクがありません"));
    if (info->DataOffset == 0) return Sound_WavProblem(problem, OV_T("data チャンクがありません"));
    if (info->Channels < 1 || info->Channels > SOUND_CHANNELS_MAX) return Sound_WavProblem(problem, OV_T("チャンネル数が 1 か 2 ではありません"));
    if (info->Rate < SOUND_RATE_MIN || info->Rate > SOUND_RATE_MAX) return Sound_WavProblem(problem, OV_T("サンプリングレートが範囲外です"));
    int formatOk = (format == WAV_FORMAT_PCM && (info->Bits == 8 || info->Bits == 16 || info->Bits == 24 || info->Bits == 32)) ||
                   (format == WAV_FORMAT_FLOAT && info->Bits == 32);
    if (!formatOk) return Sound_WavProblem(problem, OV_T("対応していないサンプル形式です"));
    // Sound_ConvertWavFrames finds the first frame by BlockAlign but steps through samples by
    // their own width, so the two must agree: 24-bit stereo needs 2 * 24 / 8 = 6. As Channels and
    // Bits are already known to be valid, this also rules out a division by zero below.
    if (info->BlockAlign != info->Channels * info->Bits / 8) return Sound_WavProblem(problem, OV_T("ブロックの大きさが不正です"));
    info->IsFloat = format == WAV_FORMAT_FLOAT;
    // Rounds down, so an incomplete last frame is dropped: 1003 data bytes at 4 bytes a frame give
    // 250 frames, and the last 3 bytes are ignored.
    info->Frames = static_cast<std::int64_t>(info->DataBytes / static_cast<std::uint64_t>(info->BlockAlign));
    if (info->Frames == 0) return Sound_WavProblem(problem, OV_T("サンプルがありません"));
    return 0;
}

// Checks no range itself: info must have passed Sound_ParseWav, and first + count must not exceed
// info->Frames. out needs room for count * Channels floats.
void Sound_ConvertWavFrames(const SoundWavInfo *info, const std::uint8_t *data, std::int64_t first, int count, float *out)
{
    const std::uint8_t *p = data + info->DataOffset + static_cast<std::uint64_t>(first) * static_cast<std::uint64_t>(info->BlockAlign);
    int samples = count * info->Channels;
    switch (info->Bits)
    {
    case 8:
        // 8-bit WAV samples are unsigned with silence at 128: 0 becomes -1, 128 becomes 0 and 255
        // becomes 127/128.
        for (int i = 0; i < samples; ++i) out[i] = (static_cast<int>(p[i]) - 128) * (1.0f / 128.0f);
        break;
    case 16:
        // The cast to int16_t brings the sign back: the bytes FF FF read as 65535, become -1 and
        // give -1/32768.
        for (int i = 0; i < samples; ++i) out[i] = static_cast<std::int16_t>(Sound_Le16(p + i * 2)) * (1.0f / 32768.0f);
        break;
    case 24:
        for (int i = 0; i < samples; ++i)
        {
            const std::uint8_t *s = p + i * 3;
            // The three bytes go to the top of a 32-bit word so that the sample's sign bit lands
            // in bit 31 and no separate sign extension is needed. The bytes 00 00 80 give
            // 0x80000000, which scales to -1.0.
            std::int32_t v = static_cast<std::int32_t>((static_cast<std::uint32_t>(s[0]) << 8) | (static_cast<std::uint32_t>(s[1]) << 16) |
                                                       (static_cast<std::uint32_t>(s[2]) << 24));
            out[i] = static_cast<float>(v) * (1.0f / 2147483648.0f);
        }
        break;
    default:
        // Only 32-bit samples get here, integer or float, since Sound_ParseWav refuses other
        // widths.
        for (int i = 0; i < samples; ++i)
        {
            std::uint32_t bits = Sound_Le32(p + i * 4);
            // Float samples are limited to -1..1. The test f == f fails only for a NaN, which
            // becomes 0; 1.5 and +infinity become 1, and -infinity becomes -1.
            if (info->IsFloat)
            {
                float f;
                std::memcpy(&f, &bits, 4);
                // A NaN or an infinity in the file would poison the whole mix.
                out[i] = f == f && f <= 1.0f ? (f >= -1.0f ? f : -1.0f) : (f == f ? 1.0f : 0.0f);
            }
            else
                out[i] = static_cast<float>(static_cast<std::int32_t>(bits)) * (1.0f / 2147483648.0f);
        }
        break;
    }
}

// ---- Ogg Vorbis ----

// A comment "NAME=digits" (the name in any case): the number, or -1.
static std::int64_t Sound_CommentNumber(const char *comment, const char *name)
{
    std::size_t n = std::strlen(name);
    // Only the comment is folded to upper case, so name must be given in upper case. A comment
    // shorter than name stops at its terminating zero, which differs from name[i], so nothing past
    // it is read.
    for (std::size_t i = 0; i < n; ++i)
    {
        char c = comment[i];
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (c != name[i]) return -1;
    }
    // The order matters: comment[n + 1] is looked at only once comment[n] is known to be '=', not
    // the end of the string.
    if (comment[n] != '=' || comment[n + 1] < '0' || comment[n + 1] > '9') return -1;
    std::int64_t value = 0;
    for (const char *p = comment + n + 1; *p >= '0' && *p <= '9'; ++p)
    {
        value = value * 10 + (*p - '0');
        // Tested after each digit, so value stays small enough that the next multiplication by 10
        // cannot overflow. Text after the digits is ignored: "LOOPSTART=123abc" gives 123.
        if (value > (static_cast<std::int64_t>(1) << 40)) return -1;
    }
    return value;
}

static void Sound_ReadLoopComments(SoundSource *source)
{
    source->LoopStart = source->LoopLength = -1;
    stb_vorbis_comment comments = stb_vorbis_get_comment(source->Vorbis);
    for (int i = 0; i < comments.comment_list_length; ++i)
    {
        const char *comment = comments.comment_list[i];
        if (!comment) continue;
        std::int64_t v;
        // A value is stored only when it is valid, so the last good tag wins and a malformed
        // repeat does not erase an earlier one.
        if ((v = Sound_CommentNumber(comment, "LOOPSTART")) >= 0) source->LoopStart = v;
        if ((v = Sound_CommentNumber(comment, "LOOPLENGTH")) >= 0) source->LoopLength = v;
    }
}

// The second packet of the first logical stream (the comment header), gathered across pages
// into an OV_ALLOC'ed block: its size, or -1 when the pages end before it does.
static std::int64_t Sound_VorbisCommentPacket(const std::uint8_t *data, std::size_t size, std::uint8_t **packet)
{
    // index counts the packets of the stream that have ended, so bytes are gathered while it is 1.
    // A packet is cut into segments of up to 255 bytes, and one shorter than 255 ends it: 600
    // bytes are stored as 255, 255, 90, and 510 bytes as 255, 255, 0.
    std::size_t at = 0, length = 0, capacity = 0;
    int index = 0;
    // The serial number at offset 14 of a page names its logical stream. Pages with another serial
    // are stepped over without gathering or counting anything.
    std::uint32_t serial = size >= 18 ? Sound_Le32(data + 14) : 0;
    *packet = nullptr;
    while (at + 27 <= size && std::memcmp(data + at, "OggS", 4) == 0)
    {
        int segments = data[at + 26];
        if (at + 27 + segments > size) break;
        const std::uint8_t *lacing = data + at + 27;
        std::size_t body = at + 27 + segments;
        int samePage = Sound_Le32(data + at + 14) == serial;
        for (int i = 0; i < segments; ++i)
        {
            std::size_t n = lacing[i];
            // Checked for every page, also those of other streams, since body decides where the
            // next page is looked for.
            if (body + n > size) return -1;
            if (samePage && index == 1 && n)
            {
                if (length + n > capacity)
                {
                    capacity = (length + n) * 2;
                    std::uint8_t *bigger = static_cast<std::uint8_t *>(OV_REALLOC(*packet, capacity));
                    // Tested before *packet is replaced, so on a failure the caller still holds
                    // the earlier pointer and frees it.
                    if (!bigger) return -1;
                    *packet = bigger;
                }
                std::memcpy(*packet + length, data + body, n);
                length += n;
            }
            body += n;
            // The && order makes index go up only on a segment that ends a packet of this stream.
            // Reaching 2 means the comment packet is complete, even in the middle of a page.
            if (samePage && n < 255 && ++index == 2) return static_cast<std::int64_t>(length);
        }
        at = body;
    }
    return -1;
}

// The decoder's header reader trusts the comment lengths (a damaged one makes it allocate and
// read gigabytes, and an allocation it cannot get leaves it reading through a null list): the
// lengths are checked against the packet first. The packet's size, or -1.
static std::int64_t Sound_CheckVorbisComments(const std::uint8_t *data, std::size_t size)
{
    std::uint8_t *packet = nullptr;
    std::int64_t length = Sound_VorbisCommentPacket(data, size, &packet);
    // Starts past the packet type byte and the six letters "vorbis".
    std::int64_t at = 7, result = -1;
    // 15 bytes are the least a comment header can have: 7 of prefix, 4 of vendor length and 4 of
    // comment count. This keeps length - at - 4 below from going negative, and keeps a null packet
    // (length 0) from being read.
    if (length >= 15 && packet[0] == 3 && std::memcmp(packet + 1, "vorbis", 6) == 0)
    {
        std::uint64_t vendor = Sound_Le32(packet + at);
        at += 4;
        // Leaves room for the 4-byte count after the vendor text: with a length of 15, only an
        // empty vendor text passes.
        if (vendor <= static_cast<std::uint64_t>(length - at - 4))
        {
            at += static_cast<std::int64_t>(vendor);
            std::uint64_t count = Sound_Le32(packet + at);
            at += 4;
            std::uint64_t i = 0;
            // A huge count cannot make this run long, as each entry uses up at least 4 bytes of
            // the packet. Leaving early, for want of bytes, leaves i below count and the result at
            // -1.
            for (; i < count && at + 4 <= length; ++i)
            {
                std::uint64_t n = Sound_Le32(packet + at);
                at += 4;
                if (n > static_cast<std::uint64_t>(length - at)) break;
                at += static_cast<std::int64_t>(n);
            }
            if (i == count) result = length;
        }
    }
    if (packet) OV_FREE(packet);
    return result;
}

// On failure the decoder may still be open in source; SoundSource_Open closes it. data must
// outlive the decoder, which reads from it in place.
static int Sound_OpenVorbis(SoundSource *source, const std::uint8_t *data, std::size_t size, const OvWChar **problem)
{
    // The decoder takes the size as an int.
    if (size > static_cast<std::size_t>(INT_MAX)) return Sound_WavProblem(problem, OV_T("Ogg Vorbis データが大きすぎます"));
    std::int64_t comments = Sound_CheckVorbisComments(data, size);
    if (comments < 0) return Sound_WavProblem(problem, OV_T("Ogg Vorbis のコメントヘッダが壊れています"));
    // The decoder takes all its memory from a block of its own, the smallest that holds the
    // file's setup, so that damaged setup data cannot make it ask for more. The first size has
    // room for the comments several times over: running out while reading them is the one
    // failure it does not survive.
    static const std::int64_t blockSizes[] = {256 << 10, 1 << 20, 4 << 20, 16 << 20};
    for (std::int64_t size0 : blockSizes)
    {
        // With a comment packet of 1000 bytes the first try has 262144 + 4000 = 266144 bytes.
        std::int64_t bytes = size0 + 4 * comments;
        if (bytes > INT_MAX) break;
        void *memory = OV_ALLOC(static_cast<std::size_t>(bytes));
        if (!memory) break;
        stb_vorbis_alloc block = {static_cast<char *>(memory), static_cast<int>(bytes)};
        int error = 0;
        source->Vorbis = stb_vorbis_open_memory(data, static_cast<int>(size), &error, &block);
        if (source->Vorbis)
        {
            // The decoder lives inside this block, so source keeps it until Sound_CloseVorbis has
            // closed the decoder.
            source->VorbisMemory = memory;
            break;
        }
        OV_FREE(memory);
        // Only a lack of memory is worth a larger block; with other errors the data itself is
        // refused.
        if (error != VORBIS_outofmem) break;
    }
    if (!source->Vorbis) return Sound_WavProblem(problem, OV_T("Ogg Vorbis データを解釈できません"));
    stb_vorbis_info info = stb_vorbis_get_info(source->Vorbis);
    source->Channels = info.channels;
    source->Rate = static_cast<int>(info.sample_rate > INT_MAX ? INT_MAX : info.sample_rate);
    if (source->Channels < 1 || source->Channels > SOUND_CHANNELS_MAX)
        return Sound_WavProblem(problem, OV_T("チャンネル数が 1 か 2 ではありません"));
    if (source->Rate < SOUND_RATE_MIN || source->Rate > SOUND_RATE_MAX) return Sound_WavProblem(problem, OV_T("サンプリングレートが範囲外です"));
    Sound_ReadLoopComments(source);
    source->VorbisPosition = 0;
    return 0;
}

// Decodes the whole stream into float frames; the length is what the decoder gives, not what
// the last page claims.
static int Sound_DecodeVorbisWhole(SoundSource *source, const OvWChar **problem)
{
    std::int64_t capacity = 0, length = 0;
    float *pcm = nullptr;
    for (;;)
    {
        // Keeps room for a whole block ahead of each decoder call, which may write up to
        // SOUND_BLOCK_FRAMES frames. The first allocation is 65536 frames, 512 KiB in stereo, and
        // it doubles from there.
        if (capacity - length < SOUND_BLOCK_FRAMES)
        {
            std::int64_t grown = capacity ? capacity * 2 : 65536;
            if (grown > (static_cast<std::int64_t>(1) << 31)) break; // over 12 hours: stop there
            float *bigger = static_cast<float *>(OV_REALLOC(pcm, static_cast<std::size_t>(grown) * source->Channels * sizeof(float)));
            if (!bigger)
            {
                if (pcm) OV_FREE(pcm);
                return Sound_WavProblem(problem, OV_T("デコード用のメモリを確保できません"));
            }
            pcm = bigger;
            capacity = grown;
        }
        // The last argument counts floats over all channels, while the result counts frames;
        // length and capacity are in frames, hence the multiplications by Channels.
        int got = stb_vorbis_get_samples_float_interleaved(source->Vorbis, source->Channels, pcm + length * source->Channels,
                                                           SOUND_BLOCK_FRAMES * source->Channels);
        if (got <= 0) break;
        length += got;
    }
    if (length == 0)
    {
        if (pcm) OV_FREE(pcm);
        return Sound_WavProblem(problem, OV_T("Ogg Vorbis データにサンプルがありません"));
    }
    // The block may be larger than the sound; Length alone says how much of it holds samples.
    source->Pcm = pcm;
    source->Length = length;
    return 0;
}

// ---- Sources ----

static void Sound_CloseVorbis(SoundSource *source)
{
    // The decoder goes first because it lives in VorbisMemory. Clearing both pointers lets this
    // run twice, as it does when SoundSource_Open fails and then calls SoundSource_Close.
    if (source->Vorbis) stb_vorbis_close(source->Vorbis);
    if (source->VorbisMemory) OV_FREE(source->VorbisMemory);
    source->Vorbis = nullptr;
    source->VorbisMemory = nullptr;
}

static int Sound_IsOgg(const std::uint8_t *data, std::size_t size) { return size >= 4 && std::memcmp(data, "OggS", 4) == 0; }

// Each branch fills source and leaves its verdict in result; the tail settles who owns data. A
// stream that opened keeps the bytes, while a decoded sound or a failure frees them, so the caller
// must not touch data afterwards.
int SoundSource_Open(std::uint8_t *data, std::size_t size, int stream, SoundSource *source, const OvWChar **problem)
{
    // The null pointers let the cleanup at the end run whichever step failed.
    std::memset(source, 0, sizeof *source);
    source->LoopStart = source->LoopLength = -1;
    int result = -1;
    if (Sound_IsOgg(data, size))
    {
        result = Sound_OpenVorbis(source, data, size, problem);
        if (result == 0 && stream)
        {
            source->Kind = SOUND_SOURCE_VORBIS;
            // This length comes from the stream's own page positions, without decoding.
            // SoundSource_Read uses it as its limit, so a stream of unknown length (0) is refused.
            unsigned int length = stb_vorbis_stream_length_in_samples(source->Vorbis);
            source->Length = length;
            if (length == 0) result = Sound_WavProblem(problem, OV_T("Ogg Vorbis データの長さがわかりません"));
        }
        else if (result == 0)
        {
            source->Kind = SOUND_SOURCE_PCM;
            result = Sound_DecodeVorbisWhole(source, problem);
        }
    }
    else if (size >= 4 && std::memcmp(data, "RIFF", 4) == 0)
    {
        result = Sound_ParseWav(data, size, &source->Wav, problem);
        if (result == 0)
        {
            source->Channels = source->Wav.Channels;
            source->Rate = source->Wav.Rate;
            source->Length = source->Wav.Frames;
            source->Kind = stream ? SOUND_SOURCE_WAV : SOUND_SOURCE_PCM;
        }
        if (result == 0 && !stream)
        {
            // Computed in 64 bits and compared with SIZE_MAX / 2, so a size too large for a 32-bit
            // size_t fails here and does not become a small allocation. One second of 44100 Hz
            // stereo takes 44100 * 2 * 4 = 352800 bytes.
            std::uint64_t bytes = static_cast<std::uint64_t>(source->Length) * source->Channels * sizeof(float);
            source->Pcm = bytes <= SIZE_MAX / 2 ? static_cast<float *>(OV_ALLOC(static_cast<std::size_t>(bytes))) : nullptr;
            if (!source->Pcm) result = Sound_WavProblem(problem, OV_T("サウンド用のメモリを確保できません"));
            else
                for (std::int64_t at = 0; at < source->Length; at += SOUND_BLOCK_FRAMES)
                {
                    // Going block by block keeps the count within the converter's int; the last
                    // block takes what remains, so 10000 frames go as 4096, 4096 and 1808.
                    std::int64_t n = source->Length - at < SOUND_BLOCK_FRAMES ? source->Length - at : static_cast<std::int64_t>(SOUND_BLOCK_FRAMES);
                    Sound_ConvertWavFrames(&source->Wav, data, at, static_cast<int>(n), source->Pcm + at * source->Channels);
                }
        }
    }
    else
        result = Sound_WavProblem(problem, OV_T("WAV でも Ogg Vorbis でもありません"));

    if (result == 0 && stream)
    {
        source->Data = data;
        source->DataSize = size;
        return 0;
    }
    // A decoded sound keeps only its frames.
    Sound_CloseVorbis(source);
    // source->Data is set only on the streaming path above and is still null here, so
    // SoundSource_Close does not free the bytes a second time. The decoder, which reads from them,
    // was closed just before.
    OV_FREE(data);
    if (result < 0) SoundSource_Close(source);
    return result;
}

// Cuts the request to the sound's length, then copies, converts or decodes according to Kind. The
// Vorbis path changes the decoder's state, so two reads of one such source must not overlap in
// time.
int SoundSource_Read(SoundSource *source, std::int64_t position, float *out, int count)
{
    if (position < 0 || position >= source->Length || count <= 0) return 0;
    // With a Length of 10000, a request for 4096 frames at 9000 becomes 1000.
    if (count > source->Length - position) count = static_cast<int>(source->Length - position);
    switch (source->Kind)
    {
    case SOUND_SOURCE_PCM:
        std::memcpy(out, source->Pcm + position * source->Channels, static_cast<std::size_t>(count) * source->Channels * sizeof(float));
        return count;
    case SOUND_SOURCE_WAV:
        Sound_ConvertWavFrames(&source->Wav, source->Data, position, count, out);
        return count;
    default:
        break;
    }
    // Vorbis: sequential reads go straight on; anything else seeks (sample-exact).
    if (position != source->VorbisPosition)
    {
        if (!stb_vorbis_seek(source->Vorbis, static_cast<unsigned int>(position))) return 0;
        source->VorbisPosition = position;
    }
    int done = 0;
    while (done < count)
    {
        int got = stb_vorbis_get_samples_float_interleaved(source->Vorbis, source->Channels, out + done * source->Channels,
                                                           (count - done) * source->Channels);
        if (got <= 0) break;
        done += got;
    }
    // Advances by the frames really delivered, so a read that follows on needs no seek. The source
    // has a single decoder position: two voices at different places in one streamed Vorbis sound
    // make it seek on each change between them.
    source->VorbisPosition += done;
    return done;
}

void SoundSource_Close(SoundSource *source)
{
    // The decoder of a streamed sound reads from Data, so it is closed before those bytes are
    // freed.
    Sound_CloseVorbis(source);
    if (source->Pcm) OV_FREE(source->Pcm);
    if (source->Data) OV_FREE(source->Data);
    source->Pcm = nullptr;
    source->Data = nullptr;
}

// ---- The cursor ----

const float *Sound_NextPiece(SoundBody *body, SoundCursor *cursor, float *scratch, int scratchFrames, int *frames, int *last)
{
    SoundSource *source = &body->Source;
    *frames = 0;
    *last = 0;
    std::int64_t end = cursor->Loop ? body->LoopEnd : source->Length;
    std::int64_t loopStart = cursor->Loop ? body->LoopStart : 0;
    // A looping cursor at the end is finished only when the loop range is empty; otherwise it goes
    // back to loopStart below. A position before LoopStart is allowed, so an intro plays once
    // before the loop.
    if (cursor->Position >= end && (!cursor->Loop || loopStart >= end))
    {
        *last = 1;
        return nullptr;
    }
    // Copy or decode into the block, going round the loop as often as it takes to fill it.
    int filled = 0;
    // Example: with a loop of [1000, 5000), Position 4000 and room for 4096 frames, the first pass
    // reads 1000 frames up to 5000, the cursor returns to 1000 and the second pass reads 3096,
    // leaving Position at 4096. The seam falls inside one block, with no gap.
    while (filled < scratchFrames)
    {
        if (cursor->Position >= end)
        {
            if (!cursor->Loop) break;
            cursor->Position = loopStart;
        }
        std::int64_t want = end - cursor->Position;
        if (want > scratchFrames - filled) want = scratchFrames - filled;
        // Getting fewer frames than wanted does not end the sound; the next pass asks again from
        // the new position. An empty loop range makes want 0 or less here, which reads nothing and
        // ends the sound through the branch below.
        int got = SoundSource_Read(source, cursor->Position, scratch + filled * source->Channels, static_cast<int>(want));
        if (got <= 0)
        {
            // Damaged or shorter than announced: the sound ends here.
            cursor->Position = end;
            // Clearing Loop with Position at end makes *last come out as 1; without it a loop over
            // unreadable data would never report its end.
            cursor->Loop = 0;
            break;
        }
        cursor->Position += got;
        filled += got;
    }
    *frames = filled;
    *last = !cursor->Loop && cursor->Position >= end;
    // *last comes with the final frames, not one call later: 5000 frames without a loop, in blocks
    // of 4096, give 4096 with *last 0, then 904 with *last 1. When the first read of a call fails,
    // the result is null and *last is 1.
    return filled ? scratch : nullptr;
}
