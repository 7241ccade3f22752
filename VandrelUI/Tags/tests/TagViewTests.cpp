/*
 * Drives the tag list, the detail view, the editor, the push sheet and the deletion prompt much as
 * a user would, then checks the widgets, the store and the repository behind them. Typically a
 * test creates its tags, calls opened(), and builds list or detail views on store_ itself, while
 * the editor and push sheet appear through the store's presentCreate and presentPush. Views may
 * follow the store with a delay, so state is awaited with eventually() where a click or check
 * depends on it. Git commands run after opened() reach the store through refreshTags() or an
 * action that asks the remote.
 */
#include "VandrelUI/Foundation/PlainTextDisplay.hpp"
#include "VandrelUI/Foundation/VandrelDesign.hpp"
#include "VandrelUI/Tags/tests/TagTestSupport.hpp"

#include <QAbstractButton>
#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyleHints>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

namespace vandrel {
namespace tag_view_tests {

using tag_testing::TagFixture;
using testing::eventually;

class TagViewTests : public TagFixture {
protected:
    using DoubleClickInterval = testing::DoubleClickInterval;

    // The names the list shows, top to bottom.
    static std::vector<std::string> rows(TagListView& view) {
        // Reads each reference's stored short name, not the display text, which can differ when a
        // name holds direction controls.
        std::vector<std::string> names;
        for (int row = 0; row < view.model()->rowCount(); ++row) {
            names.push_back(view.model()->reference(row)->shortName);
        }
        return names;
    }

    // The editor, open on an empty draft, with its target resolved.
    TagEditor& openedEditor() {
        tags().presentCreate(TagDraft{}, true);
        // EXPECT is used because the ASSERT macros return without a value and so fit only void
        // functions.
        EXPECT_TRUE(eventually([&] { return editor() != nullptr && tags().creationPreview().has_value(); }));
        return *editor();
    }

    static void typeName(TagEditor& editor, const QString& name) {
        // Keys sent to a disabled field would be lost, so the field is awaited first. Clearing it
        // lets a test call this again to replace the earlier name.
        ASSERT_TRUE(eventually([&] { return editor.nameField()->isEnabled(); }));
        editor.nameField()->clear();
        QTest::keyClicks(editor.nameField(), name);
    }

    // Clicks the button once the view has caught up with the store and enabled it.
    static void click(QPushButton* button) {
        // A mouse click on a disabled button does nothing, and the failure would show up only in
        // some later check. Waiting here fails at the cause and prints the button's object name.
        ASSERT_TRUE(eventually([&] { return button->isVisible() && button->isEnabled(); }))
            << button->objectName().toStdString();
        QTest::mouseClick(button, Qt::LeftButton);
    }

    // Ctrl+Return on the sheet once its primary button is enabled.
    static void commandReturn(QDialog& sheet, QPushButton* primary) {
        ASSERT_TRUE(eventually([&] { return primary->isVisible() && primary->isEnabled(); }));
        // The key goes to the sheet and not to the button, so it is the sheet's own shortcut that
        // gets exercised.
        QTest::keyClick(&sheet, Qt::Key_Return, Qt::ControlModifier);
    }

