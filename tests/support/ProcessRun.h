#pragma once
// Runs a program for a test as a separate process, its output in files (a
// pipe could fill up and hold it), and tells how it ended.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

extern char** environ;

namespace korvane::test {

struct ProcessResult {
    int Status = -1;  // the exit status, 128 + the signal, or -1 when it could not start
    std::string Out;
    std::string Err;
};

// A file of size bytes that repeat nowhere (a random run seeded by its size,
// the same in every run); its path.
inline std::filesystem::path RandomFile(const std::filesystem::path& path, std::size_t size) {
    std::vector<char> content(size);
    std::mt19937 random(static_cast<unsigned>(size));
    for (auto& c : content) c = static_cast<char>(random());
    std::ofstream(path, std::ios::binary).write(content.data(), static_cast<std::streamsize>(content.size()));
    return path;
}

inline std::string ReadAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// This process's environment without the variables whose "NAME=" is given,
// e.g. the preload, so a check runs as an ordinary program.
inline std::vector<std::string> EnvironmentWithout(const std::string& nameAndEquals) {
    std::vector<std::string> kept;
    for (char** e = environ; *e; ++e)
        if (std::string(*e).rfind(nameAndEquals, 0) != 0) kept.emplace_back(*e);
    return kept;
}

// Starts args[0] with no input and its output in the two files; 0 when it
// could not be started. Without an environment it inherits this one.
inline pid_t StartProcess(std::vector<std::string> args, const std::filesystem::path& out,
                          const std::filesystem::path& err, std::vector<std::string>* environment = nullptr) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    if (environment) {
        for (auto& e : *environment) envp.push_back(e.data());
        envp.push_back(nullptr);
    }
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environment ? envp.data() : environ);
    posix_spawn_file_actions_destroy(&actions);
    return spawned == 0 ? pid : 0;
}

// The status of a process that ended, as ProcessResult::Status gives it.
inline int ExitStatus(int waitStatus) {
    return WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : 128 + WTERMSIG(waitStatus);
}

// The command line of `program args` run on a fake bus that `harness`
// (umockdev-phone) makes with its options: harness options, "--", program, args.
inline std::vector<std::string> OnFakeBus(const std::string& harness, const std::vector<std::string>& options,
                                          const std::string& program, const std::vector<std::string>& args) {
    std::vector<std::string> command = {harness};
    command.insert(command.end(), options.begin(), options.end());
    command.push_back("--");
    command.push_back(program);
    command.insert(command.end(), args.begin(), args.end());
    return command;
}

// Runs the program to its end.
inline ProcessResult RunProcess(std::vector<std::string> args, const std::filesystem::path& out,
                                const std::filesystem::path& err, std::vector<std::string>* environment = nullptr) {
    ProcessResult result;
    if (const pid_t pid = StartProcess(std::move(args), out, err, environment)) {
        int status = 0;
        waitpid(pid, &status, 0);
        result.Status = ExitStatus(status);
    }
    result.Out = ReadAll(out);
    result.Err = ReadAll(err);
    return result;
}

}  // namespace korvane::test
