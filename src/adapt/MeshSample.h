// The stored real node fields of a mesh of triangles or tetrahedra as they
// stand, kept apart from the mesh: the piecewise-linear field that the
// refinement samples for its new nodes, so that each new node takes the
// values of the grid as it was before the refinement began, not those of
// the cells that earlier insertions of the same call have rebuilt.
#ifndef TERVAN_ADAPT_MESHSAMPLE_H
#define TERVAN_ADAPT_MESHSAMPLE_H

#include <cstddef>
#include <vector>

#include "mesh/Location.h"

class FieldServer;
class Mesh;
class Node;
class RealData;

class MeshSample {
public:
    // Copies the corners and the values of every stored real node field of
    // the triangles or tetrahedra of m (shell cells and other kinds of cell
    // are left out).
    explicit MeshSample(Mesh& m);

    // Gives node n of the sampled mesh the values of every sampled field
    // at its point, interpolated linearly in the sampled cell that holds
    // it. False, and nothing changed, when no sampled cell holds the point.
    bool Give(Node& n) const;
    // The values of the sampled fields at p, in the order of fields();
    // false when no sampled cell holds p.
    bool At(const Location& p, std::vector<double>& out) const;
    const std::vector<RealData*>& fields() const { return fields_; }
    // Each sampled field's largest magnitude over the sampled cells.
    const std::vector<double>& largest() const { return largest_; }

private:
    // A cell by its corner nodes (refinement moves and deletes no node)
    // and the offset of its corner values in values_, field by field.
    struct Cell {
        const Node* corner[4] = {nullptr, nullptr, nullptr, nullptr};
        int corners = 0;
        size_t values = 0;
    };
    // The barycentric weights of p in c; the smallest of them.
    double Weights(const Cell& c, const Location& p, double w[4]) const;
    size_t Bucket(int i, int j, int k) const;

    int dim_ = 2;
    std::vector<RealData*> fields_;
    std::vector<Cell> cells_;
    std::vector<double> values_;
    std::vector<double> largest_;
    Location lo_, size_;
    int n_[3] = {1, 1, 1};
    // The cells of bucket b: members_[first_[b]] .. members_[first_[b + 1] - 1].
    std::vector<size_t> first_;
    std::vector<int> members_;
};

#endif
