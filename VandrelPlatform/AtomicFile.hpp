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

// Removes the temporary files that writes of `path` left behind when their process was killed before
// the rename. Only for the single owner of `path`: a write running at the same time loses its file.
// Never throws; a file that cannot be removed stays.
void removeLeftoverTemporaryFiles(const std::filesystem::path& path) noexcept;

} // namespace vandrel
