/*
 * Keeps a tree of named nodes and walks it one path word per level. The command functions first
 * pass their key words through the installed resolver, then hand the converted path to the
 * matching tree operation on the one process-wide root list. The tree operations compare words
 * exactly and never convert, so a caller that skips the conversion reaches different keys.
 * Failures leave as TervanError exceptions; the command functions themselves return only TCL_OK.
 */
#include "shell/Pdb.h"

#include <utility>

#include "shell/Error.h"
#include "shell/TclInterp.h"

namespace {

// Built on first use, so a resolver can be installed at any point of start-up. Until then the
// function object is empty and tests false.
PdbNameResolver& Resolver() {
    static PdbNameResolver resolver;
    return resolver;
}

// Converts one word in place; false, with the message appended to
// `messages`, when it cannot be converted.
bool Convert(int position, std::string& word, std::string& messages) {
    // Both fields start empty, so without a resolver the word falls through every branch
    // unchanged.
    PdbNameMatch m;
    if (Resolver()) m = Resolver()(word);
    if (m.region && m.solution) {
        // Positions count from 1. If A names both region R and solution S, the path A A A becomes
        // R, then S, and the third A is refused.
        if (position == 1) {
            word = *m.region;
        } else if (position == 2) {
            word = *m.solution;
        } else {
            messages += "error - passed argument for pdb matches both " + *m.region + " " + *m.solution;
            return false;
        }
    } else if (m.region) {
        word = *m.region;
    } else if (m.solution) {
        word = *m.solution;
    }
    return true;
}

// The words 0 to `last`, each followed by a blank.
std::string JoinUpTo(const std::vector<std::string>& path, size_t last) {
    std::string s;
    // The second bound lets a caller pass path.size() to mean the whole path. The blank after the
    // last word also separates it from any text that follows in a message.
    for (size_t i = 0; i <= last && i < path.size(); ++i) s += path[i] + " ";
    return s;
}

// The text in `before` leads the message; PdbDump passes the lines it has listed so far, the other
// caller passes nothing.
[[noreturn]] void NotFound(const std::string& before, const std::vector<std::string>& path, size_t i) {
    throw TervanError(before + "Couldn't find parameter " + JoinUpTo(path, i), {"TERVAN", "PDB", "NOTFOUND"});
}

// Goes depth first in insertion order. A node with children prints its name alone, even when it
// also holds a value; a leaf without a value prints its name and a blank.
void Dump(const NameValueList& list, size_t depth, std::string& out) {
    for (const NameValue* n : list) {
        out.append(4 * depth, ' ');
        if (n->children().count() > 0) {
            out += n->name() + "\n";
            Dump(n->children(), depth + 1, out);
        } else {
            out += n->name() + " " + n->value() + "\n";
        }
    }
}

// The node of `name` in `list`, appended when missing.
NameValue* FindOrAdd(NameValueList& list, const std::string& name) {
    // Appending only after a failed search keeps names unique within a list, which matters because
    // FindValue stops at the first match.
    if (NameValue* n = FindValue(list, name)) return n;
    NameValue* n = new NameValue(name);
    list.append(n);
    return n;
}

// The words after the command name, converted.
std::vector<std::string> ConvertedWords(int first, int last, const char* argv[]) {
    // Takes the half-open range from first to last, so equal bounds give an empty path.
    return PdbConvertPath(std::vector<std::string>(argv + first, argv + last));
}

[[noreturn]] void WrongArgs(const char* usage) {
    throw TervanError(std::string("wrong # args: should be \"") + usage + "\"", {"TCL", "WRONGARGS"});
}

}  // namespace

NameValue::NameValue(std::string name) : name_(std::move(name)), children_(2) {}

NameValue::~NameValue() {
    // A path may be as deep as a script likes: the subtree is taken apart
    // node by node instead of through one nested destructor per level.
    std::vector<NameValue*> pending(children_.begin(), children_.end());
    children_.NameValueBag::deleteme();  // drops the slots, not the nodes
    while (!pending.empty()) {
        NameValue* n = pending.back();
        pending.pop_back();
        pending.insert(pending.end(), n->children_.begin(), n->children_.end());
        // The children are already in `pending`, so n's list can be emptied before the delete. Its
        // destructor then finds nothing to walk, and nesting stays one level deep: for a chain a,
        // b, c, deleting a frees b, then c, from this loop.
        n->children_.NameValueBag::deleteme();
        delete n;
    }
}

const std::string& NameValue::value() const {
    // The function returns a reference, so the empty text must outlive the call.
    static const std::string none;
    return value_ ? *value_ : none;
}

NameValueList& ParamData() {
    static NameValueList data(2);
    return data;
}

