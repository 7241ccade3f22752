#pragma once

// What every parser of Git's output shares: splitting at separator bytes, the record framing of the
// formats whose records are marked by the byte 0x1E, and the strict checks for object and reference
// names read from output and metadata files.

#include "VandrelDomain/Commands/MergeModel.hpp"
#include "VandrelDomain/Names/GitNames.hpp"
#include "VandrelPlatform/Date.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vandrel {

inline constexpr char recordSeparator = '\x1e';

// The log format of the short commit records: per commit 0x1E, object ID and subject, each NUL-ended.
inline constexpr std::string_view shortCommitFormatArgument = "--format=%x1e%H%x00%s%x00";

// The bytes cut at every `separator`: an empty piece between two separators is kept, the empty piece
// after a final separator is not produced, and empty input gives no pieces. The pieces borrow `bytes`.
std::vector<std::string_view> splitBytes(std::string_view bytes, char separator);

// Walks `bytes` piece by piece as splitBytes cuts them, without building the list.
class ByteSplitter {
public:
    ByteSplitter(std::string_view bytes, char separator) noexcept : bytes_(bytes), separator_(separator) {}

    // The next piece, or nothing once the input is used up.
    std::optional<std::string_view> next() noexcept;

private:
    std::string_view bytes_;
    std::size_t position_ = 0;
    char separator_;
};

// One record of "diff --raw -z --no-renames": ":<old mode> <new mode> <old object> <new object> <status>"
// NUL <path> NUL. The fields borrow the output.
struct RawDiffRecord {
    std::string_view oldMode;
    std::string_view newMode;
    std::string_view oldObjectID;
    std::string_view newObjectID;
    // Its first letter: "A", "D", "M", "T", "U" and so on.
    std::string_view status;
    std::string_view path;
};

// Every record, in order; nothing for output that is not such records (a field missing or malformed,
// a mode that is not six octal digits, an object ID that is not full, an empty path, or a rename or
// copy, which --no-renames never gives).
std::optional<std::vector<RawDiffRecord>> parseRawDiffRecords(std::string_view output);

// One record of a format that puts 0x1E in front of each record and ends each field with NUL.
struct SeparatedRecord {
    // The NUL-ended fields, at most the count asked for.
    std::vector<std::string_view> fields;
    // Bytes after the last NUL-ended field when the output ended before all fields were read; they are
    // the start of a field whose NUL is missing (possibly empty).
    std::optional<std::string_view> unterminatedTail;
};

// Reads records that begin with 0x1E and hold a fixed number of NUL-ended fields. A field is read up to
// its NUL whatever it holds, so a 0x1E inside a commit subject (text that comes from any fetched commit)
// neither ends the record nor starts a new one; only the bytes between one record's last field and the
// next 0x1E (Git's line feed) are passed over, and a record made only of line breaks is no record.
class SeparatedRecordReader {
public:
    SeparatedRecordReader(std::string_view bytes, std::size_t fieldCount) noexcept;

    // The bytes before the first 0x1E, which belong to no record.
    std::string_view leadingBytes() const noexcept { return leading_; }
    // The next record, or nothing at the end of the output.
    std::optional<SeparatedRecord> next();

private:
    std::string_view bytes_;
    std::string_view leading_;
    std::size_t position_ = 0;
    std::size_t fieldCount_;
};

// Reads up to `count` NUL-ended fields of `bytes` from `position` into `record`, and moves `position`
// past the last NUL read (to the end when a NUL is missing).
void readNULEndedFields(std::string_view bytes, std::size_t& position, std::size_t count,
                        SeparatedRecord& record);

// A full reference name under refs/heads/, refs/remotes/ or refs/tags/ that also keeps Git's own rules
// for reference names (no "~^:?*[\", no component ending ".lock", no space or control byte).
std::optional<GitReferenceName> validatedReferenceName(std::string_view text);

// The name in lower case when it is exactly 40 or 64 hexadecimal digits; no trimming.
std::optional<std::string> normalizedFullObjectID(std::string_view text);

// One full object name per line (empty lines dropped), in lower case; nothing when any line is not one.
std::optional<std::vector<std::string>> parseObjectIDLines(std::string_view text);

// The short commit records ("%x1e%H%x00%s%x00" per commit) in output order; nothing when any record
// is incomplete or names no full object.
std::optional<std::vector<MergeCommit>> parseCommitRecords(std::string_view bytes);

// Helpers for the parsers' number and text fields.

// A decimal integer with an optional sign; the whole text must be read.
std::optional<std::int64_t> parseSignedInteger(std::string_view text) noexcept;
// A non-empty run of ASCII digits without a sign.
std::optional<std::int64_t> parseDigits(std::string_view text) noexcept;
// A date written as seconds since 1970; the whole text must be a number.
std::optional<Date> parseUnixDate(std::string_view text) noexcept;
// The bytes decoded as UTF-8 with every ill-formed sequence replaced by U+FFFD.
std::string decodedText(std::string_view bytes);

} // namespace vandrel
