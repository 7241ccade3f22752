// The writing and hashing of GitRequest's cases, compiled apart from the rest of the type: each
// instantiates the coding of every case.
#include "VandrelDomain/Coding/JSONCoder.hpp"
#include "VandrelDomain/Coding/PayloadCasesView.hpp"
#include "VandrelDomain/Requests/GitRequest.hpp"
#include "VandrelDomain/Requests/GitRequestCases.hpp"

namespace vandrel {

JSON JSONCoding<GitRequest>::encode(const GitRequest& request, const JSONEncoder& encoder) {
    return encoder.encodePayloadCases(PayloadCasesView<GitRequest::Value>{request.value()});
}

} // namespace vandrel

std::size_t std::hash<vandrel::GitRequest>::operator()(const vandrel::GitRequest& request) const {
    return vandrel::hashPayloadCases(vandrel::PayloadCasesView<vandrel::GitRequest::Value>{request.value()});
}