    // Looks through all descendants of root by object name and type. A miss is reported with the
    // name that was asked for.
    QPushButton* button(QWidget* root, const char* name) const {
        auto* found = root->findChild<QPushButton*>(name);
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
};

TEST_F(TagViewTests, ListsTagsInNaturalOrderReversesAndSearchesNamesAndExactObjectIDs) {
    for (const char* name : {"v10", "v2", "V3"}) {
        repository_.createTag(name, second_);
    }
    opened();
    TagListView view(store_);
    view.show();
    // Digits compare as numbers and case is ignored. Plain byte order would give V3, v10, v2
    // instead.
    EXPECT_EQ(rows(view), (std::vector<std::string>{"v2", "V3", "v10"}));
    QTest::mouseClick(view.sortButton(), Qt::LeftButton);
    EXPECT_EQ(rows(view), (std::vector<std::string>{"v10", "V3", "v2"}));
    // The tooltip names what the next click does, so a descending list offers ascending.
    EXPECT_EQ(view.sortButton()->toolTip().toStdString(), "Sort names ascending");
    QTest::mouseClick(view.sortButton(), Qt::LeftButton);

    // A search that hides the selected tag keeps it selected, and says so.
    tags().select(listed("v2").fullName);
    // The spaces are trimmed and v1 is found inside v10 alone; v2 and V3 do not hold it.
    QTest::keyClicks(view.search(), " v1 ");
    EXPECT_EQ(rows(view), (std::vector<std::string>{"v10"}));
    EXPECT_EQ(tags().selectedID(), std::optional<std::string>("refs/tags/v2"));
    EXPECT_TRUE(view.hiddenSelectionMark()->isVisible());
    // The count is of all tags, not of the rows the search leaves, so it stays at 3 with one row
    // shown and below with none.
    EXPECT_EQ(view.countLabel()->text(), QStringLiteral("3"));

    // The object ID matches exactly as stored: lower case does, upper case does not.
    const QString objectID = QString::fromStdString(second_);
    // An ID made of digits alone would be the same in upper case, and the next search would then
    // prove nothing.
    ASSERT_NE(objectID.toUpper(), objectID);
    view.search()->setText(objectID.toUpper());
    EXPECT_TRUE(rows(view).empty());
    EXPECT_EQ(labelText(&view, "vandrel.tags.emptyTitle"), QStringLiteral("No matching tags"));
    EXPECT_EQ(view.countLabel()->text(), QStringLiteral("3"));
    view.search()->setText(objectID);
    // All three tags are lightweight and name second_, so its full ID finds every one of them.
    EXPECT_EQ(rows(view).size(), 3u);
}

// The window's density chosen after the list opened changes its rows as it does the stash list's.
TEST_F(TagViewTests, RowsFollowADensityChosenWhileTheListIsOpen) {
    repository_.createTag("v1", second_);
    opened();
    QWidget window;
    auto* theme = new VandrelTheme(&window);
    theme->attach(&window);
    // The view is a child of the themed window, which gives it the window's density and also
    // deletes it.
    auto* view = new TagListView(store_, &window);
    window.resize(400, 400);
    window.show();
    auto* list = view->findChild<QListView*>("vandrel.tags.list");
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->model()->rowCount(), 1);
    // Measured afresh on each call, because the rectangle changes when the list is laid out again.
    const auto rowHeight = [&] { return list->visualRect(list->model()->index(0, 0)).height(); };
    EXPECT_EQ(rowHeight(), 44);
    theme->setDensity(VandrelDensity::compact);
    // The new height is awaited since the list may be laid out only after setDensity returns.
    // Going back to 44 afterwards shows that the change works in both directions.
    EXPECT_TRUE(eventually([&] { return rowHeight() == 36; })) << rowHeight();
    theme->setDensity(VandrelDensity::comfortable);
    EXPECT_TRUE(eventually([&] { return rowHeight() == 44; })) << rowHeight();
}

TEST_F(TagViewTests, DetailTellsTagKindsAndATreeTagDisablesItsOwnHistoryCompareAndMerge) {
    repository_.createTag("annotated", second_, "Release notes");
    repository_.createTag("light", second_);
    // The ^{tree} suffix makes git tag the commit's tree object, so this tag leads to no commit at
    // all.
    repository_.git({"tag", "tree", second_ + "^{tree}"});
    opened();
    TagListView list(store_);
    TagDetailView detail(store_);
    detail.show();

    selected("annotated");
    // The helper has waited for the store's details only; the label may still show the previous
    // tag, so it is awaited separately.
    ASSERT_TRUE(
        eventually([&] { return valueText(&detail, "vandrel.tags.detail.type") == "Annotated tag"; }));
    auto* target = detail.findChild<TagValue*>("vandrel.tags.detail.target");
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(target->titleLabel()->text(), QStringLiteral("Target commit"));
    // An annotated tag is an object of its own, so the commit it points to gets a separate row.
    EXPECT_EQ(target->valueLabel()->text().toStdString(), second_);

    selected("light");
    ASSERT_TRUE(
        eventually([&] { return valueText(&detail, "vandrel.tags.detail.type") == "Lightweight tag"; }));
    EXPECT_EQ(labelText(&detail, "vandrel.tags.detail.note"),
              QStringLiteral("The object above is the tagged commit."));
    // A lightweight tag names the commit directly, so the target row left by the annotated tag
    // must be gone, not merely emptied.
    EXPECT_EQ(detail.findChild<TagValue*>("vandrel.tags.detail.target"), nullptr);

    selected("tree");
    // Builds the menu for the given tag whatever is selected. The tree tag stays selected
    // throughout, so light having its items enabled shows that a menu follows its own row. The
    // menu has no parent, and the unique_ptr deletes it after each query.
    const auto enabled = [&](const std::string& tag, const char* item) {
        std::unique_ptr<QMenu> menu(list.makeRowMenu(listed(tag), nullptr));
        return menu->findChild<QAction*>(item)->isEnabled();
    };
    for (const char* item :
         {"vandrel.tags.menu.history", "vandrel.tags.menu.compare", "vandrel.tags.menu.merge"}) {
        SCOPED_TRACE(item);
        EXPECT_FALSE(enabled("tree", item));
        EXPECT_TRUE(enabled("light", item));
    }
    // Pushing needs no commit, so the tree tag can still be pushed.
    EXPECT_TRUE(enabled("tree", "vandrel.tags.menu.push"));
}

TEST_F(TagViewTests, CheckRemoteReadsAbsentPublishedAndDifferentOnTheOnlyRemote) {
    repository_.createTag("v1", second_, "One");
    repository_.createTag("moved", second_);
    opened();
    TagDetailView detail(store_);
    detail.show();
    selected("v1");
    auto* picker = detail.findChild<QComboBox*>("vandrel.tag.remote");
    ASSERT_NE(picker, nullptr);
    // Nobody picks a remote here: with origin as the only one, the store settles on it by itself.
    ASSERT_TRUE(eventually([&] { return tags().destination().has_value(); }));
    EXPECT_EQ(picker->currentText(), QStringLiteral("origin"));
    // Each call clicks again, because a push made by git directly shows up only when the remote is
    // asked anew. The expected texts carry the invisible isolates U+2068 and U+2069 around the
    // remote's name.
    const auto checked = [&](const QString& expected) {
        click(button(&detail, "vandrel.tags.checkRemote"));
        return eventually([&] { return labelText(&detail, "vandrel.tags.remoteStatus") == expected; });
    };
    EXPECT_TRUE(checked(QStringLiteral("Not on \u2068origin\u2069")));
    repository_.git({"push", "--quiet", "origin", "refs/tags/v1"});
    EXPECT_TRUE(checked(QStringLiteral("Published on \u2068origin\u2069")));

    // Publishes the first commit under the name moved, while the local tag of that name points to
    // the second. The name matches and the object does not.
    repository_.git({"push", "--quiet", "origin", first_ + ":refs/tags/moved"});
    selected("moved");
    EXPECT_TRUE(checked(QStringLiteral("Different tag on \u2068origin\u2069")));
    // The ID shown is the remote's, first_, and not the local tag's second_.
    EXPECT_EQ(valueText(&detail, "vandrel.tags.remoteObjectID").toStdString(), first_);
}

TEST_F(TagViewTests, EditorJudgesNamesAndCreatesAndPublishesOnlyWhatTheRemoteLacks) {
    repository_.createTag("beta", first_);
    repository_.createTag("release/1.0", first_);
    // Created, pushed and then deleted locally, so that only the remote holds this tag and the
    // editor finds no local collision.
    repository_.createTag("taken", first_);
    repository_.git({"push", "--quiet", "origin", "refs/tags/taken"});
    repository_.git({"tag", "-d", "taken"});
    opened();
    TagEditor& editor = openedEditor();
    // Without a name nothing can be created, and the primary button does not look as if it could.
    EXPECT_TRUE(testing::drawsLikeAnyDisabledButton(*button(&editor, "vandrel.tag.create")));

    // The name is judged after trimming: with its spaces removed it is exactly the existing beta,
    // so moving takes the place of creating.
    typeName(editor, QStringLiteral(" beta "));
    EXPECT_EQ(valueText(&editor, "vandrel.tag.finalName"), QStringLiteral("beta"));
    EXPECT_TRUE(editor.findChild<QWidget*>("vandrel.tag.collision")->isVisible());
    EXPECT_TRUE(button(&editor, "vandrel.tag.reviewMove")->isVisible());
    EXPECT_EQ(button(&editor, "vandrel.tag.reviewMove")->text(), QStringLiteral("Review Move\u2026"));
    EXPECT_FALSE(button(&editor, "vandrel.tag.create")->isVisible());

    // Git keeps refs as paths, so release cannot be a tag while release/1.0 needs it as a folder.
    typeName(editor, QStringLiteral("release"));
    EXPECT_EQ(editor.findChild<TagMessage*>("vandrel.tag.nameMessage")->messageLabel()->text(),
              QStringLiteral("This name conflicts with an existing tag\u2019s slash hierarchy."));

    // Names are compared with their case here, so Beta does not collide with beta, although the
    // list's search ignores case.
    typeName(editor, QStringLiteral("Beta"));
    EXPECT_FALSE(editor.findChild<QWidget*>("vandrel.tag.collision")->isVisible());
    EXPECT_TRUE(button(&editor, "vandrel.tag.create")->isEnabled());

    // The remote already holds "taken": nothing is created.
    typeName(editor, QStringLiteral("taken"));
    editor.pushAfterCreatingToggle()->click();
    // Creation is allowed at this point, since the name is free locally; the tag on the remote
    // comes to light only after the click.
    ASSERT_TRUE(eventually([&] { return tags().canCreate(); }));
    click(button(&editor, "vandrel.tag.create"));
    // A single ampersand in a Qt button's text marks a shortcut letter, so the expected title goes
    // through literalTitle as well.
    EXPECT_EQ(button(&editor, "vandrel.tag.create")->text(), literalTitle(std::string_view("Create & Push")));
    ASSERT_TRUE(eventually([&] { return !tags().isPerforming() && tags().creationError().has_value(); }));
    EXPECT_EQ(*tags().creationError(),
              "A tag with this name already exists on \u2068origin\u2069. Choose another name, or "
              "create locally without pushing.");
    EXPECT_FALSE(localTagExists("taken"));

    // The push toggle is still on from the step above, so this creates and publishes in one go.
    typeName(editor, QStringLiteral("v9"));
    commandReturn(editor, button(&editor, "vandrel.tag.create"));
    ASSERT_TRUE(eventually([&] { return tags().createdTagWasPublished(); }))
        << tags().creationError().value_or("no error") << " / "
        << tags().creationResultMessage().value_or("no result") << " / performing " << tags().isPerforming()
        << " / " << tags().creationName();
    EXPECT_EQ(*tags().creationResultMessage(), "Tag created and published on \u2068origin\u2069.");
    // Compares the object ID the remote lists with the local ref, which shows that the same tag
    // object arrived and not just the name.
    EXPECT_EQ(remoteTag("v9", *origin_), repository_.revParse("refs/tags/v9"));
    ASSERT_TRUE(eventually([&] { return editor.sheetTitle() == QStringLiteral("Tag Created"); }));
    EXPECT_TRUE(tags().selectedID() == std::optional<std::string>("refs/tags/v9"));
}

TEST_F(TagViewTests, MovingAnAnnotatedTagNeedsAnAnnotationAndPushesNothing) {
    repository_.createTag("beta", first_, "Beta one");
    opened();
    TagEditor& editor = openedEditor();
    typeName(editor, QStringLiteral("beta"));
    ASSERT_TRUE(eventually([&] { return tags().collision().has_value(); }));
    QPushButton* review = button(&editor, "vandrel.tag.reviewMove");
    ASSERT_TRUE(eventually([&] { return review->isVisible(); }));
    // The existing tag is annotated and the annotation field is still empty, so the move cannot be
    // reviewed yet. Copying the old text is enough to enable it, and so is the text set below.
    EXPECT_FALSE(review->isEnabled());
    click(button(&editor, "vandrel.tag.useExistingAnnotation"));
    EXPECT_TRUE(eventually([&] { return review->isEnabled(); }));
    editor.annotationField()->setPlainText(QStringLiteral("Beta two"));
    ASSERT_TRUE(eventually([&] { return review->isEnabled(); }));
    click(review);
    ASSERT_TRUE(eventually([&] { return editor.sheetTitle() == QStringLiteral("Move Local Tag"); }));
    // The draft named no target, and the editor resolved it to second_, the later commit.
    EXPECT_EQ(valueText(&editor, "vandrel.tag.newCommit").toStdString(), second_);
    click(button(&editor, "vandrel.tag.confirmMove"));
    ASSERT_TRUE(eventually([&] { return editor.sheetTitle() == QStringLiteral("Tag Moved"); }));
    // The ^{commit} suffix follows the tag object to its commit. The type check after it shows
    // that beta is still an annotated tag and was not replaced by a bare reference.
    EXPECT_EQ(repository_.revParse("refs/tags/beta^{commit}"), second_);
    EXPECT_EQ(repository_.git({"cat-file", "-t", "refs/tags/beta"}), "tag\n");
    // The tag was never published, and moving it must not change that. With no push tried, there
    // is none to retry either.
    EXPECT_EQ(remoteTag("beta", *origin_), std::nullopt);
    EXPECT_FALSE(button(&editor, "vandrel.tag.retryPush")->isVisible());
}

// Typing the name of an annotated tag brings the collision, the annotation and the reason Review Move… is
// disabled; the sheet grows to hold them without scrolling, and never past the window it stands over.
TEST_F(TagViewTests, EditorGrowsToItsContentWithinItsWindow) {
    repository_.createTag("beta", first_, "Beta one");
    opened();
    struct Case {
        int windowHeight;
        bool fits;
    };
    for (const Case& test :
         {Case{.windowHeight = 1000, .fits = true}, Case{.windowHeight = 500, .fits = false}}) {
        SCOPED_TRACE(test.windowHeight);
        // The window gets its size before the sheet opens, so the limit already holds when the
        // sheet first measures itself.
        window_->resize(1024, test.windowHeight);
        TagEditor& sheet = openedEditor();
        typeName(sheet, QStringLiteral("beta"));
        auto* reason = sheet.findChild<QLabel*>("vandrel.tag.annotationHelp");
        // The help text can arrive after the collision, and it is part of the height being
        // measured, so both are awaited.
        ASSERT_TRUE(eventually([&] {
            return tags().collision().has_value() &&
                   reason->text().startsWith(QStringLiteral("The existing tag is"));
        }));
        EXPECT_FALSE(button(&sheet, "vandrel.tag.reviewMove")->isEnabled());
        QScrollBar* bar = sheet.scrollArea()->verticalScrollBar();
        if (test.fits) {
            // A scroll bar whose maximum is 0 has nothing to scroll, which means the whole content
            // fits.
            EXPECT_TRUE(eventually([&] { return bar->maximum() == 0; }))
                << sheet.height() << " high, scrolls " << bar->maximum();
            QWidget* viewport = sheet.scrollArea()->viewport();
            // The label's corner is mapped into the viewport's coordinates, since its own position
            // is relative to its parent.
            EXPECT_TRUE(
                viewport->rect().contains(QRect(reason->mapTo(viewport, QPoint(0, 0)), reason->size())));
            // With room to spare the annotation keeps its own height, between its least and its most.
            const auto* annotation = sheet.findChild<QPlainTextEdit*>("vandrel.tag.annotation");
            EXPECT_TRUE(eventually([&] { return annotation->height() == 84; })) << annotation->height();
        } else {
            EXPECT_TRUE(eventually([&] { return bar->maximum() > 0; }));
        }
        // Holds in both cases: at 1000 the sheet has room to spare, and at 500 it stops growing
        // and scrolls.
        EXPECT_LE(sheet.height(), test.windowHeight);
        tags().dismissCreate();
        // The next round waits for an editor to exist, and would take this one for its own if it
        // were still there.
        ASSERT_TRUE(eventually([&] { return editor() == nullptr; }));
    }
}

// A tag moved by someone else while its move is shown for confirmation sends the sheet back to the editor.
// The click meant for Move Local Tag, landing where that button stood, acts on nothing: the notice stays,
// whole, until a deliberate click reviews the tag as it is now.
TEST_F(TagViewTests, ATagMovedFromOutsideDuringConfirmationKeepsItsNoticeAndIgnoresTheConfirmingClick) {
    repository_.createTag("beta", first_, "Beta one");
    opened();
    // A window so short that the sheet keeps its least height in both states: nothing moves the footer.
    window_->resize(1024, 460);
    TagEditor& editor = openedEditor();
    typeName(editor, QStringLiteral("beta"));
    ASSERT_TRUE(eventually([&] { return tags().collision().has_value(); }));
    // Review Move stays disabled for an annotated tag until there is an annotation, so the old one
    // is copied first.
    click(button(&editor, "vandrel.tag.useExistingAnnotation"));
    click(button(&editor, "vandrel.tag.reviewMove"));
    ASSERT_TRUE(eventually([&] { return editor.sheetTitle() == QStringLiteral("Move Local Tag"); }));
    QPushButton* confirm = button(&editor, "vandrel.tag.confirmMove");
    ASSERT_TRUE(eventually([&] { return confirm->isVisible() && confirm->isEnabled(); }));
    // Pending layout work is finished before the button's place is measured.
    QCoreApplication::processEvents();
    // Kept in the sheet's coordinates, because the button itself will be hidden when the click is
    // made.
    const QPoint confirmAt = confirm->mapTo(&editor, confirm->rect().center());

    // However slow the machine, the click below arrives within the double-click interval.
    const DoubleClickInterval interval(600000);
    // The commit stays first_, but a new message makes a new tag object. That alone has to
    // withdraw the review.
    repository_.git({"tag", "-f", "-a", "-m", "Beta elsewhere", "beta", first_});
    refreshTags();
    QPushButton* review = button(&editor, "vandrel.tag.reviewMove");
    // Review Move must be enabled before the click below. A disabled button would ignore it
    // anyway, and the test would pass for the wrong reason.
    ASSERT_TRUE(
        eventually([&] { return editor.sheetTitle() == QStringLiteral("New Tag") && review->isEnabled(); }));
    auto* notice = editor.findChild<TagMessage*>("vandrel.tag.error");
    EXPECT_EQ(notice->messageLabel()->text().toStdString(), TagStoreText::existingTagChanged);
    QCoreApplication::processEvents();

    // Looks up what lies at the old spot. The test has a point only if Review Move now stands
    // there, so that is asserted before the click.
    QWidget* under = editor.childAt(confirmAt);
    ASSERT_EQ(under, review);
    QTest::mouseClick(under, Qt::LeftButton, {}, under->mapFrom(&editor, confirmAt));
    QCoreApplication::processEvents();
    EXPECT_FALSE(tags().moveReview().has_value());
    EXPECT_EQ(editor.sheetTitle().toStdString(), "New Tag");
    ASSERT_TRUE(notice->isVisible());
    QWidget* viewport = editor.scrollArea()->viewport();
    EXPECT_TRUE(eventually([&] {
        // The notice must lie wholly inside the viewport and below its top edge, so one that is
        // partly scrolled away does not count.
        const QRect shown(notice->mapTo(viewport, QPoint(0, 0)), notice->size());
        return viewport->rect().contains(shown) && shown.top() > 0;
    }));
    // An interval of zero lets the next click count as a deliberate one without a pause in the
    // test.
    interval.set(0);

    // The annotation copied from the tag follows it: the move keeps the annotation the tag has now.
    EXPECT_EQ(tags().creationMessage(), "Beta elsewhere\n");
    QTest::mouseClick(review, Qt::LeftButton);
    ASSERT_TRUE(eventually([&] { return editor.sheetTitle() == QStringLiteral("Move Local Tag"); }));
    // The review must be made from the tag as it is now: the ID is that of the new tag object, not
    // of the one first shown.
    EXPECT_EQ(tags().moveReview()->existing.objectID.text().str(), repository_.revParse("refs/tags/beta"));
    EXPECT_EQ(tags().moveReview()->replacement.annotation, "Beta elsewhere\n");
}

// A copied annotation the user has edited is theirs and stays; one whose tag has no annotation left
// is cleared, and the editor says why.
TEST_F(TagViewTests, ACopiedAnnotationIsClearedWhenTheTagLosesItAndAnEditedOneStays) {
    repository_.createTag("beta", first_, "Beta one");
    opened();
    TagEditor& editor = openedEditor();
    typeName(editor, QStringLiteral("beta"));
    ASSERT_TRUE(eventually([&] { return tags().collision().has_value(); }));
    click(button(&editor, "vandrel.tag.useExistingAnnotation"));
    ASSERT_EQ(tags().creationMessage(), "Beta one\n");
    // Without a message git replaces the annotated tag by a lightweight one, so the collision
    // remains but its annotation is gone.
    repository_.git({"tag", "-f", "beta", second_});
    refreshTags();
    ASSERT_TRUE(eventually([&] { return tags().collision() && !tags().collision()->annotation; }));
    // The text still matched what was copied, so it goes when its source goes.
    EXPECT_EQ(tags().creationMessage(), "");
    EXPECT_EQ(tags().creationError(), std::string(TagStoreText::copiedAnnotationCleared));

    repository_.git({"tag", "-f", "-a", "-m", "Beta two", "beta", first_});
    refreshTags();
    ASSERT_TRUE(eventually([&] { return tags().collision() && tags().collision()->annotation; }));
    click(button(&editor, "vandrel.tag.useExistingAnnotation"));
    // One edit is enough to cut the tie to the tag, even though the text began as a copy.
    tags().setCreationMessage("Beta two, edited");
    repository_.git({"tag", "-f", "-a", "-m", "Beta three", "beta", first_});
    refreshTags();
    // The new annotation has to be read before the message is checked; an unchanged message would
    // otherwise prove nothing.
    ASSERT_TRUE(
        eventually([&] { return tags().collision() && tags().collision()->annotation == "Beta three\n"; }));
    EXPECT_EQ(tags().creationMessage(), "Beta two, edited");
}

TEST_F(TagViewTests, ASignedTagWhoseTargetDoesNotResolveOffersNoAnnotationToCopy) {
    // The signature block inside the message is what makes the tag count as signed.
    repository_.createTag("signed", first_,
                          "Signed release\n\n-----BEGIN SSH SIGNATURE-----\nU1NIU0lHAAAAAQ==\n-----END SSH "
                          "SIGNATURE-----\n");
    opened();
    TagEditor& editor = openedEditor();
    // Replaces the target the editor starts with, so that nothing can be resolved.
    editor.targetField()->clear();
    QTest::keyClicks(editor.targetField(), QStringLiteral("no-such-revision"));
    typeName(editor, QStringLiteral("signed"));
    // No preview alone could mean that it is still loading, so the wait also asks for loading to
    // be over.
    ASSERT_TRUE(eventually([&] {
        return tags().collision().has_value() && !tags().isLoadingPreview() && !tags().creationPreview();
    }));
    EXPECT_TRUE(tags().existingTagIsSigned());
    EXPECT_FALSE(button(&editor, "vandrel.tag.useExistingAnnotation")->isVisible());
    // The store refuses the copy itself, so hiding the button is not the only thing that prevents
    // it.
    tags().useExistingAnnotation();
    EXPECT_EQ(tags().creationMessage(), "");
    EXPECT_TRUE(eventually([&] {
        return labelText(&editor, "vandrel.tag.annotationHelp")
            .startsWith(QStringLiteral("The existing tag is signed."));
    }));
}

TEST_F(TagViewTests, ARefusedPushOffersRetryToTheSameDestinationAfterAnotherRemoteIsAdded) {
    repository_.createTag("v1", second_, "One");
    // A pre-receive hook that exits with a nonzero status makes git refuse the push.
    installRemoteHook(*origin_, "exit 1");
    opened();
    tags().presentPush(listed("v1"));
    ASSERT_TRUE(eventually([&] { return pushSheet() != nullptr && tags().canPush(); }));
    TagPushSheet& sheet = *pushSheet();
    click(sheet.pushButton());
    ASSERT_TRUE(eventually([&] { return !tags().isPerforming() && tags().pushError().has_value(); }));
    ASSERT_TRUE(eventually([&] { return sheet.pushButton()->text() == QStringLiteral("Retry Push"); }));
    EXPECT_EQ(sheet.closeButton()->text(), QStringLiteral("Done"));

    testing::TemporaryRepository backup = testing::TemporaryRepository::createBare();
    repository_.addRemote("backup", backup.path().string());
    // The new remote arrives while the failed push is on show. It is listed, but the destination
    // stays origin and does not have to be chosen again.
    refreshTags();
    EXPECT_EQ(tags().remotes().size(), 2u);
    EXPECT_EQ(*tags().selectedRemoteName(), "origin");
    // The hook now accepts, so the same button on the same sheet can succeed.
    installRemoteHook(*origin_, "exit 0");
    click(sheet.pushButton());
    ASSERT_TRUE(eventually([&] { return tags().pushWasPublished(); }));
    EXPECT_EQ(*tags().pushResultMessage(), "Published on \u2068origin\u2069.");
    EXPECT_EQ(remoteTag("v1", *origin_), repository_.revParse("refs/tags/v1"));
    // The second remote must stay empty: a retry goes only where the first attempt went.
    EXPECT_EQ(remoteTag("v1", backup), std::nullopt);
    ASSERT_TRUE(eventually([&] { return !sheet.pushButton()->isVisible(); }));
}

// An error differs from a notice only by its warning symbol, which a screen reader passes over: the
// sentence alone is read.
TEST_F(TagViewTests, AnErrorShowsAWarningSymbolThatIsNotReadAndANoticeShowsNone) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* error = new TagMessage(QStringLiteral("The remote refused the tag."), true, &window);
    auto* notice = new TagMessage(QStringLiteral("Pushed v1."), false, &window);
    layout->addWidget(error);
    layout->addWidget(notice);
    window.show();
    ASSERT_TRUE(eventually([&] { return error->isVisible(); }));
    // Only the symbol's own visibility tells the two messages apart on screen.
    EXPECT_TRUE(error->symbol()->isVisible());
    EXPECT_FALSE(notice->symbol()->isVisible());
    QAccessibleInterface* symbol = QAccessible::queryAccessibleInterface(error->symbol());
    ASSERT_NE(symbol, nullptr);
    // The symbol is drawn but reported as invisible and without a name, so assistive tools have
    // nothing to read out for it.
    EXPECT_TRUE(symbol->state().invisible);
    EXPECT_TRUE(symbol->text(QAccessible::Name).isEmpty());
    EXPECT_EQ(QAccessible::queryAccessibleInterface(error->messageLabel())->text(QAccessible::Name),
              QStringLiteral("The remote refused the tag."));
}

// A tag whose name carries a right-to-left override keeps the rest of the deletion sentence in order:
// the control shows as a mark and the name sits between isolates, the object ID after it as written.
TEST_F(TagViewTests, ADirectionControlInATagNameLeavesTheDeletionSentenceInOrder) {
    const std::string name = "v2.0\u202E0.1v";
    repository_.createTag(name, second_);
    opened();
    TagListView view(store_);
    view.show();
    const GitReference tag = listed(name);
    // The listed reference keeps the control character as it is; only text meant for display
    // replaces it.
    EXPECT_EQ(tag.shortName, name);
    const std::string sentence = TagDeletionConfirmation::message(tag).toStdString();
    // The control becomes a readable U+202E mark in angle brackets. The isolates around the name
    // keep it from reordering the object ID and the words after it.
    EXPECT_EQ(sentence, "Delete local tag \u201C\u2068v2.0\u27E8U+202E\u27E90.1v\u2069\u201D at " + second_ +
                            "? Tags already published to a remote will remain there.");
    EXPECT_EQ(sentence.find("\u202E"), std::string::npos);
    // The list shows the mark too; copying and deleting still name the tag exactly.
    const int row = view.model()->row(tag.fullName);
    ASSERT_GE(row, 0);
    EXPECT_EQ(view.model()->data(view.model()->index(row, 0), Qt::DisplayRole).toString().toStdString(),
              "v2.0\u27E8U+202E\u27E90.1v");
    // Display text and stored name part ways here, and actions take the name from the reference.
    EXPECT_EQ(view.model()->reference(row)->shortName, name);
}

TEST_F(TagViewTests, DeletionConfirmationNamesTheObjectDeletesAndWaitsOutARunningOperation) {
    repository_.createTag("doomed", second_);
    repository_.createTag("v1", second_, "One");
    const std::filesystem::path release = origin_->temporaryFolder() / "release-push";
    // The hook loops until the release file exists, so the test decides how long the push runs and
    // needs no guess about timing.
    installRemoteHook(*origin_, "while [ ! -f '" + release.string() + "' ]; do sleep 0.05; done");
    opened();
    TagListView view(store_);
    view.show();

    // While a push runs the destructive button is disabled, and automatic fetch is held.
    tags().presentPush(listed("v1"));
    ASSERT_TRUE(eventually([&] { return tags().canPush(); }));
    tags().pushTag();
    // Checked without waiting: the store counts as busy as soon as pushTag returns.
    ASSERT_TRUE(tags().isPerforming());
    view.deletion()->setPending(listed("doomed"));
    QMessageBox* box = view.deletion()->box();
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->text() == QStringLiteral("Delete local tag?"));
    EXPECT_EQ(box->informativeText().toStdString(),
              "Delete local tag \u201C\u2068doomed\u2069\u201D at " + second_ +
                  "? Tags already published to a remote will remain there.");
    auto* confirm = box->findChild<QPushButton*>("vandrel.tags.confirmDelete");
    // The prompt can be opened during the push, but its confirming button waits until the store is
    // free.
    ASSERT_TRUE(eventually([&] { return !confirm->isEnabled(); }));
    EXPECT_TRUE(store_->isReviewPresented());
    // The temporary stream closes at the end of the statement. The hook looks only for the file,
    // not for what is in it.
    std::ofstream(release) << "go\n";
    ASSERT_TRUE(eventually([&] { return !tags().isPerforming(); }));
    ASSERT_TRUE(eventually([&] { return confirm->isEnabled(); }));
    tags().dismissPush();

