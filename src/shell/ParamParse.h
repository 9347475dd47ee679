// The command option parser (placeholder until the parser lands).
#ifndef TERVAN_SHELL_PARAMPARSE_H
#define TERVAN_SHELL_PARAMPARSE_H

// Empties the global choice lists of the material and solution switches.
void ClearParserChoices();

#endif
