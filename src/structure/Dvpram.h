// The graded division of one interval between two wanted spacings, shared
// by the tensor-product grid and the block mesh.
#ifndef TERVAN_STRUCTURE_DVPRAM_H
#define TERVAN_STRUCTURE_DVPRAM_H

// Divides an interval of the given length (> 0) so that its sub-intervals
// grow geometrically from about `a` at the start to about `b` at the end.
// Results: n, the number of points inside the interval; ratio, the growth
// factor from one sub-interval to the next (between 1/1.5 and 1.5); first,
// the first sub-interval as a fraction of the length. The sub-intervals are
// first * length * ratio^k for k = 0 .. n and add up to the length.
//
// A zero spacing at either end gives n = 0 and leaves ratio and first as
// they were; spacings above the length count as the length. Throws
// TervanError when the spacings ask for more points than an int holds.
void dvpram(double a, double b, double length, int& n, double& ratio, double& first);

#endif
