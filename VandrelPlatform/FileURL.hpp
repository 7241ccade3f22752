#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vandrel {

// A file URL naming an absolute Linux path. The path is bytes (it need not be UTF-8).
// Canonical text: "file://" followed by the path with every byte outside the unreserved set
// (A-Z a-z 0-9 - . _ ~) and "/" percent-encoded in upper-case hexadecimal. A trailing "/" is kept.
class FileURL {
public:
    // The path must be absolute (begin with "/") and hold no NUL byte.
    static std::optional<FileURL> fromPath(std::string_view path);
    // Reads "file://" (scheme in either case) with an empty or "localhost" host, then an absolute
    // percent-encoded path. Query and fragment are not allowed. Anything else gives no value.
    static std::optional<FileURL> parse(std::string_view text);

    const std::string& path() const noexcept { return path_; }
    // The path as a file system names it: without the "/" that ends a directory URL ("/" stays).
    std::string fileSystemPath() const { return hasDirectoryPath() ? path_.substr(0, path_.size() - 1) : path_; }
    std::string text() const;
    // The URL of a directory ends in "/".
    bool hasDirectoryPath() const noexcept { return path_.size() > 1 && path_.back() == '/'; }

    friend bool operator==(const FileURL&, const FileURL&) = default;

private:
    explicit FileURL(std::string path) : path_(std::move(path)) {}
    std::string path_;
};

} // namespace vandrel

template <>
struct std::hash<vandrel::FileURL> {
    std::size_t operator()(const vandrel::FileURL& url) const noexcept {
        return std::hash<std::string>{}(url.path());
    }
};
