// The one plotting window: a PLplot stream divided into rows x columns
// panes, each holding at most one graph; its colour maps; printing it to a
// PostScript file; and the `window` command.
#ifndef TERVAN_PLOT_PLOTWINDOW_H
#define TERVAN_PLOT_PLOTWINDOW_H

#include <tcl.h>

#include <memory>
#include <string>
#include <vector>

class Chart;
class Cut;
class FieldServer;
class Graph;
class Perspective;
class PlotFile;
class XSection;
class plstream;

class PlotWindow {
public:
    // Device indexes into kDevices.
    enum Device { kAqt, kXcairo, kTk, kNtk, kXwin, kEpscairo, kPsttfc, kPngcairo, kPdfcairo, kEpsqt, kPngqt, kNull };
    static const char* const kDevices[12];
    static bool IsScreen(int device);
    static bool IsFile(int device);

    // A window not yet started; Initialize starts it.
    PlotWindow(int rows, int columns, int paneWidth, int paneHeight, int device, const std::string& file = "");
    // Close, a failure written to standard error.
    ~PlotWindow();
    PlotWindow(const PlotWindow&) = delete;
    PlotWindow& operator=(const PlotWindow&) = delete;

    // Deletes the graphs and ends the stream: a file device writes its
    // file then. Answers "" or, when the file could not be written, the
    // message naming it and the reason.
    std::string Close();

    // Checks the device and starts the stream. Refused (TervanError, no
    // stream made): a device PLplot does not offer (the message lists
    // those it offers), a file device without a file or with a file that
    // cannot be written, a screen device without a display, unless
    // `byDefault`, when the window falls back to "null" with a note.
    void Initialize(bool byDefault);
    // Writes the window's picture to a colour PostScript file ("psc"); the
    // window's own stream is not changed.
    void Print(const std::string& file);

    // The type code of the graph in the pane (-1 when empty).
    int Type(int row, int col) const;
    // The first graph of that name among the rows x columns panes.
    Graph* Find(const std::string& name) const;
    // The graph of a slot, or null.
    Graph* Pane(int slot) const;

    // The graph of each kind named by the text in pane (row, col), found
    // or made by the pane rule: a pane holding a graph of that name, else
    // (row or col negative) the first empty or unnamed pane, pane 0 when
    // there is none, else pane row x columns + col. A graph of another
    // kind there is replaced. A row or col outside the window is refused
    // unless `beyond` (a slot past the panes that the name search skips).
    Cut& MakeCut(const std::string& name, int row, int col);
    Chart& MakeChart(const std::string& name, int row, int col);
    XSection& MakeXSection(FieldServer& f, const std::string& name, int row, int col, bool beyond = false);
    Perspective& MakePerspective(FieldServer& f, const std::string& name, int row, int col);

    // Removes the graphs that show this structure (it is being deleted).
    void DropStructure(const FieldServer& f);

    plstream& stream() { return *stream_; }
    int rows() const { return rows_; }
    int columns() const { return columns_; }
    int paneWidth() const { return paneWidth_; }
    int paneHeight() const { return paneHeight_; }
    int device() const { return device_; }
    const std::string& file() const { return file_; }
    int geometryWidth() const { return paneWidth_ * columns_; }
    int geometryHeight() const { return paneHeight_ * rows_; }

    // Set by `plot1d` ynumlab.perp / ylab.perp.
    int ynumPerp = 0;
    double ylabOffset = 0.0;

private:
    int ChooseSlot(const std::string& name, int row, int col, bool beyond);
    template <class G, class Make>
    G& MakeGraph(const std::string& name, int row, int col, int type, bool beyond, Make make);

    int rows_, columns_, paneWidth_, paneHeight_, device_;
    std::string file_;
    std::unique_ptr<plstream> stream_;
    std::unique_ptr<PlotFile> output_;  // a file device's file
    std::vector<std::unique_ptr<Graph>> panes_;
};

// The window; null until one is made.
extern PlotWindow* plw;

// The window, made when there is none: 1 x 1 pane of 400 x 400 pixels,
// device "null" under -noplot and "xcairo" otherwise.
PlotWindow& DefaultWindow(int size = 400);

// The devices PLplot offers in this process.
std::vector<std::string> OfferedDevices();

void cmap0_init(plstream& pls);
void cmap1_init(plstream& pls);

int window_tcl(ClientData, Tcl_Interp* interp, int argc, const char* argv[]);

#endif
