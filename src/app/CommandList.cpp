// Lists, one a line, the commands the simulator registers: the build runs
// it to check that the command reference covers every one of them.
//
// A bare interpreter is filled the way start-up fills it (the command
// table and the MD5 commands); a command counts as the simulator's when it
// is new or its handler changed (the simulator's `exit` replaces Tcl's).
#include <tcl.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "app/Startup.h"
#include "shell/Md5.h"

namespace {

std::map<std::string, Tcl_CmdInfo> Commands(Tcl_Interp* interp) {
    std::map<std::string, Tcl_CmdInfo> all;
    if (Tcl_Eval(interp, "info commands") != TCL_OK) return all;
    Tcl_Obj* list = Tcl_GetObjResult(interp);
    Tcl_IncrRefCount(list);
    int n = 0;
    Tcl_Obj** names = nullptr;
    Tcl_ListObjGetElements(interp, list, &n, &names);
    for (int i = 0; i < n; ++i) {
        Tcl_CmdInfo info;
        if (Tcl_GetCommandInfo(interp, Tcl_GetString(names[i]), &info)) all[Tcl_GetString(names[i])] = info;
    }
    Tcl_DecrRefCount(list);
    return all;
}

bool SameHandler(const Tcl_CmdInfo& a, const Tcl_CmdInfo& b) {
    return a.proc == b.proc && a.objProc == b.objProc && a.clientData == b.clientData &&
           a.objClientData == b.objClientData;
}

}  // namespace

int main(int, char* argv[]) {
    Tcl_FindExecutable(argv[0]);
    Tcl_Interp* interp = Tcl_CreateInterp();
    std::map<std::string, Tcl_CmdInfo> before = Commands(interp);
    Md5_Init(interp);
    RegisterAllCommands(interp);
    for (const auto& [name, info] : Commands(interp)) {
        auto old = before.find(name);
        if (old == before.end() || !SameHandler(old->second, info)) std::printf("%s\n", name.c_str());
    }
    Tcl_DeleteInterp(interp);
    return 0;
}