NameValue* FindValue(const NameValueList& list, const std::string& name) {
    for (NameValue* n : list)
        if (n->name() == name) return n;
    return nullptr;
}

// Replaces any earlier resolver. Nodes already in the tree keep the names they were stored under.
void SetPdbNameResolver(PdbNameResolver resolver) { Resolver() = std::move(resolver); }

std::vector<std::string> PdbConvertPath(const std::vector<std::string>& words) {
    std::vector<std::string> path = words;
    std::string messages;
    bool ok = true;
    // Works on a copy, so the caller's words stay as they were when this throws.
    for (size_t i = 0; i < path.size(); ++i)
        if (!Convert(static_cast<int>(i) + 1, path[i], messages)) ok = false;
    if (!ok) throw TervanError(messages, {"TERVAN", "PDB", "AMBIGUOUS"});
    return path;
}

std::string PdbGet(const NameValueList& root, const std::vector<std::string>& path) {
    if (path.empty()) WrongArgs("pdbGet key ?key ...?");
    const NameValueList* list = &root;
    const NameValue* node = nullptr;
    for (size_t i = 0; i < path.size(); ++i) {
        node = FindValue(*list, path[i]);
        if (node == nullptr) NotFound("", path, i);
        list = &node->children();
    }
    // After a value is set at a b, reading a fails here, even if a was given a value of its own.
    // The path is not empty, so node cannot be null.
    if (node->children().count() > 0)
        throw TervanError("Found a list of parameters at " + JoinUpTo(path, path.size()) + "instead of a single value",
                          {"TERVAN", "PDB", "LIST"});
    return node->value();
}

void PdbSet(NameValueList& root, const std::vector<std::string>& path, const std::string& value) {
    // Guarantees that the loop runs at least once and node is set when its value is stored.
    if (path.empty()) WrongArgs("pdbSet key ?key ...? value");
    NameValueList* list = &root;
    NameValue* node = nullptr;
    for (const std::string& word : path) {
        // On an empty tree the path a b creates a without a value, then b beneath it; only b
        // receives the value.
        node = FindOrAdd(*list, word);
        list = &node->children();
    }
    node->SetValue(value);
}

// A node created merely as a step on a longer path counts as existing, whether or not it has a
// value.
bool PdbExists(const NameValueList& root, const std::vector<std::string>& path) {
    if (path.empty()) return false;
    const NameValueList* list = &root;
    for (const std::string& word : path) {
        const NameValue* node = FindValue(*list, word);
        if (node == nullptr) return false;
        list = &node->children();
    }
    return true;
}

std::string PdbDump(const NameValueList& root, const std::vector<std::string>& path) {
    std::string out;
    const NameValueList* list = &root;
    for (size_t d = 0; d < path.size(); ++d) {
        const NameValue* node = FindValue(*list, path[d]);
        if (node == nullptr) NotFound(out, path, d);
        // The path words serve as headings: for a b, a starts at column 0, b at 4 and the children
        // of b at 8.
        out.append(4 * d, ' ');
        out += path[d] + "\n";
        list = &node->children();
    }
    Dump(*list, path.size(), out);
    return out;
}

int pdbGet_tcl(ClientData, Tcl_Interp* interp, int argc, const char* argv[]) {
    // argc includes the command name, so 2 means one key word.
    if (argc < 2) WrongArgs("pdbGet key ?key ...?");
    std::vector<std::string> path = ConvertedWords(1, argc, argv);
    TclInterp_cl(interp).AppendResult(PdbGet(ParamData(), path));
    return TCL_OK;
}

int pdbSet_tcl(ClientData, Tcl_Interp*, int argc, const char* argv[]) {
    if (argc < 3) WrongArgs("pdbSet key ?key ...? value");
    // Every word is converted before anything is created, so a refused
    // command leaves the tree as it was.
    std::vector<std::string> path = ConvertedWords(1, argc - 1, argv);
    // The last word is stored as typed: a value that happens to spell a region's alias is not
    // converted.
    PdbSet(ParamData(), path, argv[argc - 1]);
    return TCL_OK;
}

int pdbExists_tcl(ClientData, Tcl_Interp* interp, int argc, const char* argv[]) {
    // No count check is needed: without key words the path is empty and the answer is 0.
    std::vector<std::string> path = ConvertedWords(1, argc, argv);
    TclInterp_cl(interp).AppendResult(PdbExists(ParamData(), path) ? "1" : "0");
    return TCL_OK;
}

int pdbDump_tcl(ClientData, Tcl_Interp* interp, int argc, const char* argv[]) {
    // Without key words the path is empty, which lists the whole tree.
    std::vector<std::string> path = ConvertedWords(1, argc, argv);
    TclInterp_cl(interp).AppendResult(PdbDump(ParamData(), path));
    return TCL_OK;
}
