#pragma once

#include <QWidget>
#include <string_view>

class QAction;
class QMenu;
class QToolButton;

namespace vandrel {

class DiffContextPicker;
class FilePresentationPicker;
class ImagePreviewOptions;
class RepositoryDiffStore;

// The bar over a diff the user may read but not change: how it is presented (unified or split, context,
// wrapping, hidden whitespace changes) and, for a picture, whether the picture or the raw diff shows
// and, while the picture shows, its zoom and background.
// It holds nothing of its own and writes only through the diff store's setters.
class ReadOnlyDiffControls final : public QWidget {
    Q_OBJECT
public:
    static constexpr int height = 36;
    static constexpr std::string_view optionsTitle = "Diff Options";
    static constexpr std::string_view presentationTitle = "Presentation";
    static constexpr std::string_view unifiedTitle = "Unified";
    static constexpr std::string_view splitTitle = "Split";
    static constexpr std::string_view wrapTitle = "Wrap Lines";
    static constexpr std::string_view hideWhitespaceTitle = "Hide Whitespace Changes";

    explicit ReadOnlyDiffControls(RepositoryDiffStore& review, QWidget* parent = nullptr);

    // Re-reads the store; the owner calls it whenever the store changed.
    void update();

    QToolButton* optionsButton() const noexcept { return options_; }
    FilePresentationPicker* filePresentationPicker() const noexcept { return filePresentation_; }
    QAction* unifiedAction() const noexcept { return unified_; }
    QAction* splitAction() const noexcept { return split_; }
    QAction* wrapAction() const noexcept { return wrap_; }
    QAction* hideWhitespaceAction() const noexcept { return hideWhitespace_; }
    DiffContextPicker* contextPicker() const noexcept { return context_; }
    // The zoom and background of the picture, shown while the picture is.
    ImagePreviewOptions* imageOptions() const noexcept { return imageOptions_; }

private:
    RepositoryDiffStore& review_;
    FilePresentationPicker* filePresentation_;
    QToolButton* options_;
    QMenu* menu_;
    QAction* unified_;
    QAction* split_;
    DiffContextPicker* context_;
    QAction* wrap_;
    QAction* hideWhitespace_;
    ImagePreviewOptions* imageOptions_;
    bool applying_ = false;
};

} // namespace vandrel
