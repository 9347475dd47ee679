/*
 * Flattens the filled batches of a mesh into shared arrays and copies them back on later loads.
 * For finds the mesh's record, and when Current rejects it, walks the queues again, with
 * scratch.Set filling each batch and Store appending it. Store notes the offsets at which a batch
 * begins, and Load reads on from those offsets. The arrays carry no markers, so Store and Load
 * must go through shapes, weights, gradients, couplings and shares in exactly the same order and
 * with the same skips.
 */
#include "pde/BatchCache.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "batch/SolverTypes.h"
#include "mesh/ElementQueue.h"
#include "mesh/Mesh.h"
#include "mesh/MeshHost.h"
#include "pde/AssemblyInfo.h"
#include "shell/Error.h"

namespace {

// Whether every gradient component `axis` of the batch is +0.0: such a
// component is zero-filled on load instead of stored (planar meshes keep a
// third of their gradients that way).
bool ZeroAxis(const AssemblyInfo& info, int axis) {
    for (int j = 0; j < info.nodesPerElement; ++j)
        for (int qp = 0; qp < info.quadPoints; ++qp) {
            const VectorStatic& v = info.derivs[j][qp][axis];
            // The sign test matters because -0.0 compares equal to 0.0, yet the zero fill in Load
            // would bring it back as +0.0. A NaN differs from 0.0, so its axis is stored.
            for (int i = 0; i < info.length; ++i)
                if (v[i] != 0.0 || std::signbit(v[i])) return false;
        }
    return true;
}

}  // namespace

bool BatchCache::Current(const Record& r, const Mesh& m) const {
    // The address is compared as well as the stamp because a slot alone does not identify a mesh:
    // all meshes with a negative index share slot 0.
    return r.mesh == &m && r.stamp == m.layoutStamp() && r.dim == m.dim() &&
           r.cylindrical == (m.server().cylindrical() != 0 ? 1 : 0);
}

const BatchCache::Record& BatchCache::For(Mesh& m, AssemblyInfo& scratch) {
    if (m.kind() == Mesh::kInterface) VESK_panic("BatchCache: interface meshes are not kept");
    const size_t slot = m.Index() >= 0 ? static_cast<size_t>(m.Index()) : 0;
    // Growing the vector moves the records, so a reference returned by an earlier call must not be
    // used after a later one.
    if (records_.size() <= slot) records_.resize(slot + 1);
    Record& r = records_[slot];
    if (Current(r, m)) return r;
    // The fresh record has a null mesh until the walk has ended, so a partly filled one cannot
    // pass Current.
    r = Record();
    ++builds_;
    ElementQueue first(24), second(24);
    QueueCells(m, first, second);
    // The stamp is read before the walk: filling builds the entries'
    // geometry, which changes nothing of the layout.
    const unsigned long stamp = m.layoutStamp();
    const size_t cells = static_cast<size_t>(std::max(0, m.ElementCount()));
    for (ElementQueue* q : {&first, &second})
        while (!q->Empty()) {
            // A fill of zero entries ends this queue only; the loop goes on with the second.
            if (scratch.Set(m, *q, kSteady) == 0) break;
            Store(scratch, r);
            // The first batch tells the size of the whole record.
            if (r.batches.size() == 1) Reserve(r, cells);
        }
    r.mesh = &m;
    r.stamp = stamp;
    r.dim = m.dim();
    r.cylindrical = m.server().cylindrical() != 0 ? 1 : 0;
    return r;
}

void BatchCache::Reserve(Record& r, size_t cells) {
    const Batch& b = r.batches.front();
    const size_t n = static_cast<size_t>(b.length);
    if (n == 0 || cells <= n) return;
    // Two more than the quotient, since each queue may end in a partial batch: 600 and 400 cells
    // at 256 a batch take 3 + 2 = 5, and 1000 / 256 + 2 is 5. A longer walk still works, the
    // vectors just grow.
    r.batches.reserve(cells / n + 2);
    r.elements.reserve(cells);
    r.nodes.reserve(r.nodes.size() / n * cells);
    // Shape values are stored once per batch, not per entry, so the division drops them; one extra
    // batch's size makes up for that.
    r.reals.reserve(r.reals.size() / n * cells + r.reals.size());
    r.ints.reserve(r.ints.size() / n * cells);
}

