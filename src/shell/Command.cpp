#include "shell/Command.h"

#include <new>
#include <string>

#include "shell/Error.h"
#include "shell/TclInterp.h"

namespace {

void Fail(Tcl_Interp* interp, const std::string& message, const std::vector<std::string>& code) {
    Tcl_ResetResult(interp);
    TclInterp_cl w(interp);
    w.AppendResult(message);
    w.SetErrorCode(code.empty() ? std::vector<std::string>{"TERVAN"} : code);
}

int Trampoline(ClientData data, Tcl_Interp* interp, int argc, const char* argv[]) {
    return RunHandler(*static_cast<CommandHandler*>(data), interp, argc, argv);
}

void DeleteEntry(ClientData data) { delete static_cast<CommandHandler*>(data); }

}  // namespace

int RunHandler(CommandHandler handler, Tcl_Interp* interp, int argc, const char* argv[]) {
    try {
        int code = handler(nullptr, interp, argc, argv);
        return code == 2 ? TCL_OK : code;
    } catch (const TervanError& e) {
        Fail(interp, e.what(), e.Code());
    } catch (const std::bad_alloc&) {
        Fail(interp, "out of memory", {"TERVAN", "NOMEM"});
    } catch (const std::exception& e) {
        Fail(interp, e.what(), {"TERVAN", "INTERNAL"});
    } catch (const char* text) {
        Fail(interp, text, {"TERVAN", "NUMERIC"});
    } catch (...) {
        Fail(interp, "internal error", {"TERVAN", "INTERNAL"});
    }
    return TCL_ERROR;
}

void RegisterCommand(Tcl_Interp* interp, const char* name, CommandHandler handler) {
    Tcl_CreateCommand(interp, name, Trampoline, new CommandHandler(handler), DeleteEntry);
}
