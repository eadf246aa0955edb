// The leading options, the output directory, and what a run tells about the shaders it
// could not use.
#include "driver/driver.h"
#include "query/query.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

// Shaders of this run that could not be found or read, came from a damaged file, or were
// skipped by the stop rule.
static int dsFaultCount = 0;

// -q, --quiet: the failures that do not decide the exit status go untold.
static bool dsQuiet = false;

// The synopsis, which is also the usage a run without arguments prints.
#define DS_SYNOPSIS                                                                                \
    "usage: knobwright [OPTION ...] SHADER.slo [SHADER.slo ...]\n"                                 \
    "       knobwright [OPTION ...] -a | --all\n"                                                  \
    "       knobwright --remove [-o DIR] [-q] [--strict] NAME [NAME ...]\n"                        \
    "       knobwright --list | --json [--strict] [-q] [-p PATH] SHADER [SHADER ...]\n"            \
    "       knobwright -h | --help | --version\n"

static const char DS_USAGE[] = DS_SYNOPSIS;

static const char DS_HELP[] =
    DS_SYNOPSIS "\n"
                "Writes a Houdini dialog-script block for each compiled shader into RMshader.ds,\n"
                "RMlight.ds, RMdisplace.ds or RMatmosphere.ds (surface, light, displacement and\n"
                "volume shaders), each replaced whole at the end of a run that succeeds. The\n"
                "arguments are taken in order up to the first one that does not end in \".slo\".\n"
                "Each shader that cannot be found or read, or is damaged, gets a line on\n"
                "standard error.\n"
                "\n"
                "Options, before the first shader in any order (-- ends them; an option after\n"
                "a shader is refused):\n"
                "  -o DIR, --output-dir DIR, --output-dir=DIR\n"
                "                 write the four files into DIR, not the current directory\n"
                "  -p PATH, --shader-path PATH, --shader-path=PATH\n"
                "                 search the shaders along PATH, as a /shaderpath entry after\n"
                "                 the configuration files (& their path, @ the standard one;\n"
                "                 folders separated by ':', in the Windows program by ';')\n"
                "  -u, --update   start from the four files as they are: each shader named\n"
                "                 gets its block where its old one stood, or in byte order of\n"
                "                 the names (at the end of a file that is not in that order);\n"
                "                 the blocks of other shaders stay as they were\n"
                "  -a, --all      every shader found along the shader path, in byte order of\n"
                "                 the names, instead of shaders named\n"
                "  --prune        with --update: also remove each block whose shader is no\n"
                "                 longer found along the shader path\n"
                "  --check        write nothing: exit with status 4 when the four files differ\n"
                "                 from what the run would write, a line for each difference\n"
                "  --remove       remove every block of each shader named; read no shader\n"
                "  --strict       exit with status 3 when a shader cannot be found or read, is\n"
                "                 damaged or is skipped\n"
                "  -q, --quiet    without --strict, do not tell the shaders that could not be\n"
                "                 used, the arguments the walk skipped or a run without shaders\n"
                "  --list         print each shader's parameters for a reader; write no file\n"
                "  --json         print them as one JSON document; write no file\n"
                "  -h, --help     print this help\n"
                "  --version      print the program's version\n"
                "\n"
                "Environment:\n"
                "  RMANCONFIG          the installation's diruruze.ini (ZEVIZADU, RDIR unused)\n"
                "  ZEVIZADU            the installation root, whose etc/diruruze.ini is read\n"
                "  RDIR                a folder whose diruruze.ini is read after ZEVIZADU's\n"
                "  HOME                $HOME/.diruruze.ini and $HOME/diruruze.ini are read\n"
                "  VIVI_DUMP_DEFAULTS  print each defaults file tried and each entry stored\n"
                "  VIVI_ARCHITECTURE   the text that replaces %ARCH and $ARCH in file names\n"
                "  SOURCE_DATE_EPOCH   the time in the headers, in seconds since 1970 (UTC)\n"
                "  KNOBWRIGHT_VERBOSE  print every report about a shader file on standard error\n"
                "\n"
                "Exit status:\n"
                "  0  the run completed\n"
                "  1  memory ran out\n"
                "  2  an output file or standard output failed, or a bad option, output\n"
                "     directory or SOURCE_DATE_EPOCH, or no shader named; --update, --remove,\n"
                "     --check: an output not written by this program or not a regular file,\n"
                "     or a folder that cannot be locked; also with the new files in place:\n"
                "     an old file that could not be removed\n"
                "  3  --list, --json: a shader could not be found or read; --strict also: a\n"
                "     shader came from a damaged file or was skipped, or a name of --remove\n"
                "     has no block\n"
                "  4  --check: the files differ from what the run would write\n"
                "\n"
                "See knobwright(1).\n";

const char* ds_HelpText() {
    return DS_HELP;
}

const char* ds_UsageText() {
    return DS_USAGE;
}

