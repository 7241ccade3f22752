/*
 * Builds a snapshot of the two sides of one file in a comparison, with a diff document when one is
 * asked for. A read first gathers what it depends on into one value, then loads both sides, makes
 * the document and gathers that value again; if the two differ, the read fails instead of mixing
 * versions. A commit comparison needs only its change list, index against HEAD adds HEAD itself,
 * and the worktree comparisons use the index entry and the file on disk. Git requests run one
 * after another through one helper that tests for a stop first. The result carries a fingerprint
 * of both sides and the settings that shape them.
 */
#include "RepositoryEngine/Readers/FilePreviewReader.hpp"

#include "RepositoryEngine/Readers/FileReadError.hpp"
#include "RepositoryEngine/Readers/PreviewFileAccess.hpp"
#include "VandrelDomain/Coding/JSONCoder.hpp"
#include "VandrelDomain/Requests/GitExecution.hpp"
#include "VandrelDomain/Requests/GitResponseCases.hpp"
#include "VandrelPlatform/CancellationError.hpp"
#include "VandrelPlatform/Text.hpp"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

namespace vandrel {

namespace {

// The sentences of this first group end a read with an exception.
constexpr std::string_view headUnreadableMessage = "The preview's HEAD could not be read.";
constexpr std::string_view changesUnreadableMessage = "The exact image comparison could not be read.";
constexpr std::string_view notInComparisonMessage =
    "The selected image no longer belongs to this comparison.";
constexpr std::string_view indexConflictMessage =
    "Resolve the file's index conflict before previewing this comparison.";
constexpr std::string_view nowTrackedMessage =
    "This image is now tracked. Select its current working-copy occurrence.";
constexpr std::string_view noIndexVersionMessage =
    "The image no longer has an index version. Select its current working-copy occurrence.";
constexpr std::string_view fileModeUnreadableMessage = "Git's file-mode policy could not be read.";
constexpr std::string_view sizeUnreadableMessage = "The image size could not be read.";
constexpr std::string_view objectIncompleteMessage = "The complete image object could not be read.";
constexpr std::string_view worktreeUnreadableMessage = "The working image could not be read.";
constexpr std::string_view rawUnreadableMessage = "The captured Raw comparison could not be read.";
constexpr std::string_view changedWhileLoadingMessage =
    "The image comparison changed while loading. Refresh to review the current versions.";

// These sentences do not end the read: they are shown in place of a side's contents or of the line
// diff.
constexpr std::string_view notRegularFileMessage =
    "Only regular files can be previewed. Symbolic links and submodules are not opened.";
constexpr std::string_view objectTooLargeMessage = "The image exceeds the 20 MiB preview limit.";
constexpr std::string_view lfsPointerMessage =
    "This version is a Git LFS pointer. Its image is not available in "
    "the Git object; automatic downloads are disabled.";
constexpr std::string_view rawSVGTooLargeMessage =
    "Raw SVG comparison is limited to 2 MiB per side. The image preview remains available.";
constexpr std::string_view binaryPlaceholderMessage =
    "Binary image contents. Use Preview to compare the captured versions.";

// A side loaded from Git has a mode, a colon and an object ID as its identity, so this word cannot
// be mistaken for one.
constexpr std::string_view absentIdentity = "absent";
// Passed only together with an absent object ID, where loadSide returns before it looks at the
// mode.
constexpr std::string_view absentMode = "000000";
constexpr std::string_view lfsPointerFirstLine = "version https://git-lfs.github.com/spec/v1";

[[noreturn]] void fail(std::string_view message) {
    throw FileReadError(std::string(message));
}

// The conversions Git may apply between the stored and the working-tree bytes of one path.
struct TransformationPolicy {
    std::vector<FilePreviewAttributeValue> attributes;
    bool automaticCRLF = false;