void BatchCache::Store(const AssemblyInfo& info, Record& r) {
    Batch b;
    b.length = info.length;
    b.nodesPerElement = info.nodesPerElement;
    b.quadPoints = info.quadPoints;
    b.couplings = info.couplings;
    b.elementType = info.elementType;
    b.shared = info.shared;
    for (int a = 0; a < 3; ++a)
        if (ZeroAxis(info, a)) b.zeroAxes |= 1u << a;
    // Offsets are taken before anything is appended, and are indices because the arrays may move
    // as they grow.
    b.elements = r.elements.size();
    b.nodes = r.nodes.size();
    b.reals = r.reals.size();
    b.ints = r.ints.size();
    const int n = b.length;
    r.elements.insert(r.elements.end(), info.elements, info.elements + n);
    // Grouped by corner: entry i of corner j lies at j * n + i, so with n = 256 corner 2 of entry
    // 5 is at 517.
    for (int j = 0; j < b.nodesPerElement; ++j) r.nodes.insert(r.nodes.end(), info.nodes[j].node, info.nodes[j].node + n);
    for (int qp = 0; qp < b.quadPoints; ++qp) {
        const double* s = info.shape[qp].data();
        r.reals.insert(r.reals.end(), s, s + b.nodesPerElement);
        const double* w = info.weights[qp].data();
        r.reals.insert(r.reals.end(), w, w + n);
        for (int j = 0; j < b.nodesPerElement; ++j)
            for (int a = 0; a < 3; ++a) {
                if (b.zeroAxes & (1u << a)) continue;
                const double* d = info.derivs[j][qp][a].data();
                r.reals.insert(r.reals.end(), d, d + n);
            }
    }
    for (int k = 0; k < b.couplings; ++k) {
        const double* c = info.cplValue[k].data();
        r.reals.insert(r.reals.end(), c, c + n);
        r.ints.insert(r.ints.end(), info.cplFirst[k].numbers(), info.cplFirst[k].numbers() + n);
        r.ints.insert(r.ints.end(), info.cplSecond[k].numbers(), info.cplSecond[k].numbers() + n);
    }
    if (b.shared)
        for (int j = 0; j < b.nodesPerElement; ++j) r.reals.insert(r.reals.end(), info.share[j].data(), info.share[j].data() + n);
    r.batches.push_back(b);
}

// k must be below the number of batches and info must have room for the batch's entries; neither
// is checked.
void BatchCache::Load(const Record& r, size_t k, AssemblyInfo& info) {
    const Batch& b = r.batches[k];
    const int n = b.length;
    const size_t bytes = static_cast<size_t>(n) * sizeof(double);
    info.length = n;
    // Always 0 here, as For refuses interface meshes.
    info.interfaceFlag = 0;
    info.nodesPerElement = b.nodesPerElement;
    info.quadPoints = b.quadPoints;
    info.couplings = b.couplings;
    info.elementType = b.elementType;
    std::memcpy(info.elements, r.elements.data() + b.elements, static_cast<size_t>(n) * sizeof(Element*));
    const Node* const* nodes = r.nodes.data() + b.nodes;
    for (int j = 0; j < b.nodesPerElement; ++j) {
        NodeBlock& nb = info.nodes[j];
        std::memcpy(nb.node, nodes + static_cast<size_t>(j) * n, static_cast<size_t>(n) * sizeof(Node*));
        nb.length = n;
        nb.marker = 0;
    }
    // x runs through all the reals of the batch, so each step must advance it by just what Store
    // appended.
    const double* x = r.reals.data() + b.reals;
    for (int qp = 0; qp < b.quadPoints; ++qp) {
        info.shape[qp].ReSize(b.nodesPerElement);
        std::memcpy(info.shape[qp].data(), x, static_cast<size_t>(b.nodesPerElement) * sizeof(double));
        x += b.nodesPerElement;
        info.weights[qp].ReSize(n);
        std::memcpy(info.weights[qp].data(), x, bytes);
        x += n;
        for (int j = 0; j < b.nodesPerElement; ++j) {
            LocationVector& d = info.derivs[j][qp];
            d.ReSize(n);
            for (int a = 0; a < 3; ++a) {
                if (b.zeroAxes & (1u << a)) {
                    // Must be written, since info may still hold another batch's gradients; x
                    // stays put because nothing was stored for this axis.
                    std::memset(d[a].data(), 0, bytes);
                    continue;
                }
                std::memcpy(d[a].data(), x, bytes);
                x += n;
            }
        }
    }
    const int* ints = r.ints.data() + b.ints;
    for (int c = 0; c < b.couplings; ++c) {
        info.cplValue[c].ReSize(n);
        std::memcpy(info.cplValue[c].data(), x, bytes);
        x += n;
        IntBlock& first = info.cplFirst[c];
        IntBlock& second = info.cplSecond[c];
        first = IntBlock(n);
        second = IntBlock(n);
        // IntBlock is indexed from 1 and the stored array from 0.
        for (int i = 1; i <= n; ++i) first[i] = ints[i - 1];
        ints += n;
        for (int i = 1; i <= n; ++i) second[i] = ints[i - 1];
        ints += n;
    }
    info.shared = b.shared;
    if (b.shared)
        for (int j = 0; j < b.nodesPerElement; ++j) {
            info.share[j].ReSize(n);
            std::memcpy(info.share[j].data(), x, bytes);
            x += n;
        }
}
