/*
 * Parses, stores and prints the typed options of shell commands. A value arrives on one of two
 * paths. SetValue takes it as text, and the numeric kinds try a plain decimal parse before they
 * hand the text to Tcl's expression evaluator. For a dialog, MakeWindow empties a global Tcl
 * variable and runs a Tcl procedure given that variable's name, and RetrieveValue later reads the
 * variable back. Both paths keep track of whether a value was given at all, apart from the value
 * itself. The option objects are allocated from the free stores defined at the end.
 */
#include "shell/UserParam.h"

#include <tcl.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <new>

#include "shell/Output.h"
#include "shell/Sanitizer.h"
#include "shell/Shell.h"
#include "shell/TclInterp.h"

namespace {

// What Classify makes of a word; kNo leaves the word to the expression evaluator.
enum class Plain { kNo, kInteger, kReal };

// Recognises a word that the expression evaluator reads as one decimal
// number: [+-] digits [. digits] [e [+-] digits], the integer part possibly
// empty when a fraction follows. An integer part of several digits with a
// leading 0 is left to the evaluator, which reads it as octal.
Plain Classify(const char* s) {
    const char* p = s;
    if (*p == '+' || *p == '-') ++p;
    const char* intStart = p;
    while (isdigit(static_cast<unsigned char>(*p))) ++p;
    long nInt = p - intStart;
    // "0" and "0.5" have an integer part of one digit and stay plain; "010" and "00.5" do not.
    if (nInt > 1 && *intStart == '0') return Plain::kNo;
    bool real = false;
    long nFrac = 0;
    if (*p == '.') {
        real = true;
        const char* f = ++p;
        while (isdigit(static_cast<unsigned char>(*p))) ++p;
        nFrac = p - f;
    }
    // At least one digit is needed before the exponent, so "5." and ".5" pass while ".", "+" and
    // "e5" do not.
    if (nInt + nFrac == 0) return Plain::kNo;
    if (*p == 'e' || *p == 'E') {
        real = true;
        ++p;
        if (*p == '+' || *p == '-') ++p;
        const char* e = p;
        while (isdigit(static_cast<unsigned char>(*p))) ++p;
        // An exponent mark without digits, as in "1e" or "1e+", is not a plain number.
        if (p == e) return Plain::kNo;
    }
    // The whole word has to be used up: "2*3" stops at the '*' and goes to the evaluator, while
    // "-1.5e3" reaches the end and is kReal.
    if (*p != '\0') return Plain::kNo;
    return real ? Plain::kReal : Plain::kInteger;
}

// The value of a plain number word, as the evaluator would give it; false
// for any other word and for values out of the range of a double.
bool PlainDouble(const char* s, double& v) {
    Plain kind = Classify(s);
    if (kind == Plain::kNo) return false;
    // strtod leaves errno alone on success, so an ERANGE from some earlier call would be taken for
    // this one without the reset.
    errno = 0;
    double d = strtod(s, nullptr);
    if (errno == ERANGE) return false;
    // The evaluator reads "-0" as the integer 0, whose double is +0.
    v = kind == Plain::kInteger ? d + 0.0 : d;
    return true;
}

// Accepts only words without fraction or exponent, so "1e3" is turned down here although its value
// is whole. On false, v is left as it was, also when the number does not fit a long long.
bool PlainInteger(const char* s, long long& v) {
    if (Classify(s) != Plain::kInteger) return false;
    errno = 0;
    long long l = strtoll(s, nullptr, 10);
    if (errno == ERANGE) return false;
    v = l;
    return true;
}

// Keeps the interpreter result across an evaluation that succeeds, so that
// a command substituted inside an option value leaves no text behind.
class KeepResult {
public:
    // The reference taken here keeps the old result object alive while the evaluation puts its own
    // result in the interpreter.
    explicit KeepResult(Tcl_Interp* interp) : interp_(interp), saved_(Tcl_GetObjResult(interp)) {
        Tcl_IncrRefCount(saved_);
    }
    ~KeepResult() { Tcl_DecrRefCount(saved_); }
    KeepResult(const KeepResult&) = delete;
    KeepResult& operator=(const KeepResult&) = delete;
    // Puts the old result back on success only. After a failure the interpreter keeps the error
    // message, which the caller has to pass on.
    int Done(int code) {
        if (code == TCL_OK) Tcl_SetObjResult(interp_, saved_);
        return code;
    }

private:
    Tcl_Interp* interp_;
    Tcl_Obj* saved_;
};

// Evaluates one number word: "1e-3" is converted directly without touching the interpreter,
// "2*0.5" goes through Tcl and gives 1.0. On an error v keeps its old value, because the evaluator
// writes to a local first.
int EvalDouble(TclInterp_cl& interp, const char* text, double& v) {
    if (PlainDouble(text, v)) return TCL_OK;
    KeepResult keep(interp.interp());
    double d = 0.0;
    int code = Tcl_ExprDouble(interp.interp(), text, &d);
    if (code == TCL_OK) v = d;
    return keep.Done(code);
}

// Help texts, paths and defaults may be null, and neither a std::string nor a "%s" may be given a
// null pointer.
const char* OrEmpty(const char* s) { return s != nullptr ? s : ""; }

}  // namespace

