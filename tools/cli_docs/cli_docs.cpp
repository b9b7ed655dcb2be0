// cli_docs: the man page and the bash completion of a command-line program,
// made at build time from the program's own --help, so that neither can
// drift from the options it takes.
//
//   cli_docs PROGRAM NAME MAN_PAGE COMPLETION
//
// runs "PROGRAM --help", "PROGRAM --version" and "PROGRAM <command> --help"
// for each command its help lists, and writes:
// - MAN_PAGE, section 1: NAME from the help's first sentence, SYNOPSIS from
//   its usage line, DESCRIPTION the help itself, and a COMMANDS section
//   with each command's help, every text as the program prints it;
// - COMPLETION, a bash script: the commands, each command's options, the
//   values an option lists in braces ("{embedded,nats}"); where an option
//   takes another value, and for every other word, bash's own completion
//   (file names).
// The help is read in the layout CLI11 prints: "Options:" and
// "Subcommands:" sections, each entry on a line of its own indented by two
// spaces. Exit status 0, or 1 with the reason on standard error.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Option {
    std::vector<std::string> names;  // "-h", "--help"
    bool takes_value = false;
    std::vector<std::string> values;  // the choices it lists, if any
};

struct Help {
    std::string text;
    std::vector<Option> options;
    std::vector<std::string> commands;
};

