// Runs a built tool with an argument vector and hands back its exit status
// and what it wrote to stdout and stderr (in one text, as a terminal shows it).
#ifndef TOOLS_TESTS_COMMON_RUN_TOOL_H
#define TOOLS_TESTS_COMMON_RUN_TOOL_H

#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char **environ;

struct ToolResult {
    int status;  // exit status, -1 when it did not run or was killed
    std::string out;
};

inline ToolResult RunTool(const char *tool, const std::vector<std::string> &args) {
    char path[] = "/tmp/tool_out.XXXXXX";
    int fd = mkstemp(path);
    std::vector<char *> argv{const_cast<char *>(tool)};
    for (auto &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fd, 1);
    posix_spawn_file_actions_adddup2(&fa, fd, 2);
    pid_t pid;
    ToolResult r{-1, ""};
    if (posix_spawn(&pid, tool, &fa, nullptr, argv.data(), environ) == 0) {
        int st;
        waitpid(pid, &st, 0);
        r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    }
    posix_spawn_file_actions_destroy(&fa);
    close(fd);
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    r.out = ss.str();
    unlink(path);
    return r;
}

#endif
