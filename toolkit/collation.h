// Locale collation for ordering paths, computed once per text as a sort key.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace sorvalen {

// An ICU collator: tertiary strength, punctuation not ignored. ICU is opened only when a key
// of its own is first asked for.
class Collator {
  public:
    // icuLocaleId as in Regional::collation; "" gives the root order.
    explicit Collator(const std::string& icuLocaleId = "");
    ~Collator();
    Collator(const Collator&) = delete;
    Collator& operator=(const Collator&) = delete;

    // The binary sort key of a UTF-8 text (invalid bytes read as U+FFFD). Keys compare with
    // memcmp order (std::string operator<) exactly as Compare does.
    std::string SortKey(const std::string& text) const;
    // Appends SortKey(text) to *out, so that many keys can share one buffer.
    void AppendSortKey(std::string_view text, std::string* out) const;
    // Negative, zero or positive, like the platform's string comparison.
    int Compare(const std::string& a, const std::string& b) const;

    // True when this locale orders texts of printable ASCII as the root order does (the C and
    // POSIX locales and languages without a tailoring of ASCII letters), so that a batch of
    // such texts can be ordered by AppendAsciiSortKey without ICU.
    bool OrdersAsciiAsRoot() const { return asciiAsRoot_; }

  private:
    struct Impl;
    const Impl& Icu() const;

    std::string localeId_;
    bool asciiAsRoot_ = false;
    mutable std::once_flag opened_;
    mutable std::unique_ptr<Impl> impl_;
};

// True when every byte of text is printable ASCII (space to '~').
bool IsPrintableAscii(std::string_view text);
// The key of a printable ASCII text, made without ICU: such keys compare (as std::string)
// exactly as the root order's keys of the texts do, the letters' case breaking ties, lower case
// first. They order a batch of texts that all are such texts, and are never compared with the
// keys of a Collator.
void AppendAsciiSortKey(std::string_view text, std::string* out);

}  // namespace sorvalen
