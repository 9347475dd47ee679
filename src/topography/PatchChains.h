// The outline of the patches that rebuild the band of a two-dimensional
// etch. The band's border against what the step keeps falls into chains
// (the old surface under the band, from one end to the other); each chain
// is closed into a patch by a piece of the new surface's contour (its
// free points: those not on another material). The rules here mend a
// chain and its piece where the level set tells the surface no finer than
// its cell, so that each patch closes without crossing itself, another
// patch or the cells the step keeps. Plain geometry in structure units:
// no mesh is read or changed.
#ifndef TERVAN_TOPOGRAPHY_PATCHCHAINS_H
#define TERVAN_TOPOGRAPHY_PATCHCHAINS_H

#include <functional>
#include <utility>
#include <vector>

#include "mesh/Location.h"
#include "mesh/ValueSeq.h"

// A known edge of an outline, from one point to the other.
using Link = std::pair<Location, Location>;

// A test of a point: whether it lies in another material than the etched
// one.
using PointTest = std::function<bool(const Location&)>;

// The patches' outline as the steps of a band's rebuild hand it on.
struct PatchChains {
    // The chains' ends in pairs: chain k runs from ends[2k] to ends[2k + 1].
    LocationSeq ends;
    // Per chain: its points, from ends[2k] to ends[2k + 1].
    std::vector<LocationSeq> chains;
    // Per chain: the contour's free points that close it, from the one
    // nearest ends[2k + 1] to the one nearest ends[2k]. An empty piece
    // closes no patch: the chain itself is the new surface there.
    std::vector<LocationSeq> pieces;
    // Points the chains gave up at their ends (the gas's from then on), and
    // each one's edge to the chain's point after it, for the gas's outline.
    LocationSeq floorEnds;
    std::vector<Link> floorLinks;
};

// Whether a point strictly inside the segment from a to b, at most `step`
// from the next one looked at, lies in the other material.
bool SegmentEntersOther(const Location& a, const Location& b, const PointTest& other, double step);

// Where a point q lies within tol of a side of the cell whose corners are
// `corners` (in order round it; a side's ends included): for each such
// side, two points on its two faces, 4 tol off the side at q's foot on it,
// one in each cell the side joins. A point that close to a side grazes it:
// the outline of a patch that reaches that far pinches there to nothing.
LocationSeq ProbesAcrossGrazedSides(const Location& q, const LocationSeq& corners, double tol);

// The points of `in`, each once (two within Location::epsilon are one), in
// the order of their first appearance.
LocationSeq UniqueLocations(const LocationSeq& in);

// Whether `list` holds a point within Location::epsilon of p.
bool ContainsLocation(const LocationSeq& list, const Location& p);

// The distance from q to the nearest point of the pieces' segments, and
// that point (`foot`); infinity for pieces of no segment.
double NearestOnPieces(const std::vector<LocationSeq>& pieces, const Location& q, Location& foot);

// True when the segment from a to b, which closes the path `rest` (b's
// neighbour first, a's last), crosses a segment of that path or passes
// within tol of one of its points.
bool LinkCrosses(const Location& a, const Location& b, const LocationSeq& rest, double tol);

// Appends to `out` the points that divide the chord from `a` to `b` into
// `parts` equal pieces (its ends left out), but those `skip` holds.
void AppendChordPoints(const Location& a, const Location& b, int parts, const PointTest& skip,
                       LocationSeq& out);

// The contour c with points added along each straight stretch between two
// free points (points not in `fixed`), at least one every `step`, so that
// a long straight stretch is meshed as finely as the contour where it
// bends. A point that would fall in another material (`other`: the chord
// cuts that material's corner) is left out.
LocationSeq DenseStraightStretches(const LocationSeq& c, const LocationSeq& fixed, double step,
                                   const PointTest& other);

