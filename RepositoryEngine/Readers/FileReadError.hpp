#pragma once

#include "RepositoryEngine/Readers/FileAccessError.hpp"

#include <string>
#include <utility>

namespace vandrel {

// A file, or a version of one, that could not be read as asked: the read kind of FileAccessError.
class FileReadError : public FileAccessError {
public:
    explicit FileReadError(std::string message) : FileAccessError(Kind::read, std::move(message)) {}
};

} // namespace vandrel
