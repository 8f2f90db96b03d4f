// ICU, opened when something first needs it: loading and relocating its libraries costs a few
// milliseconds, more than copying a small file, and most runs never order names, upper-case a
// non-ASCII text or show regional separators.
#pragma once

#include <unicode/uchar.h>
#include <unicode/ucol.h>
#include <unicode/unum.h>
#include <unicode/ures.h>
#include <unicode/ustring.h>

namespace sorvalen {

// The ICU functions this program calls, looked up in the installed libraries. Once loaded the
// libraries stay loaded, as linked ones would, so that opening again later only looks the
// functions up; no object of ICU outlives the IcuLibrary it came from.
class IcuLibrary {
  public:
    IcuLibrary();
    ~IcuLibrary();
    IcuLibrary(const IcuLibrary&) = delete;
    IcuLibrary& operator=(const IcuLibrary&) = delete;

    // False when the libraries or one of the functions are missing; every pointer is then null
    // and the callers fall back to their ICU-less answers.
    bool Loaded() const { return handle_ != nullptr; }

    // Collation (libicui18n).
    decltype(&::ucol_open) collatorOpen = nullptr;
    decltype(&::ucol_close) collatorClose = nullptr;
    decltype(&::ucol_setStrength) collatorSetStrength = nullptr;
    decltype(&::ucol_setAttribute) collatorSetAttribute = nullptr;
    decltype(&::ucol_getSortKey) collatorSortKey = nullptr;
    // Number symbols (libicui18n).
    decltype(&::unum_open) numberFormatOpen = nullptr;
    decltype(&::unum_close) numberFormatClose = nullptr;
    decltype(&::unum_getSymbol) numberFormatSymbol = nullptr;
    // Locale data, texts and characters (libicuuc).
    decltype(&::ures_open) bundleOpen = nullptr;
    decltype(&::ures_close) bundleClose = nullptr;
    decltype(&::u_strFromUTF8WithSub) fromUtf8 = nullptr;
    decltype(&::u_strToUTF8) toUtf8 = nullptr;
    decltype(&::u_toupper) toUpper = nullptr;
    decltype(&::u_foldCase) foldCase = nullptr;

  private:
    void* handle_ = nullptr;

    void ForgetFunctions();
};

}  // namespace sorvalen
