/*
 * Reads and writes the stored state of a repository window and brings its geometry, sizes and
 * folder list into range. Decoding starts from a state full of defaults, insists on an object with
 * a readable version, lays each other member that reads over its default, and ends in
 * normalized(), as make() does. Normalizing passes down to the geometry, the review layout and the
 * file list, which apply their own rules. Encoding does not normalize first.
 */
#include "VandrelDomain/WindowState/RepositoryWindowState.hpp"

#include "VandrelDomain/Coding/JSONCoder.hpp"

#include <cmath>
#include <type_traits>

namespace vandrel {

// Field tables of the types this file codes.
constexpr auto RepositoryWindowRect::jsonFields() {
    using R = RepositoryWindowRect;
    return std::tuple{jsonField("x", &R::x), jsonField("y", &R::y), jsonField("width", &R::width),
                      jsonField("height", &R::height)};
}

constexpr auto RepositoryWindowGeometry::jsonFields() {
    using G = RepositoryWindowGeometry;
    return std::tuple{jsonField("frame", &G::frame), jsonField("screenID", &G::screenID),
                      jsonField("screenVisibleFrame", &G::screenVisibleFrame)};
}

constexpr auto RepositoryWindowState::jsonFields() {
    using S = RepositoryWindowState;
    // Decoding walks this table, so a member left out of it would keep its default whatever was
    // stored. The keys are the stored format: under a renamed key, older values would count as
    // missing.
    return std::tuple{jsonField("version", &S::version),
                      jsonField("geometry", &S::geometry),
                      jsonField("sidebarVisibility", &S::sidebarVisibility),
                      jsonField("selectedSection", &S::selectedSection),
                      jsonField("selectedPath", &S::selectedPath),
                      jsonField("selectedChangeIsStaged", &S::selectedChangeIsStaged),
                      jsonField("selectedCommitID", &S::selectedCommitID),
                      jsonField("historyScrollAnchorID", &S::historyScrollAnchorID),
                      jsonField("sidebarWidth", &S::sidebarWidth),
                      jsonField("contentWidth", &S::contentWidth),
                      jsonField("navigatorStateData", &S::navigatorStateData),
                      jsonField("reviewLayout", &S::reviewLayout),
                      jsonField("diffUsesSplit", &S::diffUsesSplit),
                      jsonField("diffWrapsLines", &S::diffWrapsLines),
                      jsonField("diffIgnoresWhitespace", &S::diffIgnoresWhitespace),
                      jsonField("stashIncludesUntracked", &S::stashIncludesUntracked),
                      jsonField("stashRestoresIndex", &S::stashRestoresIndex),
                      jsonField("commitComposerExpanded", &S::commitComposerExpanded),
                      jsonField("workingCopyFileList", &S::workingCopyFileList),
                      jsonDefaultedField("historyKeepsContentWidth", &S::historyKeepsContentWidth, false)};
}

namespace {

// Reads one member into `field`, leaving the field as it is (its default) when the member is missing,
// null or does not read as the field's type. An optional field becomes absent instead.
template <class Field>
void decodeTolerantly(JSONDecoder& decoder, const JSON& object, std::string_view key, Field& field) {
    // The value is read in full before the field is assigned, so a read that throws leaves the
    // field untouched: a sidebarWidth that does not read stays at 300. Exceptions other than
    // DecodingError pass through.
    try {
        if constexpr (json_detail::IsOptional<Field>::value) {
            field = decoder.decodeOptionalMember<typename Field::value_type>(object, key);
        } else if (auto value = decoder.decodeOptionalMember<Field>(object, key)) {
            field = std::move(*value);
        }
    } catch (const DecodingError&) {
        if constexpr (json_detail::IsOptional<Field>::value) {
            field.reset();
        }
    }
}

// Exactly 10,000 passes, zero does not. Callers replace a refused width by a default and do not
// clamp it, so a sidebar of 12,000 becomes 300.
bool isUsableColumnWidth(double width) {
    return std::isfinite(width) && width > 0 && width <= RepositoryWindowState::maximumColumnWidth;
}

} // namespace

bool RepositoryWindowRect::isUsable() const {
    // Positions may be negative, as on a screen to the left of the primary one, so the magnitude
    // is what is bounded.
    const auto isUsablePosition = [](double value) {
        return std::isfinite(value) && std::abs(value) <= maximumCoordinateMagnitude;
    };
    const auto isUsableExtent = [](double value) {
        return std::isfinite(value) && value > 0 && value <= maximumExtent;
    };
    // Each number is judged alone; the far edge, x plus width, is not checked. A
    // default-constructed rectangle fails because its extents are zero.
    return isUsablePosition(x) && isUsablePosition(y) && isUsableExtent(width) && isUsableExtent(height);
}

std::optional<RepositoryWindowGeometry> RepositoryWindowGeometry::normalized() const {
    // The frame decides for the whole geometry: without a usable one, the screen identifier is
    // dropped as well. An unusable visible frame costs only itself.
    if (!frame.isUsable()) {
        return std::nullopt;
    }
    RepositoryWindowGeometry result = *this;
    if (result.screenVisibleFrame && !result.screenVisibleFrame->isUsable()) {
        result.screenVisibleFrame.reset();
    }
    return result;
}

JSON JSONCoding<RepositoryWindowGeometry>::encode(const RepositoryWindowGeometry& geometry,
                                                  const JSONEncoder& encoder) {
    return encoder.encodeRecord(geometry);
}

RepositoryWindowGeometry JSONCoding<RepositoryWindowGeometry>::decode(const JSON& json,
                                                                      JSONDecoder& decoder) {
    decoder.require(json.is_object(), "object", json);
    // A frame that does not read makes the whole geometry fail. Within a window state,
    // decodeTolerantly catches that DecodingError and leaves the geometry absent, so the rest of
    // the state still loads. Ranges are not checked here but in the state's normalized().
    RepositoryWindowGeometry geometry{
        decoder.decodeRequiredMember<RepositoryWindowRect>(json, "frame"), {}, {}};
    decodeTolerantly(decoder, json, "screenID", geometry.screenID);
    decodeTolerantly(decoder, json, "screenVisibleFrame", geometry.screenVisibleFrame);
    return geometry;
}

RepositoryWindowState RepositoryWindowState::make(
    std::int64_t version, std::optional<RepositoryWindowGeometry> geometry,
    RepositorySidebarVisibility sidebarVisibility, RepositorySection selectedSection,
    std::optional<RepositoryPath> selectedPath, std::optional<bool> selectedChangeIsStaged,
    std::optional<GitObjectID> selectedCommitID, std::optional<GitObjectID> historyScrollAnchorID,
    double sidebarWidth, double contentWidth, std::optional<ByteBuffer> navigatorStateData,
    RepositoryReviewLayoutState reviewLayout, bool diffUsesSplit, bool diffWrapsLines,
    bool diffIgnoresWhitespace, bool stashIncludesUntracked, bool stashRestoresIndex,
    bool commitComposerExpanded, WorkingCopyFileListState workingCopyFileList,
    bool historyKeepsContentWidth) {
    // The values are matched to members by position, so this order must follow the declaration
    // order. Swapping two neighbouring flags or widths would still compile.
    return RepositoryWindowState{version,
                                 std::move(geometry),
                                 sidebarVisibility,
                                 selectedSection,
                                 std::move(selectedPath),
                                 selectedChangeIsStaged,
                                 std::move(selectedCommitID),
                                 std::move(historyScrollAnchorID),
                                 sidebarWidth,
                                 contentWidth,
                                 std::move(navigatorStateData),
                                 reviewLayout,
                                 diffUsesSplit,
                                 diffWrapsLines,
                                 diffIgnoresWhitespace,
                                 stashIncludesUntracked,
                                 stashRestoresIndex,
                                 commitComposerExpanded,
                                 std::move(workingCopyFileList),
                                 historyKeepsContentWidth}
        .normalized();
}

RepositoryWindowState RepositoryWindowState::normalized() const {
    RepositoryWindowState result = *this;
    if (result.geometry) {
        result.geometry = result.geometry->normalized();
    }
    // The staged flag qualifies the selected path and means nothing without one.
    if (!result.selectedPath) {
        result.selectedChangeIsStaged.reset();
    }
    if (!isUsableColumnWidth(result.sidebarWidth)) {
        result.sidebarWidth = defaultSidebarWidth;
    }
    if (!isUsableColumnWidth(result.contentWidth)) {
        result.contentWidth = defaultContentWidth;
    }
    // Sizes from another layout version are not carried over: the whole layout, version included,
    // goes back to the defaults.
    if (result.reviewLayout.version != RepositoryReviewLayoutState::currentVersion) {
        result.reviewLayout = RepositoryReviewLayoutState{};
    } else {
        // The layout's own normalization has no upper limit for the rail; the window allows none wider
        // than a column.
        if (!isUsableColumnWidth(result.reviewLayout.railWidth)) {
            result.reviewLayout.railWidth = RepositoryReviewLayoutState::defaultRailWidth;
        }
        // The column check has to run before this. A rail of -5 has already become the default
        // 200, while here it would be raised to 120; a rail of 50 passes the column check and is
        // raised to 120 now.
        result.reviewLayout = result.reviewLayout.normalized();
    }
    result.workingCopyFileList = result.workingCopyFileList.normalized();
    return result;
}

JSON JSONCoding<RepositoryWindowState>::encode(const RepositoryWindowState& state,
                                               const JSONEncoder& encoder) {
    return encoder.encodeRecord(state);
}

RepositoryWindowState JSONCoding<RepositoryWindowState>::decode(const JSON& json, JSONDecoder& decoder) {
    decoder.require(json.is_object(), "object", json);
    RepositoryWindowState state;
    // The version is read strictly, outside the tolerant pass, so a state without one is an error
    // and not a state full of defaults.
    state.version = decoder.decodeRequiredMember<std::int64_t>(json, "version");
    json_detail::forEachField(RepositoryWindowState::jsonFields(), [&](const auto& field) {
        if (field.key != "version") {
            decodeTolerantly(decoder, json, field.key, state.*field.member);
        }
    });
    // A version other than the current one comes through unchanged, so judging it is left to the
    // caller.
    return state.normalized();
}

// The header declares this instantiation extern. It has to stand here because jsonFields() has a
// deduced return type and is unusable before its definition above.
template struct JSONForm<RepositoryWindowRect>;

} // namespace vandrel

// Equality compares all members, and geometries that are equal must also hash alike.
std::size_t std::hash<vandrel::RepositoryWindowGeometry>::operator()(
    const vandrel::RepositoryWindowGeometry& geometry) const {
    return vandrel::hashRecordFields(geometry);
}

std::size_t
std::hash<vandrel::RepositoryWindowState>::operator()(const vandrel::RepositoryWindowState& state) const {
    return vandrel::hashRecordFields(state);
}
