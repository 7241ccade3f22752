/*
 * Cuts each piece at its line ends and carries an unfinished tail in line_ to the next, so pieces
 * must come in stream order, with finish last.
 */
#include "VandrelPlatform/OutputLineSplitter.hpp"

#include <algorithm>

namespace vandrel {

void OutputLineSplitter::appendToLine(std::string_view bytes) {
    // With a maximum of 10 and 8 bytes held, a piece of 5 adds 2.
    const std::size_t room = maximumLineBytes_ - std::min(line_.size(), maximumLineBytes_);
    line_.append(bytes.substr(0, room));
}

void OutputLineSplitter::feed(std::string_view bytes, const LineHandler& onLine) {
    // An empty piece leaves the flag set, as the LF may still follow.
    if (afterCarriageReturn_ && !bytes.empty()) {
        afterCarriageReturn_ = false;
        if (bytes.front() == '\n') {
            bytes.remove_prefix(1);
        }
    }
    while (!bytes.empty()) {
        const std::size_t end = bytes.find_first_of("\r\n");
        if (end == std::string_view::npos) {
            appendToLine(bytes);
            return;
        }
        // A whole line inside this piece goes out without being copied.
        if (line_.empty()) {
            onLine(bytes.substr(0, std::min(end, maximumLineBytes_)));
        } else {
            appendToLine(bytes.substr(0, end));
            onLine(line_);
        }
        line_.clear();
        std::size_t next = end + 1;
        // In "a\r\nb", next moves from 2 to 3, or the LF would yield an empty line.
        if (bytes[end] == '\r') {
            if (next == bytes.size()) {
                afterCarriageReturn_ = true;
            } else if (bytes[next] == '\n') {
                ++next;
            }
        }
        bytes.remove_prefix(next);
    }
}

void OutputLineSplitter::finish(const LineHandler& onLine) {
    // After a final line end nothing is held, so no extra empty line goes out.
    if (!line_.empty()) {
        onLine(line_);
    }
    line_.clear();
    afterCarriageReturn_ = false;
}

} // namespace vandrel
