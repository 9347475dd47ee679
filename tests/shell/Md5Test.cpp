/*
 * Checks MD5 hashing against known digests and against itself. The vectors go through a helper
 * that hashes a whole string in one call and prints the digest as hex. That one-shot digest is
 * then the yardstick for feeding the same bytes in pieces through a context, in the order init,
 * updates, final. The other tests use a context without an init and again after a final, and cover
 * the decimal print form and the C-style function that returns a heap string.
 */
#include "shell/Md5.h"

#include <malloc.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

std::string Hex(const std::string& text) { return MD5DigestToBase16(MD5Bytes(text.data(), text.size())); }

// The test suite of RFC 1321, appendix A.5.
TEST(Md5, Rfc1321TestSuite) {
    const struct {
        const char* text;
        const char* digest;
    } cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& c : cases) EXPECT_EQ(Hex(c.text), c.digest) << '"' << c.text << '"';
}

// A million 'a': the usual many-block vector.
TEST(Md5, MillionBytes) { EXPECT_EQ(Hex(std::string(1000000, 'a')), "7707d6ae4e027c70eea2a935c2296f21"); }

// Feeding the bytes in pieces of any size gives the one-shot digest: every
// split point around the 64-byte blocks and the 56-byte padding limit.
TEST(Md5, UpdateInPiecesMatchesOneShot) {
    std::string text;
    // The step 37 is odd, so the 200 values stay distinct modulo 256 (11, 48, 85, and for i = 7
    // the sum 270 wraps to 14). A piece hashed twice, dropped or misplaced therefore changes the
    // input.
    for (int i = 0; i < 200; ++i) text += static_cast<char>(i * 37 + 11);
    const Md5Digest whole = MD5Bytes(text.data(), text.size());
    // The bound is inclusive: splits 0 and 200 make the first or the second update an empty one.
    for (size_t split = 0; split <= text.size(); ++split) {
        Md5Context ctx;
        MD5Init(ctx);
        MD5Update(ctx, text.data(), split);
        MD5Update(ctx, text.data() + split, text.size() - split);
        EXPECT_EQ(MD5Final(ctx), whole) << "split at " << split;
    }
    Md5Context ctx;
    MD5Init(ctx);
    for (char c : text) MD5Update(ctx, &c, 1);
    EXPECT_EQ(MD5Final(ctx), whole);
}

// A finalised context starts over, as does one never initialised.
TEST(Md5, ContextStartsOverAfterFinal) {
    Md5Context ctx;
    MD5Update(ctx, "abc", 3);
    EXPECT_EQ(MD5DigestToBase16(MD5Final(ctx)), "900150983cd24fb0d6963f7d28e17f72");
    MD5Update(ctx, "a", 1);
    EXPECT_EQ(MD5DigestToBase16(MD5Final(ctx)), "0cc175b9c0f1b6a831c399e269772661");
}

TEST(Md5, Base10x8) {
    const struct {
        // Each group is two digest bytes, high byte first: 0x27, 0x0f gives 09999. Eight groups of
        // five digits and seven dashes make the 47 characters checked below.
        Md5Digest digest;
        const char* text;
    } cases[] = {
        // Groups below 10000 are zero-padded (0x0998 = 2456 in the empty digest).
        {MD5Bytes("", 0), "54301-36057-36608-45572-59776-02456-60664-17022"},
        {MD5Bytes("abc", 3), "36865-20632-15570-20400-54934-16253-10465-32626"},
        {Md5Digest{}, "00000-00000-00000-00000-00000-00000-00000-00000"},
        {Md5Digest{0xff, 0xff, 0, 1, 0x27, 0x0f, 0x27, 0x10, 0, 9, 0, 10, 1, 0, 0x80, 0},
         "65535-00001-09999-10000-00009-00010-00256-32768"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MD5DigestToBase10x8(c.digest), c.text);
        EXPECT_EQ(MD5DigestToBase10x8(c.digest).size(), 47u);
    }
}

TEST(Md5, CFunctionReturnsMallocedHexDigest) {
    const struct {
        const char* text;
        const char* digest;
    } cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {nullptr, "d41d8cd98f00b204e9800998ecf8427e"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
    };
    // A null text must hash like the empty string.
    for (const auto& c : cases) {
        char* digest = md5(c.text);
        ASSERT_NE(digest, nullptr);
        EXPECT_STREQ(digest, c.digest);
        // The hex text needs 33 bytes with its terminator, but the block must hold at least 50.
        EXPECT_GE(malloc_usable_size(digest), 50u);
        free(digest);
    }
}

}  // namespace
