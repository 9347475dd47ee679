// Reading the record files (structure and node-data files) line by line:
// the words of each line, number parsing that takes a whole word, and
// errors that name the file and the line.
#ifndef TERVAN_STRUCTURE_RECORDREADER_H
#define TERVAN_STRUCTURE_RECORDREADER_H

#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "shell/Error.h"

class BaseData;
class Element;

// An error that already names the file and the line.
class RecordError : public TervanError {
public:
    using TervanError::TervanError;
};

class RecordReader {
public:
    // Reads from in; source names the file in messages.
    RecordReader(std::istream& in, std::string source);

    // Reads the next line that holds a word; false at the end. A line
    // longer than kMaxLineBytes fails naming the file and the line. Throws when the stream fails for another reason.
    bool Next();
    // The words of the current line; word 0 is the key.
    const std::vector<std::string_view>& words() const { return words_; }
    int line() const { return line_; }

    // Throws RecordError "<source> line <N>: <what>".
    [[noreturn]] void Fail(const std::string& what) const;
    // The same for line `line`; line 0 names the file alone ("<source>:
    // <what>").
    [[noreturn]] void FailAt(int line, const std::string& what) const;
    // Word i as a whole number or a whole int; anything else fails naming
    // `what`.
    double Real(size_t i, const char* what) const;
    long Integer(size_t i, const char* what) const;
    // Word i as an index in [0, count) of the kind `what` ("point" ...).
    int Index(size_t i, long count, const char* what) const;

private:
    std::istream& in_;
    std::string source_;
    std::string text_;
    std::vector<std::string_view> words_;
    int line_ = 0;
};

// One name of a field header: a real field, or a vector field ("$name").
struct HeaderName {
    std::string name;
    bool vector = false;
};

// Parses the header record at the current line: "s" and the kind letter
// (none for nodes, "e", "f", "v") as the key, then the names. Returns the
// element type. Another kind letter ("unknown identifier on the solution
// line"), an empty name or a name given twice fail.
int ParseHeader(const RecordReader& r, std::vector<HeaderName>& names);
// The count of numbers a record holds for these names (1 per real, 3 per
// vector field).
size_t ValueCount(const std::vector<HeaderName>& names);
// Words first .. of the current line as the values of the fields `names`
// (one number per real, three per vector field) into out; their count must
// fit the names, and each must be finite (a value that is not fails naming
// its field).
void ParseValues(const RecordReader& r, size_t first, const std::vector<HeaderName>& names, std::vector<double>& out);
// Word i as a point coordinate (`what` "x", "y" or "z"): finite and within
// Location::kMaxCoordinate of 0, else it fails naming it.
double ParseCoordinate(const RecordReader& r, size_t i, const char* what);
// Gives element e the values v in the fields (real or vector, in order).
void SetValues(const std::vector<BaseData*>& fields, const double* v, const Element& e);

#endif
