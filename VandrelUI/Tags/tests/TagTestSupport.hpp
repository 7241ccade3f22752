#pragma once

#include "VandrelUI/Repository/tests/RepositoryActionTestSupport.hpp"
#include "VandrelUI/Tags/RepositoryTagStore.hpp"
#include "VandrelUI/Tags/TagViews.hpp"

#include <QLabel>
#include <QPushButton>
#include <QWidget>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <string>

// A window store on a real repository of two commits whose branch is published to a local bare remote
// "origin", with its tag store and the views under test in one window.
namespace vandrel::tag_testing {

class TagFixture : public store_testing::RepositoryActionTests {
protected:
    TagFixture() {
        first_ = repository_.commitFile("a.txt", "one\n", "First");
        second_ = repository_.commitFile("a.txt", "two\n", "Second");
        origin_.emplace(repository_.makeBareRemote("origin"));
    }

    ~TagFixture() override {
        sheets_ = nullptr;
        window_.reset();
    }

    // The started window store, its tag sheets over a window of their own.
    RepositoryTagStore& opened() {
        store_ = startedStore();
        window_ = std::make_unique<QWidget>();
        window_->resize(1100, 760);
        sheets_ = new RepositoryTagSheets(store_, window_.get());
        return tags();
    }

    RepositoryTagStore& tags() const { return *store_->subStores().tags; }

    // Applies the repository as it is now to the window and its tag store.
    void refreshTags() {
        refreshed(*store_);
    }

    // The listed tag of that short name.
    GitReference listed(const std::string& name) const {
        for (const GitReference& reference : tags().references()) {
            if (reference.shortName == name) {
                return reference;
            }
        }
        ADD_FAILURE() << "no tag " << name;
        return {};
    }

    // Selects the tag and waits for its details.
    void selected(const std::string& name) {
        tags().select(listed(name).fullName);
        EXPECT_TRUE(testing::eventually([&] { return tags().details().has_value(); }));
    }

    // Which object the remote's tag names, or nothing.
    std::optional<std::string> remoteTag(const std::string& name, const testing::TemporaryRepository& remote) const {
        const std::string listing = repository_.git({"ls-remote", remote.path().string(), "refs/tags/" + name});
        if (listing.empty()) {
            return std::nullopt;
        }
        return listing.substr(0, listing.find('\t'));
    }

    bool localTagExists(const std::string& name) const {
        return repository_.tryGit({"rev-parse", "--verify", "--quiet", "refs/tags/" + name}).succeeded();
    }

    // A hook in the remote that refuses every push, or holds each one until `releaseFile` exists.
    static void installRemoteHook(const testing::TemporaryRepository& remote, const std::string& body) {
        const std::filesystem::path hook = remote.path() / "hooks" / "pre-receive";
        std::filesystem::create_directories(hook.parent_path());
        std::ofstream(hook) << "#!/bin/sh\n" << body << "\n";
        std::filesystem::permissions(hook, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                               std::filesystem::perms::others_read);
    }

    static QString labelText(QWidget* root, const char* name) {
        auto* label = root->findChild<QLabel*>(name);
        return label != nullptr ? label->text() : QString();
    }

    static QString valueText(QWidget* root, const char* name) {
        auto* value = root->findChild<TagValue*>(name);
        return value != nullptr ? value->valueLabel()->text() : QString();
    }

    TagEditor* editor() const { return sheets_ != nullptr ? sheets_->editor() : nullptr; }
    TagPushSheet* pushSheet() const { return sheets_ != nullptr ? sheets_->pushSheet() : nullptr; }

    std::string first_;
    std::string second_;
    std::optional<testing::TemporaryRepository> origin_;
    std::shared_ptr<RepositoryStore> store_;
    std::unique_ptr<QWidget> window_;
    RepositoryTagSheets* sheets_ = nullptr;
};

} // namespace vandrel::tag_testing