// ---------------------------------------------------------------- UserParam

UserParam::UserParam(const std::string& name, const char* help, int dialog)
    : help_(help), name_(name), dialog_(dialog) {}

// A derived constructor calls the base form without a list and joins in its own body. An object
// therefore enters its list once, after its own members are set, and not a second time through its
// base class.
UserParam::UserParam(const std::string& name, const char* help, int dialog, UserParamList& list)
    : UserParam(name, help, dialog) {
    Join(list);
}

// The PrintHelp methods share the column widths 15, 8 and 20 for name, type and default, so that
// the lines of different kinds line up; change them together.
void UserParam::PrintHelp() const {
    if (help_ != nullptr)
        out::Printf("%-15s %-8s %-20s %s\n", name_.c_str(), "", "", help_);
    else
        out::Printf("%-15s %-8s %-20s\n", name_.c_str(), "", "");
}

// Succeeds without doing anything for an option kept out of dialogs. A kind that can appear in a
// dialog has to override this and RetrieveValue.
int UserParam::MakeWindow(TclInterp_cl&, const char*) {
    if (dialog_ == 0) return TCL_OK;
    VESK_panic("UserParam::MakeWindow called for base class");
}

int UserParam::RetrieveValue(TclInterp_cl&) {
    if (dialog_ == 0) {
        ClearSpecified();
        return TCL_OK;
    }
    VESK_panic("UserParam::RetrieveValue called for base class");
}

void UserParam::ArrayValue(int& count, double** values) const {
    count = 0;
    *values = nullptr;
}

int UserParam::SetValue(TclInterp_cl& interp, const char*) {
    interp.AppendResult("Ambiguous or Unknown ");
    return TCL_ERROR;
}

// Turns an option name into the name of its Tcl variable: "Time.Step" becomes "time_step". Options
// shown together need names that still differ after this change, since the variables are global.
void UserParam::SafeName(const std::string& text) {
    varName_ = text;
    for (char& c : varName_) {
        c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
        if (c == '.') c = '_';
    }
}

// A missing variable and an empty text both count as not given. The flag is set before the caller
// converts the text, so it tells that something was entered, not that it was valid.
int UserParam::CheckSpecified(Tcl_Obj* obj) {
    int length = 0;
    if (obj != nullptr) Tcl_GetStringFromObj(obj, &length);
    if (length == 0) {
        ClearSpecified();
        return 0;
    }
    specified_ = 1;
    return 1;
}

int UserParam::MakeEntry(TclInterp_cl& interp, const char* proc, const char* path) {
    SafeName(name_);
    // Starting from an empty variable lets CheckSpecified recognise an entry that nobody filled
    // in, and removes what an earlier dialog left there.
    Tcl_SetVar2(interp.interp(), varName_.c_str(), nullptr, "", TCL_GLOBAL_ONLY);
    // The words are passed as separate list elements, so a help text with spaces or brackets
    // reaches the procedure unchanged and is not substituted.
    return interp.EvalObjv({proc, OrEmpty(path), name_, varName_, OrEmpty(help_)}, TCL_EVAL_GLOBAL);
}

