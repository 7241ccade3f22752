#include "VandrelUI/Diff/RepositoryDiffReviewInterface.hpp"

namespace vandrel {

RepositoryDiffReviewInterface& diffReviewOf(const RepositorySubStores& stores) {
    if (auto* review = dynamic_cast<RepositoryDiffReviewInterface*>(stores.diffReview.get())) {
        return *review;
    }
    // Main thread only, like the stores it stands in for.
    static RepositoryDiffReviewInterface inert;
    return inert;
}

} // namespace vandrel
