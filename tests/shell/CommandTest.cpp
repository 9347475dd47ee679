#include "shell/Command.h"

#include <gtest/gtest.h>
#include <tcl.h>

#include <string>
#include <utility>

#include "shell/Error.h"
#include "shell/Output.h"
#include "shell/ParamParse.h"
#include "shell/TclInterp.h"

namespace {

// A command with one option that answers "-help" the usual way.
int ParsingCommand(ClientData, Tcl_Interp* interp, int argc, const char* argv[]) {
    TclInterp_cl ti(interp);
    ParamParse parse(ti, "a parsing command");
    new UserParamFloat("x", 1.0, "a real", 0, parse.List());
    parse.Clear();
    int code = parse.Parser(argc, argv, "parsing");
    if (code != 0) return code;
    ti.AppendResult("parsed");
    return TCL_OK;
}

// A command that evaluates its one word as a script and relays the code.
int RelayingCommand(ClientData, Tcl_Interp* interp, int argc, const char* argv[]) {
    if (argc != 2) throw TervanError("relay takes one script");
    return Tcl_EvalEx(interp, argv[1], -1, 0);
}

class CommandTest : public ::testing::Test {
protected:
    CommandTest() : interp_(Tcl_CreateInterp()) {
        RegisterCommand(interp_, "parsing", ParsingCommand);
        RegisterCommand(interp_, "relay", RelayingCommand);
    }
    ~CommandTest() override { Tcl_DeleteInterp(interp_); }

    // The code and result the registered command gives for these words, as
    // `catch` sees them (a script's top level would turn TCL_RETURN into
    // TCL_OK).
    std::pair<int, std::string> Run(const std::string& command) {
        Tcl_Obj* script = Tcl_NewStringObj("list [catch {", -1);
        Tcl_AppendToObj(script, command.c_str(), -1);
        Tcl_AppendToObj(script, "} r] $r", -1);
        Tcl_IncrRefCount(script);
        int code = Tcl_EvalObjEx(interp_, script, 0);
        Tcl_DecrRefCount(script);
        EXPECT_EQ(code, TCL_OK) << Result();
        Tcl_Obj* both = Tcl_GetObjResult(interp_);
        Tcl_Obj* first = nullptr;
        Tcl_Obj* second = nullptr;
        Tcl_ListObjIndex(interp_, both, 0, &first);
        Tcl_ListObjIndex(interp_, both, 1, &second);
        int relayed = -1;
        Tcl_GetIntFromObj(interp_, first, &relayed);
        return {relayed, Tcl_GetString(second)};
    }
    std::string Result() const { return Tcl_GetStringResult(interp_); }

    Tcl_Interp* interp_;
};

// Only the help table turns the parser's 2 into success; a TCL_RETURN the
// handler relays stays TCL_RETURN, also after an inner command printed help.
TEST_F(CommandTest, HelpIsSuccessRelayedReturnIsNot) {
    struct Case {
        const char* command;
        int code;
        const char* result;
    } cases[] = {
        {"parsing -help", TCL_OK, ""},
        {"parsing x=2", TCL_OK, "parsed"},
        {"parsing y=2", TCL_ERROR, nullptr},
        {"relay {return -level 0 -code return r}", TCL_RETURN, "r"},
        {"relay {parsing -help; return -level 0 -code return r}", TCL_RETURN, "r"},
        {"relay {relay {parsing -help}; return -level 0 -code return r}", TCL_RETURN, "r"},
        {"relay {parsing -help}", TCL_OK, ""},
        {"relay {return -level 0 -code break}", TCL_BREAK, ""},
        {"relay {error boom}", TCL_ERROR, "boom"},
    };
    for (const Case& c : cases) {
        out::Capture cap;
        auto [code, result] = Run(c.command);
        EXPECT_EQ(code, c.code) << c.command;
        if (c.result != nullptr) {
            EXPECT_EQ(result, c.result) << c.command;
        }
    }
}

// A script goes on after a command's help table, and the table is printed.
TEST_F(CommandTest, ScriptGoesOnAfterHelp) {
    out::Capture cap;
    ASSERT_EQ(Tcl_EvalEx(interp_, "parsing -help; set after 1", -1, 0), TCL_OK) << Result();
    EXPECT_EQ(Result(), "1");
    EXPECT_NE(cap.out.find("a parsing command"), std::string::npos);
}

}  // namespace
