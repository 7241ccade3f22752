#include "VandrelDomain/Commands/MergeModel.hpp"

#include "VandrelDomain/Coding/JSONCoder.hpp"

namespace vandrel {

std::string MergeTarget::id() const {
    std::string text = destinationReference.text();
    text += '@';
    text += expectedHEADObjectID.text();
    text += "<-";
    text += incomingReference.text();
    text += '@';
    text += incomingReferenceObjectID.text();
    text += ':';
    text += incomingCommitObjectID.text();
    return text;
}

template struct JSONForm<MergeTarget>;
template struct JSONForm<MergeOperationToken>;
template struct JSONForm<MergeReceipt>;

} // namespace vandrel
