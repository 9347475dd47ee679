/*
 * Works out which numbers an axis carries and what room texts take around a viewport. TextLength
 * measures a string, MarginBox turns the length and a PLplot-style margin position into a box of
 * ink, and Meets and Inside compare boxes with each other and with the pane. LinearNumbers and
 * DecadeNumbers list positions with their texts; LabelShown later hands PLplot those texts, blank
 * where the shown flag is off.
 */
#include "plot/MarginText.h"

#include <plplot/plstream.h>
#include <plplot/plstrm.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// Extent of a line of text across its base, in character heights, from
// inks of the cairo drivers' font: digits and capitals reach about half a
// height either side of the reference line, parentheses and descenders
// further down, a superscript further up. Along the text, the driver's
// length holds a little room at each end that takes no ink.
const double kAbove = 0.6, kAboveRaised = 1.18, kBelow = 0.54, kBelowParen = 0.7, kBelowDescender = 0.85;
const double kEnds = 0.06;
// Numbers: digits reach a little less far, and the ends hold a little more.
const double kNumberAbove = 0.54, kNumberBelow = 0.52, kNumberEnds = 0.075;

bool Numeric(const std::string& text) {
    return !text.empty() && text.find_first_not_of("0123456789.-+") == std::string::npos;
}

bool Raised(const std::string& text) { return text.find("#u") != std::string::npos; }

// The deepest character decides, so descenders are tested before parentheses. Greek escapes count
// as descenders.
double Below(const std::string& text) {
    if (text.find_first_of("gjpqy,;") != std::string::npos || text.find("#g") != std::string::npos)
        return kBelowDescender;
    if (text.find_first_of("()[]{}|/") != std::string::npos) return kBelowParen;
    return kBelow;
}

}  // namespace

// Boxes nearer than the gap count as meeting, a distance of exactly the gap does not: edges at 10
// and 11 meet with gap 2 but not with gap 1.
bool Meets(const TextBox& a, const TextBox& b, double gap) {
    return a.x0 < b.x1 + gap && b.x0 < a.x1 + gap && a.y0 < b.y1 + gap && b.y0 < a.y1 + gap;
}

bool Inside(const TextBox& a, double W, double H) { return a.x0 >= 0 && a.y0 >= 0 && a.x1 <= W && a.y1 <= H; }

double TextLength(plstream& pls, const std::string& text) {
    PLFLT def = 0, c = 0;
    pls.gchr(def, c);  // also makes the stream PLplot's current one
    PLStream* raw = nullptr;
    plgpls(&raw);
    if (raw == nullptr || !raw->has_string_length) {
        // Escapes take no room; a character is about 0.6 of the height.
        double n = 0;
        for (size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '#' && i + 1 < text.size()) {
                ++i;
                continue;
            }
            // UTF-8 continuation bytes are skipped, so a multibyte character counts once. "Depth
            // (#gmm)" counts 10 characters, giving 6.2 heights.
            if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) n += 1;
        }
        return 0.62 * c * n;
    }
    // Buffering is off while measuring, so that the text is not recorded and drawn at a later
    // replay; the old setting is put back afterwards.
    const PLINT buffered = raw->plbuf_write;
    raw->plbuf_write = 0;
    raw->get_string_length = 1;
    pls.mtex("t", 0.0, 0.5, 0.5, text.c_str());
    raw->get_string_length = 0;
    raw->plbuf_write = buffered;
    return raw->string_length;
}

TextBox MarginBox(const Frame& f, const std::string& side, double disp, double pos, double just, double length,
                  const std::string& text) {
    const bool number = Numeric(text);
    const double above = (number ? kNumberAbove : Raised(text) ? kAboveRaised : kAbove) * f.c;
    const double below = (number ? kNumberBelow : Below(text)) * f.c;
    TextBox b;
    b.text = text;
    // The cap at a quarter of the length keeps at least half of it in the box, so a very short
    // text cannot turn its box inside out.
    const double ends = std::min((number ? kNumberEnds : kEnds) * f.c, 0.25 * length);
    // The justification is the share of the text lying before the reference point: 0.5 with length
    // 20 and ends 0.18 runs from -9.82 to 9.82.
    const double along0 = -just * length + ends, along1 = (1.0 - just) * length - ends;
    if (side == "b" || side == "t") {
        double x = f.left + pos * (f.right - f.left);
        double y = side == "b" ? f.bottom - disp * f.c : f.top + disp * f.c;
        b.x0 = x + along0, b.x1 = x + along1;
        b.y0 = y - below, b.y1 = y + above;
    } else if (side == "l") {
        // Written upwards: the text's top faces left.
        double x = f.left - disp * f.c, y = f.bottom + pos * (f.top - f.bottom);
        b.x0 = x - above, b.x1 = x + below;
        b.y0 = y + along0, b.y1 = y + along1;
    } else {
        // Level text beside the frame: "lv" is left, and every side not handled above is taken as
        // right.
        double x = side == "lv" ? f.left - disp * f.c : f.right + disp * f.c;
        double y = f.bottom + pos * (f.top - f.bottom);
        b.x0 = x + along0, b.x1 = x + along1;
        b.y0 = y - below, b.y1 = y + above;
    }
    return b;
}

