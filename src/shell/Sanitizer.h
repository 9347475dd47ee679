// Whether this build runs under the address sanitizer (gcc or clang):
// TERVAN_ADDRESS_SANITIZER is defined then. The private allocators use it
// to let the sanitizer see their slots.
#ifndef TERVAN_SHELL_SANITIZER_H
#define TERVAN_SHELL_SANITIZER_H

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TERVAN_ADDRESS_SANITIZER 1
#endif
#endif
#if !defined(TERVAN_ADDRESS_SANITIZER) && defined(__SANITIZE_ADDRESS__)
#define TERVAN_ADDRESS_SANITIZER 1
#endif

#endif
