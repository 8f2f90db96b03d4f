// A set of 64-bit keys (hashes of names or paths) in one array: a run asks and adds a key or two
// per file, and a node per key would cost an allocation each.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace sorvalen {

// Open addressing with linear probing, at most half full. The key 0 marks a free slot, so that
// key itself is kept aside.
class KeySet {
  public:
    bool Contains(std::uint64_t key) const {
        if (key == 0) return hasZero_;
        if (slots_.empty()) return false;
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t i = Home(key, slots_.size());; i = (i + 1) & mask) {
            if (slots_[i] == key) return true;
            if (slots_[i] == 0) return false;
        }
    }
    // Adds key; true when it was not there yet.
    bool Insert(std::uint64_t key) {
        if (key == 0) {
            if (hasZero_) return false;
            hasZero_ = true;
            ++size_;
            return true;
        }
        if ((size_ + 1) * 2 > slots_.size()) Grow();
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t i = Home(key, slots_.size());; i = (i + 1) & mask) {
            if (slots_[i] == key) return false;
            if (slots_[i] == 0) {
                slots_[i] = key;
                ++size_;
                return true;
            }
        }
    }
    void Clear() {
        slots_.clear();
        hasZero_ = false;
        size_ = 0;
    }
    bool Empty() const { return size_ == 0; }
    std::size_t Size() const { return size_; }

  private:
    static constexpr std::size_t kFirstSlots = 64;

    // Where a key's search begins, from all of its bits: keys may be hashes of any quality.
    static std::size_t Home(std::uint64_t key, std::size_t slots) {
        return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> 32) & (slots - 1);
    }
    void Grow() {
        std::vector<std::uint64_t> old;
        old.swap(slots_);
        slots_.assign(old.empty() ? kFirstSlots : old.size() * 2, 0);
        const std::size_t mask = slots_.size() - 1;
        for (const std::uint64_t key : old) {
            if (key == 0) continue;
            std::size_t i = Home(key, slots_.size());
            while (slots_[i] != 0) i = (i + 1) & mask;
            slots_[i] = key;
        }
    }

    std::vector<std::uint64_t> slots_;
    bool hasZero_ = false;
    std::size_t size_ = 0;
};

}  // namespace sorvalen
