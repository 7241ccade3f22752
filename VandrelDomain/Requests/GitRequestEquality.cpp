// The comparison of GitRequest's cases, compiled apart from the rest of the type.
#include "VandrelDomain/Requests/GitRequest.hpp"
#include "VandrelDomain/Requests/GitRequestCases.hpp"

namespace vandrel {

bool operator==(const GitRequest& first, const GitRequest& second) {
    return first.value_ == second.value_ || *first.value_ == *second.value_;
}

} // namespace vandrel
