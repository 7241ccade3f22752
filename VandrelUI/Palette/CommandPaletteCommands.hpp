#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vandrel {

class RepositoryStore;

// One entry of the command palette, rebuilt from the window's store whenever the list is shown.
struct CommandPaletteCommand {
    std::string id;
    // The only text the search matches.
    std::string title;
    std::string systemImage;
    bool isEnabled = false;
    std::function<void()> action;
};

// What the palette asks of the window beyond its store: opening another window and the tag, comparison
// and rebase actions whose stores the window wires in. A command whose hook is missing is listed but
// cannot run.
struct CommandPaletteHooks {
    std::function<void(std::string_view windowID)> openWindow;
    std::function<void()> presentCompare;
    std::function<bool()> canCreateTag;
    std::function<void()> beginCreateTag;
    std::function<bool()> hasSelectedTag;
    std::function<void()> beginPushSelectedTag;
    std::function<void()> beginRebase;
};

namespace CommandPaletteText {
inline constexpr std::string_view searchPlaceholder = "Search commands";
inline constexpr std::string_view activityWindowID = "activity-recovery";
} // namespace CommandPaletteText

// Every command of the window in list order: the twelve repository actions, the fifteen navigation and
// workflow commands, then the commands of a stopped merge, rebase, cherry-pick or revert.
std::vector<CommandPaletteCommand> commandPaletteCommands(RepositoryStore& store,
                                                          const CommandPaletteHooks& hooks);

// The commands whose title contains the query, ignoring letter case, in list order; all of them for an
// empty query. The query is taken as typed: spaces count.
std::vector<CommandPaletteCommand> filterCommandPaletteCommands(std::vector<CommandPaletteCommand> commands,
                                                                std::string_view query);

} // namespace vandrel
