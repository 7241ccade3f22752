/*
 * Reads the submodule listing line by line; parseLine cuts each line from both ends, taking the
 * mark and object name from the left and an optional description from the right. What remains
 * between them is the path, which may hold spaces.
 */
#include "GitCLI/Parsers/GitSubmoduleParser.hpp"

#include "GitCLI/Parsers/GitOutputRecords.hpp"

namespace vandrel::GitSubmoduleParser {

std::optional<SubmoduleStatus> parseLine(std::string_view line) {
    if (line.size() < 4) {
        return std::nullopt;
    }
    // The search starts behind the mark, because the mark of a submodule in its recorded state is
    // itself a space.
    const std::size_t space = line.find(' ', 1);
    if (space == std::string_view::npos) {
        return std::nullopt;
    }
    const std::string_view objectID = line.substr(1, space - 1);
    std::string_view path = line.substr(space + 1);
    std::optional<std::string> description;
    if (path.ends_with(')')) {
        // The last " (" is taken: "lib (old) (v1)" gives the path "lib (old)" and the description
        // "v1".
        if (const std::size_t open = path.rfind(" ("); open != std::string_view::npos) {
            description = decodedText(path.substr(open + 2, path.size() - open - 3));
            path = path.substr(0, open);
        }
    }
    if (objectID.empty() || path.empty()) {
        return std::nullopt;
    }
    return SubmoduleStatus{.path = RepositoryPath::fromBytes(path),
                           .objectID = GitObjectID{decodedText(objectID)},
                           .state = submoduleStateForStatusMark(line.front()),
                           .description = std::move(description)};
}

std::vector<SubmoduleStatus> parse(std::string_view bytes) {
    std::vector<SubmoduleStatus> submodules;
    ByteSplitter lines(bytes, '\n');
    while (const auto line = lines.next()) {
        if (auto submodule = parseLine(*line)) {
            submodules.push_back(std::move(*submodule));
        }
    }
    return submodules;
}

} // namespace vandrel::GitSubmoduleParser
