#include "shell/ParamParse.h"

void ClearParserChoices() {}
