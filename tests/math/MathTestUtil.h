// Helpers shared by the linear-algebra tests: loading matrices from entry
// lists, model problems, Matrix Market files and the external check
// program.
#ifndef TERVAN_TESTS_MATH_MATHTESTUTIL_H
#define TERVAN_TESTS_MATH_MATHTESTUTIL_H

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iomanip>
#include <string>
#include <vector>

#include "math/IntBlock.h"
#include "math/Matrix.h"
#include "math/Vector.h"

struct Entry {
    int r, c;
    double v;
};

// Hands the entries to AddElement in blocks of at most 256.
inline void AddEntries(Matrix& A, const std::vector<Entry>& entries) {
    for (size_t start = 0; start < entries.size(); start += 256) {
        int m = static_cast<int>(std::min<size_t>(256, entries.size() - start));
        IntBlock rows(m), cols(m);
        VectorStatic vals(m);
        for (int k = 0; k < m; ++k) {
            rows[k + 1] = entries[start + k].r;
            cols[k + 1] = entries[start + k].c;
            vals[k] = entries[start + k].v;
        }
        A.AddElement(rows, cols, vals);
    }
}

// One complete load: InitializeLoad, the entries, FinishLoad.
inline int Load(Matrix& A, long n, const std::vector<Entry>& entries, long hint = 0) {
    A.InitializeLoad(n, hint);
    AddEntries(A, entries);
    return A.FinishLoad();
}

extern char** environ;

// The 5-point Laplacian of an m by m grid, row by row, with convection
// strength c (0: symmetric): the west and east neighbours get -1 -/+ c.
inline std::vector<Entry> GridOperator(int m, double c = 0.0) {
    std::vector<Entry> e;
    auto id = [m](int i, int j) { return i * m + j + 1; };
    for (int i = 0; i < m; ++i) {
        for (int j = 0; j < m; ++j) {
            int k = id(i, j);
            e.push_back({k, k, 4.0});
            if (i > 0) e.push_back({k, id(i - 1, j), -1.0});
            if (i < m - 1) e.push_back({k, id(i + 1, j), -1.0});
            if (j > 0) e.push_back({k, id(i, j - 1), -1.0 - c});
            if (j < m - 1) e.push_back({k, id(i, j + 1), -1.0 + c});
        }
    }
    return e;
}

// The Jacobian shape of a 1D drift-diffusion device: three unknowns per
// node (potential, electrons, holes) coupled to each other and to both
// neighbours, rows scaled over many decades and unsymmetric. s varies the
// values without changing the pattern.
inline std::vector<Entry> DeviceOperator(int nodes, double s) {
    std::vector<Entry> e;
    for (int i = 0; i < nodes; ++i) {
        double carrier = std::exp(20.0 * std::sin(0.37 * i + s));
        for (int a = 0; a < 3; ++a) {
            int r = 3 * i + a + 1;
            double scale = a == 0 ? 1.0 : carrier;
            for (int b = 0; b < 3; ++b) {
                double v = a == b ? 4.0 + s : 0.3 * (a - b) + 0.1 * s;
                e.push_back({r, 3 * i + b + 1, scale * v});
            }
            if (i > 0) e.push_back({r, 3 * (i - 1) + a + 1, -scale * (1.0 + 0.2 * a)});
            if (i < nodes - 1) e.push_back({r, 3 * (i + 1) + a + 1, -scale * (1.0 - 0.2 * a)});
        }
    }
    return e;
}

// The 7-point Laplacian of an m by m by m grid, with convection strength c
// along the last axis as in GridOperator.
inline std::vector<Entry> GridOperator3(int m, double c = 0.0) {
    std::vector<Entry> e;
    auto id = [m](int i, int j, int l) { return (i * m + j) * m + l + 1; };
    for (int i = 0; i < m; ++i)
        for (int j = 0; j < m; ++j)
            for (int l = 0; l < m; ++l) {
                int k = id(i, j, l);
                e.push_back({k, k, 6.0});
                if (i > 0) e.push_back({k, id(i - 1, j, l), -1.0});
                if (i < m - 1) e.push_back({k, id(i + 1, j, l), -1.0});
                if (j > 0) e.push_back({k, id(i, j - 1, l), -1.0});
                if (j < m - 1) e.push_back({k, id(i, j + 1, l), -1.0});
                if (l > 0) e.push_back({k, id(i, j, l - 1), -1.0 - c});
                if (l < m - 1) e.push_back({k, id(i, j, l + 1), -1.0 + c});
            }
    return e;
}

inline std::vector<double> DenseMultiply(const std::vector<Entry>& entries, const std::vector<double>& x, bool transpose) {
    std::vector<double> y(x.size(), 0.0);
    for (const Entry& e : entries) {
        if (transpose) y[e.c - 1] += e.v * x[e.r - 1];
        else y[e.r - 1] += e.v * x[e.c - 1];
    }
    return y;
}

inline void WriteMatrixMarket(const std::string& path, int n, const std::vector<Entry>& entries) {
    std::ofstream f(path);
    f << "%%MatrixMarket matrix coordinate real general\n";
    f << n << " " << n << " " << entries.size() << "\n";
    f << std::setprecision(17);
    for (const Entry& e : entries) f << e.r << " " << e.c << " " << e.v << "\n";
}

inline void WriteVector(const std::string& path, const std::vector<double>& v) {
    std::ofstream f(path);
    f << std::setprecision(17);
    for (double x : v) f << x << "\n";
}

inline std::vector<double> ReadVector(const std::string& path) {
    std::ifstream f(path);
    std::vector<double> v;
    double x;
    while (f >> x) v.push_back(x);
    return v;
}

// Runs argv without a shell; returns the exit status (-1 when it could
// not start or was killed).
inline int RunProgram(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid;
    if (posix_spawn(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) < 0) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The Python interpreter that has numpy and scipy (the Debian one), or an
// empty text when none is found.
inline std::string CheckPython() {
    for (const char* p : {"/usr/bin/python3", "/usr/local/bin/python3"}) {
        if (access(p, X_OK) != 0) continue;
        if (RunProgram({p, "-c", "import numpy, scipy.sparse, scipy.stats"}) == 0) return p;
    }
    return {};
}

inline VectorDynamic ToVector(const std::vector<double>& v) {
    return VectorDynamic(v.data(), static_cast<int>(v.size()));
}

#endif
