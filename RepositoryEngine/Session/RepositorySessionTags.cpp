/*
 * Reads one exact local tag and reports the object it finally stands for. A tag whose target is
 * not itself a tag is answered from a single read; a tag of a tag takes three more reads, each
 * depending on what the earlier ones returned. An answer of the wrong kind is thrown as a refusal,
 * so a caller gets complete details or none.
 */
#include "RepositoryEngine/Session/RepositorySession.hpp"
#include "RepositoryEngine/Session/TagSessionSupport.hpp"
#include "VandrelDomain/Names/GitNames.hpp"
#include "VandrelDomain/Requests/GitRequest.hpp"
#include "VandrelDomain/Requests/GitResponseCases.hpp"

#include <string>
#include <string_view>
#include <utility>

namespace vandrel {

TagDetails RepositorySession::readExactTagDetails(const GitReferenceName& reference,
                                                  const TaskContext& context) {
    if (!isExactLocalTag(reference)) {
        throw tagRefusal(chooseExactTagMessage);
    }
    throwIfClosedOrCancelled(context);
    GitResponse first =
        executor_->executeWithin(GitRequest::tagDetails(reference), repositoryURL_, backend_, context);
    throwIfClosedOrCancelled(context);

    auto* read = std::get_if<GitResponse::TagDetails>(&first.value());
    // The name in the answer must match byte for byte, so details of another reference are
    // refused, as is any ID that is not full length.
    if (!read || read->details.reference.rawValue() != reference.rawValue() ||
        !read->details.objectID.isFullObjectID() || !read->details.targetObjectID.isFullObjectID()) {
        throw tagRefusal(tagDetailsUnreadableMessage);
    }
    TagDetails details = std::move(read->details);
    if (details.targetType != TagObjectType::tag) {
        return details;
    }

    // A tag of a tag: what it finally stands for is found by peeling, and the outer tag must not have
    // moved while that happened. No cancellation check between these three reads: they answer together.
    GitResponse peeled =
        executor_->executeWithin(GitRequest::tagPeeledObjectID(reference), repositoryURL_, backend_, context);
    const auto* peeledID = std::get_if<GitResponse::ObjectID>(&peeled.value());
    if (!peeledID || !peeledID->objectID.isFullObjectID()) {
        throw tagRefusal(nestedTagUnresolvedMessage);
    }
    GitResponse peeledType = executor_->executeWithin(GitRequest::tagObjectType(peeledID->objectID),
                                                      repositoryURL_, backend_, context);
    const auto* type = std::get_if<GitResponse::TagObjectType>(&peeledType.value());
    if (!type || type->type == TagObjectType::tag) {
        throw tagRefusal(nestedTagUnresolvedMessage);
    }
    GitResponse second =
        executor_->executeWithin(GitRequest::tagDetails(reference), repositoryURL_, backend_, context);
    const auto* again = std::get_if<GitResponse::TagDetails>(&second.value());
    // Compared with the first read: if the outer tag went from object A to B meanwhile, the peeled
    // ID may belong to either.
    if (!again || again->details.objectID != details.objectID) {
        throw tagRefusal(tagChangedWhileLoadingMessage);
    }
    throwIfClosedOrCancelled(context);

    details.reference = reference;
    // The object ID stays the outer tag's own. With tag A pointing at tag B and B at commit C, the
    // result is object A with target C and type commit.
    details.targetObjectID = peeledID->objectID;
    details.targetType = type->type;
    return details;
}

} // namespace vandrel
