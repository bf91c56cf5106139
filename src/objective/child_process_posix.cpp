#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <stdexcept>

#include "objective/child_process.h"

extern char** environ;

namespace powell::platform {
namespace {

// Both ends closed when a child is started: no other child inherits them.
struct Pipe {
  int read = -1;
  int write = -1;
};

Pipe openPipe() {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) {
    throw std::runtime_error(std::string("cannot open a pipe: ") + std::strerror(errno));
  }
  return {ends[0], ends[1]};
}

// Every signal blocked on this thread while it lives: a signal that lands
// between fork and exec would run the tool's handler in the child.
class SignalsHeld {
 public:
  SignalsHeld() {
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &previous_);
  }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;
  ~SignalsHeld() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }

 private:
  sigset_t previous_{};
};

void setDisposition(int number, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  sigaction(number, &action, nullptr);
}

void unblockEverySignal() {
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
}

// Every descriptor from first up closed, in a child that has no use for
// what the tool holds (a history's lock among them).
void closeFrom(int first) {
  if (close_range(static_cast<unsigned>(first), ~0U, 0) == 0) {
    return;
  }
  constexpr int mostDescriptors = 65536;  // where close_range is missing, a bound on the loop
  for (int descriptor = first; descriptor < mostDescriptors; ++descriptor) {
    close(descriptor);
  }
}

// The guard: a process forked from the tool with the tool's first child,
// which learns every child's process group as it starts and ends, and
// kills those still live once the tool has gone, however it went. The
// tool's end of the socket closes only when the tool ends: every other
// process that could hold it loses it at exec. It sees the end as the end
// of its input, so it needs no signal and no polling.
constexpr std::size_t guardedGroups = 4096;  // --jobs's most: one group per job at a time

struct GuardMessage {
  std::int32_t place = 0;
  std::int32_t group = 0;  // 0: the place is free again
};

// In the forked guard: async-signal-safe calls only, since the tool has
// threads whose locks the fork may have copied held.
[[noreturn]] void guardUntilTheToolEnds(int socket) {
  // A group of its own, out of the way of what is sent to the tool's, and
  // deaf to a closing terminal and Ctrl-C, which end the tool, not it.
  setpgid(0, 0);
  for (int number = 1; number < NSIG; ++number) {
    if (number != SIGKILL && number != SIGSTOP) {
      setDisposition(number, SIG_DFL);
    }
  }
  for (const int number : {SIGHUP, SIGINT, SIGQUIT, SIGPIPE, SIGTSTP, SIGTTIN, SIGTTOU}) {
    setDisposition(number, SIG_IGN);
  }
  unblockEverySignal();
  constexpr int input = 3;
  const int kept = fcntl(socket, F_DUPFD, input);
  const int nothing = open("/dev/null", O_RDWR);
  for (const int standard : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    if (nothing != -1) {
      dup2(nothing, standard);
    }
  }
  dup2(kept, input);
  closeFrom(input + 1);
  prctl(PR_SET_NAME, "powell guard", 0, 0, 0);
  pid_t groups[guardedGroups] = {};
  while (true) {
    GuardMessage message;
    const ssize_t count = recv(input, &message, sizeof message, 0);
    if (count == static_cast<ssize_t>(sizeof message)) {
      if (message.place >= 0 && static_cast<std::size_t>(message.place) < guardedGroups) {
        groups[message.place] = message.group;
      }
      continue;
    }
    if (count == -1 && errno == EINTR) {
      continue;
    }
    break;  // the tool has ended
  }
  for (const pid_t group : groups) {
    if (group > 0) {
      kill(-group, SIGKILL);
    }
  }
  _exit(0);
}

class Guard {
 public:
  // The child's place in the guard's list, -1 when there is no guard (it
  // could not start, or has gone) or no free place.
  int enlist(pid_t group) {
    const std::lock_guard lock(mutex_);
    if (!tried_) {
      start();
    }
    if (socket_ == -1) {
      return -1;
    }
    for (std::size_t place = 0; place < taken_.size(); ++place) {
      if (!taken_[place]) {
        if (!tell({static_cast<std::int32_t>(place), group})) {
          return -1;
        }
        taken_[place] = true;
        return static_cast<int>(place);
      }
    }
    return -1;
  }

