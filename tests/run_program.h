// Runs the built quillset as a user would, in its own session (so it has no
// controlling terminal), and collects what it writes.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "tests/temp_dir.h"

extern char** environ;

namespace quillset::testing {

struct program_result {
    int status = -1;  // the exit status, or -1 if it did not exit normally
    std::string out;
    std::string err;
};

// Starts program with args in its own session, with no controlling terminal;
// env names variables to set ("" removes one) on top of the test's own
// environment. Standard input comes from stdin_path, standard output and
// error go to out_path and err_path. Returns its process id, or -1.
inline pid_t start_program(const std::string& program, const std::vector<std::string>& args,
                           const std::map<std::string, std::string>& env,
                           const std::string& stdin_path, const std::string& out_path,
                           const std::string& err_path)
{
    std::map<std::string, std::string> variables;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        std::string text = *entry;
        auto equals = text.find('=');
        if (equals != std::string::npos)
            variables[text.substr(0, equals)] = text.substr(equals + 1);
    }
    for (const auto& [name, value] : env) {
        if (value.empty())
            variables.erase(name);
        else
            variables[name] = value;
    }
    std::vector<std::string> env_text;
    for (const auto& [name, value] : variables)
        env_text.push_back(name + "=" + value);

    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& text : env_text)
        envp.push_back(text.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, stdin_path.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);

    pid_t pid;
    if (posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), envp.data()) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    return pid;
}

// Runs program as start_program does, waits for it to end and collects what
// it writes.
inline program_result run_program(const std::string& program, const std::vector<std::string>& args,
                                  const std::map<std::string, std::string>& env = {},
                                  const std::string& stdin_path = "/dev/null")
{
    temp_dir dir;
    std::string out_path = dir.path("out");
    std::string err_path = dir.path("err");
    program_result result;
    pid_t pid = start_program(program, args, env, stdin_path, out_path, err_path);
    int wait_status;
    if (pid > 0 && waitpid(pid, &wait_status, 0) == pid && WIFEXITED(wait_status))
        result.status = WEXITSTATUS(wait_status);
    result.out = read_file(out_path);
    result.err = read_file(err_path);
    return result;
}

}  // namespace quillset::testing
