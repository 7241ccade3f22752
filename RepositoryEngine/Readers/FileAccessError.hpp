#pragma once

#include <exception>
#include <string>
#include <utility>

namespace vandrel {

// A working file that could not be read or replaced as asked. The message is one complete sentence for
// the user and is exactly what `what()` returns; cancellation is never reported this way.
class FileAccessError : public std::exception {
public:
    // `read` for the preview readers; `write` for the files the engine replaces itself, whose reads
    // fail as writes too because they only ever serve a replacement.
    enum class Kind { read, write };

    FileAccessError(Kind kind, std::string message) : kind(kind), message(std::move(message)) {}

    const char* what() const noexcept override { return message.c_str(); }

    Kind kind;
    std::string message;
};

} // namespace vandrel
