#include "structure/FsCommand.h"

#include <cstddef>
#include <string>

#include "fields/FieldServer.h"
#include "mesh/EntityPool.h"
#include "shell/Error.h"
#include "shell/MemoryBudget.h"
#include "shell/ParamParse.h"
#include "shell/TclInterp.h"
#include "shell/StructureHold.h"

FieldServer* findfs(const std::string& name) {
    if (fslist == nullptr) return nullptr;
    for (FieldServer* f : *fslist)
        if (f->name() == name) return f;
    return nullptr;
}

namespace {

FieldServer& Named(const std::string& name) {
    FieldServer* f = findfs(name);
    if (f == nullptr) throw TervanError("Could not find FieldServer named " + name, {"TERVAN", "FS", name});
    return *f;
}

}  // namespace

// Without an action the command is refused with the list of actions.
int fs_tcl(ClientData, Tcl_Interp* interp, int argc, const char* argv[]) {
    TclInterp_cl ti(interp);
    ParamParse parse(ti, "fs");
    UserParamList& list = parse.List();
    auto* name = new UserParamString("name", nullptr, "fieldserver name", 0, list);
    auto* add = new UserParamBool("add", 0, "make a new fieldserver", 0, list);
    auto* lst = new UserParamBool("list", 0, "list all or current fieldservers", 0, list);
    auto* del = new UserParamBool("delete", 0, "delete a fieldserver", 0, list);
    auto* select = new UserParamBool("select", 0, "make name the current fieldserver", 0, list);
    auto* current = new UserParamBool("current", 0, "return name of current fieldserver", 0, list);
    auto* interpolate =
        new UserParamBool("interpolate", 0, "interpolate data from name server onto the current one", 0, list);
    auto* compare = new UserParamBool(
        "compare", 0, "compare two fieldservers (current and name=), same is 1 and different returns 0", 0, list);
    auto* md5 = new UserParamBool("md5", 0, "get the md5 hash of current fs", 0, list);

    parse.Clear();
    int code = parse.Parser(argc, argv, "fs");
    if (code != 0) return code;

    auto given = [](const UserParam* p) { return p->IsSpecified() && p->BoolValue(); };
    int actions = 0;
    for (const UserParam* p : {add, lst, del, select, interpolate, compare, md5}) actions += given(p) ? 1 : 0;
    std::string message;
    if (actions > 1) message += "Specify only one of: set, new, list, delete, select";
    bool named = name->IsSpecified() && name->StringValue() != nullptr;
    if (!named && (given(add) || given(del) || given(select) || given(interpolate) || given(compare)))
        message += "Missing \"name\" parameter";
    if (!message.empty()) throw TervanError(message, {"TERVAN", "FS"});
    std::string n = named ? name->StringValue() : "";
    if (fs == nullptr && !given(add) && !given(lst))
        throw TervanError("fs: there is no current structure", {"TERVAN", "FS"});

    if (given(add)) {
        StructureHold::Refuse(fs, "fs add");
        // The new structure becomes current with the tolerance in force.
        FieldServer::KeepTolerance keep;
        auto* f = new FieldServer(n);
        fslist->append(f);
        fs = f;
    } else if (given(current)) {
        ti.AppendResult(fs != nullptr ? fs->name() : std::string());
    } else if (given(lst)) {
        std::string names;
        for (FieldServer* f : *fslist) names += f->name() + " ";
        ti.AppendResult(names);
    } else if (given(del)) {
        FieldServer& f = Named(n);
        if (&f == fs) throw TervanError("Cannot delete current FieldServer", {"TERVAN", "FS"});
        StructureHold::Refuse(&f, "fs delete");
        StructureHold::Refuse(f.plotCopy(), "fs delete");
        StructureHold::Refuse(f.plotOwner(), "fs delete");
        fslist->subtract(&f);
        // The pools keep the blocks the structure's entities took, and the
        // heap its freed pages, for the next structure: in a long script
        // the resident size would stay at the largest structure it ever
        // held. Once the pools hold more than kIdleKept unused, both go
        // back to the system; below it, the pages are kept for the next
        // structure (giving them back and touching them again costs about
        // a fifth of the time of a flow that makes and deletes a small
        // structure at every step).
        constexpr std::size_t kIdleKept = std::size_t(16) << 20;
        if (EntityPool::TotalIdleBytes() > kIdleKept) {
            EntityPool::Trim();
            ReleaseFreeHeap();
        }
    } else if (given(select)) {
        FieldServer& chosen = Named(n);
        if (&chosen != fs) StructureHold::Refuse(fs, "fs select");
        fs = &chosen;
    } else if (given(compare)) {
        FieldServer& other = Named(n);
        ti.AppendResult(fs->Compare(&other) ? "1" : "0");
    } else if (given(interpolate)) {
        fs->InterpolateFrom(&Named(n));
    } else if (given(md5)) {
        ti.AppendResult(fs->md5_hash());
    } else {
        throw TervanError("fs: give one of the actions add, current, list, delete, select, interpolate, compare, md5",
                          {"TERVAN", "FS"});
    }
    return TCL_OK;
}
