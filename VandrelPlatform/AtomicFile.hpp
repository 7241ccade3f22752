#pragma once

#include <filesystem>
#include <string_view>
#include <sys/types.h>

namespace vandrel {

// Replaces the file at `path` with `bytes` so that a reader, or the file system after a crash, sees
// either the old content or the whole new content, never a part: the bytes go to a fresh temporary
// file in the same folder, which is synced, given exactly `mode` (the process's umask does not narrow
// it), renamed over `path`, and then the folder is synced so that the rename itself is durable.
// A symbolic link at `path` is replaced, never followed. On failure the temporary file is removed,
// the old file is left as it was, and std::filesystem::filesystem_error is thrown.
void writeFileAtomically(const std::filesystem::path& path, std::string_view bytes, mode_t mode);

// A replacement of the file at `path` that someone else fills, for instance a program writing to a file
// it is given: an empty temporary file beside `path` (hidden, unique, created with exactly `mode`), which
// commit() syncs and renames over `path`. Until then `path` is untouched; a replacement ended without
// commit() removes its temporary file. Throws std::filesystem::filesystem_error when the temporary file
// cannot be created (the folder is missing or not writable) and when commit() fails.
class AtomicFileReplacement {
public:
    AtomicFileReplacement(std::filesystem::path path, mode_t mode);
    ~AtomicFileReplacement();
    AtomicFileReplacement(const AtomicFileReplacement&) = delete;
    AtomicFileReplacement& operator=(const AtomicFileReplacement&) = delete;

    const std::filesystem::path& temporaryPath() const noexcept { return temporaryPath_; }
    // Gives the temporary file `mode` again (a writer may have replaced it), syncs it, renames it over
    // `path` and syncs the folder. At most once.
    void commit();

private:
    std::filesystem::path path_;
    std::filesystem::path temporaryPath_;
    mode_t mode_;
    bool committed_ = false;
};

// Makes the folder's entries durable: a file created, renamed or removed in it before stays so after a
// crash. A file system that cannot sync a folder at all counts as done. Throws
// std::filesystem::filesystem_error.
void syncFolder(const std::filesystem::path& folder);

// Removes the temporary files that writes of `path` left behind when their process was killed before
// the rename. Only for the single owner of `path`: a write running at the same time loses its file.
// Never throws; a file that cannot be removed stays.
void removeLeftoverTemporaryFiles(const std::filesystem::path& path) noexcept;

} // namespace vandrel
