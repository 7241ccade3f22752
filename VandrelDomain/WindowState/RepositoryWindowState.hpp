#pragma once

#include "VandrelDomain/Coding/JSONCoding.hpp"
#include "VandrelDomain/Names/GitObjectID.hpp"
#include "VandrelDomain/Names/RepositoryPath.hpp"
#include "VandrelDomain/WindowState/RepositoryReviewLayoutState.hpp"
#include "VandrelDomain/WindowState/WorkingCopyFileListState.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

namespace vandrel {

// The sections of a repository window, in the order they are listed.
enum class RepositorySection {
    operation,
    workingCopy,
    history,
    compare,
    branches,
    tags,
    stashes,
    remotes,
    submodules,
    lfs
};

constexpr auto rawValueTable(RepositorySection) {
    using enum RepositorySection;
    return std::array{
        std::pair{operation, std::string_view("operation")},
        std::pair{workingCopy, std::string_view("workingCopy")},
        std::pair{history, std::string_view("history")},
        std::pair{compare, std::string_view("compare")},
        std::pair{branches, std::string_view("branches")},
        std::pair{tags, std::string_view("tags")},
        std::pair{stashes, std::string_view("stashes")},
        std::pair{remotes, std::string_view("remotes")},
        std::pair{submodules, std::string_view("submodules")},
        std::pair{lfs, std::string_view("lfs")},
    };
}

// Which columns of the window's split view are shown.
enum class RepositorySidebarVisibility { all, doubleColumn, detailOnly };

constexpr auto rawValueTable(RepositorySidebarVisibility) {
    using enum RepositorySidebarVisibility;
    return std::array{
        std::pair{all, std::string_view("all")},
        std::pair{doubleColumn, std::string_view("doubleColumn")},
        std::pair{detailOnly, std::string_view("detailOnly")},
    };
}

// A rectangle in the window system's global screen coordinates, in device-independent pixels. Qt's
// global coordinates grow y downward; nothing here depends on that, since usability bounds only the
// magnitude of x and y.
struct RepositoryWindowRect {
    static constexpr double maximumCoordinateMagnitude = 1'000'000;
    static constexpr double maximumExtent = 100'000;

    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    // Whether the rectangle may be handed to the window system: finite numbers, positions within a
    // million of the origin, and a positive size of at most 100,000 each way.
    bool isUsable() const;

    static constexpr auto jsonFields();
    using JSONFieldsOutOfLine = void;

    friend bool operator==(const RepositoryWindowRect&, const RepositoryWindowRect&) = default;
};

extern template struct JSONForm<RepositoryWindowRect>;

// Where a repository window was: its frame, and the screen that showed it. The screen identifier is the
// window code's own choice of text.
struct RepositoryWindowGeometry {
    RepositoryWindowRect frame;
    std::optional<std::string> screenID;
    std::optional<RepositoryWindowRect> screenVisibleFrame;

    // No geometry when the frame is unusable; otherwise the geometry without an unusable visible frame.
    std::optional<RepositoryWindowGeometry> normalized() const;

    static constexpr auto jsonFields();
    using JSONFieldsOutOfLine = void;

    friend bool operator==(const RepositoryWindowGeometry&, const RepositoryWindowGeometry&) = default;
};

// "frame" is required; a screen identifier or visible frame that does not read is simply absent.
template <>
struct JSONCoding<RepositoryWindowGeometry> {
    static JSON encode(const RepositoryWindowGeometry& geometry, const JSONEncoder& encoder);
    static RepositoryWindowGeometry decode(const JSON& json, JSONDecoder& decoder);
};

// The interface state of one repository window, kept with its repository record so that the window
// reopens as it was left. Aggregate initialisation stores the values as given; `make`, decoding and
// `normalized` bring every value into range. The member initializers are the defaults that decoding
// falls back to.
struct RepositoryWindowState {
    static constexpr std::int64_t currentVersion = 1;
    static constexpr double defaultSidebarWidth = 300;
    static constexpr double defaultContentWidth = 600;
    static constexpr double maximumColumnWidth = 10'000;

    std::int64_t version = currentVersion;
    std::optional<RepositoryWindowGeometry> geometry{};
    RepositorySidebarVisibility sidebarVisibility = RepositorySidebarVisibility::all;
    RepositorySection selectedSection = RepositorySection::workingCopy;
    std::optional<RepositoryPath> selectedPath{};
    // Whether the selection is the file's staged change (true) or its unstaged change (false).
    std::optional<bool> selectedChangeIsStaged{};
    std::optional<GitObjectID> selectedCommitID{};
    std::optional<GitObjectID> historyScrollAnchorID{};
    double sidebarWidth = defaultSidebarWidth;
    double contentWidth = defaultContentWidth;
    // Opaque to everything but the navigator sidebar.
    std::optional<ByteBuffer> navigatorStateData{};
    RepositoryReviewLayoutState reviewLayout;
    bool diffUsesSplit = false;
    bool diffWrapsLines = false;
    bool diffIgnoresWhitespace = false;
    bool stashIncludesUntracked = true;
    bool stashRestoresIndex = true;
    bool commitComposerExpanded = false;
    WorkingCopyFileListState workingCopyFileList;
    // The user moved a divider in History: History shows the content width as the other sections do,
    // not the width its rows ask for.
    bool historyKeepsContentWidth = false;

    // Builds a state from all its fields and normalizes it (the version is stored as given).
    static RepositoryWindowState
    make(std::int64_t version, std::optional<RepositoryWindowGeometry> geometry,
         RepositorySidebarVisibility sidebarVisibility, RepositorySection selectedSection,
         std::optional<RepositoryPath> selectedPath, std::optional<bool> selectedChangeIsStaged,
         std::optional<GitObjectID> selectedCommitID, std::optional<GitObjectID> historyScrollAnchorID,
         double sidebarWidth, double contentWidth, std::optional<ByteBuffer> navigatorStateData,
         RepositoryReviewLayoutState reviewLayout, bool diffUsesSplit, bool diffWrapsLines,
         bool diffIgnoresWhitespace, bool stashIncludesUntracked, bool stashRestoresIndex,
         bool commitComposerExpanded, WorkingCopyFileListState workingCopyFileList,
         bool historyKeepsContentWidth = false);

    // A copy with every value in range: an unusable geometry dropped, the staged flag only beside a
    // selected path, column widths and the review layout replaced or clamped, and the collapsed
    // folders cleaned. Idempotent; the version is kept.
    RepositoryWindowState normalized() const;

    static constexpr auto jsonFields();
    using JSONFieldsOutOfLine = void;

    friend bool operator==(const RepositoryWindowState&, const RepositoryWindowState&) = default;
};

// Stored window state must never keep a repository window from opening: decoding fails only without an
// integer "version"; every other member that is missing, null or unreadable takes its default, and the
// result is normalized.
template <>
struct JSONCoding<RepositoryWindowState> {
    static JSON encode(const RepositoryWindowState& state, const JSONEncoder& encoder);
    static RepositoryWindowState decode(const JSON& json, JSONDecoder& decoder);
};

} // namespace vandrel

template <>
struct std::hash<vandrel::RepositoryWindowGeometry> {
    std::size_t operator()(const vandrel::RepositoryWindowGeometry& geometry) const;
};

template <>
struct std::hash<vandrel::RepositoryWindowState> {
    std::size_t operator()(const vandrel::RepositoryWindowState& state) const;
};
