/*
 * Defines a TdrRead that throws TervanError on every call.
 */
#include "shell/Error.h"
#include "structure/MeshFormats.h"
#define STUB(sig) sig { throw TervanError("not yet", {"TERVAN"}); }
STUB(ReadResult TdrRead(TclInterp_cl&, const std::string&, const FieldServer&))
