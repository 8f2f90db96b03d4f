#include "toolkit/key_set.h"

namespace sorvalen {

namespace {

constexpr std::size_t kFirstSlots = 64;

}  // namespace

std::size_t KeySet::Home(std::uint64_t key, std::size_t slots) {
    // The keys may be hashes of any quality: mixed so that their high bits pick the slot.
    return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> 32) & (slots - 1);
}

bool KeySet::Contains(std::uint64_t key) const {
    if (key == 0) return hasZero_;
    if (slots_.empty()) return false;
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = Home(key, slots_.size());; i = (i + 1) & mask) {
        if (slots_[i] == key) return true;
        if (slots_[i] == 0) return false;
    }
}

bool KeySet::Insert(std::uint64_t key) {
    if (key == 0) {
        if (hasZero_) return false;
        hasZero_ = true;
        ++size_;
        return true;
    }
    // At most half full, so that a search meets a free slot soon.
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

void KeySet::Clear() {
    slots_.clear();
    hasZero_ = false;
    size_ = 0;
}

void KeySet::Grow() {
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

}  // namespace sorvalen