// The resampled contour c with the points of the level set's own contour
// `raw` that it cuts off put back: a raw point lying more than `off` from
// c, where c's nearest point to it lies in the material (`level` there
// below -`deep`), goes into c's segment nearest to it. Raw and resampled
// points follow the surface in one order, so each raw point is looked for
// only in the few segments from the last one taken. The resampling takes
// half the raw points at an even pace, and where the surface bends within
// a cell (the rounded top of a film thinner than the cell against the
// wall it covers, the foot of such a film) its chord cut the material off
// by up to a cell. Only a segment of c whose ends both lie on `raw` (a
// chord of the resampling) takes raw points: where c runs off the raw
// contour (a corner squared past the level set's chamfer, in the gas) or
// through the gas, the raw points stay out.
LocationSeq KeepBendsTheResamplingCuts(const LocationSeq& raw, const LocationSeq& c,
                                       const std::function<double(const Location&)>& level, double off,
                                       double deep);

// The contour c with its free points (those `fixed` does not hold) that
// lie within `near` of a side of the old surface (`sides`, each a pair of
// node positions) put onto that side, on its end node when within `snap`
// of it; and between such a point and its neighbour, the sides' nodes
// within `near` of the segment joining them (strictly between its ends)
// with a side along it, in their order along it. A wall that the
// step leaves where it stood is that old surface: the level set draws it
// to within a tenth of its cell, a hair off the old nodes (a deposited
// face is not quite straight), and the patches the band cut between the
// contour and those nodes were slivers whose sides the gas did not share.
// A node of the floor the step cleared beside the wall's foot is no part
// of the wall.
LocationSeq OntoOldWalls(const LocationSeq& c, const std::vector<std::pair<Location, Location>>& sides,
                         const PointTest& fixed, double near, double snap);

// A piece whose chain runs along the contour c (every chain point is a
// point of c) and whose points all lie within `near` of that chain closes
// no patch: the chain is the new surface there (a wall the step left
// where it stood), and the patch between would be a sliver.
void EmptyPiecesAlongTheirChain(PatchChains& pc, const LocationSeq& c, double near);

// A piece's end point that is its chain's end there (the piece's first
// point the chain's last, its last the chain's first) goes: the patch's
// loop would hold that point twice. The contour passes through a kept
// node where it follows an old wall onto it.
void DropPieceEndsOnTheirChainEnds(PatchChains& pc);

// The points of the contour c that the step keeps (`kept`: old nodes of a
// wall the step left where it stood, which OntoOldWalls put the contour
// through) are the new surface: each goes to the gas's outline (as a
// floor end), with c's segment to the next such point as a link. A node
// between two patches' chains on such a wall is no piece's and no
// chain's, and the gas's outline, taking it for a node under the band,
// went straight past it.
void GasTakesKeptNodesOnTheContour(PatchChains& pc, const LocationSeq& c, const std::vector<Location>& kept);

// A piece whose points all belong to a longer piece (or to an earlier one
// as long) gives them up: two patches must not close on the same points.
// Its patch closes instead on the straight line between its chain's ends
// (the line's middle its one free point), unless the chain itself runs
// within tol of that middle, where the patch would have no area: then the
// piece is empty and the chain is the new surface.
void GiveUpSharedContourPoints(PatchChains& pc, double tol);

// A chain end on another material's floor (`other`, looked for within
// `near` of a point), whose next chain point lies on that floor too, ends
// at that next point when the piece's last segment (the wall coming down
// to the floor, its last point off the floor) meets the floor's edge
// between the two beyond a quarter of the edge from the end: the patch
// ends where the wall meets the floor, and the floor beyond is the gas's.
// A floor runs across the etch (its edge more along y than x) with the
// other material under it (deeper in x), not over it. Only for chains not
// cut under a mask, whose walls end on the mask's edges as they are. A
// wall leaning out along the floor towards the chain's end (the outline
// from the wall to the next point would turn back by more than a right
// angle) keeps the end: its foot lies on the end's side of its last
// point, and the patch ended at the next point ran back under it.
void EndChainsAtWallFoot(PatchChains& pc, const PointTest& other, double near);