// Works out the variable name if MakeEntry has not done so yet. The result is null when the
// variable does not exist, and no error message is left for that case.
Tcl_Obj* UserParam::DialogValue(TclInterp_cl& interp) {
    if (varName_.empty()) SafeName(name_);
    return Tcl_GetVar2Ex(interp.interp(), varName_.c_str(), nullptr, TCL_GLOBAL_ONLY);
}

// ----------------------------------------------------------- UserParamString

UserParamString::UserParamString(const std::string& name, const char* def, const char* help, int dialog)
    : UserParam(name, help, dialog) {
    // A null default leaves the optional empty, which keeps "no default" apart from a default of
    // empty text.
    if (def != nullptr) default_ = def;
}

UserParamString::UserParamString(const std::string& name, const char* def, const char* help, int dialog,
                                 UserParamList& list)
    : UserParamString(name, def, help, dialog) {
    Join(list);
}

void UserParamString::PrintHelp() const {
    const char* def = default_ ? default_->c_str() : nullptr;
    if (help_ != nullptr)
        out::Printf("%-15s %-8s %-20s %s\n", name_.c_str(), "String", OrEmpty(def), help_);
    else if (def != nullptr)
        out::Printf("%-15s %-8s %-20s\n", name_.c_str(), "String", def);
    else
        out::Printf("%-15s %-8s\n", name_.c_str(), "String");
}

int UserParamString::MakeWindow(TclInterp_cl& interp, const char* path) {
    return dialog_ == 0 ? TCL_OK : MakeEntry(interp, "MakeEntryString", path);
}

int UserParamString::RetrieveValue(TclInterp_cl& interp) {
    if (dialog_ == 0) {
        ClearSpecified();
        return TCL_OK;
    }
    Tcl_Obj* v = DialogValue(interp);
    // With nothing entered, value_ is not touched; only the flag tells that it does not come from
    // the dialog.
    if (!CheckSpecified(v)) return TCL_OK;
    value_ = Tcl_GetString(v);
    return TCL_OK;
}

int UserParamString::SetValue(TclInterp_cl& interp, const char* text) {
    // The old value goes first, so a null text leaves the option without a value and not with a
    // stale one.
    value_.reset();
    if (text == nullptr) {
        interp.AppendResult("An invalid string was listed for ");
        return TCL_ERROR;
    }
    value_ = text;
    specified_ = 1;
    return TCL_OK;
}

// ------------------------------------------------------------- UserParamFile

UserParamFile::UserParamFile(const std::string& name, const char* def, const char* help, int dialog,
                             UserParamList& list, int read)
    : UserParamString(name, def, help, dialog), read_(read) {
    // The string part was built without a list, which makes this the only Join for the object.
    Join(list);
}

// ------------------------------------------------------------ UserParamFloat

UserParamFloat::UserParamFloat(const std::string& name, double def, const char* help, int dialog,
                               UserParamList& list)
    : UserParam(name, help, dialog), default_(def), value_(def) {
    Join(list);
}

void UserParamFloat::PrintHelp() const {
    if (help_ != nullptr)
        out::Printf("%-15s %-8s %-20e %s\n", name_.c_str(), "Float", default_, help_);
    else
        out::Printf("%-15s %-8s %-20e\n", name_.c_str(), "Float", default_);
}

int UserParamFloat::MakeWindow(TclInterp_cl& interp, const char* path) {
    return dialog_ == 0 ? TCL_OK : MakeEntry(interp, "MakeEntryFloat", path);
}

int UserParamFloat::RetrieveValue(TclInterp_cl& interp) {
    if (dialog_ == 0) {
        ClearSpecified();
        return TCL_OK;
    }
    Tcl_Obj* v = DialogValue(interp);
    if (!CheckSpecified(v)) return TCL_OK;
    // The dialog text has to be a number as it stands. An expression such as "2*3", which SetValue
    // would evaluate, is an error here.
    return Tcl_GetDoubleFromObj(interp.interp(), v, &value_);
}

