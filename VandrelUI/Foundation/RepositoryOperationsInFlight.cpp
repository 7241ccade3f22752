#include "VandrelUI/Foundation/RepositoryOperationsInFlight.hpp"

namespace vandrel {

RepositoryOperationsInFlight& RepositoryOperationsInFlight::shared() {
    static RepositoryOperationsInFlight operations;
    return operations;
}

} // namespace vandrel
