#include "toolkit/collation.h"

#include <algorithm>
#include <climits>
#include <iterator>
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

// The printable ASCII characters in the root order's primary order (each letter stands for both
// its cases), as ICU's root collation (CLDR) orders them with punctuation not ignored.
constexpr std::string_view kAsciiPrimaryOrder =
    " _-,;:!?.'\"()[]{}@*/\\&#%`^+<=>|~$0123456789abcdefghijklmnopqrstuvwxyz";

// The languages whose order of ASCII texts is the root order's: no tailoring of theirs touches
// an ASCII letter (unlike Danish and Norwegian "aa", Czech "ch" or Turkish dotless i).
constexpr std::string_view kAsciiAsRootLanguages[] = {"en", "sv", "de", "fr", "it",
                                                      "nl", "pt", "es", "fi"};

// The ASCII key's bytes: a primary weight per character from 2 up, then 1, then a case weight
// per character (1, or 2 for an upper-case letter). No byte is 0, as in ICU's keys.
struct AsciiWeights {
    unsigned char primary[128] = {};
    constexpr AsciiWeights() {
        unsigned char next = 2;
        for (const char c : kAsciiPrimaryOrder) {
            primary[static_cast<unsigned char>(c)] = next;
            if (c >= 'a' && c <= 'z') primary[static_cast<unsigned char>(c - 'a' + 'A')] = next;
            ++next;
        }
    }
};
constexpr AsciiWeights kAsciiWeights;

// True for "" (the C and POSIX locales), a language of kAsciiAsRootLanguages alone, or one with
// a two-letter region ("sv_SE"); a variant such as en_US_POSIX has an order of its own.
bool LocaleOrdersAsciiAsRoot(std::string_view id) {
    if (id.empty()) return true;
    const std::size_t underscore = id.find('_');
    const std::string_view language = id.substr(0, underscore);
    if (std::find(std::begin(kAsciiAsRootLanguages), std::end(kAsciiAsRootLanguages), language) ==
        std::end(kAsciiAsRootLanguages)) {
        return false;
    }
    if (underscore == std::string_view::npos) return true;
    const std::string_view region = id.substr(underscore + 1);
    return region.size() == 2 &&
           std::all_of(region.begin(), region.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
}

}  // namespace

Collator::Collator(const std::string& icuLocaleId)
    : localeId_(icuLocaleId), asciiAsRoot_(LocaleOrdersAsciiAsRoot(icuLocaleId)) {}

const Collator::Impl& Collator::Icu() const {
    std::call_once(opened_, [this] {
        impl_ = std::make_unique<Impl>();
        const IcuLibrary& icu = impl_->icu;
        if (!icu.Loaded()) return;
        UErrorCode status = U_ZERO_ERROR;
        impl_->collator = icu.collatorOpen(localeId_.empty() ? "root" : localeId_.c_str(), &status);
        if (U_FAILURE(status)) {
            impl_->collator = nullptr;
            return;
        }
        icu.collatorSetStrength(impl_->collator, UCOL_TERTIARY);
        status = U_ZERO_ERROR;
        icu.collatorSetAttribute(impl_->collator, UCOL_ALTERNATE_HANDLING, UCOL_NON_IGNORABLE,
                                 &status);
    });
    return *impl_;
}

Collator::~Collator() {
    if (impl_ && impl_->collator) impl_->icu.collatorClose(impl_->collator);
}

std::string Collator::SortKey(const std::string& text) const {
    std::string key;
    AppendSortKey(text, &key);
    return key;
}

void Collator::AppendSortKey(std::string_view text, std::string* out) const {
    const Impl& impl = Icu();
    // Without a collator (ICU or its data missing) the bytes themselves order the texts.
    if (!impl.collator) {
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
    const IcuLibrary& icu = impl.icu;
    int32_t sourceLength = ToUtf16(icu, text, source, text.size() + 1);
    if (sourceLength < 0) sourceLength = 0;
    const std::size_t start = out->size();
    out->resize(start + static_cast<std::size_t>(sourceLength) * 4 + 16);
    auto* key = reinterpret_cast<uint8_t*>(out->data() + start);
    int32_t needed = icu.collatorSortKey(impl.collator, source, sourceLength, key,
                                         static_cast<int32_t>(out->size() - start));
    if (needed > static_cast<int32_t>(out->size() - start)) {
        out->resize(start + static_cast<std::size_t>(needed));
        key = reinterpret_cast<uint8_t*>(out->data() + start);
        needed = icu.collatorSortKey(impl.collator, source, sourceLength, key, needed);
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

bool IsPrintableAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c <= 0x7E; });
}

void AppendAsciiSortKey(std::string_view text, std::string* out) {
    const std::size_t start = out->size();
    out->resize(start + 2 * text.size() + 1);
    char* key = out->data() + start;
    for (const char c : text) *key++ = static_cast<char>(kAsciiWeights.primary[c & 0x7F]);
    *key++ = 1;
    for (const char c : text) *key++ = static_cast<char>(c >= 'A' && c <= 'Z' ? 2 : 1);
}

}  // namespace sorvalen