// A chain of three points or more, with a piece, whose end lies within
// tol of the next chain point (the side of a film thinner than the outline
// tells) ends on that next point: a patch
// closed from the far side of the film would run back along it across the
// chain's own edge. The film's side is the gas's.
void EndChainsOnThinFilmSide(PatchChains& pc, double tol);

// A contour point that two pieces share (where the contour passes from
// one patch to the next round another material's corner) closes only the
// patch on its own face of that corner: a piece whose chain's end reaches
// that point, or whose own segment reaches its next point, only through the
// other material (`other`, looked at every `step` along the segment), while
// the chain's end reaches that next point clear of it, gives the point up
// to the other piece. The level set there tells the corner bared:
// its contour cuts it by a chord, and the patch on the corner's far face
// closes on the point as it is. No point that one piece alone holds goes.
void LeaveSharedPointsRoundOtherCorners(PatchChains& pc, const PointTest& other, double step);

// The old surface's points strictly between two of its points a and b,
// in order from a to b.
using SurfaceBetween = std::function<LocationSeq(const Location&, const Location&)>;

// A contour point that two pieces share as ends (the contour passes there
// from one patch to the next) but that lies in the gas (`inGas`), over the
// old surface, closes neither patch: an etch takes material away and never
// puts it back, so the new surface there is the old one between the two
// chains' ends, where the level set told it a fraction of a cell off (a
// masked edge over a rounded step, the foot of a spacer's outer face).
// Both pieces give the point up and close on their chains' ends; the old
// surface between those ends (`between`) is the gas's, its points and
// edges handed on as the chains' given-up points are. Kept when either
// piece would be left with no point.
void GiveUpSharedPointsInGas(PatchChains& pc, const PointTest& inGas, const SurfaceBetween& between);

// A piece's end point (of a piece of two points or more) that lies in the
// gas (`inGas`) over its chain's first side, the side from the chain's end
// it closes on to the chain's next point (it projects onto that side
// strictly between its ends, farther than tol from each, and lies within
// `reach` of it), goes: an etch never puts material back. The level set
// tells a ledge narrower than its cell (a film a second mask keeps beside a
// hard mask's foot) by a chord that rises off the ledge's top into the gas;
// closed from such a point, the patch ran back along that side, which the
// gas's outline holds too. The patch closes from the piece's next point.
void DropPieceEndsOverChainSide(PatchChains& pc, const PointTest& inGas, double tol, double reach);

// Where a wall stands from a chain's end (its foot) up to the old
// surface: `top` that point, false where there is none to take.
using WallTop = std::function<bool(const Location& foot, const Location& toward, Location& top)>;

// A piece's end point in the gas (`inGas`) next to its chain's end on a
// mask's edge (`onEdge`) is put on the top of the wall that stands there
// (`wallTop` from that end toward the point). Outside a mask's window the
// material stays as it was, and a wall cut at the window's edge stands on
// it; where the film under the window keeps a ledge narrower than a
// level-set cell beside the wall (a second mask a little inside the
// first), the level set draws the ledge as a chord that rises off it
// into the gas, and a patch closed on that chord's point reached above
// the old surface. A piece of one point closes on both of its chain's
// ends: the end with a wall above it takes it.
void PutGasEndsOnWallTops(PatchChains& pc, const PointTest& inGas, const PointTest& onEdge, const WallTop& wallTop);

// A piece's segment longer than two level-set cells (h) that passes
// through another material (`other`, looked at every `step` along it)
// joins two stretches of the new surface across that material's border,
// which the etch bared between them (the contour c's points along it lie
// on the material, and are no piece's): the patch splits there into two,
// one for each stretch. Each of the two chains ends at its point nearest
// where c leaves the stretch for the other material (c's point next to the
// stretch's end), so that each patch closes along c's own segment there;
// the chain's points between them are the gas's.
void SplitPiecesAcrossOtherMaterial(PatchChains& pc, const LocationSeq& c, const PointTest& other, double h,
                                    double step);

