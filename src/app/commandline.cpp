/*
 * Decides from the argument list whether the program only has to print something, and holds the
 * texts for it. main() asks InfoOptionOf first, on the raw arguments, and writes HelpText or
 * VersionText to stdout. UnknownOption comes later, once the application object has taken the
 * toolkit's own options out; asked earlier, it would report those as unknown. The functions share
 * no state and need no application object.
 */
#include "app/commandline.h"

#include "app/version.h"

InfoOption InfoOptionOf(const QStringList& args)
{
    // The whole list is searched, so "--fcc-import weekly --help" prints the help and imports
    // nothing. The match is exact and minds the case: "--Help" gives None here and is left for
    // UnknownOption to report.
    if (args.contains(QStringLiteral("--help")) || args.contains(QStringLiteral("-h")))
        return InfoOption::Help;
    if (args.contains(QStringLiteral("--version")))
        return InfoOption::Version;
    return InfoOption::None;
}

QString HelpText()
{
    // Adjacent pieces are joined into one literal, so each line carries its own \n; main() writes
    // the text with fputs, which adds none.
    return QStringLiteral("Usage: skedlog [NEW]\n"
                          "       skedlog --fcc-import weekly|full [--service gmrs|amateur|imported]\n"
                          "                                        [--states TX,NM] [--skip-download]\n"
                          "       skedlog --help | --version\n"
                          "\n"
                          "Keeps the log of a radio club's net: sessions, check-ins, the club's roster\n"
                          "and nets, with look-ups in a local copy of the FCC's GMRS and amateur\n"
                          "license data.\n"
                          "\n"
                          "  NEW                  delete net.db, fcc.db and net.cfg in the data folder\n"
                          "                       and start afresh\n"
                          "  --fcc-import MODE    update the license data without windows: weekly (the\n"
                          "                       daily files of the past week, added) or full (the\n"
                          "                       complete file, replacing what is there)\n"
                          "  --service SERVICE    with --fcc-import: the licenses of gmrs (the default)\n"
                          "                       or amateur, or of each service imported before,\n"
                          "                       one after the other (imported; the scheduled update)\n"
                          "  --states LIST        with --fcc-import: keep only the licensees of up to\n"
                          "                       four states, such as TX,NM\n"
                          "  --skip-download      with --fcc-import: import the EN.dat and HD.dat already\n"
                          "                       in the download folder (the amateur service's, with\n"
                          "                       AM.dat, in its folder \"amateur\" there)\n"
                          "  -h, --help           show this help and exit\n"
                          "  --version            show the version and exit\n"
                          "\n"
                          "--fcc-import exits 0 when the import completed, 1 when it failed, 2 for a\n"
                          "command line it does not understand and 3 while the program or another\n"
                          "import has the data folder open.\n"
                          "\n"
                          "The data folder is $LOCALAPPDATA/Skedlog/ when LOCALAPPDATA is set, otherwise\n"
                          "$XDG_DATA_HOME/Skedlog/ (~/.local/share/Skedlog/). SKEDLOG_EXTRA_CA_FILE names\n"
                          "a PEM file of CA certificates trusted for downloads besides the system's.\n"
                          "\n"
                          "See skedlog(1) for more.\n");
}

QString VersionText()
{
    // SKEDLOG_VERSION must be a macro for a string literal, since the compiler joins it to its
    // neighbours.
    return QStringLiteral("skedlog " SKEDLOG_VERSION "\n");
}

QString UnknownOption(const QStringList& args)
{
    for (const QString& a : args) {
        // Only the leading dash counts, so NEW and other plain words pass: "NEW --foo -x" returns
        // "--foo". A lone "-" is returned too.
        if (a.startsWith(QLatin1Char('-')))
            return a;
    }
    // main() goes on when this is empty and otherwise exits with 2.
    return {};
}
