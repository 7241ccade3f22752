#pragma once

#ifndef Q_MOC_RUN
#include "VandrelDomain/Diff/ConflictDocument.hpp"
#include "VandrelDomain/WorkingTree/RepositoryStatus.hpp"
#include "VandrelUI/Conflict/ConflictDocumentTexts.hpp"
#include "VandrelUI/Conflict/ConflictMarkerNavigation.hpp"
#include "VandrelUI/Conflict/ConflictTextView.hpp"
#endif

#include <QMessageBox>
#include <QPointer>
#include <QWidget>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

class QBoxLayout;
class QHBoxLayout;
class QFrame;
class QLabel;
class QProgressBar;
class QPushButton;
class QSplitter;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

namespace vandrel {

class RepositoryStore;
struct RepositoryWorkspaceViews;

// One whole version of a conflicted file.
enum class ConflictSource { onto, replayed, base };

std::string_view conflictSourceRawValue(ConflictSource source);
std::optional<ConflictSource> conflictSourceNamed(std::string_view raw);
// Git's index stage of the version: 2, 3 or 1.
std::int64_t conflictSourceStage(ConflictSource source);

// Whether the document's token lists an index entry at the source's stage.
bool isConflictSourceAvailable(ConflictSource source, const ConflictDocument& document);
std::optional<std::string> conflictSourceUnavailableReason(ConflictSource source,
                                                           const ConflictDocument& document);

// What the two sides are called for the stopped operation; a stash application wins over any operation.
struct ConflictSourceLabels {
    std::string oursTitle;
    std::string theirsTitle;
    std::string oursAction;
    std::string theirsAction;
    std::string oursName;
    std::string theirsName;

    friend bool operator==(const ConflictSourceLabels&, const ConflictSourceLabels&) = default;
};
ConflictSourceLabels conflictSourceLabels(const std::optional<ConflictDocument>& document);

// "n of m" among the status's conflicted changes; none when the path is not among them.
std::optional<std::string> conflictPositionText(const RepositoryStatus& status, const RepositoryPath& path);
std::string conflictMarkerCountText(bool isScanning, const ConflictMarkerIndex& index);

// The three ways the editors stand by the width they are given.
enum class ConflictArrangement { threeColumns, horizontal, vertical };
ConflictArrangement conflictArrangement(double width);

namespace ConflictResolverText {
inline constexpr std::string_view title = "Resolve Conflict";
inline constexpr std::string_view replaceTitle = "Replace the entire Result?";
inline constexpr std::string_view replaceMessage =
    "Your edits in Result will be replaced with the complete selected version of this file, not just one "
    "conflict. The file is not written or staged until you choose Save & Stage Resolution.";
inline constexpr std::string_view replaceAction = "Replace Whole Result";
inline constexpr std::string_view reloadTitle = "Reload the working file?";
inline constexpr std::string_view reloadMessage =
    "This discards this file\u2019s unsaved Result draft and reads the current working file and conflict "
    "versions again. It does not change or stage files on disk.";
inline constexpr std::string_view reloadAction = "Discard Draft & Reload";
inline constexpr std::string_view cancel = "Cancel";
inline constexpr std::string_view saveAndStage = "Save & Stage Resolution";
} // namespace ConflictResolverText

// The screen in which one conflicted file of a window is resolved: a header naming the file and its
// place among the window's conflicts, the whole Git versions beside the editable Result, and a footer
// that says what saving will do or what stands in the way. It keeps no copy of the file or the Result:
// both are read from the store whenever they change. Main thread only.
class ConflictResolverView final : public QWidget {
    Q_OBJECT
public:
    ConflictResolverView(std::shared_ptr<RepositoryStore> store, QWidget* parent = nullptr);
    ~ConflictResolverView() override;

    ConflictMarkerNavigation& markerNavigation() const { return *navigation_; }
    bool showsBase() const noexcept { return showsBase_; }
    void setShowsBase(bool shows);
    ConflictSource selectedSource() const noexcept { return selectedSource_; }
    void setSelectedSource(ConflictSource source);
    std::optional<ConflictSource> pendingReplacement() const noexcept { return pendingReplacement_; }
    bool confirmsReload() const noexcept { return confirmsReload_; }
    bool isNarrowFooter() const noexcept { return isNarrowFooter_; }
    ConflictArrangement arrangement() const noexcept { return arrangement_; }
    QMessageBox* replaceConfirmation() const { return replaceConfirmation_.data(); }
    QMessageBox* reloadConfirmation() const { return reloadConfirmation_.data(); }
    ConflictTextView* resultEditor() const { return resultEditor_.data(); }
    // The find bar over the editors: Ctrl+F opens it for the editor with the focus, which it searches.
    TextFindBar* findBar() const noexcept { return findBar_; }
    const TextFindResult& findResult() const noexcept { return find_.result; }

    // Copies a whole version into the Result (asking first over unsaved edits); for a binary file the
    // version is saved and staged at once.
    void useWholeSource(ConflictSource source);
    void requestReload();
    std::string resolutionStatus() const;
    bool canSaveResolution() const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Pane;

