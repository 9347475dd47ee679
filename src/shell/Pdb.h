// The parameter database: a tree of named values addressed by a path of key
// words, read and written by the commands pdbGet, pdbSet, pdbExists and
// pdbDump. Before a path is used, every word that names a region or a
// solution variable (by its name or an alias) is replaced by the canonical
// name, so the tree holds one key per region and per solution variable.
//
// The system's own code reads the database only through the start-up
// scripts' procedures (PdbAccess.h), never through this tree.
#ifndef TERVAN_SHELL_PDB_H
#define TERVAN_SHELL_PDB_H

#include <tcl.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "shell/Container.h"

class NameValue;
TERVAN_CONTAINERS(NameValue);

// One node of the tree: a name, an optional value and the child nodes in
// the order they were added. A node may hold a value and children at once.
// Deleting a node deletes its whole subtree.
class NameValue {
public:
    explicit NameValue(std::string name);
    virtual ~NameValue();
    NameValue(const NameValue&) = delete;
    NameValue& operator=(const NameValue&) = delete;

    const std::string& name() const { return name_; }
    bool hasValue() const { return value_.has_value(); }
    // The value, or the empty text when none was set.
    const std::string& value() const;
    void SetValue(const std::string& value) { value_ = value; }

    // The child nodes; the node owns them.
    NameValueList& children() { return children_; }
    const NameValueList& children() const { return children_; }

private:
    std::string name_;
    std::optional<std::string> value_;
    NameValueList children_;
};

// The top-level nodes of the process's database. It only grows during a run.
NameValueList& ParamData();

// The first node of the list whose name equals `name` exactly; null if none.
NameValue* FindValue(const NameValueList& list, const std::string& name);

// What a path word names: the canonical name of the region and of the
// solution variable it matches, if any.
struct PdbNameMatch {
    std::optional<std::string> region;
    std::optional<std::string> solution;
};

// Tells which region and which solution variable a word names. The regions
// and solution variables live above the shell, so start-up installs the
// real resolver; without one no word is converted.
using PdbNameResolver = std::function<PdbNameMatch(const std::string& word)>;
void SetPdbNameResolver(PdbNameResolver resolver);

// Replaces every word naming a region or a solution variable by its
// canonical name. A word naming both is the region at position 1 (the first
// word), the solution variable at position 2, and an error anywhere else.
// All words are converted; when any fails, throws TervanError with the
// messages of all failed words one after the other.
std::vector<std::string> PdbConvertPath(const std::vector<std::string>& words);

// The operations on a tree with root list `root`, on paths already
// converted. Those that can fail throw TervanError with the command's
// message and change nothing.

// The value at the path (empty when the node has none). Fails when a word is
// missing or the path ends at a node with children.
std::string PdbGet(const NameValueList& root, const std::vector<std::string>& path);
// Creates the missing nodes of the path (at least one word) and replaces
// the last node's value; its children stay.
void PdbSet(NameValueList& root, const std::vector<std::string>& path, const std::string& value);
// True when every word of a non-empty path is found.
bool PdbExists(const NameValueList& root, const std::vector<std::string>& path);
// The listing of the whole tree (empty path) or of the sub-tree at the path:
// a line per node, indented four blanks per level, a leaf as its name, a
// blank and its value. Fails when a word is missing; the message then
// begins with the lines listed before it.
std::string PdbDump(const NameValueList& root, const std::vector<std::string>& path);

// The commands, on ParamData().
int pdbGet_tcl(ClientData, Tcl_Interp* interp, int argc, const char* argv[]);
int pdbSet_tcl(ClientData, Tcl_Interp* interp, int argc, const char* argv[]);
int pdbExists_tcl(ClientData, Tcl_Interp* interp, int argc, const char* argv[]);
int pdbDump_tcl(ClientData, Tcl_Interp* interp, int argc, const char* argv[]);

#endif
