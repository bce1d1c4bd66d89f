#include "files/windows/console_windows.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>

#include "files/windows/wide_names.h"

namespace lnmap::files {

namespace {

// How many bytes at the end of a span begin a UTF-8 sequence it cuts.
std::size_t cutAtEnd(const std::string& text) {
    for (std::size_t back = 1; back <= 3 && back <= text.size(); ++back) {
        const auto byte = static_cast<unsigned char>(text[text.size() - back]);
        if ((byte & 0xC0) == 0x80) continue;  // a continuation: its lead is further back
        const std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
        return length > back ? back : 0;
    }
    return 0;
}

bool writeAll(HANDLE console, const std::wstring& text) {
    const wchar_t* at = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        DWORD wrote = 0;
        const auto asked = static_cast<DWORD>(std::min<std::size_t>(left, 16384));
        if (!WriteConsoleW(console, at, asked, &wrote, nullptr) || wrote == 0) return false;
        at += wrote;
        left -= wrote;
    }
    return true;
}

HANDLE copyOf(HANDLE handle) {
    HANDLE copy = nullptr;
    const HANDLE self = GetCurrentProcess();
    return DuplicateHandle(self, handle, self, &copy, 0, FALSE, DUPLICATE_SAME_ACCESS) ? copy : nullptr;
}

}  // namespace

// The stream's descriptor is pointed at a pipe; a thread reads it and writes
// the console what it holds, as UTF-16.
ConsoleStream::ConsoleStream(int stream) : stream_(stream) {
    const HANDLE given = GetStdHandle(stream == 1 ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
    DWORD mode = 0;
    if (given == INVALID_HANDLE_VALUE || given == nullptr || !GetConsoleMode(given, &mode)) return;
    const HANDLE console = copyOf(given);  // the stream's own goes with the switch below
    HANDLE read = nullptr, write = nullptr;
    if (console == nullptr) return;
    if (!CreatePipe(&read, &write, nullptr, 0)) {
        CloseHandle(console);
        return;  // written to the console as it is
    }
    const int fd = _open_osfhandle(reinterpret_cast<std::intptr_t>(write), _O_WRONLY | _O_TEXT);
    (void)std::fflush(stream == 1 ? stdout : stderr);
    if (fd < 0 || _dup2(fd, stream) != 0) {
        if (fd >= 0) {
            (void)_close(fd);
        } else {
            CloseHandle(write);
        }
        CloseHandle(read);
        CloseHandle(console);
        return;
    }
    (void)_close(fd);
    console_ = console;
    mode_ = mode;
    // Where the console has it, the progress line's escape sequences work.
    (void)SetConsoleMode(console, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
    thread_ = std::thread([this, read] {
        char buffer[4096];
        std::string carried;
        for (;;) {
            DWORD got = 0;
            if (!ReadFile(read, buffer, sizeof buffer, &got, nullptr) || got == 0) break;
            carried.append(buffer, got);
            const std::size_t cut = cutAtEnd(carried);
            const std::string_view whole(carried.data(), carried.size() - cut);
            if (!failed_ && !writeAll(console_, wideName(whole))) failed_ = true;
            carried.erase(0, carried.size() - cut);
        }
        if (!carried.empty() && !failed_ && !writeAll(console_, wideName(carried))) failed_ = true;
        CloseHandle(read);
    });
}

ConsoleStream::~ConsoleStream() { (void)finish(); }

bool ConsoleStream::finish() {
    if (console_ == nullptr) return true;
    (void)std::fflush(stream_ == 1 ? stdout : stderr);
    // The stream back on the console: the pipe's end closes, and the thread
    // writes what is left and ends.
    const HANDLE back = copyOf(console_);
    const int fd = back != nullptr ? _open_osfhandle(reinterpret_cast<std::intptr_t>(back), _O_WRONLY | _O_TEXT) : -1;
    if (fd < 0 || _dup2(fd, stream_) != 0) {
        if (back != nullptr && fd < 0) CloseHandle(back);
        (void)_close(stream_);  // the pipe's end, at least, so the thread ends
        failed_ = true;
    }
    if (fd >= 0) (void)_close(fd);
    thread_.join();
    (void)SetConsoleMode(console_, mode_);
    CloseHandle(console_);
    console_ = nullptr;
    return !failed_;
}

}  // namespace lnmap::files
