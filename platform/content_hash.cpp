/*
 * Wraps one heap-allocated XXH3 state: bytes go in through Update in pieces of whatever size,
 * Digest reads the 128-bit result without ending the stream, and Reset starts over.
 */
#include "platform/content_hash.h"

#include <xxhash.h>

#include <algorithm>
#include <new>

namespace sorvalen {

struct ContentHash::State {
    XXH3_state_t* xxh = nullptr;
};

std::string HashHex(const Hash128& hash) {
    static const char kDigits[] = "0123456789abcdef";
    std::string text(32, '0');
    for (int i = 0; i < 16; ++i) {
        // Nibble i counts from the low end, so it goes in from the right: for high = 0x1f, i = 0
        // puts 'f' at index 15 and i = 1 puts '1' at 14.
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

void ContentHash::UpdateZeros(std::int64_t count) {
    static const char kZeros[64 * 1024] = {};
    while (count > 0) {
        // A count of 100000 is fed as 65536 zeros and then 34464.
        const std::size_t n =
            static_cast<std::size_t>(std::min<std::int64_t>(count, sizeof kZeros));
        Update(kZeros, n);
        count -= static_cast<std::int64_t>(n);
    }
}

Hash128 ContentHash::Digest() const {
    const XXH128_hash_t digest = XXH3_128bits_digest(state_->xxh);
    return Hash128{digest.high64, digest.low64};
}

}  // namespace sorvalen
