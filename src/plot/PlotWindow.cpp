/*
 * Keeps the plot window: a grid of panes, each owning at most one graph, drawn through one PLplot
 * stream to a screen, a file or the null device. A window is constructed first and becomes usable
 * through Initialize, which checks the device and opens the stream; Close ends the stream and then
 * completes the file. The Make methods choose a pane and reuse or replace its graph. The global
 * plw points to the current window, which DefaultWindow creates on demand and window_tcl replaces.
 */
#include "plot/PlotWindow.h"

#include <X11/Xlib.h>
#include <plplot/plstream.h>
#include <plplot/plstrm.h>

#include <cstdio>

#include "fields/FieldServer.h"
#include "plot/G1D.h"
#include "plot/Graph.h"
#include "plot/PlotFile.h"
#include "plot/SurfacePlot.h"
#include "plot/XSection.h"
#include "shell/Error.h"
#include "shell/Output.h"
#include "shell/ParamParse.h"
#include "shell/Shell.h"
#include "shell/TclInterp.h"
#include "shell/UserParam.h"

// Owns the current window through a raw pointer; null until a window has been initialised
// successfully.
PlotWindow* plw = nullptr;

// Indexed by the window's device number, so the order must match the device constants.
const char* const PlotWindow::kDevices[12] = {"aqt",      "xcairo", "tk",       "ntk",      "xwin",  "epscairo",
                                              "psttfc",   "pngcairo", "pdfcairo", "epsqt",  "pngqt", "null"};

namespace {

// Red, green and blue of the 16 fixed colours. PLplot uses entry 0 as the background, here white.
const int kColorTable[16][3] = {{255, 255, 255}, {0, 0, 0},     {255, 0, 0},     {0, 255, 0},
                                {0, 0, 255},     {127, 255, 212}, {165, 42, 42},  {138, 43, 226},
                                {0, 255, 255},   {64, 224, 208}, {255, 0, 255},   {190, 190, 190},
                                {255, 255, 0},   {255, 192, 203}, {245, 222, 179}, {250, 128, 114}};


// Only builds the error; the caller throws it.
TervanError Refused(const std::string& text) { return TervanError(text, {"TERVAN", "PLOT"}); }

// A null name makes Xlib use the DISPLAY setting. The connection is only a probe and is closed at
// once.
bool DisplayOpens() {
    Display* d = XOpenDisplay(nullptr);
    if (d == nullptr) return false;
    XCloseDisplay(d);
    return true;
}

// The hook is added once, however many windows are initialised. It reads plw when it runs, so it
// also serves windows created later.
void WatchStructures() {
    static bool done = false;
    if (done) return;
    done = true;
    FieldServer::AddDeleteHook([](FieldServer& f) {
        if (plw != nullptr) plw->DropStructure(f);
    });
}

}  // namespace

// The null device is neither a screen nor a file, so Initialize asks for neither a display nor a
// file name for it.
bool PlotWindow::IsScreen(int d) { return d == kAqt || d == kXcairo || d == kTk || d == kNtk || d == kXwin; }

bool PlotWindow::IsFile(int d) {
    return d == kEpscairo || d == kPsttfc || d == kPngcairo || d == kPdfcairo || d == kEpsqt || d == kPngqt;
}

std::vector<std::string> OfferedDevices() {
    const int room = 128;
    const char* menu[room];
    const char* names[room];
    const char** menuArray = menu;
    const char** nameArray = names;
    // On entry the room in the arrays, on return the number of devices found.
    int n = room;
    plgDevs(&menuArray, &nameArray, &n);
    return std::vector<std::string>(names, names + n);
}

void cmap0_init(plstream& pls) {
    pls.scmap0n(16);
    for (int i = 0; i < 16; ++i) pls.scol0(i, kColorTable[i][0], kColorTable[i][1], kColorTable[i][2]);
}

// Continuous colours for values: blue at 0, green at 0.5 and red at 1. The count passed to scmap1l
// must equal the length of the arrays.
void cmap1_init(plstream& pls) {
    PLFLT pos[3] = {0.0, 0.5, 1.0};
    PLFLT r[3] = {0.0, 0.0, 1.0};
    PLFLT g[3] = {0.0, 1.0, 0.0};
    PLFLT b[3] = {1.0, 0.0, 0.0};
    bool alt[3] = {false, false, false};
    pls.scmap1n(512);
    pls.scmap1l(true, 3, pos, r, g, b, alt);
}

