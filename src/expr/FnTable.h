// The function words of the equation language, their codes and their
// printed texts.
#ifndef TERVAN_EXPR_FNTABLE_H
#define TERVAN_EXPR_FNTABLE_H

#include <string>

#include "expr/ExprTypes.h"

namespace fntable {

// The function code of a word (exact spelling), or -1.
int Lookup(const std::string& word);
// The text printed before a function's argument in the stream form and
// in the interpreter form; null for code 16 (Material), which never
// prints, and for codes outside 0-39.
const char* StreamText(int code);
const char* InterpText(int code);
// The name a token dump gives a function: "log" ... "ddt" for codes 0-9,
// "Velocity" for 38, else "".
const char* TokenName(int code);
// The modifier of a modifier word (exact spelling), or -1.
int LookupModifier(const std::string& word);

}  // namespace fntable

#endif
