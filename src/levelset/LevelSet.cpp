#include "levelset/LevelSet.h"

#include <sys/resource.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>
#include <unordered_set>

#include "fields/DataFields.h"
#include "fields/FieldServer.h"
#include "levelset/Contour.h"
#include "levelset/VelocityLevel.h"
#include "mesh/Edge.h"
#include "mesh/Face.h"
#include "mesh/Node.h"
#include "shell/Output.h"
#include "shell/Shell.h"

namespace {

const double kInf = std::numeric_limits<double>::infinity();

double UserCpu() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec) + static_cast<double>(u.ru_utime.tv_usec) * 1e-6;
}

std::string Str(double v) {
    std::ostringstream os;
    os << v;
    return os.str();
}

// A position as "(x, y, z)" in the printed form of Str.
std::string At(const Location& p) { return "(" + Str(p.x) + ", " + Str(p.y) + ", " + Str(p.z) + ")"; }

}  // namespace

// ---------------------------------------------------------------- heap

LevelHeap::LevelHeap(AniMesh& grid) : grid_(&grid), watch_(static_cast<FieldServer&>(grid.server())) {
    grid.Nodes().compact();
    slots_ = GridSlots(grid);
    FieldServer& lvl = static_cast<FieldServer&>(grid.server());
    back_ = new IntData(lvl, Element::kNode, nullptr);
    backv_ = IntView(*back_, grid, slots_);
    heap_.assign(slots_.size() + 1, -1);
}

LevelHeap::~LevelHeap() {
    if (watch_.get() != nullptr) back_->deleteme();
}

void LevelHeap::SetKey(RealData& key) { key_ = RealView(key, *grid_, slots_); }

void LevelHeap::Add(long n) {
    backv_[n] = count_;
    heap_[static_cast<size_t>(count_)] = n;
    ++count_;
    UpHeap(count_ - 1);
}

void LevelHeap::UpHeap(int i) {
    while (i > 0) {
        int p = (i - 1) / 2;
        if (!(Key(heap_[static_cast<size_t>(p)]) > Key(heap_[static_cast<size_t>(i)]))) break;
        Check(i);
        Check(p);
        std::swap(backv_[heap_[static_cast<size_t>(i)]], backv_[heap_[static_cast<size_t>(p)]]);
        std::swap(heap_[static_cast<size_t>(i)], heap_[static_cast<size_t>(p)]);
        i = p;
    }
}

void LevelHeap::DownHeap(int i) {
    for (;;) {
        int l = 2 * i + 1, r = 2 * i + 2;
        if (l >= count_) return;
        double kl = Key(heap_[static_cast<size_t>(l)]);
        double kr = r < count_ ? Key(heap_[static_cast<size_t>(r)]) : kInf;
        double k = Key(heap_[static_cast<size_t>(i)]);
        if (!(kl < k || kr < k)) return;
        int c = kl < kr ? l : r;
        Swap(i, c);
        i = c;
    }
}

void LevelHeap::Swap(int a, int b) {
    Check(a);
    Check(b);
    std::swap(backv_[heap_[static_cast<size_t>(a)]], backv_[heap_[static_cast<size_t>(b)]]);
    std::swap(heap_[static_cast<size_t>(a)], heap_[static_cast<size_t>(b)]);
}

long LevelHeap::PopHead() {
    long head = heap_[0];
    --count_;
    heap_[0] = heap_[static_cast<size_t>(count_)];
    backv_[heap_[0]] = 0;
    heap_[static_cast<size_t>(count_)] = -1;
    if (count_ > 0) DownHeap(0);
    return head;
}

void LevelHeap::Update(long n) {
    int i = static_cast<int>(backv_[n]);
    if (i > 0 && Key(n) < Key(heap_[static_cast<size_t>((i - 1) / 2)])) UpHeap(i);
    int l = 2 * i + 1, r = 2 * i + 2;
    double kl = l < count_ ? Key(heap_[static_cast<size_t>(l)]) : kInf;
    double kr = r < count_ ? Key(heap_[static_cast<size_t>(r)]) : kInf;
    if (Key(n) > kl || Key(n) > kr) DownHeap(i);
}

void LevelHeap::Add(const Node& n) { Add(static_cast<long>(n.nodalIndex())); }
Node* LevelHeap::PopHeadNode() { return grid_->At(0, 0, 0) == nullptr ? nullptr : NodeOf(PopHead()); }

Node* LevelHeap::NodeOf(long i) const {
    long nx = grid_->nx(), ny = grid_->ny();
    return grid_->At(static_cast<int>(i % nx), static_cast<int>((i / nx) % ny), static_cast<int>(i / (nx * ny)));
}
void LevelHeap::Update(const Node& n) { Update(static_cast<long>(n.nodalIndex())); }

// ---------------------------------------------------------------- gradients

Location Grad2D(AniMesh& g, RealData& f, const Node& c0, const Location& p, double& value) {
    Node* c1 = g.XNext(c0);
    if (c1 == nullptr) c1 = const_cast<Node*>(&c0);
    Node* c2 = g.YNext(*c1);
    if (c2 == nullptr) c2 = g.YPrev(*c1);
    if (c2 == nullptr) c2 = c1;
    Node* c3 = g.XPrev(*c2);
    if (c3 == nullptr) c3 = c2;
    Location x0 = c0.position(), x1 = c1->position(), x3 = c3->position();
    double f0 = f[c0], f1 = f[*c1], f2 = f[*c2], f3 = f[*c3];
    double dx = x1.x - x0.x, dy = x3.y - x0.y;
    double s = dx != 0 ? (p.x - x0.x) / dx : 0.0;
    double t = dy != 0 ? (p.y - x0.y) / dy : 0.0;
    value = f0 * (1 - s) * (1 - t) + f1 * s * (1 - t) + f2 * s * t + f3 * (1 - s) * t;
    double gx = dx != 0 ? ((f1 - f0) + t * (f0 - f1 + f2 - f3)) / dx : 0.0;
    double gy = dy != 0 ? ((f3 - f0) + s * (f0 - f1 + f2 - f3)) / dy : 0.0;
    return Location(gx, gy, 0.0);
}

