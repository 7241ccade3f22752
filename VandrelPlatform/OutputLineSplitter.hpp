#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace vandrel {

// Splits a byte stream that arrives in pieces into lines ended by LF, CR or CRLF, as progress output
// uses CR to redraw a line. A CRLF split between two pieces is still one line end. Lines are handed
// over without their end; empty lines are handed over too. A line longer than the maximum is cut to
// its first `maximumLineBytes` bytes and the rest of it dropped, so one endless line cannot take all
// memory.
class OutputLineSplitter {
public:
    using LineHandler = std::function<void(std::string_view line)>;

    explicit OutputLineSplitter(std::size_t maximumLineBytes) : maximumLineBytes_(maximumLineBytes) {}

    // Hands over every line that `bytes` ends.
    void feed(std::string_view bytes, const LineHandler& onLine);
    // Hands over the last line when the stream ended without a line end.
    void finish(const LineHandler& onLine);

private:
    void appendToLine(std::string_view bytes);

    std::size_t maximumLineBytes_;
    std::string line_;
    // The last piece ended with CR: a LF at the start of the next piece belongs to that line end.
    bool afterCarriageReturn_ = false;
};

} // namespace vandrel
