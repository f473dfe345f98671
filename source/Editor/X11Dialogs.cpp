#include "Editor/X11Dialogs.h"

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <system_error>
#include <vector>

extern char** environ;

namespace drums::x11 {

namespace {

using Arguments = std::vector<std::string>;

// A path is far shorter; more output than this is not a dialog's answer.
constexpr std::size_t maxToolOutput = 256 * 1024;

struct ToolRun {
    bool started = false;
    bool exited = false;  // ended by exit() rather than by a signal
    int exitCode = -1;
    std::string output;
    bool outputTooLong = false;
};

std::vector<char*> argumentPointers(const Arguments& arguments)
{
    std::vector<char*> pointers;
    for (const std::string& argument : arguments) pointers.push_back(const_cast<char*>(argument.c_str()));
    pointers.push_back(nullptr);
    return pointers;
}

const char* nonEmptyVariable(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr && value[0] != '\0' ? value : nullptr;
}

bool namesUtf8(std::string locale)
{
    std::transform(locale.begin(), locale.end(), locale.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return locale.find("utf-8") != std::string::npos || locale.find("utf8") != std::string::npos;
}

bool startsWith(const std::string& text, const char* prefix)
{
    return text.rfind(prefix, 0) == 0;
}

// The tools read their arguments and print the chosen path in their
// locale's character set, and the editor's text and kit file names are
// UTF-8: under LC_ALL=C (a host started so to keep its decimal points) zenity
// printed "Kick ?.drumkit" for a kit whose name has an accented letter, and
// refused a message with one. A host whose character type is not UTF-8 gives
// its tools C.UTF-8 for that one category and keeps every other.
std::vector<std::string> toolEnvironment()
{
    const char* all = nonEmptyVariable("LC_ALL");
    const char* characterType = all != nullptr ? all : nonEmptyVariable("LC_CTYPE");
    if (characterType == nullptr) characterType = nonEmptyVariable("LANG");
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) environment.emplace_back(*entry);
    if (characterType != nullptr && namesUtf8(characterType)) return environment;
    // LC_ALL would overrule the character type; as LANG, under no other
    // LC_ variable, its value still rules every other category.
    const std::string allValue = all != nullptr ? all : "";
    const auto replaced = [&allValue](const std::string& entry) {
        if (allValue.empty()) return startsWith(entry, "LC_CTYPE=");
        return startsWith(entry, "LC_") || startsWith(entry, "LANG=");
    };
    environment.erase(std::remove_if(environment.begin(), environment.end(), replaced), environment.end());
    if (!allValue.empty()) environment.push_back("LANG=" + allValue);
    environment.push_back("LC_CTYPE=C.UTF-8");
    return environment;
}

// Starts the program with stdin from /dev/null and stdout on `stdoutFd`
// (inherited when negative); 0 when it cannot be started. The host's other
// descriptors are closed in the child: not every host marks its own
// close-on-exec, and the file manager that xdg-open may start outlives the
// editor, holding open whatever it was given (an audio device, the write end
// of a pipe whose reader waits for its end).
pid_t spawnTool(const Arguments& arguments, int stdoutFd)
{
    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0) return 0;
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (stdoutFd >= 0) posix_spawn_file_actions_adddup2(&actions, stdoutFd, STDOUT_FILENO);
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    std::vector<char*> argv = argumentPointers(arguments);
    const Arguments environment = toolEnvironment();
    std::vector<char*> envp = argumentPointers(environment);
    pid_t pid = 0;
    const int error = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return error == 0 ? pid : 0;
}

// Reads the tool's stdout until it ends, keeping the display serviced. A
// process that the tool left behind (a helper daemon it started) may hold
// the pipe open for ever, so once `ended` (the tool's pidfd, or -1) says the
// tool is gone, what it wrote is all there is.
void collectOutput(int out, int ended, const ToolWait& wait, ToolRun& run)
{
    bool watchDisplay = wait.displayFd >= 0 && wait.pumpDisplay;
    char buffer[4096];
    for (;;) {
        pollfd fds[3] = {{out, POLLIN, 0}, {watchDisplay ? wait.displayFd : -1, POLLIN, 0}, {ended, POLLIN, 0}};
        if (poll(fds, 3, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (watchDisplay && (fds[1].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) watchDisplay = false;
        if (watchDisplay && (fds[1].revents & POLLIN) != 0) wait.pumpDisplay();
        if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) == 0) {
            if (fds[2].revents != 0) return;  // the tool has ended and its pipe holds nothing more
            continue;
        }
        const ssize_t n = read(out, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        if (run.output.size() + static_cast<std::size_t>(n) > maxToolOutput)
            run.outputTooLong = true;  // drained on, so the tool never blocks on a full pipe
        else
            run.output.append(buffer, static_cast<std::size_t>(n));
    }
}

// A descriptor that becomes readable when the process ends; -1 when the
// kernel has none (before Linux 5.3) or the host reaped the child already.
// The system call itself: glibc's declaration lacks C linkage in 2.36.
int exitDescriptor(pid_t pid)
{
    return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
}

void waitForExit(pid_t pid, ToolRun& run)
{
    int status = 0;
    pid_t result = 0;
    do {
        result = waitpid(pid, &status, 0);
    } while (result < 0 && errno == EINTR);
    if (result == pid) {
        run.exited = WIFEXITED(status);
        run.exitCode = run.exited ? WEXITSTATUS(status) : -1;
        return;
    }
    // A host that ignores SIGCHLD or reaps every child leaves no status:
    // the dialog tools print an answer only when one was chosen.
    run.exited = true;
    run.exitCode = run.output.empty() ? 1 : 0;
}

ToolRun runTool(const Arguments& arguments, const ToolWait& wait)
{
    ToolRun run;
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) return run;
    const pid_t pid = spawnTool(arguments, pipeFds[1]);
    close(pipeFds[1]);
    if (pid != 0) {
        run.started = true;
        const int ended = exitDescriptor(pid);
        collectOutput(pipeFds[0], ended, wait, run);
        if (ended >= 0) close(ended);
    }
    close(pipeFds[0]);
    if (pid != 0) waitForExit(pid, run);
    // A tool that is there but cannot run here (not executable, or a host's
    // library path breaking it) exits 126 or 127. One that showed nothing
    // because of an error exits 255: so zenity ends when it does not know an
    // option, as some of its versions do not know --attach. Each counts as
    // missing, so the next tool or the editor's own panel serves.
    if (run.exited && (run.exitCode == 126 || run.exitCode == 127 || run.exitCode == 255)) run.started = false;
    return run;
}

std::string windowId(unsigned long owner)
{
    return std::to_string(owner);
}

// Where the dialog starts: the suggested name in the folder, or the folder.
std::string startPath(const FileDialogRequest& request)
{
    if (!request.suggestedName.empty()) return (request.folder / request.suggestedName).string();
    std::string folder = request.folder.string();
    if (folder.empty() || folder.back() != '/') folder += '/';
    return folder;
}

Arguments zenityFile(const FileDialogRequest& request, unsigned long owner)
{
    Arguments arguments{"zenity", "--file-selection", "--title=" + request.title};
    if (request.save) arguments.push_back("--save");
    if (request.save && request.overwritePrompt) arguments.push_back("--confirm-overwrite");
    arguments.push_back("--filename=" + startPath(request));
    arguments.push_back("--file-filter=" + request.filterName + " | " + request.filterPattern);
    if (owner != 0) arguments.insert(arguments.end(), {"--modal", "--attach=" + windowId(owner)});
    return arguments;
}

Arguments zenityMessage(const char* kind, const std::string& text, const std::string& caption, unsigned long owner)
{
    Arguments arguments{"zenity", kind, "--no-markup", "--title=" + caption, "--text=" + text};
    if (owner != 0) arguments.insert(arguments.end(), {"--modal", "--attach=" + windowId(owner)});
    return arguments;
}

Arguments zenityWarning(const std::string& text, const std::string& caption, unsigned long owner)
{
    return zenityMessage("--warning", text, caption, owner);
}

Arguments zenityQuestion(const std::string& text, const std::string& caption, unsigned long owner)
{
    return zenityMessage("--question", text, caption, owner);
}

// kdialog takes options before the dialog's own arguments.
Arguments kdialogCommon(const std::string& title, unsigned long owner)
{
    Arguments arguments{"kdialog", "--title", title};
    if (owner != 0) arguments.insert(arguments.end(), {"--attach", windowId(owner)});
    return arguments;
}

Arguments kdialogFile(const FileDialogRequest& request, unsigned long owner)
{
    Arguments arguments = kdialogCommon(request.title, owner);
    arguments.insert(arguments.end(), {request.save ? "--getsavefilename" : "--getopenfilename", startPath(request),
                                       request.filterPattern + "|" + request.filterName});
    return arguments;
}

Arguments kdialogWarning(const std::string& text, const std::string& caption, unsigned long owner)
{
    Arguments arguments = kdialogCommon(caption, owner);
    arguments.insert(arguments.end(), {"--sorry", text});
    return arguments;
}

Arguments kdialogQuestion(const std::string& text, const std::string& caption, unsigned long owner)
{
    Arguments arguments = kdialogCommon(caption, owner);
    arguments.insert(arguments.end(), {"--warningyesno", text});
    return arguments;
}

// The dialog programs, in the order they are tried. zenity asks before a
// save replaces a file (--confirm-overwrite); kdialog has no such option,
// and some of its versions replace without asking, so for it we ask.
struct DialogTool {
    Arguments (*file)(const FileDialogRequest&, unsigned long owner);
    Arguments (*warning)(const std::string& text, const std::string& caption, unsigned long owner);
    Arguments (*question)(const std::string& text, const std::string& caption, unsigned long owner);
    bool asksBeforeReplacing;
};

constexpr DialogTool dialogTools[] = {
    {zenityFile, zenityWarning, zenityQuestion, true},
    {kdialogFile, kdialogWarning, kdialogQuestion, false},
};

// The tool's answer: exit 0 with a path is a choice, exit 1 a cancel.
FileDialogResult fileAnswer(const ToolRun& run)
{
    FileDialogResult result;
    std::string path = run.output;
    if (!path.empty() && path.back() == '\n') path.pop_back();
    if (run.exited && run.exitCode == 1) {
        result.outcome = FileDialogResult::Outcome::Cancelled;
    } else if (run.exited && run.exitCode == 0 && !run.outputTooLong && !path.empty() &&
               path.find('\n') == std::string::npos) {
        result.outcome = FileDialogResult::Outcome::Chosen;
        result.path = path;
    } else {
        result.outcome = FileDialogResult::Outcome::Failed;
    }
    return result;
}

// The tools add no extension of their own: a name typed without one gets the
// default extension. As that may name an existing file, and as not every
// tool asks before replacing one, the overwrite question is then asked here.
void completeSaveChoice(const FileDialogRequest& request, const DialogTool& tool, unsigned long owner,
                        const ToolWait& wait, FileDialogResult& result)
{
    if (!request.save) return;
    const bool addsExtension = !request.defaultExtension.empty() && !result.path.has_extension();
    if (addsExtension) result.path += "." + request.defaultExtension;
    std::error_code error;
    if (!request.overwritePrompt || (tool.asksBeforeReplacing && !addsExtension) ||
        !std::filesystem::exists(result.path, error))
        return;
    const std::string question =
        result.path.filename().string() + " already exists.\nDo you want to replace it?";
    const ToolRun answer = runTool(tool.question(question, request.title, owner), wait);
    if (!(answer.exited && answer.exitCode == 0)) result.outcome = FileDialogResult::Outcome::Cancelled;
}

std::vector<pid_t>& unwaitedTools()
{
    static std::vector<pid_t> pids;
    return pids;
}

std::string homeFolder()
{
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] != '\0') return home;
    passwd entry{};
    passwd* found = nullptr;
    std::vector<char> buffer(16384);
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
        found->pw_dir == nullptr)
        return std::string();
    return found->pw_dir;
}

}  // namespace

