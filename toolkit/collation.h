// Locale collation for ordering paths, computed once per text as a sort key.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace sorvalen {

// An ICU collator: tertiary strength, punctuation not ignored.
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

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace sorvalen
