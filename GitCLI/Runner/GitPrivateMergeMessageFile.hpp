#pragma once

#include <filesystem>
#include <string_view>

namespace vandrel {

// The private file a commit or merge message reaches Git through: created just before Git starts,
// readable by its owner only, and removed by the run that made it however the run ends. The value does
// not remove the file by itself; the run releases it explicitly, in its fixed order.
struct GitPrivateMergeMessageFile {
    std::filesystem::path path;

    // Creates "vandrel-merge-message.XXXXXX" (a fresh, exclusive name) in `folder` with mode 0600 and
    // exactly `contents`. Throws std::system_error with the failing call's errno; a failure leaves no file.
    static GitPrivateMergeMessageFile create(std::string_view contents, const std::filesystem::path& folder);

    // Deletes the file; a file already gone, or any other error, is ignored.
    void remove() const noexcept;
};

} // namespace vandrel
