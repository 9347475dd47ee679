/*
 * Computes modes from a set of training texts and fits how strongly each mode appears in solutions
 * taken at different biases. PodModes works on expression text: it integrates pairs of texts into
 * a matrix, takes the eigenpairs and writes each kept mode as a weighted sum that is evaluated
 * into a field. PodFit works on stored node values and solves two rounds of least squares. The two
 * share no state; modes pass from one to the other as field names.
 */
#include "device/Pod.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numeric>

#include "device/FieldExpression.h"
#include "device/Lapack.h"
#include "fields/DataFields.h"
#include "fields/FieldServer.h"
#include "mesh/Mesh.h"
#include "mesh/Node.h"
#include "pde/Integration.h"
#include "shell/Error.h"

namespace {

[[noreturn]] void Refuse(const std::string& why) { throw TervanError("pod: " + why, {"TERVAN", "POD"}); }

// Full precision, so that the modes stay orthogonal to rounding.
std::string Number(double v) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.17g", v);
    return buf;
}

RealData& NodeField(FieldServer& f, const std::string& name) {
    RealData* r = f.RealFindMatch(name);
    if (r == nullptr || !r->DefinedOn(Element::kNode)) Refuse("no real node field " + name);
    return *r;
}

// The field's values at the nodes of the bulk meshes, meshes in order.
std::vector<double> BulkValues(FieldServer& f, const RealData& field) {
    // Every field is read in the same mesh and node order, so entry i of any two results belongs
    // to the same node. The least-squares rows in PodFit rely on this.
    std::vector<double> v;
    for (Mesh* m : f.bulkMeshes()) {
        if (m == nullptr || m->kind() != Mesh::kBulk) continue;
        for (Node* n : m->Nodes())
            if (n != nullptr) v.push_back(field[*n]);
    }
    return v;
}

}  // namespace

// The matrix is stored by columns and replaced by its eigenvectors, column k belonging to
// lambda[k].
std::vector<std::string> PodModes(TclInterp_cl& interp, FieldServer& f, const std::vector<std::string>& data,
                                  const std::string& baseName, double cutoff) {
    const int n = static_cast<int>(data.size());
    if (n == 0) Refuse("the data list is empty");
    if (n > lapack::kMaxDenseOrder) Refuse("too many training solutions");
    std::vector<double> C(static_cast<size_t>(n) * n, 0.0);
    // Filling i <= j alone saves integrations: three training texts need six instead of nine.
    for (int j = 0; j < n; ++j)
        for (int i = 0; i <= j; ++i)
            C[static_cast<size_t>(j) * n + i] =
                DomainIntegration(interp, f, "(" + data[i] + "*" + data[j] + ")") / n;
    std::vector<double> lambda = lapack::SymmetricEigen(C, n);
    // Sorting indices instead of the eigenvalues keeps each value paired with its column of C.
    // Equal eigenvalues keep the order the solver gave them.
    std::vector<int> order(n);
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&lambda](int a, int b) { return lambda[a] > lambda[b]; });
    const double largest = lambda[order[0]];
    // Written as a negated comparison so that NaN is refused too. The ratios below divide by this
    // value.
    if (!(largest > 0.0) || !std::isfinite(largest))
        Refuse("the training solutions have no positive correlation (largest eigenvalue " + Number(largest) + ")");

    std::vector<std::string> made;
    int counter = 1;
    for (int k : order) {
        const double ratio = lambda[k] / largest;
        // The counter advances for kept modes only, so the names have no gaps. Eigenvalues 4, 1
        // and 1e-9 with a cutoff of 1e-8 give ratios 1, 0.25 and 2.5e-10, hence two modes numbered
        // 1 and 2.
        if (ratio < cutoff) continue;
        std::string e = "(";
        for (int i = 0; i < n; ++i) {
            if (i > 0) e += "+";
            e += "(" + data[i] + ")*" + Number(C[static_cast<size_t>(k) * n + i]);
        }
        // The scale is 1 / (ratio n): with two training texts and a ratio of 0.25 the sum is
        // multiplied by 2.
        e += ")*" + Number(1.0 / ratio / n);
        const std::string name = baseName + std::to_string(counter);
        makeFieldFromExpression(interp, f, name, e);
        made.push_back(name);
        ++counter;
    }
    return made;
}

// The first round projects each training field on all modes together; the second puts a line
// through each mode's coefficients over the bias. Mode k's intercept is at 2k in the result and
// its slope at 2k + 1.
std::vector<double> PodFit(FieldServer& f, const std::vector<std::string>& modes,
                           const std::vector<std::string>& data, const std::vector<std::string>& bias) {
    if (bias.size() != data.size()) Refuse("Bias and solution length mismatch");
    if (data.size() < 2) Refuse("a straight-line fit needs at least two solutions");
    if (modes.empty()) Refuse("the modes list is empty");
    const int s = static_cast<int>(data.size()), m = static_cast<int>(modes.size());
    std::vector<double> x(s);
    for (int j = 0; j < s; ++j) {
        const char* t = bias[j].c_str();
        char* end = nullptr;
        errno = 0;
        x[j] = std::strtod(t, &end);
        // The whole text has to be one finite number: "0.5V" stops at the V, "1e999" sets errno,
        // and "inf" parses but is not finite.
        if (end == t || *end != '\0' || errno != 0 || !std::isfinite(x[j])) Refuse("bias \"" + bias[j] + "\" is not a number");
    }
    std::vector<std::vector<double>> modeValues;
    for (const std::string& name : modes) modeValues.push_back(BulkValues(f, NodeField(f, name)));
    std::vector<std::vector<double>> dataValues;
    for (const std::string& name : data) dataValues.push_back(BulkValues(f, NodeField(f, name)));
    const int N = static_cast<int>(modeValues[0].size());
    if (N < m) Refuse("fewer nodes than modes");

    // coef[k][j]: mode k's coefficient of solution j.
    std::vector<std::vector<double>> coef(m, std::vector<double>(s));
    for (int j = 0; j < s; ++j) {
        // Column k of A holds mode k's node values, one row per node. The right side goes in as
        // the solution's node values, and its first m entries come back as the coefficients.
        std::vector<double> A(static_cast<size_t>(N) * m);
        for (int k = 0; k < m; ++k) std::copy(modeValues[k].begin(), modeValues[k].end(), A.begin() + static_cast<size_t>(k) * N);
        std::vector<double> b = dataValues[j];
        lapack::LeastSquares(A, N, m, b, 1, "pod: the mode fields are linearly dependent");
        for (int k = 0; k < m; ++k) coef[k][j] = b[k];
    }
    std::vector<double> lines;
    for (int k = 0; k < m; ++k) {
        // A column of ones for the intercept is followed by a column of biases for the slope.
        // Biases 0, 1, 2 with coefficients 1, 3, 5 give intercept 1 and slope 2; if all biases are
        // equal the columns are dependent and there is no line.
        std::vector<double> A(2 * static_cast<size_t>(s));
        for (int j = 0; j < s; ++j) {
            A[j] = 1.0;
            A[s + j] = x[j];
        }
        std::vector<double> b = coef[k];
        lapack::LeastSquares(A, s, 2, b, 1, "pod: the bias points do not determine a line");
        lines.push_back(b[0]);
        lines.push_back(b[1]);
    }
    return lines;
}