std::string Quoted(const std::string &s) {
    std::string out = "'";
    for (char c : s)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

bool Run(const std::string &program, const std::string &args, std::string *out) {
    FILE *p = popen((Quoted(program) + " " + args + " 2>&1").c_str(), "r");
    if (p == nullptr)
        return false;
    char chunk[4096];
    size_t n;
    out->clear();
    while ((n = fread(chunk, 1, sizeof chunk, p)) > 0)
        out->append(chunk, n);
    return pclose(p) == 0;
}

std::vector<std::string> Lines(const std::string &text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

std::vector<std::string> Split(const std::string &s, char by) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(s);
    while (std::getline(in, part, by))
        parts.push_back(part);
    return parts;
}

// "  --port INT:NUMBER=1414      queue manager port" and the like.
Option ParseOption(const std::string &line) {
    Option o;
    std::string entry = line.substr(2);
    size_t end = entry.find("  ");
    entry = entry.substr(0, end);
    size_t space = entry.find(' ');
    o.names = Split(entry.substr(0, space), ',');
    if (space == std::string::npos)
        return o;
    std::string type = entry.substr(space + 1);
    o.takes_value =
        !type.empty() && type.compare(0, 8, "Excludes") != 0 && type.compare(0, 5, "Needs") != 0;
    size_t open = type.find('{'), close = type.find('}');
    if (open != std::string::npos && close != std::string::npos && close > open)
        o.values = Split(type.substr(open + 1, close - open - 1), ',');
    return o;
}

Help ParseHelp(const std::string &text) {
    Help h;
    h.text = text;
    std::string section;
    for (const std::string &line : Lines(text)) {
        if (!line.empty() && line[0] != ' ') {
            section = line;
            continue;
        }
        if (line.size() < 3 || line.compare(0, 2, "  ") != 0 || line[2] == ' ')
            continue;
        if (section == "Options:" && line[2] == '-')
            h.options.push_back(ParseOption(line));
        else if (section == "Subcommands:")
            h.commands.push_back(line.substr(2, line.find(' ', 2) - 2));
    }
    return h;
}

// One line for roff: backslashes escaped, and not read as a request.
std::string RoffLine(const std::string &line) {
    std::string escaped;
    for (char c : line)
        escaped += c == '\\' ? std::string("\\e") : std::string(1, c);
    if (!escaped.empty() && (escaped[0] == '.' || escaped[0] == '\''))
        escaped = "\\&" + escaped;
    return escaped;
}

// A text for roff's no-fill mode, line by line.
std::string Roff(const std::string &text) {
    std::string out;
    for (const std::string &line : Lines(text))
        out += RoffLine(line) + "\n";
    return out;
}

std::string Upper(std::string s) {
    for (char &c : s)
        c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    return s;
}

std::string ManPage(const std::string &name, const std::string &version, const Help &top,
                    const std::vector<Help> &commands) {
    std::vector<std::string> lines = Lines(top.text);
    std::string summary = lines.empty() ? name : lines[0];
    if (summary.compare(0, name.size() + 2, name + ": ") == 0)
        summary = summary.substr(name.size() + 2);
    summary = summary.substr(0, summary.find(". "));
    if (!summary.empty() && summary.back() == '.')
        summary.pop_back();
    // The commands' list is left to the COMMANDS section, which gives each
    // command's whole help.
    std::string usage, description;
    bool listing_commands = false;
    for (const std::string &line : lines) {
        if (!line.empty() && line[0] != ' ')
            listing_commands = line == "Subcommands:";
        if (line.compare(0, 7, "Usage: ") == 0)
            usage = line.substr(7);
        else if (!listing_commands)
            description += line + "\n";
    }
    while (description.size() >= 2 && description.compare(description.size() - 2, 2, "\n\n") == 0)
        description.pop_back();
    std::ostringstream man;
    man << ".TH \"" << Upper(name) << "\" \"1\" \"\" \"" << version << "\" \"User Commands\"\n"
        << ".SH NAME\n"
        << RoffLine(name) << " \\- " << RoffLine(summary) << "\n.SH SYNOPSIS\n.nf\n"
        << Roff(usage) << ".fi\n.SH DESCRIPTION\n.nf\n"
        << Roff(description) << ".fi\n";
    if (!commands.empty()) {
        man << ".SH COMMANDS\n";
        for (size_t i = 0; i < commands.size(); ++i)
            man << ".SS \"" << name << " " << top.commands[i] << "\"\n.nf\n"
                << Roff(commands[i].text) << ".fi\n";
    }
    return man.str();
}

std::string Words(const std::vector<std::string> &words) {
    std::string s;
    for (const std::string &w : words)
        s += (s.empty() ? "" : " ") + w;
    return s;
}

// The case branch of one command ("" for the program itself).
std::string Branch(const std::string &command, const Help &h) {
    std::vector<std::string> all, takes;
    std::string choices;
    for (const Option &o : h.options) {
        all.insert(all.end(), o.names.begin(), o.names.end());
        if (o.takes_value)
            takes.insert(takes.end(), o.names.begin(), o.names.end());
        for (const std::string &n : o.names)
            if (!o.values.empty())
                choices += "            " + n + ") COMPREPLY=($(compgen -W \"" + Words(o.values) +
                           "\" -- \"$cur\")); return ;;\n";
    }
    std::string b = "        " + (command.empty() ? std::string("\"\"") : command) + ")\n";
    b += "            options=\"" + Words(all) + "\"\n";
    b += "            takes=\" " + Words(takes) + " \"\n";
    if (!choices.empty())
        b += "            case $prev in\n" + choices + "            esac\n";
    return b + "            ;;\n";
}

std::string Completion(const std::string &name, const Help &top,
                       const std::vector<Help> &commands) {
    std::string function = "_" + name;
    for (char &c : function)
        if (c == '-')
            c = '_';
    const std::string names = Words(top.commands);
    std::string pattern;
    for (const std::string &c : top.commands)
        pattern += (pattern.empty() ? "" : "|") + c;
    std::ostringstream s;
    s << "# bash completion for " << name << ", made from its --help by cli_docs.\n"
      << function << "() {\n"
      << "    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}\n"
      << "    local command=\"\" options=\"\" takes=\"\" i\n";
    if (!pattern.empty()) {
        s << "    for ((i = 1; i < COMP_CWORD; i++)); do\n"
          << "        case ${COMP_WORDS[i]} in\n"
          << "            " << pattern << ") command=${COMP_WORDS[i]}; break ;;\n"
          << "        esac\n"
          << "    done\n";
    }
    s << "    case $command in\n" << Branch("", top);
    for (size_t i = 0; i < commands.size(); ++i)
        s << Branch(top.commands[i], commands[i]);
    s << "    esac\n"
      << "    # The value of an option: bash's own completion (file names).\n"
      << "    [[ $takes == *\" $prev \"* ]] && return\n"
      << "    if [[ $cur == -* ]]; then\n"
      << "        COMPREPLY=($(compgen -W \"$options\" -- \"$cur\"))\n";
    if (!names.empty())
        s << "    elif [[ -z $command ]]; then\n"
          << "        COMPREPLY=($(compgen -W \"" << names << "\" -- \"$cur\"))\n";
    s << "    fi\n"
      << "}\n"
      << "complete -o default -F " << function << " " << name << "\n";
    return s.str();
}

bool Write(const std::string &path, const std::string &text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
    return static_cast<bool>(out.flush());
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 5) {
        std::cerr << "usage: cli_docs PROGRAM NAME MAN_PAGE COMPLETION\n";
        return 1;
    }
    const std::string program = argv[1], name = argv[2];
    std::string text, version;
    if (!Run(program, "--help", &text) || !Run(program, "--version", &version)) {
        std::cerr << "cli_docs: " << program << " --help or --version failed:\n" << text << version;
        return 1;
    }
    while (!version.empty() && version.back() == '\n')
        version.pop_back();
    Help top = ParseHelp(text);
    std::vector<Help> commands;
    for (const std::string &command : top.commands) {
        if (!Run(program, Quoted(command) + " --help", &text)) {
            std::cerr << "cli_docs: " << program << " " << command << " --help failed:\n" << text;
            return 1;
        }
        commands.push_back(ParseHelp(text));
    }
    if (!Write(argv[3], ManPage(name, version, top, commands)) ||
        !Write(argv[4], Completion(name, top, commands))) {
        std::cerr << "cli_docs: cannot write " << argv[3] << " or " << argv[4] << "\n";
        return 1;
    }
    return 0;
}
