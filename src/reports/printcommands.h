#pragma once

class QWidget;
class Tdm;

// The Print commands of the printed lists, on the current printer. Messages
// go through warnfrm; errors of the printer pass on to the caller as DataError.

// The check-ins of the session on which data->sess stands; a session without
// check-ins is refused with a plain message and nothing is printed.
void PrintSessionCheckins(Tdm* data, QWidget* parent);
// The whole roster, dated today.
void PrintMemberList(Tdm* data, QWidget* parent);