    // A line patch applies to what the user sees only when Git converts nothing.
    bool allowsPartialStaging() const {
        // Six entries without a repeat mean that six different attributes were answered for. A
        // shorter list or a repeated entry leaves one unknown, which is treated like a conversion,
        // as is an attribute that is specified.
        if (automaticCRLF || attributes.size() != 6) {
            return false;
        }
        std::vector<FilePreviewAttribute> seen;
        for (const FilePreviewAttributeValue& value : attributes) {
            if (value.isSpecified || std::find(seen.begin(), seen.end(), value.attribute) != seen.end()) {
                return false;
            }
            seen.push_back(value.attribute);
        }
        return true;
    }

    friend bool operator==(const TransformationPolicy&, const TransformationPolicy&) = default;
};

// Everything a review depends on, read in one pass; two passes that differ mean the review moved.
struct Sources {
    // Left empty for a commit comparison, whose result does not depend on where HEAD is.
    std::optional<GitObjectID> head;
    // Set for commit and index-to-HEAD comparisons; the worktree comparisons use `index` and
    // `worktree` instead.
    std::optional<FilePreviewChange> change;
    std::vector<ConflictIndexEntry> index;
    std::optional<PreviewFileAccess::Snapshot> worktree;
    // Keeps its default of true where no working file takes part.
    bool honorsFileMode = true;
    // Read only for a tracked working file. It is also absent when it could not be read, and
    // absence denies partial staging.
    std::optional<TransformationPolicy> transformationPolicy;

