/*
 * Creates a tag object through a private Git directory and returns its details, leaving the
 * repository's own references alone. Two reads in the real repository supply the object directory
 * and the settings from which the private store is made. An executor copy bound to that store then
 * runs the tag command and reads the new tag back. The functions in the inner namespace build
 * these command lines and check the output strictly, refusing what they cannot read exactly. The
 * store is removed at the end, whether or not the steps succeeded.
 */
#include "GitCLI/Runner/TagObjectPreparation.hpp"

#include "GitCLI/Requests/RequestGuards.hpp"
#include "GitCLI/Runner/GitCLIExecutor.hpp"
#include "GitCLI/Runner/GitPrivateTagObjectStore.hpp"
#include "VandrelDomain/Commands/RepositoryCommand.hpp"
#include "VandrelDomain/Commands/TagPublication.hpp"
#include "VandrelDomain/Names/ObjectIDChecks.hpp"
#include "VandrelDomain/Requests/GitRequestCases.hpp"
#include "VandrelDomain/Requests/GitResponseCases.hpp"
#include "VandrelPlatform/Text.hpp"

#include <charconv>
#include <clocale>
#include <cstdlib>

namespace vandrel::TagObjectPreparation {

namespace {

// Upper bound of 1 MiB for the whole record, annotation included, checked before the text is
// split.
constexpr std::size_t maximumTagDetailsBytes = 1'048'576;

// Each of the nine fields ends with a NUL, which cannot occur in a reference name, so line feeds
// in the raw text do no harm. The starred fields describe the object a tag points to. The raw
// object is printed only for tag objects, so a lightweight tag leaves that field empty.
constexpr std::string_view tagFormat =
    "--format=%(refname)%00%(objectname)%00%(objecttype)%00%(*objectname)%00%(*objecttype)%00%(taggername)%"
    "00%(taggerdate:unix)%00%(if:equals=tag)%(objecttype)%(then)%(raw)%(end)%00%(symref)%00";

// Returns one piece more than there are separators, keeping empty ones: "a", NUL, "b", NUL gives
// "a", "b" and "". The pieces are views into `text` and must not outlive it.
std::vector<std::string_view> piecesAt(std::string_view text, char separator) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    for (std::size_t position = text.find(separator); position != std::string_view::npos;
         position = text.find(separator, start)) {
        pieces.push_back(text.substr(start, position - start));
        start = position + 1;
    }
    pieces.push_back(text.substr(start));
    return pieces;
}

// A full object ID that is not all zeros, kept as printed.
std::optional<GitObjectID> exactObjectID(std::string_view text) {
    const std::string_view trimmed = trimWhitespaceAndNewlines(text);
    if (!isFullObjectID(trimmed) || trimmed.find_first_not_of('0') == std::string_view::npos) {
        return std::nullopt;
    }
    return GitObjectID{std::string(trimmed)};
}

std::optional<TagObjectType> objectType(std::string_view text) {
    // Matches the name exactly against the type's table; an unknown name gives nothing, which
    // makes the caller reject the record.
    for (const auto& [type, name] : rawValueTable(TagObjectType{})) {
        if (name == text) {
            return type;
        }
    }
    return std::nullopt;
}

// Seconds since 1970 as the C library reads a floating-point number; the whole piece must be used.
std::optional<Date> creationDate(std::string_view text) {
    // `std::strtod` would skip leading white space by itself, so that is refused first. An empty
    // field, as in a lightweight tag, means no date.
    if (text.empty() || std::isspace(static_cast<unsigned char>(text.front()))) {
        return std::nullopt;
    }
    // `std::strtod` needs a terminating NUL, which a view into a larger text does not guarantee at
    // its end.
    const std::string copy(text);
    char* end = nullptr;
    const double seconds = std::strtod(copy.c_str(), &end);
    // "12x" stops at the "x", short of the end, and yields no date instead of 12.
    if (end != copy.c_str() + copy.size()) {
        return std::nullopt;
    }
    return Date::fromUnixSeconds(seconds);
}

[[noreturn]] void refuseConfiguration(const GitRequest& request) {
    throw GitCommandFailure(request, std::nullopt, std::string(valuelessSettingMessage));
}

} // namespace

GitCommandSpecification objectDirectorySpecification() {
    // The path format only affects options that come after it, so it has to precede --git-path.
    return GitCommandSpecification::localRead(
        {"rev-parse", "--path-format=absolute", "--git-path", "objects"});
}

GitCommandSpecification configurationSpecification() {
    // With --null the key ends at a line feed and the record at a NUL, so values spanning several
    // lines stay unambiguous.
    return GitCommandSpecification::localRead({"config", "--null", "--list"});
}

