/*
 * Builds the command palette's list from the current state of a repository store and narrows it by
 * the typed text. Titles, symbols and enabled flags are worked out once, when the list is built,
 * while each action reads the store again when it runs. A list kept across a state change
 * therefore shows old flags until it is built anew.
 */
#include "VandrelUI/Palette/CommandPaletteCommands.hpp"

#include "VandrelDomain/Coding/JSONCoding.hpp"
#include "VandrelDomain/WorkingTree/CommitActionState.hpp"
#include "VandrelUI/Repository/RepositoryStore.hpp"
#include "VandrelUI/Tags/RepositoryTagStore.hpp"

#include <QString>

namespace vandrel {
namespace {

// The order here is the order in the palette, where these follow the fixed commands and come
// before those of an active operation.
constexpr std::array toolbarActions{
    RepositoryToolbarAction::fetch,           RepositoryToolbarAction::pullMerge,
    RepositoryToolbarAction::pullRebase,      RepositoryToolbarAction::push,
    RepositoryToolbarAction::merge,           RepositoryToolbarAction::forcePush,
    RepositoryToolbarAction::fetchPushRemote, RepositoryToolbarAction::refresh,
    RepositoryToolbarAction::changeUpstream,  RepositoryToolbarAction::unsetUpstream,
    RepositoryToolbarAction::configuration,   RepositoryToolbarAction::activity,
};

constexpr std::string_view historySymbol = "point.3.connected.trianglepath.dotted";

// A hook the window has not wired yet: the command is listed but disabled.
template <class Hook>
bool has(const Hook& hook) {
    // The cast is needed because std::function converts to bool only explicitly, which a plain
    // return would not allow.
    return static_cast<bool>(hook);
}

} // namespace

// The store must outlive the returned commands, since their actions hold a bare pointer to it. The
// hooks need not: actions that use them carry copies.
std::vector<CommandPaletteCommand> commandPaletteCommands(RepositoryStore& store,
                                                          const CommandPaletteHooks& hooks) {
    std::vector<CommandPaletteCommand> commands;
    // Commands appear in the order of these calls, as nothing sorts them afterwards.
    const auto add = [&](std::string_view id, std::string title, std::string_view symbol, bool enabled,
                         std::function<void()> action) {
        commands.push_back(CommandPaletteCommand{.id = std::string(id),
                                                 .title = std::move(title),
                                                 .systemImage = std::string(symbol),
                                                 .isEnabled = enabled,
                                                 .action = std::move(action)});
    };
    // Commands act on the store they were built from; the palette runs them only while it is open.
    RepositoryStore* const target = &store;

    const auto& stashes = *store.subStores().stashes;
    const auto& tags = *store.subStores().tags;
    // An open stash review or a running stash action blocks the tag commands as well as the rebase
    // further down.
    const bool stashIdle = !stashes.hasOpenReview() && !stashes.isPerforming();
    const bool tagCommandsAllowed = stashIdle && !store.isLoading() && !tags.isPerforming();
    const bool inHistory = store.selectedSection() == RepositorySection::history;
    const std::optional<RepositoryOperationContext>& operation = store.snapshot().operationContext;

    const CommitActionState commit = store.commitActionState();
    add("commit", commit.primaryTitle, "checkmark", commit.isEnabled(),
        [target] { target->submitCommit(RepositoryStore::palettePresentationDelay); });
    // The check is repeated inside the action because the flag dates from when the list was built,
    // and a stash may no longer be possible by the time the command is picked.
    add("createStash", "Stash Changes…", "archivebox", store.canBeginStash(), [target] {
        if (target->canBeginStash()) {
            target->subStores().stashes->presentCreateReview(StashCreateScope::workingCopy());
        }
    });
    add("stashes", "Show Stashes", "archivebox", true,
        [target] { target->selectSection(RepositorySection::stashes); });
    // The action copies the whole hooks struct, because the reference passed in may be gone when
    // it runs. It stops before calling the hook if the window's owner has closed.
    add("compare", "Compare…", "arrow.left.arrow.right", has(hooks.presentCompare), [target, hooks] {
        if (target->isUIOwnerClosed()) {
            return;
        }
        hooks.presentCompare();
        target->subStores().navigator->setSelectedItemID(std::string("destination:compare"));
        target->selectSection(RepositorySection::compare);
    });
    // A missing canCreateTag hook counts as permission, so only a hook that returns false blocks
    // the command. For pushing a tag it is the reverse: without hasSelectedTag the command stays
    // disabled.
    add("createTag", "Create Tag…", "tag",
        tagCommandsAllowed && has(hooks.beginCreateTag) && (!hooks.canCreateTag || hooks.canCreateTag()),
        hooks.beginCreateTag);
    add("pushTag", "Push Selected Tag…", "tag",
        store.selectedSection() == RepositorySection::tags && hooks.hasSelectedTag &&
            hooks.hasSelectedTag() && tagCommandsAllowed && has(hooks.beginPushSelectedTag),
        hooks.beginPushSelectedTag);
    add("workingCopy", "Show Working Copy", "tray.full", true,
        [target] { target->selectSection(RepositorySection::workingCopy); });
    add("history", "Show History", historySymbol, true,
        [target] { target->selectSection(RepositorySection::history); });
    // The selected commit is read when the command runs, not when the list is built. The current
    // branch command below passes no commit at all.
    add("allHistory", "Show All History", historySymbol, true, [target] {
        target->showHistory(HistoryScope::allHistory(), std::string(RepositoryNavigatorItems::history),
                            target->selectedCommitID(), {});
    });
    add("currentHistory", "Show Current Branch History", "arrow.triangle.branch", true, [target] {
        target->showHistory(HistoryScope::head(), std::string(RepositoryNavigatorItems::history),
                            std::nullopt, {});
    });
    add("goToHEAD", "Go to HEAD in All History", "scope", store.canGoToHEAD(),
        [target] { target->goToHEAD(); });
    add("historyText", "Show Commit Text", "text.alignleft", inHistory,
        [target] { target->setHistoryRevealsGraph(false); });
    add("historyGraph", "Show Commit Graph", historySymbol, inHistory,
        [target] { target->setHistoryRevealsGraph(true); });
    // One command covers both directions: its title and symbol follow the state at build time,
    // while the action simply toggles.
    const bool focused = store.isReviewFocused();
    add("focusReview", focused ? "Back to History" : "Focus Review",
        focused ? "rectangle.compress.vertical" : "rectangle.expand.vertical",
        inHistory && store.selectedCommitID().has_value(), [target] { target->toggleFocusReview(); });
    // Disabled during any active operation, so a second one cannot be started from here on top of
    // a stopped merge or rebase.
    add("rebase", "Rebase Current Branch…", "arrow.trianglehead.2.clockwise",
        stashIdle && !operation && has(hooks.beginRebase), hooks.beginRebase);

    for (const RepositoryToolbarAction action : toolbarActions) {
        const RepositoryActionState state = store.actionState(action);
        // The activity window opens only if the store accepted the action and the hook is set; for
        // the other actions perform() is all that happens.
        add(rawValue(action), state.title, state.systemImage, state.isEnabled(), [target, action, hooks] {
            if (target->perform(action) && action == RepositoryToolbarAction::activity && hooks.openWindow) {
                hooks.openWindow(CommandPaletteText::activityWindowID);
            }
        });
    }

    // These commands are left out, not just disabled, when nothing is in progress. A stopped merge
    // adds three, with the second titled "Complete Merge"; a rebase adds four, since only it can
    // skip a commit.
    if (operation) {
        const RepositoryOperationKind kind = operation->kind;
        add("operation", "Open Active Operation", "exclamationmark.arrow.triangle.2.circlepath", true,
            [target] { target->selectSection(RepositorySection::operation); });
        add("continueOperation",
            kind == RepositoryOperationKind::merge ? "Complete Merge" : "Continue Active Operation",
            "play.fill", store.canContinueActiveOperation(), [target] { target->continueActiveOperation(); });
        if (kind == RepositoryOperationKind::rebase) {
            // Picking this only raises the confirmation; the commit is not skipped by the action
            // itself.
            add("skipOperation", "Skip Rebase Commit…", "forward.end", store.canSkipActiveOperation(),
                [target] { target->subStores().operations->setSkipConfirmationPresented(true); });
        }
        add("abortOperation", "Abort Active Operation…", "xmark.circle", store.canAbortActiveOperation(),
            [target] { target->requestAbortActiveOperation(); });
    }
    return commands;
}

// Takes the list by value, so the caller's copy stays whole and can be filtered again for the next
// query. The remaining commands keep their order.
std::vector<CommandPaletteCommand> filterCommandPaletteCommands(std::vector<CommandPaletteCommand> commands,
                                                                std::string_view query) {
    if (query.empty()) {
        return commands;
    }
    // The length is passed along because a string_view need not end in a null character.
    const QString needle = QString::fromUtf8(query.data(), static_cast<qsizetype>(query.size()));
    std::erase_if(commands, [&](const CommandPaletteCommand& command) {
        // Only the title is searched, as one piece and without regard to case: "STASH" keeps
        // "Stash Changes…" and "Show Stashes", but "stash show" matches neither. Spaces are not
        // trimmed, and ids are never looked at.
        return !QString::fromStdString(command.title).contains(needle, Qt::CaseInsensitive);
    });
    return commands;
}

} // namespace vandrel
