/*
 * Two streaming hashes over libxxhash, one of 128 bits and one of 64, with the library's state
 * hidden from the header. Each constructor allocates a state and resets it, so bytes can be fed at
 * once. Digest only reads the state: feeding may go on after it, and Reset is needed before an
 * unrelated stretch.
 */
#include "platform/content_hash.h"

#include <xxhash.h>

#include <algorithm>
#include <new>
#include <utility>

namespace sorvalen {

struct ContentHash::State {
    XXH3_state_t* xxh = nullptr;
};

std::string HashHex(const Hash128& hash) {
    static const char kDigits[] = "0123456789abcdef";
    std::string text(32, '0');
    for (int i = 0; i < 16; ++i) {
        // i counts hex digits from the lowest: i = 0 puts the low 4 bits of high at index 15, i =
        // 15 its top 4 bits at index 0. The low half fills 16 to 31 likewise.
        text[15 - i] = kDigits[(hash.high >> (4 * i)) & 0xf];
        text[31 - i] = kDigits[(hash.low >> (4 * i)) & 0xf];
    }
    return text;
}

ContentHash::ContentHash() : state_(std::make_unique<State>()) {
    state_->xxh = XXH3_createState();
    if (state_->xxh == nullptr) throw std::bad_alloc();
    Reset();
}

ContentHash::~ContentHash() {
    XXH3_freeState(state_->xxh);
}

void ContentHash::Reset() {
    XXH3_128bits_reset(state_->xxh);
}

void ContentHash::Update(const void* data, std::size_t size) {
    if (size > 0) XXH3_128bits_update(state_->xxh, data, size);
}

namespace {

// Feeds count zero bytes to update, a stretch at a time.
template <typename Update>
void FeedZeros(std::int64_t count, Update update) {
    static const char kZeros[64 * 1024] = {};
    while (count > 0) {
        // A count of 150000 goes out as 65536, 65536 and 18928 bytes; zero or a negative count
        // feeds nothing.
        const std::size_t n =
            static_cast<std::size_t>(std::min<std::int64_t>(count, sizeof kZeros));
        update(kZeros, n);
        count -= static_cast<std::int64_t>(n);
    }
}

}  // namespace

void ContentHash::UpdateZeros(std::int64_t count) {
    FeedZeros(count, [this](const char* data, std::size_t n) { Update(data, n); });
}

Hash128 ContentHash::Digest() const {
    const XXH128_hash_t digest = XXH3_128bits_digest(state_->xxh);
    return Hash128{digest.high64, digest.low64};
}

PartHash::PartHash() : state_(XXH3_createState()) {
    if (state_ == nullptr) throw std::bad_alloc();
    Reset();
}

PartHash::~PartHash() {
    if (state_ != nullptr) XXH3_freeState(static_cast<XXH3_state_t*>(state_));
}

// The moved-from object is left with null, which its destructor accepts; it needs a new state by
// assignment before it can hash again.
PartHash::PartHash(PartHash&& other) noexcept : state_(std::exchange(other.state_, nullptr)) {}

PartHash& PartHash::operator=(PartHash&& other) noexcept {
    // The old state passes to other, whose destructor frees it; assigning an object to itself
    // changes nothing.
    std::swap(state_, other.state_);
    return *this;
}

void PartHash::Reset() {
    XXH3_64bits_reset(static_cast<XXH3_state_t*>(state_));
}

void PartHash::Update(const void* data, std::size_t size) {
    if (size > 0) XXH3_64bits_update(static_cast<XXH3_state_t*>(state_), data, size);
}

void PartHash::UpdateZeros(std::int64_t count) {
    FeedZeros(count, [this](const char* data, std::size_t n) { Update(data, n); });
}

std::uint64_t PartHash::Digest() const {
    return XXH3_64bits_digest(static_cast<XXH3_state_t*>(state_));
}

}  // namespace sorvalen