GitCommandSpecification createTagSpecification(const TagCreationRequest& request) {
    GitCommandSpecification invocation = GitCommandSpecification::mutation({"tag"});
    const bool signs = request.createsSignedTag();
    invocation.arguments.emplace_back(signs ? "--sign" : "--no-sign");
    if (const std::optional<std::string> annotation = request.annotationForGit()) {
        // --sign already produces a tag object, so --annotate is needed only for an unsigned
        // annotation. Without an annotation and without signing, neither is given and the tag is
        // lightweight.
        if (!signs) {
            invocation.arguments.emplace_back("--annotate");
        }
        invocation.arguments.emplace_back("--file=-");
        // Git would otherwise tidy the message; verbatim keeps its blank lines, trailing spaces
        // and lines starting with "#".
        invocation.arguments.emplace_back("--cleanup=verbatim");
        invocation.standardInput = *annotation;
    }
    // Ends the options, so the name and the target are read as operands whatever they begin with.
    invocation.arguments.emplace_back("--");
    invocation.arguments.push_back(request.name);
    invocation.arguments.push_back(request.preview.targetObjectID.text());
    // A reviewed local change: no prompt, no transport.
    invocation.credentialInteractionPolicy = CredentialInteractionPolicy::silent;
    invocation.isLocalOnly = true;
    return invocation;
}

GitCommandSpecification tagDetailsSpecification(const GitReferenceName& reference) {
    // The pattern also matches references below it: refs/tags/v1 can return refs/tags/v1/x when v1
    // itself does not exist. `parseTagDetails` therefore compares the returned name.
    return GitCommandSpecification::localRead(
        std::vector<std::string>{"for-each-ref", "--count=1", std::string(tagFormat), reference.rawValue()});
}

FileURL decodeObjectDirectory(const GitRequest& request, std::string_view output) {
    // Always throws; the declared return type only lets it stand in return statements and in the
    // conditional expression at the end.
    const auto refuse = [&]() -> FileURL {
        throw GitCommandFailure(request, std::nullopt, std::string(unsafeObjectDirectoryMessage));
    };
    if (!isValidUTF8(output) || !output.starts_with('/') || !output.ends_with('\n')) {
        return refuse();
    }
    // Drops just the final line feed. Another one inside the path is below 0x20 and is refused by
    // the loop.
    const std::string_view path = output.substr(0, output.size() - 1);
    for (const char character : path) {
        // Without the conversion, bytes of multi-byte UTF-8 characters could be negative and would
        // count as control characters.
        const auto byte = static_cast<unsigned char>(character);
        if (byte < 0x20 || byte == 0x7f) {
            return refuse();
        }
    }
    const std::optional<FileURL> url = FileURL::fromPath(path);
    return url ? *url : refuse();
}

std::vector<GitConfigurationEntry> decodeConfiguration(const GitRequest& request, std::string_view output) {
    std::vector<GitConfigurationEntry> entries;
    for (std::string_view record : piecesAt(output, '\0')) {
        // The NUL after the last record leaves an empty piece at the end.
        if (record.empty()) {
            continue;
        }
        const std::size_t lineFeed = record.find('\n');
        // A key printed alone, such as "core.bare", has no line feed and is refused, while
        // "user.name" followed by a line feed is accepted with an empty value. One refused record
        // fails the whole list, so the store is never made from partial settings.
        if (lineFeed == std::string_view::npos || lineFeed == 0 || !isValidUTF8(record)) {
            refuseConfiguration(request);
        }
        // Splits at the first line feed only, so later ones remain part of the value.
        entries.push_back(GitConfigurationEntry{.key = std::string(record.substr(0, lineFeed)),
                                                .value = std::string(record.substr(lineFeed + 1)),
                                                .scope = GitConfigurationEntry::Scope::unknown,
                                                .origin = {}});
    }
    return entries;
}

std::optional<TagDetails> parseTagDetails(std::string_view output, const GitReferenceName& reference) {
    if (output.size() > maximumTagDetailsBytes || !isValidUTF8(output)) {
        return std::nullopt;
    }
    const std::vector<std::string_view> pieces = piecesAt(output, '\0');
    // Nine NUL-ended fields give ten pieces, the last being the line feed after the record. Empty
    // output gives one piece and is rejected here.
    if (pieces.size() != 10 || pieces[0] != reference.rawValue()) {
        return std::nullopt;
    }
    const std::optional<GitObjectID> objectID = exactObjectID(pieces[1]);
    const std::optional<TagObjectType> type = objectType(pieces[2]);
    // Piece 8 is the symbolic target, so any text there means the reference only points to another
    // one.
    if (!objectID || !type || !pieces[8].empty() || !trimWhitespaceAndNewlines(pieces[9]).empty()) {
        return std::nullopt;
    }
    // Starts from the lightweight case, where the reference names its target directly; a tag
    // object overwrites the target and adds the annotation below.
    TagDetails details{.reference = reference,
                       .objectID = *objectID,
                       .objectType = *type,
                       .targetObjectID = *objectID,
                       .targetType = *type,
                       .annotation = std::nullopt,
                       .taggerName = pieces[5].empty() ? std::nullopt : std::optional(std::string(pieces[5])),
                       .createdAt = creationDate(pieces[6])};
    if (*type == TagObjectType::tag) {
        const std::optional<GitObjectID> target = exactObjectID(pieces[3]);
        const std::optional<TagObjectType> targetType = objectType(pieces[4]);
        // A raw tag object is header lines, an empty line and then the message. "tag v1", two line
        // feeds and "Release" give the annotation "Release"; an empty message gives an empty
        // annotation, not a missing one.
        const std::size_t emptyLine = pieces[7].find("\n\n");
        if (!target || !targetType || emptyLine == std::string_view::npos) {
            return std::nullopt;
        }
        details.targetObjectID = *target;
        details.targetType = *targetType;
        details.annotation = std::string(pieces[7].substr(emptyLine + 2));
    }
    return details;
}

} // namespace vandrel::TagObjectPreparation

