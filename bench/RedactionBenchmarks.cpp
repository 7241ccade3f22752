// Redaction of 200 KB of text in the shapes that a chatty or hostile server can send in bulk, against
// 200 KB of ordinary Git output. Prints each shape's time as a ratio to the ordinary output (redaction of
// any shape should cost at most three times as much), and how each shape's time grows from 200 KB to
// 800 KB (four times for work that grows linearly, sixteen times for work that grows with the square).
// Exits 1 when a shape is over the bound.

#include "VandrelDomain/Records/SensitiveDataRedactor.hpp"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <deque>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr std::size_t baseSize = 200'000;
constexpr std::size_t largeSize = 4 * baseSize;
constexpr double boundRatio = 3.0;
constexpr const char* ordinaryShape = "ordinary Git output";

std::string repeatedToSize(std::string_view unit, std::size_t size) {
    std::string text;
    text.reserve(size + unit.size());
    while (text.size() + unit.size() <= size) {
        text += unit;
    }
    return text;
}

// A fetch and a failed push as Git prints them, with progress, remote messages, hints, a trace of the
// commands and of HTTP headers, and credentials of every kind that the redaction removes.
std::string ordinaryGitOutput(std::size_t size) {
    return repeatedToSize(
        "12:00:00.000000 git.c:460               trace: built-in: git fetch origin\n"
        "12:00:00.000100 run-command.c:655       trace: run_command: GIT_DIR=.git git remote-https origin "
        "https://builder:s3cret@git.example.com/org/repo.git\n"
        "=> Send header: GET /org/repo.git/info/refs?service=git-upload-pack HTTP/1.1\n"
        "=> Send header: Authorization: Basic YnVpbGRlcjpzM2NyZXQ=\n"
        "<= Recv header: HTTP/1.1 200 OK\n"
        "remote: Enumerating objects: 1532, done.\n"
        "remote: Counting objects: 100% (1532/1532), done.\n"
        "remote: Compressing objects: 100% (712/712), done.\n"
        "Receiving objects:  45% (690/1532)\rReceiving objects: 100% (1532/1532), 1.21 MiB | 3.40 MiB/s, "
        "done.\n"
        "Resolving deltas: 100% (803/803), done.\n"
        "From https://git.example.com/org/repo\n"
        " * [new branch]      feature/login -> origin/feature/login\n"
        "   1a2b3c4..5d6e7f8  main          -> origin/main\n"
        "To git@github.com:org/repo.git\n"
        " ! [rejected]        main -> main (fetch first)\n"
        "error: failed to push some refs to 'git@github.com:org/repo.git'\n"
        "hint: Updates were rejected because the remote contains work that you do\n"
        "hint: not have locally. This is usually caused by another repository pushing\n"
        "remote: To create a merge request for feature, visit:\n"
        "remote:   https://gitlab.example.com/group/project/-/merge_requests/new?private_token=abc&page=2\n"
        "fatal: unable to access 'https://alice:p@ss@example.com:8443/org/repo.git/': The requested URL "
        "returned error: 403\n"
        "password = \"hunter 2\" and oauth2:ya29.a0AfH6 and ghp_16C7e42F292c6912E7710c838347Ae178B4a\n",
        size);
}

// Whether a shape's redaction is held to the bound: the shapes that used to hold the pattern engine for
// minutes are; those that make every line a match are shown for comparison. Their text grows to two and a
// half times its size once redacted, and every byte of that is read again to confirm that nothing more
// changes; at 800 KB the scp-like lines even outgrow the redactor's bound and take its slower way of
// cutting the text.
enum class Bound { held, comparisonOnly };

struct Shape {
    std::string name;
    std::string (*make)(std::size_t size);
    Bound bound;
};

const std::vector<Shape>& shapes() {
    static const std::vector<Shape> all = {
        {ordinaryShape, ordinaryGitOutput, Bound::held},
        {"blank lines", [](std::size_t size) { return repeatedToSize("\n", size); }, Bound::held},
        {"\" \\n\" lines", [](std::size_t size) { return repeatedToSize(" \n", size); }, Bound::held},
        {"word pieces", [](std::size_t size) { return repeatedToSize("a.b-c_d", size); }, Bound::held},
        {"password=", [](std::size_t size) { return repeatedToSize("password=", size); }, Bound::held},
        {"word pieces after remote:",
         [](std::size_t size) { return repeatedToSize("remote: a.b-c_d&a.b-c_d a.b-c_d.a.b-c_d\n", size); },
         Bound::held},
        {"scp-like address lines", [](std::size_t size) { return repeatedToSize("a@h:x\n", size); },
         Bound::comparisonOnly},
        {"Authorization: lines", [](std::size_t size) { return repeatedToSize("Authorization: \n", size); },
         Bound::comparisonOnly},
    };
    return all;
}

void redactText(benchmark::State& state, const std::string* text) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(vandrel::SensitiveDataRedactor::redact(*text));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text->size()));
}

std::string benchmarkName(const std::string& shape, std::size_t size) {
    return shape + " (" + std::to_string(size / 1000) + " KB)";
}

// Keeps each benchmark's time per iteration beside the usual console report.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.error_occurred) {
                continue;
            }
            // With repetitions, the mean of them all (it comes after the single runs) has the last word.
            if (run.run_type == Run::RT_Iteration || run.aggregate_name == "mean") {
                timePerIteration[run.run_name.function_name] = run.GetAdjustedRealTime();
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // Real time, in the benchmarks' time unit.
    std::map<std::string, double> timePerIteration;
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    std::deque<std::string> texts; // keeps its elements in place as it grows
    for (const Shape& shape : shapes()) {
        for (const std::size_t size : {baseSize, largeSize}) {
            const std::string& text = texts.emplace_back(shape.make(size));
            benchmark::RegisterBenchmark(benchmarkName(shape.name, size).c_str(), redactText, &text)
                ->Unit(benchmark::kMicrosecond);
        }
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    const auto timeOf = [&reporter](const std::string& shape, std::size_t size) {
        const auto found = reporter.timePerIteration.find(benchmarkName(shape, size));
        return found == reporter.timePerIteration.end() ? 0.0 : found->second;
    };
    const double ordinary = timeOf(ordinaryShape, baseSize);
    if (ordinary <= 0) {
        return 0;
    }
    std::printf("\nRedaction time of %zu KB relative to %s (bound %.0fx), and its growth to %zu KB:\n",
                baseSize / 1000, ordinaryShape, boundRatio, largeSize / 1000);
    bool over = false;
    for (const Shape& shape : shapes()) {
        const double base = timeOf(shape.name, baseSize);
        const double large = timeOf(shape.name, largeSize);
        if (base <= 0 || large <= 0) {
            continue;
        }
        const double ratio = base / ordinary;
        over = over || (shape.bound != Bound::comparisonOnly && ratio > boundRatio);
        const char* verdict = shape.bound == Bound::comparisonOnly ? "(comparison)"
                              : ratio <= boundRatio                ? "within"
                                                                   : "OVER THE BOUND";
        std::printf("  %-28s %6.2fx %-16s growth %5.2fx\n", shape.name.c_str(), ratio, verdict, large / base);
    }
    return over ? 1 : 0;
}
