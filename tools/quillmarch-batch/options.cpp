/*
 * Parses the quillmarch-batch command line into an Options value and refuses combinations of
 * options that make no sense together. parseArguments walks the arguments after the program's
 * name. It sorts each one into a workbook, a flag, or an option with a value, taken after "=" or
 * from the next argument. Per-section options go through sectionOption, which splits "S=VALUE"
 * with sectionValue and sectionSlot. Text options are recognized by turning each slot table
 * caption into an option name. checkCombinations runs once, over the finished Options, so those
 * checks do not depend on the order in which the options were given.
 */
#include "options.h"

#include <cctype>

#include "job/setting_value.h"

namespace qm::command {

const char kUsage[] =
    "Usage: quillmarch-batch [--settings FILE] [--sheets \"LIST\"] [--output DIR] WORKBOOK...\n"
    "       quillmarch-batch [OPTIONS] [--files-from FILE [-0]] [--report json] [WORKBOOK...]\n"
    "       quillmarch-batch --no-settings --left-footer TEXT ... --in-place WORKBOOK...\n"
    "       quillmarch-batch --dry-run [OPTIONS] WORKBOOK...\n"
    "       quillmarch-batch [OPTIONS] --show-settings | --save-settings FILE\n"
    "       quillmarch-batch --list [--format text|csv|json] [--files-from FILE [-0]] WORKBOOK...\n"
    "       quillmarch-batch --help | --version\n"
    "\n"
    "Writes the page headers and footers of the saved job into each WORKBOOK and saves it,\n"
    "under its own file name, into the output folder.\n"
    "\n"
    "The job (S is a section: LH, CH, RH, LF, CF or RF, for left, center and right header and\n"
    "footer):\n"
    "  --settings FILE    read the job from this settings file instead of the user's own\n"
    "  --no-settings      start from an empty job instead: only the sections named on the command\n"
    "                     line are stamped, and every other section stays as each workbook has it\n"
    "  --left-header TEXT, --center-header TEXT, --right-header TEXT,\n"
    "  --left-footer TEXT, --center-footer TEXT, --right-footer TEXT\n"
    "                     the section's text instead of the job's; Excel's codes (&P page,\n"
    "                     &N pages, &D date, &T time, &F file, &A sheet) pass through\n"
    "  --mode S=MODE      append: add the section's text to the worksheet's own (default);\n"
    "                     replace: put it in its place\n"
    "  --font S=NAME      the section's font (default Arial)\n"
    "  --size S=N         the section's font size, a whole number from 1 to 409 (default 12)\n"
    "  --picture S=FILE   print the picture FILE (PNG or JPEG) in section S instead of the job's\n"
    "                     picture; \"S=\" prints none there. Pictures go into .xlsx, .xlsm, .xltx\n"
    "                     and .xltm workbooks; other formats get the texts only, and a report\n"
    "  --every-page       stamp the first-page and even-page headers and footers too, where a\n"
    "                     worksheet prints them (default: as the job's \"Every Page\" says)\n"
    "  --sheets LIST      stamp the worksheets at these positions, separated by single spaces\n"
    "                     (default: every worksheet)\n"
    "  --sheet-name NAME  stamp the worksheets of this exact name; may be given again, and adds\n"
    "                     to --sheets. A workbook with none of them is reported and not saved\n"
    "  --output DIR       save into DIR instead of the job's output folder\n"
    "  --in-place         save each workbook over itself, in its own folder\n"
    "  --show-settings    print the job in effect and run nothing\n"
    "  --save-settings FILE  keep the job in effect in FILE, in the window's settings format;\n"
    "                     with no workbooks given, nothing runs\n"
    "\n"
    "The run:\n"
    "  --ignore-locks     also save workbooks that an editor has open (a lock file such as\n"
    "                     .~lock.NAME# or ~$NAME beside them); by default each is reported\n"
    "                     and not saved\n"
    "  --files-from FILE  also take the workbooks named in FILE, one a line (\"-\": standard input)\n"
    "  -0, --null         the names in the --files-from list end with NUL bytes (find -print0)\n"
    "  --password-file FILE  the passwords to try on password-protected workbooks, one a line\n"
    "                     (\"-\": standard input); kept in memory only, never written anywhere.\n"
    "                     A workbook protected with Excel's default password opens without it\n"
    "  --report json      one JSON object per workbook on standard output (JSON Lines); the\n"
    "                     summary goes to standard error\n"
    "  --dry-run          write nothing: show each section before and after, and make the\n"
    "                     run's reports\n"
    "  --list             write nothing: list the headers and footers of every worksheet\n"
    "  --format F         the listing as tab-separated text (default), csv or json\n"
    "  -h, --help         show this text\n"
    "  --version          show the program's version\n"
    "\n"
    "Exit status: 0 when every workbook went through without a report, 1 when reports were\n"
    "made (or, listing, a workbook could not be read), 2 when nothing could be run.\n";

namespace {

// "LH" -> the left header slot, ...; nothing for another name.
std::optional<job::Slot> sectionSlot(const std::string& section) {
    // Scans kSlotTable in order and compares exactly, so the case must match the table's section
    // names.
    for (const job::SlotInfo& info : job::kSlotTable)
        if (section == info.section) return info.slot;
    return std::nullopt;
}

// "--left-header" -> the left header slot, ...: the slot's caption as an option.
std::optional<job::Slot> textOptionSlot(const std::string& name) {
    // The option names are rebuilt from the captions on every call, so they follow whatever
    // captions the slot table holds.
    for (const job::SlotInfo& info : job::kSlotTable) {
        std::string option = "--";
        // Each space becomes a hyphen and every other character is lowercased, so a caption such
        // as "Center Footer" gives "--center-footer".
        for (const char* c = info.caption; *c; ++c)
            option += *c == ' ' ? '-' : static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
        // The argument is compared as typed, so "--Left-Header" matches no slot and is later
        // refused as unknown.
        if (name == option) return info.slot;
    }
    return std::nullopt;
}

// The slot and the value of an option's "S=VALUE"; fails naming the option and the form it takes.
Result<std::pair<job::Slot, std::string>> sectionValue(const std::string& option, const std::string& value,
                                                       const std::string& form) {
    // The split is at the first '=', so "CF=a=b" gives the slot CF and the value "a=b".
    const auto eq = value.find('=');
    // With no '=' at all, sectionSlot is not called and the option fails like an unknown section.
    const auto slot = eq == std::string::npos ? std::nullopt : sectionSlot(value.substr(0, eq));
    if (!slot)
        return fault("The option \"" + option + "\" takes " + form +
                     ", with SECTION one of LH, CH, RH, LF, CF and RF, not \"" + value + "\".");
    // The value after '=' may be empty: "LF=" yields the LF slot and "", which --picture stores
    // and --font refuses.
    return std::pair{*slot, value.substr(eq + 1)};
}

// Reads one per-section option (--picture, --mode, --font, --size) into `options`.
Status sectionOption(const std::string& name, const std::string& value, Options& options) {
    if (name == "--picture") {
        const auto given = sectionValue(name, value, "SECTION=FILE");
        if (!given) return given.fault();
        // Every --picture is kept in order, including a second one for the same slot, and "" is
        // kept too.
        options.pictures.emplace_back(given->first, given->second);
        // The flag is set whether or not a file name follows the '=', so "S=" still counts as a
        // picture given for that slot.
        options.overrides.slot(given->first).pictureGiven = true;
        return {};
    }
    if (name == "--mode") {
        const auto given = sectionValue(name, value, "SECTION=append or SECTION=replace");
        if (!given) return given.fault();
        if (given->second != "append" && given->second != "replace")
            return fault("The option \"--mode\" takes append or replace after the section, not \"" + value + "\".");
        // "append" stores true and "replace" stores false. A later --mode for the same slot
        // overwrites an earlier one.
        options.overrides.slot(given->first).append = given->second == "append";
        return {};
    }
    if (name == "--font") {
        const auto given = sectionValue(name, value, "SECTION=NAME");
        if (!given) return given.fault();
        if (given->second.empty())
            return fault("The option \"--font\" needs a font's name after the section, as in \"CF=Arial\".");
        options.overrides.slot(given->first).fontName = given->second;
        return {};
    }
    // parseArguments calls this function only for the four per-section names, so reaching this
    // point means --size.
    const auto given = sectionValue(name, value, "SECTION=N");
    if (!given) return given.fault();
    // The run would leave a slot with another size unstamped in every workbook.
    if (!job::isPrintedFontSize(given->second))
        return fault(
            "The option \"--size\" takes a whole number from 1 to 409 after the section (the font sizes "
            "Excel prints), not \"" +
            value + "\".");
    // The size is kept as the text the user gave, once isPrintedFontSize has accepted it.
    options.overrides.slot(given->first).fontSize = given->second;
    return {};
}

// The combinations that make no sense, each refused with the reason.
Status checkCombinations(const Options& options) {
    const job::JobOverrides& o = options.overrides;
    bool slotGiven = false;
    // True as soon as any one slot reports given(), which is what the --list check below needs.
    for (const job::SlotOverride& slot : o.slots) slotGiven = slotGiven || slot.given();
    // --help and --version are not in this test, so they may go with --list.
    if (options.list && (options.dryRun || options.settingsFile || options.sheets || options.output ||
                         options.everyPage || options.ignoreLocks || slotGiven || !o.sheetNames.empty() || o.inPlace ||
                         options.noSettings || options.showSettings || options.saveSettings))
        return fault(
            "The option \"--list\" only reads workbooks: it takes no job (--settings, --no-settings, the texts, "
            "--mode, --font, --size, --picture, --sheets, --sheet-name, --output, --in-place, --every-page, "
            "--ignore-locks, --dry-run, --show-settings, --save-settings).");
    if (options.format && !options.list) return fault("The option \"--format\" goes with \"--list\".");
    // An empty filesFrom means no --files-from was given, since each one pushes its value.
    if (options.nulSeparated && options.filesFrom.empty())
        return fault("The option \"-0\" says how the list of \"--files-from\" is separated: it goes with that option.");
    // Any --report value other than "json" is refused here, before the --list conflict is checked.
    if (options.report && *options.report != "json")
        return fault("The report format \"" + *options.report + "\" is not json, the one --report writes.");
    if (options.report && options.list)
        return fault(
            "The option \"--report\" goes with a run or a dry run; a listing chooses its own with \"--format\".");
    if (options.format && *options.format != "text" && *options.format != "csv" && *options.format != "json")
        return fault("The listing format \"" + *options.format + "\" is not one of text, csv and json.");
    if (o.inPlace && options.output)
        return fault("The option \"--in-place\" saves each workbook over itself, so it does not go with \"--output\".");
    if (options.noSettings && options.settingsFile)
        return fault("The option \"--no-settings\" starts from an empty job, so it does not go with \"--settings\".");
    // Counts the entries that are exactly "-". A workbook named "-" on the command line is not
    // counted, because it lives in workbooks.
    const auto fromStandardInput = [](const std::vector<std::string>& files) {
        int n = 0;
        for (const std::string& f : files) n += f == "-";
        return n;
    };
    // For example, "--files-from -" together with "--password-file -" counts 2 and is refused, and
    // so is "--files-from -" given twice.
    if (fromStandardInput(options.filesFrom) + fromStandardInput(options.passwordFiles) > 1)
        return fault(
            "Standard input (\"-\") can be read once: give it to one \"--files-from\" or one \"--password-file\", "
            "and the other list in a file.");
    if (options.saveSettings && options.dryRun)
        return fault(
            "The option \"--save-settings\" writes a file, and a dry run writes nothing: give it without "
            "\"--dry-run\".");
    return {};
}

}  // namespace

// Index 0 holds the program's name, so the loop starts at 1.
Status parseArguments(const std::vector<std::string>& args, Options& options) {
    bool optionsEnded = false;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Only the first "--" ends the options. A later "--" is kept as a workbook name.
        if (!optionsEnded && arg == "--") {
            optionsEnded = true;
            continue;
        }
        // An empty argument, one not starting with '-', or a lone "-" is taken as a workbook.
        if (optionsEnded || arg.empty() || arg[0] != '-' || arg == "-") {
            options.workbooks.push_back(arg);
            continue;
        }
        // The flags take no value. "--dry-run=x" misses this table, reaches the valued options as
        // "--dry-run", and is refused as unknown.
        bool* flag = arg == "--help" || arg == "-h"   ? &options.help
                     : arg == "--version"             ? &options.version
                     : arg == "--ignore-locks"        ? &options.ignoreLocks
                     : arg == "--every-page"          ? &options.everyPage
                     : arg == "-0" || arg == "--null" ? &options.nulSeparated
                     : arg == "--list"                ? &options.list
                     : arg == "--dry-run"             ? &options.dryRun
                     : arg == "--no-settings"         ? &options.noSettings
                     : arg == "--show-settings"       ? &options.showSettings
                     : arg == "--in-place"            ? &options.overrides.inPlace
                                                      : nullptr;
        // Repeating a flag just sets it again, and no flag can be turned back off.
        if (flag) {
            *flag = true;
            continue;
        }
        std::string name = arg;
        std::optional<std::string> value;
        // Only "--name=value" is split, at its first '=', so the value may itself hold further '='
        // characters.
        if (const auto eq = arg.find('='); eq != std::string::npos) {
            name = arg.substr(0, eq);
            value = arg.substr(eq + 1);
        }
        // Computed before the unknown-option test so that the six text options pass it.
        const std::optional<job::Slot> textSlot = textOptionSlot(name);
        const bool perSection = name == "--picture" || name == "--mode" || name == "--font" || name == "--size";
        std::optional<std::string>* target = nullptr;
        // These options keep one value each, so a repeat overwrites the earlier one, while
        // --files-from, --password-file and --sheet-name accumulate.
        if (name == "--settings")
            target = &options.settingsFile;
        else if (name == "--sheets")
            target = &options.sheets;
        else if (name == "--output")
            target = &options.output;
        else if (name == "--format")
            target = &options.format;
        else if (name == "--report")
            target = &options.report;
        else if (name == "--save-settings")
            target = &options.saveSettings;
        else if (name != "--files-from" && name != "--password-file" && name != "--sheet-name" && !textSlot &&
                 !perSection)
            return fault("Unknown option \"" + name + "\".");
        // The value is the next argument, whatever it looks like: a text may start with "-".
        if (!value) {
            // An option given last with no "=" has nothing after it to take.
            if (i + 1 >= args.size()) return fault("The option \"" + name + "\" needs a value.");
            // Advancing i here makes the loop skip the consumed argument, even when it is "--" or
            // starts with "-".
            value = args[++i];
        }
        // target is null only when one of these branches handles the value, so the final else
        // always has a target to write.
        if (perSection) {
            if (const Status read = sectionOption(name, *value, options); !read) return read;
        } else if (textSlot) {
            // An empty text is stored as given, and a later option for the same slot replaces it.
            options.overrides.slot(*textSlot).text = *value;
        } else if (name == "--sheet-name") {
            // An empty value is refused here because a worksheet's name cannot be empty.
            if (value->empty()) return fault("The option \"--sheet-name\" needs a worksheet's name, not \"\".");
            options.overrides.sheetNames.push_back(*value);
        } else if (name == "--files-from") {
            options.filesFrom.push_back(*value);
        } else if (name == "--password-file") {
            options.passwordFiles.push_back(*value);
        } else {
            *target = *value;
        }
    }
    // The combination checks run only after every argument has been read. An earlier fault returns
    // with options partly filled.
    return checkCombinations(options);
}

}  // namespace qm::command
