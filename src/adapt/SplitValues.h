// The values a midpoint split gives its new node. The mean of the edge's
// ends keeps the piecewise-linear field, but that field is the profile
// with its bends cut straight: a profile sampled at the nodes and split
// cell by cell keeps the chords, and its variance grows by about h^2/6
// of the cells it was split in (a Gaussian of sigma 10 nm on 5 nm cells
// widens by 4 % in variance, which no later step takes back). The split
// node takes instead the cubic through the ends' values and gradients.
#ifndef TERVAN_ADAPT_SPLITVALUES_H
#define TERVAN_ADAPT_SPLITVALUES_H

#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "mesh/Location.h"

class Mesh;
class Node;
class RealData;

class SplitValues {
public:
    // Recovers the nodal gradient (RecoveredGradient) of every stored real
    // node field on m, a mesh of one or two dimensions, as it stands: at
    // every node, or only at the `ends` given (every end of an edge that
    // the call may split; the nodes it makes take theirs from the splits).
    explicit SplitValues(Mesh& m, const std::unordered_set<const Node*>* ends = nullptr);

    // Notes that a split put `made` at the middle of the edge (a, b) of
    // the mesh. Nodes are given their values at the end (Finish), once
    // the call's splits and flips are done: a flip keeps the dose within
    // its four corners, and across a quadrilateral whose corners do not
    // lie in one plane it would move the tail of a profile by its peak's
    // values.
    void Note(const Node& a, const Node& b, Node& made);

    // Gives every noted node, in the order noted (so an end made by an
    // earlier split has its value and gradient), for each field the value
    // of the cubic along its edge through the ends' values and the
    // gradients' components along it, held within the ends' range (a value
    // never leaves its neighbours' span, so a field of one sign keeps it
    // and no peak grows), and records the cubic's gradient there; a field
    // without a gradient at an end keeps the mean. Then the field's
    // integral over m (as the anneal weighs it) is given back over the
    // whole mesh, keeping the shape the bends restored: by one factor when
    // they added, by raising each value in proportion to it and to its
    // distance from the largest when they took; no value leaves the
    // field's span over m or changes sign. A field of both signs keeps the
    // means.
    void Finish(Mesh& m);

private:
    struct Split {
        const Node* a;
        const Node* b;
        Node* made;
    };
    struct Change {
        Node* node;
        double delta;
    };
    void Give(const Node& a, const Node& b, Node& made, std::vector<std::vector<Change>>& changes);
    // For each field, the index of the field whose gradients it reads: its
    // own, that of the first earlier field equal to it at every node of m
    // (an anneal's time levels are copies of its solution when the grid
    // adapts), or kConstant for a field of one value over m, which needs
    // none. Recovering the gradients is most of a call's cost.
    static constexpr int kConstant = -1;
    static std::vector<int> SharedGradients(Mesh& m, const std::vector<RealData*>& fields);

    std::vector<RealData*> fields_;
    std::vector<Split> splits_;
    std::vector<std::unordered_map<const Node*, Location>> grad_;
    std::vector<int> from_;
};

#endif
