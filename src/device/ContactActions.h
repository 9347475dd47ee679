// The work of the `contact` command on a structure's contacts: adding one
// over a box, the answers about one (a variable's flux through it, its size,
// the mean of an expression over its nodes, the materials it touches) and
// attaching it to the structure's circuit as a supply.
#ifndef TERVAN_DEVICE_CONTACTACTIONS_H
#define TERVAN_DEVICE_CONTACTACTIONS_H

#include <string>

class ContactBound;
class FieldServer;
class Region;
class TclInterp_cl;

// The names of f's bounds, each followed by a space.
std::string ContactNames(FieldServer& f);

// Where a new contact lies and how it is sized (lengths in cm).
struct ContactShape {
    double lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
    int sharingTest = 0;    // the interface choice was given
    int toInterface = 0;    // to an interface (else a reflecting boundary)
    double width = 1.0;     // effective width of a 1D device
    double depth = 1.0;     // effective depth of a 1D or 2D device
};

// Adds contact `name` on material `first`, its nodes on `inter` (or
// `second`) when `second` is given, and prints the two materials then.
// Refused with TervanError as BuildContactBound refuses, f unchanged.
void AddContact(FieldServer& f, const std::string& name, Region* first, Region* second, Region* inter,
                const ContactShape& shape);

// The flux of solution `solution` through c at `kind` (Solution::kValue,
// kReal or kImag). Refused with TervanError: no storage of that solution.
double ContactFlux(FieldServer& f, const ContactBound& c, const char* solution, int kind);

// The contact's length (3D: area) in cm, times width and depth below 3D.
double ContactSize(FieldServer& f, ContactBound& c);

// The mean of the expression `text` over c's nodes. Refused with
// TervanError: c has no nodes, the text does not compile or is not scalar.
double ContactAverage(TclInterp_cl& ti, ContactBound& c, const std::string& text);

// The names of the bulk materials c's nodes touch, sorted, each followed by
// a space.
std::string ContactMaterials(const ContactBound& c);

// A change of a contact's supply.
struct ContactSupply {
    int kind = -1;                  // 0 voltage, 1 current, 2 network; -1 the contact's own
    const char* value = nullptr;    // the supply's Tcl expression
    const char* current = nullptr;  // the current's equation
    bool acreal = false;            // the value is the small-signal real part
    bool acimag = false;            // the value is the small-signal imaginary part
};

// Attaches c to f's circuit, as its node `name` (the name the user gave,
// perhaps an alias), as the supply s asks for. Refused with TervanError and
// nothing changed: a value Tcl cannot evaluate, a current supply, a change
// of kind while a device analysis runs.
void SetContactSupply(TclInterp_cl& ti, FieldServer& f, ContactBound& c, const std::string& name,
                      const ContactSupply& s);

#endif
