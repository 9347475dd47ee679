/*
 * Reads a text stream line by line, splits each line into words and turns words into checked
 * numbers. Next() loads a line, and the number and parse functions work on that line until the
 * following call, so Next() must have returned true before they are used. Errors in a record go
 * through Fail, which adds the source and line. The names from ParseHeader then drive ParseValues
 * and SetValues, which walk the values in the same order.
 */
#include "structure/RecordReader.h"

#include <cctype>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <istream>
#include <system_error>

#include "fields/DataFields.h"
#include "fields/FieldServer.h"
#include "mesh/Location.h"
#include "shell/Error.h"
#include "shell/InputFile.h"

// The stream is held by reference and must outlive the reader.
RecordReader::RecordReader(std::istream& in, std::string source) : in_(in), source_(std::move(source)) {}

bool RecordReader::Next() {
    while (BoundedGetline(in_, text_, source_, line_ + 1L)) {
        // Blank lines are counted although they are skipped, so the line numbers in messages match
        // the file.
        ++line_;
        words_.clear();
        const char* p = text_.c_str();
        const char* end = p + text_.size();
        while (p < end) {
            while (p < end && std::isspace(static_cast<unsigned char>(*p))) ++p;
            const char* start = p;
            while (p < end && !std::isspace(static_cast<unsigned char>(*p))) ++p;
            if (p > start) words_.emplace_back(start, static_cast<size_t>(p - start));
        }
        if (!words_.empty()) return true;
    }
    // The loop ends both at the end of the input and on a read error; only the error throws, so a
    // broken read is not taken for a complete file.
    if (in_.bad()) throw TervanError(source_ + ": reading failed after line " + std::to_string(line_),
                                     {"TERVAN", "READ", source_});
    return false;
}

void RecordReader::Fail(const std::string& what) const { FailAt(line_, what); }

void RecordReader::FailAt(int line, const std::string& what) const {
    // Before the first line has been read the number is 0, and the message names the source alone.
    const std::string where = line > 0 ? source_ + " line " + std::to_string(line) : source_;
    throw RecordError(where + ": " + what, {"TERVAN", "READ", source_});
}

// A word ends at a blank or at the end of the line, so the parse of a
// whole word stops exactly at its end.
double RecordReader::Real(size_t i, const char* what) const {
    if (i >= words_.size()) Fail(std::string("missing ") + what);
    const std::string_view w = words_[i];
    // The common case (a plain decimal number, as the writers write them)
    // without strtod's locale and its slow path; both round correctly, so
    // the value is the same. Anything else (a sign, a hexadecimal number,
    // a value out of range) is strtod's, as before.
    double v = 0.0;
    const auto fast = std::from_chars(w.data(), w.data() + w.size(), v);
    // The whole word must be used up: "12abc" stops after 12, falls through to strtod and fails
    // there.
    if (fast.ec == std::errc() && fast.ptr == w.data() + w.size()) return v;
    // A hexadecimal number ("0x1.8p+3", "-0x1.8p+3", as the copies kept
    // to put a structure back are written), read exactly and without the
    // locale.
    std::string_view hex = w;
    // from_chars takes no "0x" prefix, so sign and prefix are removed by hand and the sign is put
    // back at the end: "-0x1.8p+3" is 1.5 times 8, negated, giving -12.
    const bool negative = !hex.empty() && hex.front() == '-';
    if (negative) hex.remove_prefix(1);
    if (hex.size() > 2 && hex[0] == '0' && (hex[1] == 'x' || hex[1] == 'X')) {
        const auto r = std::from_chars(hex.data() + 2, hex.data() + hex.size(), v, std::chars_format::hex);
        if (r.ec == std::errc() && r.ptr == hex.data() + hex.size()) return negative ? -v : v;
    }
    char* stop = nullptr;
    // Overflow is not an error here: "1e999" comes back as infinity, and words such as "nan" also
    // count as numbers. Callers that need finite values test for that themselves.
    v = std::strtod(w.data(), &stop);
    if (stop != w.data() + w.size()) Fail(std::string("the ") + what + " \"" + std::string(w) + "\" is not a number");
    return v;
}

long RecordReader::Integer(size_t i, const char* what) const {
    if (i >= words_.size()) Fail(std::string("missing ") + what);
    const std::string_view w = words_[i];
    char* stop = nullptr;
    // strtol sets errno on overflow but does not clear it on success, so an old value would look
    // like a failure.
    errno = 0;
    long v = std::strtol(w.data(), &stop, 10);
    // The limits are those of int even where long is wider, which lets Index narrow the result
    // without loss.
    if (stop != w.data() + w.size() || errno == ERANGE || v < INT_MIN || v > INT_MAX)
        Fail(std::string("the ") + what + " \"" + std::string(w) + "\" is not a whole number");
    return v;
}

