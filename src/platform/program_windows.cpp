// The Windows program's start: its command line as UTF-16, and console text through
// WriteConsoleW. Only the program links this file; the DLL never touches its host's streams.
#include "platform/host.h"
#include "platform/wildcards.h"
#include "platform/windows_text.h"

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <io.h>
#include <process.h>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>
// After windows.h, whose types it uses.
#include <shellapi.h>

namespace {

// A standard stream that is a console, written through a pipe whose other end a thread reads
// and hands to WriteConsoleW: the runtime writes bytes, the console takes characters.
struct PlatformConsoleRoute {
    HANDLE console;
    int readEnd;
    HANDLE thread;
    int descriptor;
    FILE* stream;
};

PlatformConsoleRoute platformRoutes[2];
int platformRouteCount = 0;

constexpr size_t PLATFORM_CONSOLE_CHUNK = 4096;

// The length of the part of bytes that ends with a whole UTF-8 sequence: a sequence cut at
// the end waits for the next read. Bytes that are no UTF-8 pass (as U+FFFD).
size_t platform_WholeUtf8(const unsigned char* bytes, size_t length) {
    for (size_t back = 1; back <= 3 && back <= length; ++back) {
        unsigned char c = bytes[length - back];
        if ((c & 0xC0) == 0x80)
            continue; // a continuation byte: look further back for its lead
        size_t needed = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        return needed > back ? length - back : length;
    }
    return length;
}

void platform_WriteConsole(HANDLE console, const unsigned char* bytes, size_t length) {
    wchar_t wide[PLATFORM_CONSOLE_CHUNK + 4];
    int count = MultiByteToWideChar(CP_UTF8, 0, reinterpret_cast<const char*>(bytes),
                                    static_cast<int>(length), wide, PLATFORM_CONSOLE_CHUNK + 4);
    const wchar_t* p = wide;
    while (count > 0) {
        DWORD written = 0;
        if (!WriteConsoleW(console, p, static_cast<DWORD>(count), &written, nullptr) ||
            written == 0)
            return;
        p += written;
        count -= static_cast<int>(written);
    }
}

// Standard output and standard error take turns on the console a line at a time, so that a
// report never lands inside a processing line.
SRWLOCK platformConsoleLock = SRWLOCK_INIT;

void platform_WriteLines(HANDLE console, const unsigned char* bytes, size_t length) {
    AcquireSRWLockExclusive(&platformConsoleLock);
    platform_WriteConsole(console, bytes, length);
    ReleaseSRWLockExclusive(&platformConsoleLock);
}

unsigned __stdcall platform_CopyToConsole(void* argument) {
    auto* route = static_cast<PlatformConsoleRoute*>(argument);
    unsigned char bytes[PLATFORM_CONSOLE_CHUNK + 4];
    size_t kept = 0;
    for (;;) {
        int got = _read(route->readEnd, bytes + kept, PLATFORM_CONSOLE_CHUNK - kept);
        if (got <= 0)
            break;
        size_t total = kept + static_cast<size_t>(got);
        // Whole lines; a line longer than the buffer in pieces that end with whole characters.
        size_t whole = total;
        while (whole > 0 && bytes[whole - 1] != '\n')
            --whole;
        if (whole == 0 && total == PLATFORM_CONSOLE_CHUNK)
            whole = platform_WholeUtf8(bytes, total);
        if (whole > 0)
            platform_WriteLines(route->console, bytes, whole);
        kept = total - whole;
        std::memmove(bytes, bytes + whole, kept);
    }
    if (kept > 0)
        platform_WriteLines(route->console, bytes, kept);
    _close(route->readEnd);
    return 0;
}

void platform_FinishConsoles() {
    for (int i = 0; i < platformRouteCount; ++i) {
        PlatformConsoleRoute* route = &platformRoutes[i];
        std::fflush(route->stream);
        // Closing the pipe's writing end ends the thread once it has written the rest.
        _close(route->descriptor);
        WaitForSingleObject(route->thread, 10000);
        CloseHandle(route->thread);
    }
    platformRouteCount = 0;
}

void platform_RouteToConsole(DWORD which, int descriptor, FILE* stream) {
    HANDLE console = GetStdHandle(which);
    DWORD mode = 0;
    if (console == nullptr || console == INVALID_HANDLE_VALUE ||
        GetFileType(console) != FILE_TYPE_CHAR || !GetConsoleMode(console, &mode))
        return;
    // A handle of our own: moving the descriptor onto the pipe closes the one it had.
    HANDLE process = GetCurrentProcess();
    if (!DuplicateHandle(process, console, process, &console, 0, FALSE, DUPLICATE_SAME_ACCESS))
        return;
    int ends[2];
    if (_pipe(ends, PLATFORM_CONSOLE_CHUNK, _O_BINARY | _O_NOINHERIT) != 0) {
        CloseHandle(console);
        return;
    }
    std::fflush(stream);
    if (_dup2(ends[1], descriptor) != 0) {
        _close(ends[0]);
        _close(ends[1]);
        CloseHandle(console);
        return;
    }
    _close(ends[1]);
    _setmode(descriptor, _O_TEXT);
    // Unbuffered, as the runtime keeps a console stream: each line shows as it is written.
    std::setvbuf(stream, nullptr, _IONBF, 0);
    PlatformConsoleRoute* route = &platformRoutes[platformRouteCount];
    *route = PlatformConsoleRoute{console, ends[0], nullptr, descriptor, stream};
    uintptr_t thread = _beginthreadex(nullptr, 0, platform_CopyToConsole, route, 0, nullptr);
    if (thread == 0) {
        // The stream stays on the pipe, which nobody reads: give it back the console.
        int consoleDescriptor = _open("CONOUT$", _O_WRONLY | _O_TEXT);
        if (consoleDescriptor >= 0) {
            _dup2(consoleDescriptor, descriptor);
            _close(consoleDescriptor);
        }
        _close(ends[0]);
        CloseHandle(console);
        return;
    }
    route->thread = reinterpret_cast<HANDLE>(thread);
    if (platformRouteCount++ == 0)
        std::atexit(platform_FinishConsoles);
}

} // namespace

char** platform_StartProgram(int argc, char** argv, int* count) {
    int wideCount = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &wideCount);
    char** arguments = nullptr;
    if (wide != nullptr && wideCount > 0)
        arguments =
            static_cast<char**>(std::calloc(static_cast<size_t>(wideCount) + 1, sizeof(char*)));
    if (arguments != nullptr) {
        for (int i = 0; i < wideCount; ++i) {
            arguments[i] = platform_Narrow(wide[i]);
            if (arguments[i] == nullptr) {
                arguments = nullptr; // out of memory: the runtime's arguments as they are
                break;
            }
        }
    }
    if (wide != nullptr)
        LocalFree(wide);
    if (arguments != nullptr) {
        argc = wideCount;
        argv = arguments;
    }
    platform_RouteToConsole(STD_OUTPUT_HANDLE, 1, stdout);
    platform_RouteToConsole(STD_ERROR_HANDLE, 2, stderr);
    return platform_ExpandWildcards(argc, argv, count);
}
