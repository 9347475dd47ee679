/*
 * Turns function and modifier words into integer codes, and function codes back into printed text.
 * Reading scans a word table in which several spellings may share one code; printing indexes a
 * text table by code, so a single spelling comes out. The interpreter form overrides three texts
 * and falls back on the stream form for the rest. The tables are constant, so the calls need no
 * set-up or order.
 */
#include "expr/FnTable.h"

#include <cstring>

namespace fntable {

namespace {

struct Word {
    const char* word;
    int code;
};

// The numbers must agree with FnType, whose values also index kStream. Fermi_1/2 and F12 both give
// 20, which prints back as f12.
const Word kFunctions[] = {
    {"log", 0},        {"exp", 1},          {"sqrt", 2},        {"log10", 3},
    {"erf", 4},        {"erfc", 5},         {"abs", 6},         {"sign", 7},
    {"grad", 8},       {"ddt", 9},          {"sgrad", 10},      {"dot", 11},
    {"maggrad", 12},   {"MagGrad", 12},     {"GradX", 13},      {"gradx", 13},
    {"GradY", 14},     {"grady", 14},       {"GradZ", 15},      {"gradz", 15},
    {"Material", 16},  {"Mater", 16},       {"material", 16},   {"mater", 16},
    {"elastic", 17},   {"Elastic", 17},     {"Strain", 18},     {"strain", 18},
    {"vector", 19},    {"Vector", 19},      {"Fermi_1/2", 20},  {"fermi_1/2", 20},
    {"F12", 20},       {"f12", 20},         {"Fermi_3/2", 21},  {"fermi_3/2", 21},
    {"F32", 21},       {"f32", 21},         {"Fermi_n1/2", 22}, {"fermi_n1/2", 22},
    {"Fn12", 22},      {"fn12", 22},        {"fsc", 23},        {"d1fsc", 24},
    {"d2fsc", 25},     {"tsc", 26},         {"dtsc", 27},       {"randn", 28},
    {"sin", 29},       {"cos", 30},         {"tan", 31},        {"asin", 32},
    {"acos", 33},      {"atan", 34},        {"delta", 35},      {"tensor", 36},
    {"Tensor", 36},    {"stensor", 37},     {"sTensor", 37},    {"STensor", 37},
    {"velocity", 38},  {"Velocity", 38},    {"quad", 39},       {"Quad", 39},
};

// X, Y and Z have only the capital spelling, so x gives -1, while xx and XX both give kModXX.
const Word kModifiers[] = {
    {"X", kModX},       {"Y", kModY},       {"Z", kModZ},       {"Real", kModReal},
    {"REAL", kModReal}, {"real", kModReal}, {"Imag", kModImag}, {"IMAG", kModImag},
    {"imag", kModImag}, {"XX", kModXX},     {"xx", kModXX},     {"YY", kModYY},
    {"yy", kModYY},     {"ZZ", kModZZ},     {"zz", kModZZ},     {"XY", kModXY},
    {"xy", kModXY},     {"XZ", kModXZ},     {"xz", kModXZ},     {"YZ", kModYZ},
    {"yz", kModYZ},
};

// Indexed by FnType, so the entries must stay in enum order; one left out in the middle would
// shift the text of each later code.
const char* const kStream[kFnCount] = {
    "log(",     "exp(",     "sqrt(",    "log10(",   "erf(",     "erfc(",     "abs(",
    "sign(",    "grad( ",   "ddt( ",    "sgrad( ",  "dot( ",    "MagGrad( ", "GradX( ",
    "GradY( ",  "GradZ( ",  nullptr,    "Elastic( ", "Strain( ", "Vector( ", "f12( ",
    "f32( ",    "fn12( ",   "fsc( ",    "d1fsc( ",  "d2fsc( ",  "tsc( ",     "dtsc( ",
    "randn(",   "sin(",     "cos(",     "tan(",     "asin(",    "acos(",     "atan(",
    "delta( ",  "tensor( ", "tensor symmetric( ",   "Velocity( ", "Quad( ",
};

const char* const kTokenNames[10] = {"log", "exp", "sqrt", "log10", "erf",
                                     "erfc", "abs", "sign", "grad", "ddt"};

// Linear and case-sensitive. The codes in both tables are 0 or more, so -1 cannot be mistaken for
// a match.
int Find(const Word* table, size_t n, const std::string& word) {
    for (size_t i = 0; i < n; ++i)
        if (word == table[i].word) return table[i].code;
    return -1;
}

}  // namespace

int Lookup(const std::string& word) {
    return Find(kFunctions, sizeof kFunctions / sizeof kFunctions[0], word);
}

const char* StreamText(int code) { return code >= 0 && code < kFnCount ? kStream[code] : nullptr; }

// Code 17 gives a lower-case elastic here but Elastic in the stream form.
const char* InterpText(int code) {
    switch (code) {
        case kFnElastic: return "elastic( ";
        case kFnStrain: return "strain( ";
        case kFnVector: return "vector( ";
        default: return StreamText(code);
    }
}

const char* TokenName(int code) {
    if (code >= 0 && code < 10) return kTokenNames[code];
    if (code == kFnVelocity) return "Velocity";
    return "";
}

int LookupModifier(const std::string& word) {
    return Find(kModifiers, sizeof kModifiers / sizeof kModifiers[0], word);
}

}  // namespace fntable