Location Grad3D(AniMesh& g, RealData& f, const Node& c0, const Location& p, double& value) {
    auto orSelf = [](Node* n, const Node* o) { return n != nullptr ? n : const_cast<Node*>(o); };
    Node* c[8];
    c[0] = const_cast<Node*>(&c0);
    c[1] = orSelf(g.XNext(*c[0]), c[0]);
    c[2] = orSelf(g.YNext(*c[1]), c[1]);
    c[3] = orSelf(g.XPrev(*c[2]), c[2]);
    c[4] = orSelf(g.ZNext(*c[0]), c[0]);
    c[5] = orSelf(g.XNext(*c[4]), c[4]);
    c[6] = orSelf(g.YNext(*c[5]), c[5]);
    c[7] = orSelf(g.XPrev(*c[6]), c[6]);
    Location x0 = c[0]->position();
    double dx = c[1]->position().x - x0.x, dy = c[3]->position().y - x0.y, dz = c[4]->position().z - x0.z;
    double s = dx != 0 ? (p.x - x0.x) / dx : 0, t = dy != 0 ? (p.y - x0.y) / dy : 0,
           u = dz != 0 ? (p.z - x0.z) / dz : 0;
    static const int off[8][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0},
                                  {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
    double v = 0, gs = 0, gt = 0, gu = 0;
    for (int k = 0; k < 8; ++k) {
        double fk = f[*c[k]];
        double ws = off[k][0] ? s : 1 - s, wt = off[k][1] ? t : 1 - t, wu = off[k][2] ? u : 1 - u;
        double ds = off[k][0] ? 1 : -1, dt = off[k][1] ? 1 : -1, du = off[k][2] ? 1 : -1;
        v += fk * ws * wt * wu;
        gs += fk * ds * wt * wu;
        gt += fk * ws * dt * wu;
        gu += fk * ws * wt * du;
    }
    value = v;
    return Location(dx != 0 ? gs / dx : 0, dy != 0 ? gt / dy : 0, dz != 0 ? gu / dz : 0);
}

Location Grad(AniMesh& g, RealData& f, const Node& corner, const Location& p, double& value) {
    return g.nz() <= 1 ? Grad2D(g, f, corner, p, value) : Grad3D(g, f, corner, p, value);
}

Location Grad(AniMesh& g, RealData& f, const Location& p, double& value) {
    Node* c = g.Find(p);
    if (c == nullptr) {
        value = kInf;
        return Location(0, 0, 0);
    }
    return Grad(g, f, *c, p, value);
}

double Grad(AniMesh& g, RealData& f, const Node& corner, const Location& p) {
    double v = 0;
    Grad(g, f, corner, p, v);
    return v;
}

double Grad(AniMesh& g, RealData& f, const Location& p) {
    Node* c = g.Find(p);
    if (c == nullptr) return kInf;
    return Grad(g, f, *c, p);
}

// ---------------------------------------------------------------- level set

LevelSet::LevelSet(AniMesh& grid, RealData& values, int i) : grid_(&grid), values_(&values), integer_(i) {
    vel_ = GridRealData(grid, "Vel");
    tvel_ = GridRealData(grid, "tVel");
    ham_ = GridRealData(grid, "Ham");
    curv_ = GridRealData(grid, "Curv");
    kurv_ = GridRealData(grid, "Kurv");
    lvl_ = &static_cast<FieldServer&>(grid.server());
    test_ = GridRealData(grid, "Test");
    nx_ = grid.nx();
    ny_ = grid.ny();
    nz_ = grid.nz();
    xs_ = grid.Lines(0);
    ys_ = grid.Lines(1);
    zs_ = grid.Lines(2);
    nodes_.resize(static_cast<size_t>(nx_) * ny_ * nz_);
    for (int k = 0; k < nz_; ++k)
        for (int j = 0; j < ny_; ++j)
            for (int a = 0; a < nx_; ++a)
                nodes_[static_cast<size_t>(a) + static_cast<size_t>(nx_) * (j + static_cast<size_t>(ny_) * k)] =
                    grid.At(a, j, k);
    watch_ = new StructureWatch(*lvl_);
    states_ = new IntData(*lvl_, Element::kNode, nullptr);
    heap_ = new LevelHeap(grid);
    slots_ = GridSlots(grid);
    phi_ = RealView(*values_, grid, slots_);
    velv_ = RealView(*vel_, grid, slots_);
    hamv_ = RealView(*ham_, grid, slots_);
    kurvv_ = RealView(*kurv_, grid, slots_);
    testv_ = RealView(*test_, grid, slots_);
    statev_ = IntView(*states_, grid, slots_);
}

LevelSet::~LevelSet() {
    if (watch_->get() != nullptr) {
        GetCurvature();
        states_->deleteme();
    }
    delete heap_;
    delete watch_;
}

long LevelSet::Index(const Node& n) const {
    long i = n.nodalIndex();
    if (i >= 0 && i < nodeCount() && nodes_[static_cast<size_t>(i)] == &n) return i;
    for (size_t k = 0; k < nodes_.size(); ++k)
        if (nodes_[k] == &n) return static_cast<long>(k);
    VESK_panic("LevelSet: a node that is not on the level-set grid");
}

void LevelSet::Neighbours(long i, long nb[6]) const {
    long ix = i % nx_, iy = (i / nx_) % ny_, iz = i / (static_cast<long>(nx_) * ny_);
    long sy = nx_, sz = static_cast<long>(nx_) * ny_;
    nb[0] = ix > 0 ? i - 1 : -1;
    nb[1] = ix + 1 < nx_ ? i + 1 : -1;
    nb[2] = iy > 0 ? i - sy : -1;
    nb[3] = iy + 1 < ny_ ? i + sy : -1;
    nb[4] = iz > 0 ? i - sz : -1;
    nb[5] = iz + 1 < nz_ ? i + sz : -1;
}

void LevelSet::Differences(long i, const RealView& phi, Location& back, Location& fwd) const {
    long nb[6];
    Neighbours(i, nb);
    long ix = i % nx_, iy = (i / nx_) % ny_, iz = i / (static_cast<long>(nx_) * ny_);
    const std::vector<double>* lines[3] = {&xs_, &ys_, &zs_};
    long at[3] = {ix, iy, iz};
    double dm[3], dp[3];
    double v = phi[i];
    for (int a = 0; a < 3; ++a) {
        long prev = nb[2 * a], next = nb[2 * a + 1];
        const std::vector<double>& L = *lines[a];
        bool hp = prev >= 0, hn = next >= 0;
        double m = 0, p = 0;
        if (hp) m = (v - phi[prev]) / std::fabs(L[static_cast<size_t>(at[a])] - L[static_cast<size_t>(at[a] - 1)]);
        if (hn) p = (phi[next] - v) / std::fabs(L[static_cast<size_t>(at[a] + 1)] - L[static_cast<size_t>(at[a])]);
        if (!hp) m = hn ? p : 0.0;
        if (!hn) p = hp ? m : 0.0;
        dm[a] = m;
        dp[a] = p;
    }
    back = Location(dm[0], dm[1], dm[2]);
    fwd = Location(dp[0], dp[1], dp[2]);
}

// Second-order one-sided differences: each first-order one is corrected
// by the smaller (in magnitude) of the two second differences beside it,
// and left first order where they differ in sign or a neighbour is
// missing. A front starting from a corner (a point source) then lags by a
// fraction of a cell instead of more than one.
void LevelSet::EnoDifferences(long i, const RealView& phi, Location& back, Location& fwd) const {
    Differences(i, phi, back, fwd);
    long ix = i % nx_, iy = (i / nx_) % ny_, iz = i / (static_cast<long>(nx_) * ny_);
    const std::vector<double>* lines[3] = {&xs_, &ys_, &zs_};
    const long at[3] = {ix, iy, iz};
    const long count[3] = {nx_, ny_, nz_};
    const long stride[3] = {1, nx_, static_cast<long>(nx_) * ny_};
    double* bk[3] = {&back.x, &back.y, &back.z};
    double* fw[3] = {&fwd.x, &fwd.y, &fwd.z};
    auto minmod = [](double a, double b) {
        if (a * b <= 0) return 0.0;
        return std::fabs(a) < std::fabs(b) ? a : b;
    };
    for (int a = 0; a < 3; ++a) {
        const std::vector<double>& L = *lines[a];
        const long k = at[a];
        auto x = [&](long j) { return L[static_cast<size_t>(j)]; };
        auto v = [&](long j) { return phi[i + (j - k) * stride[a]]; };
        // The second divided difference centred on grid line j.
        auto second = [&](long j) {
            const double hm = x(j) - x(j - 1), hp = x(j + 1) - x(j);
            return 2 * ((v(j + 1) - v(j)) / hp - (v(j) - v(j - 1)) / hm) / (hm + hp);
        };
        const bool has2m = k >= 2, has1m = k >= 1, has1p = k + 1 < count[a], has2p = k + 2 < count[a];
        if (has1m && has1p) {
            const double c = second(k);
            if (has2m) *bk[a] += 0.5 * (x(k) - x(k - 1)) * minmod(second(k - 1), c);
            if (has2p) *fw[a] -= 0.5 * (x(k + 1) - x(k)) * minmod(c, second(k + 1));
        }
    }
}

void LevelSet::NeighHam(const Node& n, Location& back, Location& fwd) {
    const long i = Index(n);
    if (speed != nullptr && speed->SecondOrder() && !MixedRates(i))
        EnoDifferences(i, phi_, back, fwd);
    else
        Differences(i, phi_, back, fwd);
}

void LevelSet::ClearRates() {
    rates_.clear();
    rateState_.clear();
    ratesOf_ = nullptr;
}

bool LevelSet::NodeRate(long i, double& v) {
    if (speed == nullptr) return false;
    const size_t n = nodes_.size();
    if (ratesOf_ != speed || rateState_.size() != n) {
        rates_.assign(n, 0.0);
        rateState_.assign(n, 0);
        ratesOf_ = speed;
    }
    const size_t k = static_cast<size_t>(i);
    if (rateState_[k] == 0) rateState_[k] = speed->NodeSpeed(*nodes_[k], rates_[k]) ? 1 : 2;
    v = rates_[k];
    return rateState_[k] == 1;
}

bool LevelSet::MixedRates(long i) {
    double own = 0;
    if (!NodeRate(i, own)) return false;
    long nb[6];
    Neighbours(i, nb);
    for (long m : nb)
        if (m >= 0 && RateDiffers(m, own)) return true;
    return false;
}

bool LevelSet::RateDiffers(long m, double own) {
    double rate = 0;
    return NodeRate(m, rate) && std::fabs(rate - own) > 1e-6 * std::max(std::fabs(rate), std::fabs(own));
}

void LevelSet::NodeHamiltonian(const Node& n) {
    long i = Index(n);
    if (std::fabs(phi_[i]) > band) return;
    Location m, p;
    NeighHam(n, m, p);
    double F = velv_[i];
    auto pos = [](double v) { return v > 0 ? v * v : 0.0; };
    auto neg = [](double v) { return v < 0 ? v * v : 0.0; };
    double G;
    if (F > 0)
        G = pos(m.x) + neg(p.x) + pos(m.y) + neg(p.y) + pos(m.z) + neg(p.z);
    else
        G = pos(p.x) + neg(m.x) + pos(p.y) + neg(m.y) + pos(p.z) + neg(m.z);
    hamv_[i] = F * std::sqrt(G);
}

void LevelSet::CheckAlive() const {
    if (watch_->get() == nullptr) throw LevelSetError("the level structure of this level set has been deleted");
}

void LevelSet::DoStep(double dt) {
    CheckAlive();
    double t0 = UserCpu();
    long N = nodeCount();
    for (long i = 0; i < N; ++i) {
        hamv_[i] = 0;
        kurvv_[i] = 0;
    }
    for (long i = 0; i < N; ++i) NodeHamiltonian(*nodes_[static_cast<size_t>(i)]);
    if (!hamOnly) {
        for (long i = 0; i < N; ++i) {
            double old = phi_[i];
            double nv = old - dt * hamv_[i] + dt * kurvv_[i];
            if (std::isnan(nv) || (!std::isfinite(nv) && std::isfinite(old)))
                throw LevelSetError("the level-set values stopped being finite at time " + Str(time) +
                                    "; the surface speed or the step is not a finite number");
        }
        for (long i = 0; i < N; ++i) phi_[i] = phi_[i] - dt * hamv_[i] + dt * kurvv_[i];
    }
    updTime_ += UserCpu() - t0;
}

double LevelSet::UpdateEdge(const Node& n, const Node* m, double& d, double& v, double& t, int& count) {
    if (m == nullptr) return -1;
    return UpdateEdgeAt(Index(n), Index(*m), d, v, t, count);
}

double LevelSet::UpdateEdgeAt(long in, long im, double& d, double& v, double& t, int& count) {
    return UpdateEdgeAt(in, im, PositionAt(in), PositionAt(im), d, v, t, count);
}

double LevelSet::UpdateEdgeAt(long in, long im, const Location& pn, const Location& pm, double& d, double& v,
                              double& t, int& count) {
    double a = phi_[in], b = phi_[im];
    bool cross = !(a == 0 && b == 0) && a * b <= 0;
    Location src;
    if (statev_[im] == 2 && !cross) {
        src = pm;
        v = velv_[im];
        t = testv_[im];
    } else if (cross) {
        double w = b / (b - a);
        src = pn * w + pm * (1 - w);
        v = speed != nullptr ? speed->Velocity(src, *nodes_[static_cast<size_t>(in)], *nodes_[static_cast<size_t>(im)])
                             : 0.0;
        t = 0;
    } else {
        return -1;
    }
    d = pn.Distance(src);
    ++count;
    return d;
}

void LevelSet::FMUpdate(const Node& node) { FMUpdateAt(Index(node)); }

void LevelSet::FMUpdateAt(long i) {
    if (statev_[i] == 2) return;
    double old = testv_[i];
    long nb[6];
    Neighbours(i, nb);
    const Location pn = PositionAt(i);
    long at[3] = {i % nx_, (i / nx_) % ny_, i / (static_cast<long>(nx_) * ny_)};
    const std::vector<double>* lines[3] = {&xs_, &ys_, &zs_};
    struct Cand {
        double d, v, t;
    };
    Cand c[3][2];
    int cnt[3] = {0, 0, 0};
    for (int a = 0; a < 3; ++a)
        for (int s = 0; s < 2; ++s) {
            long m = nb[2 * a + s];
            if (m < 0) continue;
            Cand k{};
            int dummy = 0;
            Location pm = pn;
            double& coord = a == 0 ? pm.x : a == 1 ? pm.y : pm.z;
            coord = (*lines[a])[static_cast<size_t>(at[a] + (s == 0 ? -1 : 1))];
            if (UpdateEdgeAt(i, m, pn, pm, k.d, k.v, k.t, dummy) >= 0) c[a][cnt[a]++] = k;
        }
    double best = kInf, bestV = 0;
    for (int a = 0; a < 3; ++a)
        for (int s = 0; s < cnt[a]; ++s) {
            double val = c[a][s].d + c[a][s].t;
            if (val < best) {
                best = val;
                bestV = c[a][s].v;
            }
        }
    auto combine = [&](const Cand* const* m, int k) {
        double A = 0, B = 0, C = -1;
        for (int q = 0; q < k; ++q) {
            if (m[q]->d == 0) return;
            double w = 1 / (m[q]->d * m[q]->d);
            A += w;
            B += -2 * m[q]->t * w;
            C += m[q]->t * m[q]->t * w;
        }
        double D = B * B - 4 * A * C;
        if (D < 0) return;
        double T = (std::sqrt(D) - B) / (2 * A);
        if (T < best) {
            double num = 0, den = 0;
            for (int q = 0; q < k; ++q) {
                double w = (m[q]->t - T) / (m[q]->d * m[q]->d);
                num += m[q]->v * w;
                den += w;
            }
            best = T;
            bestV = den != 0 ? num / den : m[0]->v;
        }
    };
    const Cand* pair[3];
    for (int xi = 0; xi < cnt[0]; ++xi) {
        for (int yj = 0; yj < cnt[1]; ++yj) {
            pair[0] = &c[0][xi];
            pair[1] = &c[1][yj];
            combine(pair, 2);
        }
        for (int zk = 0; zk < cnt[2]; ++zk) {
            pair[0] = &c[0][xi];
            pair[1] = &c[2][zk];
            combine(pair, 2);
        }
    }
    for (int yj = 0; yj < cnt[1]; ++yj)
        for (int zk = 0; zk < cnt[2]; ++zk) {
            pair[0] = &c[1][yj];
            pair[1] = &c[2][zk];
            combine(pair, 2);
        }
    for (int xi = 0; xi < cnt[0]; ++xi)
        for (int yj = 0; yj < cnt[1]; ++yj)
            for (int zk = 0; zk < cnt[2]; ++zk) {
                pair[0] = &c[0][xi];
                pair[1] = &c[1][yj];
                pair[2] = &c[2][zk];
                combine(pair, 3);
            }
    // Arrival times are distances within the band: a negative one, one far
    // past the band or one that grows on an update come from a grid the
    // surface folds over too finely, not from a fault of the marching.
    if (best < 0 || best > 10 ||
        (best > old + Location::epsilon && std::fabs(old - 2 * curBand_) > Location::epsilon))
        throw LevelSetError("the extension of the surface velocity failed at the level-set grid point " + At(pn) +
                            ": arrival time " + Str(best) +
                            (best < 0 ? " below 0" : best > 10 ? " beyond the band" : " above the earlier " + Str(old)) +
                            " (level value " + Str(phi_[i]) + ")");
    if (best == kInf) return;
    testv_[i] = best;
    velv_[i] = bestV;
    if (statev_[i] == 1) {
        heap_->Update(i);
    } else {
        heap_->Add(i);
        statev_[i] = 1;
    }
}

double LevelSet::SignedExtVelocity(double sign, double B) {
    curBand_ = B;
    long N = nodeCount();
    heap_->Clear();
    heap_->SetKey(*test_);
    for (long i = 0; i < N; ++i) {
        statev_[i] = 0;
        testv_[i] = 2 * B;
    }
    for (Node* n : frontNodes_) FMUpdateAt(Index(*n));
    if (heap_->count() == 0) throw LevelSetError(kSurfaceLeftGrid);
    for (;;) {
        long h = heap_->PopHead();
        bool stop = heap_->count() == 0 ? true : (testv_[h] > B);
        statev_[h] = 2;
        long nb[6];
        Neighbours(h, nb);
        for (long m : nb)
            if (m >= 0) FMUpdateAt(m);
        if (stop) break;
    }
    double R = 0;
    for (long i = 0; i < N; ++i) R = std::max(R, std::fabs(velv_[i]));
    for (long i = 0; i < N; ++i)
        if (sign * phi_[i] > 0) testv_[i] = sign * testv_[i];
    if (B > 10 && heap_->count() != 0)
        throw LevelSetError("the extension of the surface velocity did not reach every level-set grid point "
                            "within the band " + Str(B));
    return R;
}

double LevelSet::ExtVelocity(double B) {
    CheckAlive();
    long N = nodeCount();
    for (long i = 0; i < N; ++i) {
        testv_[i] = 2 * B;
        velv_[i] = 0;
    }
    frontNodes_.clear();
    frontPoints_.clear();
    for (long i = 0; i < N; ++i) {
        double a = phi_[i];
        if (!(a <= 0)) continue;
        long nb[6];
        Neighbours(i, nb);
        for (long m : nb) {
            if (m < 0) continue;
            double b = phi_[m];
            if ((a == 0 && b == 0) || a * b > 0) continue;
            double w = b / (b - a);
            frontNodes_.push_back(nodes_[static_cast<size_t>(i)]);
            frontPoints_.append(nodes_[static_cast<size_t>(i)]->position() * w +
                                nodes_[static_cast<size_t>(m)]->position() * (1 - w));
            break;
        }
    }
    if (frontNodes_.empty()) throw LevelSetError(kSurfaceLeftGrid);
    if (speed != nullptr) speed->Precompute();
    for (long i = 0; i < N; ++i) statev_[i] = 0;
    double R = SignedExtVelocity(-1.0, B);
    KeepCrossings();
    if (speed != nullptr && speed->SecondOrder()) KeepFirstLayer();
    KeepNearFront();
    for (long i = 0; i < N; ++i) phi_[i] = testv_[i];
    return std::fabs(R);
}

// The marching gives a grid point next to the front its distance from the
// crossings on its own grid lines; where the front is curved that is the
// chord between them, which lies inside the arc, so every re-distancing
// would move the front back by a fraction of a cell. Points next to the
// front instead keep their own value divided by the length of the
// gradient (central differences, one-sided at the grid's sides), which
// leaves every crossing where it was and makes the slope there one. A
// gradient far from unit length (two fronts within a cell, a kink) keeps
// the marched value.
void LevelSet::KeepFirstLayer() {
    const long N = nodeCount();
    const std::vector<double>* lines[3] = {&xs_, &ys_, &zs_};
    std::vector<double> kept(static_cast<size_t>(N), kInf);
    for (long i = 0; i < N; ++i) {
        const double a = phi_[i];
        long nb[6];
        Neighbours(i, nb);
        int axes = 0;
        bool mixed = false;
        double own = 0;
        // The rate is read only at a point beside the front: a read locates
        // the point in the structure, and most of the grid lies away from it.
        int rated = -1;
        for (int ax = 0; ax < 3; ++ax) {
            bool crossed = false;
            for (int k = 2 * ax; k < 2 * ax + 2; ++k) {
                if (nb[k] < 0 || !(a * phi_[nb[k]] < 0)) continue;
                crossed = true;
                if (rated < 0) rated = NodeRate(i, own) ? 1 : 0;
                if (rated == 1 && RateDiffers(nb[k], own)) mixed = true;
            }
            if (crossed) ++axes;
        }
        if (axes < 2 || mixed) continue;
        const long at[3] = {i % nx_, (i / nx_) % ny_, i / (static_cast<long>(nx_) * ny_)};
        double g2 = 0;
        for (int ax = 0; ax < 3; ++ax) {
            const long lo = nb[2 * ax], hi = nb[2 * ax + 1];
            if (lo < 0 && hi < 0) continue;
            const std::vector<double>& L = *lines[ax];
            const long kl = lo >= 0 ? at[ax] - 1 : at[ax], kh = hi >= 0 ? at[ax] + 1 : at[ax];
            const double vl = lo >= 0 ? phi_[lo] : a, vh = hi >= 0 ? phi_[hi] : a;
            const double d = (vh - vl) / (L[static_cast<size_t>(kh)] - L[static_cast<size_t>(kl)]);
            g2 += d * d;
        }
        const double g = std::sqrt(g2);
        if (g > 0.5 && g < 2) kept[static_cast<size_t>(i)] = a / g;
    }
    for (long i = 0; i < N; ++i)
        if (kept[static_cast<size_t>(i)] != kInf) testv_[i] = kept[static_cast<size_t>(i)];
}

// Where the front is curved, the marching measures each point from the
// chords between the crossings, which lie inside the arc: a point two
// cells ahead of a rounded corner is given a distance too large by a
// fraction of a cell, and every step's re-distancing held the corner back
// again (half a cell behind the arc over a few steps). Where one rate
// moves every point near the front, the step keeps the values a signed
// distance (each moves by the same amount), so the points within two
// cells keep them; the marched values beyond join them within the
// marching's error, far from the front. Where rates differ the marched
// values stand, since the step's values then steepen or flatten across
// the border of two materials.
void LevelSet::KeepNearFront() {
    const double g = grid_->MinGridSpace();
    if (!UniformRates(3 * g)) return;
    for (long i = 0; i < nodeCount(); ++i)
        if (std::fabs(phi_[i]) < 2 * g) testv_[i] = phi_[i];
}

bool LevelSet::UniformRates(double reach) {
    if (speed == nullptr) return false;
    bool any = false;
    double first = 0;
    for (long i = 0; i < nodeCount(); ++i) {
        if (!(std::fabs(phi_[i]) <= reach)) continue;
        double r = 0;
        if (!NodeRate(i, r)) return false;
        if (!any) {
            first = r;
            any = true;
        } else if (RateDiffers(i, first)) {
            return false;
        }
    }
    return any;
}

// Re-distancing moves a crossing whenever the new values of its two grid
// points are not in the old proportion. That happens at a gas point the
// front reaches from two axes: where an etch undercuts a slowly etched
// layer, the gas points beside the fast front lie closer to the slow
// layer's underside, so their distance is that of the underside. Read
// against that value, the fast front's crossing is pulled back towards the
// gas and the upwind difference at the material point ahead of it is too
// small; the front lagged by about a cell along the slow layer. Where the
// material points across such a gas point's crossings are etched at
// different rates (the speed model's rate of the material at a grid point;
// models without one are left alone), the gas point keeps the largest value
// that leaves one of its crossings in place, given the new value of the
// material point across it (never less than its distance); its other
// crossings may then move into the slower material by less than a cell.
void LevelSet::KeepCrossings() {
    const long N = nodeCount();
    std::vector<double> kept(static_cast<size_t>(N), -1.0);
    for (long i = 0; i < N; ++i) {
        const double a = phi_[i];
        if (!(a > 0) || statev_[i] == 0 || !(velv_[i] < 0)) continue;
        long nb[6];
        Neighbours(i, nb);
        int axes = 0;
        double value = -1, fast = 0, slow = kInf;
        for (int ax = 0; ax < 3; ++ax) {
            bool crossed = false;
            for (int k = 2 * ax; k < 2 * ax + 2; ++k) {
                const long m = nb[k];
                if (m < 0 || statev_[m] == 0 || !(phi_[m] < 0)) continue;
                double rate = 0;
                if (!NodeRate(m, rate)) return;
                crossed = true;
                fast = std::max(fast, std::fabs(rate));
                slow = std::min(slow, std::fabs(rate));
                value = std::max(value, std::fabs(testv_[m]) * a / -phi_[m]);
            }
            if (crossed) ++axes;
        }
        if (axes >= 2 && slow < fast) kept[static_cast<size_t>(i)] = value;
    }
    for (long i = 0; i < N; ++i) testv_[i] = std::max(testv_[i], kept[static_cast<size_t>(i)]);
}

void LevelSet::PlotZero(int color) const {
    if (NOPLOT) return;
    try {
        Contour c(*grid_, *values_, 0.0);
        int m = c.count() / 2 - 1;
        LocationSeq pts;
        if (c.count() < 2 || m < 1) {
            for (int i = 0; i < c.count(); ++i) pts.append(c.points()[i]);
        } else {
            pts.append(c.points()[0]);
            for (int i = 1; i < m; ++i) pts.append(c.Interpolate(static_cast<double>(i) / m));
            pts.append(c.points()[c.count() - 1]);
        }
        PlotContour(pts, color);
    } catch (const LevelSetError&) {
        // A front that does not form one contour on the bottom plane is not
        // drawn; the advance itself reports a surface that left the grid.
    }
}

void LevelSet::AdvanceTo(double end, int) {
    ClearRates();
    time = 0;
    out::Write("\nTime: " + Str(time) + "\n");
    PlotZero(2);
    double h = 0.5 * grid_->MinGridSpace();
    // A model that knows its largest speed takes steps of one length, so
    // that it is told each step's length before its speeds are asked for.
    const double bound = speed != nullptr ? speed->SpeedBound() : 0.0;
    const double fixedStep = bound > 0 ? h / (speedFactor * bound) : 0.0;
    auto plan = [&] {
        if (fixedStep > 0) speed->SetHorizon(std::min(fixedStep, end - time));
    };
    plan();
    // Where one speed moves the whole surface, the measured signed
    // distance lowered by the distance covered is the exact front at the
    // end: a conformal deposit keeps its arcs of the layer's radius round
    // a convex corner. Stepped, the differences took the arc's start a
    // fraction of a cell late and every step's re-distancing rounded it
    // further: the arc of a layer five cells thick lay a fifth of a cell
    // inside its radius.
    double one = 0;
    if (measured_ && fixedStep == 0 && speed != nullptr && speed->OneSpeed(one) && one > 0 && std::isfinite(end) &&
        end > 0) {
        for (long i = 0; i < nodeCount(); ++i) phi_[i] -= end * one;
        measured_ = false;
        time = end;
        ExtVelocity(kInf);
        ClearRates();
        out::Write("\nExact front at time " + Str(time) + "\n");
        return;
    }
    double v = ExtVelocity(band);
    // A front that starts from a corner of the surface spreads from a
    // point; the differences of the step see the point's neighbours
    // across the corner and move them at a fraction of the speed, so the
    // arc started a good part of a cell late. The measured signed
    // distance moved by the rate is the exact front as long as one rate
    // moves it: the first cell is taken so, and the steps go on from an
    // arc of a cell's radius.
    if (measured_ && v > 0 && UniformRates(band)) {
        const double first = std::min(end, 2 * h / (speedFactor * v));
        for (long i = 0; i < nodeCount(); ++i)
            if (std::fabs(phi_[i]) <= band) phi_[i] -= first * velv_[i];
        time = first;
        plan();
        v = ExtVelocity(band);
    }
    measured_ = false;
    timeStep = fixedStep > 0 ? fixedStep : h / (speedFactor * v);
    int steps = 0;
    while (end > time + timeStep) {
        DoStep(timeStep);
        time += timeStep;
        out::Write("Time: " + Str(time) + "\n");
        if (steps % 4 == 0) PlotZero(2);
        ++steps;
        plan();
        v = ExtVelocity(band);
        timeStep = fixedStep > 0 ? fixedStep : h / (speedFactor * v);
    }
    out::Write("\nRemaining time: " + Str(end - time) + "\n");
    DoStep(end - time);
    if (fixedStep > 0) speed->SetHorizon(0);
    ExtVelocity(kInf);
    ClearRates();
    out::Write("\n*******************************************\n"
               "        Levelset operation complete!       \n"
               "*******************************************\n");
}

double LevelSet::GetHam(const Node& n) const { return hamv_[Index(n)]; }

void LevelSet::SetCurvature(const Node& n, double c) { (*curv_)[n] = c; }

void LevelSet::ClearCurvatureData() { *curv_ = 0.0; }

void LevelSet::ReportTime() {
    out::Write("Velocity Preparation " + Str(prepTime_) + "\n");
    out::Write("Extension Velocity " + Str(extTime_) + "\n");
    out::Write("Level Set Updates " + Str(updTime_) + "\n");
    prepTime_ = extTime_ = updTime_ = 0;
}

void LevelSet::ExportData(int k) {
    out::Write("Exporting lvlset points\n");
    const char* name = k == 0 ? "Surf0.txt" : k == 100 ? "Surf100.txt" : k == 200 ? "Surf200.txt" : nullptr;
    if (name == nullptr) return;
    std::ofstream f(name);
    for (int j = 0; j < ny_; ++j)
        for (int i = 0; i + 1 < nx_; ++i) {
            Location p;
            if (Crossing(*values_, nodes_[static_cast<size_t>(i + nx_ * j)],
                         nodes_[static_cast<size_t>(i + 1 + nx_ * j)], p))
                f << j << " " << p.x << " " << p.y << "\n";
        }
}

void LevelSet::CheckNormal(AniMesh&) {
    long N = nodeCount();
    for (long i = 0; i < N; ++i) {
        if (std::fabs(phi_[i]) > band) continue;
        Location m, p;
        Differences(i, phi_, m, p);
        volatile double len = ((m + p) * 0.5).Length();
        (void)len;
    }
}

// ---------------------------------------------------------------- curvature

double LevelSet::CurvatureAt(long i, const RealView& phi) const {
    long ix = i % nx_, iy = (i / nx_) % ny_;
    auto xslope = [&](long k, double& hm, double& dm, double& hp, double& dp) {
        long kx = k % nx_;
        bool hasP = kx > 0, hasN = kx + 1 < nx_;
        hm = dm = hp = dp = 0;
        if (hasP) {
            hm = std::fabs(xs_[static_cast<size_t>(kx)] - xs_[static_cast<size_t>(kx - 1)]);
            dm = (phi[k] - phi[k - 1]) / hm;
        }
        if (hasN) {
            hp = std::fabs(xs_[static_cast<size_t>(kx + 1)] - xs_[static_cast<size_t>(kx)]);
            dp = (phi[k + 1] - phi[k]) / hp;
        }
        if (!hasP) {
            hm = hp;
            dm = dp;
        }
        if (!hasN) {
            hp = hm;
            dp = dm;
        }
    };
    double hxm, Dxm, hxp, Dxp;
    xslope(i, hxm, Dxm, hxp, Dxp);
    bool hasYP = iy > 0, hasYN = iy + 1 < ny_;
    double hym = 0, Dym = 0, hyp = 0, Dyp = 0;
    if (hasYP) {
        hym = std::fabs(ys_[static_cast<size_t>(iy)] - ys_[static_cast<size_t>(iy - 1)]);
        Dym = (phi[i] - phi[i - nx_]) / hym;
    }
    if (hasYN) {
        hyp = std::fabs(ys_[static_cast<size_t>(iy + 1)] - ys_[static_cast<size_t>(iy)]);
        Dyp = (phi[i + nx_] - phi[i]) / hyp;
    }
    if (!hasYP) {
        hym = hyp;
        Dym = Dyp;
    }
    if (!hasYN) {
        hyp = hym;
        Dyp = Dym;
    }
    double px = (Dxm + Dxp) / 2, py = (Dym + Dyp) / 2;
    double pxx = (Dxp - Dxm) / ((hxm + hxp) / 2);
    double pyy = (Dyp - Dym) / ((hym + hyp) / 2);
    auto rowSlope = [&](long k) {
        double a, b, c, d;
        xslope(k, a, b, c, d);
        return (b + d) / 2;
    };
    double pxy = 0;
    if (hasYP && hasYN)
        pxy = (rowSlope(i + nx_) - rowSlope(i - nx_)) / (hym + hyp);
    else if (hasYP)
        pxy = (px - rowSlope(i - nx_)) / hym;
    else if (hasYN)
        pxy = (rowSlope(i + nx_) - px) / hyp;
    (void)ix;
    return (pxx * py * py - 2 * px * py * pxy + pyy * px * px) / std::pow(px * px + py * py, 1.5);
}

double LevelSet::GetCurvature(const Node& n) const { return CurvatureAt(Index(n), phi_); }

RealData* LevelSet::GetCurvature() const {
    // The field of this level set's own structure (the current structure
    // may have changed since the level set was made).
    RealData* c = lvl_->RealFindMatch("Curvature");
    if (c == nullptr) c = new RealData(*lvl_, Element::kNode, "Curvature");
    RealView cv(*c, *grid_, slots_);
    long ix = nx_ / 2;
    for (long iy = 0; iy < ny_; ++iy) {
        long i = ix + nx_ * iy;
        cv[i] = CurvatureAt(i, phi_);
    }
    return c;
}

// ---------------------------------------------------------------- initialisation

std::pair<double, double> Edge2Pt_optimized(const Edge& edge, const Location& n, const Location& g) {
    double eps = Location::epsilon;
    Location A = edge.head()->position(), B = edge.tail()->position();
    Location e = B - A, r = g - A, c = r.Cross(e);
    double cl = c.Length();
    if (cl < eps * eps) {
        double t = r.Dot(e) / e.Dot(e);
        return {0.0, (t >= 0 && t <= 1) ? 0.0 : kInf};
    }
    Location w = c / cl;
    double el = e.Length();
    Location eh = e / el;
    Location p = eh.Cross(w);
    p = p / p.Length();
    // w is normal to r by construction; far from it only when the
    // coordinates are too large or too close for the arithmetic.
    if (std::fabs(w.Dot(r)) > eps)
        throw LevelSetError("the distance from the level-set grid point " + At(g) + " to the surface edge " + At(A) +
                            " - " + At(B) + " cannot be measured at this scale");
    double t = eh.Dot(r) / el;
    if (std::fabs(t - 0.5) > eps + 0.5) return {0.0, kInf};
    double pr = p.Dot(r), wr = w.Dot(r);
    double H = std::sqrt(pr * pr + wr * wr);
    double nr = n.Dot(r);
    return {0.0, -H * nr / std::fabs(nr)};
}

std::pair<double, double> Edge2Pt(const Edge& edge, const Location& n, const Location& g) {
    Location A = edge.head()->position(), B = edge.tail()->position();
    Location e = B - A, r = g - A;
    double ee = e.Dot(e);
    double t = ee > 0 ? r.Dot(e) / ee : 0;
    Location c = r.Cross(e);
    if (c.Length() < Location::epsilon * Location::epsilon) return {0.0, (t >= 0 && t <= 1) ? 0.0 : kInf};
    if (std::fabs(t - 0.5) > Location::epsilon + 0.5) return {0.0, kInf};
    double H = (r - e * t).Length();
    double nr = n.Dot(r);
    return {0.0, -H * nr / std::fabs(nr)};
}

void LevelSet::InitializeLevel(FieldServer& s, ElementSeq& surface) {
    using Clock = std::chrono::steady_clock;
    out::Write("Start LevelSet Initialization\n");
    auto t0 = Clock::now();
    auto secs = [&]() {
        auto now = Clock::now();
        long v = static_cast<long>(std::chrono::duration_cast<std::chrono::seconds>(now - t0).count());
        t0 = now;
        return std::to_string(v);
    };
    double eps = Location::epsilon;
    long N = nodeCount();
    std::vector<Location> pos(static_cast<size_t>(N));
    for (long i = 0; i < N; ++i) pos[static_cast<size_t>(i)] = nodes_[static_cast<size_t>(i)]->position();
    // Refuse non-triangular faces before anything changes.
    if (s.dimension() == 3) {
        for (Element* el : surface) {
            FaceSeq faces(4);
            el->faces(faces);
            for (Face* f : faces) {
                OEdgeSeq oe(4);
                f->edges(oe);
                if (oe.count() != 3)
                    throw LevelSetError(
                        "the level-set initialisation reads triangular surface faces only; "
                        "this structure's surface has faces of " +
                        std::to_string(oe.count()) + " sides");
            }
        }
    }
    std::vector<double> D(static_cast<size_t>(N), kInf);
    std::unordered_set<const Element*> marked;
    // Each vertex and edge is measured once (marked), in surface order;
    // the nodes are then swept in cache-sized blocks, every entity over one
    // block before the next: per node the entities come in the same order
    // as a sweep per entity would give them.
    struct Vertex {
        Location p, n;
    };
    std::vector<Vertex> vertices;
    for (Element* el : surface) {
        NodeSeq ns(4);
        el->nodes(ns);
        for (Node* v : ns)
            if (marked.insert(v).second) vertices.push_back({v->position(), -v->InteriorNormal(1)});
    }
    const long block = 2048;
    for (long b0 = 0; b0 < N; b0 += block) {
        long b1 = std::min(N, b0 + block);
        for (const Vertex& vx : vertices)
            for (long i = b0; i < b1; ++i) {
                double& Di = D[static_cast<size_t>(i)];
                Location r = pos[static_cast<size_t>(i)] - vx.p;
                double d2 = r.Dot(r);
                if (!(Di * Di > d2)) continue;
                double V = vx.n.Dot(r);
                if (std::fabs(V) > eps) Di = -std::sqrt(d2) * V / std::fabs(V);
            }
    }
    out::Write("Step 1 done in " + secs() + "s\n");
    // Edge2Pt_optimized with each edge's constants taken out of the node
    // loop; a node whose foot falls beyond the ends is rejected by one dot
    // product.
    struct Segment {
        Location A, ev, n;
        double ee, el, inv;
    };
    std::vector<Segment> segments;
    for (Element* el : surface) {
        OEdgeSeq oe(4);
        el->edges(oe);
        for (const OEdge& o : oe) {
            Edge* e = o.edge;
            if (!marked.insert(e).second) continue;
            Location A = e->head()->position();
            Location ev = e->tail()->position() - A;
            double ee = ev.Dot(ev);
            segments.push_back({A, ev, -e->InteriorNormal(1), ee, std::sqrt(ee), 1 / ee});
        }
    }
    for (long b0 = 0; b0 < N; b0 += block) {
        long b1 = std::min(N, b0 + block);
        for (const Segment& sg : segments)
            for (long i = b0; i < b1; ++i) {
                Location r = pos[static_cast<size_t>(i)] - sg.A;
                double t = r.Dot(sg.ev) * sg.inv;
                if (std::fabs(t - 0.5) > eps + 0.5) continue;
                double cl = r.Cross(sg.ev).Length();
                double sd;
                if (cl < eps * eps) {
                    sd = (t >= 0 && t <= 1) ? 0.0 : kInf;
                } else {
                    double nr = sg.n.Dot(r);
                    sd = -(cl / sg.el) * nr / std::fabs(nr);
                }
                double& Di = D[static_cast<size_t>(i)];
                if (std::fabs(sd) < std::fabs(Di)) Di = sd;
            }
    }
    for (long i = 0; i < N; ++i) phi_[i] = D[static_cast<size_t>(i)];
    out::Write("Step 2 done in " + secs() + "s\n");
    if (s.dimension() == 3) {
        for (Element* el : surface) {
            FaceSeq faces(4);
            el->faces(faces);
            for (Face* f : faces) {
                if (!marked.insert(f).second) continue;
                OEdgeSeq oe(4);
                f->edges(oe);
                Location n = -f->InteriorNormal(1);
                Location p0 = oe[0].Start()->position(), p1 = oe[1].Start()->position(),
                         p2 = oe[2].Start()->position();
                Location k = (p2 - p0).Cross(p1 - p0);
                double A = k.Length() / 2;
                k = k / k.Length();
                auto area = [](const Location& a, const Location& b, const Location& c) {
                    return (b - a).Cross(c - a).Length() / 2;
                };
                // A node whose foot falls inside the triangle is as far
                // from the surface as from the plane, when nothing nearer
                // was found: on either side, with the side's sign.
                for (long i = 0; i < N; ++i) {
                    const Location& g = pos[static_cast<size_t>(i)];
                    double h = std::fabs((g - p0).Dot(k));
                    if (!(std::fabs(phi_[i]) > h)) continue;
                    Location q = g - k * ((g - p0).Dot(k));
                    double A1 = area(q, p0, p1), A2 = area(q, p1, p2), A3 = area(q, p2, p0);
                    if (std::fabs(A1 + A2 + A3 - A) / A >= eps) continue;
                    double sg = (g - p0).Dot(n);
                    phi_[i] = sg > 0 ? -h : h;
                }
            }
        }
    }
    out::Write("Step 3 done in " + secs() + "s\n");
    measured_ = true;
}
