// Owning, zero-terminated, growable character buffer in which command and
// equation texts are composed. It is made with 1024 bytes and grows to the
// next multiple of 1024 above the new length whenever an append would reach
// the capacity, so the text always has room for its terminating zero.
#ifndef TERVAN_SHELL_DYNSTRING_H
#define TERVAN_SHELL_DYNSTRING_H

#include <cstddef>
#include <string>

class DynString {
public:
    // A buffer of `capacity` bytes (0: none until the first append).
    explicit DynString(size_t capacity = 1024);
    DynString(const DynString& o);
    DynString& operator=(const DynString& o);
    virtual ~DynString();

    // Empties the text; the buffer stays.
    void clear();
    DynString& Append(const char* text);
    DynString& Append(const std::string& text) { return Append(text.c_str()); }
    DynString& Append(char c);
    // Appends the number formatted " %e ".
    DynString& Append(double value);

    const char* text() const { return text_ != nullptr ? text_ : ""; }
    size_t length() const { return length_; }
    size_t capacity() const { return capacity_; }
    std::string str() const { return std::string(text(), length_); }

private:
    void Grow(size_t newLength);

    size_t capacity_ = 0;
    size_t length_ = 0;
    char* text_ = nullptr;
};

#endif
