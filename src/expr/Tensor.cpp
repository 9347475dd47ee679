/*
 * Maps a pair of tensor indices to a position in a flat argument list, and otherwise behaves as a
 * thin wrapper that forwards expression queries and evaluation to that list. The map depends on
 * the mark, the symmetry, the dimension and sometimes the argument count. Since marks are set
 * after construction, the map is built at the first Index call and then kept until clear.
 */
#include "expr/Tensor.h"

#include <ostream>

#include "expr/EvalSupport.h"
#include "expr/ListExpr.h"
#include "shell/Error.h"

Tensor::Tensor(Expr& args, int dim, int symmetric)
    : args_(nullptr), dim_(dim), symmetric_(symmetric) {
    if (args.type() != kComExpr) throw TervanError("tensor being created with a single argument?");
    args_ = args.Duplicate();
    Over(args_);
    for (auto& row : indexMap_)
        for (int& v : row) v = -1;
    // The spatial mark is compared by operator== but left out of the hash, since it can change
    // after registration; equal tensors still hash alike.
    Register(exprhash::Mix(exprhash::Mix(kTensor, static_cast<size_t>(symmetric)),
                           exprhash::OfPointer(args_)));
}

Tensor::~Tensor() { Tensor::clear(); }

// Exactly one mark must be set before this runs. Once the map is built, changing a mark no longer
// affects it.
void Tensor::computemap() {
    if (mapped_) return;
    if (spatial_ && mechanics_) throw TervanError("can't be both a spatial and mechanics tensor");
    if (!spatial_ && !mechanics_) throw TervanError("has to be either a spatial and mechanics tensor");
    int n = static_cast<const ComExpr*>(args_)->list().count();
    // Built in a local array so that a refusal part way leaves indexMap_ untouched and mapped_ at
    // 0.
    int map[6][6];
    for (auto& row : map)
        for (int& v : row) v = -1;
    auto full3 = [&map] {
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) map[i][j] = 3 * i + j;
    };
    if (mechanics_) {
        if (!symmetric_) throw TervanError("haven't implemented asymmetric mechanics tensor");
        if (dim_ == 1) {
            map[0][0] = 0;
        } else if (dim_ == 2) {
            // With arguments (a, b, c) the rows read a b 0, b a 0, 0 0 c.
            map[0][0] = map[1][1] = 0;
            map[0][1] = map[1][0] = 1;
            map[2][2] = 2;
        } else {
            // The same three arguments fill a 6 by 6 matrix: a on the first three diagonal
            // entries, b elsewhere in that 3 by 3 corner, c on the last three diagonal entries.
            // The rest stays -1.
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 3; ++j) map[i][j] = i == j ? 0 : 1;
            for (int i = 3; i < 6; ++i) map[i][i] = 2;
        }
    } else if (symmetric_) {
        if (dim_ == 1) {
            map[0][0] = 0;
        } else if (dim_ == 2) {
            if (n != 3 && n != 6) throw TervanError("illegal dimension of a Tensor");
            map[0][0] = 0;
            map[1][1] = 1;
            // Six arguments follow the three-dimensional order below, where (0, 1) is at 5; a list
            // of three keeps it last, at 2.
            map[0][1] = map[1][0] = n == 3 ? 2 : 5;
        } else {
            map[0][0] = 0;
            map[1][1] = 1;
            map[2][2] = 2;
            map[1][2] = map[2][1] = 3;
            map[0][2] = map[2][0] = 4;
            map[0][1] = map[1][0] = 5;
        }
    } else {
        if (dim_ == 1) {
            map[0][0] = 0;
        } else if (dim_ == 2 && n == 4) {
            // Four arguments are packed by rows of two, so (1, 0) is at 2; in the full 3 by 3
            // layout it is at 3.
            for (int i = 0; i < 2; ++i)
                for (int j = 0; j < 2; ++j) map[i][j] = 2 * i + j;
        } else if (dim_ == 2 || dim_ == 3) {
            full3();
        } else {
            throw TervanError("illegal dimension of a spatial Tensor");
        }
    }
    for (int i = 0; i < 6; ++i)
        for (int j = 0; j < 6; ++j) indexMap_[i][j] = map[i][j];
    mapped_ = 1;
}

int Tensor::Index(int i, int j) {
    computemap();
    return indexMap_[i][j];
}

bool Tensor::operator==(const Expr& o) const {
    if (o.type() != kTensor) return false;
    const auto& t = static_cast<const Tensor&>(o);
    // Lists are compared by address, so equal components held in two separate lists make unequal
    // tensors.
    return t.symmetric_ == symmetric_ && t.spatial_ == spatial_ && t.args_ == args_;
}

int Tensor::HasFunc(FnType f) const { return args_ != nullptr && args_->HasFunc(f); }

int Tensor::HasPlace() const { return args_ != nullptr && args_->HasPlace(); }

int Tensor::isQuadPoint() const { return args_ != nullptr && args_->isQuadPoint(); }

int Tensor::NeedDeriv(const SolutionID& s) const {
    if (SkipsDeriv()) return 0;
    return args_ != nullptr && args_->NeedDeriv(s);
}

void Tensor::SetDC() { args_->SetDC(); }
void Tensor::SetTran() { args_->SetTran(); }
void Tensor::SetReal() { args_->SetReal(); }
void Tensor::SetImag() { args_->SetImag(); }

std::ostream& Tensor::write(std::ostream& os) const {
    os << "[ ";
    args_->write(os);
    return os << " ]";
}

void Tensor::BuildText(std::string& out, int flag) const {
    out += "[ ";
    args_->AppendText(out, flag);
    out += " ]";
}

// The pointer is dropped before the hold is released, so a repeated call, such as the destructor's
// after an explicit clear, releases nothing twice.
void Tensor::clear() {
    Expr* a = args_;
    args_ = nullptr;
    mapped_ = 0;
    if (a != nullptr) a->Deref();
}

void Tensor::NodalStore(ElementInfo& info) {
    if (args_ != nullptr) args_->NodalStore(info);
}

NodeValues& Tensor::ForceNodeEval(ElementInfo& info) { return args_->ForceNodeEval(info); }

NodeValues& Tensor::NodeEvaluate(ElementInfo& info) { return args_->NodeEvaluate(info); }

Values& Tensor::QuadEvaluate(int point, ElementInfo& info) { return args_->QuadEvaluate(point, info); }

NodeValues& Tensor::QuadDerivative(int point, ElementInfo& info) { return args_->QuadDerivative(point, info); }

SelRet Tensor::Compute(Node&) { throw TervanError("Tensor::Compute not implemented"); }

SelRet Tensor::Compute(Location&, Element&) { throw TervanError("Tensor::Compute not implemented"); }

// The constructor accepts only an argument list, so the derivative of the list must itself be one.
// The result needs its own mark before Index can be used on it.
Expr* Tensor::Derivative(const SolutionID& s) {
    evalsupport::Held d(evalsupport::DerivativeOf(*args_, s));
    return new Tensor(*d, dim_, symmetric_);
}