int UserParamFloat::SetValue(TclInterp_cl& interp, const char* text) {
    if (text == nullptr) {
        interp.AppendResult(name_, " requires an integer parameter");
        return TCL_ERROR;
    }
    // Set before the evaluation, so a text that fails still marks the option as given, while
    // value_ keeps its previous number.
    specified_ = 1;
    return EvalDouble(interp, text, value_);
}

// Converts by cutting off the fraction and limits the result to the range of int, because casting
// a double outside that range is undefined. So -2.9 gives -2 and 1e20 gives INT_MAX.
int UserParamFloat::IntValue() const {
    // Only a NaN is unequal to itself. It would slip through both range tests below and reach the
    // cast.
    if (!(value_ == value_)) return 0;
    if (value_ >= static_cast<double>(INT_MAX)) return INT_MAX;
    if (value_ <= static_cast<double>(INT_MIN)) return INT_MIN;
    return static_cast<int>(value_);
}

void UserParamFloat::SetValue(double value) {
    value_ = value;
    specified_ = 1;
}

// -------------------------------------------------------------- UserParamInt

UserParamInt::UserParamInt(const std::string& name, int def, const char* help, int dialog)
    : UserParam(name, help, dialog), default_(def) {}

UserParamInt::UserParamInt(const std::string& name, int def, const char* help, int dialog, UserParamList& list)
    : UserParamInt(name, def, help, dialog) {
    Join(list);
}

void UserParamInt::PrintHelp() const {
    // UserParamBool inherits this method, and the type code picks the label for it.
    const char* type = Type() == kParamBool ? "Boolean" : "Int";
    if (help_ != nullptr)
        out::Printf("%-15s %-8s %-20d %s\n", name_.c_str(), type, default_, help_);
    else
        out::Printf("%-15s %-8s %-20s\n", name_.c_str(), type, "");
}

int UserParamInt::MakeWindow(TclInterp_cl& interp, const char* path) {
    return dialog_ == 0 ? TCL_OK : MakeEntry(interp, "MakeEntryInt", path);
}

int UserParamInt::RetrieveValue(TclInterp_cl& interp) {
    if (dialog_ == 0) {
        ClearSpecified();
        return TCL_OK;
    }
    Tcl_Obj* v = DialogValue(interp);
    if (!CheckSpecified(v)) return TCL_OK;
    return Tcl_GetIntFromObj(interp.interp(), v, &value_);
}

int UserParamInt::SetValue(TclInterp_cl& interp, const char* text) {
    if (text == nullptr) {
        interp.AppendResult("An integer value is required for ");
        return TCL_ERROR;
    }
    specified_ = 1;
    // Held in a type wider than int, so that the range test below sees the real value and not one
    // already cut down.
    long long v = 0;
    if (!PlainInteger(text, v)) {
        KeepResult keep(interp.interp());
        long l = 0;
        int code = Tcl_ExprLong(interp.interp(), text, &l);
        // Returning before Done leaves the evaluator's message in the interpreter. Past this line
        // the evaluation has succeeded and the earlier result is put back.
        if (code != TCL_OK) return code;
        keep.Done(code);
        v = l;
    }
    // "3000000000" parses as a long long but is turned down here where int has 32 bits; value_
    // then stays as it was.
    if (v < INT_MIN || v > INT_MAX) {
        interp.AppendResult("integer value too large to represent");
        return TCL_ERROR;
    }
    value_ = static_cast<int>(v);
    return TCL_OK;
}

// ------------------------------------------------------------- UserParamBool

UserParamBool::UserParamBool(const std::string& name, int def, const char* help, int dialog, UserParamList& list)
    : UserParamInt(name, def, help, dialog) {
    // The integer part was built without a list, so the object joins only here.
    Join(list);
}

