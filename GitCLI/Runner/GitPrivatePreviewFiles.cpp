/*
 * Turns the two sides of a file preview into files in a fresh folder and builds the `git diff
 * --no-index` run that compares them. Preparation checks sizes, makes the folder, writes "before"
 * and then "after", and puts the resulting paths last on the command line. A failed or cancelled
 * write removes the folder before the error goes on. After a successful return the folder stays
 * until remove() is called, which must wait until Git has read the files.
 */
#include "GitCLI/Runner/GitPrivatePreviewFiles.hpp"

#include "VandrelPlatform/CancellationError.hpp"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <system_error>
#include <unistd.h>
#include <utility>
#include <vector>

namespace vandrel {

namespace {

using FileError = GitPrivatePreviewFiles::FileError;

// Closes the descriptor on every way out of a side's write.
class OpenFile {
public:
    explicit OpenFile(int descriptor) : descriptor_(descriptor) {}
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    ~OpenFile() {
        // Negative after a failed open or an earlier close(), so no descriptor is closed twice.
        if (descriptor_ >= 0) {
            ::close(descriptor_);
        }
    }
    int descriptor() const { return descriptor_; }
    // Closes now; false when close reports an error (it can be the first report of a failed write).
    bool close() { return ::close(std::exchange(descriptor_, -1)) == 0; }

private:
    int descriptor_;
};

// Resolves symbolic links in the system's temporary path; a folder passed in by the caller is used
// as given.
std::filesystem::path canonicalTemporaryFolder() {
    try {
        return std::filesystem::canonical(std::filesystem::temp_directory_path());
    } catch (const std::filesystem::filesystem_error&) {
        throw FileError(FileError::Kind::fileWriteUnknown);
    }
}

} // namespace

GitPrivatePreviewFiles GitPrivatePreviewFiles::prepare(const FilePreviewRawRequest& request,
                                                       std::stop_token stop,
                                                       const std::filesystem::path& temporaryFolder) {
    // Checked before the folder is created, so a refusal leaves nothing to clean up. A side of
    // exactly the maximum size passes, and an absent side is skipped.
    for (const auto* side : {&request.before, &request.after}) {
        if (*side &&
            static_cast<std::int64_t>((*side)->bytes.size()) > FilePreviewRawRequest::maximumSideBytes) {
            throw FileError(FileError::Kind::fileReadTooLarge);
        }
    }
    const std::filesystem::path folder =
        temporaryFolder.empty() ? canonicalTemporaryFolder() : temporaryFolder;
    std::string directoryPath = (folder / directoryTemplate).string();
    if (::mkdtemp(directoryPath.data()) == nullptr) {
        throw FileError(FileError::Kind::fileWriteUnknown);
    }
    GitPrivatePreviewFiles files{.directory = directoryPath, .invocation = {}};
    std::filesystem::path beforePath;
    std::filesystem::path afterPath;
    // The folder exists by now, so whatever is thrown here, a stop request included, must first
    // delete it along with a side already written.
    try {
        beforePath = writeSide(request.before, "before", files.directory, stop);
        afterPath = writeSide(request.after, "after", files.directory, stop);
    } catch (...) {
        files.remove();
        throw;
    }

    // "--no-index" compares two plain paths without needing a repository, and makes Git exit with
    // 1 when they differ, so that status is not a failure. External diff programs, text converters
    // and colour are turned off to keep user configuration from changing the patch format.
    std::vector<std::string> arguments = {"--no-pager",
                                          "diff",
                                          "--no-index",
                                          "--no-ext-diff",
                                          "--no-textconv",
                                          "--no-color",
                                          "--unified=" + std::to_string(request.context.lineCount())};
    if (request.whitespace == DiffWhitespacePolicy::ignoreAll) {
        arguments.emplace_back("--ignore-all-space");
    }
    // Ends the options, so neither path can be read as one.
    arguments.emplace_back("--");
    arguments.push_back(beforePath.string());
    arguments.push_back(afterPath.string());
    files.invocation = GitCommandSpecification{
        .arguments = std::move(arguments),
        .standardInput = std::nullopt,
        .disablesOptionalLocks = true,
        .credentialInteractionPolicy = CredentialInteractionPolicy::silent,
        .editorPolicy = GitEditorPolicy::inherit,
        .messageFileContents = std::nullopt,
        .isLocalOnly = true,
    };
    return files;
}

std::filesystem::path GitPrivatePreviewFiles::writeSide(const std::optional<ByteBuffer>& data,
                                                        std::string_view name,
                                                        const std::filesystem::path& directory,
                                                        std::stop_token stop) {
    // An absent side becomes /dev/null, which Git shows as an added or deleted file. A side that
    // is present but empty still gets a real file of zero bytes.
    if (!data) {
        return "/dev/null";
    }
    const std::filesystem::path path = directory / name;
    // O_EXCL makes the open fail if the name already exists, and O_CLOEXEC keeps the descriptor
    // out of programs started meanwhile by other threads.
    OpenFile file(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (file.descriptor() < 0) {
        throw FileError(FileError::Kind::fileWriteUnknown);
    }
    const auto* remaining = reinterpret_cast<const char*>(data->bytes.data());
    std::size_t remainingSize = data->bytes.size();
    // A write may take only part of the data: if 4 of 10 bytes go out, the pointer moves on by 4
    // and 6 remain. The stop request is looked at before each attempt, also after an interrupted
    // one.
    while (remainingSize > 0) {
        throwIfStopRequested(stop);
        const ssize_t written = ::write(file.descriptor(), remaining, remainingSize);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        // Zero counts as a failure too; otherwise a write that makes no progress would loop
        // forever.
        if (written <= 0) {
            throw FileError(FileError::Kind::fileWriteUnknown);
        }
        remaining += written;
        remainingSize -= static_cast<std::size_t>(written);
    }
    if (!file.close()) {
        throw FileError(FileError::Kind::fileWriteUnknown);
    }
    return path;
}

void GitPrivatePreviewFiles::remove() const noexcept {
    std::error_code ignored;
    std::filesystem::remove_all(directory, ignored);
}

} // namespace vandrel
