#include "VandrelPlatform/Sha256.hpp"

#include <array>
#include <memory>
#include <openssl/evp.h>
#include <stdexcept>

namespace vandrel {
namespace {

struct ContextFree {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
using ContextPointer = std::unique_ptr<EVP_MD_CTX, ContextFree>;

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

// The algorithm fetched once for the process: a digest started with EVP_sha256() looks the algorithm up
// again in the library's provider store, under a lock that every thread hashing at once then shares.
const EVP_MD* sha256Algorithm() {
    static const std::unique_ptr<EVP_MD, void (*)(EVP_MD*)> fetched(EVP_MD_fetch(nullptr, "SHA256", nullptr),
                                                                   EVP_MD_free);
    return fetched ? fetched.get() : EVP_sha256();
}

ContextPointer startedContext() {
    ContextPointer context(EVP_MD_CTX_new());
    if (!context || EVP_DigestInit_ex(context.get(), sha256Algorithm(), nullptr) != 1) {
        throw std::runtime_error("SHA-256 digest could not be started");
    }
    return context;
}

} // namespace

struct Sha256::State {
    ContextPointer context = startedContext();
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
    if (EVP_DigestUpdate(state_->context.get(), bytes.data(), bytes.size()) != 1) {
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
    if (EVP_DigestFinal_ex(state_->context.get(), digest.data(), &length) != 1) {
        throw std::runtime_error("SHA-256 digest could not be finished");
    }
    return lowerHex(digest.data(), length);
}

} // namespace vandrel
