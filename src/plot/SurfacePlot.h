// Perspective plots: the plot variable of a two-dimensional structure as a
// surface over its plane with a base contour map, or its mesh edges in
// three dimensions; and the `plot3d` command.
#ifndef TERVAN_PLOT_SURFACEPLOT_H
#define TERVAN_PLOT_SURFACEPLOT_H

#include <tcl.h>

#include <string>

#include "plot/Graph.h"

class FieldServer;

class Perspective : public Graph {
public:
    Perspective(PlotWindow& window, FieldServer& f, const std::string& name, int pane)
        : Graph(window, name, pane), fs_(&f) {}

    int Type() const override { return kPerspective; }
    // Labels, title and the x and y limits; the z limits stay.
    void Clear() override;
    // Shows the structure; another one than before forgets the x and y
    // limits it fixed.
    void Bind(FieldServer& f);
    FieldServer* structure() const { return fs_; }
    void Draw(TclInterp_cl& interp);

    int zGiven[2] = {0, 0};
    double zLimit[2] = {0, 0};
    double dataMin = 0, dataMax = 0;
    double altitude = 40, azimuth = 115;
    int grid = 0;
    std::string zlab;
    int log = 0;

private:
    FieldServer* fs_;
};

// The projected extent of the unit box seen from azimuth and altitude
// (degrees): smallest u, smallest v, largest u, largest v.
void ProjectedExtent(double azimuth, double altitude, double out[4]);

int plot3d_tcl(ClientData, Tcl_Interp* interp, int argc, const char* argv[]);

#endif
