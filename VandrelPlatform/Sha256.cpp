#include "VandrelPlatform/Sha256.hpp"

#include <array>
#include <dlfcn.h>
#include <memory>
#include <openssl/evp.h>
#include <openssl/opensslv.h>
#include <optional>
#include <stdexcept>

namespace vandrel {
namespace {

// The library's digest functions, loaded on the first digest rather than at the program's start, where
// the library and its relocations would cost every launch a few milliseconds for a digest that most
// launches never make. Loaded once and kept for the whole program.
struct DigestLibrary {
    decltype(&EVP_MD_fetch) fetch = nullptr;
    decltype(&EVP_sha256) builtInAlgorithm = nullptr;
    decltype(&EVP_MD_CTX_new) newContext = nullptr;
    decltype(&EVP_MD_CTX_free) freeContext = nullptr;
    decltype(&EVP_DigestInit_ex) initialize = nullptr;
    decltype(&EVP_DigestUpdate) update = nullptr;
    decltype(&EVP_DigestFinal_ex) finish = nullptr;
    // The algorithm fetched once for the process: a digest started with the library's own SHA-256
    // descriptor looks the algorithm up again in its provider store, under a lock that every thread
    // hashing at once then shares.
    const EVP_MD* algorithm = nullptr;
};

// The library of the headers built with: its file name carries their major version.
#define VANDREL_CRYPTO_VERSION_TEXT(major) #major
#define VANDREL_CRYPTO_LIBRARY_NAME(major) "libcrypto.so." VANDREL_CRYPTO_VERSION_TEXT(major)
constexpr const char* cryptoLibraryName = VANDREL_CRYPTO_LIBRARY_NAME(OPENSSL_VERSION_MAJOR);

template <typename Function>
bool loadFunction(void* library, const char* name, Function& function) {
    function = reinterpret_cast<Function>(::dlsym(library, name));
    return function != nullptr;
}

std::optional<DigestLibrary> loadDigestLibrary() {
    void* library = ::dlopen(cryptoLibraryName, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        return std::nullopt;
    }
    DigestLibrary loaded;
    if (!loadFunction(library, "EVP_MD_fetch", loaded.fetch) ||
        !loadFunction(library, "EVP_sha256", loaded.builtInAlgorithm) ||
        !loadFunction(library, "EVP_MD_CTX_new", loaded.newContext) ||
        !loadFunction(library, "EVP_MD_CTX_free", loaded.freeContext) ||
        !loadFunction(library, "EVP_DigestInit_ex", loaded.initialize) ||
        !loadFunction(library, "EVP_DigestUpdate", loaded.update) ||
        !loadFunction(library, "EVP_DigestFinal_ex", loaded.finish)) {
        return std::nullopt;
    }
    loaded.algorithm = loaded.fetch(nullptr, "SHA256", nullptr);
    if (loaded.algorithm == nullptr) {
        loaded.algorithm = loaded.builtInAlgorithm();
    }
    return loaded;
}

const DigestLibrary& digestLibrary() {
    static const std::optional<DigestLibrary> library = loadDigestLibrary();
    if (!library) {
        throw std::runtime_error("SHA-256 digest could not be started: the crypto library is missing");
    }
    return *library;
}

} // namespace

// Named, not anonymous: Sha256::State has linkage, and so must the types of its members.
namespace sha256_context {

struct ContextFree {
    void operator()(EVP_MD_CTX* context) const { digestLibrary().freeContext(context); }
};
using ContextPointer = std::unique_ptr<EVP_MD_CTX, ContextFree>;

} // namespace sha256_context

namespace {

std::string lowerHex(const unsigned char* digest, unsigned int length) {
    constexpr char digits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(length * 2);
    for (unsigned int index = 0; index < length; ++index) {
        hex.push_back(digits[digest[index] >> 4]);
        hex.push_back(digits[digest[index] & 0x0F]);
    }
    return hex;
}

sha256_context::ContextPointer startedContext() {
    const DigestLibrary& library = digestLibrary();
    sha256_context::ContextPointer context(library.newContext());
    if (!context || library.initialize(context.get(), library.algorithm, nullptr) != 1) {
        throw std::runtime_error("SHA-256 digest could not be started");
    }
    return context;
}

} // namespace

struct Sha256::State {
    sha256_context::ContextPointer context = startedContext();
    bool finished = false;
};

std::string sha256Hex(std::string_view bytes) {
    Sha256 digest;
    digest.update(bytes);
    return digest.finishHex();
}

Sha256::Sha256() : state_(std::make_unique<State>()) {}
Sha256::~Sha256() = default;
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;

void Sha256::update(std::string_view bytes) {
    if (!state_ || state_->finished) {
        throw std::logic_error("SHA-256 digest updated after it was finished");
    }
    if (digestLibrary().update(state_->context.get(), bytes.data(), bytes.size()) != 1) {
        throw std::runtime_error("SHA-256 digest update failed");
    }
}

std::string Sha256::finishHex() {
    if (!state_ || state_->finished) {
        throw std::logic_error("SHA-256 digest finished twice");
    }
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    state_->finished = true;
    if (digestLibrary().finish(state_->context.get(), digest.data(), &length) != 1) {
        throw std::runtime_error("SHA-256 digest could not be finished");
    }
    return lowerHex(digest.data(), length);
}

} // namespace vandrel
