#include "VandrelUI/Repository/RepositoryStore.hpp"

namespace vandrel {

void RepositoryStore::dismissErrorMessage() {
    assign(errorMessage_, std::optional<std::string>(), Change::activity);
}

} // namespace vandrel
