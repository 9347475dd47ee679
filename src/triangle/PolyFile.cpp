/*
 * Reads a .poly outline into a Poly and writes a finished mesh as a .node and .ele pair. ReadPoly
 * takes the sections in a fixed order through one LineReader, vertices, segments, holes, then
 * optional regions, and each section's count tells where the next begins. Vertex numbers in
 * segments become zero-based indices on the way in, and WriteMesh adds the first number it is
 * given on the way out. Malformed input and failed writes end in std::runtime_error.
 */
#include "triangle/PolyFile.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace trimesh {

namespace {

// Lines of a Triangle input file with comments ('#' to the end of the line)
// and blank lines skipped, split into words.
class LineReader {
public:
    explicit LineReader(const std::string& file) : file_(file), in_(file) {
        if (!in_) throw std::runtime_error("cannot open \"" + file + "\"");
    }

    // The next non-blank line's words; false at the end of the file.
    bool Next(std::vector<std::string>& words) {
        std::string line;
        while (std::getline(in_, line)) {
            ++lineNo_;
            size_t hash = line.find('#');
            if (hash != std::string::npos) line.erase(hash);
            std::istringstream split(line);
            // The caller's vector is reused from line to line, so the words of an earlier line
            // must go before this one is split.
            words.clear();
            std::string w;
            while (split >> w) words.push_back(w);
            if (!words.empty()) return true;
        }
        return false;
    }

    // The next line, which must exist and hold at least `least` words.
    std::vector<std::string> Require(size_t least, const char* what) {
        std::vector<std::string> words;
        if (!Next(words)) Fail(std::string("file ends before ") + what);
        if (words.size() < least) Fail(std::string("too few entries in ") + what);
        return words;
    }

    // Reports the line read last, so a line's values have to be checked before the next one is
    // read.
    [[noreturn]] void Fail(const std::string& message) const {
        throw std::runtime_error("\"" + file_ + "\" line " + std::to_string(lineNo_) + ": " + message);
    }

    double Real(const std::string& word) const {
        char* end = nullptr;
        errno = 0;
        double v = std::strtod(word.c_str(), &end);
        // The whole word must be a number: "1.5x" fails, and so do "nan", "inf" and a value too
        // large for a double, which strtod returns as infinity.
        if (end == word.c_str() || *end != '\0' || !std::isfinite(v)) Fail("not a finite number: \"" + word + "\"");
        return v;
    }

    long Integer(const std::string& word) const {
        char* end = nullptr;
        errno = 0;
        long v = std::strtol(word.c_str(), &end, 10);
        // The limit of a billion either way fits a 32-bit int, so the callers' casts to int and
        // the subtraction of the first vertex number cannot overflow.
        if (end == word.c_str() || *end != '\0' || errno == ERANGE || v < -1000000000L || v > 1000000000L) {
            Fail("not an integer: \"" + word + "\"");
        }
        return v;
    }

    long Count(const std::string& word) const {
        long v = Integer(word);
        if (v < 0) Fail("negative count: \"" + word + "\"");
        return v;
    }

private:
    std::string file_;
    std::ifstream in_;
    int lineNo_ = 0;
};

// Reads the vertex section whose header has just been read as `header`.
void ReadVertices(LineReader& r, const std::vector<std::string>& header, Poly& poly) {
    long n = r.Count(header[0]);
    if (header.size() > 1 && r.Integer(header[1]) != 2) r.Fail("only two dimensions are meshed");
    // Header entries left out count as zero. The marker count matters only as zero or not: any
    // other value means one marker column is read.
    long attrs = header.size() > 2 ? r.Count(header[2]) : 0;
    long markers = header.size() > 3 ? r.Count(header[3]) : 0;
    if (attrs > 1000) r.Fail("too many vertex attributes");
    poly.attributeCount = static_cast<int>(attrs);
    poly.vertices.resize(n);
    for (long i = 0; i < n; ++i) {
        // A line holds number, x, y, the attributes and perhaps a marker. With the header "4 2 1
        // 1" that is 3 + 1 + 1 = 5 words, and the marker is word 4, after the attribute.
        std::vector<std::string> w = r.Require(3 + attrs + (markers ? 1 : 0), "a vertex line");
        long number = r.Integer(w[0]);
        // The first vertex fixes the numbering for the whole file. The rest must follow without
        // gaps, which lets a segment's vertex be found by subtraction alone.
        if (i == 0) {
            if (number != 0 && number != 1) r.Fail("vertices must be numbered from 0 or 1");
            poly.firstNumber = static_cast<int>(number);
        } else if (number != poly.firstNumber + i) {
            r.Fail("vertex number " + w[0] + " out of sequence");
        }
        PolyVertex& v = poly.vertices[i];
        v.x = r.Real(w[1]);
        v.y = r.Real(w[2]);
        for (long k = 0; k < attrs; ++k) v.attributes.push_back(r.Real(w[3 + k]));
        if (markers) v.marker = static_cast<int>(r.Integer(w[3 + attrs]));
    }
}

}  // namespace