int RecordReader::Index(size_t i, long count, const char* what) const {
    long v = Integer(i, what);
    // Valid positions are 0 to count - 1, so with a count of 0 every index is refused.
    if (v < 0 || v >= count)
        Fail(std::string("no ") + what + " " + std::to_string(v) + " (" + std::to_string(count) + " so far)");
    return static_cast<int>(v);
}

int ParseHeader(const RecordReader& r, std::vector<HeaderName>& names) {
    const std::string_view key = r.words()[0];
    int type = -1;
    if (key == "s")
        type = Element::kNode;
    else if (key == "se")
        type = Element::kEdge;
    else if (key == "sf")
        type = Element::kFace;
    else if (key == "sv")
        type = Element::kVolume;
    else
        r.Fail("unknown identifier on the solution line: \"" + std::string(key) + "\"");
    // Names from an earlier header are dropped, but only once the key has been accepted.
    names.clear();
    for (size_t i = 1; i < r.words().size(); ++i) {
        std::string_view w = r.words()[i];
        HeaderName h;
        // A leading $ marks a vector field and is not part of the name: "$v" gives the vector v.
        h.vector = w[0] == '$';
        h.name = std::string(h.vector ? w.substr(1) : w);
        if (h.name.empty()) r.Fail("a vector field without a name in the field header");
        // A scalar and a vector may share a name; only the same name and kind together count as a
        // repeat.
        for (const HeaderName& o : names)
            if (o.name == h.name && o.vector == h.vector) r.Fail("the field " + h.name + " is named twice");
        names.push_back(std::move(h));
    }
    return type;
}

// One scalar and one vector make 4 values.
size_t ValueCount(const std::vector<HeaderName>& names) {
    size_t n = 0;
    for (const HeaderName& h : names) n += h.vector ? 3 : 1;
    return n;
}

void ParseValues(const RecordReader& r, size_t first, const std::vector<HeaderName>& names, std::vector<double>& out) {
    const size_t count = ValueCount(names);
    // Sizes are unsigned, so a record shorter than first would wrap to a huge count without this
    // test.
    size_t given = r.words().size() > first ? r.words().size() - first : 0;
    if (given != count)
        r.Fail("the record holds " + std::to_string(given) + " values where the field header asks for " +
               std::to_string(count));
    out.resize(count);
    size_t i = 0;
    for (const HeaderName& h : names) {
        // i runs on across fields while c restarts, so a scalar followed by a vector fills out[0]
        // and then out[1] to out[3].
        for (int c = 0; c < (h.vector ? 3 : 1); ++c, ++i) {
            out[i] = r.Real(first + i, "value");
            if (std::isfinite(out[i])) continue;
            // The index picks the component's letter, so c = 1 reports y.
            std::string which = h.vector ? std::string(" (its ") + "xyz"[c] + ")" : std::string();
            r.Fail("the value " + std::string(r.words()[first + i]) + " of the field " + h.name + which +
                   " is a number that is not finite");
        }
    }
}

double ParseCoordinate(const RecordReader& r, size_t i, const char* what) {
    const double v = r.Real(i, what);
    // This has to come before the limit: a NaN compares false with everything and would pass the
    // test below.
    if (!std::isfinite(v)) r.Fail(std::string("the ") + what + " \"" + std::string(r.words()[i]) +
                                  "\" of the point is a number that is not finite");
    if (std::fabs(v) > Location::kMaxCoordinate)
        r.Fail(std::string("the ") + what + " " + std::string(r.words()[i]) +
               " cm of the point lies beyond 1e10 cm, farther than any structure reaches");
    return v;
}

// Expects v to hold one number per scalar and three per vector, in the order of fields; nothing is
// checked here. The casts rely on Type(), and the fields must already be defined on e's element
// type, as ReadNodeData arranges before its calls.
void SetValues(const std::vector<BaseData*>& fields, const double* v, const Element& e) {
    for (BaseData* d : fields) {
        if (d->Type() == FieldServer::kVectorData) {
            (*static_cast<LocationData*>(d))[e] = Location(v[0], v[1], v[2]);
            v += 3;
        } else {
            (*static_cast<RealData*>(d))[e] = *v++;
        }
    }
}