PlotWindow::PlotWindow(int rows, int columns, int paneWidth, int paneHeight, int device, const std::string& file)
    : rows_(rows), columns_(columns), paneWidth_(paneWidth), paneHeight_(paneHeight), device_(device), file_(file) {
    // All panes start empty. The factors are widened before multiplying so that the product isn't
    // formed in int.
    panes_.resize(static_cast<size_t>(rows) * static_cast<size_t>(columns));
}

// A destructor must not throw, so a failed write is printed here. Callers that need the message
// call Close themselves first.
PlotWindow::~PlotWindow() {
    std::string failure = Close();
    if (!failure.empty()) out::ErrWrite(failure + "\n");
}

// Ends the window's output and returns a message, or an empty string when nothing failed. The
// order matters: graphs go while their window still has its stream, and the stream ends before the
// file is finished because PLplot writes through it until then. A second call finds nothing left
// and returns an empty string.
std::string PlotWindow::Close() {
    panes_.clear();
    if (stream_) {
        try {
            PlotGuard guard;
            stream_.reset();
        } catch (...) {
            // Ending a stream has nothing left to report to.
        }
    }
    if (!output_) return "";
    std::unique_ptr<PlotFile> f = std::move(output_);
    f->Finish();
    return f->failure().empty() ? "" : f->Message();
}

// Opens the stream after checking that the device can be used. With byDefault set, a missing
// display switches the window to the null device; otherwise it is an error. The device is checked
// before the file is created, so an unavailable device creates none.
void PlotWindow::Initialize(bool byDefault) {
    InstallPlplotHandlers();
    WatchStructures();
    std::string name = kDevices[device_];
    std::vector<std::string> offered = OfferedDevices();
    bool found = false;
    for (const std::string& d : offered) found = found || d == name;
    if (!found) {
        std::string list;
        for (const std::string& d : offered) list += (list.empty() ? "" : " ") + d;
        throw Refused("the plot device " + name + " is not available; available devices: " + list);
    }
    std::unique_ptr<PlotFile> output;
    if (IsFile(device_)) {
        if (file_.empty()) throw Refused("the plot device " + name + " writes a file: give file=");
        output = std::make_unique<PlotFile>(file_);
    } else if (IsScreen(device_) && !DisplayOpens()) {
        if (!byDefault) throw Refused("cannot open a display for the plot device " + name);
        out::Write("No display: plots go to the null device\n");
        device_ = kNull;
        // The name must follow device_, because sdev below selects the driver by name.
        name = kDevices[kNull];
    }
    PlotGuard guard;
    // Held locally until the set-up is done. If a step throws, the stream is destroyed before
    // output, which was declared earlier, so PLplot lets go of the file while it still exists.
    auto s = std::make_unique<plstream>();
    s->sdev(name.c_str());
    if (output) {
        // PLplot writes through the window's stream and closes it itself;
        // a driver that opens its file by name opens the same one.
        s->sfnam(output->path().c_str());
        s->sfile(output->stream());
    }
    std::string geometry = std::to_string(geometryWidth()) + "x" + std::to_string(geometryHeight());
    s->setopt("geometry", geometry.c_str());
    s->spause(false);
    cmap0_init(*s);
    cmap1_init(*s);
    // Starts the device, so the driver, file and geometry must be set before this. PLplot takes
    // the number of panes across first, then down.
    s->star(columns_, rows_);
    // Keep the plot buffer on every device (PLplot keeps it for screens
    // only), so that Print can replay the picture. The stream methods make
    // their stream PLplot's current one.
    PLStream* raw = nullptr;
    plgpls(&raw);
    if (raw != nullptr) raw->plbuf_write = 1;
    s->adv(0);
    if (device_ != kNull) s->clear();
    stream_ = std::move(s);
    output_ = std::move(output);
    guard.Check();
}

// Writes the current picture as colour PostScript by replaying the window's plot buffer into a
// temporary stream. Needs a window whose Initialize has succeeded, since it reads stream_.
void PlotWindow::Print(const std::string& file) {
    out::Write("Trying to print a window " + file + "\n");
    if (file.empty()) throw Refused("Print needs a file name");
    PlotFile output(file);
    PlotGuard guard;
    {
        // The inner block ends this stream, and with it PLplot's writing, before the result is
        // checked and the file finished.
        plstream ps;
        ps.sdev("psc");
        ps.sfnam(output.path().c_str());
        ps.sfile(output.stream());
        ps.cpstrm(*stream_, false);
        ps.replot();
    }
    // A picture PLplot failed to make leaves the older file.
    guard.Check();
    output.Finish();
    if (!output.failure().empty()) throw Refused(output.Message());
}