// Finds the listed number nearest to PLplot's tick value and copies its text, so what is drawn is
// what was measured. The flags in `shown` must run parallel to the numbers.
void LabelShown(int, double value, char* text, int length, void* data) {
    const ShownNumbers& s = *static_cast<const ShownNumbers*>(data);
    if (length <= 0) return;
    text[0] = '\0';
    const std::vector<double>& at = s.numbers.at;
    if (at.empty()) return;
    size_t best = 0;
    for (size_t i = 1; i < at.size(); ++i)
        if (std::fabs(at[i] - value) < std::fabs(at[best] - value)) best = i;
    const double spacing = at.size() > 1 ? std::fabs(at[1] - at[0]) : 1.0;
    // The tolerance absorbs rounding in the tick value: with spacing 0.5, 1.0001 matches 1, while
    // 1.2 gets an empty label.
    if (std::fabs(at[best] - value) > 1e-3 * spacing || !s.shown[best]) return;
    std::snprintf(text, static_cast<size_t>(length), "%s", s.numbers.text[best].c_str());
}

std::string DecadeText(int k) { return "10#u" + std::to_string(k); }

// The ends are powers of ten, not values. Only multiples of `step` are kept, so -0.5 to 3.2 with
// step 2 gives 0 and 2; `step` must not be zero.
AxisNumbers DecadeNumbers(double lo, double hi, int step) {
    AxisNumbers n;
    if (lo > hi) std::swap(lo, hi);
    const double eps = 1e-9 * std::max(1.0, hi - lo);
    for (double k = std::ceil(lo - eps); k <= hi + eps; k += 1.0) {
        int d = static_cast<int>(k);
        if (d % step != 0) continue;
        n.at.push_back(k);
        n.text.push_back(DecadeText(d));
    }
    return n;
}

AxisNumbers LinearNumbers(double vmin, double vmax, int digmax) {
    AxisNumbers n;
    // A zero or non-finite width has no usable logarithm for the spacing, so the list stays empty.
    if (!(vmax != vmin) || !std::isfinite(vmax - vmin)) return n;
    // The tick spacing.
    double t1 = std::log10(std::fabs(vmax - vmin));
    int np = static_cast<int>(std::floor(t1));
    t1 -= np;
    double t2;
    // The thresholds are the logarithms of 6, 3 and 1.5: widths of 8, 4, 2 and 1.2 give spacings
    // of 2, 1, 0.5 and 0.2.
    if (t1 > 0.7781512503) {
        t2 = 2.0;
    } else if (t1 > 0.4771212549) {
        t2 = 1.0;
    } else if (t1 > 0.1760912591) {
        t2 = 5.0;
        np -= 1;
    } else {
        t2 = 2.0;
        np -= 1;
    }
    const double tick = t2 * std::pow(10.0, np);

    // The precision and the scale of the numbers.
    if (digmax == 0) digmax = 5;
    // The end of larger magnitude sets the digits needed and the common power of ten.
    const double chosen = std::fabs(vmax) >= std::fabs(vmin) ? vmax : vmin;
    const double notchosen = std::fabs(vmax) >= std::fabs(vmin) ? vmin : vmax;
    const double t0 = std::log10(std::fabs(chosen) > 0 ? std::fabs(chosen) : 1.0);
    const int msd = static_cast<int>(std::floor(t0));
    const int notmsd = std::fabs(notchosen) > 0 ? static_cast<int>(std::floor(std::log10(std::fabs(notchosen)))) : msd;
    int digmin = msd >= 0 ? msd + 1 : -msd + 2;
    if (chosen < 0 || (notchosen < 0 && (notmsd == msd || msd <= 0))) digmin += 1;
    int mode = 0, scale = 0, prec;
    // Too many digits move a power of ten out of the numbers. For 0 to 200000 six digits exceed
    // five, so the scale is 5 and the texts run 0.0, 0.5 up to 2.0.
    if (digmin > digmax) mode = 1, scale = msd;
    const int tp = static_cast<int>(std::floor(std::log10(std::fabs(tick))));
    prec = mode != 0 ? msd - tp : std::max(-tp, 0);
    if (mode == 0) {
        if (t0 < 0.0) {
            // Small values can also need too many decimals: 0.5 to 0.5002 wants 5 where 3 fit, so
            // it is scaled by 10 to the -1.
            if (digmax - 2 - prec < 0) mode = 1, scale = msd;
        } else {
            prec = std::max(std::min(prec, digmax - msd - 1), 0);
        }
    }
    if (mode != 0) prec = std::max(std::min(msd - tp, std::max(digmax - 1, 3)), 0);

    const double lo = std::min(vmin, vmax), hi = std::max(vmin, vmax);
    const double eps = 1e-6 * tick;
    // Each position is a multiple of the spacing, not a running sum, so errors do not build up;
    // the margin keeps ticks on the ends.
    for (double k = std::ceil((lo - eps) / tick); k * tick <= hi + eps; k += 1.0) {
        double v = k * tick;
        if (mode != 0) v /= std::pow(10.0, scale);
        const double p = std::pow(10.0, prec);
        // Rounding before printing turns a tiny negative into plain zero, where printf alone could
        // write "-0.0".
        v = std::floor(v * p + 0.5) / p;
        char text[64];
        std::snprintf(text, sizeof text, "%.*f", prec, v);
        // The position stays unscaled even when the text is scaled, since LabelShown compares it
        // with the axis value.
        n.at.push_back(k * tick);
        n.text.push_back(text);
    }
    if (mode != 0) n.exponent = "(x10#u" + std::to_string(scale) + "#d)";
    return n;
}
