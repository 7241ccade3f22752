#include "VandrelPlatform/Process.hpp"

#include <algorithm>
#include <unistd.h>

namespace vandrel {

namespace {

std::string_view nameOf(std::string_view entry) {
    return entry.substr(0, entry.find('='));
}

// execve ends each entry at its first NUL and splits it at its first "=": anything else would hand the
// child a different variable than the one asked for.
void checkVariable(std::string_view name, std::string_view value) {
    if (name.empty() || name.find_first_of(std::string_view("=\0", 2)) != std::string_view::npos) {
        throw ProcessError(ProcessErrorKind::refusedLaunch,
                           "An environment variable name must be non-empty and hold neither \"=\" nor a "
                           "NUL byte.");
    }
    if (value.find('\0') != std::string_view::npos) {
        throw ProcessError(ProcessErrorKind::refusedLaunch,
                           "The value of environment variable " + std::string(name) + " holds a NUL byte.");
    }
}

std::string entryOf(std::string_view name, std::string_view value) {
    std::string entry;
    entry.reserve(name.size() + 1 + value.size());
    entry.append(name).append(1, '=').append(value);
    return entry;
}

} // namespace

ProcessEnvironment ProcessEnvironment::capture() {
    ProcessEnvironment environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        environment.entries_.emplace_back(*entry);
    }
    return environment;
}

void ProcessEnvironment::set(std::string_view name, std::string_view value) {
    checkVariable(name, value);
    std::string entry = entryOf(name, value);

    const auto named = [name](const std::string& existing) { return nameOf(existing) == name; };
    const auto first = std::find_if(entries_.begin(), entries_.end(), named);
    if (first == entries_.end()) {
        entries_.push_back(std::move(entry));
        return;
    }
    *first = std::move(entry);
    entries_.erase(std::remove_if(std::next(first), entries_.end(), named), entries_.end());
}

void ProcessEnvironment::remove(std::string_view name) {
    std::erase_if(entries_, [name](const std::string& existing) { return nameOf(existing) == name; });
}

void ProcessEnvironment::apply(std::span<const Change> changes) {
    for (const Change& change : changes) {
        if (change.value) {
            checkVariable(change.name, *change.value);
        }
    }
    std::vector<Change> byName(changes.begin(), changes.end());
    const auto nameOrder = [](const Change& lhs, const Change& rhs) { return lhs.name < rhs.name; };
    std::sort(byName.begin(), byName.end(), nameOrder);
    // A set variable stands where its first entry stood; a later entry of the same name goes.
    std::vector<bool> placed(byName.size(), false);
    std::vector<std::string> result;
    result.reserve(entries_.size() + byName.size());
    for (std::string& entry : entries_) {
        const std::string_view name = nameOf(entry);
        const auto found =
            std::lower_bound(byName.begin(), byName.end(), Change{.name = name, .value = {}}, nameOrder);
        if (found == byName.end() || found->name != name) {
            result.push_back(std::move(entry));
            continue;
        }
        const auto index = static_cast<std::size_t>(found - byName.begin());
        if (found->value && !placed[index]) {
            placed[index] = true;
            result.push_back(entryOf(name, *found->value));
        }
    }
    // The variables that were not there yet follow, in the order of the changes.
    for (const Change& change : changes) {
        const auto found = std::lower_bound(byName.begin(), byName.end(), change, nameOrder);
        const auto index = static_cast<std::size_t>(found - byName.begin());
        if (change.value && !placed[index]) {
            placed[index] = true;
            result.push_back(entryOf(change.name, *change.value));
        }
    }
    entries_ = std::move(result);
}

std::optional<std::string_view> ProcessEnvironment::value(std::string_view name) const {
    for (const std::string& entry : entries_) {
        if (nameOf(entry) == name) {
            const std::size_t equals = entry.find('=');
            return equals == std::string::npos ? std::string_view()
                                               : std::string_view(entry).substr(equals + 1);
        }
    }
    return std::nullopt;
}

} // namespace vandrel
