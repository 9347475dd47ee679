// The anneal loop of DiffController run from C++ with hooks of its own, no
// command in between: a diffusion against its closed form and its dose,
// the end time and step limit, and the cut-back of a failing step.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <new>
#include <regex>
#include <string>
#include <vector>

#include "../pde/SolverFixture.h"
#include "doping/DiffController.h"
#include "mesh/Edge.h"
#include "shell/Error.h"
#include "shell/Output.h"

// While armed, the next allocation of this binary of at least 8 kB (an
// array over a grid's nodes, not a word of text) fails as one too large for
// the heap left would (std::bad_alloc); the ones after it succeed.
namespace {
bool failAllocation = false;
}  // namespace

void* operator new(std::size_t size) {
    if (failAllocation && size >= 8192) {
        failAllocation = false;
        throw std::bad_alloc();
    }
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
// The form that returns null instead of throwing (the standard library's
// temporary buffers) takes the same heap, so that every delete above frees
// what it allocated.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return std::malloc(size == 0 ? 1 : size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace {

using solvertest::SolverFixture;

class DiffControllerAnneal : public SolverFixture {
protected:
    // A line of n cells over [0, length] cm, the solved variable C on it.
    void Line(int n, double length) {
        Build(1);
        for (int i = 0; i < n; ++i)
            new Edge(*mesh_, evaltest::NodeAt(*mesh_, length * i / n, 0),
                     evaltest::NodeAt(*mesh_, length * (i + 1) / n, 0));
        Solve("C");
    }

    void Set(const std::function<double(double)>& c) {
        for (Node* n : mesh_->Nodes())
            if (n != nullptr) Values("C")[*n] = c(n->position().x);
    }

    // One cell with C = 1 at both nodes under a local equation.
    void Local(const std::string& equation) {
        Line(1, 1.0);
        Variable("C").SetNegative(true);
        Pdb({"Silicon", "C", "Equation"}, equation);
        Set([](double) { return 1.0; });
    }

    // Every node's C is near c.
    void ExpectC(double c, double tolerance) {
        for (Node* n : mesh_->Nodes()) {
            if (n != nullptr) {
                EXPECT_NEAR(Values("C")[*n], c, tolerance);
            }
        }
    }

    // The trapezoidal integral of C over the line (the lumped dose).
    double Dose() {
        std::vector<std::pair<double, double>> xc;
        for (Node* n : mesh_->Nodes())
            if (n != nullptr) xc.emplace_back(n->position().x, Values("C")[*n]);
        std::sort(xc.begin(), xc.end());
        double sum = 0.0;
        for (size_t i = 1; i < xc.size(); ++i) sum += 0.5 * (xc[i].first - xc[i - 1].first) * (xc[i].second + xc[i - 1].second);
        return sum;
    }

    // Runs the anneal; the accepted steps' end times and lengths in
    // `times` and `steps`, the printed text in `printed`.
    AnnealEnd Run(const AnnealSpan& span) {
        out::Capture capture;
        auto controller = std::make_unique<DiffController>(interp().interp(), *f_);
        EXPECT_EQ(controller->setupStatus(), 0) << interp().Result();
        AnnealHooks hooks;
        hooks.afterStep = [&](double time, double step) {
            times.push_back(time);
            steps.push_back(step);
            return true;
        };
        hooks.proposed = [&](double step) { proposed.push_back(step); };
        AnnealEnd end = controller->Anneal(span, hooks);
        printed = capture.out;
        return end;
    }

    std::vector<double> times, steps, proposed;
    std::string printed;
};

// Diffusion with D = 1e-12 cm2/s from a half Gaussian at a reflecting end
// stays a half Gaussian of the same dose Q: C = Q / sqrt(pi D t)
// exp(-x^2 / (4 D t)), here from t = 25 s to 100 s. The last step ends at
// 100 s exactly, and no step is longer than the limit.
TEST_F(DiffControllerAnneal, GaussianSpreadsWithItsDoseAndEndsOnTime) {
    const double D = 1e-12, Q = 1e10, t0 = 25.0, duration = 75.0;
    auto exact = [&](double x, double t) { return Q / std::sqrt(M_PI * D * t) * std::exp(-x * x / (4 * D * t)); };
    Line(100, 1e-4);
    Pdb({"Silicon", "C", "Equation"}, "ddt(C) - 1e-12*grad(C)");
    Set([&](double x) { return exact(x, t0); });
    const double dose = Dose();

    AnnealSpan span;
    span.start = t0;
    span.duration = duration;
    span.firstStep = 0.1;
    span.maxStep = 10.0;
    ASSERT_EQ(Run(span).status, 0) << printed;

    ASSERT_GT(times.size(), 8u);
    EXPECT_NEAR(times.back(), t0 + duration, 1e-10 * duration);
    for (size_t i = 0; i < steps.size(); ++i) {
        EXPECT_LE(steps[i], span.maxStep * (1 + 1e-12)) << i;
        EXPECT_NEAR(times[i], (i == 0 ? t0 : times[i - 1]) + steps[i], 1e-12 * times[i]) << i;
    }
    EXPECT_FALSE(proposed.empty());
    EXPECT_EQ(printed.find("Cutting back time step"), std::string::npos);
    EXPECT_NE(printed.find("Total Time Steps " + std::to_string(times.size()) + "\n"), std::string::npos) << printed;

    EXPECT_NEAR(Dose(), dose, 1e-9 * dose);
    const double peak = exact(0.0, t0 + duration);
    double worst = 0.0;
    for (Node* n : mesh_->Nodes()) {
        if (n != nullptr)
            worst = std::max(worst, std::fabs(Values("C")[*n] - exact(n->position().x, t0 + duration)));
    }
    EXPECT_LT(worst, 2e-3 * peak);
}

// dC/dt = -190 sqrt(C) from C = 1: the first step of 0.01 s drives C below
// 0 within its Newton iteration (a square root of a negative number), so it
// is restored and cut back to a quarter until it converges; the anneal
// still ends at 0.01 s on C = (1 - 95 t)^2 = 0.0025.
TEST_F(DiffControllerAnneal, FailingStepIsCutBackAndRetried) {
    Local("ddt(C) + 190*sqrt(C)");
    AnnealSpan span;
    span.duration = 0.01;
    span.firstStep = 0.01;
    ASSERT_EQ(Run(span).status, 0) << printed;
    ASSERT_NE(printed.find("Cutting back time step"), std::string::npos);
    ASSERT_FALSE(steps.empty());
    // The first accepted step is the refused one divided by a power of 4.
    const double k = std::log(0.01 / steps.front()) / std::log(4.0);
    EXPECT_GE(k, 1 - 1e-9);
    EXPECT_NEAR(k, std::round(k), 1e-9);
    EXPECT_NEAR(times.back(), 0.01, 1e-12);
    ExpectC(0.0025, 1e-4);
}

// A step that never converges is cut back below the floor (1e-12 of the
// duration): the anneal ends with the reason and the time, no step taken,
// and the values it started from; the message says that no step was
// accepted, for the caller to put the structure back.
TEST_F(DiffControllerAnneal, HopelessStepEndsWithTheStartValues) {
    Local("ddt(C) - log(C - 2)");
    AnnealSpan span;
    span.start = 0.5;
    span.duration = 1.0;
    span.firstStep = 0.1;
    const AnnealEnd end = Run(span);
    EXPECT_EQ(end.status, DiffController::kCutBack);
    EXPECT_TRUE(std::regex_search(end.message, std::regex("^diffstep: the time step was cut back below 1e-12 s at "
                                                          "time 0.5 s; no step was accepted; the structure is left as it was")))
        << end.message;
    EXPECT_TRUE(times.empty());
    ExpectC(1.0, 0.0);
}

// The heap runs out inside a step after the first was accepted (the
// solver's set-up or assembly, outside the factorisation): the anneal ends
// naming the want of memory and the time, the values of the accepted step
// kept, rather than an unexplained "out of memory".
TEST_F(DiffControllerAnneal, HeapExhaustedInAStepIsNamedWithTheValuesKept) {
    Line(4000, 1e-4);
    Pdb({"Silicon", "C", "Equation"}, "ddt(C) - 1e-12*grad(C)");
    Set([](double x) { return 1.0 + x * 1e4; });
    AnnealSpan span;
    span.duration = 1.0;
    span.firstStep = 0.1;
    std::vector<double> kept;
    out::Capture capture;
    auto controller = std::make_unique<DiffController>(interp().interp(), *f_);
    ASSERT_EQ(controller->setupStatus(), 0) << interp().Result();
    AnnealHooks hooks;
    hooks.afterStep = [&](double time, double) {
        times.push_back(time);
        kept.clear();
        for (Node* n : mesh_->Nodes())
            if (n != nullptr) kept.push_back(Values("C")[*n]);
        failAllocation = true;
        return true;
    };
    std::string message;
    try {
        controller->Anneal(span, hooks);
    } catch (const TervanError& e) {
        message = e.what();
    }
    failAllocation = false;
    ASSERT_EQ(times.size(), 1u);
    EXPECT_TRUE(std::regex_search(message, std::regex("^diffstep: the solver ran out of memory at time 0.1 s; the "
                                                      "values of the last accepted step are kept \\(out of memory\\)$")))
        << message;
    size_t k = 0;
    for (Node* n : mesh_->Nodes())
        if (n != nullptr) {
            EXPECT_EQ(Values("C")[*n], kept[k++]);
        }
}

}  // namespace