// What each option does.
enum DsOptionCode {
    DS_OPT_HELP,
    DS_OPT_VERSION,
    DS_OPT_STRICT,
    DS_OPT_QUIET,
    DS_OPT_LIST,
    DS_OPT_JSON,
    DS_OPT_OUTPUT_DIR,
    DS_OPT_SHADER_PATH,
    DS_OPT_UPDATE,
    DS_OPT_ALL,
    DS_OPT_PRUNE,
    DS_OPT_CHECK,
    DS_OPT_REMOVE,
};

struct DsOptionRow {
    const char* name;
    int code;          // DsOptionCode
    const char* value; // what its value is, for the message when it is missing; null: none
};

// The program's options, one row for each spelling. Reading the leading options and
// refusing an option after the shaders both go by this table, so a new option is a row.
// An option with a value takes it from the next argument, or a long one after '='.
static const DsOptionRow dsOptionTable[] = {
    {"-h", DS_OPT_HELP, nullptr},
    {"--help", DS_OPT_HELP, nullptr},
    {"--version", DS_OPT_VERSION, nullptr},
    {"--strict", DS_OPT_STRICT, nullptr},
    {"-q", DS_OPT_QUIET, nullptr},
    {"--quiet", DS_OPT_QUIET, nullptr},
    {"--list", DS_OPT_LIST, nullptr},
    {"--json", DS_OPT_JSON, nullptr},
    {"-o", DS_OPT_OUTPUT_DIR, "a directory"},
    {"--output-dir", DS_OPT_OUTPUT_DIR, "a directory"},
    {"-p", DS_OPT_SHADER_PATH, "a path"},
    {"--shader-path", DS_OPT_SHADER_PATH, "a path"},
    {"-u", DS_OPT_UPDATE, nullptr},
    {"--update", DS_OPT_UPDATE, nullptr},
    {"-a", DS_OPT_ALL, nullptr},
    {"--all", DS_OPT_ALL, nullptr},
    {"--prune", DS_OPT_PRUNE, nullptr},
    {"--check", DS_OPT_CHECK, nullptr},
    {"--remove", DS_OPT_REMOVE, nullptr},
};

// The row of the option that argument is (its name alone, or a long option with a value
// and "=VALUE"), or null. *inlineValue is the value after '=', or null.
static const DsOptionRow* ds_FindOption(const char* argument, const char** inlineValue) {
    *inlineValue = nullptr;
    for (const DsOptionRow& row : dsOptionTable) {
        size_t length = std::strlen(row.name);
        if (std::strncmp(argument, row.name, length) != 0)
            continue;
        if (argument[length] == '\0')
            return &row;
        if (argument[length] == '=' && row.value != nullptr && row.name[1] == '-') {
            *inlineValue = argument + length + 1;
            return &row;
        }
    }
    return nullptr;
}

// Refuses the first argument from first on that is one of the options: written after the
// shaders, it would otherwise end the walk or be looked for as a shader, and the run would
// go on without it. A name that ends in ".slo" is a shader, as everywhere.
static int ds_RefuseLateOption(int argc, char** argv, int first) {
    for (int i = first; i < argc; ++i) {
        const char* value = nullptr;
        const DsOptionRow* row = HasSloSuffix(argv[i]) ? nullptr : ds_FindOption(argv[i], &value);
        if (row != nullptr) {
            std::fprintf(stderr, "knobwright: %s must come before the shaders (see --help)\n",
                         row->name);
            return -1;
        }
    }
    return 0;
}

// The refusals of options that do not go together, in order; each row is one rule. Returns
// 0, or -1 after the message.
static int ds_RefuseCombinations(const DsOptions* options, bool remove) {
    const char* listing = options->mode == DS_MODE_LIST   ? "--list"
                          : options->mode == DS_MODE_JSON ? "--json"
                                                          : nullptr;
    if (remove) {
        const char* other = options->update  ? "--update"
                            : options->all   ? "--all"
                            : options->check ? "--check"
                            : options->prune ? "--prune"
                                             : listing;
        if (other != nullptr) {
            std::fprintf(stderr, "knobwright: --remove cannot take %s (see --help)\n", other);
            return -1;
        }
        return 0;
    }
    const char* writing = options->update  ? "--update"
                          : options->check ? "--check"
                          : options->prune ? "--prune"
                                           : nullptr;
    if (listing != nullptr && writing != nullptr) {
        std::fprintf(stderr, "knobwright: %s writes no file and cannot take %s (see --help)\n",
                     listing, writing);
        return -1;
    }
    if (options->prune && !options->update) {
        std::fputs("knobwright: --prune needs --update (see --help)\n", stderr);
        return -1;
    }
    return 0;
}