// Two patches whose pieces meet at one free point, the first's last chain
// end and the second's first joined by one side of the structure
// (`joined`), cover the same film round a corner of what the step keeps:
// split, they would leave the triangle between that point and the side to
// no one, a pocket of gas the new surface does not reach. So do two such
// patches whose chain ends coincide (a chain carried along the other
// material's border to where the next one ends): apart, both would close
// along the segment from that end to the pieces' point. They become one
// patch: the chains joined across the side (or at their common end), the
// pieces at their point.
void JoinPatchesMeetingOverOneSide(PatchChains& pc, const std::function<bool(const Location&, const Location&)>& joined);

// A piece no wider than a level-set cell (h) whose patch (the piece, then
// its chain) is no sound loop of the material numbered `material`, among
// the points `kept` that the step keeps (tolerance tol), is dropped: the
// level set tells no finer than its cell, and the chain is the new
// surface there.
void DropPiecesWithinOneCell(PatchChains& pc, double h, double tol, const std::vector<Location>& kept,
                             int material);

// A piece's end point whose segment to the piece's next point crosses the
// piece's chain lies past the chain's end, on the far side of the border
// the chain runs along (the level set's contour rounds a corner too small
// for its cell, a pocket the size of a cell on a wall's top, out into the
// gas): the patch's outline would cross itself there. Such end points go,
// one by one, while the piece keeps more than two points; the piece then
// closes from its next point, which the chain's end reaches freely.
void DropPieceEndsCrossingTheirChain(PatchChains& pc);

// The straight segment that closes a piece on its chain's end must cross
// neither the chain nor the piece (nor pass within tol of their points):
// where it would, the chain's end points go, one by one, until the
// segment from the piece's end reaches the chain freely (or two chain
// points are left); the points that went are the gas's.
void CloseShortPiecesOnFreeChainPoint(PatchChains& pc, double tol);

// A chain point (not an end) beside the straight segment between two of
// its piece's points that lies past the segment on the gas's side, by up
// to a quarter of a level-set cell h, or on the patch's side by no more
// than tol (the segment cuts the corner of the cells the step keeps), is
// passed over: the piece gains a point `near` from it on the gas's side,
// in order along the segment (a few passes, for the segments this makes).
// Deeper past the segment, the contour is wrong and no mere coarseness:
// the outline's check tells it.
void PassOverKeptCorners(PatchChains& pc, double h, double tol, double near);

// A film over a convex corner of what the step keeps is told by the level
// set no finer than its cell: where a segment between two of a piece's
// points that both lie off the chain (a film on both faces) crosses the
// chain, the segment cut through the corner. The piece goes round it
// instead: each chain point (not an end) past the segment, within its
// span, gives the piece a point on the gas's side of it, as far from it
// as the film is thick at the nearer of the segment's ends (at least
// `near`), in order along the segment (a few passes, for the segments this
// makes).
void PassRoundCornersAFilmCovers(PatchChains& pc, double tol, double near);

// Each chain j of `covers` (with no piece) runs along the underside of a
// cover narrower than the band: another material between it and the new
// surface, the band's cells under it all the way. It is no surface the
// etch bared but the far side of a patch, whose loop (its chain's last
// end, its piece, its chain's first end) has a side with both ends nearer
// chain j's ends than to each other: the piece closed across the layer
// under the cover, from one wall to the other, and left the cover's
// underside to no region. Of such sides the one where chain j adds the
// least to the loop takes it, the way that adds less, and chain j and its
// ends go. Where `oneWall` tells that a chain end of the patch and chain
// j's end next to it in the loop stand on one straight wall (cut straight
// down under a mask's edge), the piece's points between them go: the wall
// is the side between the two. Answers the joined chains' points between
// their ends: they lie under a patch, off the gas's outline.
LocationSeq JoinChainsUnderACover(PatchChains& pc, const std::vector<size_t>& covers,
                                  const std::function<bool(const Location&, const Location&)>& oneWall = nullptr);

#endif