    // Being defaulted, the comparison covers every member, so a member added here joins the check
    // for a moved review by itself.
    friend bool operator==(const Sources&, const Sources&) = default;
};

// One side as it is shown, plus the bytes behind it. Without bytes, `side.content` tells whether
// the file does not exist or exists but was not loaded.
struct LoadedSide {
    FilePreviewSide side;
    // The bytes read, also when they are shown as unavailable (a Git LFS pointer).
    std::optional<ByteBuffer> bytes;
};

// The line must end right after the marker, so a first line ending in "v10" does not match, nor
// does a text that stops at the marker without a line break.
bool isLFSPointer(const std::vector<std::uint8_t>& bytes) {
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (!text.starts_with(lfsPointerFirstLine)) {
        return false;
    }
    const std::string_view rest = text.substr(lfsPointerFirstLine.size());
    return rest.starts_with("\n") || rest.starts_with("\r\n");
}

bool isUnavailable(const FilePreviewSide& side) {
    return std::holds_alternative<FilePreviewContent::Unavailable>(side.content.value);
}

// Works on bytes and lowers ASCII letters only, so the locale plays no part: "art/Logo.SVG"
// matches, and so does a file named just ".svg".
bool hasSVGPath(const std::optional<RepositoryPath>& path) {
    if (!path || path->bytes.size() < 4) {
        return false;
    }
    std::string suffix = path->bytes.substr(path->bytes.size() - 4);
    std::transform(suffix.begin(), suffix.end(), suffix.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return suffix == ".svg";
}

// A change is known by its new path, or by its old one when it has no new path, so a rename is not
// found under its former name. Two matches give null just as none does, rather than letting list
// order decide. The result points into `changes` and is valid only as long as that list.
const FilePreviewChange* onlyChangeOf(const std::vector<FilePreviewChange>& changes,
                                      const RepositoryPath& path) {
    const FilePreviewChange* found = nullptr;
    for (const FilePreviewChange& change : changes) {
        const std::optional<RepositoryPath>& named = change.newPath ? change.newPath : change.oldPath;
        if (!named || *named != path) {
            continue;
        }
        if (found != nullptr) {
            return nullptr;
        }
        found = &change;
    }
    return found;
}

// What the preview's identity digests, in the JSON form it is digested in.
struct FilePreviewIdentity {
    DiffComparison comparison;
    RepositoryPath path;
    std::optional<RepositoryPath> oldPath;
    std::optional<RepositoryPath> newPath;
    std::optional<std::string> oldMode;
    std::optional<std::string> newMode;
    bool allowsPartialStaging = false;
    std::optional<GitObjectID> head;
    // The side identities stand for the contents, so the image bytes themselves need not be
    // digested.
    std::string before;
    std::string after;

    // These names and members make up the digested form. A member left out here would not affect
    // the identity, so two previews that differ only in it would look the same.
    static constexpr auto jsonFields() {
        using I = FilePreviewIdentity;
        return std::tuple{jsonField("comparison", &I::comparison),
                          jsonField("path", &I::path),
                          jsonField("oldPath", &I::oldPath),
                          jsonField("newPath", &I::newPath),
                          jsonField("oldMode", &I::oldMode),
                          jsonField("newMode", &I::newMode),
                          jsonField("allowsPartialStaging", &I::allowsPartialStaging),
                          jsonField("head", &I::head),
                          jsonField("before", &I::before),
                          jsonField("after", &I::after)};
    }
};

// One read: the reader's fields and the caller's stop token, with the steps of the read as members.
class FilePreviewRead {
public:
    FilePreviewRead(const FilePreviewReader& reader, GitCommandExecuting& executor, std::stop_token stop)
        : reader_(reader), executor_(executor), stop_(std::move(stop)) {}

    FileReviewSnapshot read(const FilePreviewRequest& request, const std::optional<DiffRequest>& diff) {
        throwIfStopRequested(stop_);
        const Sources sources = loadSources(request);

        LoadedSide before;
        LoadedSide after;
        if (const auto* commit = std::get_if<DiffComparison::Commit>(&request.comparison.value)) {
            if (!sources.change) {
                fail(notInComparisonMessage);
            }
            // A commit without a parent is compared with nothing, and the label says so.
            const std::string beforeLabel =
                commit->parent ? "Parent " + commit->parent->abbreviated() : std::string("Empty tree");
            // A change without an old object ID gives an absent side, as one without a new object
            // ID does below.
            before = loadSide(beforeLabel, sources.change->oldPath, sources.change->oldObjectID,
                              sources.change->oldMode);
            after = loadSide("Commit " + commit->commit.abbreviated(), sources.change->newPath,
                             sources.change->newObjectID, sources.change->newMode);
        } else if (std::holds_alternative<DiffComparison::IndexToHEAD>(request.comparison.value)) {
            if (!sources.change) {
                fail(notInComparisonMessage);
            }
            before = loadSide("HEAD", sources.change->oldPath, sources.change->oldObjectID,
                              sources.change->oldMode);
            after = loadSide("Index", sources.change->newPath, sources.change->newObjectID,
                             sources.change->newMode);
        } else {
            // Serves both worktree and untracked comparisons. loadSources has let through at most
            // one entry, and only at stage 0; an untracked file has none, so its before side is
            // absent.
            const auto entry = std::find_if(sources.index.begin(), sources.index.end(),
                                            [](const ConflictIndexEntry& item) { return item.stage == 0; });
            const ConflictIndexEntry* indexEntry = entry == sources.index.end() ? nullptr : &*entry;
            before = indexEntry != nullptr
                         ? loadSide("Index", request.path, indexEntry->objectID, indexEntry->mode)
                         : loadSide("Index", std::nullopt, std::nullopt, std::string(absentMode));
            if (!sources.worktree) {
                fail(worktreeUnreadableMessage);
            }
            after = worktreeSide(request.path, *sources.worktree, sources.honorsFileMode, indexEntry);
        }

        // Without a diff request the document stays empty, and the text checks and the raw Git
        // request are skipped.
        DiffDocument document = diff ? rawDocument(before, after, *diff) : DiffDocument::make("", {});

        // This pass must follow the loading of both sides and the document; placed earlier, it
        // would miss a change made during that loading. If HEAD moves from one commit to another
        // while an object is read, the two values differ in `head` and the read fails.
        const Sources again = loadSources(request);
        // Tested before the comparison, so a stopped read ends as a cancellation and not as a
        // changed review.
        throwIfStopRequested(stop_);
        if (again != sources) {
            fail(changedWhileLoadingMessage);
        }

        const bool allowsPartialStaging = decidePartialStaging(request.comparison, sources, before, after);
        // Copies the paths, modes and identities, so it has to be built before the sides are moved
        // into the result.
        const FilePreviewIdentity identity{.comparison = request.comparison,
                                           .path = request.path,
                                           .oldPath = before.side.path,
                                           .newPath = after.side.path,
                                           .oldMode = before.side.mode,
                                           .newMode = after.side.mode,
                                           .allowsPartialStaging = allowsPartialStaging,
                                           .head = sources.head,
                                           .before = before.side.identity,
                                           .after = after.side.identity};
        return FileReviewSnapshot{.document = std::move(document),
                                  .preview =
                                      FilePreviewSnapshot{.identity = jsonFingerprint(identity),
                                                          .before = std::move(before.side),
                                                          .after = std::move(after.side),
                                                          .allowsPartialStaging = allowsPartialStaging}};
    }

private:
    // The stop test keeps a new command from starting after a stop; the token goes along for the
    // time the command runs.
    GitResponse run(const GitRequest& request) {
        throwIfStopRequested(stop_);
        return executor_.execute(request, reader_.repositoryURL, reader_.backend, stop_);
    }

    FilePreviewChange onlyChange(const DiffComparison& comparison, const RepositoryPath& path) {
        // The request names only the comparison, so the wanted path is picked from the whole list
        // here.
        const GitResponse response = run(GitRequest::filePreviewChanges(comparison));
        const auto* changes = std::get_if<GitResponse::FilePreviewChanges>(&response.value());
        if (changes == nullptr) {
            fail(changesUnreadableMessage);
        }
        const FilePreviewChange* change = onlyChangeOf(changes->changes, path);
        if (change == nullptr) {
            fail(notInComparisonMessage);
        }
        // `change` points into `response`, which ends with this call, so the entry is returned as
        // a copy.
        return *change;
    }

    // Runs twice for a completed read, and the results are compared whole. Anything put into
    // Sources must therefore come out equal while nothing has changed; a time of reading, for
    // example, would make every review look moved.
    Sources loadSources(const FilePreviewRequest& request) {
        // Commits do not change, so neither HEAD, the index nor the working file can affect this
        // comparison.
        if (request.comparison.isCommit()) {
            Sources sources;
            sources.change = onlyChange(request.comparison, request.path);
            return sources;
        }
        Sources sources;
        const GitResponse headResponse = run(GitRequest::filePreviewHEAD());
        const auto* head = std::get_if<GitResponse::FilePreviewHEAD>(&headResponse.value());
        if (head == nullptr) {
            fail(headUnreadableMessage);
        }
        sources.head = head->objectID;
        if (std::holds_alternative<DiffComparison::IndexToHEAD>(request.comparison.value)) {
            sources.change = onlyChange(request.comparison, request.path);
            sources.honorsFileMode = true;
            return sources;
        }

        const bool untracked =
            std::holds_alternative<DiffComparison::UntrackedFile>(request.comparison.value);
        const GitResponse indexResponse = run(GitRequest::workingCopyIndex(request.path));
        const auto* index = std::get_if<GitResponse::ConflictIndex>(&indexResponse.value());
        // A path in conflict has entries at stages 1 to 3 instead of a single one at stage 0, so a
        // second entry or a stage other than 0 stops the read. An answer of another type ends the
        // same way.
        if (index == nullptr || index->entries.size() > 1 ||
            std::any_of(index->entries.begin(), index->entries.end(),
                        [](const ConflictIndexEntry& entry) { return entry.stage != 0; })) {
            fail(indexConflictMessage);
        }
        // The requested comparison fixes whether an index entry may exist. An entry for a file
        // chosen as untracked means it has become tracked; a missing entry for a tracked one,
        // tested next, means there is nothing left to compare the working file with.
        if (untracked && index->entries.size() == 1) {
            fail(nowTrackedMessage);
        }
        if (!untracked && index->entries.empty()) {
            fail(noIndexVersionMessage);
        }
        sources.index = index->entries;

        const GitResponse modeResponse = run(GitRequest::filePreviewFileMode());
        const auto* fileMode = std::get_if<GitResponse::Boolean>(&modeResponse.value());
        if (fileMode == nullptr) {
            fail(fileModeUnreadableMessage);
        }
        sources.honorsFileMode = fileMode->value;
        // Partial staging is refused for untracked files in any case, so their conversion policy
        // is not asked for.
        if (!untracked) {
            sources.transformationPolicy = loadTransformationPolicy(request.path);
        }
        // The working file is read as part of the sources, so the second pass compares its
        // snapshot as well, not only Git's answers.
        sources.worktree = PreviewFileAccess::snapshot(reader_.repositoryURL, request.path, stop_);
        return sources;
    }

    // A policy that cannot be read only turns partial staging off; it is no failure of the read.
    std::optional<TransformationPolicy> loadTransformationPolicy(const RepositoryPath& path) {
        try {
            const GitResponse attributesResponse = run(GitRequest::filePreviewAttributes(path));
            const auto* attributes =
                std::get_if<GitResponse::FilePreviewAttributes>(&attributesResponse.value());
            if (attributes == nullptr) {
                return std::nullopt;
            }
            const GitResponse crlfResponse = run(GitRequest::filePreviewAutoCRLF());
            const auto* automaticCRLF = std::get_if<GitResponse::Boolean>(&crlfResponse.value());
            if (automaticCRLF == nullptr) {
                return std::nullopt;
            }
            return TransformationPolicy{.attributes = attributes->attributes,
                                        .automaticCRLF = automaticCRLF->value};
        } catch (const CancellationError&) {
            // Without this handler the one below would take a cancellation for an unreadable
            // policy, and the read would go on.
            throw;
        } catch (...) {
            // A stop that surfaced as the executor's own failure is still a stop.
            throwIfStopRequested(stop_);
            return std::nullopt;
        }
    }

    // The checks run from cheap to costly: no object, not a regular file, too large, then the
    // contents. An unavailable side is a result and not a failure, so the other side can still be
    // shown.
    LoadedSide loadSide(const std::string& label, const std::optional<RepositoryPath>& path,
                        const std::optional<GitObjectID>& objectID, const std::string& mode) {
        if (!objectID) {
            return LoadedSide{.side = FilePreviewSide{.label = label,
                                                      .path = std::nullopt,
                                                      .content = {FilePreviewContent::Absent{}},
                                                      .identity = std::string(absentIdentity),
                                                      .mode = std::nullopt},
                              .bytes = std::nullopt};
        }
        // The mode is part of the identity, so a change of the executable bit alone, from 100644
        // to 100755 with the same object, still gives two different identities.
        FilePreviewSide side{.label = label,
                             .path = path,
                             .content = {FilePreviewContent::Absent{}},
                             .identity = mode + ":" + objectID->text(),
                             .mode = mode};
        // Git uses 120000 for a symbolic link and 160000 for a submodule. Such a side keeps its
        // path, mode and identity, and only its contents are replaced by a notice.
        if (mode != "100644" && mode != "100755") {
            side.content = {FilePreviewContent::Unavailable{std::string(notRegularFileMessage)}};
            return LoadedSide{.side = std::move(side), .bytes = std::nullopt};
        }
        // The size is asked for first, so an object above the limit is never loaded. An object of
        // exactly the limit still is.
        const GitResponse sizeResponse = run(GitRequest::filePreviewBlobSize(*objectID));
        const auto* size = std::get_if<GitResponse::Count>(&sizeResponse.value());
        if (size == nullptr) {
            fail(sizeUnreadableMessage);
        }
        if (size->count > FilePreviewSnapshot::maximumImageBytes) {
            side.content = {FilePreviewContent::Unavailable{std::string(objectTooLargeMessage)}};
            return LoadedSide{.side = std::move(side), .bytes = std::nullopt};
        }
        const GitResponse blobResponse = run(GitRequest::filePreviewBlob(*objectID));
        const auto* blob = std::get_if<GitResponse::Blob>(&blobResponse.value());
        // The object must be exactly as long as announced, or a cut-off image would be shown as
        // complete.
        if (blob == nullptr || static_cast<std::int64_t>(blob->bytes.size()) != size->count) {
            fail(objectIncompleteMessage);
        }
        ByteBuffer bytes{blob->bytes};
        // The bytes of a pointer are returned although its contents count as unavailable, because
        // rawDocument can still compare the pointer's text.
        if (isLFSPointer(bytes.bytes)) {
            side.content = {FilePreviewContent::Unavailable{std::string(lfsPointerMessage)}};
        } else {
            // Copied and not moved, because the same bytes are returned beside the side below.
            side.content = {FilePreviewContent::Data{bytes}};
        }
        return LoadedSide{.side = std::move(side), .bytes = std::move(bytes)};
    }

    // Works only on the snapshot held in the sources and does not open the file again, so what is
    // shown is exactly what the second pass is compared with.
    static LoadedSide worktreeSide(const RepositoryPath& path, const PreviewFileAccess::Snapshot& snapshot,
                                   bool honorsFileMode, const ConflictIndexEntry* indexEntry) {
        FilePreviewSide side{.label = "Worktree",
                             .path = path,
                             .content = snapshot.content,
                             .identity = snapshot.identity,
                             .mode = snapshot.mode};
        std::optional<ByteBuffer> bytes;
        // A snapshot that is already unavailable matches neither branch: it keeps its notice and
        // its path, and has no bytes.
        if (const auto* data = std::get_if<FilePreviewContent::Data>(&snapshot.content.value)) {
            bytes = data->bytes;
            if (isLFSPointer(data->bytes.bytes)) {
                side.content = {FilePreviewContent::Unavailable{std::string(lfsPointerMessage)}};
            }
        } else if (std::holds_alternative<FilePreviewContent::Absent>(snapshot.content.value)) {
            // A missing working file has no path on this side, in line with what loadSide gives
            // for an absent object.
            side.path = std::nullopt;
        }
        if (!honorsFileMode) {
            // Git ignores the executable bit here, so the file's own bit says nothing about the change.
            side.mode = indexEntry != nullptr ? indexEntry->mode : std::string("100644");
        }
        return LoadedSide{.side = std::move(side), .bytes = std::move(bytes)};
    }

    // Makes a line diff only for SVG files and Git LFS pointers whose sides are short, valid text.
    // Other cases get a document with one binary file and a sentence in place of hunks.
    DiffDocument rawDocument(const LoadedSide& before, const LoadedSide& after, const DiffRequest& diff) {
        // One matching path is enough, so an SVG that was added, deleted or renamed to another
        // extension still counts.
        const bool svg = hasSVGPath(before.side.path) || hasSVGPath(after.side.path);
        std::vector<const ByteBuffer*> present;
        for (const LoadedSide* side : {&before, &after}) {
            if (side->bytes) {
                present.push_back(&*side->bytes);
            }
        }
        const bool lfs = std::any_of(present.begin(), present.end(),
                                     [](const ByteBuffer* bytes) { return isLFSPointer(bytes->bytes); });
        // A side that exists but was not loaded, such as a symbolic link, rules out a line diff.
        // Passed on without bytes it would look like a missing file, and the other side would
        // appear wholly added or removed.
        const auto isAbsentOrRead = [](const LoadedSide& side) {
            return side.bytes || std::holds_alternative<FilePreviewContent::Absent>(side.side.content.value);
        };
        const auto withinLimit = [](const ByteBuffer* bytes) {
            return static_cast<std::int64_t>(bytes->bytes.size()) <= FilePreviewRawRequest::maximumSideBytes;
        };
        // The size is tested first, so a side over the limit is not scanned. A NUL byte is valid
        // UTF-8 and therefore needs its own test.
        const auto isText = [&](const ByteBuffer* bytes) {
            const std::string_view text(reinterpret_cast<const char*>(bytes->bytes.data()),
                                        bytes->bytes.size());
            return withinLimit(bytes) && text.find('\0') == std::string_view::npos && isValidUTF8(text);
        };
        // Every present side must be text: a pointer compared with a real PNG fails here on the
        // PNG's bytes and gets the placeholder. The test of `present` is separate because all_of
        // alone would accept an empty list.
        if (isAbsentOrRead(before) && isAbsentOrRead(after) && !present.empty() && (svg || lfs) &&
            std::all_of(present.begin(), present.end(), isText)) {
            throwIfStopRequested(stop_);
            const GitResponse response =
                run(GitRequest::filePreviewRaw(FilePreviewRawRequest{.before = before.bytes,
                                                                     .after = after.bytes,
                                                                     .oldPath = before.side.path,
                                                                     .newPath = after.side.path,
                                                                     .oldMode = before.side.mode,
                                                                     .newMode = after.side.mode,
                                                                     .context = diff.context,
                                                                     .whitespace = diff.whitespace}));
            const auto* document = std::get_if<GitResponse::Diff>(&response.value());
            if (document == nullptr) {
                fail(rawUnreadableMessage);
            }
            return document->document;
        }
        // Only an SVG gets the sentence about size, since for other images a smaller file would
        // not give a line diff either.
        const bool svgTooLarge =
            svg && std::any_of(present.begin(), present.end(),
                               [&](const ByteBuffer* bytes) { return !withinLimit(bytes); });
        const std::string message(svgTooLarge ? rawSVGTooLargeMessage : binaryPlaceholderMessage);
        // The sentence serves both as the document's text and as the file's header line. With no
        // hunks there are no lines to select.
        return DiffDocument::make(message, {FileDiff{.oldPath = before.side.path,
                                                     .newPath = after.side.path,
                                                     .isBinary = true,
                                                     .headerLines = {message},
                                                     .hunks = {}}});
    }

    // An absent side is not an unavailable one, so an added or deleted file does not rule out
    // partial staging by itself, while a pointer, a link or an image over the limit does.
    static bool decidePartialStaging(const DiffComparison& comparison, const Sources& sources,
                                     const LoadedSide& before, const LoadedSide& after) {
        const bool eitherUnavailable = isUnavailable(before.side) || isUnavailable(after.side);
        // Both sides come from Git objects here, so conversions of working-tree bytes do not
        // matter and the policy is not consulted.
        if (std::holds_alternative<DiffComparison::IndexToHEAD>(comparison.value)) {
            return !eitherUnavailable;
        }
        // Here the policy decides too, and one that could not be read counts as a refusal. Commit
        // and untracked comparisons reach the final false.
        if (std::holds_alternative<DiffComparison::WorktreeToIndex>(comparison.value)) {
            return sources.transformationPolicy && sources.transformationPolicy->allowsPartialStaging() &&
                   !eitherUnavailable;
        }
        return false;
    }

    // This reference and the next are borrowed: the object lives only within one call of
    // FilePreviewReader::read, during which the reader keeps both alive.
    const FilePreviewReader& reader_;
    GitCommandExecuting& executor_;
    std::stop_token stop_;
};

} // namespace

FilePreviewReader::FilePreviewReader(FileURL repositoryURL, GitBackendDescriptor backend,
                                     std::shared_ptr<GitCommandExecuting> executor)
    : repositoryURL(std::move(repositoryURL)), backend(std::move(backend)), executor_(std::move(executor)) {}

FileReviewSnapshot FilePreviewReader::read(const FilePreviewRequest& request,
                                           const std::optional<DiffRequest>& diff,
                                           std::stop_token stop) const {
    // A new object for each call keeps the state of one read apart from another's. `executor_` is
    // dereferenced without a test, so the reader must have been built with an executor.
    return FilePreviewRead(*this, *executor_, std::move(stop)).read(request, diff);
}

} // namespace vandrel
