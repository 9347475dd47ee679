// The option kinds a command declares: text, file name, real, integer,
// boolean, switch (a group of mutually exclusive boolean choices) and list of
// reals. The option parser (ParamParse.h) finds an option by name, hands it
// the text written after the name through SetValue, and the command reads it
// back through the value accessors.
//
// Every kind but the base comes from its own free store: blocks of 24
// objects, the most recently freed slot handed out first, blocks kept until
// process end (the general heap under the address sanitizer; see
// ObjectFreeStore).
#ifndef TERVAN_SHELL_USERPARAM_H
#define TERVAN_SHELL_USERPARAM_H

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/Container.h"

class TclInterp_cl;
class UserParam;
struct Tcl_Obj;

// Options are searched by identity, then by value (same kind, same name).
template <>
struct ContainerTraits<UserParam> {
    static constexpr bool indexed = false;
    static constexpr bool valueSearch = true;
    static const char* name() { return "UserParam"; }
};
TERVAN_CONTAINERS(UserParam);

// Option type codes (UserParam::Type).
enum UserParamType {
    kParamBase = 0,
    kParamString = 1,
    kParamFile = 2,
    kParamFloat = 3,
    kParamInt = 4,
    kParamBool = 5,
    kParamSwitch = 6,
    kParamArray = 7,
};

// Base of every option kind. Used directly only for the parser's unnamed
// placeholder, which comes from the general heap. Not copyable.
//
// Every constructor of the kinds appends the new option to `list`, which
// owns it from then on (deleting it when the list is cleared or destroyed).
// Help texts are not copied: they must outlive the option (string literals).
class UserParam {
public:
    UserParam(const std::string& name, const char* help, int dialog, UserParamList& list);
    virtual ~UserParam() = default;
    UserParam(const UserParam&) = delete;
    UserParam& operator=(const UserParam&) = delete;

    virtual int Type() const { return kParamBase; }
    // Writes the option's line of the "-help" table on standard output.
    virtual void PrintHelp() const;
    // Option dialog: shows the option as an entry of the Tk dialog `path`
    // through the dialog's Tcl procedure; nothing when the dialog flag is 0.
    virtual int MakeWindow(TclInterp_cl& interp, const char* path);
    // Option dialog: reads the option back from its Tcl variable.
    virtual int RetrieveValue(TclInterp_cl& interp);

    virtual int IntValue() const { return 0; }
    // The value text (the option's own copy), or null.
    virtual const char* StringValue() const { return nullptr; }
    // The text given to the option, if it was given one.
    std::optional<std::string> GivenText() const {
        if (!IsSpecified() || StringValue() == nullptr) return std::nullopt;
        return std::string(StringValue());
    }
    virtual double FloatValue() const { return 0.0; }
    virtual int BoolValue() const { return 0; }
    // The list values (owned by the option) and their count; 0 and null
    // when there are none.
    virtual void ArrayValue(int& count, double** values) const;
    // Gives the option the text written after its name; null when the word
    // had no value. 0 on success, else non-zero with a message appended to
    // the interpreter result.
    virtual int SetValue(TclInterp_cl& interp, const char* text);
    virtual void SetDefaults() {}
    // 1 once the option was given (a switch: the number of its choices
    // given), 0 after ClearSpecified.
    virtual int IsSpecified() const { return specified_; }
    virtual void ClearSpecified() { specified_ = 0; }
    // The choices of a switch; null for every other kind.
    virtual UserParamSeq* SubParams() { return nullptr; }

    // Same kind and same name.
    bool operator==(const UserParam& o) const { return Type() == o.Type() && name_ == o.name_; }

    const std::string& Name() const { return name_; }
    const char* Help() const { return help_; }
    int Dialog() const { return dialog_; }
    // 1 when the parser matches the name without regard to case.
    int CaseBlind() const { return caseBlind_; }
    void SetCaseBlind(int on) { caseBlind_ = on; }
    // The dialog variable name (empty until SafeName).
    const std::string& VarName() const { return varName_; }

    // Makes the dialog variable name from the text: lower case, every "."
    // replaced by "_".
    void SafeName(const std::string& text);
    // Marks the option given and returns 1 when the object's text is not
    // empty; otherwise clears it and returns 0.
    int CheckSpecified(Tcl_Obj* obj);

protected:
    // Appends this option to the list (the last step of every constructor,
    // so that a throwing constructor leaves the list untouched).
    void Join(UserParamList& list) { list.append(this); }
    // Sets the dialog variable and evaluates the dialog procedure `proc`
    // with the window path, the name, the variable name and the help text.
    int MakeEntry(TclInterp_cl& interp, const char* proc, const char* path);
    // The dialog variable, or null when it is unset.
    Tcl_Obj* DialogValue(TclInterp_cl& interp);