// Gives -1 for an empty pane or a slot out of range. Slots count along the rows: with 3 columns,
// row 1 col 2 is slot 5.
int PlotWindow::Type(int row, int col) const {
    Graph* g = Pane(row * columns_ + col);
    return g != nullptr ? g->Type() : -1;
}

// Tests against the size of panes_, which ChooseSlot may have grown past rows times columns.
Graph* PlotWindow::Pane(int slot) const {
    if (slot < 0 || slot >= static_cast<int>(panes_.size())) return nullptr;
    return panes_[slot].get();
}

// Searches the visible grid only; panes added beyond it are not found by name.
Graph* PlotWindow::Find(const std::string& name) const {
    for (int k = 0; k < rows_ * columns_; ++k)
        if (panes_[k] && panes_[k]->name() == name) return panes_[k].get();
    return nullptr;
}

// Picks the slot for a graph. A pane in the grid already bearing the name wins, whatever row and
// col say. A negative row or col then means the first empty or unnamed pane, or slot 0 when all
// are taken. Otherwise the position decides, and it must lie inside the grid unless beyond is set.
int PlotWindow::ChooseSlot(const std::string& name, int row, int col, bool beyond) {
    const int count = rows_ * columns_;
    for (int k = 0; k < count; ++k)
        if (panes_[k] && panes_[k]->name() == name) return k;
    if (row < 0 || col < 0) {
        for (int k = 0; k < count; ++k)
            if (!panes_[k] || panes_[k]->name().empty()) return k;
        return 0;
    }
    if (!beyond && (row >= rows_ || col >= columns_))
        throw Refused("pane row " + std::to_string(row) + " col " + std::to_string(col) + " is outside the window of " +
                      std::to_string(rows_) + " x " + std::to_string(columns_) + " panes");
    int slot = row * columns_ + col;
    // In a 2 x 3 window, row 2 col 0 is slot 6, so the list grows from 6 to 7 entries.
    if (slot >= static_cast<int>(panes_.size())) panes_.resize(slot + 1);
    return slot;
}

// Returns the graph in the chosen pane, calling make only if the pane is empty or holds another
// type. The type number must belong to G alone, because the cast relies on it.
template <class G, class Make>
G& PlotWindow::MakeGraph(const std::string& name, int row, int col, int type, bool beyond, Make make) {
    int k = ChooseSlot(name, row, col, beyond);
    if (panes_[k] && panes_[k]->Type() == type) return static_cast<G&>(*panes_[k]);
    // The old graph is destroyed before its successor is built, so if make throws, the pane stays
    // empty.
    panes_[k].reset();
    // PLplot numbers panes from 1, slots count from 0.
    std::unique_ptr<G> g = make(k + 1);
    G& ref = *g;
    panes_[k] = std::move(g);
    return ref;
}

Cut& PlotWindow::MakeCut(const std::string& name, int row, int col) {
    return MakeGraph<Cut>(name, row, col, Graph::kCut, false,
                          [&](int pane) { return std::make_unique<Cut>(*this, name, pane); });
}

Chart& PlotWindow::MakeChart(const std::string& name, int row, int col) {
    return MakeGraph<Chart>(name, row, col, Graph::kChart, false,
                            [&](int pane) { return std::make_unique<Chart>(*this, name, pane); });
}

XSection& PlotWindow::MakeXSection(FieldServer& f, const std::string& name, int row, int col, bool beyond) {
    XSection& x = MakeGraph<XSection>(name, row, col, Graph::kXSection, beyond,
                                      [&](int pane) { return std::make_unique<XSection>(*this, f, name, pane); });
    // Needed for a reused graph, which may still show another structure; make receives f only when
    // a new one is built.
    x.Bind(f);
    return x;
}

Perspective& PlotWindow::MakePerspective(FieldServer& f, const std::string& name, int row, int col) {
    Perspective& p = MakeGraph<Perspective>(name, row, col, Graph::kPerspective, false, [&](int pane) {
        // Written only when a new graph is built; subtracting 1 turns the pane number back into
        // the slot.
        out::Write("Perspective index " + std::to_string(pane - 1) + "\n");
        return std::make_unique<Perspective>(*this, f, name, pane);
    });
    p.Bind(f);
    return p;
}

// Removes the graphs that show f, called through the hook when a structure is deleted, so that no
// pane keeps a pointer to it. Only cross sections and perspectives are asked for a structure; for
// other types shown stays null and cannot match. The emptied pane is free for ChooseSlot to hand
// out again.
void PlotWindow::DropStructure(const FieldServer& f) {
    for (std::unique_ptr<Graph>& g : panes_) {
        if (!g) continue;
        const FieldServer* shown = nullptr;
        if (g->Type() == Graph::kXSection) shown = static_cast<XSection&>(*g).structure();
        if (g->Type() == Graph::kPerspective) shown = static_cast<Perspective&>(*g).structure();
        if (shown == &f) g.reset();
    }
}

