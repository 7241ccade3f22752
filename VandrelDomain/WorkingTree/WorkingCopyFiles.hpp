#pragma once

#include "VandrelDomain/Coding/JSONCoding.hpp"
#include "VandrelDomain/WindowState/WorkingCopyFileListState.hpp"
#include "VandrelDomain/WorkingTree/RepositoryStatus.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace vandrel {

// One working-copy change row: a path on its staged side (the Staged group) or its unstaged side. The
// same path may be selected on both sides at once; the two are different selections.
struct ChangeSelection {
    static constexpr std::string_view stagedIDPrefix = "index:";
    static constexpr std::string_view unstagedIDPrefix = "worktree:";

    RepositoryPath path;
    bool staged = false;

    // "index:" or "worktree:" followed by the path, invalid UTF-8 shown as U+FFFD.
    std::string id() const;

    static constexpr auto jsonFields();
    using JSONFieldsOutOfLine = void;

    friend bool operator==(const ChangeSelection&, const ChangeSelection&) = default;
};

extern template struct JSONForm<ChangeSelection>;

// The changes of one side of a file set, read like a `std::vector<WorktreeChange>`: positions into the
// one array of changes the file set holds, so a change listed on both sides is held once.
class WorkingCopyChangeRows {
public:
    class const_iterator {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = WorktreeChange;
        using difference_type = std::ptrdiff_t;
        using pointer = const WorktreeChange*;
        using reference = const WorktreeChange&;

        const_iterator() = default;
        reference operator*() const { return (*changes_)[*row_]; }
        pointer operator->() const { return &(*changes_)[*row_]; }
        reference operator[](difference_type offset) const { return (*changes_)[row_[offset]]; }
        const_iterator& operator++() {
            ++row_;
            return *this;
        }
        const_iterator operator++(int) {
            const_iterator before = *this;
            ++row_;
            return before;
        }
        const_iterator& operator--() {
            --row_;
            return *this;
        }
        const_iterator operator--(int) {
            const_iterator before = *this;
            --row_;
            return before;
        }
        const_iterator& operator+=(difference_type offset) {
            row_ += offset;
            return *this;
        }
        const_iterator& operator-=(difference_type offset) {
            row_ -= offset;
            return *this;
        }
        friend const_iterator operator+(const_iterator it, difference_type offset) { return it += offset; }
        friend const_iterator operator+(difference_type offset, const_iterator it) { return it += offset; }
        friend const_iterator operator-(const_iterator it, difference_type offset) { return it -= offset; }
        friend difference_type operator-(const const_iterator& a, const const_iterator& b) {
            return a.row_ - b.row_;
        }
        friend bool operator==(const const_iterator& a, const const_iterator& b) { return a.row_ == b.row_; }
        friend auto operator<=>(const const_iterator& a, const const_iterator& b) {
            return a.row_ <=> b.row_;
        }

    private:
        friend class WorkingCopyChangeRows;
        const_iterator(const std::vector<WorktreeChange>* changes, const std::uint32_t* row)
            : changes_(changes), row_(row) {}
        const std::vector<WorktreeChange>* changes_ = nullptr;
        const std::uint32_t* row_ = nullptr;
    };
    using iterator = const_iterator;
    using value_type = WorktreeChange;

    std::size_t size() const noexcept { return rows_.size(); }
    bool empty() const noexcept { return rows_.empty(); }
    const WorktreeChange& operator[](std::size_t index) const { return (*changes_)[rows_[index]]; }
    const WorktreeChange& front() const { return (*this)[0]; }
    const WorktreeChange& back() const { return (*this)[size() - 1]; }
    const_iterator begin() const noexcept { return {changes_.get(), rows_.data()}; }
    const_iterator end() const noexcept { return {changes_.get(), rows_.data() + rows_.size()}; }

    std::vector<WorktreeChange> toVector() const { return {begin(), end()}; }

    friend bool operator==(const WorkingCopyChangeRows& a, const WorkingCopyChangeRows& b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }

private:
    friend struct WorkingCopyFiles;
    // The file set's array, shared with it and its copies.
    std::shared_ptr<const std::vector<WorktreeChange>> changes_;
    std::vector<std::uint32_t> rows_;
};

// The rows a file set lists, each a path on one side, answered from the file set's lookup by path
// (shared by its copies, so a copy of the availability costs a reference count).
class WorkingCopyAvailability {
public:
    bool contains(const ChangeSelection& selection) const;
    // The number of rows: a path listed on both sides counts twice, a path listed twice on one side once.
    std::size_t size() const noexcept;
    bool empty() const noexcept { return size() == 0; }

    friend bool operator==(const WorkingCopyAvailability& a, const WorkingCopyAvailability& b);

private:
    friend struct WorkingCopyFiles;
    struct Entry {
        // The first change in status order with the path.
        std::uint32_t firstRow = 0;
        bool staged = false;
        bool unstaged = false;
        friend bool operator==(const Entry&, const Entry&) = default;
    };
    struct Lookup {
        // Every change of the status, once, in status order: the status's own array, shared.
        std::shared_ptr<const std::vector<WorktreeChange>> changes;
        // By path; the keys view the paths in `changes`, which never change once built.
        std::unordered_map<std::string_view, Entry> byPath;
        std::size_t rowCount = 0;
    };
    std::shared_ptr<const Lookup> lookup_;
};

// The model the Working Copy section is drawn from: the Staged and Unstaged lists, their rows in
// display order, each path's status entry and how many rows lie below each folder of each side. Built
// in a few linear passes over the status, never sorting and never decoding a path, because it is
// rebuilt for every snapshot and every change of the file filter. Each change of the status is held
// once; the lists, the availability and the lookup by path refer to it by position.
struct WorkingCopyFiles {
    WorkingCopyChangeRows staged;
    // Conflicted entries are listed here only, whatever their index status.
    WorkingCopyChangeRows unstaged;
    bool hasConflicts = false;
    // The staged rows, then the unstaged rows.
    std::vector<ChangeSelection> occurrences;
    WorkingCopyAvailability available;
    // Folders are the byte prefixes of paths ending before a "/"; empty components count.
    std::unordered_map<WorkingCopyDirectoryID, std::int64_t> directoryCounts;

    static WorkingCopyFiles build(const RepositoryStatus& status);

    // Of two entries with one path, the first in status order; null for a path the status does not hold.
    const WorktreeChange* changeFor(const RepositoryPath& path) const;

    // The distinct paths an action on a whole side must name, in list order, a rename's original path
    // before its new path.
    std::vector<RepositoryPath> sectionPaths(bool staged) const;

    friend bool operator==(const WorkingCopyFiles&, const WorkingCopyFiles&) = default;
};

// "Unstage Matching (3)" for the Staged side, "Stage Matching (3)" for the Unstaged side.
std::string workingCopyMatchingActionTitle(bool staged, std::int64_t count);

} // namespace vandrel
