#pragma once

#include <QString>
#include <QStringList>

// The options that only tell something: they print and end the program
// before any window opens or any file is touched, so they work without a
// display.
enum class InfoOption { None, Help, Version };

// args: the arguments after the program name. --help (or -h) wins over
// --version wherever they stand.
InfoOption InfoOptionOf(const QStringList& args);

// What skedlog --help prints.
QString HelpText();
// What skedlog --version prints.
QString VersionText();

// The first argument that looks like an option the windows' program does not
// take (the toolkit has already removed its own); empty when there is none.
QString UnknownOption(const QStringList& args);
