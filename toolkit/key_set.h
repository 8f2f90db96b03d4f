// Sets of fixed-size keys (hashes of names or paths, a file's st_dev and st_ino) in one array: a
// run asks and adds a key or two per file, and a node per key would cost an allocation each.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace sorvalen {

// Where a key's search begins, from all of its bits: keys may be hashes of any quality.
inline std::uint64_t MixKey(std::uint64_t key) {
    return key * 0x9E3779B97F4A7C15ull;
}
inline std::uint64_t MixKey(const std::pair<std::uint64_t, std::uint64_t>& key) {
    return MixKey(key.first ^ MixKey(key.second + 0x632BE59BD9B4E019ull));
}

// Open addressing with linear probing, at most half full. The value-initialized key marks a free
// slot, so that key itself is kept aside.
template <typename Key>
class BasicKeySet {
  public:
    bool Contains(const Key& key) const {
        if (key == Key{}) return hasEmptyKey_;
        if (slots_.empty()) return false;
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t i = Home(key, slots_.size());; i = (i + 1) & mask) {
            if (slots_[i] == key) return true;
            if (slots_[i] == Key{}) return false;
        }
    }
    // Adds key; true when it was not there yet.
    bool Insert(const Key& key) {
        if (key == Key{}) {
            if (hasEmptyKey_) return false;
            hasEmptyKey_ = true;
            ++size_;
            return true;
        }
        if ((size_ + 1) * 2 > slots_.size()) Grow();
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t i = Home(key, slots_.size());; i = (i + 1) & mask) {
            if (slots_[i] == key) return false;
            if (slots_[i] == Key{}) {
                slots_[i] = key;
                ++size_;
                return true;
            }
        }
    }
    void Clear() {
        slots_.clear();
        hasEmptyKey_ = false;
        size_ = 0;
    }
    bool Empty() const { return size_ == 0; }
    std::size_t Size() const { return size_; }

  private:
    static constexpr std::size_t kFirstSlots = 64;

    static std::size_t Home(const Key& key, std::size_t slots) {
        return static_cast<std::size_t>(MixKey(key) >> 32) & (slots - 1);
    }
    void Grow() {
        std::vector<Key> old;
        old.swap(slots_);
        slots_.assign(old.empty() ? kFirstSlots : old.size() * 2, Key{});
        const std::size_t mask = slots_.size() - 1;
        for (const Key& key : old) {
            if (key == Key{}) continue;
            std::size_t i = Home(key, slots_.size());
            while (!(slots_[i] == Key{})) i = (i + 1) & mask;
            slots_[i] = key;
        }
    }

    std::vector<Key> slots_;
    bool hasEmptyKey_ = false;
    std::size_t size_ = 0;
};

// Hashes of names or paths.
using KeySet = BasicKeySet<std::uint64_t>;
// Files by st_dev and st_ino.
using FileKeySet = BasicKeySet<std::pair<std::uint64_t, std::uint64_t>>;

}  // namespace sorvalen