int UserParamBool::MakeWindow(TclInterp_cl& interp, const char* path) {
    return dialog_ == 0 ? TCL_OK : MakeEntry(interp, "MakeEntryBool", path);
}

int UserParamBool::RetrieveValue(TclInterp_cl& interp) {
    if (dialog_ == 0) {
        ClearSpecified();
        return TCL_OK;
    }
    Tcl_Obj* v = DialogValue(interp);
    if (!CheckSpecified(v)) return TCL_OK;
    return Tcl_GetBooleanFromObj(interp.interp(), v, &value_);
}

int UserParamBool::SetValue(TclInterp_cl& interp, const char* text) {
    specified_ = 1;
    // A boolean option named without a value means true.
    if (text == nullptr) {
        value_ = 1;
        return TCL_OK;
    }
    double d = 0.0;
    if (PlainDouble(text, d)) {
        // Every nonzero number counts as true, so "0.5" gives 1 and "0.0" gives 0. Words such as
        // "true" and expressions go to the evaluator below.
        value_ = d != 0.0 ? 1 : 0;
        return TCL_OK;
    }
    KeepResult keep(interp.interp());
    int b = 0;
    int code = Tcl_ExprBoolean(interp.interp(), text, &b);
    if (code == TCL_OK) value_ = b;
    return keep.Done(code);
}

// ----------------------------------------------------------- UserParamSwitch

UserParamSwitch::UserParamSwitch(const std::string& name, const UserParamBag& choices, const char* help, int dialog,
                                 UserParamList& list)
    : UserParam(name, help, dialog), choices_(choices) {
    Join(list);
}

void UserParamSwitch::PrintHelp() const {
    if (help_ != nullptr)
        out::Printf("%-15s %-8s %-20s %s\n", name_.c_str(), "Switch", "", help_);
    else
        out::Printf("%-15s %-8s \n", name_.c_str(), "Switch");
    for (UserParam* c : choices_) {
        out::Write("\t");
        c->PrintHelp();
    }
}

// Offers the choices as one entry. Each choice is first reset to its default; all of them have to
// be booleans, and at most one may be true by default, since the entry can start with only one
// selected.
int UserParamSwitch::MakeWindow(TclInterp_cl& interp, const char* path) {
    if (dialog_ == 0) return TCL_OK;
    UserParam* first = nullptr;
    for (UserParam* c : choices_) {
        c->SetDefaults();
        if (c->Type() != kParamBool) VESK_panic("can only deal with bools in switch");
        if (c->BoolValue()) {
            if (first != nullptr) VESK_panic("multiple true defaults in switch");
            first = c;
        }
    }
    // The starting selection leads the list. Choices A, B and C with B true by default give "B A
    // C"; with no true default the list is "None A B C". The names are joined by spaces, so a name
    // must not contain one.
    std::string names = first != nullptr ? first->Name() : "None";
    for (UserParam* c : choices_)
        if (c != first) names += " " + c->Name();
    SafeName(name_);
    Tcl_SetVar2(interp.interp(), varName_.c_str(), nullptr, "", TCL_GLOBAL_ONLY);
    // Called directly and not through MakeEntry because this procedure takes other words: the list
    // of names in place of the option name, and after the variable.
    return interp.EvalObjv({"MakeEntrySwitch", OrEmpty(path), varName_, names, OrEmpty(help_)}, TCL_EVAL_GLOBAL);
}

int UserParamSwitch::RetrieveValue(TclInterp_cl& interp) {
    // Clearing every choice first means that at most the one picked below ends up as given.
    ClearSpecified();
    if (dialog_ == 0) return TCL_OK;
    Tcl_Obj* v = DialogValue(interp);
    if (v == nullptr) return TCL_OK;
    std::string text = Tcl_GetString(v);
    // An untouched entry and "None" both mean that no choice was made, which is not an error.
    if (text.empty() || text == "None") return TCL_OK;
    for (UserParam* c : choices_)
        if (c->Name() == text) return c->SetValue(interp, "1");
    return TCL_OK;
}