namespace vandrel {

// Runs in three stages: read the object directory and settings, make the store from them, then
// create the tag and read it back inside the store. Failures before the store exists simply
// propagate; later ones pass through the catch block, which removes it first.
GitResponse GitCLIExecutor::prepareTagObject(const TagCreationRequest& tag,
                                             const std::optional<FileURL>& repositoryURL,
                                             const GitBackendDescriptor& backend,
                                             std::stop_token stop) const {
    using namespace TagObjectPreparation;
    const GitRequest request = GitRequest::prepareTagObject(tag);
    // The same guard as a tag creation's: a replacement without annotation stays a lightweight tag
    // under a policy that signs only annotated tags.
    validateTagRequest(request);
    const auto preparationFailure = [&] {
        return GitCommandFailure(request, std::nullopt, std::string(configurationUnreadableMessage));
    };
    if (!repositoryURL) {
        throw preparationFailure();
    }

    // Both reads use this executor, not the isolated copy, because their answers describe the real
    // repository and are needed to build the store.
    const GitRequest directoryRead = GitRequest::tagObjectDirectory();
    const GitResponse directoryAnswer = runSpecification(
        directoryRead, objectDirectorySpecification(), repositoryURL, backend,
        [&](std::string_view output) {
            return GitResponse::tagObjectDirectory(decodeObjectDirectory(directoryRead, output));
        },
        stop);
    const auto* directory = std::get_if<GitResponse::TagObjectDirectory>(&directoryAnswer.value());
    if (directory == nullptr) {
        throw preparationFailure();
    }

    const GitRequest configurationRead = GitRequest::tagPreparationConfiguration();
    const GitResponse configurationAnswer = runSpecification(
        configurationRead, configurationSpecification(), repositoryURL, backend,
        [&](std::string_view output) {
            return GitResponse::configuration(decodeConfiguration(configurationRead, output));
        },
        stop);
    const auto* configuration = std::get_if<GitResponse::Configuration>(&configurationAnswer.value());
    if (configuration == nullptr) {
        throw preparationFailure();
    }

    // The length of the target's ID tells the object format: 64 hexadecimal digits mean SHA-256,
    // while 40 give false and so SHA-1.
    const GitPrivateTagObjectStore store = GitPrivateTagObjectStore::create(
        directory->directory.path(), configuration->entries, tag.preview.targetObjectID.text().size() == 64);
    try {
        GitCLIExecutor isolated = *this;
        // Replaces all private stores at once, so no stash index or fallback identity from the
        // copied executor reaches these runs.
        isolated.privateStores = GitPrivateStoreEnvironment{.tagObjectStoreEnvironment = store.environment,
                                                            .stashIndexDirectory = std::nullopt,
                                                            .stashIdentityFallback = {}};
        // The reference is written to the private directory, but the tag object goes to the
        // repository's own object directory and so outlives the store. The command's output is not
        // needed, since the tag is read back next.
        isolated.runSpecification(
            GitRequest::command(RepositoryCommand{RepositoryCommand::CreateVerifiedTag{tag}}),
            createTagSpecification(tag), repositoryURL, backend,
            [](std::string_view) { return GitResponse::completed(); }, stop);

        // The name passed the tag-name check, which is exactly what a tag reference needs.
        const GitReferenceName reference = GitReferenceName::make("refs/tags/" + tag.name).value();
        const GitRequest detailsRead = GitRequest::tagDetails(reference);
        // Must run on the isolated copy and before the store is removed, because the new reference
        // exists only there.
        GitResponse answer = isolated.runSpecification(
            detailsRead, tagDetailsSpecification(reference), repositoryURL, backend,
            [&](std::string_view output) {
                std::optional<TagDetails> details = parseTagDetails(output, reference);
                if (!details) {
                    throw GitCommandFailure(detailsRead, std::nullopt, std::string(tagUnreadableMessage));
                }
                return GitResponse::tagDetails(std::move(*details));
            },
            stop);
        store.remove();
        return answer;
    } catch (...) {
        // Also reached when the tag was created but could not be read back; the caller gets the
        // original exception.
        store.remove();
        throw;
    }
}

} // namespace vandrel
