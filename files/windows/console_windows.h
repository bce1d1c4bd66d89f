// On Windows, what the program writes to standard output and error goes to
// a console through WriteConsoleW, so that the console shows UTF-8 names as
// the characters they are whatever its code page; and a console takes the
// progress line's escape sequences.
#pragma once

#include <thread>

namespace lnmap::files {

class ConsoleStream {
public:
    // stream: 1 or 2, the C runtime's descriptor. Nothing changes where it
    // is not a console.
    explicit ConsoleStream(int stream);
    ~ConsoleStream();
    ConsoleStream(const ConsoleStream&) = delete;
    ConsoleStream& operator=(const ConsoleStream&) = delete;
    // Writes what is left and restores the stream: false where the console
    // refused some of it. Before the program ends.
    bool finish();
    // Whether the stream is a console written through it.
    bool onConsole() const { return console_ != nullptr; }

private:
    int stream_;
    void* console_ = nullptr;  // the console's handle, while ours
    unsigned long mode_ = 0;   // its mode before
    bool failed_ = false;      // a write to the console failed
    std::thread thread_;
};

}  // namespace lnmap::files
