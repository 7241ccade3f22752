#pragma once

// What the benchmarks that make repositories with plain Git, or time Git's own side in them, share: Git
// run bare in one repository with one environment, the environments they give Git, commits by the
// bench's identity, a generated history read by `git fast-import`, and generated files and trees.

#include "bench/BareSpawn.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vandrel::bench {

// This program's environment with neither the system's nor the user's Git configuration.
inline ProcessEnvironment gitEnvironment() {
    ProcessEnvironment environment = ProcessEnvironment::capture();
    environment.set("GIT_CONFIG_NOSYSTEM", "1");
    environment.set("GIT_CONFIG_GLOBAL", "/dev/null");
    return environment;
}

// This program's environment with `home` as HOME, without the system's Git configuration, and the
// bench's identity as every commit's author and committer.
inline ProcessEnvironment homeEnvironment(const std::filesystem::path& home) {
    ProcessEnvironment environment = ProcessEnvironment::capture();
    environment.set("HOME", home.string());
    environment.set("GIT_CONFIG_NOSYSTEM", "1");
    environment.set("GIT_AUTHOR_NAME", "Bench");
    environment.set("GIT_AUTHOR_EMAIL", "bench@vandrel.invalid");
    environment.set("GIT_COMMITTER_NAME", "Bench");
    environment.set("GIT_COMMITTER_EMAIL", "bench@vandrel.invalid");
    return environment;
}

// `text` as the whole of the file.
inline void writeFile(const std::filesystem::path& path, std::string_view text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out) {
        throw std::runtime_error("could not write " + path.string());
    }
}

// `count` lines "line <n>" as the whole of the file; with `changed`, every tenth of them ends in
// " changed", a change of `count` / 10 hunks.
inline void writeNumberedLines(const std::filesystem::path& path, int count, bool changed) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    for (int line = 1; line <= count; ++line) {
        out << "line " << line << (changed && line % 10 == 0 ? " changed" : "") << '\n';
    }
    if (!out) {
        throw std::runtime_error("could not write " + path.string());
    }
}

// Git in one repository with one environment, run bare (runBare: no deadline, no limits).
class GitIn {
public:
    GitIn(std::filesystem::path repository, ProcessEnvironment environment)
        : repository_(std::move(repository)), environment_(std::move(environment)),
          git_(findGit(environment_)) {}

    // The launch of Git with these arguments, for a caller that runs or changes it itself.
    ProcessLaunch launch(std::vector<std::string> arguments) const {
        return {.executable = git_,
                .arguments = std::move(arguments),
                .environment = environment_,
                .workingDirectory = repository_,
                .standardOutputLimit = std::size_t{1} << 30};
    }

    // Git's standard output. A failure throws, naming the command; with `requiresSuccess` false only a
    // Git that could not run or did not exit does, for the commands whose exit status is part of the
    // answer (a merge that stops on conflicts).
    std::string operator()(std::vector<std::string> arguments, bool requiresSuccess = true) const {
        const ProcessLaunch launched = launch(std::move(arguments));
        try {
            return runBare(launched, requiresSuccess);
        } catch (const std::exception& error) {
            std::string command = "git";
            for (std::size_t index = 0; index < launched.arguments.size() && index < 2; ++index) {
                command += " " + launched.arguments[index];
            }
            throw std::runtime_error(command + ": " + error.what());
        }
    }

    // The output without the line ends at its end: an object ID, a count.
    std::string text(std::vector<std::string> arguments) const {
        std::string output = (*this)(std::move(arguments));
        while (!output.empty() && output.back() == '\n') {
            output.pop_back();
        }
        return output;
    }

    // As the call, with the bench's identity for the commands that make commits (commit, merge).
    std::string asBench(std::vector<std::string> arguments, bool requiresSuccess = true) const {
        arguments.insert(arguments.begin(),
                         {"-c", "user.name=Bench", "-c", "user.email=bench@vandrel.invalid"});
        return (*this)(std::move(arguments), requiresSuccess);
    }

