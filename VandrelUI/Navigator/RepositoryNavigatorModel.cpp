/*
 * Implements the value types behind the sidebar: row identifiers, row kind tests, tree lookup, the
 * rules for pinned and recent name lists, and the JSON form of the persisted state. Tree input and
 * persisted state are both built through functions that pass their name lists through
 * normalizedNames, so the same limits hold for both. Decoding ends in
 * makeNavigatorRestorationState, which applies those rules to stored text as well.
 */
#include "VandrelUI/Navigator/RepositoryNavigatorModel.hpp"

#include "VandrelDomain/Coding/JSONCoding.hpp"
#include "VandrelDomain/Names/GitNames.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <unordered_set>

namespace vandrel {

// The operation, branches and remotes sections have fixed rows of their own, so they must not get
// a "destination:" identifier here; a lookup by that identifier would look for a different row.
RepositoryNavigatorItemID RepositoryNavigatorItemID::forSection(RepositorySection section) {
    switch (section) {
    case RepositorySection::operation:
        return fixed(activeOperation);
    case RepositorySection::branches:
        return fixed(localSection);
    case RepositorySection::remotes:
        return fixed(remotesSection);
    default:
        return destination(section);
    }
}

RepositoryNavigatorItemID RepositoryNavigatorItemID::destination(RepositorySection section) {
    return RepositoryNavigatorItemID{"destination:" + std::string(vandrel::rawValue(section))};
}

RepositoryNavigatorItemID RepositoryNavigatorItemID::remote(std::string_view name) {
    return {"remote:" + std::string(name)};
}

// The scope "remote:origin" with the path "feature" gives "folder:remote:origin:feature", so equal
// paths under different remotes stay distinct. The local form is parsed again by the branch
// cleanup item.
RepositoryNavigatorItemID RepositoryNavigatorItemID::folder(std::string_view scope, std::string_view path) {
    return {"folder:" + std::string(scope) + ":" + std::string(path)};
}

RepositoryNavigatorItemID RepositoryNavigatorItemID::reference(std::string_view fullName) {
    return {"ref:" + std::string(fullName)};
}

// No kind is both a container and selectable, and a Label is neither. A new kind added to the
// variant counts as neither until it is listed in one of these tests.
bool RepositoryNavigatorNodeKind::isContainer() const noexcept {
    return as<Section>() != nullptr || as<Remote>() != nullptr || as<Folder>() != nullptr;
}

bool RepositoryNavigatorNodeKind::isSelectable() const noexcept {
    return as<Destination>() != nullptr || as<Reference>() != nullptr || as<UnbornHead>() != nullptr ||
           as<DetachedHead>() != nullptr;
}

// The running operation has no kind of its own: it is a Destination whose section is the
// operation.
bool RepositoryNavigatorNodeKind::isActiveOperation() const noexcept {
    const auto* destination = as<Destination>();
    return destination != nullptr && destination->section == RepositorySection::operation;
}

bool RepositoryNavigatorNodeKind::isReferenceOfKind(GitReferenceKind kind) const noexcept {
    const auto* reference = as<Reference>();
    return reference != nullptr && reference->kind == kind;
}

namespace {

// Searches depth first, each row before its children, so the first match in display order wins if
// an identifier occurs twice. The result points into the given vector and is valid only while that
// vector and its rows are left unchanged.
const RepositoryNavigatorNode* findIn(const std::vector<RepositoryNavigatorNode>& nodes,
                                      const RepositoryNavigatorItemID& id) {
    for (const RepositoryNavigatorNode& node : nodes) {
        if (node.id == id) {
            return &node;
        }
        if (const auto* found = findIn(node.children, id)) {
            return found;
        }
    }
    return nullptr;
}

} // namespace

const RepositoryNavigatorNode* RepositoryNavigatorTree::find(const RepositoryNavigatorItemID& id) const {
    return findIn(roots, id);
}

// The two name lists are replaced by their normalised copies; everything else is stored as given.
RepositoryNavigatorTreeInput RepositoryNavigatorTreeInput::make(
    RepositorySnapshot snapshot, std::string query, bool groupsBranchesByPrefix,
    std::map<std::string, RemoteFetchStatus> remoteFetchStatus,
    std::map<std::string, Date> lastSuccessfulFetchByRemote, std::vector<std::string> pinnedReferenceNames,
    std::vector<std::string> recentReferenceNames) {
    return RepositoryNavigatorTreeInput{
        .snapshot = std::move(snapshot),
        .query = std::move(query),
        .groupsBranchesByPrefix = groupsBranchesByPrefix,
        .remoteFetchStatus = std::move(remoteFetchStatus),
        .lastSuccessfulFetchByRemote = std::move(lastSuccessfulFetchByRemote),
        .pinnedReferenceNames = RepositoryReferenceAccess::normalizedNames(
            pinnedReferenceNames, RepositoryReferenceAccess::pinnedLimit),
        .recentReferenceNames = RepositoryReferenceAccess::normalizedNames(
            recentReferenceNames, RepositoryReferenceAccess::recentLimit),
    };
}

namespace RepositoryReferenceAccess {

// Rejected and repeated names do not use up the limit: with a limit of 2, the list A, invalid, A,
// B, C gives A, B. A limit of zero or less gives an empty list.
std::vector<std::string> normalizedNames(const std::vector<std::string>& names, std::int64_t limit) {
    std::vector<std::string> accepted;
    if (limit <= 0) {
        return accepted;
    }
    std::unordered_set<std::string> seen;
    for (const std::string& name : names) {
        // The size is unsigned and the limit signed, so std::cmp_greater_equal compares them by
        // value without converting the limit.
        if (std::cmp_greater_equal(accepted.size(), limit)) {
            break;
        }
        // The length is tested first, so an overlong name is skipped without being parsed.
        if (name.size() > maximumNameBytes || !GitReferenceName::make(name) || seen.contains(name)) {
            continue;
        }
        seen.insert(name);
        accepted.push_back(name);
    }
    return accepted;
}

// Moving b to the front of a, b, c gives b, a, c. With eight valid entries already present, a new
// valid name pushes out the last one. An invalid name is dropped by the normalisation, and the
// other entries keep their order.
std::vector<std::string> movingToFront(const std::string& name, const std::vector<std::string>& names) {
    std::vector<std::string> moved{name};
    std::ranges::copy_if(names, std::back_inserter(moved),
                         [&](const std::string& entry) { return entry != name; });
    return normalizedNames(moved, recentLimit);
}

// An accepted name comes back as a list of one, a rejected name as an empty list.
bool isAcceptableName(const std::string& name) {
    return normalizedNames({name}, 1) == std::vector<std::string>{name};
}

} // namespace RepositoryReferenceAccess

// The version and the row identifiers are stored unchecked, so an identifier may name a row that
// the current tree does not have.
RepositoryNavigatorRestorationState makeNavigatorRestorationState(
    std::int64_t version, std::optional<std::string> selectedItemID, std::set<std::string> expandedItemIDs,
    std::optional<std::string> scrollAnchorItemID, bool groupsBranchesByPrefix,
    std::vector<std::string> pinnedReferenceNames, std::vector<std::string> recentReferenceNames) {
    return RepositoryNavigatorRestorationState{
        .selectedItemID = std::move(selectedItemID),
        .version = version,
        .expandedItemIDs = std::move(expandedItemIDs),
        .scrollAnchorItemID = std::move(scrollAnchorItemID),
        .groupsBranchesByPrefix = groupsBranchesByPrefix,
        .pinnedReferenceNames = RepositoryReferenceAccess::normalizedNames(
            pinnedReferenceNames, RepositoryReferenceAccess::pinnedLimit),
        .recentReferenceNames = RepositoryReferenceAccess::normalizedNames(
            recentReferenceNames, RepositoryReferenceAccess::recentLimit),
    };
}

std::string encodeNavigatorRestorationState(const RepositoryNavigatorRestorationState& state) {
    // nlohmann's ordered_json keeps the documented key order.
    nlohmann::ordered_json json;
    json["version"] = state.version;
    // An absent selection or scroll anchor leaves its key out, and the decoder reads a missing key
    // as none.
    if (state.selectedItemID) {
        json["selectedItemID"] = *state.selectedItemID;
    }
    json["expandedItemIDs"] = state.expandedItemIDs;
    if (state.scrollAnchorItemID) {
        json["scrollAnchorItemID"] = *state.scrollAnchorItemID;
    }
    json["groupsBranchesByPrefix"] = state.groupsBranchesByPrefix;
    json["pinnedReferenceNames"] = state.pinnedReferenceNames;
    json["recentReferenceNames"] = state.recentReferenceNames;
    // dump throws if a string is not valid UTF-8, so the caller must be ready for an exception.
    return json.dump();
}

namespace {

// A missing key and a value of another type both give none, so one bad entry does not stop the
// rest of the state from loading.
std::optional<std::string> optionalText(const JSON& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string()) {
        return std::nullopt;
    }
    return found->get<std::string>();
}

// One element that is not text discards the whole list. An empty array is still a list, which lets
// the caller tell it apart from a missing key.
std::optional<std::vector<std::string>> textList(const JSON& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end() || !found->is_array()) {
        return std::nullopt;
    }
    std::vector<std::string> texts;
    for (const JSON& element : *found) {
        if (!element.is_string()) {
            return std::nullopt;
        }
        texts.push_back(element.get<std::string>());
    }
    return texts;
}

} // namespace

