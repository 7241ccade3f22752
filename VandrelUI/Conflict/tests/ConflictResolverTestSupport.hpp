/*
 * Builds a Git repository with diverged branches, then drives a resolver widget over it for the
 * tests that derive from the fixture. A test first makes and merges the branches, then shows the
 * resolver, then opens a conflicted path; the last two steps share the store and the widget held
 * here. Opening goes through the store's selection, not the widget, and waits until both agree.
 * Widgets are looked up by object name.
 */
#pragma once

#include "VandrelUI/Conflict/ConflictResolverView.hpp"
#include "VandrelUI/Repository/tests/RepositoryActionTestSupport.hpp"

#include <QLabel>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// A resolver over a real session's store, on conflicts that real Git made.
namespace vandrel::conflict_resolver_test_support {

using store_testing::RepositoryActionTests;
using testing::eventually;

inline RepositoryPath pathNamed(std::string_view text) {
    return RepositoryPath::fromText(text);
}

// Conflicts made by real Git and a resolver over a real session's store.
class ConflictResolverTests : public store_testing::RepositoryActionTests {
protected:
    // "topic" and "main" both change every file from `base`; "main" is checked out.
    void divergeFiles(const std::vector<std::pair<std::string, std::string>>& base,
                      const std::vector<std::pair<std::string, std::string>>& ours,
                      const std::vector<std::pair<std::string, std::string>>& theirs) {
        for (const auto& [path, bytes] : base) {
            repository_.writeFile(path, bytes);
        }
        repository_.stageAll();
        repository_.commit("base");
        // The branch has to start here, while the base commit is the tip; made after the next
        // commit, it would already contain our changes and the merge would have nothing to
        // conflict over.
        repository_.createBranch("topic");
        for (const auto& [path, bytes] : ours) {
            repository_.writeFile(path, bytes);
        }
        repository_.stageAll();
        repository_.commit("ours");
        repository_.checkout("topic");
        for (const auto& [path, bytes] : theirs) {
            // Empty bytes mean deletion on this side only: {"gone.dat", ""} removes the file,
            // giving a modify/delete conflict. In the other two lists an empty string writes an
            // empty file.
            if (bytes.empty()) {
                repository_.git({"rm", "-q", path});
            } else {
                repository_.writeFile(path, bytes);
            }
        }
        repository_.stageAll();
        repository_.commit("theirs");
        repository_.checkout("main");
    }

    void mergeThreeFiles() {
        divergeFiles({{"a.txt", "a\n"}, {"b.txt", "b\n"}, {"c.txt", "c\n"}},
                     {{"a.txt", "a ours\n"}, {"b.txt", "b ours\nkeep\n"}, {"c.txt", "c ours\n"}},
                     {{"a.txt", "a theirs\n"}, {"b.txt", "b theirs\nkeep\n"}, {"c.txt", "c theirs\n"}});
        // The merge has to stop on conflicts, so success is the failure here. A fatal assertion
        // returns from this helper alone; the calling test runs on.
        ASSERT_FALSE(repository_.tryGit({"merge", "topic"}).succeeded());
    }

    ConflictResolverView& showResolver(int width = 1200, int height = 700) {
        store_ = startedStore();
        resolver_ = std::make_unique<ConflictResolverView>(store_);
        resolver_->resize(width, height);
        resolver_->show();
        return *resolver_;
    }

    void open(std::string_view path) {
        store_->selectChange(ChangeSelection{.path = pathNamed(path), .staged = false});
        // The path is compared because the store may still hold the previously opened file's
        // document.
        ASSERT_TRUE(eventually([&] {
            return !store_->isRefreshingConflict() && store_->conflictDocument() &&
                   store_->conflictDocument()->path == pathNamed(path);
        }));
        // Until the resolver has shown the document and scanned its Result.
        ASSERT_TRUE(eventually([&] {
            const auto* position = child<QLabel>("vandrel.conflict.position");
            const bool binary = store_->conflictDocument()->isBinary();
            // A binary document skips the editor and marker checks. For text, the count label is
            // checked besides the scan itself, as it can still read "Checking…" after the scan
            // ends.
            return position != nullptr && !position->text().isEmpty() &&
                   !resolver_->markerNavigation().isScanning() &&
                   (binary || (resolver_->resultEditor() != nullptr &&
                               resolver_->resultEditor()->text().toStdString() == store_->conflictResult() &&
                               child<QLabel>("vandrel.conflict.markerCount")->text() != "Checking\u2026"));
        }));
    }

    template <class Widget>
    Widget* child(const char* name) const {
        // Searches all descendants and gives null when none has that name and type.
        return resolver_->findChild<Widget*>(QString::fromLatin1(name));
    }

    QString labelText(const char* name) const { return child<QLabel>(name)->text(); }

    std::shared_ptr<RepositoryStore> store_;
    // Declared after the store, so it is destroyed first.
    std::unique_ptr<ConflictResolverView> resolver_;
};

} // namespace vandrel::conflict_resolver_test_support
