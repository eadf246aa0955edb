// Helpers shared by the unit tests.
#include "support/testutil.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

// Gives tests scratch directories, whole-file access, byte streams, gzip data and a way to run a
// child process. The pieces build on one another: a child run captures its output in files inside
// a temporary directory and reads them back before that directory is destroyed, and the
// huge-string sample goes through the general gzip helper. Failure to create a temporary directory
// aborts the test process.
TempDir::TempDir() {
    const char* base = std::getenv("TMPDIR");
    // An empty TMPDIR is treated like an unset one; otherwise the directory would land in the file
    // system root.
    std::string pattern =
        std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/knobwright-test.XXXXXX";
    // mkdtemp replaces the X characters in place, so it needs a writable, terminated buffer.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) == nullptr) {
        std::perror("mkdtemp");
        std::abort();
    }
    path = buffer.data();
}

TempDir::~TempDir() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}

void kw_WriteFile(const std::string& path, const std::string& content) {
    std::filesystem::path p(path);
    // A bare file name has an empty parent path, for which there is nothing to create.
    if (p.has_parent_path())
        std::filesystem::create_directories(p.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

// A file that cannot be opened gives an empty string, just as an empty file does.
std::string kw_ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

ByteStream* kw_MemoryStream(const std::string& data) {
    auto* stream = static_cast<ByteStream*>(std::calloc(1, sizeof(ByteStream)));
    // The extra byte keeps the allocation non-empty when data is empty; count still holds the true
    // size.
    auto* buffer = static_cast<unsigned char*>(std::malloc(data.size() + 1));
    std::memcpy(buffer, data.data(), data.size());
    stream->fd = -1;
    stream->flags = BS_OWNRECORD | BS_OWNBUFFER | BS_BUFFERED | BS_ATEND;
    stream->openFlags = OPEN_READ;
    stream->count = static_cast<int>(data.size());
    stream->bufSize = static_cast<unsigned>(data.size() + 1);
    stream->ptr = buffer;
    stream->buf = buffer;
    stream->gz = nullptr;
    stream->ahead = nullptr;
    return stream;
}

ByteStream* kw_FileStream(const std::string& path, unsigned bufSize) {
    int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0)
        return nullptr;
    ByteStream* stream = nullptr;
    if (bs_NewFromDescriptor(fd, OPEN_READ, &stream) != BS_OK) {
        // Until the stream exists the descriptor belongs to this function; after that, failure is
        // cleaned up through bs_Close.
        close(fd);
        return nullptr;
    }
    if (bs_AttachBuffer(stream, bufSize, nullptr) != BS_OK) {
        bs_Close(stream);
        return nullptr;
    }
    return stream;
}

std::string kw_Gzip(const std::string& data) {
    z_stream z{};
    // Adding 16 to the window bits makes zlib write a gzip header and trailer instead of its own
    // format.
    deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    // Sizing the output from deflateBound lets a single Z_FINISH call complete; the string is then
    // cut to the bytes really produced.
    std::string out(deflateBound(&z, static_cast<uLong>(data.size())) + 64, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

std::string kw_Fixture(const std::string& relativePath) {
    return kw_ReadFile(std::string(KW_TESTS_DIR) + "/" + relativePath);
}

std::string kw_Written(void (*write)(FILE*, const char*), const char* text) {
    FILE* out = std::tmpfile();
    write(out, text);
    std::string result;
    // Rewinding flushes what was written and permits the switch from writing to reading on the
    // same stream.
    std::rewind(out);
    for (int c = std::fgetc(out); c != EOF; c = std::fgetc(out))
        result += static_cast<char>(c);
    std::fclose(out);
    return result;
}

ChildResult kw_Run(const std::vector<std::string>& argv, const ChildOptions& options) {
    TempDir capture;
    std::string outPath = capture / "out";
    std::string errPath = capture / "err";
    // A pipe whose reading end is closed before the child starts: every write fails.
    int brokenPipe[2] = {-1, -1};
    if (options.stdoutBrokenPipe && pipe(brokenPipe) == 0)
        close(brokenPipe[0]);
    // Empties the stdio buffers first, so the child does not inherit a copy of pending output.
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        // The capture file is created even if output is redirected below, so reading it back then
        // gives an empty string. The broken pipe takes precedence over stdoutPath, which must name
        // an existing file because it is opened without O_CREAT.
        int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (!options.stdoutPath.empty())
            out = open(options.stdoutPath.c_str(), O_WRONLY);
        // The default action, whatever the test runner set: the program must ignore
        // SIGPIPE itself.
        if (options.stdoutBrokenPipe) {
            out = brokenPipe[1];
            signal(SIGPIPE, SIG_DFL);
        }
        int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int in = open("/dev/null", O_RDONLY);
        dup2(out, 1);
        dup2(err, 2);
        dup2(in, 0);
        // Changing directory after the opens keeps relative output paths tied to the parent's
        // directory, whereas a relative argv[0] is resolved in the new one. Setup failures have
        // their own statuses: 126 here, 125 for the limit and 127 for a failed execve.
        if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0)
            _exit(126);
        if (options.limitResource >= 0) {
            rlimit limit{};
            limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(options.limitValue);
            if (setrlimit(options.limitResource, &limit) != 0)
                _exit(125);
        }
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        std::vector<char*> envp;
        for (const std::string& e : options.env)
            envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
        execve(args[0], args.data(), envp.data());
        // _exit skips the exit handlers and stdio flushing inherited from the test process.
        _exit(127);
    }
    if (brokenPipe[1] >= 0)
        close(brokenPipe[1]);
    ChildResult result;
    int status = 0;
    // A signal handled by the parent can interrupt the wait, which is then simply repeated.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // Follows the shell convention: exit code 3 gives 3, and death by signal 9 gives 137.
    if (WIFEXITED(status))
        result.status = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        result.status = 128 + WTERMSIG(status);
    result.out = kw_ReadFile(outPath);
    result.err = kw_ReadFile(errPath);
    return result;
}

// Decided at compile time. The __has_feature test is nested because a compiler lacking that macro
// could not parse it within a combined condition.
bool kw_UnderAddressSanitizer() {
#if defined(__SANITIZE_ADDRESS__)
    return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    return true;
#else
    return false;
#endif
#else
    return false;
#endif
}

std::string kw_GzipOfOneHugeString() {
    // 16 << 20 is 16,777,216, the length declared in the text. One fewer letter follows, and the
    // newline brings the total to that number. Repeating a single letter is what makes the result
    // compress so well.
    const int size = 16 << 20;
    std::string shader = "big 0 0 0 0 0 0 0 0 0 0 13\n1 " + std::to_string(size) + "\n" +
                         std::string(size - 1, 'a') + "\n0\n0\n0\n0\n";
    return kw_Gzip(shader);
}
