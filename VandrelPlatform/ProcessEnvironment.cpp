/*
 * Builds and edits the "NAME=value" list a child process is started with. Copies of an environment
 * share one list through a shared pointer, and a change either edits a list held by this copy
 * alone or puts a new one in its place, so other copies never see it. A null pointer stands for
 * the empty list, which readers reach through entries(). Whatever reads or changes the program's
 * own environ takes one common lock.
 */
#include "VandrelPlatform/Process.hpp"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <mutex>
#include <shared_mutex>
#include <unistd.h>

namespace vandrel {

namespace {

// An entry without "=" is a name as a whole, since substr then takes everything. The view points
// into the entry and must not outlive it.
std::string_view nameOf(std::string_view entry) {
    return entry.substr(0, entry.find('='));
}

// execve ends each entry at its first NUL and splits it at its first "=": anything else would hand the
// child a different variable than the one asked for.
void checkVariable(std::string_view name, std::string_view value) {
    // The length 2 is spelled out because a view made from the literal alone would end before the
    // NUL and let such names pass.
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

// Held shared while environ is read, and alone while it is changed.
std::shared_mutex& programEnvironmentLock() {
    static std::shared_mutex lock;
    return lock;
}

} // namespace

ProcessEnvironment ProcessEnvironment::capture() {
    ProcessEnvironment environment;
    std::vector<std::string>& entries = environment.ownEntries();
    const std::shared_lock lock(programEnvironmentLock());
    for (char** entry = environ; *entry != nullptr; ++entry) {
        // The text is copied while the lock is held, as a later change may free or overwrite what
        // environ points to.
        entries.emplace_back(*entry);
    }
    return environment;
}

bool ProcessEnvironment::isProgramEnvironment(const std::vector<std::string>& entries) {
    const std::shared_lock lock(programEnvironmentLock());
    std::size_t index = 0;
    for (char** entry = environ; *entry != nullptr; ++entry, ++index) {
        // The size is compared first, so the index stays in range when the program has more
        // variables than there are entries.
        if (index == entries.size() || entries[index] != *entry) {
            return false;
        }
    }
    // Entries left over mean that the program has fewer variables than the list.
    return index == entries.size();
}

void ProcessEnvironment::changeProgramVariable(std::string_view name, std::optional<std::string_view> value) {
    const std::string terminatedName(name);
    const std::unique_lock lock(programEnvironmentLock());
    if (value) {
        ::setenv(terminatedName.c_str(), std::string(*value).c_str(), 1);
    } else {
        ::unsetenv(terminatedName.c_str());
    }
}

const std::vector<std::string>& ProcessEnvironment::entries() const {
    // Static, so that the reference returned for a null pointer outlives the call.
    static const std::vector<std::string> none;
    return entries_ ? *entries_ : none;
}

bool ProcessEnvironment::holdsEntriesAlone() const {
    // A null pointer counts 0 and so gives false too. A count of 1 cannot rise meanwhile, because
    // a further copy could only be made from this object, which the caller is busy changing.
    if (entries_.use_count() != 1) {
        return false;
    }
    // The last other copy may have let go of the entries on another thread: what it read of them comes
    // before what this one writes.
    std::atomic_thread_fence(std::memory_order_acquire);
    return true;
}

// Leaves entries_ non-null and unshared. The reference holds until entries_ is replaced, and
// writing through it after a copy was taken would change that copy too.
std::vector<std::string>& ProcessEnvironment::ownEntries() {
    if (!entries_) {
        entries_ = std::make_shared<std::vector<std::string>>();
    } else if (!holdsEntriesAlone()) {
        entries_ = std::make_shared<std::vector<std::string>>(*entries_);
    }
    return *entries_;
}

void ProcessEnvironment::set(std::string_view name, std::string_view value) {
    checkVariable(name, value);
    // Built before the list is touched: the value may be a view into this very list, as value()
    // returns.
    std::string entry = entryOf(name, value);

    std::vector<std::string>& entries = ownEntries();
    const auto named = [name](const std::string& existing) { return nameOf(existing) == name; };
    const auto first = std::find_if(entries.begin(), entries.end(), named);
    if (first == entries.end()) {
        entries.push_back(std::move(entry));
        return;
    }
    *first = std::move(entry);
    // Starts behind the first entry, which has the same name and would go as well. Setting A to 9
    // in A=1, B=2, A=3 leaves A=9, B=2.
    entries.erase(std::remove_if(std::next(first), entries.end(), named), entries.end());
}

void ProcessEnvironment::remove(std::string_view name) {
    const auto named = [name](const std::string& existing) { return nameOf(existing) == name; };
    // Looks before it changes anything, so that a shared list is not copied for a name that is not
    // there.
    if (std::none_of(entries().begin(), entries().end(), named)) {
        return;
    }
    std::erase_if(ownEntries(), named);
}

// Merges the old entries with the changes into a new list. With A=1, B=2, A=3 and the changes A to
// 9, B removed, C to 5, the first A becomes A=9, B and the second A are dropped, and C=5 follows
// at the end.
void ProcessEnvironment::apply(std::span<const Change> changes) {
    for (const Change& change : changes) {
        if (change.value) {
            checkVariable(change.name, *change.value);
        }
    }
    // A sorted copy for binary search; the span itself keeps the order in which new variables are
    // added.
    std::vector<Change> byName(changes.begin(), changes.end());
    const auto nameOrder = [](const Change& lhs, const Change& rhs) { return lhs.name < rhs.name; };
    std::sort(byName.begin(), byName.end(), nameOrder);
    // A set variable stands where its first entry stood; a later entry of the same name goes.
    std::vector<bool> placed(byName.size(), false);
    const std::vector<std::string>& current = entries();
    // The entries are moved over when this copy alone holds them, and copied when others share them.
    std::vector<std::string>* const movable = holdsEntriesAlone() ? entries_.get() : nullptr;
    std::vector<std::string> result;
    result.reserve(current.size() + byName.size());
    for (std::size_t position = 0; position < current.size(); ++position) {
        const std::string_view name = nameOf(current[position]);
        const auto found =
            std::lower_bound(byName.begin(), byName.end(), Change{.name = name, .value = {}}, nameOrder);
        // lower_bound gives the first name not less than the one sought, so the name must still be
        // compared.
        if (found == byName.end() || found->name != name) {
            if (movable != nullptr) {
                result.push_back(std::move((*movable)[position]));
            } else {
                result.push_back(current[position]);
            }
            continue;
        }
        const auto index = static_cast<std::size_t>(found - byName.begin());
        // A removal, or a second entry of a name already placed, adds nothing and so drops the
        // entry.
        if (found->value && !placed[index]) {
            placed[index] = true;
            result.push_back(entryOf(name, *found->value));
        }
    }
    // The variables that were not there yet follow, in the order of the changes.
    for (const Change& change : changes) {
        // This always finds the change itself, as byName holds the same changes and their names
        // differ.
        const auto found = std::lower_bound(byName.begin(), byName.end(), change, nameOrder);
        const auto index = static_cast<std::size_t>(found - byName.begin());
        if (change.value && !placed[index]) {
            placed[index] = true;
            result.push_back(entryOf(change.name, *change.value));
        }
    }
    // Replaced only now, since current refers to the old list up to here; copies that share the
    // old list keep it.
    entries_ = std::make_shared<std::vector<std::string>>(std::move(result));
}

// The first entry of the name wins. The view points into the list and holds only while that entry
// is neither changed nor freed.
std::optional<std::string_view> ProcessEnvironment::value(std::string_view name) const {
    for (const std::string& entry : entries()) {
        if (nameOf(entry) == name) {
            const std::size_t equals = entry.find('=');
            // An entry without "=" counts as present with an empty value. Only the first "="
            // splits, so X=a=b gives "a=b".
            return equals == std::string::npos ? std::string_view()
                                               : std::string_view(entry).substr(equals + 1);
        }
    }
    return std::nullopt;
}

} // namespace vandrel
