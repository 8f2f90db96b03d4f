#include "toolkit/collation.h"

#include <unicode/ucol.h>
#include <unicode/ustring.h>

#include <climits>
#include <vector>

namespace sorvalen {

struct Collator::Impl {
    UCollator* collator = nullptr;
};

namespace {

// UTF-8 to UTF-16 for ICU; ill-formed bytes read as U+FFFD.
std::u16string ToUtf16(const std::string& text) {
    // Paths and names are far below this; the cap only keeps the int32 lengths of ICU valid.
    const auto length =
        static_cast<int32_t>(text.size() < INT32_MAX / 2 ? text.size() : INT32_MAX / 2);
    std::u16string out(static_cast<std::size_t>(length) + 1, u'\0');
    int32_t written = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strFromUTF8WithSub(out.data(), static_cast<int32_t>(out.size()), &written, text.data(),
                         length, 0xFFFD, nullptr, &status);
    if (U_FAILURE(status)) return u"";
    out.resize(static_cast<std::size_t>(written));
    return out;
}

}  // namespace

Collator::Collator(const std::string& icuLocaleId) : impl_(std::make_unique<Impl>()) {
    UErrorCode status = U_ZERO_ERROR;
    impl_->collator = ucol_open(icuLocaleId.empty() ? "root" : icuLocaleId.c_str(), &status);
    if (U_FAILURE(status)) {
        impl_->collator = nullptr;
        return;
    }
    ucol_setStrength(impl_->collator, UCOL_TERTIARY);
    status = U_ZERO_ERROR;
    ucol_setAttribute(impl_->collator, UCOL_ALTERNATE_HANDLING, UCOL_NON_IGNORABLE, &status);
}

Collator::~Collator() {
    if (impl_->collator) ucol_close(impl_->collator);
}

std::string Collator::SortKey(const std::string& text) const {
    // Without a collator (ICU data missing) the bytes themselves order the texts.
    if (!impl_->collator) return text;
    const std::u16string source = ToUtf16(text);
    const auto sourceLength = static_cast<int32_t>(source.size());
    std::vector<uint8_t> key(source.size() * 4 + 16);
    int32_t needed = ucol_getSortKey(impl_->collator, source.data(), sourceLength, key.data(),
                                     static_cast<int32_t>(key.size()));
    if (needed > static_cast<int32_t>(key.size())) {
        key.resize(static_cast<std::size_t>(needed));
        needed = ucol_getSortKey(impl_->collator, source.data(), sourceLength, key.data(), needed);
    }
    if (needed <= 0) return "";
    // The key ends with a NUL that ICU adds for strcmp; it holds no other zero byte, so
    // dropping it keeps the order and lets std::string compare the keys.
    auto length = static_cast<std::size_t>(needed);
    if (key[length - 1] == 0) --length;
    return std::string(reinterpret_cast<const char*>(key.data()), length);
}

int Collator::Compare(const std::string& a, const std::string& b) const {
    // Through the keys, so that Compare and SortKey can never disagree.
    const int result = SortKey(a).compare(SortKey(b));
    return result < 0 ? -1 : (result > 0 ? 1 : 0);
}

}  // namespace sorvalen