RepositoryNavigatorRestorationState decodeNavigatorRestorationState(std::string_view text) {
    // With exceptions turned off, malformed text parses to a discarded value. That is not an
    // object, so syntax errors and other JSON types end in the same error below.
    const JSON object = JSON::parse(text, nullptr, false);
    if (!object.is_object()) {
        throw NavigatorRestorationDecodingError("The sidebar state is not a JSON object.");
    }
    const auto version = object.find("version");
    // A number written as 1.0 is a floating-point value in JSON parsing and is refused; the size
    // of the integer is not checked.
    if (version == object.end() || !version->is_number_integer()) {
        throw NavigatorRestorationDecodingError("The sidebar state has no integer version.");
    }
    // LOCAL starts open only when no usable list was stored. A stored empty list replaces this
    // default, so a sidebar saved with every row closed stays closed.
    std::set<std::string> expanded{std::string(RepositoryNavigatorItemID::localSection)};
    if (auto listed = textList(object, "expandedItemIDs")) {
        expanded = std::set<std::string>(listed->begin(), listed->end());
    }
    const auto grouping = object.find("groupsBranchesByPrefix");
    // Grouping falls back to on, and each unusable name list to an empty one. Stored lists that
    // exceed the limits are cut down here rather than refused.
    return makeNavigatorRestorationState(
        version->get<std::int64_t>(), optionalText(object, "selectedItemID"), std::move(expanded),
        optionalText(object, "scrollAnchorItemID"),
        grouping != object.end() && grouping->is_boolean() ? grouping->get<bool>() : true,
        textList(object, "pinnedReferenceNames").value_or(std::vector<std::string>{}),
        textList(object, "recentReferenceNames").value_or(std::vector<std::string>{}));
}

} // namespace vandrel
