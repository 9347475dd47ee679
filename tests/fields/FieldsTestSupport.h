// Shared pieces of the field-library tests: structures built by hand on
// the registry's materials, and the slot invariant checked after each test.
#ifndef TERVAN_TESTS_FIELDS_FIELDSTESTSUPPORT_H
#define TERVAN_TESTS_FIELDS_FIELDSTESTSUPPORT_H

#include <gtest/gtest.h>

#include <vector>

#include "../mesh/MeshTestSupport.h"
#include "fields/DataFields.h"
#include "fields/DataManager.h"
#include "fields/FieldServer.h"
#include "fields/Region.h"
#include "shell/Options.h"

namespace fieldstest {

using meshtest::Cube;
using meshtest::EpsilonScope;
using meshtest::NodeAt;
using meshtest::PointOf;
using meshtest::Rect;

// The slot invariant: every live element (shell elements too) holds a slot
// that the slot manager records as its own. SlotCheck checks it when it goes
// out of scope (declare it after its structure); a SlotChecked fixture checks
// the structures it holds after each test.
class SlotCheck {
public:
    explicit SlotCheck(FieldServer& f) : f_(f) {}
    ~SlotCheck() { EXPECT_EQ(f_.SlotFault(), "") << "structure " << f_.name(); }
    SlotCheck(const SlotCheck&) = delete;
    SlotCheck& operator=(const SlotCheck&) = delete;

private:
    FieldServer& f_;
};

class SlotChecked : public ::testing::Test {
protected:
    void Check(FieldServer& f) { checked_.push_back(&f); }
    void TearDown() override {
        for (FieldServer* f : checked_) EXPECT_EQ(f->SlotFault(), "") << "structure " << f->name();
    }

private:
    std::vector<FieldServer*> checked_;
};

// Gas over x in [-1, 0], oxide over [0, 1], silicon over [1, 3], y in
// [0, 2], as triangles on shared points.
struct Layers {
    explicit Layers(FieldServer& f) {
        f.SetDimension(2);
        gas = &f.MakeGas(*MakeMaterial("Gas"));
        oxide = &f.MakeBulk(*MakeMaterial("Oxide"));
        silicon = &f.MakeBulk(*MakeMaterial("Silicon"));
        Rect(*gas, -1, 0, 1, 0, 2, 2);
        Rect(*oxide, 0, 1, 1, 0, 2, 2);
        Rect(*silicon, 1, 3, 2, 0, 2, 2);
    }
    Mesh* gas;
    Mesh* oxide;
    Mesh* silicon;
};

// Sets the length unit for one test and puts the old one back.
class ScaleScope {
public:
    explicit ScaleScope(double scale) : old_(simopts.lengthScale) { simopts.lengthScale = scale; }
    ~ScaleScope() { simopts.lengthScale = old_; }

private:
    double old_;
};

}  // namespace fieldstest

#endif
