#pragma once
// Tests that compare with an outside program (a peer such as gmsh or
// python3 with scipy). Outside CI a missing peer skips the test; under
// CI=true it fails, naming the Debian package that brings the peer, so that
// a CI machine never passes with less checked.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace tervan_test {

inline bool InCI() {
    const char* ci = std::getenv("CI");
    return ci != nullptr && std::strcmp(ci, "true") == 0;
}

// True when the peer is missing; under CI that is also a test failure.
inline bool PeerMissing(bool present, const char* program, const char* package) {
    if (present) return false;
    if (InCI()) ADD_FAILURE() << program << " is missing: install the Debian package " << package;
    return true;
}

}  // namespace tervan_test

// Skips (outside CI) or fails (under CI) the current test when the peer is
// missing.
#define TERVAN_NEED_PEER(present, program, package) \
    if (::tervan_test::PeerMissing((present), (program), (package))) GTEST_SKIP() << "no " << (program)
