/*
 * Turns one switch word into a Switches value in a single pass from left to right. ParseSwitches
 * takes a letter and, for q and a, hands its position to ReadNumber, which moves it past a number
 * if one follows, so the loop resumes at the next letter. Bad input throws, so no partly filled
 * result gets out.
 */
#include "triangle/Switches.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <stdexcept>

namespace trimesh {

namespace {

// Reads the number that may follow a switch letter at `pos`; advances `pos`
// past it. Returns false when no number follows.
bool ReadNumber(const std::string& word, size_t& pos, double& value, char letter) {
    size_t end = pos;
    // A sign counts only right after an exponent letter: 1e-3 is taken whole, but in q-5 nothing
    // is, and the '-' is then refused as a switch.
    while (end < word.size() && (std::isdigit(static_cast<unsigned char>(word[end])) ||
                                 word[end] == '.' || word[end] == 'e' || word[end] == 'E' ||
                                 ((word[end] == '-' || word[end] == '+') && end > pos &&
                                  (word[end - 1] == 'e' || word[end - 1] == 'E')))) {
        ++end;
    }
    if (end == pos) return false;
    std::string text = word.substr(pos, end - pos);
    char* stop = nullptr;
    value = std::strtod(text.c_str(), &stop);
    // The scan also lets through text like 1.2.3, where strtod stops at the second dot; 1e999
    // overflows to infinity.
    if (stop != text.c_str() + text.size() || !std::isfinite(value)) {
        throw std::runtime_error(std::string("malformed number \"") + text + "\" after switch " + letter);
    }
    pos = end;
    return true;
}

}  // namespace

Switches ParseSwitches(const std::string& word) {
    Switches s;
    size_t pos = 0;
    if (pos < word.size() && word[pos] == '-') ++pos;
    while (pos < word.size()) {
        char c = word[pos++];
        double value = 0.0;
        switch (c) {
        case 'p': s.poly = true; break;
        case 'q':
            s.quality = true;
            // Set before the read, so a bare q means 20, even after an earlier q10.
            s.minAngle = 20.0;
            if (ReadNumber(word, pos, value, c)) {
                if (value < 0.0 || value > kMaxMinAngle) {
                    throw std::runtime_error("angle bound after switch q out of range [0, 20.7]");
                }
                s.minAngle = value;
            }
            break;
        case 'a':
            s.areaGiven = true;
            if (ReadNumber(word, pos, value, c)) {
                // Zero is refused because a maxArea of 0 means no bound.
                if (!(value > 0.0)) throw std::runtime_error("area bound after switch a must be positive");
                s.maxArea = value;
            }
            break;
        case 'A': s.regionAttributes = true; break;
        case 'Y': s.noBoundarySteiner = true; break;
        case 'Q': s.quiet = true; break;
        default:
            throw std::runtime_error(std::string("unsupported switch '") + c + "'");
        }
    }
    // Checked after the loop, so p may stand anywhere in the word.
    if (!s.poly) throw std::runtime_error("only planar straight-line graphs are read: give switch p");
    return s;
}

}  // namespace trimesh
