#pragma once

#include <sodium.h>

// libsodium, loaded the first time a password must be protected or recovered rather than when
// the program starts: most runs of vm201ctl and the bridge never need it, and loading it would
// cost every run. The header gives the types and sizes; the functions are looked up by name.
struct SodiumLibrary {
    decltype(&::randombytes_buf) RandomBytes = nullptr;
    decltype(&::crypto_generichash_init) HashInit = nullptr;
    decltype(&::crypto_generichash_update) HashUpdate = nullptr;
    decltype(&::crypto_generichash_final) HashFinal = nullptr;
    decltype(&::crypto_aead_xchacha20poly1305_ietf_encrypt) Encrypt = nullptr;
    decltype(&::crypto_aead_xchacha20poly1305_ietf_decrypt) Decrypt = nullptr;
};

// The library ready for use (sodium_init has run), or nullptr when it cannot be loaded or
// started. Loaded once and kept for the rest of the run.
const SodiumLibrary* Sodium();
