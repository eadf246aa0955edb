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

static const char DS_HELP[] =
    "usage: knobwright [OPTION ...] SHADER.slo [SHADER.slo ...]\n"
    "       knobwright --list | --json [--strict] SHADER [SHADER ...]\n"
    "       knobwright -h | --help | --version\n"
    "\n"
    "Writes a Houdini dialog-script block for each compiled shader into RMshader.ds,\n"
    "RMlight.ds, RMdisplace.ds or RMatmosphere.ds (surface, light, displacement and\n"
    "volume shaders), each replaced whole at the end of a run that succeeds. The\n"
    "arguments are taken in order up to the first one that does not end in \".slo\".\n"
    "\n"
    "Options, before the first shader in any order (-- ends them):\n"
    "  -o DIR, --output-dir DIR, --output-dir=DIR\n"
    "                 write the four files into DIR, not the current directory\n"
    "  --strict       exit with status 3 when a shader cannot be found or read, is\n"
    "                 damaged or is skipped; one line each on standard error\n"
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
    "     directory or SOURCE_DATE_EPOCH\n"
    "  3  --list, --json: a shader could not be found or read; --strict also: a\n"
    "     shader came from a damaged file or was skipped\n"
    "\n"
    "See knobwright(1).\n";

const char* ds_HelpText() {
    return DS_HELP;
}

// The value of an option that takes one: after '=' in the same argument, or the next
// argument. Null after a message when there is none.
static const char* ds_OptionValue(int argc, char** argv, int* i, const char* name) {
    const char* argument = argv[*i];
    size_t length = std::strlen(name);
    if (argument[length] == '=')
        return argument + length + 1;
    if (*i + 1 < argc)
        return argv[++*i];
    std::fprintf(stderr, "knobwright: %s needs a directory (see --help)\n", name);
    return nullptr;
}

int ds_ReadOptions(int argc, char** argv, DsOptions* options) {
    *options = DsOptions{};
    options->mode = DS_MODE_CONVERT;
    int i = 1;
    for (; i < argc; ++i) {
        const char* argument = argv[i];
        // A name ending in ".slo" is a shader even when it starts with '-'.
        if (argument[0] != '-' || HasSloSuffix(argument))
            break;
        if (std::strcmp(argument, "--") == 0) {
            ++i;
            break;
        }
        if (std::strcmp(argument, "-h") == 0 || std::strcmp(argument, "--help") == 0) {
            options->mode = DS_MODE_HELP;
            return 0;
        }
        if (std::strcmp(argument, "--version") == 0) {
            options->mode = DS_MODE_VERSION;
            return 0;
        }
        if (std::strcmp(argument, "--strict") == 0) {
            options->strict = true;
        } else if (std::strcmp(argument, "--list") == 0 || std::strcmp(argument, "--json") == 0) {
            int mode = argument[2] == 'l' ? DS_MODE_LIST : DS_MODE_JSON;
            if (options->mode != DS_MODE_CONVERT && options->mode != mode) {
                std::fputs("knobwright: --list and --json exclude each other (see --help)\n",
                           stderr);
                return -1;
            }
            options->mode = mode;
        } else if (std::strcmp(argument, "-o") == 0 ||
                   (std::strncmp(argument, "--output-dir", 12) == 0 &&
                    (argument[12] == '\0' || argument[12] == '='))) {
            const char* name = argument[1] == 'o' ? "-o" : "--output-dir";
            options->outputDir = ds_OptionValue(argc, argv, &i, name);
            if (options->outputDir == nullptr)
                return -1;
        } else {
            std::fprintf(stderr, "knobwright: unknown option %s (see --help)\n", argument);
            return -1;
        }
    }
    options->first = i;
    return 0;
}

void ds_NoteShader(bool strict) {
    bool printed = false;
    const char* fault = SloQuery_Fault(&printed);
    if (fault == nullptr)
        return;
    ++dsFaultCount;
    // With KNOBWRIGHT_VERBOSE the report has been printed as it was made.
    if (strict && !printed)
        std::fprintf(stderr, "knobwright: %s\n", fault);
}

void ds_NoteSkipped(const char* argument, int after) {
    ++dsFaultCount;
    if (after == 0)
        std::fprintf(stderr, "knobwright: %s does not end in .slo: it was not converted\n",
                     argument);
    else
        std::fprintf(stderr,
                     "knobwright: %s does not end in .slo: it and the %d argument%s after it "
                     "were not converted\n",
                     argument, after, after == 1 ? "" : "s");
}

void ds_NoteNoShader(bool strict) {
    if (strict)
        std::fputs("knobwright: no shader named: no file was changed (see --help)\n", stderr);
    else
        std::fputs("knobwright: no shader named: the four files now hold only their headers "
                   "(see --help)\n",
                   stderr);
}

int ds_FaultCount() {
    return dsFaultCount;
}

void ds_ResetFaults() {
    dsFaultCount = 0;
}
