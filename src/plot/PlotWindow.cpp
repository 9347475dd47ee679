#include "plot/PlotWindow.h"

PlotWindow* plw = nullptr;