    const char* help_;
    std::string name_;
    std::string varName_;
    int specified_ = 0;
    int dialog_;
    int caseBlind_ = 0;

    // For the kinds, which join their list when fully built.
    UserParam(const std::string& name, const char* help, int dialog);
};

class UserParamStringFreeStore;
class UserParamFileFreeStore;
class UserParamFloatFreeStore;
class UserParamIntFreeStore;
class UserParamBoolFreeStore;
class UserParamSwitchFreeStore;
class UserParamArrayFreeStore;

// A text option. The default (null for none) is copied.
class UserParamString : public UserParam {
public:
    UserParamString(const std::string& name, const char* def, const char* help, int dialog, UserParamList& list);

    int Type() const override { return kParamString; }
    void PrintHelp() const override;
    int MakeWindow(TclInterp_cl& interp, const char* path) override;
    int RetrieveValue(TclInterp_cl& interp) override;
    const char* StringValue() const override { return value_ ? value_->c_str() : nullptr; }
    int SetValue(TclInterp_cl& interp, const char* text) override;
    void SetDefaults() override { value_ = default_; }

    static void* operator new(std::size_t size);
    static void operator delete(void* p, std::size_t size);
    static UserParamStringFreeStore frst;

protected:
    UserParamString(const std::string& name, const char* def, const char* help, int dialog);

    std::optional<std::string> default_;
    std::optional<std::string> value_;
};

// A file name option: a text option with a flag telling whether the command
// reads the file.
class UserParamFile : public UserParamString {
public:
    UserParamFile(const std::string& name, const char* def, const char* help, int dialog, UserParamList& list,
                  int read = 0);

    int Type() const override { return kParamFile; }
    int Read() const { return read_; }

    static void* operator new(std::size_t size);
    static void operator delete(void* p, std::size_t size);
    static UserParamFileFreeStore frst;

private:
    int read_;
};

// A real option; its value is any Tcl expression.
class UserParamFloat : public UserParam {
public:
    UserParamFloat(const std::string& name, double def, const char* help, int dialog, UserParamList& list);

    int Type() const override { return kParamFloat; }
    void PrintHelp() const override;
    int MakeWindow(TclInterp_cl& interp, const char* path) override;
    int RetrieveValue(TclInterp_cl& interp) override;
    // The value truncated toward zero (saturated at the integer range).
    int IntValue() const override;
    double FloatValue() const override { return value_; }
    // Non-zero is true, as for the integer kinds.
    int BoolValue() const override { return value_ != 0.0 ? 1 : 0; }
    int SetValue(TclInterp_cl& interp, const char* text) override;
    void SetDefaults() override { value_ = default_; }
    // Sets the value from code: value and given.
    virtual void SetValue(double value);

    double Default() const { return default_; }

    static void* operator new(std::size_t size);
    static void operator delete(void* p, std::size_t size);
    static UserParamFloatFreeStore frst;

private:
    double default_;
    double value_;
};

// An integer option; its value is any Tcl expression of integer value
// (a real result is truncated). Values outside 32 bits are refused.
class UserParamInt : public UserParam {
public:
    UserParamInt(const std::string& name, int def, const char* help, int dialog, UserParamList& list);

    int Type() const override { return kParamInt; }
    void PrintHelp() const override;
    int MakeWindow(TclInterp_cl& interp, const char* path) override;
    int RetrieveValue(TclInterp_cl& interp) override;
    int IntValue() const override { return value_; }
    double FloatValue() const override { return value_; }
    int BoolValue() const override { return value_; }
    int SetValue(TclInterp_cl& interp, const char* text) override;
    void SetDefaults() override { value_ = default_; }

    int Default() const { return default_; }

    static void* operator new(std::size_t size);
    static void operator delete(void* p, std::size_t size);
    static UserParamIntFreeStore frst;

protected:
    UserParamInt(const std::string& name, int def, const char* help, int dialog);

    int default_;
    int value_ = 0;
};

// A boolean option: a bare name is true, "!name" or "^name" false, and
// name=value reads the value as a Tcl boolean expression.
class UserParamBool : public UserParamInt {
public:
    UserParamBool(const std::string& name, int def, const char* help, int dialog, UserParamList& list);

    int Type() const override { return kParamBool; }
    int MakeWindow(TclInterp_cl& interp, const char* path) override;
    int RetrieveValue(TclInterp_cl& interp) override;
    int SetValue(TclInterp_cl& interp, const char* text) override;

    static void* operator new(std::size_t size);
    static void operator delete(void* p, std::size_t size);
    static UserParamBoolFreeStore frst;
};

