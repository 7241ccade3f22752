#pragma once

#include "VandrelDomain/Diff/DiffRequest.hpp"
#include "VandrelPlatform/UserDefaults.hpp"

#include <array>
#include <memory>
#include <string_view>
#include <utility>

namespace vandrel {

// Typed access to the small preferences kept in the run's settings store (the standard store in a
// normal run, the isolated session's own suite otherwise). Nothing is cached: every read goes to the
// store, so a change made through any binding of the same key is seen at the next read.

// How many context lines a diff shows: "3", "6", "10", "20" or "wholeFile" under "diff.context".
class DiffPreferences {
public:
    static constexpr std::string_view contextKey = "diff.context";

    explicit DiffPreferences(std::shared_ptr<UserDefaults> defaults) : defaults_(std::move(defaults)) {}

    // Anything but "6", "10", "20" and "wholeFile" reads as 3 lines.
    DiffContext context() const;
    // A line count other than 3, 6, 10 or 20 stores nothing.
    void setContext(const DiffContext& context);

private:
    std::shared_ptr<UserDefaults> defaults_;
};

namespace PresentationPreferences {

inline constexpr std::string_view densityKey = "presentation.density";

enum class Density { comfortable, compact };

constexpr auto rawValueTable(Density) {
    return std::array{std::pair{Density::comfortable, std::string_view("comfortable")},
                      std::pair{Density::compact, std::string_view("compact")}};
}

// Exactly "compact" reads as compact; anything else, or nothing, as comfortable.
Density density(const UserDefaults& defaults);
void setDensity(UserDefaults& defaults, Density density);

} // namespace PresentationPreferences

namespace SyncPreferences {

inline constexpr std::string_view automaticFetchCurrentUpstreamKey = "sync.automaticFetchCurrentUpstream";

// True while nothing is stored; otherwise the store's Boolean reading of what is.
bool automaticFetchCurrentUpstream(const UserDefaults& defaults);
void setAutomaticFetchCurrentUpstream(UserDefaults& defaults, bool enabled);

} // namespace SyncPreferences

} // namespace vandrel
