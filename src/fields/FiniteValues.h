// Values that are not finite numbers (a NaN or an infinity made by an
// expression, a file or a solve) are stopped where they would enter a
// structure or leave it: passed on, they fail later far from their cause
// (an anneal that cannot step, an integral of -nan, a file of "nan").
#ifndef TERVAN_FIELDS_FINITEVALUES_H
#define TERVAN_FIELDS_FINITEVALUES_H

#include <string>

class Element;
class FieldServer;
class RealData;
class Location;

// The place of an element for messages, in the user's length unit:
// "the node at x = 0.05, y = 0.2 um in Silicon" (the edge, face or volume
// by its centre).
std::string ElementPlace(const Element& e);
// A position in the user's length unit: "x = 0.05, y = 0.2 um" (z only in
// three dimensions).
std::string PositionText(const Location& at, int dimension);

// The value as the message shows it: "nan", "inf" or "-inf".
std::string NonFiniteText(double v);

// Names the first value of f's stored real and vector fields (named,
// store flag set) that is not finite, in field, mesh and element order:
// "the field Boron is nan at the node at ...". Empty when every value is
// finite.
std::string FirstNonFinite(FieldServer& f);
// The same for one real field of f on its nodes.
std::string FirstNonFinite(FieldServer& f, const RealData& d);

#endif
