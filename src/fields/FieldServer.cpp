#include "fields/FieldServer.h"

#include "mesh/Location.h"
#include "shell/Options.h"

FieldServer* fs = nullptr;
FieldServerList* fslist = nullptr;

FieldServer::FieldServer(const std::string& name) : name_(name) {
    Location::epsilon = 1e-8 * simopts.lengthScale;
}

FieldServer::~FieldServer() = default;

std::vector<Region*> FieldServer::MeshRegions(bool) const { return {}; }

double FieldServer::SetMinGridSp(double d) {
    Location::epsilon = d / 100.0;
    return Location::epsilon;
}
