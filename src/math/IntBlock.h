// The equation numbers of one local row or column position of an element
// matrix, one per element of an assembly batch: entry k (counted from 1)
// belongs to element k. A number of zero or less means "no equation here";
// every consumer passes over such an entry. Fixed inline storage of 256
// entries, so batches copy their numbers without touching the heap.
#ifndef TERVAN_MATH_INTBLOCK_H
#define TERVAN_MATH_INTBLOCK_H

class IntBlock {
public:
    static constexpr int kCapacity = 256;

    // n entries, not initialised; more than 256 throws TervanError.
    explicit IntBlock(int n = 0);
    IntBlock(const IntBlock& other);
    IntBlock& operator=(const IntBlock& other);
    // Sets entries 1 to count to value.
    IntBlock& operator=(int value);

    // count = other's count, each entry its absolute value.
    void SetAbs(const IntBlock& other);
    // Sets entries 1 to count to zero (no equation).
    void Clear();

    int count() const { return count_; }
    // Entry k, 1 <= k <= 256.
    int& operator[](int k) { return number_[k - 1]; }
    int operator[](int k) const { return number_[k - 1]; }
    // The entries as a 0-based array.
    const int* numbers() const { return number_; }

private:
    int count_;
    int number_[kCapacity];
};

#endif
