/*
 * Composes text piece by piece: the Append overloads end in the one taking a C string, which
 * measures the piece, has Grow make room and copies it in together with its zero. Copying and
 * assignment go the same way, so each object owns its own buffer.
 */
#include "shell/DynString.h"

#include <cstdio>
#include <cstring>

DynString::DynString(size_t capacity) {
    if (capacity > 0) {
        text_ = new char[capacity];
        text_[0] = '\0';
        capacity_ = capacity;
    }
}

DynString::DynString(const DynString& o) : DynString(o.capacity_) {
    if (o.length_ > 0) Append(o.text());
}

DynString& DynString::operator=(const DynString& o) {
    if (this != &o) {
        clear();
        Append(o.text());
    }
    return *this;
}

DynString::~DynString() { delete[] text_; }

void DynString::clear() {
    if (text_ != nullptr) text_[0] = '\0';
    length_ = 0;
}

void DynString::Grow(size_t newLength) {
    // Strictly less keeps a byte for the zero: in 1024 bytes a length of 1023 fits, while 1024
    // moves the text to 2048 bytes.
    if (newLength < capacity_) return;
    size_t cap = (newLength / 1024) * 1024 + 1024;
    char* n = new char[cap];
    if (text_ != nullptr) {
        memcpy(n, text_, length_ + 1);
    } else {
        n[0] = '\0';
    }
    delete[] text_;
    text_ = n;
    capacity_ = cap;
}

DynString& DynString::Append(const char* text) {
    if (text == nullptr) return *this;
    size_t add = strlen(text);
    Grow(length_ + add);
    memcpy(text_ + length_, text, add + 1);
    length_ += add;
    return *this;
}

DynString& DynString::Append(char c) {
    char buf[2] = {c, '\0'};
    return Append(buf);
}

DynString& DynString::Append(double value) {
    char buf[256];
    snprintf(buf, sizeof buf, " %e ", value);
    return Append(buf);
}