int ds_ReadOptions(int argc, char** argv, DsOptions* options) {
    *options = DsOptions{};
    options->mode = DS_MODE_CONVERT;
    if (argc <= 1) {
        options->mode = DS_MODE_USAGE;
        options->first = argc;
        return 0;
    }
    bool remove = false;
    int i = 1;
    bool ended = false; // by "--": nothing after it is an option
    for (; i < argc; ++i) {
        const char* argument = argv[i];
        // A name ending in ".slo" is a shader even when it starts with '-'.
        if (argument[0] != '-' || HasSloSuffix(argument))
            break;
        if (std::strcmp(argument, "--") == 0) {
            ++i;
            ended = true;
            break;
        }
        const char* value = nullptr;
        const DsOptionRow* row = ds_FindOption(argument, &value);
        if (row == nullptr) {
            std::fprintf(stderr, "knobwright: unknown option %s (see --help)\n", argument);
            return -1;
        }
        if (row->value != nullptr && value == nullptr) {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "knobwright: %s needs %s (see --help)\n", row->name,
                             row->value);
                return -1;
            }
            value = argv[++i];
        }
        switch (row->code) {
        case DS_OPT_HELP:
            options->mode = DS_MODE_HELP;
            return 0;
        case DS_OPT_VERSION:
            options->mode = DS_MODE_VERSION;
            return 0;
        case DS_OPT_STRICT:
            options->strict = true;
            break;
        case DS_OPT_QUIET:
            options->quiet = true;
            break;
        case DS_OPT_UPDATE:
            options->update = true;
            break;
        case DS_OPT_ALL:
            options->all = true;
            break;
        case DS_OPT_PRUNE:
            options->prune = true;
            break;
        case DS_OPT_CHECK:
            options->check = true;
            break;
        case DS_OPT_REMOVE:
            remove = true;
            break;
        case DS_OPT_LIST:
        case DS_OPT_JSON: {
            int mode = row->code == DS_OPT_LIST ? DS_MODE_LIST : DS_MODE_JSON;
            if (options->mode != DS_MODE_CONVERT && options->mode != mode) {
                std::fputs("knobwright: --list and --json exclude each other (see --help)\n",
                           stderr);
                return -1;
            }
            options->mode = mode;
            break;
        }
        case DS_OPT_OUTPUT_DIR:
            options->outputDir = value;
            break;
        case DS_OPT_SHADER_PATH:
            options->shaderPath = value;
            break;
        default:
            break;
        }
    }
    if (ds_RefuseCombinations(options, remove) != 0)
        return -1;
    if (remove)
        options->mode = DS_MODE_REMOVE;
    options->first = i;
    // The first shader is argv[i]; the options are looked for after it.
    if (!ended && ds_RefuseLateOption(argc, argv, i + 1) != 0)
        return -1;
    if (options->all && i < argc) {
        std::fputs("knobwright: --all takes no shader names (see --help)\n", stderr);
        return -1;
    }
    return 0;
}

int ds_UseShaderPath(const DsOptions* options) {
    if (options->shaderPath == nullptr)
        return 0;
    // Reading the configuration may print the defaults dump, which a listing keeps off
    // standard output.
    if (options->mode == DS_MODE_LIST || options->mode == DS_MODE_JSON)
        SloQuery_SetDumpStream(stderr);
    if (SloQuery_UseShaderPath(options->shaderPath) == 0)
        return 0;
    std::fprintf(stderr, "knobwright: cannot use shader path %s: %s\n", options->shaderPath,
                 std::strerror(ENOMEM));
    return -1;
}

void ds_SetQuiet(bool quiet) {
    dsQuiet = quiet;
}

bool ds_Quiet() {
    return dsQuiet;
}

void ds_NoteShader(bool decisive) {
    bool printed = false;
    const char* fault = SloQuery_Fault(&printed);
    if (fault == nullptr)
        return;
    ++dsFaultCount;
    // With KNOBWRIGHT_VERBOSE the report has been printed as it was made.
    if (!printed && (decisive || !dsQuiet))
        std::fprintf(stderr, "knobwright: %s\n", fault);
}

void ds_NoteSkipped(const char* argument, int after, bool strict) {
    ++dsFaultCount;
    if (dsQuiet && !strict)
        return;
    if (after == 0)
        std::fprintf(stderr, "knobwright: %s does not end in .slo: it was not converted\n",
                     argument);
    else
        std::fprintf(stderr,
                     "knobwright: %s does not end in .slo: it and the %d argument%s after it "
                     "were not converted\n",
                     argument, after, after == 1 ? "" : "s");
}

void ds_NoteNoShader() {
    std::fputs("knobwright: no shader named: no file was changed (see --help)\n", stderr);
}

void ds_NoteNoneRead(bool strict) {
    if (dsQuiet && !strict)
        return;
    std::fputs("knobwright: no shader could be read: no file was changed\n", stderr);
}

int ds_FaultCount() {
    return dsFaultCount;
}

void ds_ResetFaults() {
    dsFaultCount = 0;
}
