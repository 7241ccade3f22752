#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace vandrel {

// SHA-256 of the bytes as 64 lower-case hexadecimal digits.
std::string sha256Hex(std::string_view bytes);

// Incremental SHA-256 for content that arrives in pieces.
class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;
    Sha256(Sha256&&) noexcept;
    Sha256& operator=(Sha256&&) noexcept;

    void update(std::string_view bytes);
    // Ends the digest; the object can not be updated afterwards.
    std::string finishHex();

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace vandrel
