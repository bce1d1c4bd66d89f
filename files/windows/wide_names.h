// Names between UTF-16, as Windows keeps them, and the UTF-8 the rest of
// lnmap-files works in; and an argument on a Windows command line. Any
// sequence of 16-bit units is a Windows name, a lone surrogate too: it is written as the three bytes UTF-8 would give
// its value (as WTF-8 does), so that every name comes back as it was.
#pragma once

#include <string>
#include <string_view>

namespace lnmap::files {

std::string narrowName(std::u16string_view wide);
// The units of a name narrowName gave, or of any UTF-8; a byte that begins
// no sequence stands for itself as a unit of its own value.
std::u16string widenName(std::string_view narrow);

// An argument written so that the C runtime and CommandLineToArgvW read it
// back as it is: quoted where empty or holding a space, tab or quote, a
// quote escaped, and the backslashes before a quote (or the closing one)
// doubled.
std::u16string commandLineArgument(std::u16string_view arg);

#ifdef _WIN32
// The same for the Windows API's own strings, whose wchar_t is a UTF-16 unit.
std::string narrowName(std::wstring_view wide);
std::wstring wideName(std::string_view narrow);
#endif

}  // namespace lnmap::files
