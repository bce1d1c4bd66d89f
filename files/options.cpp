/*
 * Turns the command line into a Settings and refuses what can't be carried out. parseCommandLine
 * runs getopt_long over argv and hands each answer to takeOption, which checks that option's value
 * by itself and stores it in the Settings or, for --check, --info and --json, in a ModesAsked.
 * Once the options are read, it gathers the operands, settles the one mode and calls
 * refuseCombinations, which judges the options against each other, since they may come in any
 * order. Each step answers kGoOn or an exit status, and the first status other than kGoOn ends the
 * parse. refuse prints the message for every rejected line and gives the status to pass up.
 */
#include "files/options.h"

#include <getopt.h>
#include <strings.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cli/exit_status.h"
#include "files/editorconfig/editorconfig.h"
#include "files/encoding/text_encoding.h"

namespace lnmap::files {

namespace {

// Printed with fputs, so a percent sign in it would need no doubling. It repeats by hand what the
// code below decides, such as the default Markdown patterns and the names each option takes, so a
// change there needs one here too.
const char kUsage[] =
    "Usage: lnmap-files [-f NAME] -t NAME [OPTION]... FILE|DIR...|-\n"
    "  or:  lnmap-files [-f NAME] [-t NAME] --gitattributes|--editorconfig\n"
    "           [OPTION]... FILE|DIR...\n"
    "  or:  lnmap-files --info [--json] [OPTION]... FILE|DIR...\n"
    "  or:  lnmap-files --index [--check] [OPTION]... PATH...\n"
    "Converts the line ends of files in place. A CR followed by LF is one line\n"
    "end (dos or os2); any other CR is one (mac), and any other LF (unix). NAME\n"
    "is one of these, in any case; -f also takes any, all three.\n"
    "\n"
    "  -f, --from=NAME          the line ends converted (default: any)\n"
    "  -t, --to=NAME            the line end they become\n"
    "      --gitattributes      each file's line end as git gives it in the working\n"
    "                           tree (its text and eol attributes, core.autocrlf,\n"
    "                           core.eol); files git takes as not text keep their\n"
    "                           line ends\n"
    "      --editorconfig       each file's line end as the end_of_line of the\n"
    "                           .editorconfig files above it says (with both,\n"
    "                           where .gitattributes sets none); -t for files no\n"
    "                           rule gives one (else their line ends are kept);\n"
    "                           its charset, insert_final_newline and\n"
    "                           trim_trailing_whitespace too, before --bom,\n"
    "                           --final-line-end and --trailing-whitespace\n"
    "  -r, --recursive          convert the files in folders and their subfolders\n"
    "      --cross-filesystems  walk into folders on other filesystems too\n"
    "      --include-vcs        walk into .git, .hg and .svn folders too\n"
    "      --no-ignore          walk what git ignores too (in a git working tree,\n"
    "                           -r leaves it out, as git status does)\n"
    "      --files0-from=FILE   also convert the NUL-separated names in FILE\n"
    "                           (- for standard input)\n"
    "      --exclude=PATTERN    leave alone the files and folders whose paths,\n"
    "                           from the current folder, match PATTERN as git\n"
    "                           matches .gitignore's (**, a leading /, !)\n"
    "      --exclude-from=FILE  the same for each line of FILE\n"
    "  -j, --jobs=N             convert N files at once (default: one per processor)\n"
    "      --convert-binary     convert files git's test takes as binary too (NUL\n"
    "                           bytes, control characters; every byte but the\n"
    "                           line ends is kept)\n"
    "      --exit-changed       end with status 1 where a file was converted (as a\n"
    "                           fix hook fails a commit it changed files of)\n"
    "      --follow-symlinks    convert the targets of symbolic links named as\n"
    "                           operands (the links stay links)\n"
    "  -p, --preserve-timestamps  keep access and modification times\n"
    "      --check              convert nothing; list the files that would change\n"
    "                           and exit with 1 if there are any\n"
    "      --format=gnu|github  with --check, one line a finding: FILE:LINE: message,\n"
    "                           or as GitHub's workflow commands (::error file=...)\n"
    "  -z, --null               with --check, end each name listed with a NUL\n"
    "      --bom=keep|add|remove  a UTF-8 byte order mark at the start (default\n"
    "                           keep; one is added only to valid UTF-8)\n"
    "      --final-line-end=keep|add|remove  a line end at the end of the file:\n"
    "                           added where the last line has none, or every one\n"
    "                           at the very end removed (default keep)\n"
    "      --trailing-whitespace=keep|remove  the spaces and tabs right before each\n"
    "                           line end and at the very end: kept (default) or\n"
    "                           removed\n"
    "      --fix-indentation    with --editorconfig, converting: rewrite indents\n"
    "                           as indent_style says (else a file's indentation\n"
    "                           is left and told; --check judges it either way)\n"
    "      --whitespace         inside a git repository, git's whitespace classes\n"
    "                           (core.whitespace, the whitespace attribute): each\n"
    "                           error as git diff --check finds it in the file\n"
    "                           added whole (--check), fixed as git apply\n"
    "                           --whitespace=fix fixes it\n"
    "      --keep-markdown-breaks[=PATTERNS]  where trailing whitespace goes, keep\n"
    "                           Markdown's hard breaks (two spaces ending a line\n"
    "                           another follows) in the files whose names match\n"
    "                           PATTERNS, comma-separated (default *.md,*.markdown)\n"
    "      --encoding=utf-16le|utf-16be  files without a byte order mark are UTF-16\n"
    "                           in this order (where no rule names an encoding);\n"
    "                           a file that begins with FF FE or FE FF is UTF-16\n"
    "                           anyway (line ends in code units; never transcoded)\n"
    "      --index              the blobs git has staged for the paths, by the\n"
    "                           staged .gitattributes: a text blob holds LF, as\n"
    "                           git add stores it; --check judges them, else\n"
    "                           they are renormalized and staged (never an\n"
    "                           unstaged edit) and their unedited working copies\n"
    "                           rewritten as git's checkout gives them; with\n"
    "                           --info, what each working file's blob holds too\n"
    "      --info               convert nothing; show the line ends each file holds\n"
    "      --json               with --info, as JSON Lines, one object a file\n"
    "      --flush=batch|file   flush converted files to disk in batches with one\n"
    "                           filesystem sync (default), or one file at a time\n"
    "      --batch=N            flush and rename at most N files together\n"
    "                           (default 4096)\n"
    "  -v, --verbose            list every file with what became of it, and a summary\n"
    "      --help               show this help and exit\n"
    "      --version            show the version and exit\n"
    "\n"
    "Left alone (told where named, counted where found; -v lists them): files\n"
    "that hold a NUL byte, files with more than one hard link, symbolic links,\n"
    "and anything that is not a regular file.\n"
    "Each file is written to a temporary file .lnmap-files-* in its folder,\n"
    "flushed to disk, and renamed over the original. The operand - alone\n"
    "converts standard input to standard output the same way (binary input, as\n"
    "its first MiB shows, passed on unchanged).\n"
    "Exit status: 0 all done, 1 --check found files to change (or converting\n"
    "left a file not as its rules say, or --exit-changed converted some), 2 usage\n"
    "error, 4 some file could not be converted.\n";

// Codes for the options that have no short letter. They start at 256, above any character value,
// so none can equal a letter such as 'f' or getopt_long's own answers '?' and ':' in takeOption's
// switch.
enum LongOnly : int {
    kCrossFilesystems = 256,
    kIncludeVcs,
    kNoIgnore,
    kFiles0From,
    kExclude,
    kExcludeFrom,
    kConvertBinary,
    kExitChanged,
    kFollowSymlinks,
    kCheck,
    kInfo,
    kEditorconfig,
    kGitattributes,
    kJson,
    kFlush,
    kBatch,
    kFormat,
    kBom,
    kFinalLineEnd,
    kTrailingWhitespace,
    kWhitespace,
    kFixIndentation,
    kKeepMarkdownBreaks,
    kIndex,
    kEncoding,
    kHelp,
    kVersion,
};

// With a null flag field, getopt_long returns the last field, so --from and -f reach the same
// case. It also takes an unambiguous beginning of a long name: --rec is --recursive, while --ver
// fits both --verbose and --version and is rejected, so a new name can make a once accepted
// abbreviation ambiguous. The all-zero entry ends the table and must stay last.
const option kOptions[] = {
    {"from", required_argument, nullptr, 'f'},
    {"to", required_argument, nullptr, 't'},
    {"recursive", no_argument, nullptr, 'r'},
    {"cross-filesystems", no_argument, nullptr, kCrossFilesystems},
    {"include-vcs", no_argument, nullptr, kIncludeVcs},
    {"no-ignore", no_argument, nullptr, kNoIgnore},
    {"files0-from", required_argument, nullptr, kFiles0From},
    {"exclude", required_argument, nullptr, kExclude},
    {"exclude-from", required_argument, nullptr, kExcludeFrom},
    {"jobs", required_argument, nullptr, 'j'},
    {"convert-binary", no_argument, nullptr, kConvertBinary},
    {"exit-changed", no_argument, nullptr, kExitChanged},
    {"follow-symlinks", no_argument, nullptr, kFollowSymlinks},
    {"preserve-timestamps", no_argument, nullptr, 'p'},
    {"check", no_argument, nullptr, kCheck},
    {"info", no_argument, nullptr, kInfo},
    {"json", no_argument, nullptr, kJson},
    {"editorconfig", no_argument, nullptr, kEditorconfig},
    {"gitattributes", no_argument, nullptr, kGitattributes},
    {"flush", required_argument, nullptr, kFlush},
    {"batch", required_argument, nullptr, kBatch},
    {"format", required_argument, nullptr, kFormat},
    {"null", no_argument, nullptr, 'z'},
    {"bom", required_argument, nullptr, kBom},
    {"final-line-end", required_argument, nullptr, kFinalLineEnd},
    {"trailing-whitespace", required_argument, nullptr, kTrailingWhitespace},
    {"whitespace", no_argument, nullptr, kWhitespace},
    {"fix-indentation", no_argument, nullptr, kFixIndentation},
    {"keep-markdown-breaks", optional_argument, nullptr, kKeepMarkdownBreaks},
    {"index", no_argument, nullptr, kIndex},
    {"encoding", required_argument, nullptr, kEncoding},
    {"verbose", no_argument, nullptr, 'v'},
    {"help", no_argument, nullptr, kHelp},
    {"version", no_argument, nullptr, kVersion},
    {nullptr, 0, nullptr, 0},
};

// The format must hold exactly one %s, which what fills; a fixed message is passed as what, with
// "%s" as the format, so that nothing in it is read as a conversion.
int refuse(const char* format, const char* what) {
    (void)std::fprintf(stderr, "lnmap-files: ");
    (void)std::fprintf(stderr, format, what);
    (void)std::fprintf(stderr, "\nTry 'lnmap-files --help' for more information.\n");
    // Returned so that a caller can write return refuse(...) and both print and stop in one
    // statement. It must differ from kGoOn, or a refused line would be carried on with.
    return kStatusBadParameters;
}

// An option the table lacks.
int refuseUnknown(char** argv) {
    // For an unknown letter, getopt_long leaves that letter in optopt. It is shown on its own
    // because it may stand inside a cluster: for -rq the message names -q, not the whole word.
    if (optopt != 0) {
        const char shortOption[] = {'-', static_cast<char>(optopt), '\0'};
        return refuse("unknown option '%s'", shortOption);
    }
    // An unknown long option leaves optopt at 0, and optind is already past it, so the word before
    // optind is the option as it was typed, with any =value.
    return refuse("unknown option '%s'", argv[optind - 1]);
}

// A whole decimal number from low to high.
bool numberIn(const char* text, long low, long high, long& n) {
    // strtol reports overflow only through errno and never clears it, hence the reset before the
    // call. An empty text leaves end at text, and "8k" leaves it at the k, so both fail. Leading
    // blanks and a plus sign are taken, as strtol takes them. n is written even on failure, so a
    // caller may use it only after true.
    char* end = nullptr;
    errno = 0;
    n = std::strtol(text, &end, 10);
    return errno == 0 && end != text && *end == '\0' && n >= low && n <= high;
}

// A value's name from a table of names and values, in any case.
template <class Value, class Names>
bool named(const char* name, const Names& names, Value& value) {
    // Names is any array whose entries have a name and a value. Where none matches, value keeps
    // what it held.
    for (const auto& known : names) {
        if (strcasecmp(name, known.name) == 0) {
            value = known.value;
            return true;
        }
    }
    return false;
}

constexpr Named<Flush> kFlushNames[] = {{"batch", Flush::batch}, {"file", Flush::file}};
// Format::names is left out, so it can't be asked for by name; refuseCombinations relies on this
// when it reads any other format as a sign that --format was given.
constexpr Named<Format> kFormatNames[] = {{"gnu", Format::gnu}, {"github", Format::github}};

// The kinds of line end a -f name stands for: one line end's (mac, dos,
// os2, unix, in any case), or any.
bool lineEndKindsNamed(const char* name, unsigned& kinds) {
    // The name "any" is tried first, because it stands for a set of kinds and not for a single
    // LineEnd. On false, kinds is left as it was.
    LineEnd end{};
    if (strcasecmp(name, "any") == 0) {
        kinds = kAnyLineEnd;
    } else if (lineEndNamed(name, std::strlen(name), end)) {
        kinds = kindOf(end);
    } else {
        return false;
    }
    return true;
}

// Takes one option (getopt_long's answer c) into settings: kGoOn, or the
// status to exit with.
// The modes asked for, each of which may be given once: the command line
// is refused where two are.
struct ModesAsked {
    // Held apart from settings.mode, which has room for one mode only: with both --check and
    // --info given, the later would hide the earlier and the clash could not be told.
    bool check = false;
    bool info = false;
    // Set only together with info, so a test of info covers --json too.
    bool json = false;
};

// Judges an option without regard to the others, as those it depends on may still follow. Most
// options given twice simply take the last value, while --exclude and --exclude-from add up. On a
// refusal, settings may already hold what earlier options stored, so the caller must not go on
// with it.
int takeOption(int c, char** argv, Settings& settings, ModesAsked& modes) {
    long n = 0;
    switch (c) {
        case 'f':
            if (!lineEndKindsNamed(optarg, settings.from))
                return refuse("unknown line end '%s' (mac, dos, os2, unix or any)", optarg);
            break;
        case 't':
            if (!lineEndNamed(optarg, std::strlen(optarg), settings.to))
                return refuse("unknown line end '%s' (mac, dos, os2 or unix)", optarg);
            // settings.to holds some line end whether or not -t was given, so this flag is what
            // tells refuseCombinations that one was asked for.
            settings.toGiven = true;
            break;
        case 'r': settings.recursive = true; break;
        case kCrossFilesystems: settings.crossFilesystems = true; break;
        case kIncludeVcs: settings.includeVcs = true; break;
        case kNoIgnore: settings.noIgnore = true; break;
        case kFiles0From: settings.files0From = optarg; break;
        case kExclude: settings.excludes.emplace_back(optarg); break;
        case kExcludeFrom: settings.excludeFrom.emplace_back(optarg); break;
        case 'j':
            // The range is checked before the cast, so the value always fits an unsigned: 0, -1
            // and 1025 are refused instead of wrapping or being cut.
            if (!numberIn(optarg, 1, 1024, n)) return refuse("invalid number of jobs '%s' (1 to 1024)", optarg);
            settings.jobs = static_cast<unsigned>(n);
            break;
        case kBatch:
            // 1 << 20 is the 1048576 of the message; the two must change together.
            if (!numberIn(optarg, 1, 1 << 20, n)) return refuse("invalid batch '%s' (1 to 1048576 files)", optarg);
            settings.batchFiles = static_cast<std::size_t>(n);
            break;
        case kConvertBinary: settings.convertBinary = true; break;
        case kExitChanged: settings.exitChanged = true; break;
        case kFollowSymlinks: settings.followSymlinks = true; break;
        case 'p': settings.preserveTimes = true; break;
        case kCheck: modes.check = true; break;
        case kInfo: modes.info = true; break;
        case kEditorconfig:
            // Refused as soon as it is read, so that a build without the library doesn't convert
            // files while leaving their .editorconfig rules out.
            if (!editorconfigBuilt())
                return refuse("%s", "--editorconfig: this lnmap-files was built without the EditorConfig library");
            settings.editorconfig = true;
            break;
        case kGitattributes: settings.gitattributes = true; break;
        // --json alone means --info --json. Setting info as well lets the test against --check in
        // refuseCombinations catch both.
        case kJson: modes.info = modes.json = true; break;
        case kFlush:
            if (!named(optarg, kFlushNames, settings.flush))
                return refuse("unknown flush '%s' (batch or file)", optarg);
            break;
        case kFormat:
            if (!named(optarg, kFormatNames, settings.format))
                return refuse("unknown format '%s' (gnu or github)", optarg);
            break;
        case 'z': settings.nullNames = true; break;
        case kBom:
            if (!named(optarg, kEdgeNames, settings.bom))
                return refuse("unknown --bom '%s' (keep, add or remove)", optarg);
            break;
        case kFinalLineEnd:
            if (!named(optarg, kEdgeNames, settings.finalLineEnd))
                return refuse("unknown --final-line-end '%s' (keep, add or remove)", optarg);
            break;
        case kTrailingWhitespace:
            // Not looked up in kEdgeNames, since add has no meaning here. Unlike the names found
            // through that table, these two must be in lower case. A later keep undoes an earlier
            // remove.
            if (std::strcmp(optarg, "keep") != 0 && std::strcmp(optarg, "remove") != 0)
                return refuse("unknown --trailing-whitespace '%s' (keep or remove)", optarg);
            settings.trimBlanks = std::strcmp(optarg, "remove") == 0;
            break;
        // Blobs are judged by the staged .gitattributes, so --index turns that source of rules on
        // itself. This also satisfies the test that otherwise asks for -t.
        case kIndex: settings.index = settings.gitattributes = true; break;
        case kWhitespace: settings.whitespace = true; break;
        case kFixIndentation: settings.fixIndentation = true; break;
        case kKeepMarkdownBreaks: {
            // A repeated option replaces the earlier list instead of adding to it.
            settings.markdownBreaks.clear();
            // optarg is null where no =PATTERNS was given. An optional value must be joined with
            // the equals sign: in "--keep-markdown-breaks notes.md", notes.md is an operand.
            const std::string patterns = optarg != nullptr ? optarg : "*.md,*.markdown";
            // Splits at the commas. For "*.md,*.txt", the first turn finds the comma at 4, takes 4
            // characters and moves to 5; the second finds none, takes the rest and stops.
            for (std::size_t at = 0;;) {
                const std::size_t comma = patterns.find(',', at);
                // npos as the length means up to the end of the text.
                std::string pattern = patterns.substr(at, comma == std::string::npos ? comma : comma - at);
                // Catches an empty value, two commas in a row and a comma at either end. After
                // "a," the search goes on at 2, the length of the text, where substr still gives
                // an empty string and doesn't throw.
                if (pattern.empty()) return refuse("%s", "--keep-markdown-breaks: an empty name pattern");
                settings.markdownBreaks.push_back(std::move(pattern));
                if (comma == std::string::npos) break;
                at = comma + 1;
            }
            break;
        }
        case kEncoding:
            // utf16Named also knows a name for UTF-16 without a byte order. That is refused here,
            // because the option exists to give the order for files that have no mark to show it.
            if (!utf16Named(optarg, settings.encoding) || settings.encoding == Encoding::utf16)
                return refuse("unknown encoding '%s' (utf-16le or utf-16be)", optarg);
            break;
        case 'v': settings.verbose = true; break;
        // Ends the parse at once: later options are not looked at and the combinations not judged.
        // So --help before an unknown option shows the help, while after one the line is refused.
        case kHelp: (void)std::fputs(kUsage, stdout); return kStatusDone;
        case kVersion: std::printf("lnmap-files (lnmap) %s\n", LNMAP_VERSION); return kStatusDone;
        // Comes back only because the short option string begins with a colon. The word shown is
        // the last one read, so -rj without a number is named as -rj.
        case ':': return refuse("option '%s' needs a value", argv[optind - 1]);
        default: return refuseUnknown(argv);
    }
    return kGoOn;
}

// Refuses the options that can't go together, and operands that can't.
int refuseCombinations(const Settings& settings, const ModesAsked& modes) {
    // Needs the mode settled and the operands gathered, so it runs last. It changes nothing and
    // reports only the first clash it meets, which makes the order of the tests decide the
    // message.
    if (modes.info && modes.check)
        return refuse("%s",
                      modes.json ? "--json and --check can't go together" : "--info and --check can't go together");
    if (settings.format != Format::names && !settings.checking()) return refuse("%s", "--format goes with --check");
    if (settings.index && (!settings.excludes.empty() || !settings.excludeFrom.empty()))
        return refuse("%s", "--exclude and --exclude-from don't go with --index");
    if (settings.exitChanged && (settings.checking() || settings.telling()))
        return refuse("%s", "--exit-changed goes with converting, not with --check or --info");
    if (settings.nullNames && !settings.checking()) return refuse("%s", "-z goes with --check");
    if (settings.fixIndentation && (!settings.editorconfig || !settings.converting()))
        return refuse("%s", "--fix-indentation goes with --editorconfig, converting");
    if (settings.whitespace && settings.telling())
        return refuse("%s", "--whitespace goes with --check or converting, not with --info");
    if (settings.whitespace && settings.index)
        return refuse("%s", "--whitespace judges the working files: not with --index");
    if (settings.nullNames && settings.format != Format::names)
        return refuse("%s", "-z and --format can't go together");
    // Without -t, another property named alone keeps the line ends.
    if (!settings.toGiven && !settings.telling() && !settings.editorconfig && !settings.gitattributes &&
        !settings.namesAnotherProperty())
        return refuse("%s", "-t NAME is needed (or --gitattributes, --editorconfig or --info)");
    if (settings.index) {
        // The staged blobs, by git's rule for their line ends.
        if (settings.toGiven || settings.from != kAnyLineEnd || settings.encoding != Encoding::bytes ||
            !settings.files0From.empty() || settings.followSymlinks)
            return refuse("%s",
                          "--index judges staged blobs by .gitattributes: it takes -r, -v, -z, --format, "
                          "--convert-binary, --info, operands, and with --check or --info --editorconfig and the "
                          "edge options");
        // Renormalizing stages line ends alone.
        if (!settings.checking() && !settings.telling() && (settings.editorconfig || settings.namesAnotherProperty()))
            return refuse("%s",
                          "--index renormalizes line ends alone: --editorconfig and the edge options go with "
                          "--index --check");
    }
    // Names read through --files0-from are enough without any operand.
    if (settings.operands.empty() && settings.files0From.empty()) return refuse("%s", "no file or folder named");
    // Only an operand that is exactly "-" means the stream; a file of that name can still be given
    // as ./-. The operand is looked for at any place, so "a.txt -" is refused below and not taken
    // as two files.
    const bool stream = std::find(settings.operands.begin(), settings.operands.end(), "-") != settings.operands.end();
    if (stream && (settings.operands.size() > 1 || !settings.files0From.empty()))
        return refuse("%s", "- (standard input to standard output) goes alone");
    if (stream && settings.recursive) return refuse("%s", "- (standard input) has no folders for -r to walk");
    // Must stay before the next test: --index has set gitattributes, so that test would otherwise
    // answer with a message about an option the user never gave.
    if (stream && settings.index) return refuse("%s", "- has no staged blob (--index names paths in git's index)");
    if (stream && (settings.gitattributes || settings.editorconfig || settings.whitespace))
        return refuse("%s", "- has no name for the tree's rules to take (-t gives its line end)");
    return kGoOn;
}

}  // namespace

// Operands are appended and options left out keep their values, so settings should come in fresh,
// with its defaults. getopt keeps its place in global variables, so two parses must not run at the
// same time.
int parseCommandLine(int argc, char** argv, Settings& settings) {
    ModesAsked modes;
    opterr = 0;  // our own messages
    // Starts the scan after the program's name, even if getopt was used before in this process.
    optind = 1;
    // The colon in front makes a missing value come back as ':' and not as '?', so takeOption can
    // tell it from an unknown option; a colon after f, t and j means they take a value. With no
    // plus sign in front, GNU getopt also finds options after operands, as in "src -r -t unix".
    for (int c; (c = getopt_long(argc, argv, ":f:t:rj:pvz", kOptions, nullptr)) != -1;) {
        if (int status = takeOption(c, argv, settings, modes); status != kGoOn) return status;
    }
    // By now GNU getopt has moved the operands behind the options, and optind is the first of
    // them. A "--" has been passed over, so names after it that begin with a dash arrive here as
    // operands.
    for (int i = optind; i < argc; ++i) settings.operands.emplace_back(argv[i]);
    // json is tested before info, because --json sets both and would otherwise end up as plain
    // info. Where info and check are both set, the choice made here doesn't matter:
    // refuseCombinations sees both in modes and refuses the line.
    settings.mode = modes.json ? Mode::json : modes.info ? Mode::info : modes.check ? Mode::check : Mode::convert;
    return refuseCombinations(settings, modes);
}

}  // namespace lnmap::files