// The size counts only when a window has to be made. plw is set after Initialize succeeds, so a
// failure leaves it null and the next call tries again.
PlotWindow& DefaultWindow(int size) {
    if (plw != nullptr) return *plw;
    auto w = std::make_unique<PlotWindow>(1, 1, size, size, NOPLOT ? PlotWindow::kNull : PlotWindow::kXcairo);
    w->Initialize(true);
    plw = w.release();
    return *plw;
}

// Tcl command that replaces the current window. It parses the options, checks the size,
// initialises the new window and only then closes the old one, so a refused request leaves the old
// window in use.
int window_tcl(ClientData, Tcl_Interp* interp, int argc, const char* argv[]) {
    TclInterp_cl ti(interp);
    UserParamList displays(12);
    ParamParse parse(ti, "window");
    UserParamList& list = parse.List();
    struct Choice {
        const char* name;
        int device;
        int def;
        const char* help;
    };
    const Choice choices[] = {
        {"xcairo", PlotWindow::kXcairo, 1, "xcairo"}, {"aqt", PlotWindow::kAqt, 0, "aquaterm"},
        {"xwin", PlotWindow::kXwin, 0, "xwin"},       {"tk", PlotWindow::kTk, 0, "xcairo"},
        {"ntk", PlotWindow::kNtk, 0, "xcairo"},       {"epscairo", PlotWindow::kEpscairo, 0, nullptr},
        {"psttfc", PlotWindow::kPsttfc, 0, nullptr},  {"pngcairo", PlotWindow::kPngcairo, 0, nullptr},
        {"pngqt", PlotWindow::kPngqt, 0, nullptr},    {"epsqt", PlotWindow::kEpsqt, 0, nullptr},
        {"pdfcairo", PlotWindow::kPdfcairo, 0, nullptr}, {"null", PlotWindow::kNull, 0, "null"},
    };
    for (const Choice& c : choices) new UserParamBool(c.name, c.def, c.help, 0, displays);
    new UserParamSwitch("display", displays, "interactive display", 1, list);
    auto* file = new UserParamString("file", nullptr, "filename for output", 0, list);
    auto* rows = new UserParamInt("rows", 1, "number of rows of panes in the window", 0, list);
    auto* columns = new UserParamInt("columns", 1, "number of columns of panes in the window", 0, list);
    auto* width = new UserParamInt("width", 600, "width of a pane in pixels", 0, list);
    auto* height = new UserParamInt("height", 600, "height of a pane in pixels", 0, list);
    parse.Clear();
    int code = parse.Parser(argc, argv, "window");
    if (code != 0) return code;

    const int r = rows->IntValue(), c = columns->IntValue(), w = width->IntValue(), h = height->IntValue();
    if (r < 1 || c < 1 || w < 1 || h < 1)
        throw Refused("the rows, columns, width and height of a window must each be at least 1");
    // At the default width of 600, 54 columns make 32400 pixels and pass, while 55 make 33000 and
    // are refused. The products are formed in long so that large options don't overflow int first.
    if (static_cast<long>(r) * c > 4096 || static_cast<long>(w) * c > 32767 || static_cast<long>(h) * r > 32767)
        throw Refused("a window holds at most 4096 panes and 32767 pixels across and down");

    int device = NOPLOT ? PlotWindow::kNull : PlotWindow::kXcairo;
    bool named = false;
    if (UserParam* chosen = parse.ChosenChoice("display")) {
        for (const Choice& ch : choices)
            if (chosen->Name() == ch.name) device = ch.device;
        // A device the user asked for must work or fail. Only the unnamed default may fall back to
        // the null device.
        named = true;
    }
    // Stays empty when no file was given; Initialize refuses that for devices that write a file.
    std::string fileName = file->IsSpecified() && file->StringValue() ? file->StringValue() : "";
    auto made = std::make_unique<PlotWindow>(r, c, w, h, device, fileName);
    made->Initialize(!named);
    // The old window's file is complete only when its stream ends; a
    // failure to write it is reported once the new window is in place.
    std::string failure = plw != nullptr ? plw->Close() : "";
    // The destructor calls Close again, which has nothing left to do, so the failure isn't printed
    // as well as thrown.
    delete plw;
    plw = made.release();
    if (!failure.empty()) throw Refused(failure);
    return TCL_OK;
}