Poly ReadPoly(const std::string& base) {
    Poly poly;
    LineReader r(base + ".poly");
    std::vector<std::string> header = r.Require(1, "the vertex count");
    if (r.Count(header[0]) == 0) {
        // The vertices live in the .node file of the same base name.
        if (header.size() > 1 && r.Integer(header[1]) != 2) r.Fail("only two dimensions are meshed");
        // A second reader leaves r just behind the .poly header, where the segments follow, and
        // makes errors in the vertices name the .node file.
        LineReader nodes(base + ".node");
        ReadVertices(nodes, nodes.Require(1, "the vertex count"), poly);
    } else {
        ReadVertices(r, header, poly);
    }
    const long nv = static_cast<long>(poly.vertices.size());

    std::vector<std::string> w = r.Require(1, "the segment count");
    long ns = r.Count(w[0]);
    bool segMarkers = w.size() > 1 && r.Count(w[1]) != 0;
    poly.segments.resize(ns);
    for (long i = 0; i < ns; ++i) {
        w = r.Require(segMarkers ? 4 : 3, "a segment line");
        // With vertices numbered from 1, the segment "4 4 1" joins indices 3 and 0. The segment's
        // own number, word 0, is not checked.
        long a = r.Integer(w[1]) - poly.firstNumber;
        long b = r.Integer(w[2]) - poly.firstNumber;
        // Checked while still long, before the indices are narrowed and stored. Without vertices
        // any segment fails here.
        if (a < 0 || a >= nv || b < 0 || b >= nv) r.Fail("segment names an unknown vertex");
        poly.segments[i].a = static_cast<int>(a);
        poly.segments[i].b = static_cast<int>(b);
        if (segMarkers) poly.segments[i].marker = static_cast<int>(r.Integer(w[3]));
    }

    w = r.Require(1, "the hole count");
    long nh = r.Count(w[0]);
    for (long i = 0; i < nh; ++i) {
        w = r.Require(3, "a hole line");
        poly.holes.emplace_back(r.Real(w[1]), r.Real(w[2]));
    }

    // The regional attributes and area bounds are optional.
    if (r.Next(w)) {
        long nr = r.Count(w[0]);
        for (long i = 0; i < nr; ++i) {
            w = r.Require(4, "a region line");
            PolyRegion reg;
            reg.x = r.Real(w[1]);
            reg.y = r.Real(w[2]);
            reg.attribute = r.Real(w[3]);
            // The area bound is an optional fifth word; without it the region keeps the default of
            // PolyRegion.
            if (w.size() > 4) reg.maxArea = r.Real(w[4]);
            poly.regions.push_back(reg);
        }
        // A file may end after the holes, but once a region count is given nothing except comments
        // and blank lines may follow its regions.
        if (r.Next(w)) r.Fail("unexpected entries after the regions");
    }
    return poly;
}

void WriteMesh(const std::string& base, int firstNumber, int attributeCount,
               const std::vector<OutVertex>& vertices, const std::vector<OutTriangle>& triangles,
               bool regionAttributes) {
    auto open = [](const std::string& name) {
        FILE* f = std::fopen(name.c_str(), "w");
        if (!f) throw std::runtime_error("cannot write \"" + name + "\"");
        return f;
    };
    auto close = [](FILE* f, const std::string& name) {
        // The error flag has to be read before fclose ends the stream. fclose can fail too, since
        // it writes out what is still buffered, as on a full disk.
        bool bad = std::ferror(f) != 0;
        if (std::fclose(f) != 0 || bad) throw std::runtime_error("cannot write \"" + name + "\"");
    };
    std::string nodeName = base + ".node";
    FILE* f = open(nodeName);
    // The last entry announces one marker column, which each vertex line below ends with. The
    // attributes of each vertex must number attributeCount for the header to hold.
    std::fprintf(f, "%zu  2  %d  1\n", vertices.size(), attributeCount);
    for (size_t i = 0; i < vertices.size(); ++i) {
        const OutVertex& v = vertices[i];
        // Seventeen significant digits bring a double back exactly when it is read again.
        std::fprintf(f, "%zu  %.17g  %.17g", i + firstNumber, v.x, v.y);
        for (double a : v.attributes) std::fprintf(f, "  %.17g", a);
        std::fprintf(f, "  %d\n", v.marker);
    }
    close(f, nodeName);

    std::string eleName = base + ".ele";
    f = open(eleName);
    std::fprintf(f, "%zu  3  %d\n", triangles.size(), regionAttributes ? 1 : 0);
    for (size_t i = 0; i < triangles.size(); ++i) {
        const OutTriangle& t = triangles[i];
        // The corners are zero-based indices into the vertices, shifted by the same first number
        // as the .node lines so that both files agree: with 1, corner 0 is written as vertex 1.
        std::fprintf(f, "%zu  %d  %d  %d", i + firstNumber, t.v[0] + firstNumber, t.v[1] + firstNumber,
                     t.v[2] + firstNumber);
        if (regionAttributes) std::fprintf(f, "  %.17g", t.attribute);
        std::fprintf(f, "\n");
    }
    close(f, eleName);
}

}  // namespace trimesh
