// A set of 64-bit keys (hashes of names or paths) in one array: a run asks and adds one or two
// keys per file, and a node per key would cost an allocation each.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace sorvalen {

class KeySet {
  public:
    bool Contains(std::uint64_t key) const;
    // Adds key; true when it was not there yet.
    bool Insert(std::uint64_t key);
    void Clear();
    bool Empty() const { return size_ == 0; }
    std::size_t Size() const { return size_; }

  private:
    // Where key's search begins in slots of that many (a power of two).
    static std::size_t Home(std::uint64_t key, std::size_t slots);
    void Grow();

    // Open addressing with linear probing; 0 marks a free slot, so the key 0 is kept aside.
    std::vector<std::uint64_t> slots_;
    bool hasZero_ = false;
    std::size_t size_ = 0;
};

}  // namespace sorvalen