// A group of boolean choices of which a command accepts at most one. The
// switch keeps its own copy of the bag of choices; it does not own them.
// Naming the switch itself is an error: choices are named by themselves.
class UserParamSwitch : public UserParam {
public:
    UserParamSwitch(const std::string& name, const UserParamBag& choices, const char* help, int dialog,
                    UserParamList& list);

    int Type() const override { return kParamSwitch; }
    void PrintHelp() const override;
    int MakeWindow(TclInterp_cl& interp, const char* path) override;
    int RetrieveValue(TclInterp_cl& interp) override;
    int SetValue(TclInterp_cl& interp, const char* text) override;
    void SetDefaults() override;
    int IsSpecified() const override;
    void ClearSpecified() override;
    UserParamSeq* SubParams() override { return &choices_; }

    // Keeps the owner of the choices alive as long as the switch (used for
    // the parser's shared material and solution choices).
    void KeepChoicesAlive(std::shared_ptr<const void> owner) { owner_ = std::move(owner); }

    static void* operator new(std::size_t size);
    static void operator delete(void* p, std::size_t size);
    static UserParamSwitchFreeStore frst;

private:
    UserParamSeq choices_;
    std::shared_ptr<const void> owner_;
};

// A list of reals, written as one Tcl list whose elements are expressions.
class UserParamArray : public UserParam {
public:
    UserParamArray(const std::string& name, const char* help, int dialog, UserParamList& list);

    int Type() const override { return kParamArray; }
    void PrintHelp() const override;
    int MakeWindow(TclInterp_cl& interp, const char* path) override;
    int RetrieveValue(TclInterp_cl& interp) override;
    void ArrayValue(int& count, double** values) const override;
    int SetValue(TclInterp_cl& interp, const char* text) override;
    void SetDefaults() override { values_.clear(); }

    static void* operator new(std::size_t size);
    static void operator delete(void* p, std::size_t size);
    static UserParamArrayFreeStore frst;

private:
    std::vector<double> values_;
};

// Slots for objects of one size, taken from blocks of 24 objects. A slot is
// handed out uninitialised; the most recently freed slot is reused first;
// blocks are released only when the store is destroyed at process end.
//
// Under the address sanitizer the kinds do not use their stores: a freed
// slot would go to the next option at once, and an option read after its
// list deleted it (a stale choice of a material switch) would silently read
// that one. From the general heap, the sanitizer reports such a read, and
// an option deleted twice, where it happens.
class ObjectFreeStore {
public:
    static constexpr int kBlockObjects = 24;
    static constexpr int kTableGrowth = 24;
    static constexpr int kSlotGrowth = 2048;
    // Whether the kinds take their objects from the general heap instead
    // of their stores (under the address sanitizer).
    static const bool kGeneralHeap;

    explicit constexpr ObjectFreeStore(std::size_t objectSize) : size_(objectSize) {}
    ~ObjectFreeStore();
    ObjectFreeStore(const ObjectFreeStore&) = delete;
    ObjectFreeStore& operator=(const ObjectFreeStore&) = delete;

    // One slot of raw memory.
    void* Get();
    // Takes a slot back.
    void Free(void* p);
    // Grows the block table by 24 entries.
    void ResizeTable();
    // Grows the free-slot array by 2048 entries.
    void ResizeObjects();

    int FreeCount() const { return freeCount_; }
    int BlockCount() const { return blockCount_; }
    std::size_t ObjectSize() const { return size_; }

private:
    std::size_t size_;
    void** freeSlots_ = nullptr;
    int freeCapacity_ = 0;
    int freeCount_ = 0;
    char** blocks_ = nullptr;
    int blockCapacity_ = 0;
    int blockCount_ = 0;
};

// The seven stores, one per kind, named after it.
#define TERVAN_USERPARAM_STORE(Kind)                                  \
    class Kind##FreeStore : public ObjectFreeStore {                  \
    public:                                                           \
        constexpr Kind##FreeStore() : ObjectFreeStore(sizeof(Kind)) {} \
        void* get##Kind() { return Get(); }                           \
        void free##Kind(void* p) { Free(p); }                         \
    }

TERVAN_USERPARAM_STORE(UserParamString);
TERVAN_USERPARAM_STORE(UserParamFile);
TERVAN_USERPARAM_STORE(UserParamFloat);
TERVAN_USERPARAM_STORE(UserParamInt);
TERVAN_USERPARAM_STORE(UserParamBool);
TERVAN_USERPARAM_STORE(UserParamSwitch);
TERVAN_USERPARAM_STORE(UserParamArray);

#undef TERVAN_USERPARAM_STORE

#endif