    click(confirm);
    // The prompt lets go of its tag at once, while the deletion itself ends later and is awaited.
    EXPECT_FALSE(view.deletion()->pending().has_value());
    ASSERT_TRUE(eventually([&] { return !localTagExists("doomed"); }));
    EXPECT_TRUE(eventually([&] { return !store_->isReviewPresented(); }));
    // The other tag on the same commit survives, so deletion goes by name and not by object.
    EXPECT_TRUE(localTagExists("v1"));
}

TEST_F(TagViewTests, AnnotationsShowLiterallyAndEscapeWhilePushingKeepsTheSheet) {
    repository_.createTag("markup", second_, "<b>x</b>");
    const std::filesystem::path release = origin_->temporaryFolder() / "release-push";
    installRemoteHook(*origin_, "while [ ! -f '" + release.string() + "' ]; do sleep 0.05; done");
    opened();
    TagDetailView detail(store_);
    detail.show();
    selected("markup");
    ASSERT_TRUE(
        eventually([&] { return detail.findChild<TagValue*>("vandrel.tags.detail.annotation") != nullptr; }));
    QLabel* annotation = detail.findChild<TagValue*>("vandrel.tags.detail.annotation")->valueLabel();
    // Plain text format makes Qt show the angle brackets as typed and not turn x bold.
    EXPECT_EQ(annotation->textFormat(), Qt::PlainText);
    EXPECT_TRUE(annotation->text().startsWith(QStringLiteral("<b>x</b>")));

    tags().presentPush(listed("markup"));
    ASSERT_TRUE(eventually([&] { return pushSheet() != nullptr && tags().canPush(); }));
    TagPushSheet& sheet = *pushSheet();
    commandReturn(sheet, sheet.pushButton());
    ASSERT_TRUE(tags().isPerforming());
    ASSERT_TRUE(eventually([&] { return !sheet.closeButton()->isEnabled(); }));
    QTest::keyClick(&sheet, Qt::Key_Escape);
    // Escape and a direct reject() are both tried, and neither may close the sheet while the push
    // is running.
    sheet.reject();
    EXPECT_TRUE(sheet.isVisible());
    EXPECT_TRUE(tags().isPushPresented());
    std::ofstream(release) << "go\n";
    ASSERT_TRUE(eventually([&] { return tags().pushWasPublished(); }));
    // Escape works again only once the sheet has caught up with the finished push, so the close
    // button is awaited first.
    ASSERT_TRUE(eventually([&] { return sheet.closeButton()->isEnabled(); }));
    QTest::keyClick(&sheet, Qt::Key_Escape);
    EXPECT_TRUE(eventually([&] { return pushSheet() == nullptr && !tags().isPushPresented(); }));
}

} // namespace tag_view_tests
} // namespace vandrel
