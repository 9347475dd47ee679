// MD5 digests (RFC 1321) of texts and files, the Tcl commands md5,
// md5-10x8, md5file and md5file-10x8, and the C function md5 that the
// structure digest uses.
#ifndef TERVAN_SHELL_MD5_H
#define TERVAN_SHELL_MD5_H

#include <tcl.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

// The MD5 context: lives on the stack of one computation.
struct Md5Context {
    bool initialised = false;
    uint32_t state[4] = {0, 0, 0, 0};
    // Number of bits processed, modulo 2^64: low word first.
    uint32_t count[2] = {0, 0};
    unsigned char buffer[64] = {};
};

using Md5Digest = std::array<unsigned char, 16>;

// Starts a new digest in `ctx`.
void MD5Init(Md5Context& ctx);
// Adds `length` bytes at `data` to the digest (a context not yet
// initialised is initialised first, as is one passed to MD5Final).
void MD5Update(Md5Context& ctx, const void* data, size_t length);
// Pads, appends the length and returns the 16 digest bytes in the RFC's
// order; the context is wiped, so it starts a new digest on its next use.
Md5Digest MD5Final(Md5Context& ctx);

// The digest of `length` bytes at `data` in one call.
Md5Digest MD5Bytes(const void* data, size_t length);

// 32 lower-case hexadecimal digits, two per byte in byte order.
std::string MD5DigestToBase16(const Md5Digest& digest);
// Eight groups of five decimal digits joined by "-" (47 characters):
// group k is 256 * byte 2k + byte 2k+1.
std::string MD5DigestToBase10x8(const Md5Digest& digest);

extern "C" {
// Registers md5, md5-10x8, md5file and md5file-10x8; returns TCL_OK.
int Md5_Init(Tcl_Interp* interp);
// The hexadecimal digest of the zero-terminated text (a null text counts
// as empty) in a new 50-byte buffer from malloc, which the caller frees.
// Null only when memory runs out.
char* md5(const char* text);
}

#endif
