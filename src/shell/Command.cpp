/*
 * Connects Tcl to the command handlers. Registration keeps each handler pointer in a heap cell
 * passed as client data, and the trampoline reads it back and enters the wrapper. The wrapper
 * turns a handler's exception into a Tcl result and error code. Nested runs share one help flag,
 * saved and restored around each.
 */
#include "shell/Command.h"

#include <new>
#include <string>

#include "shell/Error.h"
#include "shell/Output.h"
#include "shell/StructureHold.h"
#include "shell/TclInterp.h"

namespace {

// Clears any partial result first, so the message stands alone; an empty code becomes the single
// word TERVAN.
void Fail(Tcl_Interp* interp, const std::string& message, const std::vector<std::string>& code) {
    Tcl_ResetResult(interp);
    TclInterp_cl w(interp);
    w.AppendResult(message);
    w.SetErrorCode(code.empty() ? std::vector<std::string>{"TERVAN"} : code);
}

int Trampoline(ClientData data, Tcl_Interp* interp, int argc, const char* argv[]) {
    return RunHandler(*static_cast<CommandHandler*>(data), interp, argc, argv);
}

// Tcl calls this when the command is deleted or replaced, which frees the cell from
// RegisterCommand.
void DeleteEntry(ClientData data) { delete static_cast<CommandHandler*>(data); }

// The note of the innermost running command.
bool helpPrinted = false;

// Gives a wrapper run a fresh note and puts the outer run's note back.
class HelpNoteScope {
public:
    HelpNoteScope() : outer_(helpPrinted) { helpPrinted = false; }
    ~HelpNoteScope() { helpPrinted = outer_; }
    HelpNoteScope(const HelpNoteScope&) = delete;
    HelpNoteScope& operator=(const HelpNoteScope&) = delete;

private:
    bool outer_;
};

// Flushes what the command printed when it ends, however it ends.
struct FlushAtEnd {
    FlushAtEnd() = default;
    ~FlushAtEnd() { out::Flush(); }
    FlushAtEnd(const FlushAtEnd&) = delete;
    FlushAtEnd& operator=(const FlushAtEnd&) = delete;
};

}  // namespace

void NoteHelpPrinted() { helpPrinted = true; }

int RunHandler(CommandHandler handler, Tcl_Interp* interp, int argc, const char* argv[]) {
    // Destructors run in reverse order: the hold ends first, then the outer note returns, and the
    // flush comes last, even after a caught exception.
    FlushAtEnd flush;
    HelpNoteScope note;
    StructureHold::Run run(argc > 0 ? argv[0] : nullptr);
    try {
        int code = handler(nullptr, interp, argc, argv);
        return code == TCL_RETURN && helpPrinted ? TCL_OK : code;
    } catch (const TervanError& e) {
        Fail(interp, e.what(), e.Code());
    } catch (const std::bad_alloc&) {
        // Must precede the std::exception clause, which would otherwise catch bad_alloc and report
        // INTERNAL.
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
