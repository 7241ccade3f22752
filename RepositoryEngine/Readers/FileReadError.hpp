#pragma once

#include <exception>
#include <string>
#include <utility>

namespace vandrel {

// A file, or a version of one, that could not be read as asked. The message is one complete sentence
// for the user and is exactly what `what()` returns; cancellation is never reported this way.
class FileReadError : public std::exception {
public:
    explicit FileReadError(std::string message) : message(std::move(message)) {}

    const char* what() const noexcept override { return message.c_str(); }

    std::string message;
};

} // namespace vandrel
