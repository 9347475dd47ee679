// MD5 digests (RFC 1321) of texts and files.
#ifndef TERVAN_SHELL_MD5_H
#define TERVAN_SHELL_MD5_H

#include <tcl.h>

extern "C" {
// Registers md5, md5-10x8, md5file and md5file-10x8.
int Md5_Init(Tcl_Interp* interp);
// The hexadecimal digest of the text in a new 50-byte malloc'ed buffer.
char* md5(const char* text);
}

#endif
