/*
 * Checks the failure text for three kinds of status: zero adds nothing to the count, a negative
 * one names an argument, and a positive one lists that many ifail entries, here 7 and 9.
 */
#include <gtest/gtest.h>

#include "device/Lapack.h"

// What a failed partial eigensolve prints, for each kind of LAPACK status.
TEST(Lapack, EigenFailureReportNamesTheCountAndLapacksComplaint) {
    const int ifail[] = {7, 9, 12};
    struct Case {
        int found, asked, info;
        const char* text;
    } cases[] = {
        {3, 5, 0, "Found 3 eigenvalues of 5\n"},
        {0, 4, -6, "Found 0 eigenvalues of 4\n6-th argument had an illegal value\n"},
        {4, 4, 2, "Found 4 eigenvalues of 4\n2 eigenvectors failed to converge with indicies:\n7 9 \n"},
    };
    for (const Case& c : cases) EXPECT_EQ(lapack::EigenFailureReport(c.found, c.asked, c.info, ifail), c.text);
}