// The switch holds no value of its own, so giving it one is an error; the values are in its
// choices.
int UserParamSwitch::SetValue(TclInterp_cl& interp, const char*) {
    interp.AppendResult("Switch Name ", name_, "specified which is just a holder");
    return TCL_ERROR;
}

void UserParamSwitch::SetDefaults() {
    for (UserParam* c : choices_) c->SetDefaults();
}

// Adds up the choices, so the result is nonzero as soon as one of them was given.
int UserParamSwitch::IsSpecified() const {
    int n = 0;
    for (UserParam* c : choices_) n += c->IsSpecified();
    return n;
}

void UserParamSwitch::ClearSpecified() {
    for (UserParam* c : choices_) c->ClearSpecified();
}

// ------------------------------------------------------------ UserParamArray

UserParamArray::UserParamArray(const std::string& name, const char* help, int dialog, UserParamList& list)
    : UserParam(name, help, dialog) {
    Join(list);
}

void UserParamArray::PrintHelp() const {
    if (help_ != nullptr)
        out::Printf("%-15s %-8s %-20s %s\n", name_.c_str(), "Array", "", help_);
    else
        out::Printf("%-15s %-8s \n", name_.c_str(), "Array");
}

int UserParamArray::MakeWindow(TclInterp_cl& interp, const char* path) {
    return dialog_ == 0 ? TCL_OK : MakeEntry(interp, "MakeEntryArray", path);
}

int UserParamArray::RetrieveValue(TclInterp_cl& interp) {
    if (dialog_ == 0) {
        ClearSpecified();
        return TCL_OK;
    }
    Tcl_Obj* v = DialogValue(interp);
    if (!CheckSpecified(v)) return TCL_OK;
    // The entry is read as a Tcl list, and each element has to be a number; expressions are not
    // evaluated on this path.
    int n = 0;
    Tcl_Obj** elements = nullptr;
    int code = Tcl_ListObjGetElements(interp.interp(), v, &n, &elements);
    if (code != TCL_OK) return code;
    // An entry of blanks only has a nonzero length and passes CheckSpecified, yet it holds no
    // elements, so the flag is taken back here.
    if (n == 0) {
        ClearSpecified();
        return TCL_OK;
    }
    // Sized before the conversion, so a bad element leaves the earlier ones stored and zeros after
    // them: "1 2 x" ends with an error and 1, 2, 0.
    values_.assign(static_cast<size_t>(n), 0.0);
    for (int i = 0; i < n; ++i) {
        code = Tcl_GetDoubleFromObj(interp.interp(), elements[i], &values_[static_cast<size_t>(i)]);
        if (code != TCL_OK) return code;
    }
    return TCL_OK;
}

// Hands out a pointer into values_, not a copy. The caller must not free it, and a later SetValue
// or RetrieveValue may leave it dangling.
void UserParamArray::ArrayValue(int& count, double** values) const {
    count = static_cast<int>(values_.size());
    *values = values_.empty() ? nullptr : const_cast<double*>(values_.data());
}

int UserParamArray::SetValue(TclInterp_cl& interp, const char* text) {
    if (text == nullptr) {
        interp.AppendResult(name_, " requires at least one value");
        return TCL_ERROR;
    }
    int n = 0;
    const char** words = nullptr;
    // On failure Tcl_SplitList allocates nothing, so the early return below has nothing to free.
    int code = Tcl_SplitList(interp.interp(), text, &n, &words);
    specified_ = 1;
    if (code != TCL_OK) return code;
    values_.assign(static_cast<size_t>(n), 0.0);
    // Each element may be an expression: "{1+1} 3" gives 2 and 3. The loop ends at the first error
    // and does not return, so that the words are still freed.
    for (int i = 0; i < n && code == TCL_OK; ++i) code = EvalDouble(interp, words[i], values_[static_cast<size_t>(i)]);
    // The pointers and the strings they point to share one allocation, so a single call frees
    // both.
    Tcl_Free(reinterpret_cast<char*>(words));
    return code;
}

// ------------------------------------------------------------- Free stores

