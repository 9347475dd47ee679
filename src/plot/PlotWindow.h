// The one plotting window: the PLplot stream and its panes of graphs.
#ifndef TERVAN_PLOT_PLOTWINDOW_H
#define TERVAN_PLOT_PLOTWINDOW_H

class PlotWindow {
public:
    PlotWindow() = default;
    virtual ~PlotWindow() = default;
    PlotWindow(const PlotWindow&) = delete;
    PlotWindow& operator=(const PlotWindow&) = delete;
};

// The window; null until one is made.
extern PlotWindow* plw;

#endif