  // Before the child is reaped, while its group's number cannot be taken
  // by another.
  void release(int place) {
    const std::lock_guard lock(mutex_);
    if (place < 0 || static_cast<std::size_t>(place) >= taken_.size()) {
      return;
    }
    taken_[static_cast<std::size_t>(place)] = false;
    if (socket_ != -1) {
      tell({place, 0});
    }
  }

 private:
  void start() {
    tried_ = true;
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) {
      return;  // children are still killed on every path the tool takes
    }
    pid_t id = -1;
    {
      const SignalsHeld held;
      id = fork();
      if (id == 0) {
        close(ends[0]);
        guardUntilTheToolEnds(ends[1]);
      }
    }
    close(ends[1]);
    if (id == -1) {
      close(ends[0]);
      return;
    }
    socket_ = ends[0];
    taken_.assign(guardedGroups, false);
  }

  bool tell(GuardMessage message) {
    ssize_t sent = 0;
    do {
      sent = send(socket_, &message, sizeof message, MSG_NOSIGNAL);
    } while (sent == -1 && errno == EINTR);
    if (sent != static_cast<ssize_t>(sizeof message)) {
      close(socket_);  // the guard has gone: the tool goes on without one
      socket_ = -1;
      return false;
    }
    return true;
  }

  std::mutex mutex_;
  bool tried_ = false;
  int socket_ = -1;
  std::vector<bool> taken_;
};

Guard& guard() {
  static Guard theGuard;
  return theGuard;
}

// A descriptor the child must have at a place of its own.
struct Placement {
  int from = -1;
  int to = -1;
};

// Everything the child needs, made before fork, after which it may call
// nothing that allocates or locks.
struct Launch {
  std::vector<std::string> files;  // where to look for the program, in PATH's order
  std::vector<std::string> words;
  std::vector<char*> argv;
  std::vector<Placement> placements;
  pid_t parent = 0;
  int report = -1;  // the exec's failure, as an errno, goes here
};

// As execvp looks: a name with a slash as it is, otherwise each folder of
// PATH (an empty one being the current folder).
std::vector<std::string> programFiles(const std::string& name) {
  if (name.empty() || name.find('/') != std::string::npos) {
    return {name};
  }
  const char* variable = std::getenv("PATH");
  const std::string path = variable != nullptr ? variable : "/bin:/usr/bin";
  std::vector<std::string> files;
  std::size_t begin = 0;
  while (true) {
    const std::size_t colon = path.find(':', begin);
    const std::string folder = path.substr(begin, colon == std::string::npos ? std::string::npos : colon - begin);
    files.push_back((folder.empty() ? std::string(".") : folder) + "/" + name);
    if (colon == std::string::npos) {
      return files;
    }
    begin = colon + 1;
  }
}

[[noreturn]] void failLaunch(int report, int error) {
  ssize_t written = 0;
  do {
    written = write(report, &error, sizeof error);
  } while (written == -1 && errno == EINTR);
  _exit(127);
}

