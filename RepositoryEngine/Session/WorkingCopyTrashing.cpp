#include "RepositoryEngine/Session/WorkingCopyTrashing.hpp"

#include "VandrelPlatform/Clock.hpp"
#include "VandrelPlatform/Trash.hpp"

namespace vandrel {

SystemWorkingCopyTrashService::SystemWorkingCopyTrashService()
    : move_([](const std::filesystem::path& item) -> std::optional<std::filesystem::path> {
          return moveToTrash(item, SystemClock::shared().now()).trashedPath;
      }) {}

FileURL SystemWorkingCopyTrashService::trashItem(const FileURL& item) const {
    const std::optional<std::filesystem::path> trashed = move_(item.path());
    if (!trashed) {
        throw WorkingCopyTrashError(WorkingCopyTrashError::Kind::receiptUnavailable);
    }
    std::optional<FileURL> url = FileURL::fromPath(trashed->native());
    if (!url) {
        throw WorkingCopyTrashError(WorkingCopyTrashError::Kind::receiptUnavailable);
    }
    return *url;
}

} // namespace vandrel
