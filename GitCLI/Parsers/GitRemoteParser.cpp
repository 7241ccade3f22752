/*
 * Collects the fetch and push addresses of each remote from a NUL-separated configuration listing.
 * Entries are first gathered by remote name in a map, because the addresses of one remote may be
 * spread over the listing, and only then turned into GitRemote values and sorted. Entries of other
 * settings are skipped.
 */
#include "GitCLI/Parsers/GitRemoteParser.hpp"

#include "GitCLI/Parsers/GitOutputRecords.hpp"
#include "VandrelPlatform/TextComparison.hpp"

#include <algorithm>
#include <map>
#include <string>

namespace vandrel::GitRemoteParser {
namespace {

struct Accumulator {
    std::vector<std::string> fetchURLs;
    std::vector<std::string> explicitPushURLs;
};

} // namespace

std::vector<GitRemote> parse(std::string_view bytes) {
    std::map<std::string, Accumulator> accumulators;
    ByteSplitter pieces(bytes, '\0');
    while (const auto piece = pieces.next()) {
        if (piece->empty()) {
            continue;
        }
        const std::string entry = decodedText(*piece);
        // Only the first line feed divides name from value, so later ones stay in the value. An
        // entry without one has no value and is skipped.
        const std::size_t lineFeed = entry.find('\n');
        if (lineFeed == std::string::npos) {
            continue;
        }
        const std::string_view name = std::string_view(entry).substr(0, lineFeed);
        std::vector<std::string_view> parts;
        for (const std::string_view part : splitBytes(name, '.')) {
            if (!part.empty()) {
                parts.push_back(part);
            }
        }
        if (parts.size() < 3 || parts.front() != "remote") {
            continue;
        }
        const std::string_view variable = parts.back();
        if (variable != "url" && variable != "pushurl") {
            continue;
        }
        std::string remoteName;
        // A remote's name may itself contain dots, so everything between the first and last part
        // is joined again: "remote.my.fork.url" gives "my.fork".
        for (std::size_t index = 1; index + 1 < parts.size(); ++index) {
            if (index > 1) {
                remoteName.push_back('.');
            }
            remoteName.append(parts[index]);
        }
        // Creates the group on first use, so a remote with only a pushurl is still reported, with
        // no fetch addresses.
        Accumulator& accumulator = accumulators[remoteName];
        std::string value = entry.substr(lineFeed + 1);
        if (variable == "url") {
            accumulator.fetchURLs.push_back(std::move(value));
        } else {
            accumulator.explicitPushURLs.push_back(std::move(value));
        }
    }
    std::vector<GitRemote> remotes;
    remotes.reserve(accumulators.size());
    for (auto& [name, accumulator] : accumulators) {
        // Explicit push addresses replace the fetch addresses and are not added to them. Without
        // any, the fetch list is copied, which must happen before it is moved into the remote
        // below.
        std::vector<std::string> pushURLs = accumulator.explicitPushURLs.empty()
                                                ? accumulator.fetchURLs
                                                : std::move(accumulator.explicitPushURLs);
        remotes.push_back(GitRemote{
            .name = name, .fetchURLs = std::move(accumulator.fetchURLs), .pushURLs = std::move(pushURLs)});
    }
    // Names that differ only in letter case compare equivalent; the stable sort keeps them in byte order.
    std::stable_sort(remotes.begin(), remotes.end(), [](const GitRemote& left, const GitRemote& right) {
        return localizedStandardCompare(left.name, right.name) < 0;
    });
    return remotes;
}

} // namespace vandrel::GitRemoteParser