ObjectFreeStore::~ObjectFreeStore() {
    // Gives back raw memory without running destructors, so every object has to be destroyed
    // before its store is.
    for (int i = 0; i < blockCount_; ++i) ::operator delete(blocks_[i]);
    delete[] blocks_;
    delete[] freeSlots_;
}

// Returns raw memory for one object, taking the slot freed last if there is one. Otherwise it
// allocates a block, lists all its slots as free and hands out the last of them. Blocks go back to
// the heap only in the destructor.
void* ObjectFreeStore::Get() {
    if (freeCount_ > 0) return freeSlots_[--freeCount_];
    if (blockCount_ == blockCapacity_) ResizeTable();
    char* block = static_cast<char*>(::operator new(size_ * kBlockObjects));
    blocks_[blockCount_++] = block;
    // No slot is free at this point, so one growth step has to make room for a whole block;
    // kSlotGrowth must not be smaller than kBlockObjects.
    if (freeCapacity_ - freeCount_ < kBlockObjects) ResizeObjects();
    for (int i = 0; i < kBlockObjects; ++i) freeSlots_[freeCount_++] = block + static_cast<size_t>(i) * size_;
    return freeSlots_[--freeCount_];
}

// The pointer has to come from Get of the same store, and must not be freed twice, or two later
// objects would share one slot.
void ObjectFreeStore::Free(void* p) {
    if (freeCount_ == freeCapacity_) ResizeObjects();
    freeSlots_[freeCount_++] = p;
}

void ObjectFreeStore::ResizeTable() {
    // Only the pointers are copied to the larger table; the blocks stay where they are, so
    // addresses already handed out remain valid.
    char** n = new char*[static_cast<size_t>(blockCapacity_ + kTableGrowth)];
    for (int i = 0; i < blockCount_; ++i) n[i] = blocks_[i];
    delete[] blocks_;
    blocks_ = n;
    blockCapacity_ += kTableGrowth;
}

void ObjectFreeStore::ResizeObjects() {
    void** n = new void*[static_cast<size_t>(freeCapacity_ + kSlotGrowth)];
    for (int i = 0; i < freeCount_; ++i) n[i] = freeSlots_[i];
    delete[] freeSlots_;
    freeSlots_ = n;
    freeCapacity_ += kSlotGrowth;
}

#ifdef TERVAN_ADDRESS_SANITIZER
// With a store, the memory of a deleted object stays allocated and the sanitizer could not notice
// a later use; separate heap allocations let it.
const bool ObjectFreeStore::kGeneralHeap = true;
#else
const bool ObjectFreeStore::kGeneralHeap = false;
#endif

// Each kind takes its objects from its own store. A class derived from a
// kind without an allocator of its own has a different size and goes to
// the general heap instead, and so does every kind under the sanitizer.
#define TERVAN_USERPARAM_ALLOCATOR(Kind)                                                        \
    Kind##FreeStore Kind::frst;                                                                 \
    void* Kind::operator new(std::size_t size) {                                                \
        if (size != sizeof(Kind) || ObjectFreeStore::kGeneralHeap) return ::operator new(size); \
        return frst.get##Kind();                                                                \
    }                                                                                           \
    void Kind::operator delete(void* p, std::size_t size) {                                     \
        if (p == nullptr) return;                                                               \
        if (size != sizeof(Kind) || ObjectFreeStore::kGeneralHeap)                              \
            ::operator delete(p);                                                               \
        else                                                                                    \
            frst.free##Kind(p);                                                                 \
    }

// Both operators make the same test on the size, which returns each object to the place it came
// from. A change to the test in one has to be made in the other.
TERVAN_USERPARAM_ALLOCATOR(UserParamString)
TERVAN_USERPARAM_ALLOCATOR(UserParamFile)
TERVAN_USERPARAM_ALLOCATOR(UserParamFloat)
TERVAN_USERPARAM_ALLOCATOR(UserParamInt)
TERVAN_USERPARAM_ALLOCATOR(UserParamBool)
TERVAN_USERPARAM_ALLOCATOR(UserParamSwitch)
TERVAN_USERPARAM_ALLOCATOR(UserParamArray)