// In the forked child: async-signal-safe calls only.
[[noreturn]] void becomeChild(const Launch& launch) {
  // Its own group, for killChild; and killed when the tool's thread that
  // started it ends, unless the tool has gone before this line.
  setpgid(0, 0);
  prctl(PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0);
  if (getppid() != launch.parent) {
    _exit(127);
  }
  // The tool's handlers are not the program's; what the tool ignores stays
  // ignored, but for SIGPIPE, which the tool may ignore for itself alone.
  for (int number = 1; number < NSIG; ++number) {
    struct sigaction current {};
    if (sigaction(number, nullptr, &current) == 0 && current.sa_handler != SIG_IGN && current.sa_handler != SIG_DFL) {
      setDisposition(number, SIG_DFL);
    }
  }
  setDisposition(SIGPIPE, SIG_DFL);
  // Each pipe end by way of a copy above every place, so that none is
  // overwritten before it has moved; the copies close at exec.
  constexpr int aboveThePlaces = 10;
  const int report = fcntl(launch.report, F_DUPFD_CLOEXEC, aboveThePlaces);
  if (report == -1) {
    _exit(127);
  }
  int copies[4] = {-1, -1, -1, -1};
  for (std::size_t i = 0; i < launch.placements.size(); ++i) {
    copies[i] = fcntl(launch.placements[i].from, F_DUPFD_CLOEXEC, aboveThePlaces);
    if (copies[i] == -1) {
      failLaunch(report, errno);
    }
  }
  const int nothing = open("/dev/null", O_RDONLY);
  if (nothing == -1 || dup2(nothing, STDIN_FILENO) == -1) {
    failLaunch(report, errno);
  }
  if (nothing != STDIN_FILENO) {
    close(nothing);
  }
  for (std::size_t i = 0; i < launch.placements.size(); ++i) {
    if (dup2(copies[i], launch.placements[i].to) == -1) {
      failLaunch(report, errno);
    }
  }
  unblockEverySignal();
  int error = 0;
  for (const std::string& file : launch.files) {
    execve(file.c_str(), launch.argv.data(), environ);
    const int reason = errno;
    if (reason == EACCES) {
      error = EACCES;  // as execvp: tell it only when no folder had the program
    } else if (reason == ENOENT || reason == ENOTDIR) {
      error = error == 0 ? reason : error;
    } else {
      error = reason;
      break;
    }
  }
  failLaunch(report, error);
}

const char* signalName(int number) {
  switch (number) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGFPE: return "SIGFPE";
    case SIGILL: return "SIGILL";
    case SIGABRT: return "SIGABRT";
    case SIGKILL: return "SIGKILL";
    case SIGTERM: return "SIGTERM";
    case SIGINT: return "SIGINT";
    case SIGPIPE: return "SIGPIPE";
    default: return nullptr;
  }
}

std::string describe(bool exited, int number) {
  if (exited) {
    return "exited with status " + std::to_string(number);
  }
  const char* name = signalName(number);
  const char* text = strsignal(number);
  std::string how = "was killed by signal " + std::to_string(number);
  if (text != nullptr || name != nullptr) {
    how += " (";
    how += text != nullptr ? text : "";
    how += name != nullptr ? std::string(text != nullptr ? ", " : "") + name : "";
    how += ")";
  }
  return how;
}

void reap(pid_t id) {
  int status = 0;
  while (waitpid(id, &status, 0) == -1 && errno == EINTR) {
  }
}

}  // namespace

bool runsChildProcesses() { return true; }

std::string ownExecutable() {
  char path[PATH_MAX];
  const ssize_t size = readlink("/proc/self/exe", path, sizeof path);
  if (size <= 0 || static_cast<std::size_t>(size) >= sizeof path) {
    throw std::runtime_error("cannot find the tool's own file (/proc/self/exe) to start workers");
  }
  return std::string(path, static_cast<std::size_t>(size));
}