FileDialogResult runFileDialog(const FileDialogRequest& request, unsigned long owner, const ToolWait& wait)
{
    for (const DialogTool& tool : dialogTools) {
        const ToolRun run = runTool(tool.file(request, owner), wait);
        if (!run.started) continue;
        FileDialogResult result = fileAnswer(run);
        if (result.outcome == FileDialogResult::Outcome::Chosen) completeSaveChoice(request, tool, owner, wait, result);
        return result;
    }
    FileDialogResult none;
    none.outcome = FileDialogResult::Outcome::Failed;
    return none;
}

bool runWarning(const std::string& text, const std::string& caption, unsigned long owner, const ToolWait& wait)
{
    for (const DialogTool& tool : dialogTools)
        if (runTool(tool.warning(text, caption, owner), wait).started) return true;
    return false;
}

bool openInFileManager(const std::filesystem::path& folder)
{
    const pid_t pid = spawnTool({"xdg-open", folder.string()}, -1);
    if (pid == 0) return false;
    unwaitedTools().push_back(pid);
    return true;
}

void reapFinishedTools()
{
    std::vector<pid_t>& pids = unwaitedTools();
    // waitpid answers the pid once it has ended, or -1 when the host reaped it.
    pids.erase(std::remove_if(pids.begin(), pids.end(), [](pid_t pid) { return waitpid(pid, nullptr, WNOHANG) != 0; }),
               pids.end());
}

bool userDataFolder(std::filesystem::path& folder)
{
    const char* data = std::getenv("XDG_DATA_HOME");
    if (data != nullptr && data[0] == '/') {
        folder = data;
        return true;
    }
    const std::string home = homeFolder();
    if (home.empty()) return false;
    folder = std::filesystem::path(home) / ".local" / "share";
    return true;
}

}  // namespace drums::x11
