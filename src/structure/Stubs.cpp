#include "shell/Error.h"
#include "structure/MeshFormats.h"
#define STUB(sig) sig { throw TervanError("not yet", {"TERVAN"}); }
STUB(ReadResult TifRead(const std::string&, const FieldServer&))
STUB(ReadResult TdrRead(TclInterp_cl&, const std::string&, const FieldServer&))
STUB(void AvsWrite(FieldServer&, const std::string&))
STUB(void GeomWrite(FieldServer&, const std::string&))
STUB(void TecplotWrite(FieldServer&, const std::string&))
STUB(void DfiseWrite(FieldServer&, const std::string&))
STUB(void ExoWrite(FieldServer&, const std::string&, bool))
STUB(void JsonWrite(FieldServer&, const std::string&))
STUB(void CoutWrite(FieldServer&, const std::string&))
