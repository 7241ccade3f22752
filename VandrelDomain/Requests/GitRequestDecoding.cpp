// The reading of GitRequest's cases, compiled apart from the rest of the type.
#include "VandrelDomain/Coding/JSONCoder.hpp"
#include "VandrelDomain/Coding/PayloadCasesView.hpp"
#include "VandrelDomain/Requests/GitRequest.hpp"
#include "VandrelDomain/Requests/GitRequestCases.hpp"

namespace vandrel {

GitRequest JSONCoding<GitRequest>::decode(const JSON& json, JSONDecoder& decoder) {
    return GitRequest::fromCase(
        decoder.decodePayloadCases<DecodedPayloadCases<GitRequest::Value>>(json).value);
}

} // namespace vandrel
