/*
 * Computes MD5 digests and offers them as Tcl commands and as a C function. A digest runs through
 * MD5Init, any number of MD5Update calls and MD5Final, which share an Md5Context holding the four
 * state words, the bit count and the bytes of a block not yet full. Transform folds each full
 * 64-byte block into the state. The commands differ only in their source, a text or a file read in
 * pieces, and in the Form that writes the digest out.
 */
#include "shell/Md5.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "shell/Command.h"
#include "shell/Error.h"
#include "shell/TclInterp.h"

namespace {

// Per-round shift amounts and the sine table T[i] = floor(2^32 |sin(i+1)|).
constexpr int kShift[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};
constexpr uint32_t kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};

// n must stay between 1 and 31, since shifting a 32-bit value by 32 is undefined; the amounts in
// kShift run from 4 to 23.
inline uint32_t RotateLeft(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// The MD5 words are little-endian whatever the host's byte order.
inline uint32_t LoadLittle(const unsigned char* p) {
    // Each byte is widened before its shift, because a byte promoted to int could overflow at <<
    // 24. The bytes 01 02 00 00 give 0x201.
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

inline void StoreLittle(uint32_t v, unsigned char* p) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
    p[2] = static_cast<unsigned char>(v >> 16);
    p[3] = static_cast<unsigned char>(v >> 24);
}

// The four rounds of RFC 1321 over one 64-byte block.
void Transform(uint32_t state[4], const unsigned char block[64]) {
    uint32_t x[16];
    for (int i = 0; i < 16; ++i) x[i] = LoadLittle(block + 4 * i);
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    for (int i = 0; i < 64; ++i) {
        int round = i / 16;
        uint32_t f;
        int g;
        switch (round) {
            case 0:
                // Picks the bits of c where b has a 1 and those of d where it has a 0; the next
                // round does the same with d choosing between b and c.
                f = (b & c) | (~b & d);
                g = i;
                break;
            case 1:
                f = (b & d) | (c & ~d);
                // Each round visits all sixteen words once in an order of its own: this one starts
                // at i = 16 with words 1, 6, 11, 0, the next with 5, 8, 11, 14, the last with 0,
                // 7, 14, 5.
                g = (5 * i + 1) % 16;
                break;
            case 2:
                f = b ^ c ^ d;
                g = (3 * i + 5) % 16;
                break;
            default:
                f = c ^ (b | ~d);
                g = (7 * i) % 16;
                break;
        }
        // Computed before the registers move along, as it needs the old a. The sums wrap modulo
        // 2^32, which MD5 relies on and unsigned arithmetic guarantees.
        uint32_t rotated = RotateLeft(a + f + kSine[i] + x[g], kShift[round][i % 4]);
        a = d;
        d = c;
        c = b;
        b += rotated;
    }
    // Adding to the earlier state, not replacing it, chains the blocks, so the digest depends on
    // their order.
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

enum class Form { Base16, Base10x8 };

std::string Format(const Md5Digest& digest, Form form) {
    return form == Form::Base16 ? MD5DigestToBase16(digest) : MD5DigestToBase10x8(digest);
}

int WrongArgs(Tcl_Interp* interp, const char* command, const char* what) {
    TclInterp_cl w(interp);
    w.AppendResult("wrong # args: should be \"", command, " ", what, "\"");
    w.SetErrorCode({"TCL", "WRONGARGS"});
    return TCL_ERROR;
}

// md5 and md5-10x8: the digest of the text's bytes as the interpreter
// holds them.
int TextDigest(Tcl_Interp* interp, int argc, const char* argv[], Form form) {
    if (argc != 2) return WrongArgs(interp, argv[0], "TEXT");
    // Tcl hands over its internal UTF-8, so a character outside ASCII counts with all its bytes: é
    // is hashed as the two bytes c3 a9.
    Md5Digest digest = MD5Bytes(argv[1], strlen(argv[1]));
    TclInterp_cl(interp).AppendResult(Format(digest, form));
    return TCL_OK;
}

// Closes a channel on every way out of FileDigest.
struct ChannelCloser {
    Tcl_Interp* interp;
    Tcl_Channel channel;
    ~ChannelCloser() { Tcl_Close(interp, channel); }
};

// md5file and md5file-10x8: the digest of every byte of the file.
int FileDigest(Tcl_Interp* interp, int argc, const char* argv[], Form form) {
    if (argc != 2) return WrongArgs(interp, argv[0], "FILENAME");
    const std::string name = argv[1];
    // Without an interpreter Tcl leaves no message of its own; the exception below carries the
    // text.
    Tcl_Channel channel = Tcl_OpenFileChannel(nullptr, name.c_str(), "r", 0);
    if (channel == nullptr)
        throw TervanError("unable to open file \"" + name + "\" for reading", {"TERVAN", "OPEN", name});
    Md5Digest digest;
    {
        ChannelCloser closer{nullptr, channel};
        // Without this, Tcl would translate line ends and decode characters, and the digest would
        // no longer be that of the bytes on disk.
        Tcl_SetChannelOption(nullptr, channel, "-translation", "binary");
        Md5Context ctx;
        MD5Init(ctx);
        std::vector<char> block(10240);
        for (;;) {
            int n = Tcl_Read(channel, block.data(), static_cast<int>(block.size()));
            // The message is built, and errno read by Tcl_PosixError, before unwinding closes the
            // channel, so the close cannot change the reported cause.
            if (n < 0)
                throw TervanError("error reading file \"" + name + "\": " + Tcl_PosixError(interp),
                                  {"TERVAN", "READ", name});
            if (n == 0) break;
            MD5Update(ctx, block.data(), static_cast<size_t>(n));
        }
        digest = MD5Final(ctx);
    }
    TclInterp_cl(interp).AppendResult(Format(digest, form));
    return TCL_OK;
}

int md5_tcl(ClientData, Tcl_Interp* interp, int argc, const char* argv[]) {
    return TextDigest(interp, argc, argv, Form::Base16);
}

int md5_10x8_tcl(ClientData, Tcl_Interp* interp, int argc, const char* argv[]) {
    return TextDigest(interp, argc, argv, Form::Base10x8);
}

int md5file_tcl(ClientData, Tcl_Interp* interp, int argc, const char* argv[]) {
    return FileDigest(interp, argc, argv, Form::Base16);
}

int md5file_10x8_tcl(ClientData, Tcl_Interp* interp, int argc, const char* argv[]) {
    return FileDigest(interp, argc, argv, Form::Base10x8);
}

}  // namespace

void MD5Init(Md5Context& ctx) {
    ctx.initialised = true;
    ctx.count[0] = ctx.count[1] = 0;
    ctx.state[0] = 0x67452301;
    ctx.state[1] = 0xefcdab89;
    ctx.state[2] = 0x98badcfe;
    ctx.state[3] = 0x10325476;
}

void MD5Update(Md5Context& ctx, const void* data, size_t length) {
    if (!ctx.initialised) MD5Init(ctx);
    const unsigned char* input = static_cast<const unsigned char*>(data);
    // The count is in bits, so >> 3 gives bytes and the mask those waiting in the buffer. This
    // must be read before the count moves on.
    size_t used = (ctx.count[0] >> 3) & 0x3f;
    // The bit count is kept modulo 2^64 in two words, as the RFC does.
    uint64_t bits = (uint64_t(ctx.count[1]) << 32 | ctx.count[0]) + uint64_t(length) * 8;
    ctx.count[0] = static_cast<uint32_t>(bits);
    ctx.count[1] = static_cast<uint32_t>(bits >> 32);

    size_t room = 64 - used;
    size_t i = 0;
    // With 60 bytes waiting and 100 arriving, 4 complete the buffered block, the next 64 are
    // transformed straight from the input, and the last 32 go to the start of the buffer.
    if (length >= room) {
        memcpy(ctx.buffer + used, input, room);
        Transform(ctx.state, ctx.buffer);
        for (i = room; i + 64 <= length; i += 64) Transform(ctx.state, input + i);
        used = 0;
    }
    // The test also keeps memcpy from being called for an empty input, whose pointer may be null.
    if (length > i) memcpy(ctx.buffer + used, input + i, length - i);
}

Md5Digest MD5Final(Md5Context& ctx) {
    if (!ctx.initialised) MD5Init(ctx);
    unsigned char bits[8];
    // Saved before padding, because MD5Update counts the padding too and the length must be that
    // of the message alone.
    StoreLittle(ctx.count[0], bits);
    StoreLittle(ctx.count[1], bits + 4);

    // Pad with one 1 bit and zeros up to 56 bytes modulo 64, then the length.
    static const unsigned char padding[64] = {0x80};
    size_t used = (ctx.count[0] >> 3) & 0x3f;
    // The padding is 1 to 64 bytes, so the array suffices and the 0x80 byte is always written.
    // With 3 bytes used it is 53, and 3 + 53 + 8 fills one block; with 60 used it is 60, which
    // fills two.
    size_t padLength = used < 56 ? 56 - used : 120 - used;
    MD5Update(ctx, padding, padLength);
    MD5Update(ctx, bits, 8);

    Md5Digest digest;
    for (int i = 0; i < 4; ++i) StoreLittle(ctx.state[i], digest.data() + 4 * i);
    // A newly constructed context replaces the finished one, so that nothing of this message runs
    // into a later one.
    ctx = Md5Context();
    return digest;
}

Md5Digest MD5Bytes(const void* data, size_t length) {
    Md5Context ctx;
    MD5Init(ctx);
    MD5Update(ctx, data, length);
    return MD5Final(ctx);
}

std::string MD5DigestToBase16(const Md5Digest& digest) {
    static const char kHex[] = "0123456789abcdef";
    std::string text;
    text.reserve(32);
    for (unsigned char byte : digest) {
        text += kHex[byte >> 4];
        text += kHex[byte & 0x0f];
    }
    return text;
}

std::string MD5DigestToBase10x8(const Md5Digest& digest) {
    // Every group fills its five positions: a value below 10000 is padded
    // with leading zeros, so the text always has 47 characters.
    std::string text;
    for (int k = 0; k < 8; ++k) {
        char group[8];
        // The first byte of a pair is the high one: 01 02 gives 258, written "00258". The largest
        // value, 65535, has five digits, so the group never outgrows its place.
        snprintf(group, sizeof group, "%05u", 256u * digest[2 * k] + digest[2 * k + 1]);
        if (k > 0) text += '-';
        text += group;
    }
    return text;
}

extern "C" int Md5_Init(Tcl_Interp* interp) {
    RegisterCommand(interp, "md5", md5_tcl);
    RegisterCommand(interp, "md5-10x8", md5_10x8_tcl);
    RegisterCommand(interp, "md5file", md5file_tcl);
    RegisterCommand(interp, "md5file-10x8", md5file_10x8_tcl);
    return TCL_OK;
}

// Returns the 32 hex digits in a block from malloc, which the caller must release with free, or
// null when memory runs out. A null text is hashed as an empty one. The block is zeroed first, so
// the digits are terminated.
extern "C" char* md5(const char* text) {
    if (text == nullptr) text = "";
    std::string hex = MD5DigestToBase16(MD5Bytes(text, strlen(text)));
    char* buffer = static_cast<char*>(malloc(50));
    if (buffer == nullptr) return nullptr;
    memset(buffer, 0, 50);
    memcpy(buffer, hex.c_str(), hex.size());
    return buffer;
}
