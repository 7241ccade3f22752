#include "VandrelPlatform/Sha256.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <dlfcn.h>
#include <memory>
#include <openssl/evp.h>
#include <openssl/opensslv.h>
#include <optional>
#include <stdexcept>

namespace vandrel {
namespace {

// The library's digest functions, loaded on the first long digest rather than at the program's start, where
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

// Digests of up to this many bytes are computed here rather than by the library: the program's small
// digests (fingerprints of configuration, of JSON values, of paths) come at the launch of a window, where
// loading the library would map some 3 MB that most windows never use again. Longer content (files,
// images, archives) goes to the library, many times faster on it.
constexpr std::size_t builtInLimit = 64 * 1024;

// FIPS 180-4 SHA-256, for the short digests.
class BuiltInSha256 {
public:
    void update(std::string_view bytes) {
        for (const char byte : bytes) {
            block_[filled_++] = static_cast<std::uint8_t>(byte);
            if (filled_ == block_.size()) {
                compress();
                filled_ = 0;
            }
        }
        length_ += bytes.size();
    }

    std::array<unsigned char, 32> finish() {
        const std::uint64_t bits = length_ * 8;
        block_[filled_++] = 0x80;
        if (filled_ > 56) {
            std::fill(block_.begin() + static_cast<std::ptrdiff_t>(filled_), block_.end(), 0);
            compress();
            filled_ = 0;
        }
        std::fill(block_.begin() + static_cast<std::ptrdiff_t>(filled_), block_.begin() + 56, 0);
        for (int index = 0; index < 8; ++index) {
            block_[56 + static_cast<std::size_t>(index)] =
                static_cast<std::uint8_t>(bits >> (56 - 8 * index));
        }
        compress();
        std::array<unsigned char, 32> digest{};
        for (std::size_t word = 0; word < 8; ++word) {
            for (std::size_t byte = 0; byte < 4; ++byte) {
                digest[word * 4 + byte] = static_cast<unsigned char>(state_[word] >> (24 - 8 * byte));
            }
        }
        return digest;
    }

private:
    static constexpr std::array<std::uint32_t, 64> rounds{
        0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
        0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
        0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
        0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
        0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
        0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
        0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
        0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

    void compress() {
        std::array<std::uint32_t, 64> schedule{};
        for (std::size_t index = 0; index < 16; ++index) {
            schedule[index] = static_cast<std::uint32_t>(block_[index * 4]) << 24 |
                              static_cast<std::uint32_t>(block_[index * 4 + 1]) << 16 |
                              static_cast<std::uint32_t>(block_[index * 4 + 2]) << 8 | block_[index * 4 + 3];
        }
        for (std::size_t index = 16; index < 64; ++index) {
            const std::uint32_t early = schedule[index - 15];
            const std::uint32_t late = schedule[index - 2];
            schedule[index] =
                schedule[index - 16] + (std::rotr(early, 7) ^ std::rotr(early, 18) ^ (early >> 3)) +
                schedule[index - 7] + (std::rotr(late, 17) ^ std::rotr(late, 19) ^ (late >> 10));
        }
        std::array<std::uint32_t, 8> working = state_;
        for (std::size_t index = 0; index < 64; ++index) {
            const auto [a, b, c, d, e, f, g, h] = working;
            const std::uint32_t first = h + (std::rotr(e, 6) ^ std::rotr(e, 11) ^ std::rotr(e, 25)) +
                                        ((e & f) ^ (~e & g)) + rounds[index] + schedule[index];
            const std::uint32_t second =
                (std::rotr(a, 2) ^ std::rotr(a, 13) ^ std::rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
            working = {first + second, a, b, c, d + first, e, f, g};
        }
        for (std::size_t index = 0; index < 8; ++index) {
            state_[index] += working[index];
        }
    }

    std::array<std::uint32_t, 8> state_{0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                        0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    std::array<std::uint8_t, 64> block_{};
    std::size_t filled_ = 0;
    std::uint64_t length_ = 0;
};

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

// The bytes stay here until they pass the built-in limit; only then is the library's digest started,
// and given them.
struct Sha256::State {
    std::string pending;
    sha256_context::ContextPointer context;
    bool finished = false;
};

std::string sha256Hex(std::string_view bytes) {
    if (bytes.size() <= builtInLimit) {
        BuiltInSha256 digest;
        digest.update(bytes);
        const std::array<unsigned char, 32> result = digest.finish();
        return lowerHex(result.data(), static_cast<unsigned int>(result.size()));
    }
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
    if (!state_->context && state_->pending.size() + bytes.size() <= builtInLimit) {
        state_->pending.append(bytes);
        return;
    }
    const auto feed = [&](std::string_view more) {
        if (digestLibrary().update(state_->context.get(), more.data(), more.size()) != 1) {
            throw std::runtime_error("SHA-256 digest update failed");
        }
    };
    if (!state_->context) {
        state_->context = startedContext();
        feed(state_->pending);
        state_->pending = std::string();
    }
    feed(bytes);
}

std::string Sha256::finishHex() {
    if (!state_ || state_->finished) {
        throw std::logic_error("SHA-256 digest finished twice");
    }
    state_->finished = true;
    if (!state_->context) {
        BuiltInSha256 builtIn;
        builtIn.update(state_->pending);
        state_->pending = std::string();
        const std::array<unsigned char, 32> result = builtIn.finish();
        return lowerHex(result.data(), static_cast<unsigned int>(result.size()));
    }
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    if (digestLibrary().finish(state_->context.get(), digest.data(), &length) != 1) {
        throw std::runtime_error("SHA-256 digest could not be finished");
    }
    return lowerHex(digest.data(), length);
}

} // namespace vandrel
