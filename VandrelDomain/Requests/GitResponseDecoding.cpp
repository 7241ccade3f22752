// The reading of GitResponse's cases, compiled apart from the rest of the type.
#include "VandrelDomain/Coding/JSONCoder.hpp"
#include "VandrelDomain/Coding/PayloadCasesView.hpp"
#include "VandrelDomain/Requests/GitResponse.hpp"
#include "VandrelDomain/Requests/GitResponseCases.hpp"

namespace vandrel {

GitResponse JSONCoding<GitResponse>::decode(const JSON& json, JSONDecoder& decoder) {
    return GitResponse::fromCase(
        decoder.decodePayloadCases<DecodedPayloadCases<GitResponse::Value>>(json).value);
}

} // namespace vandrel
