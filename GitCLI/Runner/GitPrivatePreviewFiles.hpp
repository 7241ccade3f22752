#pragma once

#include "GitCLI/Runner/GitCommandSpecification.hpp"
#include "VandrelDomain/Diff/FilePreview.hpp"

#include <exception>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string_view>

namespace vandrel {

// The two versions of a raw file preview, written into a private folder so that Git can compare them
// in its no-index mode, together with the command that does so. Made just before Git starts and
// removed by the run that made it however the run ends; the value does not remove the folder by itself.
struct GitPrivatePreviewFiles {
    // Why the side files could not be made.
    class FileError : public std::exception {
    public:
        enum class Kind {
            // A side holds more than FilePreviewRawRequest::maximumSideBytes; nothing was created.
            fileReadTooLarge,
            // The folder or a side file could not be created or written.
            fileWriteUnknown,
        };

        static constexpr std::string_view fileReadTooLargeMessage =
            "The file couldn't be opened because it is too large.";
        static constexpr std::string_view fileWriteUnknownMessage = "The file couldn't be saved.";

        explicit FileError(Kind kind) noexcept : kind_(kind) {}
        Kind kind() const noexcept { return kind_; }
        // The messages are literals, so their views end in a NUL byte.
        const char* what() const noexcept override {
            return (kind_ == Kind::fileReadTooLarge ? fileReadTooLargeMessage : fileWriteUnknownMessage)
                .data();
        }

    private:
        Kind kind_;
    };

    static constexpr std::string_view directoryTemplate = "vandrel-image-raw.XXXXXX";

    // Created by mkdtemp, so only its owner may enter it (0700).
    std::filesystem::path directory;
    GitCommandSpecification invocation;

    // Writes the request's sides as "before" and "after" (0600, created exclusively) into a fresh folder
    // in `temporaryFolder` (the system's temporary folder when empty), and builds the no-index diff of the
    // two; an absent side is compared as /dev/null. Throws FileError, or CancellationError when `stop`
    // is requested before a write; a failure leaves no folder behind.
    static GitPrivatePreviewFiles prepare(const FilePreviewRawRequest& request, std::stop_token stop = {},
                                          const std::filesystem::path& temporaryFolder = {});

    // Writes one side into `directory` and returns the path to hand Git: "/dev/null" for an absent side.
    static std::filesystem::path writeSide(const std::optional<ByteBuffer>& data, std::string_view name,
                                           const std::filesystem::path& directory, std::stop_token stop);

    // Deletes the folder with everything in it; errors are ignored.
    void remove() const noexcept;
};

} // namespace vandrel
