#include "toolkit/collation.h"

#include <climits>
#include <vector>

#include "platform/icu_library.h"

namespace sorvalen {

struct Collator::Impl {
    IcuLibrary icu;
    UCollator* collator = nullptr;
};

namespace {

// How many UTF-16 units a key is made from without a buffer on the heap: names and most paths.
constexpr std::size_t kShortText = 256;

// UTF-8 to UTF-16 for ICU into target (capacity units); ill-formed bytes read as U+FFFD.
// Returns the number of units, or -1 when ICU refuses.
int32_t ToUtf16(const IcuLibrary& icu, std::string_view text, char16_t* target,
                std::size_t capacity) {
    int32_t written = 0;
    UErrorCode status = U_ZERO_ERROR;
    icu.fromUtf8(target, static_cast<int32_t>(capacity), &written, text.data(),
                 static_cast<int32_t>(text.size()), 0xFFFD, nullptr, &status);
    return U_FAILURE(status) ? -1 : written;
}

}  // namespace

Collator::Collator(const std::string& icuLocaleId) : impl_(std::make_unique<Impl>()) {
    const IcuLibrary& icu = impl_->icu;
    if (!icu.Loaded()) return;
    UErrorCode status = U_ZERO_ERROR;
    impl_->collator = icu.collatorOpen(icuLocaleId.empty() ? "root" : icuLocaleId.c_str(), &status);
    if (U_FAILURE(status)) {
        impl_->collator = nullptr;
        return;
    }
    icu.collatorSetStrength(impl_->collator, UCOL_TERTIARY);
    status = U_ZERO_ERROR;
    icu.collatorSetAttribute(impl_->collator, UCOL_ALTERNATE_HANDLING, UCOL_NON_IGNORABLE, &status);
}

Collator::~Collator() {
    if (impl_->collator) impl_->icu.collatorClose(impl_->collator);
}

std::string Collator::SortKey(const std::string& text) const {
    std::string key;
    AppendSortKey(text, &key);
    return key;
}

void Collator::AppendSortKey(std::string_view text, std::string* out) const {
    // Without a collator (ICU or its data missing) the bytes themselves order the texts.
    if (!impl_->collator) {
        out->append(text);
        return;
    }
    // Paths and names are far below this; the cap only keeps the int32 lengths of ICU valid.
    if (text.size() > INT32_MAX / 2) text = text.substr(0, INT32_MAX / 2);
    // A UTF-16 text has at most as many units as its UTF-8 form has bytes; short ones (nearly
    // all) are converted on the stack.
    char16_t shortBuffer[kShortText];
    std::u16string longBuffer;
    char16_t* source = shortBuffer;
    if (text.size() + 1 > kShortText) {
        longBuffer.resize(text.size() + 1);
        source = longBuffer.data();
    }
    const IcuLibrary& icu = impl_->icu;
    int32_t sourceLength = ToUtf16(icu, text, source, text.size() + 1);
    if (sourceLength < 0) sourceLength = 0;
    const std::size_t start = out->size();
    out->resize(start + static_cast<std::size_t>(sourceLength) * 4 + 16);
    auto* key = reinterpret_cast<uint8_t*>(out->data() + start);
    int32_t needed = icu.collatorSortKey(impl_->collator, source, sourceLength, key,
                                         static_cast<int32_t>(out->size() - start));
    if (needed > static_cast<int32_t>(out->size() - start)) {
        out->resize(start + static_cast<std::size_t>(needed));
        key = reinterpret_cast<uint8_t*>(out->data() + start);
        needed = icu.collatorSortKey(impl_->collator, source, sourceLength, key, needed);
    }
    if (needed <= 0) {
        out->resize(start);
        return;
    }
    // The key ends with a NUL that ICU adds for strcmp; it holds no other zero byte, so
    // dropping it keeps the order and lets std::string compare the keys.
    auto length = static_cast<std::size_t>(needed);
    if (key[length - 1] == 0) --length;
    out->resize(start + length);
}

int Collator::Compare(const std::string& a, const std::string& b) const {
    // Through the keys, so that Compare and SortKey can never disagree.
    const int result = SortKey(a).compare(SortKey(b));
    return result < 0 ? -1 : (result > 0 ? 1 : 0);
}

}  // namespace sorvalen
