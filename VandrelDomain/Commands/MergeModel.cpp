#include "VandrelDomain/Commands/MergeModel.hpp"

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

} // namespace vandrel
