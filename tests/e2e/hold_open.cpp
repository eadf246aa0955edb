// Holds a file open for an end-to-end case, as another Windows program (an editor, a
// viewer) would while the converter runs:
//
//   hold_open FILE MARKER STOP [SHARING]
//
// opens FILE for reading, letting others open it only as SHARING allows ("read", the
// default: reading only, so it can be neither written nor replaced; "read-write": reading
// and writing, so it can be written but not replaced, deleted or renamed), creates MARKER
// once it holds the file, and closes it and exits once STOP exists. It gives up after a
// minute, so that a runner that failed to make STOP cannot leave it behind for good.
//
// Status: 0 after STOP, 1 for wrong arguments, 2 when FILE cannot be opened, 3 when MARKER
// cannot be made, 4 when the minute passed without STOP.
#include <windows.h>

#include <cstdio>
#include <cstring>

// How long the file is held at most, and how often STOP is looked for, in milliseconds.
static const ULONGLONG HOLD_LIMIT_MS = 60000;
static const DWORD POLL_MS = 10;

int main(int argc, char** argv) {
    if (argc < 4 || argc > 5) {
        std::fputs("usage: hold_open FILE MARKER STOP [read|read-write]\n", stderr);
        return 1;
    }
    const char* file = argv[1];
    const char* marker = argv[2];
    const char* stop = argv[3];
    DWORD sharing = FILE_SHARE_READ;
    if (argc == 5) {
        if (std::strcmp(argv[4], "read-write") == 0) {
            sharing = FILE_SHARE_READ | FILE_SHARE_WRITE;
        } else if (std::strcmp(argv[4], "read") != 0) {
            std::fprintf(stderr, "hold_open: unknown sharing %s\n", argv[4]);
            return 1;
        }
    }

    HANDLE held = CreateFileA(file, GENERIC_READ, sharing, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (held == INVALID_HANDLE_VALUE) {
        std::fprintf(stderr, "hold_open: cannot open %s: error %lu\n", file, GetLastError());
        return 2;
    }
    HANDLE made =
        CreateFileA(marker, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (made == INVALID_HANDLE_VALUE) {
        std::fprintf(stderr, "hold_open: cannot make %s: error %lu\n", marker, GetLastError());
        CloseHandle(held);
        return 3;
    }
    CloseHandle(made);

    ULONGLONG deadline = GetTickCount64() + HOLD_LIMIT_MS;
    while (GetFileAttributesA(stop) == INVALID_FILE_ATTRIBUTES) {
        if (GetTickCount64() >= deadline) {
            std::fprintf(stderr, "hold_open: %s did not appear; letting %s go\n", stop, file);
            CloseHandle(held);
            return 4;
        }
        Sleep(POLL_MS);
    }
    CloseHandle(held);
    return 0;
}
