#pragma once

#include <QLineEdit>
#include <QPointer>
#include <memory>
#include <string_view>

namespace vandrel {

class NativeDeferredFocusLease;
class RepositoryLibraryStore;

namespace RepositoryLibrarySearchFieldText {
inline constexpr std::string_view placeholder = "Search repositories";
} // namespace RepositoryLibrarySearchFieldText

// The library's search field ("vandrel.library.search"): its text and the store's query follow each
// other, every edit at once; Escape clears the search. A focus request moves the keyboard here on the
// next turn of the event loop, and only when nothing took the user's attention in between.
class RepositoryLibrarySearchField final : public QLineEdit {
    Q_OBJECT
public:
    explicit RepositoryLibrarySearchField(RepositoryLibraryStore& store, QWidget* parent = nullptr);
    ~RepositoryLibrarySearchField() override;

    // Asks for the keyboard focus once per new request value; an equal value asks nothing.
    void setFocusRequest(int request);
    int focusRequest() const { return lastFocusRequest_; }
    // Asks for the focus with the next request value.
    void requestFocus() { setFocusRequest(lastFocusRequest_ + 1); }
    void cancelFocus();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void synchronizeFromStore();
    void attemptFocus(int request);

    RepositoryLibraryStore& store_;
    int lastFocusRequest_ = 0;
    std::unique_ptr<NativeDeferredFocusLease> focusLease_;
    std::uint64_t focusAttempt_ = 0;
};

} // namespace vandrel
