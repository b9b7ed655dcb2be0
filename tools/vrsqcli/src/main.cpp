// vrsqcli: the queue client's command-line tool.
#include <CLI/CLI.hpp>
#include <iostream>
#include <string>

#include "inspect.h"

int main(int argc, char **argv) {
    CLI::App app{"vrsqcli: tools for the platform's queue client"};
    app.require_subcommand(1);

    std::string path;
    CLI::App *inspect = app.add_subcommand(
        "inspect",
        "Print the header fields of a message file, or of every record of a trace file\n"
        "(\"%p.dat\"), with each message's checksum verdict. Exit status: 0 when every\n"
        "checksum matches, 1 when a message is damaged, 2 when the file cannot be read.");
    inspect->add_option("FILE", path, "message or trace file")->required();

    CLI11_PARSE(app, argc, argv);

    if (*inspect)
        return vrsqcli::InspectFile(path, std::cout, std::cerr);
    return 0;
}
