#pragma once

#include "VandrelDomain/Coding/JSONCoding.hpp"
#include "VandrelDomain/Diff/DiffDocument.hpp"
#include "VandrelDomain/Diff/DiffRequest.hpp"
#include "VandrelDomain/Names/GitObjectID.hpp"
#include "VandrelDomain/Names/RepositoryPath.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <variant>

namespace vandrel {

// The one file of a comparison to preview side by side.
struct FilePreviewRequest {
    DiffComparison comparison;
    RepositoryPath path;

    static constexpr auto jsonFields();
    using JSONFieldsOutOfLine = void;

    friend bool operator==(const FilePreviewRequest&, const FilePreviewRequest&) = default;
};

extern template struct JSONForm<FilePreviewRequest>;

// The content of one version of the file. `absent` and empty `data` are different values.
struct FilePreviewContent {
    // The file does not exist in this version.
    struct Absent {
        static constexpr std::string_view jsonCaseName = "absent";
        friend bool operator==(const Absent&, const Absent&) = default;
    };
    // The complete bytes of this version.
    struct Data {
        static constexpr std::string_view jsonCaseName = "data";
        ByteBuffer bytes;
        static constexpr auto jsonFields();
        using JSONFieldsOutOfLine = void;
        friend bool operator==(const Data&, const Data&) = default;
    };
    // The version exists but its bytes are not offered (a Git LFS pointer, for one); the reason is a
    // complete sentence for the user.
    struct Unavailable {
        static constexpr std::string_view jsonCaseName = "unavailable";
        std::string reason;
        static constexpr auto jsonFields();
        using JSONFieldsOutOfLine = void;
        friend bool operator==(const Unavailable&, const Unavailable&) = default;
    };

    using Value = std::variant<Absent, Data, Unavailable>;
    Value value;

    friend bool operator==(const FilePreviewContent&, const FilePreviewContent&) = default;
};

extern template struct JSONForm<FilePreviewContent>;

// One of the two versions of a previewed file.
struct FilePreviewSide {
    // A short caption such as "HEAD" or "Index".
    std::string label;
    std::optional<RepositoryPath> path;
    FilePreviewContent content;
    // Pins the exact version read: a different version gives a different identity.
    std::string identity;
    // The Git file mode as Git writes it ("100644").
    std::optional<std::string> mode;

    static constexpr auto jsonFields();
    using JSONFieldsOutOfLine = void;

    friend bool operator==(const FilePreviewSide&, const FilePreviewSide&) = default;
};

extern template struct JSONForm<FilePreviewSide>;

// The side-by-side preview of one file.
struct FilePreviewSnapshot {
    // The largest image version a preview loads: 20 MiB exactly.
    static constexpr std::int64_t maximumImageBytes = 20 * 1024 * 1024;

    // Changes whenever anything compared, the partial-staging verdict, HEAD or either side changes.
    std::string identity;
    FilePreviewSide before;
    FilePreviewSide after;
    // Whether single lines may be staged or unstaged: only when Git converts nothing between the stored
    // and the working-tree bytes, so that a line patch applies to what the user sees.
    bool allowsPartialStaging = false;

    static constexpr auto jsonFields();
    using JSONFieldsOutOfLine = void;

    friend bool operator==(const FilePreviewSnapshot&, const FilePreviewSnapshot&) = default;
};

extern template struct JSONForm<FilePreviewSnapshot>;

// A Git attribute that can make the working-tree bytes differ from the stored ones.
enum class FilePreviewAttribute { filter, text, eol, crlf, ident, workingTreeEncoding };

constexpr auto rawValueTable(FilePreviewAttribute) {
    using enum FilePreviewAttribute;
    return std::array{
        std::pair{filter, std::string_view("filter")},
        std::pair{text, std::string_view("text")},
        std::pair{eol, std::string_view("eol")},
        std::pair{crlf, std::string_view("crlf")},
        std::pair{ident, std::string_view("ident")},
        std::pair{workingTreeEncoding, std::string_view("working-tree-encoding")},
    };
}

// What Git reports for one attribute of one path.
struct FilePreviewAttributeValue {
    FilePreviewAttribute attribute = FilePreviewAttribute::filter;
    // "unspecified" when Git reports none.
    std::string value;
    bool isSpecified = false;

    // Inline: the stash review's digest reads the table too.
    static constexpr auto jsonFields() {
        using V = FilePreviewAttributeValue;
        return std::tuple{jsonField("attribute", &V::attribute), jsonField("value", &V::value),
                          jsonField("isSpecified", &V::isSpecified)};
    }

    friend bool operator==(const FilePreviewAttributeValue&, const FilePreviewAttributeValue&) = default;
};

extern template struct JSONForm<FilePreviewAttributeValue>;

// A file review: the file's textual diff with its preview. Never stored, so it has no JSON form.
struct FileReviewSnapshot {
    DiffDocument document;
    FilePreviewSnapshot preview;

    friend bool operator==(const FileReviewSnapshot&, const FileReviewSnapshot&) = default;
};

// Asks Git to diff two versions held in memory (the text of an SVG shown beside its picture).
struct FilePreviewRawRequest {
    // The most bytes either side may hold: 2 MiB exactly. A larger side is refused before Git runs.
    static constexpr std::int64_t maximumSideBytes = 2 * 1024 * 1024;

    // Absent when that version does not exist.
    std::optional<ByteBuffer> before;
    std::optional<ByteBuffer> after;
    std::optional<RepositoryPath> oldPath;
    std::optional<RepositoryPath> newPath;
    std::optional<std::string> oldMode;
    std::optional<std::string> newMode;
    DiffContext context;
    DiffWhitespacePolicy whitespace = DiffWhitespacePolicy::visible;

    static constexpr auto jsonFields();
    using JSONFieldsOutOfLine = void;

    friend bool operator==(const FilePreviewRawRequest&, const FilePreviewRawRequest&) = default;
};

extern template struct JSONForm<FilePreviewRawRequest>;

// The raw change record of the previewed file, as Git's raw diff output gives it. A side whose mode is
// "000000" does not exist and has no path and no object ID.
struct FilePreviewChange {
    std::optional<RepositoryPath> oldPath;
    std::optional<RepositoryPath> newPath;
    std::optional<GitObjectID> oldObjectID;
    std::optional<GitObjectID> newObjectID;
    std::string oldMode;
    std::string newMode;

    static constexpr auto jsonFields();
    using JSONFieldsOutOfLine = void;

    friend bool operator==(const FilePreviewChange&, const FilePreviewChange&) = default;
};

extern template struct JSONForm<FilePreviewChange>;

} // namespace vandrel

template <>
struct std::hash<vandrel::FileReviewSnapshot> {
    std::size_t operator()(const vandrel::FileReviewSnapshot& review) const {
        std::size_t seed = vandrel::hashValue(review.document);
        vandrel::hashCombine(seed, vandrel::hashValue(review.preview));
        return seed;
    }
};
