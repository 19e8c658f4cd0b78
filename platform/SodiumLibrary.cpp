/*
 * Opens libsodium on the first call to Sodium(), fills one static table of function pointers by
 * symbol name and runs sodium_init before handing the table out; the outcome is kept, so a failed
 * load is not tried again.
 */
#include "SodiumLibrary.h"

#include <dlfcn.h>

namespace {

// Function is deduced from the pointer passed in, so the cast takes the type declared in sodium.h.
template <typename Function> bool Find(void* library, const char* name, Function& function) {
    function = reinterpret_cast<Function>(::dlsym(library, name));
    return function != nullptr;
}

SodiumLibrary* Load() {
    // The name the package depends on (RELVANE_SODIUM_SONAME, from the library built against),
    // never a bare "libsodium.so", which only the development package provides.
    void* library = ::dlopen(RELVANE_SODIUM_SONAME, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr)
        return nullptr;
    static SodiumLibrary sodium;
    decltype(&::sodium_init) initialize = nullptr;
    const bool found =
        Find(library, "sodium_init", initialize) &&
        Find(library, "randombytes_buf", sodium.RandomBytes) &&
        Find(library, "crypto_generichash_init", sodium.HashInit) &&
        Find(library, "crypto_generichash_update", sodium.HashUpdate) &&
        Find(library, "crypto_generichash_final", sodium.HashFinal) &&
        Find(library, "crypto_aead_xchacha20poly1305_ietf_encrypt", sodium.Encrypt) &&
        Find(library, "crypto_aead_xchacha20poly1305_ietf_decrypt", sodium.Decrypt);
    // sodium_init returns 1 when the library was already initialised, so only a negative result
    // counts as failure.
    if (!found || initialize() < 0)
        return nullptr;
    return &sodium;
}

} // namespace

const SodiumLibrary* Sodium() {
    static const SodiumLibrary* const sodium = Load();
    return sodium;
}