    void scheduleRender();
    void render();
    void followDocument();
    void resetForAnotherFile();
    void buildHeader(QVBoxLayout* layout);
    void buildFooter();
    void buildBinaryPanel();
    void rebuildEditors();
    void renderHeader();
    void renderEditors();
    void renderFooter();
    void renderBinaryPanel();
    void replaceResult(ConflictSource source, const std::optional<ConflictDocument>& document);
    void presentReplaceConfirmation();
    void presentReloadConfirmation();
    void guardFetch(QWidget* dialog);
    void setNarrowFooter(bool narrow);
    void showStatusDetails();
    void resultEdited(const QString& text);
    std::pair<QString, std::shared_ptr<const ConflictEditorText>>
    decodedResult(const std::string& result) const;
    std::string resultBytes(const QString& text) const;
    QString sourceText(ConflictSource source) const;
    std::shared_ptr<const ConflictEditorText> sourceForm(ConflictSource source) const;
    ConflictTextView::Inputs sourceInputs(ConflictSource source) const;
    // The find searches the text of the editor it was opened for; with `reveals`, its current match is
    // selected and scrolled to, as a new query or a step does, but not after an edit of the text.
    void startFind(bool reveals);
    void stepFind(int direction);
    void showFind(TextFindResult result, bool reveals);
    void findTextChanged();

    std::shared_ptr<RepositoryStore> store_;
    ConflictMarkerNavigation* navigation_ = nullptr;
    std::shared_ptr<ConflictEditorViewportStore> resultViewport_ =
        std::make_shared<ConflictEditorViewportStore>();
    std::shared_ptr<ConflictEditorViewportStore> oursViewport_ =
        std::make_shared<ConflictEditorViewportStore>();
    std::shared_ptr<ConflictEditorViewportStore> theirsViewport_ =
        std::make_shared<ConflictEditorViewportStore>();

    bool showsBase_ = false;
    ConflictSource selectedSource_ = ConflictSource::onto;
    std::optional<ConflictSource> pendingReplacement_;
    bool confirmsReload_ = false;
    bool showsBlocker_ = false;
    bool isNarrowFooter_ = false;
    ConflictArrangement arrangement_ = ConflictArrangement::threeColumns;

    // The document and Result last handed to the navigation and the editors. The document keeps only
    // its path and token: its versions are in the texts the store made with it.
    std::optional<ConflictDocument> document_;
    std::shared_ptr<const ConflictDocumentTexts> texts_;
    std::uint64_t documentRevision_ = 0;
    bool isBinary_ = false;
    std::uint64_t resultRevision_ = 0;
    QString resultText_;
    // The Result's editor form when it is one of the versions, which has one made already.
    std::shared_ptr<const ConflictEditorText> resultForm_;
    bool isRenderQueued_ = false;

    QWidget* header_ = nullptr;
    QLabel* position_ = nullptr;
    QToolButton* menuButton_ = nullptr;
    QLabel* path_ = nullptr;
    QLabel* draftNote_ = nullptr;
    QLabel* origin_ = nullptr;
    QLabel* alignment_ = nullptr;
    QStackedWidget* body_ = nullptr;
    QWidget* editorsPage_ = nullptr;
    QVBoxLayout* editorsLayout_ = nullptr;
    QWidget* editors_ = nullptr;
    std::unique_ptr<Pane> oursPane_;
    std::unique_ptr<Pane> theirsPane_;
    std::unique_ptr<Pane> basePane_;
    // The source panel of the two-pane arrangements.
    QWidget* sourcePanel_ = nullptr;
    QWidget* sourcePicker_ = nullptr;
    QPushButton* sourceAction_ = nullptr;
    QStackedWidget* sourceContent_ = nullptr;
    QLabel* sourceReason_ = nullptr;
    QPointer<ConflictTextView> sourceEditor_;
    std::optional<ConflictSource> sourceEditorShows_;
    QLabel* markerCount_ = nullptr;
    QToolButton* previousMarker_ = nullptr;
    QToolButton* nextMarker_ = nullptr;
    QPointer<ConflictTextView> resultEditor_;
    TextFindBar* findBar_ = nullptr;
    TextFindProgress find_{};
    QPointer<ConflictTextView> findEditor_;
    std::uint64_t findGeneration_ = 0;
    bool isFindRestartQueued_ = false;
    bool editorsBuilt_ = false;
    bool builtWithBase_ = false;

    QWidget* footer_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QLabel* status_ = nullptr;
    QPushButton* statusDetails_ = nullptr;
    QHBoxLayout* statusRow_ = nullptr;
    QBoxLayout* actions_ = nullptr;
    QPushButton* reload_ = nullptr;
    QPushButton* save_ = nullptr;
    QPointer<QFrame> statusPopover_;

    QWidget* binaryPanel_ = nullptr;
    QPushButton* binaryOurs_ = nullptr;
    QPushButton* binaryTheirs_ = nullptr;
    QLabel* deletionNote_ = nullptr;
    QLabel* binaryBlocker_ = nullptr;

    QPointer<QMessageBox> replaceConfirmation_;
    QPointer<QMessageBox> reloadConfirmation_;
};

void registerConflictResolverViews(RepositoryWorkspaceViews& views);

} // namespace vandrel
