// The hash of a file's content: XXH3-128 (Debian's libxxhash), fed block by block as the bytes go
// by, so that a copy can be compared with its source and listed in a checksum file that
// xxh128sum checks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace sorvalen {

// A finished 128-bit hash.
struct Hash128 {
    std::uint64_t high = 0;
    std::uint64_t low = 0;
    bool operator==(const Hash128&) const = default;
};

// The hash as xxh128sum writes it: 32 lower-case hex digits, the high half first.
std::string HashHex(const Hash128& hash);

class ContentHash {
  public:
    ContentHash();
    ~ContentHash();
    ContentHash(const ContentHash&) = delete;
    ContentHash& operator=(const ContentHash&) = delete;

    // Starts again from no bytes.
    void Reset();
    void Update(const void* data, std::size_t size);
    // Feeds count zero bytes: a hole of a sparse file reads as zeros.
    void UpdateZeros(std::int64_t count);
    // The hash of every byte fed since the last Reset.
    Hash128 Digest() const;

  private:
    struct State;
    std::unique_ptr<State> state_;
};

// The 64-bit XXH3 of a stretch of bytes, fed block by block: what a resumable copy keeps of each
// of its parts, small enough for a record of many parts to fit an extended attribute.
class PartHash {
  public:
    PartHash();
    ~PartHash();
    PartHash(PartHash&& other) noexcept;
    PartHash& operator=(PartHash&& other) noexcept;
    PartHash(const PartHash&) = delete;
    PartHash& operator=(const PartHash&) = delete;

    void Reset();
    void Update(const void* data, std::size_t size);
    void UpdateZeros(std::int64_t count);
    std::uint64_t Digest() const;

  private:
    void* state_ = nullptr;  // the XXH3 state
};

}  // namespace sorvalen