    // The repository's folder made, with an empty repository on "main" in it.
    void init() const {
        std::filesystem::create_directories(repository_);
        (*this)({"init", "-q", "--initial-branch=main"});
    }

    // Everything in the working tree committed by the bench's identity.
    void commit(const std::string& message) const {
        (*this)({"add", "-A"});
        asBench({"commit", "-q", "-m", message});
    }

    // `stream` read by `git fast-import --quiet`. The bare runner gives its children no input, so the
    // stream goes in through `streamFile` and a shell.
    void fastImport(std::string_view stream, const std::filesystem::path& streamFile) const {
        writeFile(streamFile, stream);
        (void)runBare(
            {.executable = "/bin/sh",
             .arguments = {"-c", "\"$0\" fast-import --quiet < \"$1\"", git_.string(), streamFile.string()},
             .environment = environment_,
             .workingDirectory = repository_});
    }

    // A new repository made of the fast-import `stream`, "main" checked out and every reference packed.
    void importPacked(std::string_view stream, const std::filesystem::path& streamFile) const {
        init();
        fastImport(stream, streamFile);
        (*this)({"reset", "--quiet", "--hard", "main"});
        (*this)({"pack-refs", "--all"});
    }

    const std::filesystem::path& repository() const noexcept { return repository_; }
    const std::filesystem::path& git() const noexcept { return git_; }
    const ProcessEnvironment& environment() const noexcept { return environment_; }

private:
    std::filesystem::path repository_;
    ProcessEnvironment environment_;
    std::filesystem::path git_;
};

// The name, address and date after "committer" or "tagger" in the generated fast-import streams.
inline const std::string fastImportPerson = " Bench <bench@example.com> 1700000000 +0000\n";

// A fast-import stream of `count` commits in a line on refs/heads/main, marked 1 to `count`, commit n
// writing its message "Commit n" to file.txt.
inline std::string commitLineStream(int count) {
    std::string stream;
    for (int commit = 1; commit <= count; ++commit) {
        const std::string message = "Commit " + std::to_string(commit) + "\n";
        stream += "commit refs/heads/main\nmark :" + std::to_string(commit) + "\ncommitter" +
                  fastImportPerson + "data " + std::to_string(message.size()) + "\n" + message;
        if (commit > 1) {
            stream += "from :" + std::to_string(commit - 1) + "\n";
        }
        stream += "M 100644 inline file.txt\ndata " + std::to_string(message.size()) + "\n" + message + "\n";
    }
    return stream;
}

// A tree the size of a large repository's: 100 top folders "top-<n>", each with 99 folders
// "folder-<n>" inside, and 10 files "file-<n>.txt" in every folder (100,000 files in 10,000 folders).
inline constexpr int treeTopFolderCount = 100;
inline constexpr int treeFoldersPerTopFolder = 99;
inline constexpr int treeFilesPerFolder = 10;

// The tree in a fresh temporary folder "<prefix>-XXXXXX"; returns the folder's canonical path. Aborts
// when no folder can be made.
inline std::filesystem::path makeLargeTree(const std::string& prefix) {
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).native();
    if (::mkdtemp(pattern.data()) == nullptr) {
        std::abort();
    }
    const std::filesystem::path root = std::filesystem::canonical(pattern);
    for (int top = 0; top < treeTopFolderCount; ++top) {
        const std::filesystem::path topFolder = root / ("top-" + std::to_string(top));
        for (int inner = -1; inner < treeFoldersPerTopFolder; ++inner) {
            const std::filesystem::path folder =
                inner < 0 ? topFolder : topFolder / ("folder-" + std::to_string(inner));
            std::filesystem::create_directories(folder);
            for (int file = 0; file < treeFilesPerFolder; ++file) {
                std::ofstream(folder / ("file-" + std::to_string(file) + ".txt")) << file;
            }
        }
    }
    return root;
}

} // namespace vandrel::bench