Child startChild(const std::vector<std::string>& argv, ChildPipes pipes) {
  Child child;
  Launch launch;
  launch.files = programFiles(argv.at(0));
  launch.words = argv;
  for (std::string& word : launch.words) {
    launch.argv.push_back(word.data());
  }
  launch.argv.push_back(nullptr);
  std::vector<int> childEnds;
  const auto closeAll = [&child, &childEnds] {
    for (int& end : childEnds) {
      closeStream(end);
    }
    closeStream(child.input);
    closeStream(child.output);
    closeStream(child.errors);
  };
  try {
    // The child's end goes to its descriptor target; ours is returned.
    const auto pipeTo = [&launch, &childEnds](int target, bool childReads) {
      const Pipe pipe = openPipe();
      childEnds.push_back(childReads ? pipe.read : pipe.write);
      launch.placements.push_back({childEnds.back(), target});
      return childReads ? pipe.write : pipe.read;
    };
    if (pipes == ChildPipes::output) {
      child.output = pipeTo(STDOUT_FILENO, false);
      child.errors = pipeTo(STDERR_FILENO, false);
    } else {
      constexpr int workerInput = 3;
      constexpr int workerOutput = 4;
      child.input = pipeTo(workerInput, true);
      child.output = pipeTo(workerOutput, false);
    }
    const Pipe report = openPipe();
    childEnds.push_back(report.write);
    launch.report = report.write;
    launch.parent = getpid();
    pid_t id = -1;
    int forkError = 0;
    {
      const SignalsHeld held;
      id = fork();
      if (id == 0) {
        becomeChild(launch);
      }
      forkError = errno;
    }
    for (int& end : childEnds) {
      closeStream(end);
    }
    int reportEnd = report.read;
    if (id == -1) {
      closeStream(reportEnd);
      throw std::runtime_error("cannot run " + argv[0] + ": " + std::strerror(forkError));
    }
    setpgid(id, id);  // as the child does, whichever comes first
    child.id = id;
    child.guarded = guard().enlist(id);
    int error = 0;
    ssize_t count = 0;
    do {
      count = read(reportEnd, &error, sizeof error);
    } while (count == -1 && errno == EINTR);
    closeStream(reportEnd);
    if (count == static_cast<ssize_t>(sizeof error)) {
      guard().release(child.guarded);
      reap(id);
      child.id = 0;
      throw std::runtime_error("cannot run " + argv[0] + ": " + std::strerror(error));
    }
  } catch (...) {
    closeAll();
    throw;
  }
  return child;
}

void waitForStreams(std::span<const int> streams, std::span<bool> ready, int timeoutMs) {
  std::vector<pollfd> watched;
  for (const int stream : streams) {
    watched.push_back({stream, POLLIN, 0});
  }
  // A signal cuts the wait short, as a wake-up: the caller looks at its
  // stop request and deadlines and waits again.
  const int count = poll(watched.data(), watched.size(), timeoutMs);
  for (std::size_t i = 0; i < watched.size(); ++i) {
    ready[i] = count > 0 && watched[i].revents != 0;
  }
}

long readStream(int stream, char* buffer, std::size_t size) {
  ssize_t count = 0;
  do {
    count = read(stream, buffer, size);
  } while (count == -1 && errno == EINTR);
  return static_cast<long>(count);
}

bool writeStream(int stream, const void* data, std::size_t size) {
  // A worker that died leaves a pipe without a reader: the write must fail
  // with EPIPE rather than end the tool by SIGPIPE, whatever the tool's
  // disposition of it is otherwise.
  struct sigaction ignore {};
  struct sigaction previous {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, &previous);
  const char* bytes = static_cast<const char*>(data);
  bool written = true;
  while (size > 0) {
    const ssize_t count = write(stream, bytes, size);
    if (count == -1 && errno == EINTR) {
      continue;
    }
    if (count <= 0) {
      written = false;
      break;
    }
    bytes += count;
    size -= static_cast<std::size_t>(count);
  }
  sigaction(SIGPIPE, &previous, nullptr);
  return written;
}

void closeStream(int& stream) {
  if (stream != -1) {
    close(stream);
    stream = -1;
  }
}

bool childEnded(const Child& child, ChildEnd& end) {
  siginfo_t info{};
  int result = 0;
  do {
    // Not reaped: until killChild reaps it, its number is not another's,
    // and its group can be killed without reaching a stranger.
    result = waitid(P_PID, static_cast<id_t>(child.id), &info, WEXITED | WNOHANG | WNOWAIT);
  } while (result == -1 && errno == EINTR);
  if (result == -1) {
    end.succeeded = false;
    end.how = "ended unseen";
    return true;
  }
  if (info.si_pid == 0) {
    return false;
  }
  const bool exited = info.si_code == CLD_EXITED;
  end.succeeded = exited && info.si_status == 0;
  end.how = describe(exited, info.si_status);
  return true;
}

void killChild(Child& child) {
  if (child.id <= 0) {
    return;
  }
  const auto id = static_cast<pid_t>(child.id);
  kill(-id, SIGKILL);
  kill(id, SIGKILL);  // a child that left its group
  guard().release(child.guarded);
  child.guarded = -1;
  reap(id);
  child.id = 0;
}

}  // namespace powell::platform
