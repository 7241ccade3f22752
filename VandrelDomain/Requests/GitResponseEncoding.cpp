// The writing and hashing of GitResponse's cases, compiled apart from the rest of the type: each
// instantiates the coding of every case.
#include "VandrelDomain/Coding/JSONCoder.hpp"
#include "VandrelDomain/Coding/PayloadCasesView.hpp"
#include "VandrelDomain/Requests/GitResponse.hpp"
#include "VandrelDomain/Requests/GitResponseCases.hpp"

namespace vandrel {

JSON JSONCoding<GitResponse>::encode(const GitResponse& response, const JSONEncoder& encoder) {
    return encoder.encodePayloadCases(PayloadCasesView<GitResponse::Value>{response.value()});
}

} // namespace vandrel

std::size_t std::hash<vandrel::GitResponse>::operator()(const vandrel::GitResponse& response) const {
    return vandrel::hashPayloadCases(
        vandrel::PayloadCasesView<vandrel::GitResponse::Value>{response.value()});
}
