#include "platform/icu_library.h"

#include <dlfcn.h>
#include <unicode/uvernum.h>

namespace sorvalen {

namespace {

// ICU's headers rename every function to its versioned symbol (ucol_open -> ucol_open_72); the
// text of that symbol is what the library exports.
#define SORVALEN_ICU_SYMBOL_TEXT(name) #name
#define SORVALEN_ICU_SYMBOL(name) SORVALEN_ICU_SYMBOL_TEXT(name)

// The library of the ICU this program was built against, by its run-time name; it brings
// libicuuc and the data with it.
constexpr const char* kI18nLibrary = "libicui18n.so." U_ICU_VERSION_SHORT;

template <typename Function>
bool Find(void* handle, const char* symbol, Function* out) {
    *out = reinterpret_cast<Function>(::dlsym(handle, symbol));
    return *out != nullptr;
}

}  // namespace

IcuLibrary::IcuLibrary() {
    // RTLD_NODELETE: ICU keeps caches of its data for the whole process; unloading it with the
    // last user would throw them away and load everything anew for the next one.
    void* handle = ::dlopen(kI18nLibrary, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (handle == nullptr) return;
    const bool found =
        Find(handle, SORVALEN_ICU_SYMBOL(ucol_open), &collatorOpen) &&
        Find(handle, SORVALEN_ICU_SYMBOL(ucol_close), &collatorClose) &&
        Find(handle, SORVALEN_ICU_SYMBOL(ucol_setStrength), &collatorSetStrength) &&
        Find(handle, SORVALEN_ICU_SYMBOL(ucol_setAttribute), &collatorSetAttribute) &&
        Find(handle, SORVALEN_ICU_SYMBOL(ucol_getSortKey), &collatorSortKey) &&
        Find(handle, SORVALEN_ICU_SYMBOL(unum_open), &numberFormatOpen) &&
        Find(handle, SORVALEN_ICU_SYMBOL(unum_close), &numberFormatClose) &&
        Find(handle, SORVALEN_ICU_SYMBOL(unum_getSymbol), &numberFormatSymbol) &&
        Find(handle, SORVALEN_ICU_SYMBOL(ures_open), &bundleOpen) &&
        Find(handle, SORVALEN_ICU_SYMBOL(ures_close), &bundleClose) &&
        Find(handle, SORVALEN_ICU_SYMBOL(u_strFromUTF8WithSub), &fromUtf8) &&
        Find(handle, SORVALEN_ICU_SYMBOL(u_strToUTF8), &toUtf8) &&
        Find(handle, SORVALEN_ICU_SYMBOL(u_toupper), &toUpper) &&
        Find(handle, SORVALEN_ICU_SYMBOL(u_foldCase), &foldCase);
    if (!found) {
        ::dlclose(handle);
        ForgetFunctions();
        return;
    }
    handle_ = handle;
}

void IcuLibrary::ForgetFunctions() {
    collatorOpen = nullptr;
    collatorClose = nullptr;
    collatorSetStrength = nullptr;
    collatorSetAttribute = nullptr;
    collatorSortKey = nullptr;
    numberFormatOpen = nullptr;
    numberFormatClose = nullptr;
    numberFormatSymbol = nullptr;
    bundleOpen = nullptr;
    bundleClose = nullptr;
    fromUtf8 = nullptr;
    toUtf8 = nullptr;
    toUpper = nullptr;
    foldCase = nullptr;
}

IcuLibrary::~IcuLibrary() {
    if (handle_ != nullptr) ::dlclose(handle_);
}

}  // namespace sorvalen
