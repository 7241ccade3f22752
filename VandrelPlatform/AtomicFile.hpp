#pragma once

#include <cstddef>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace vandrel {

// How far writeFileAtomically goes before it returns.
enum class AtomicWriteDurability {
    // The new file is on the disk, and so is the rename that put it in place: a crash of the system
    // keeps it.
    synced,
    // The new file has replaced the old one for every reader, so a process killed from then on loses
    // nothing; the system is asked to start writing it to the disk, which the call does not wait for. A
    // crash of the system before that is done may lose the change.
    written,
};

// Replaces the file at `path` with `bytes` so that a reader sees either the old content or the whole
// new content, never a part: the bytes go to a fresh temporary file in the same folder, given exactly
// `mode` (the process's umask does not narrow it) and renamed over `path`. Synced (the default), the
// temporary file is synced before the rename and the folder after it, so that the file system after a
// crash holds the old content or the new one as well. A symbolic link at `path` is replaced, never
// followed. On failure the temporary file is removed, the old file is left as it was, and
// std::filesystem::filesystem_error is thrown.
void writeFileAtomically(const std::filesystem::path& path, std::string_view bytes, mode_t mode,
                         AtomicWriteDurability durability = AtomicWriteDurability::synced);

// One file of a batch: its name in the batch's folder and its exact bytes.
struct FileToWrite {
    std::string name;
    std::string_view bytes;
};

// Writes every file of `files` into `folder` as writeFileAtomically does, each synced before it is
// renamed into place and the folder synced after the last rename, but with the syncs gathered: each
// file's data is handed to the disk as soon as it is written, and the files are synced together, so a
// batch of many small files costs about as much as a few. On failure the temporary files are removed;
// the files renamed into place before it stay.
void writeFilesAtomically(const std::filesystem::path& folder, std::span<const FileToWrite> files,
                          mode_t mode);

// Asks the system to start writing the file's data to the disk without waiting for it, so that a sync
// of many files afterwards finds most of their data written. Only a hint: nothing fails.
void startWriteback(int descriptor) noexcept;

// Syncs every open file of `descriptors` (fsync), several at once: where the file system writes each
// file's metadata with a wait of its own, many files finish in a fraction of the time one after the
// other takes. Returns once all are synced or have failed; the first failure found is thrown as
// std::filesystem::filesystem_error naming `paths` at its index, which must match `descriptors`.
void syncFiles(std::span<const int> descriptors, std::span<const std::filesystem::path> paths);

// From how many new files written together one sync of their file system (syncFileSystem) makes them
// durable instead of a sync each: each file's sync waits for a journal commit of its own, which many at
// once queue for, while the file system's sync writes all of them in one.
inline constexpr std::size_t filesSyncedTogether = 32;

// Syncs the file system holding the open folder `folderDescriptor` (syncfs): every file written to it
// before the call, and the folder entries naming them, are on the disk when it returns. Write errors of
// the file system since the folder was opened are reported: throws std::filesystem::filesystem_error
// naming `folder`.
void syncFileSystem(int folderDescriptor, const std::filesystem::path& folder);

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
